// Sounds opened on the background workers: the caller returns at once and
// the sound becomes ready (or failed) on its own.

#include "audio/channels/aud_channel.h"
#include "audio/channels/aud_channeli.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/platform/aud_os_misc.h"
#include "audio/sound/aud_sound.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"
#include "system_recorder.h"
#include "three_part_bank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace AUD;
using Clock = std::chrono::steady_clock;

// A file of the caller's own whose every read takes 20 ms, like a slow disk
// or a network share.
struct SlowFile {
    // Function-local statics hold the file's state because the callbacks are plain static
    // functions with no object to reach it through. The tests of one process share them, so SetUp
    // puts each back. Workers read the bytes without a lock, so a test must swap the image before
    // it starts an open.
    static std::vector<char>& image()
    {
        static std::vector<char> data;
        return data;
    }
    static std::atomic<int>& reads()
    {
        static std::atomic<int> count {0};
        return count;
    }
    // Closed, every read waits until the test opens it (bounded, so a caller
    // that wrongly waits for a read fails instead of hanging).
    static std::atomic<bool>& gate()
    {
        static std::atomic<bool> open {true};
        return open;
    }
    // Counts reads that have finished, while reads() counts reads that have begun. A read held at
    // the gate raises the first count but not this one, which lets a test tell "the worker is
    // inside a read" from "data was delivered".
    static std::atomic<int>& readsDone()
    {
        static std::atomic<int> count {0};
        return count;
    }
    // Each open gets its own position, so several sounds can read the one shared image at the same
    // time without moving each other.
    struct Handle {
        size_t position = 0;
    };
    static AUD_RESULT open(const char* name, int, unsigned int* size, void** handle, void**)
    {
        // Refuses before a Handle is allocated, so a failed open leaves nothing for close() to
        // delete.
        if (std::strcmp(name, "slow.wav") != 0)
            return AUD_ERR_FILE_NOTFOUND;
        *size = static_cast<unsigned int>(image().size());
        *handle = new Handle();
        return AUD_OK;
    }
    static AUD_RESULT close(void* handle, void*)
    {
        delete static_cast<Handle*>(handle);
        return AUD_OK;
    }
    static AUD_RESULT read(void* handle, void* buffer, unsigned int size, unsigned int* got, void*)
    {
        // Raised before the gate is looked at: holdWorker() polls this count to learn that the
        // worker has entered its read and is stuck there.
        reads()++;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             !gate() && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Raised after the gate and the 20 ms sleep, so it stays still for as long as the gate
        // holds the read.
        readsDone()++;
        Handle* h = static_cast<Handle*>(handle);
        // Near the end only the remaining bytes are copied. With 100 bytes left and 256 asked for,
        // 100 are delivered, *got is 100 and the result is AUD_ERR_FILE_EOF; a request for exactly
        // the last 100 returns AUD_OK.
        const size_t n = std::min<size_t>(size, image().size() - h->position);
        std::memcpy(buffer, image().data() + h->position, n);
        h->position += n;
        *got = static_cast<unsigned int>(n);
        return n < size ? AUD_ERR_FILE_EOF : AUD_OK;
    }
    static AUD_RESULT seek(void* handle, unsigned int position, void*)
    {
        static_cast<Handle*>(handle)->position = position;
        return AUD_OK;
    }
};

// Log of the completion callbacks in the order they came. Callbacks add to it from a worker while
// the test's thread reads it, so both sides take the mutex.
struct Completion {
    std::mutex mutex;
    std::vector<std::pair<std::string, AUD_RESULT>> calls;  // user data seen, result
    static Completion& get()
    {
        static Completion c;
        return c;
    }
    static AUD_RESULT callback(void* sound, AUD_RESULT result)
    {
        // The callback is handed the internal sound, so the tag given to slowInfo() is read back
        // from its user data. A sound without user data is logged with an empty tag.
        void* user = static_cast<SoundI*>(sound)->mUserData;
        std::lock_guard<std::mutex> lock(get().mutex);
        get().calls.emplace_back(user ? static_cast<const char*>(user) : "", result);
        return AUD_OK;
    }
};

