/*
 * Plays generated sounds through a DSPWaveTable and checks which source frames come out, in which
 * order, and when the unit reports that it has finished. The sounds from framesSound carry their
 * own frame numbers as sample values, so a test writes its expectation as a list of frame numbers
 * built with range and join, and expectFrames compares the two. WaveTable::make brings a unit into
 * a playing state, and block then pulls 256 frames at a time under a rising tick. Sentence adds a
 * sound made of three sub-sounds on top of the same helpers. Positions are set in whole frames but
 * read back as 32.32 fixed point.
 */
#include "audio/dsp/aud_dspresampler.h"
#include "audio/dsp/aud_dspwavetable.h"
#include "dsp_source_fixture.h"

#include <functional>

namespace {

using namespace AUD;

// Speeds in the tests are ratios to this rate: make turns a speed of 0.5 into a frequency of
// 24000, and 1.0 moves one source frame per output frame.
const int kRate = 48000;
const unsigned int kBlock = 256;

// The tick count belongs to the fixture and not to a unit, so units made one after another in a
// test go on with the same count.
class WaveTable : public DSPSystemTest {
protected:
    // Voice and sound may be null. The unit is left ready to play from frame 0, with its finished
    // state cleared and its active flag raised. A negative speed gives a negative frequency, so
    // the tests that play backwards move to their first frame with setPosition afterwards.
    DSPWaveTable* make(const TestSound* sound, DSPVoiceLoop* voice, double speed)
    {
        AUD_DSP_DESCRIPTION_EX d;
        DSPWaveTable::describe(&d, soundCard());
        DSPI* unit = nullptr;
        EXPECT_EQ(system.createDSP(&d, &unit), AUD_OK);
        DSPWaveTable* wt = static_cast<DSPWaveTable*>(unit);
        link(soundCard(), wt, true);
        wt->setVoice(voice);
        wt->setSound(sound);
        wt->setFrequency(static_cast<float>(speed * kRate));
        wt->setFinished(false, false);
        wt->setFlag(DSP_FLAG_ACTIVE);
        return wt;
    }

    // The tick rises before the pull, so the first block is asked for under tick 1 and no two
    // pulls between restarts share a tick.
    std::vector<float> block(DSPWaveTable* wt, int channels) { return pullBlock(system, wt, ++mTick, channels); }