// Gives each test a fresh system, a recorder for the mix and reset file and callback logs. Sounds
// must be released by the test or a derived TearDown, since the base one releases just the system.
class NonBlockingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Half a second of a 600 Hz sine with a peak of 16000. The tests rely on both numbers: the
        // length must come out as RATE / 2, and the level check works from the peak.
        std::vector<short> tone(static_cast<size_t>(TestRecorder::RATE) / 2);
        for (size_t i = 0; i < tone.size(); i++)
            tone[i] = static_cast<short>(16000.0 * std::sin(2.0 * 3.14159265358979 * 600.0 * i / TestRecorder::RATE));
        SlowFile::image() = testWavImage(tone, TestRecorder::RATE);
        SlowFile::reads() = 0;
        SlowFile::readsDone() = 0;
        SlowFile::gate() = true;
        // Cleared without the lock, as this test's system does not exist yet and so has no worker
        // that could log a call.
        Completion::get().calls.clear();
        ASSERT_EQ(System_Create(&handle), AUD_OK);
        // The voice limit has to be set between creating the system and recorder.init(). Zero
        // leaves the system's own number in place.
        if (softwareVoices > 0) {
            ASSERT_EQ(handle.setSoftwareChannels(softwareVoices), AUD_OK);
        }
        recorder.init(handle);
    }
    void TearDown() override { EXPECT_EQ(handle.release(), AUD_OK); }
    // The tag is stored as a bare pointer and read again by the callback on a worker, so it must
    // outlive the sound; the tests pass string literals. The worker index picks which background
    // worker runs the open.
    AUD_SOUND_CREATEINFO slowInfo(const char* tag, int worker = 0)
    {
        AUD_SOUND_CREATEINFO info {};
        info.cbsize = sizeof(info);
        info.useropen = SlowFile::open;
        info.userclose = SlowFile::close;
        info.userread = SlowFile::read;
        info.userseek = SlowFile::seek;
        info.nonblockcallback = Completion::callback;
        info.userdata = const_cast<char*>(tag);
        info.nonblockthreadid = worker;
        return info;
    }
    // The open state; a failed open also answers with its error.
    static int openState(SoundI* sound, AUD_RESULT* result = nullptr)
    {
        // Starts at -1 so that a call which fails without filling in the state is not taken for a
        // real one. Without a result pointer, a non-OK answer fails the test unless the state is
        // the error state.
        int state = -1;
        const AUD_RESULT r = sound->getOpenState(&state, nullptr, nullptr, nullptr);
        if (result)
            *result = r;
        else if (state != AUD_OPENSTATE_ERROR) {
            EXPECT_EQ(r, AUD_OK);
        }
        return state;
    }
    // Polls every 5 ms until the open or a queued switch has ended, well or badly. True also
    // covers a failure, so callers that need a usable sound check for READY afterwards. The 20 s
    // limit is longer than the 10 s a read can be held at the gate.
    static bool waitSettled(SoundI* sound)
    {
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < give_up) {
            const int state = openState(sound);
            if (state == AUD_OPENSTATE_READY || state == AUD_OPENSTATE_ERROR)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // A WAV file on disk of a level that rises with time, which tells where
    // in the file the mix is.
    std::string writeRamp(std::vector<short>& ramp, double seconds)
    {
        const int rate = TestRecorder::RATE;
        // Sample i gets the level i * 30000 / size, so a level can be turned back into a place. On
        // a 4 s ramp the sample at 3 s is 22500; on a 20 s ramp it is 4500, whatever the rate. An
        // empty path returned from here means the file could not be made.
        ramp.resize(static_cast<size_t>(rate * seconds));
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<short>(i * 30000 / ramp.size());
        // A writable array, since mkdtemp replaces the trailing X characters in place with the
        // name it made.
        char dir[] = "/tmp/aud_seek_testXXXXXX";
        if (!mkdtemp(dir))
            return std::string();
        // Remembered before the file is written, so removeRamp() can delete the directory even
        // when opening the file fails.
        folder = dir;
        const std::string path = folder + "/ramp.wav";
        const std::vector<char> image = testWavImage(ramp, rate);
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out)
            return std::string();
        std::fwrite(image.data(), 1, image.size(), out);
        std::fclose(out);
        return path;
    }
    // Holds the worker on an open whose first read waits for the gate.
    SoundI* holdWorker()
    {
        // The gate is still closed on return. The caller must open it before releasing the
        // blocker, because releasing a sound that is still opening waits for the worker.
        SlowFile::gate() = false;
        AUD_SOUND_CREATEINFO info = slowInfo("blocker");
        // No callback, so the blocker adds no entry to the log and tests can count just the calls
        // of the sounds they look at.
        info.nonblockcallback = nullptr;
        SoundI* blocker = nullptr;
        // Taken before the open is queued, so the worker's first read cannot be missed. The loop
        // then waits up to 2 s for the count to move.
        const int started = SlowFile::reads().load();
        EXPECT_EQ(handle.createSound("slow.wav", SOUND_CREATESAMPLE | SOUND_NONBLOCKING, &info, &blocker), AUD_OK);
        for (int i = 0; i < 2000 && SlowFile::reads().load() == started; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return blocker;
    }
    void removeRamp()
    {
        if (!folder.empty())
            std::system(("rm -rf '" + folder + "'").c_str());
    }

    int softwareVoices = 0;
    std::string folder;
    System handle;
    TestRecorder recorder;
};

}  // namespace

TEST_F(NonBlockingTest, ASlowFileOpensBehindTheCallerAndThenPlays)
{
    AUD_SOUND_CREATEINFO info = slowInfo("slow one");
    SoundI* sound = nullptr;
    // Closed before the open is queued; otherwise the worker could finish a read before the checks
    // below and make them depend on timing.
    SlowFile::gate() = false;
    ASSERT_EQ(handle.createSound("slow.wav", SOUND_CREATESAMPLE | SOUND_NONBLOCKING, &info, &sound), AUD_OK);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(SlowFile::readsDone().load(), 0) << "the caller did not wait for a single read";
    EXPECT_EQ(openState(sound), AUD_OPENSTATE_LOADING);
    Channel early;
    EXPECT_NE(handle.playSound(-1, sound, false, &early), AUD_OK) << "a sound still opening cannot play";
    SlowFile::gate() = true;

    ASSERT_TRUE(waitSettled(sound));
    EXPECT_EQ(openState(sound), AUD_OPENSTATE_READY);
    EXPECT_GT(SlowFile::reads().load(), 1);
    {
        std::lock_guard<std::mutex> lock(Completion::get().mutex);
        // Checked with no further wait after the state settled, so the callback must have been
        // logged by the time the sound reports ready.
        ASSERT_EQ(Completion::get().calls.size(), 1u);
        EXPECT_EQ(Completion::get().calls[0].first, "slow one") << "the user data is set before the callback";
        EXPECT_EQ(Completion::get().calls[0].second, AUD_OK);
    }
    unsigned int length = 0;
    ASSERT_EQ(sound->getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(length, static_cast<unsigned int>(TestRecorder::RATE / 2));

    Channel channel;
    ASSERT_EQ(handle.playSound(-1, sound, false, &channel), AUD_OK);
    recorder.mixFor(handle, 0.4);
    double sum = 0.0;
    size_t n = 0;
    // The frames are interleaved stereo, so i * 2 is the left sample of frame i. The first 2400
    // frames are left out to measure the steady tone.
    for (size_t i = 2400; i * 2 < recorder.frames.size(); i++, n++)
        sum += std::pow(recorder.frames[i * 2] / 32768.0, 2.0);
    // The RMS expected on the left: the peak 16000 / 32768 = 0.488, times sqrt(0.5) for a centred
    // sound in one of two speakers = 0.345, divided by sqrt(2) for a sine = 0.244.
    EXPECT_NEAR(std::sqrt(sum / n), 16000.0 / 32768.0 * std::sqrt(0.5) / std::sqrt(2.0), 0.01)
        << "the placeholder now holds the file's sound";
    EXPECT_EQ(sound->release(), AUD_OK);
}

TEST_F(NonBlockingTest, AMissingFileFailsLaterWithTheFileError)
{
    AUD_SOUND_CREATEINFO info = slowInfo("missing");
    SoundI* sound = nullptr;
    // The call itself succeeds even though the name does not exist: the name is looked up on the
    // worker, so the error can only arrive later, through the open state and the callback.
    ASSERT_EQ(handle.createSound("absent.wav", SOUND_CREATESAMPLE | SOUND_NONBLOCKING, &info, &sound), AUD_OK);
    ASSERT_TRUE(waitSettled(sound));
    AUD_RESULT reported = AUD_OK;
    EXPECT_EQ(openState(sound, &reported), AUD_OPENSTATE_ERROR);
    EXPECT_EQ(reported, AUD_ERR_FILE_NOTFOUND) << "the open state comes with the open's error";
    std::lock_guard<std::mutex> lock(Completion::get().mutex);
    ASSERT_EQ(Completion::get().calls.size(), 1u);
    EXPECT_EQ(Completion::get().calls[0].second, AUD_ERR_FILE_NOTFOUND);
    // A sound whose open failed is still a placeholder the caller owns and has to release.
    EXPECT_EQ(sound->release(), AUD_OK);
}

TEST_F(NonBlockingTest, OneWorkerOpensInOrderAndReleaseWaitsForIt)
{
    AUD_SOUND_CREATEINFO first = slowInfo("first");
    AUD_SOUND_CREATEINFO second = slowInfo("second");
    SoundI *a = nullptr, *b = nullptr;
    ASSERT_EQ(handle.createSound("slow.wav", SOUND_CREATESAMPLE | SOUND_NONBLOCKING, &first, &a), AUD_OK);
    ASSERT_EQ(handle.createStream("slow.wav", SOUND_NONBLOCKING, &second, &b), AUD_OK);
    // Asked straight after the call, without waiting for the open, so the kind must be set on the
    // placeholder itself.
    EXPECT_TRUE(b->isStream()) << "a stream's placeholder is a stream";
    // Released while still queued: the release waits for the worker.
    EXPECT_EQ(b->release(), AUD_OK);
    // The second sound's release waited for its open, and the one worker takes jobs in order, so
    // the first open is already done here and both callbacks are logged.
    EXPECT_TRUE(waitSettled(a));
    std::lock_guard<std::mutex> lock(Completion::get().mutex);
    ASSERT_EQ(Completion::get().calls.size(), 2u);
    EXPECT_EQ(Completion::get().calls[0].first, "first");
    EXPECT_EQ(Completion::get().calls[1].first, "second");
    EXPECT_EQ(a->release(), AUD_OK);
}

TEST_F(NonBlockingTest, AWorkerIndexOutsideTheTableIsRefused)
{
    AUD_SOUND_CREATEINFO info = slowInfo("far", 5);
    // A non-null start value, never dereferenced, so the null check below proves that the refused
    // call cleared the pointer itself.
    SoundI* sound = reinterpret_cast<SoundI*>(1);
    EXPECT_EQ(
        handle.createSound("slow.wav", SOUND_CREATESAMPLE | SOUND_NONBLOCKING, &info, &sound), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(sound, nullptr);
}

TEST_F(NonBlockingTest, AStreamSeekRunsOnTheWorkerAndPlaysOnFromTheNewPlace)
{
    const int rate = TestRecorder::RATE;
    std::vector<short> ramp;
    const std::string path = writeRamp(ramp, 4.0);
    ASSERT_FALSE(path.empty());

    SoundI* stream = nullptr;
    ASSERT_EQ(handle.createStream(path.c_str(), SOUND_NONBLOCKING | SOUND_LOOP_OFF, nullptr, &stream), AUD_OK);
    ASSERT_TRUE(waitSettled(stream));
    ASSERT_EQ(openState(stream), AUD_OPENSTATE_READY);
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, stream, false, &channel), AUD_OK);
    // Half a second in, the ramp is already loud enough (3750 of 30000) that old audio going on
    // after the seek could not pass for silence.
    recorder.mixFor(handle, 0.5);

    ChannelI* playing = nullptr;
    ASSERT_EQ(ChannelI::validate(channel.handle(), &playing), AUD_OK);
    ASSERT_EQ(playing->setPosition(3 * rate, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(openState(stream), AUD_OPENSTATE_SETPOSITION) << "queued, not done by the caller";
    EXPECT_EQ(playing->setPosition(rate, AUD_TIMEUNIT_PCM), AUD_ERR_NOTREADY) << "one seek at a time";
    // The frame where the seek was queued. The updates in the loop below add frames too, so the
    // search for the restart has to begin here and not at the end of the recording.
    const size_t queuedAt = recorder.frames.size() / 2;
    for (int i = 0; i < 400 && openState(stream) != AUD_OPENSTATE_READY; i++) {
        ASSERT_EQ(handle.update(), AUD_OK);  // the stream service sees the queued seek
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(openState(stream), AUD_OPENSTATE_READY);
    recorder.mixFor(handle, recorder.seconds() + 0.3);

    // Silence while the seek waited, then the file from 3 s on.
    size_t resumed = queuedAt;
    // Below 100 counts as silence. At 3 s the ramp is heard at about 22500 * 0.707 = 15900, so the
    // first frame above the limit marks the restart to within a frame or so.
    while (resumed * 2 < recorder.frames.size() && std::abs(recorder.frames[resumed * 2]) < 100)
        resumed++;
    ASSERT_LT(resumed * 2 + 1024, recorder.frames.size()) << "the stream played on";
    // Starts 64 frames in to skip the level's rise from silence. Dividing by sqrt(0.5) undoes the
    // centred pan. The tolerance of 40 levels is about 5 ms on this ramp, so playing from any
    // other place fails.
    for (size_t i = 64; i < 512; ++i) {
        const double heard = recorder.frames[(resumed + i) * 2] / std::sqrt(0.5);
        ASSERT_NEAR(heard, ramp[3 * rate + i], 40.0) << "frame " << i << " after the seek";
    }
    EXPECT_EQ(stream->release(), AUD_OK);
    removeRamp();
}

TEST_F(NonBlockingTest, TheSoundHandleAnswersOnlyOnceTheOpenHasFinished)
{
    AUD_SOUND_CREATEINFO info = slowInfo("handle");
    SoundI* sound = nullptr;
    SlowFile::gate() = false;  // the open waits in its first read
    ASSERT_EQ(handle.createSound("slow.wav", SOUND_CREATESAMPLE | SOUND_NONBLOCKING, &info, &sound), AUD_OK);
    // The public handle is checked against the internal pointer: openState() may be asked at any
    // stage, while the handle's getters refuse with AUD_ERR_NOTREADY until the open is over.
    Sound public_(sound);
    unsigned int length = 0;
    float frequency = 0.0f;
    EXPECT_EQ(public_.getLength(&length, AUD_TIMEUNIT_PCM), AUD_ERR_NOTREADY) << "a sound still loading";
    EXPECT_EQ(public_.getDefaults(&frequency, nullptr, nullptr, nullptr), AUD_ERR_NOTREADY);
    SlowFile::gate() = true;
    ASSERT_TRUE(waitSettled(sound));
    EXPECT_EQ(public_.getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(public_.getDefaults(&frequency, nullptr, nullptr, nullptr), AUD_OK);
    EXPECT_EQ(public_.release(), AUD_OK);
    // A handle that was never given a sound answers with an invalid handle, which is a different
    // error from a sound that is not ready.
    EXPECT_EQ(Sound().getLength(&length, AUD_TIMEUNIT_PCM), AUD_ERR_INVALID_HANDLE);
}

// Switching a non-blocking stream's sub-sound and starting its sentence
// happen on the worker, never on the caller, whose calls come back at once
// while the file's reads are held.
class NonBlockingSwitchTest : public NonBlockingTest {
protected:
    const ThreePartBank bank;
    SoundI* container = nullptr;
    AUD_SOUND_CREATEINFO info {};

    void TearDown() override
    {
        // A test that stopped on a failed assertion may have left the gate closed. It is opened
        // first, as releasing the container can wait for the worker, and the container has to go
        // before the system does.
        SlowFile::gate() = true;
        if (container) {
            EXPECT_EQ(container->release(), AUD_OK);
        }
        NonBlockingTest::TearDown();
    }
    // The bank opened as a non-blocking stream: a container of its entries.
    void openBank()
    {
        const sbk::Bytes image = bank.image();
        // Replaces the tone from SetUp, so "slow.wav" now delivers the bank. This must come before
        // the open, which reads the image on the worker.
        SlowFile::image().assign(image.begin(), image.end());
        info = slowInfo("bank");
        ASSERT_EQ(handle.createStream("slow.wav", SOUND_NONBLOCKING | SOUND_LOOP_OFF, &info, &container), AUD_OK);
        ASSERT_TRUE(waitSettled(container));
        ASSERT_EQ(openState(container), AUD_OPENSTATE_READY);
        int count = 0;
        ASSERT_EQ(container->getNumSubSounds(&count), AUD_OK);
        ASSERT_EQ(count, 3) << "a background open keeps the bank's sub-sounds";
    }
    // Runs the call with the file's reads held and the worker busy with an
    // open waiting in its first read: the call must come back at once,
    // having read nothing, and leave `waiting` in the switching state.
    template <class Call> void whileReadsHeld(Call call, SoundI* waiting)
    {
        SoundI* blocker = holdWorker();
        ASSERT_NE(blocker, nullptr);
        // Taken once the worker is stuck in the blocker's read. With the gate closed no read can
        // finish, so the count moves only if the wait at the gate times out.
        const int reads = SlowFile::readsDone().load();
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(call(), AUD_OK);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // One read takes at least 20 ms even with the gate open, so a caller that read anything
        // itself would break this limit.
        EXPECT_LT(ms, 20.0);
        EXPECT_EQ(SlowFile::readsDone().load(), reads) << "the caller read nothing";
        EXPECT_EQ(openState(waiting), AUD_OPENSTATE_SEEKING);
        EXPECT_EQ(openState(container), AUD_OPENSTATE_SEEKING);
        // The worker now finishes the blocker's open and then reaches the queued switch. The
        // blocker is released last, when no job is left waiting behind it.
        SlowFile::gate() = true;
        ASSERT_TRUE(waitSettled(waiting));
        EXPECT_EQ(openState(waiting), AUD_OPENSTATE_READY);
        EXPECT_EQ(openState(container), AUD_OPENSTATE_READY);
        EXPECT_EQ(blocker->release(), AUD_OK);
    }
    void expectPlays(SoundI* sound, const std::vector<short>& expected)
    {
        // Cleared so that frame 0 of the recording is the start of this sound and lines up with
        // expected[0]. The expected samples must number at least 64, as both sides are compared
        // from there on.
        recorder.frames.clear();
        Channel channel;
        ASSERT_EQ(handle.playSound(-1, sound, false, &channel), AUD_OK);
        recorder.mixFor(handle, static_cast<double>(expected.size()) / TestRecorder::RATE + 0.3);
        // The first 64 frames are the level's ramp from silence.
        EXPECT_LT(mixMismatch(recorder.frames, 64, std::vector<short>(expected.begin() + 64, expected.end())), 0.001);
    }
};

TEST_F(NonBlockingSwitchTest, ASubSoundSwitchRunsOnTheWorker)
{
    openBank();
    SoundI* sub = nullptr;
    whileReadsHeld(
        [&] {
            // The sub-sound's pointer is handed out at once, before the worker has filled it. The
            // second request is made inside the same call, while the first is surely still queued
            // because the worker is held.
            const AUD_RESULT result = container->getSubSound(1, &sub);
            SoundI* again = nullptr;
            EXPECT_EQ(container->getSubSound(1, &again), AUD_ERR_NOTREADY) << "one switch at a time";
            return result;
        },
        container);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(openState(sub), AUD_OPENSTATE_READY);
    {
        std::lock_guard<std::mutex> lock(Completion::get().mutex);
        // The switch runs the container's callback again, so one open and one switch make two
        // entries; the blocker has no callback and adds none.
        ASSERT_EQ(Completion::get().calls.size(), 2u) << "the open's and the switch's";
        EXPECT_EQ(Completion::get().calls[1].second, AUD_OK);
    }
    // Already filled from its start: nothing to queue.
    SoundI* same = nullptr;
    ASSERT_EQ(container->getSubSound(1, &same), AUD_OK);
    EXPECT_EQ(openState(same), AUD_OPENSTATE_READY);
    expectPlays(sub, bank.parts[1]);
    SoundI* other = nullptr;
    // Moves from an entry that has just been played to another one, so the switch is shown to work
    // on a container already in use.
    whileReadsHeld([&] { return container->getSubSound(2, &other); }, container);
    expectPlays(other, bank.parts[2]);
}

TEST_F(NonBlockingSwitchTest, ASentenceStartsOnTheWorkerAndPlaysGapFree)
{
    openBank();
    whileReadsHeld([&] { return container->setSubSoundSentence(bank.order, 3); }, container);
    unsigned int length = 0;
    ASSERT_EQ(container->getLength(&length, AUD_TIMEUNIT_PCM), AUD_OK);
    // The sentence's length is that of its parts put together, and it can be asked as soon as the
    // container is ready, before anything is played.
    EXPECT_EQ(length, bank.sentence().size());
    // Compared sample by sample with the joined parts, so even a gap of one frame between two of
    // them would shift all that follows and fail.
    expectPlays(container, bank.sentence());
}

TEST_F(NonBlockingSwitchTest, AParentOfStreamsStartsItsSentenceOnTheWorker)
{
    // Three streams of one slow file in the slots of a non-blocking stream
    // of caller data.
    const std::vector<short>& part = bank.parts[0];
    // Set before the streams are opened. All three read this one image, each through a Handle with
    // its own position.
    SlowFile::image() = testWavImage(part, TestRecorder::RATE);
    AUD_SOUND_CREATEINFO parentInfo = slowInfo("parent");
    // The parent has no file to take a format from, so the channels, rate and sample format have
    // to be given here, along with the number of slots to fill.
    parentInfo.numchannels = 1;
    parentInfo.defaultfrequency = TestRecorder::RATE;
    parentInfo.format = AUD_SOUND_FORMAT_PCM16;
    parentInfo.numsubsounds = 3;
    ASSERT_EQ(
        handle.createStream(nullptr, SOUND_OPENUSER | SOUND_NONBLOCKING | SOUND_LOOP_OFF, &parentInfo, &container),
        AUD_OK);
    ASSERT_TRUE(waitSettled(container));
    ASSERT_EQ(openState(container), AUD_OPENSTATE_READY);
    AUD_SOUND_CREATEINFO partInfo = slowInfo("part");
    partInfo.nonblockcallback = nullptr;
    for (int i = 0; i < 3; i++) {
        SoundI* stream = nullptr;
        // Opened without SOUND_NONBLOCKING, so each stream is ready when the call returns and can
        // go straight into its slot.
        ASSERT_EQ(handle.createStream("slow.wav", SOUND_LOOP_OFF, &partInfo, &stream), AUD_OK);
        ASSERT_EQ(container->setSubSound(i, stream), AUD_OK);
    }
    const int order[3] = {0, 1, 2};
    whileReadsHeld([&] { return container->setSubSoundSentence(order, 3); }, container);
    std::vector<short> thrice;
    for (int k = 0; k < 3; k++)
        thrice.insert(thrice.end(), part.begin(), part.end());
    expectPlays(container, thrice);
}

// One software voice shared by a stream and a sample. A stream whose seek
// waits for the busy worker is given no free voice: it becomes real again
// only once the worker has run the seek.
class OneVoiceTest : public NonBlockingTest {
protected:
    // Set in the constructor because SetUp, which runs after it, reads the number before it starts
    // the system.
    OneVoiceTest() { softwareVoices = 1; }
    void TearDown() override
    {
        // Opened first, since releasing the blocker or the stream can wait for a worker held at
        // the gate. The ramp file is deleted once the stream that reads it is gone, and the system
        // is released last.
        SlowFile::gate() = true;
        for (SoundI* sound : {sample, blocker, stream})
            if (sound) {
                EXPECT_EQ(sound->release(), AUD_OK);
            }
        removeRamp();
        NonBlockingTest::TearDown();
    }
    // The ramp as a non-blocking stream, played for 0.2 s on the voice.
    void playRamp()
    {
        // Long enough that the updates a slow worker needs (virtual time
        // runs with the blocks they mix) never reach the end from the seek.
        const std::string path = writeRamp(ramp, 20.0);
        ASSERT_FALSE(path.empty());
        ASSERT_EQ(handle.createStream(path.c_str(), SOUND_NONBLOCKING | SOUND_LOOP_OFF, nullptr, &stream), AUD_OK);
        ASSERT_TRUE(waitSettled(stream));
        ASSERT_EQ(handle.playSound(-1, stream, false, &streamChannel), AUD_OK);
        recorder.mixFor(handle, 0.2);
        ASSERT_EQ(ChannelI::validate(streamChannel.handle(), &streaming), AUD_OK);
        // Starts as the opposite of what is expected, so a call that left it unwritten would fail
        // the check. The other voice checks do the same.
        bool isVirtual = true;
        ASSERT_EQ(streaming->isVirtual(&isVirtual), AUD_OK);
        ASSERT_FALSE(isVirtual) << "the stream has the voice";
    }
    // A seek the worker cannot run yet: it is busy until the gate opens.
    void queueSeek(unsigned int position)
    {
        // Kept in a member so TearDown releases it even if a later assertion ends the test. The
        // seek stays queued because the worker it needs is busy with this open.
        blocker = holdWorker();
        ASSERT_NE(blocker, nullptr);
        ASSERT_EQ(streaming->setPosition(position, AUD_TIMEUNIT_PCM), AUD_OK);
        ASSERT_EQ(openState(stream), AUD_OPENSTATE_SETPOSITION);
    }
    // A more important sample takes the voice; the stream goes virtual.
    void takeTheVoice()
    {
        const int rate = TestRecorder::RATE;
        // The bytes live in a member, so they stay valid after this function returns for as long
        // as the sample may use them.
        tone = testWavImage(std::vector<short>(rate, 8000), rate);  // opened from memory (0x800)
        AUD_SOUND_CREATEINFO memory {};
        memory.cbsize = sizeof(memory);
        memory.length = static_cast<unsigned int>(tone.size());
        ASSERT_EQ(handle.createSound(tone.data(), SOUND_CREATESAMPLE | 0x800, &memory, &sample), AUD_OK);
        float frequency = 0.0f;
        ASSERT_EQ(sample->getDefaults(&frequency, nullptr, nullptr, nullptr), AUD_OK);
        // The frequency is handed back as it was read; the last argument, 0, is the priority that
        // lets the sample win the only voice.
        ASSERT_EQ(sample->setDefaults(frequency, 1.0f, 0.0f, 0), AUD_OK);
        ASSERT_EQ(handle.playSound(-1, sample, false, &sampleChannel), AUD_OK);
        ChannelI* important = nullptr;
        ASSERT_EQ(ChannelI::validate(sampleChannel.handle(), &important), AUD_OK);
        // A few updates give the system time to move the voice from the stream to the sample.
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(handle.update(), AUD_OK);
        bool isVirtual = true;
        ASSERT_EQ(important->isVirtual(&isVirtual), AUD_OK);
        ASSERT_FALSE(isVirtual) << "the important sample took the voice";
        // Looked up again from the public handle, so the test does not rely on the pointer it held
        // before the stream lost its voice.
        ASSERT_EQ(ChannelI::validate(streamChannel.handle(), &streaming), AUD_OK);
        ASSERT_EQ(streaming->isVirtual(&isVirtual), AUD_OK);
        ASSERT_TRUE(isVirtual);
    }
    // Updates until the worker has run the stream's seek: ready, or
    // playing once the stream plays again.
    void waitReady()
    {
        auto done = [this] {
            const int state = openState(stream);
            return state == AUD_OPENSTATE_READY || state == AUD_OPENSTATE_PLAYING;
        };
        for (int i = 0; i < 400 && !done(); i++) {
            // The updates are part of the wait: the queued seek is picked up by the stream service
            // they run. At 5 ms a round, 400 rounds allow at least 2 s.
            ASSERT_EQ(handle.update(), AUD_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(done()) << "open state " << openState(stream);
    }

    std::vector<short> ramp;
    std::vector<char> tone;
    SoundI* stream = nullptr;
    SoundI* sample = nullptr;
    SoundI* blocker = nullptr;
    Channel streamChannel;
    Channel sampleChannel;
    ChannelI* streaming = nullptr;
};

TEST_F(OneVoiceTest, AStreamWaitingForItsSeekTakesNoFreeVoice)
{
    ASSERT_NO_FATAL_FAILURE(playRamp());
    ASSERT_NO_FATAL_FAILURE(queueSeek(3 * TestRecorder::RATE));
    ASSERT_NO_FATAL_FAILURE(takeTheVoice());

    // The voice comes free while the seek still waits: the stream stays virtual.
    ASSERT_EQ(sampleChannel.stop(), AUD_OK);
    // With the sample stopped, these updates would give the stream the voice if the pending seek
    // did not hold it back.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(handle.update(), AUD_OK);
    ASSERT_EQ(openState(stream), AUD_OPENSTATE_SETPOSITION);
    ASSERT_EQ(ChannelI::validate(streamChannel.handle(), &streaming), AUD_OK);
    bool isVirtual = false;
    ASSERT_EQ(streaming->isVirtual(&isVirtual), AUD_OK);
    EXPECT_TRUE(isVirtual) << "no voice while the seek waits for the worker";

    // Once the seek has run the stream takes the voice.
    SlowFile::gate() = true;
    ASSERT_NO_FATAL_FAILURE(waitReady());
    // One more update after the seek has run, in which the stream can be given the free voice.
    ASSERT_EQ(handle.update(), AUD_OK);
    ASSERT_EQ(streaming->isVirtual(&isVirtual), AUD_OK);
    EXPECT_FALSE(isVirtual) << "real again after the seek";
}

// The seek a stream was given before it lost its voice is where it goes on
// from when it gets a voice again, moved on by the time it spent virtual.
TEST_F(OneVoiceTest, AStreamBackFromVirtualPlaysOnFromItsQueuedSeek)
{
    const int rate = TestRecorder::RATE;
    const unsigned int target = 3 * rate;
    ASSERT_NO_FATAL_FAILURE(playRamp());
    ASSERT_NO_FATAL_FAILURE(queueSeek(target));
    // The virtual voice moves on with the blocks mixed from here.
    const double away = recorder.seconds();
    ASSERT_NO_FATAL_FAILURE(takeTheVoice());
    unsigned int carried = 0;
    // Asked while the stream is virtual and the worker still held, so the answer comes from the
    // virtual voice and not from a seek in the file.
    ASSERT_EQ(streaming->getPosition(&carried, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_GE(carried, target) << "the virtual voice carries the seek";

    // The voice is freed and the worker let go together, so the stream may now run its seek and
    // become real; the loop waits up to 400 updates for that.
    ASSERT_EQ(sampleChannel.stop(), AUD_OK);
    SlowFile::gate() = true;
    bool isVirtual = true;
    for (int i = 0; i < 400 && isVirtual; i++) {
        ASSERT_EQ(handle.update(), AUD_OK);
        ASSERT_EQ(streaming->isVirtual(&isVirtual), AUD_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(isVirtual) << "real again";
    const double awaySeconds = recorder.seconds() - away;
    // Silence while the seek back waits on the worker, then the ramp.
    const size_t back = recorder.frames.size() / 2;
    // Becoming real does not mean the file is in place yet. The seek has to finish on the worker
    // before the ramp can be heard.
    ASSERT_NO_FATAL_FAILURE(waitReady());
    recorder.mixFor(handle, recorder.seconds() + 0.3);
    size_t resumed = back;
    while (resumed * 2 < recorder.frames.size() && std::abs(recorder.frames[resumed * 2]) < 100)
        resumed++;
    ASSERT_LT((resumed + 512) * 2, recorder.frames.size()) << "the stream played on";
    // Past the level's ramp from silence, the frame heard tells the place.
    const double heard = recorder.frames[(resumed + 64) * 2] / std::sqrt(0.5);
    // Turns the ramp's formula round: a level of 4500 gives 4500 * 20 s / 30000 = 3 s into the
    // file. The 64 frames played since the restart are then taken off.
    const double place = heard * static_cast<double>(ramp.size()) / 30000.0 - 64.0;
    // One level spans rate / 1500 samples on this 20 s ramp, 32 of them at 48000 Hz, so the place
    // is known only roughly and 100 samples of slack cover the rounding.
    EXPECT_GE(place, target - 100.0) << "resumed at sample " << place;
    // The virtual voice may have moved on by the time spent away, plus 0.1 s of slack. After 0.5 s
    // away, any place from 3 s to 3.6 s is accepted.
    EXPECT_LE(place, target + (awaySeconds + 0.1) * rate) << "resumed at sample " << place;
}