    std::vector<float> blocks(DSPWaveTable* wt, int count, int channels)
    {
        std::vector<float> all;
        for (int i = 0; i < count; ++i) {
            const std::vector<float> b = block(wt, channels);
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }

    // The resampling method is part of the settings given to initDSP, so the system has to be
    // closed and opened again to change it. Call this before make, and note that the tick count
    // starts over with the system.
    void restart(int method)
    {
        system.closeDSP();
        AUD::DSPSettings s = settings();
        s.resampleMethod = method;
        ASSERT_EQ(system.initDSP(s), AUD_OK);
        mTick = 0;
    }

    bool finished(DSPWaveTable* wt)
    {
        bool done = false;
        EXPECT_EQ(wt->getFinished(&done), AUD_OK);
        return done;
    }

    unsigned int mTick = 0;
};

// A mono float sample whose frame n holds n / 1000: the output names the frames played.
TestSound framesSound(unsigned int frames, float first = 0.0f)
{
    std::vector<float> v(frames);
    // The first argument shifts the numbering so that separate sounds can join up:
    // framesSound(200, 300.0f) holds 0.300 to 0.499.
    for (unsigned int n = 0; n < frames; ++n)
        v[n] = (first + static_cast<float>(n)) / 1000.0f;
    return TestSound(AUD_SOUND_FORMAT_PCMFLOAT, 1, v);
}

// A frame number of -1 asks for silence. The output may be longer than the list and samples past
// the list are not looked at, so tests pad the list with -1 where the silence after the end
// matters. Neighbouring frames differ by 0.001, far more than the tolerance, so a slip of one
// frame fails.
void expectFrames(const std::vector<float>& out, const std::vector<int>& frames, const char* what)
{
    ASSERT_LE(frames.size(), out.size()) << what;
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_NEAR(out[i], frames[i] < 0 ? 0.0f : frames[i] / 1000.0f, 1e-6f) << what << " output frame " << i;
}

std::vector<int> range(int from, int to)  // inclusive, either direction
{
    std::vector<int> v;
    // The end is tested after the push, so both ends are in the result and equal ends give one
    // value: range(499, 100) yields 400 frames counting down.
    for (int i = from;; i += from <= to ? 1 : -1) {
        v.push_back(i);
        if (i == to)
            break;
    }
    return v;
}

std::vector<int> join(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> v;
    for (const std::vector<int>& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

// The reference takes output frame n from position n * speed and not from a running sum, so an
// error that builds up over the four blocks shows. Both kernel choices have to meet the same
// reference.
TEST_F(WaveTable, OutputFollowsTheKernelDefinitionAtAnySpeed)
{
    struct Case {
        int format;
        int channels;
        double speed;
        int method;
    };
    const Case cases[] = {
        {AUD_SOUND_FORMAT_PCM16, 2, 0.5, 1},
        {AUD_SOUND_FORMAT_PCM16, 1, 1.37, 1},
        {AUD_SOUND_FORMAT_PCMFLOAT, 1, 2.25, 1},
        {AUD_SOUND_FORMAT_PCMFLOAT, 2, 0.73, 0},
        {AUD_SOUND_FORMAT_PCM16, 2, 1.0, 1},
        {AUD_SOUND_FORMAT_PCM16, 1, 3.1, 1},
    };
    for (bool vector : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " channels " << c.channels << " speed "
                                            << c.speed << " method " << c.method << " vector " << vector);
            KernelChoice choice(vector);
            restart(c.method);
            TestSound sound(c.format, c.channels, testSignalFrames(700, c.channels));
            DSPWaveTable* wt = make(&sound, nullptr, c.speed);
            const std::vector<float> out = blocks(wt, 4, c.channels);
            // The speed is read back from the unit so that the reference steps by the same rounded
            // 32.32 value. Working it out again from 1.37 could differ in the low bits and drift
            // over 1024 frames.
            const int64_t speed = wt->getSpeed();
            // At exactly SPEED_ONE the positions fall on whole frames, so even method 1 is
            // compared without interpolation.
            const bool linear = c.method == 1 && speed != DSPWaveTable::SPEED_ONE;
            const auto valueAt = [&](int64_t frame, int ch) { return sound.value(frame, ch); };
            for (unsigned int n = 0; n < 4 * kBlock; ++n) {
                const int64_t position = static_cast<int64_t>(n) * speed;
                for (int ch = 0; ch < c.channels; ++ch) {
                    // The whole-frame part of the position decides where the sound ends. At speed
                    // 3.1 output frame 225 reads near 697.5 and still sounds, while frame 226 is
                    // at about 700.6 and must be silent.
                    const float expected =
                        (position >> 32) >= 700 ? 0.0f : referenceSample(valueAt, position, ch, linear);
                    ASSERT_NEAR(out[n * c.channels + ch], expected, 1e-6f) << "frame " << n << " channel " << ch;
                }
            }
        }
}

// Three blocks take frames 0 to 767 and leave 232, so the fourth holds 768 to 999 and then 24
// silent frames. The unit must not report its end before that block, and its position stops at
// exactly 1000 instead of running on through the silence.
TEST_F(WaveTable, OneShotEndsInsideTheFourthBlock)
{
    TestSound sound = framesSound(1000);
    DSPWaveTable* wt = make(&sound, nullptr, 1.0);
    const std::vector<float> out = blocks(wt, 3, 1);
    expectFrames(out, range(0, 767), "blocks 1-3");
    EXPECT_FALSE(finished(wt));
    const std::vector<float> last = block(wt, 1);
    std::vector<int> expected = range(768, 999);
    expected.resize(kBlock, -1);
    expectFrames(last, expected, "block 4");
    EXPECT_TRUE(wt->hasFlag(DSP_FLAG_FINISHED));
    EXPECT_TRUE(finished(wt));
    EXPECT_EQ(wt->getPosition(), int64_t(1000) << 32);
}

// The loop count is the number of jumps back and not of passes: with 2, frames 100 to 499 are
// heard three times. That makes 500 + 400 + 400 + 500 = 1800 frames followed by 248 silent ones,
// and the voice's own counter is used up on the way.
TEST_F(WaveTable, NormalLoopWrapsByItsCountThenPlaysOut)
{
    TestSound sound = framesSound(1000);
    DSPVoiceLoop voice;
    voice.mMode = DSPVoiceLoop::MODE_LOOP_NORMAL;
    voice.mLoopStart = 100;
    voice.mLoopLength = 400;
    voice.mLoopCount = 2;
    DSPWaveTable* wt = make(&sound, &voice, 1.0);
    const std::vector<float> out = blocks(wt, 8, 1);
    std::vector<int> expected = join({range(0, 499), range(100, 499), range(100, 499), range(500, 999)});
    expected.resize(8 * kBlock, -1);
    expectFrames(out, expected, "loop");
    EXPECT_EQ(voice.mLoopCount.load(), 0);
    EXPECT_TRUE(finished(wt));
}

// Backwards, the jump goes from the loop start to the loop's last frame, 499. One jump gives 400
// frames down to 100 and then 500 more down to 0, which is 900 of the 1024 frames pulled.
TEST_F(WaveTable, ReverseNormalLoopPlaysTheLoopBackwards)
{
    TestSound sound = framesSound(1000);
    DSPVoiceLoop voice;
    voice.mMode = DSPVoiceLoop::MODE_LOOP_NORMAL;
    voice.mLoopStart = 100;
    voice.mLoopLength = 400;
    voice.mLoopCount = 1;
    DSPWaveTable* wt = make(&sound, &voice, -1.0);
    ASSERT_EQ(wt->setPosition(499, false), AUD_OK);
    const std::vector<float> out = blocks(wt, 4, 1);
    std::vector<int> expected = join({range(499, 100), range(499, 0)});
    expected.resize(4 * kBlock, -1);
    expectFrames(out, expected, "reverse loop");
    EXPECT_TRUE(finished(wt));
}

// The turn at the top plays frame 200, one past the last loop frame, and the turn at the bottom
// plays frame 100. Each leg is thus 100 frames long: 200 down to 101, then 100 up to 199. A count
// of -1 is left as it is by the turns.
TEST_F(WaveTable, PingPongTurnsAtBothEndsAndKeepsItsDirection)
{
    TestSound sound = framesSound(1000);
    DSPVoiceLoop voice;
    voice.mMode = DSPVoiceLoop::MODE_LOOP_BIDI;
    voice.mLoopStart = 100;
    voice.mLoopLength = 100;
    voice.mLoopCount = -1;
    DSPWaveTable* wt = make(&sound, &voice, 1.0);
    const std::vector<int> expected =
        join({range(0, 199), range(200, 101), range(100, 199), range(200, 101), range(100, 199)});
    std::vector<float> out = block(wt, 1);
    // The turn is at output frame 200, so by output frame 255 the unit has come down to source
    // frame 145.
    EXPECT_TRUE(wt->isReverse()) << "frame 255 is on the way back";
    // A positive frequency in the middle of a ping-pong keeps the way it runs.
    wt->setFrequency(static_cast<float>(kRate));
    EXPECT_TRUE(wt->isReverse());
    const std::vector<float> more = block(wt, 1);
    out.insert(out.end(), more.begin(), more.end());
    // The legs add up to 600 frames, and the 512 that two blocks deliver are compared, ending at
    // source frame 111 on the third way up.
    expectFrames(out, std::vector<int>(expected.begin(), expected.begin() + 2 * kBlock), "ping-pong");
    EXPECT_EQ(voice.mLoopCount.load(), -1);

    // Without a ping-pong a positive frequency plays forwards again.
    voice.mMode = 0;
    wt->setFrequency(static_cast<float>(kRate));
    EXPECT_FALSE(wt->isReverse());
}

// The sign of the frequency sets the direction at once, before a block is mixed. Frames 999 down
// to 0 fill 1000 output frames and leave 24 silent. The final position is compared in whole
// frames, so its fraction is left open.
TEST_F(WaveTable, NegativeFrequencyPlaysBackToFrameZero)
{
    TestSound sound = framesSound(1000);
    DSPWaveTable* wt = make(&sound, nullptr, -1.0);
    EXPECT_TRUE(wt->isReverse());
    ASSERT_EQ(wt->setPosition(999, false), AUD_OK);
    const std::vector<float> out = blocks(wt, 4, 1);
    std::vector<int> expected = range(999, 0);
    expected.resize(4 * kBlock, -1);
    expectFrames(out, expected, "reverse");
    EXPECT_TRUE(finished(wt));
    EXPECT_EQ(wt->getPosition() >> 32, 0);
}

// A seek past the end is not an error: 5000 is held to the length of 1000, where nothing is left
// to play, so the next block is silent and finishes the unit.
TEST_F(WaveTable, SeekBeyondTheEndIsClampedToTheLength)
{
    TestSound sound = framesSound(1000);
    DSPWaveTable* wt = make(&sound, nullptr, 1.0);
    ASSERT_EQ(wt->setPosition(5000, false), AUD_OK);
    const std::vector<float> out = block(wt, 1);
    expectFrames(out, std::vector<int>(kBlock, -1), "past the end");
    EXPECT_EQ(wt->getPosition(), int64_t(1000) << 32);
    EXPECT_TRUE(finished(wt));
    // A reset drops a seek not yet applied.
    wt->setFinished(false, false);
    ASSERT_EQ(wt->setPosition(10, false), AUD_OK);
    ASSERT_EQ(wt->reset(), AUD_OK);
    ASSERT_EQ(wt->setPosition(0, false), AUD_OK);
    ASSERT_EQ(wt->setPosition(20, false), AUD_OK);
    expectFrames(block(wt, 1), range(20, 275), "the later seek wins");
}

// One block brings the unit to frame 256. The seek has to show as 600 although nothing has been
// mixed since, and the next block moves on from there to 600 + 256 = 856.
TEST_F(WaveTable, ASeekIsTheReportedPositionBeforeTheMixAppliesIt)
{
    // A stream reads the position right after its seek to count what played.
    TestSound sound = framesSound(1000);
    DSPWaveTable* wt = make(&sound, nullptr, 1.0);
    expectFrames(block(wt, 1), range(0, 255), "from the start");
    ASSERT_EQ(wt->setPosition(600, false), AUD_OK);
    EXPECT_EQ(wt->getPosition(), int64_t(600) << 32) << "before the next block";
    expectFrames(block(wt, 1), range(600, 855), "the block plays from the seek");
    EXPECT_EQ(wt->getPosition(), int64_t(856) << 32);
}

// Each pair in mSentence is a sub-sound index and a length in frames. The lengths put the borders
// at frames 300 and 500 of the whole, and the sub-sounds are numbered to match, so a wrong entry
// or offset shows up as a wrong frame number.
class Sentence : public WaveTable {
protected:
    // Entries of 300, 200 and 500 frames; frame n of the whole names itself.
    TestSound a = framesSound(300, 0.0f);
    TestSound b = framesSound(200, 300.0f);
    TestSound c = framesSound(500, 500.0f);
    TestSound whole = framesSound(1000);

    void SetUp() override
    {
        WaveTable::SetUp();
        whole.mSubSounds = {&a, &b, &c};
        whole.mSentence = {{0, 300}, {1, 200}, {2, 500}};
    }
};

// The second block crosses both borders: 44 frames of entry 0, all 200 of entry 1 and 12 of entry
// 2. The position afterwards is 512, counted through the whole sentence, and not 12, counted in
// the current entry.
TEST_F(Sentence, EntriesPlayBackToBackAndThePositionCountsThrough)
{
    DSPVoiceLoop voice;
    DSPWaveTable* wt = make(&whole, &voice, 1.0);
    expectFrames(block(wt, 1), range(0, 255), "entry 0");
    EXPECT_EQ(voice.mSentenceIndex.load(), 0);
    expectFrames(block(wt, 1), range(256, 511), "entries 0 to 2");
    EXPECT_EQ(voice.mSentenceIndex.load(), 2);
    EXPECT_EQ(wt->getPosition() >> 32, 512);
    const std::vector<float> rest = blocks(wt, 2, 1);
    std::vector<int> expected = range(512, 999);
    expected.resize(2 * kBlock, -1);
    expectFrames(rest, expected, "entry 2 to the end");
    EXPECT_TRUE(finished(wt));
}

TEST_F(Sentence, ReversePlayStepsBackThroughTheEntries)
{
    DSPVoiceLoop voice;
    // Entry and position have to agree: frame 999 lies in entry 2, so the voice is set to that
    // entry before the unit is made.
    voice.mSentenceIndex = 2;
    DSPWaveTable* wt = make(&whole, &voice, -1.0);
    ASSERT_EQ(wt->setPosition(999, false), AUD_OK);
    const std::vector<float> out = blocks(wt, 4, 1);
    std::vector<int> expected = range(999, 0);
    expected.resize(4 * kBlock, -1);
    expectFrames(out, expected, "backwards");
    EXPECT_EQ(voice.mSentenceIndex.load(), 0);
    EXPECT_TRUE(finished(wt));
}

// Five blocks are 1280 frames, one full round of 1000 and 280 of the next. As 280 is below the
// first border at 300, the voice must be back at entry 0. Both the sound and the voice carry the
// loop mode here.
TEST_F(Sentence, LoopingSentenceStartsAgainAtTheFirstEntry)
{
    whole.mMode = DSPVoiceLoop::MODE_LOOP_NORMAL;
    DSPVoiceLoop voice;
    voice.mMode = DSPVoiceLoop::MODE_LOOP_NORMAL;
    voice.mLoopStart = 0;
    voice.mLoopLength = 1000;
    voice.mLoopCount = -1;
    DSPWaveTable* wt = make(&whole, &voice, 1.0);
    const std::vector<float> out = blocks(wt, 5, 1);
    expectFrames(out, join({range(0, 999), range(0, 279)}), "twice round");
    EXPECT_EQ(voice.mSentenceIndex.load(), 0);
    EXPECT_FALSE(finished(wt));
}

// A start time delays the sound and does not skip into it: with start 40 and stop 90 the block has
// 40 silent frames, source frames 0 to 49, then silence. A stop finishes the unit, while a pause
// clears its active flag and uses up the pause time.
TEST_F(WaveTable, PlayTimesCutTheBlockToTheFrame)
{
    struct Case {
        const char* what;
        uint64_t start, stop, pause;  // frames after the block's clock; 0 none
        unsigned int first, end;  // frames played: [first, end)
        bool finishes, pauses;
    };
    const Case cases[] = {
        {"start", 100, 0, 0, 100, kBlock, false, false},
        {"stop", 0, 200, 0, 0, 200, true, false},
        {"pause", 0, 0, 150, 0, 150, false, true},
        {"start and stop", 40, 90, 0, 40, 90, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSound sound = framesSound(1000);
        DSPWaveTable* wt = make(&sound, nullptr, 1.0);
        // Play times are absolute clock values. Moving the clock on by 12345 first means that
        // times wrongly measured from zero would miss the block.
        const uint64_t clock = system.getMixedSamples() + 12345;
        system.addMixedSamples(12345);
        DSPPlayTimes& times = wt->getPlayTimes();
        times.mStartTime = c.start ? clock + c.start : 0;
        times.mStopTime = c.stop ? clock + c.stop : 0;
        times.mPauseTime = c.pause ? clock + c.pause : 0;
        const std::vector<float> out = block(wt, 1);
        std::vector<int> expected(c.first, -1);
        const std::vector<int> played = range(0, static_cast<int>(c.end - c.first) - 1);
        expected.insert(expected.end(), played.begin(), played.end());
        expected.resize(kBlock, -1);
        expectFrames(out, expected, c.what);
        EXPECT_EQ(finished(wt), c.finishes);
        EXPECT_EQ(wt->hasFlag(DSP_FLAG_ACTIVE), !c.pauses);
        if (c.pauses) {
            EXPECT_EQ(times.mPauseTime.load(), 0u);
        }
    }
}

// The sound is 5000 frames of one value and three blocks use up far less, so the silence in the
// middle block comes from the finished state and not from the end of the data. Clearing that state
// is enough to make the unit sound again.
TEST_F(WaveTable, FinishedUnitIsSilentUntilItPlaysAgain)
{
    TestSound sound(AUD_SOUND_FORMAT_PCMFLOAT, 2, std::vector<float>(2 * 5000, 0.5f));
    DSPWaveTable* wt = make(&sound, nullptr, 1.0);
    std::vector<float> out(2 * kBlock);
    unsigned int length = kBlock;
    ASSERT_EQ(system.mixBlock(out.data(), &length), AUD_OK);
    EXPECT_FLOAT_EQ(out[10], 0.5f);

    ASSERT_EQ(wt->setFinished(true, true), AUD_OK);
    EXPECT_TRUE(finished(wt)) << "finished at once";
    ASSERT_EQ(system.mixBlock(out.data(), &length), AUD_OK);
    EXPECT_FLOAT_EQ(out[10], 0.0f) << "a finished unit is not mixed";

    ASSERT_EQ(wt->setFinished(false, false), AUD_OK);
    EXPECT_FALSE(finished(wt));
    ASSERT_EQ(system.mixBlock(out.data(), &length), AUD_OK);
    EXPECT_FLOAT_EQ(out[10], 0.5f);
}

// A missing sound or sub-sound is an error, whereas a sound without data simply ends, with a
// silent block and a finished unit. execute is called directly for the error cases so that its
// result can be checked.
TEST_F(WaveTable, MissingSoundOrDataAndParameterCalls)
{
    DSPWaveTable* wt = make(nullptr, nullptr, 1.0);
    float* out = nullptr;
    int channels = 0;
    unsigned int length = kBlock;
    EXPECT_EQ(wt->execute(&out, &channels, &length, 2, 2, 1), AUD_ERR_INVALID_PARAM);
    EXPECT_TRUE(wt->hasFlag(DSP_FLAG_SILENT));
    EXPECT_EQ(wt->setPosition(10, false), AUD_ERR_INVALID_PARAM);
    AUD_DSP_STATE* state = wt->getState();
    float value = 0.0f;
    char text[32];
    EXPECT_EQ(wt->getDescription().setparameter(state, 0, 1.0f), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(wt->getDescription().getparameter(state, 0, &value, text), AUD_ERR_INVALID_PARAM);

    // A sentence entry that names no sub-sound.
    TestSound whole = framesSound(100);
    whole.mSentence = {{4, 100}};
    wt->setSound(&whole);
    // The length is passed by address, so it is set again in case the first call changed it.
    length = kBlock;
    EXPECT_EQ(wt->execute(&out, &channels, &length, 2, 2, 2), AUD_ERR_INVALID_PARAM);

    TestSound empty = framesSound(100);
    empty.mHasData = false;
    wt->setSound(&empty);
    expectFrames(block(wt, 1), std::vector<int>(kBlock, -1), "no data");
    EXPECT_TRUE(finished(wt));
}

TEST_F(WaveTable, TheRegistryBuildsSourceUnits)
{
    AUD_DSP_DESCRIPTION_EX d;
    DSPWaveTable::describe(&d, nullptr);
    DSPI* unit = nullptr;
    ASSERT_EQ(system.createDSP(&d, &unit), AUD_OK);
    EXPECT_EQ(unit->getCategory(), AUD_DSP_CATEGORY_WAVETABLE);
    void* rate = nullptr;
    // The user data is the rate itself packed into a pointer, so it is cast to an integer and must
    // not be followed.
    ASSERT_EQ(unit->getUserData(&rate), AUD_OK);
    EXPECT_EQ(reinterpret_cast<intptr_t>(rate), kRate) << "the output rate the speed is measured by";
    bool done = false;
    ASSERT_EQ(static_cast<DSPWaveTable*>(unit)->getFinished(&done), AUD_OK);
    EXPECT_FALSE(done) << "end tick -1 until the voice finishes it";
    ASSERT_EQ(unit->release(true), AUD_OK);

    DSPInputResampler::describe(&d);
    unit = nullptr;
    ASSERT_EQ(system.createDSP(&d, &unit), AUD_OK);
    EXPECT_EQ(unit->getCategory(), AUD_DSP_CATEGORY_INPUT_RESAMPLER);
    ASSERT_EQ(unit->release(true), AUD_OK);

    // The description left over from the resampler is reused, with a codec category and a channel
    // count put in.
    d.mCategory = AUD_DSP_CATEGORY_CODEC_MPEG;
    d.channels = 2;
    unit = nullptr;
    EXPECT_EQ(system.createDSP(&d, &unit), AUD_ERR_PLUGIN_MISSING)
        << "codec units need the decoders, which a bare graph has not installed";
}

}  // namespace
