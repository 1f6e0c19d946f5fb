/*
 * Tests the base sound object without playing anything: defaults and clamping, loop points,
 * lengths, mode bits, sync points, release, sub-sounds, tags and the reported open state. Most
 * tests build a sound that only describes PCM data, change it through its setters and read the
 * result through getters or fields. Where the outside world matters, a fake host records stop
 * requests or supplies a mixer clock. Sounds hold plain pointers to hosts, arrays and nodes, so
 * each test releases its sounds while those still exist.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "audio/core/aud_metadata.h"
#include "audio/sound/aud_sample.h"
#include "tests/audio/sound/sound_fixture.h"

using namespace AUD;
using sound_test::FakeHost;
using sound_test::make;

namespace {

// Describes PCM data without allocating any. The loop length is set by hand because the fields are
// written directly, and it has to match the length for the whole sound to loop.
SoundI* pcmSound(int format, int channels, unsigned int length)
{
    SoundI* s = make<SoundI>();
    s->mFormat = format;
    s->mChannels = channels;
    s->mLength = length;
    s->mLoopLength = length;
    s->mMode = SOUND_SOFTWARE;
    return s;
}

TEST(SoundObject, StartsWithTheDocumentedDefaults)
{
    SoundI* s = make<SoundI>();
    float f, v, p, mn, mx, ci, co, cv;
    int pri, count;
    s->getDefaults(&f, &v, &p, &pri);
    EXPECT_EQ(f, 44100.0f);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(pri, 128);
    s->get3DMinMaxDistance(&mn, &mx);
    EXPECT_EQ(mn, 1.0f);
    EXPECT_EQ(mx, 10000.0f);
    s->get3DConeSettings(&ci, &co, &cv);
    EXPECT_EQ(ci, 360.0f);
    EXPECT_EQ(co, 360.0f);
    EXPECT_EQ(cv, 1.0f);
    s->getLoopCount(&count);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(s->mChannels, 1);
    EXPECT_EQ(s->mOwningSample, s);
    char name[32];
    ASSERT_EQ(s->getName(name, sizeof(name)), AUD_OK);
    // A sound without a name still yields a printable string rather than failing.
    EXPECT_STREQ(name, "(null)");
    EXPECT_EQ(s->getName(nullptr, 4), AUD_ERR_INVALID_PARAM);
    s->setName("explosion_big");
    // A size of 6 leaves room for five characters and the terminator.
    ASSERT_EQ(s->getName(name, 6), AUD_OK);
    EXPECT_STREQ(name, "explo") << "the length bounds the copy";
    EXPECT_EQ(s->release(), AUD_OK);
}

TEST(SoundObject, ClampsDefaultsVariationsAnd3DSettings)
{
    SoundI* s = make<SoundI>();
    // Volume, pan and priority are moved to the nearest end of 0 to 1, -1 to 1 and 0 to 256, while
    // the frequency is stored as given. The second call tests the opposite ends for volume and
    // priority.
    s->setDefaults(48000.0f, 2.0f, -3.0f, 300);
    ChannelSoundDefaults d = s->getChannelDefaults();
    EXPECT_EQ(d.frequency, 48000.0f);
    EXPECT_EQ(d.volume, 1.0f);
    EXPECT_EQ(d.pan, -1.0f);
    EXPECT_EQ(d.priority, 256);
    s->setDefaults(22050.0f, -1.0f, 0.5f, -4);
    d = s->getChannelDefaults();
    EXPECT_EQ(d.volume, 0.0f);
    EXPECT_EQ(d.pan, 0.5f);
    EXPECT_EQ(d.priority, 0);

    s->setVariations(3.0f, 0.0f, 0.0f);
    // Negative values are skipped instead of clamped: the frequency variation stays 3 and the pan
    // variation stays 0 from the call before, and only the volume variation becomes 0.5.
    s->setVariations(-1.0f, 0.5f, -2.0f);
    d = s->getChannelDefaults();
    EXPECT_EQ(d.frequencyVariation, 3.0f);
    EXPECT_EQ(d.volumeVariation, 0.5f);
    EXPECT_EQ(d.panVariation, 0.0f);

    // Equal distances are allowed; only a maximum below the minimum or a negative minimum is
    // refused. Refused calls leave 5 and 5 in place, as the checks below confirm.
    EXPECT_EQ(s->set3DMinMaxDistance(5, 5), AUD_OK);
    EXPECT_EQ(s->set3DMinMaxDistance(5, 4), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->set3DMinMaxDistance(-1, 4), AUD_ERR_INVALID_PARAM);
    // The cone angles are clamped to 0 to 360 one by one and the outside volume to 0 to 1.
    s->set3DConeSettings(400.0f, -10.0f, 1.5f);
    ChannelSound3D d3 = s->get3DSettings();
    EXPECT_EQ(d3.minDistance, 5.0f);
    EXPECT_EQ(d3.maxDistance, 5.0f);
    EXPECT_EQ(d3.coneInsideAngle, 360.0f);
    EXPECT_EQ(d3.coneOutsideAngle, 0.0f);
    EXPECT_EQ(d3.coneOutsideVolume, 1.0f);

    // Points must rise strictly in distance, so the repeated 10 in the second array is refused,
    // and so is the volume of 1.5 in the third. The sound keeps the pointer to the accepted array,
    // which therefore has to live as long as the sound uses it.
    const RolloffPoint good[] = {{0, 1, 0}, {10, 0.5f, 0}, {20, 0, 0}};
    const RolloffPoint unsorted[] = {{0, 1, 0}, {10, 0.5f, 0}, {10, 0, 0}};
    const RolloffPoint loud[] = {{0, 1, 0}, {10, 1.5f, 0}};
    EXPECT_EQ(s->set3DCustomRolloff(good, -1), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->set3DCustomRolloff(unsorted, 3), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->set3DCustomRolloff(loud, 2), AUD_ERR_INVALID_PARAM);
    ASSERT_EQ(s->set3DCustomRolloff(good, 3), AUD_OK);
    EXPECT_EQ(s->get3DSettings().rolloff, good) << "the caller's array is kept, not copied";
    EXPECT_EQ(s->get3DSettings().rolloffCount, 3);
    EXPECT_EQ(s->setLoopCount(-2), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->setLoopCount(3), AUD_OK);
    EXPECT_EQ(s->getLoopCount(), 3);
    s->release();
}

TEST(SoundObject, LoopPointsClampAndConvert)
{
    SoundI* s = pcmSound(2, 2, 1000);
    unsigned int start = 0, end = 0;
    ASSERT_EQ(s->setLoopPoints(100, AUD_TIMEUNIT_PCM, 0, AUD_TIMEUNIT_PCM), AUD_OK);
    s->getLoopPoints(&start, AUD_TIMEUNIT_PCM, &end, AUD_TIMEUNIT_PCM);
    EXPECT_EQ(start, 100u);
    EXPECT_EQ(end, 999u) << "an end of 0 loops to the last sample";
    // The start equals the length, one past the last frame, so it falls back to 0. The end is cut
    // to 999, which gives 1000 frames.
    ASSERT_EQ(s->setLoopPoints(1000, AUD_TIMEUNIT_PCM, 5000, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(s->getLoopStart(), 0u) << "a start past the length becomes 0";
    EXPECT_EQ(s->getLoopLength(), 1000u);
    // The end is cut to 999 first and then equals the start. A loop needs its start before its
    // end, so the call fails.
    EXPECT_EQ(s->setLoopPoints(999, AUD_TIMEUNIT_PCM, 2000, AUD_TIMEUNIT_PCM), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->setLoopPoints(0, 8, 10, AUD_TIMEUNIT_PCM), AUD_ERR_FORMAT);
    EXPECT_EQ(s->getLoopStart(), 0u) << "refused calls change nothing";

    // Bytes of 16-bit stereo are 4 per frame; milliseconds use the default frequency.
    ASSERT_EQ(s->setLoopPoints(400, AUD_TIMEUNIT_PCMBYTES, 800, AUD_TIMEUNIT_PCMBYTES), AUD_OK);
    EXPECT_EQ(s->getLoopStart(), 100u);
    EXPECT_EQ(s->getLoopLength(), 101u);
    // At 1000 frames a second one frame lasts one millisecond, so start frame 100 reads as 100 ms.
    // The end comes back as bytes: 200 * 4 = 800.
    s->setDefaults(1000.0f, 1, 0, 128);
    s->getLoopPoints(&start, AUD_TIMEUNIT_MS, &end, AUD_TIMEUNIT_PCMBYTES);
    EXPECT_EQ(start, 100u);
    EXPECT_EQ(end, 800u);
    EXPECT_EQ(s->getLoopPoints(&start, AUD_TIMEUNIT_PCM, &end, 0x10), AUD_ERR_FORMAT);
    s->release();
}

TEST(SoundObject, LengthsByUnitAndFormat)
{
    // One row sets up a sound, asks for its length in one unit and names the expected number.
    struct Case {
        int format, channels;
        unsigned int length, unit, mode;
        float frequency;
        unsigned int want;
    };
    // Format 7 packs 64 samples into 36 bytes for each channel and rounds up to whole blocks: 1000
    // samples need 16 blocks, and 16 * 36 * 2 = 1152. Format 3 takes 3 bytes a sample, so 10 * 3 *
    // 3 = 90. Format 11 returns its stored length unchanged. All bits set stands for an unknown
    // length and must come through as such. In the last row, adding 63 to round up would overflow
    // 32 bits, yet the correct byte count still fits.
    const Case cases[] = {
        {2, 2, 44100, AUD_TIMEUNIT_MS, 0, 44100.0f, 1000},
        {2, 2, 0xFFFFFFFFu, AUD_TIMEUNIT_MS, 0, 44100.0f, 0xFFFFFFFFu},
        {2, 2, 1000, AUD_TIMEUNIT_MS, 0, 0.0f, 0xFFFFFFFFu},
        {2, 2, 1000, AUD_TIMEUNIT_MS, 0, 0.5f, 0xFFFFFFFFu},  // frequency truncated to 0
        {7, 2, 1000, AUD_TIMEUNIT_PCMBYTES, 0, 44100.0f, 1152},
        {3, 3, 10, AUD_TIMEUNIT_PCMBYTES, 0, 44100.0f, 90},
        {11, 2, 777, AUD_TIMEUNIT_PCMBYTES, 0, 44100.0f, 777},
        {2, 2, 100, AUD_TIMEUNIT_PCMBYTES, SOUND_CREATECOMPRESSED, 44100.0f, 400},
        {2, 2, 0xFFFFFFFFu, AUD_TIMEUNIT_PCMBYTES, 0, 44100.0f, 0xFFFFFFFFu},
        {2, 2, 1234, AUD_TIMEUNIT_PCM, 0, 44100.0f, 1234},
        // Byte counts beyond 32 bits say so instead of wrapping to a small size.
        {2, 2, 0x40000000u, AUD_TIMEUNIT_PCMBYTES, 0, 44100.0f, 0xFFFFFFFFu},
        {4, 1, 0x7FFFFFFFu, AUD_TIMEUNIT_PCMBYTES, 0, 44100.0f, 0xFFFFFFFFu},
        {7, 1, 0xFFFFFFF0u, AUD_TIMEUNIT_PCMBYTES, 0, 44100.0f, 0x4000000u * 36u},
    };
    for (const Case& c : cases) {
        SoundI* s = pcmSound(c.format, c.channels, c.length);
        s->mMode |= c.mode;
        s->mDefaultFrequency = c.frequency;
        // The odd start value shows up in the comparison if getLength returns OK without writing.
        unsigned int got = 7;
        ASSERT_EQ(s->getLength(&got, c.unit), AUD_OK);
        EXPECT_EQ(got, c.want) << c.format << " unit " << c.unit;
        s->release();
    }
    SoundI* s = pcmSound(2, 1, 10);
    unsigned int got = 0;
    EXPECT_EQ(s->getLength(nullptr, AUD_TIMEUNIT_PCM), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->getLength(&got, AUD_TIMEUNIT_RAWBYTES), AUD_ERR_INVALID_PARAM) << "no codec";
    // bits begins at -1, so the check can tell an untouched output from a written one.
    int type, format, channels, bits = -1;
    s->mFormat = 13;
    s->getFormat(&type, &format, &channels, &bits);
    EXPECT_EQ(bits, -1) << "nothing written for an unknown format";
    s->mFormat = 5;
    s->getFormat(&type, &format, &channels, &bits);
    EXPECT_EQ(bits, 32);
    s->release();
}

TEST(SoundObject, ModeKeepsOneLoopOneRolloffAndOneDimension)
{
    SoundI* s = pcmSound(2, 1, 10);
    s->mMode = SOUND_SOFTWARE | SOUND_LOOP_OFF | SOUND_2D;
    // Conflicting bits are passed on purpose. From each group one survives: normal looping wins
    // over bidirectional, 3D replaces 2D, and linear rolloff wins over custom.
    s->setMode(
        SOUND_LOOP_NORMAL | SOUND_LOOP_BIDI | SOUND_3D | SOUND_ROLLOFF_LINEAR | SOUND_ROLLOFF_CUSTOM | 0x40000000u);
    unsigned int mode = 0;
    s->getMode(&mode);
    EXPECT_EQ(mode & SOUND_LOOP_MASK, SOUND_LOOP_NORMAL);
    EXPECT_EQ(mode & (SOUND_2D | SOUND_3D), SOUND_3D);
    EXPECT_EQ(mode & (SOUND_ROLLOFF_LINEAR | SOUND_ROLLOFF_CUSTOM), SOUND_ROLLOFF_LINEAR);
    EXPECT_EQ(mode & SOUND_VOICE_BITS, 0x40000000u);
    // The groups differ when no new bit is given: loop and dimension keep their old choice, while
    // voice bits are taken from this call and so drop to zero. Here the rolloff is the one group
    // replaced.
    s->setMode(SOUND_ROLLOFF_LINEARSQUARE | SOUND_HEADRELATIVE);
    s->getMode(&mode);
    EXPECT_EQ(mode & (SOUND_ROLLOFF_LINEAR | SOUND_ROLLOFF_LINEARSQUARE), SOUND_ROLLOFF_LINEARSQUARE);
    EXPECT_EQ(mode & SOUND_LOOP_MASK, SOUND_LOOP_NORMAL) << "loop bits stay without new ones";
    EXPECT_EQ(mode & SOUND_VOICE_BITS, 0u) << "voice bits follow each call";
    // The first setMode call left the sound in 3D. Once the hardware flag is set, asking for 2D
    // has no effect.
    s->mMode |= SOUND_HARDWARE;
    s->setMode(SOUND_2D);
    s->getMode(&mode);
    EXPECT_EQ(mode & (SOUND_2D | SOUND_3D), SOUND_3D) << "a hardware sound keeps its dimension";
    s->release();
}

TEST(SoundObject, SyncPointsStayInOffsetOrder)
{
    SoundI* s = pcmSound(2, 1, 48000);
    s->mDefaultFrequency = 48000.0f;
    SyncPoint *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    EXPECT_EQ(s->addSyncPoint(10, 0x10, "bad", &a), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->getSyncPointHead(), nullptr) << "a bad unit allocates nothing";
    // Points are added out of order on purpose. The sound sorts them by offset and numbers them
    // from 0, so the expected order is 100, the two at 500, then 48000.
    ASSERT_EQ(s->addSyncPoint(500, AUD_TIMEUNIT_PCM, "first", &a), AUD_OK);
    ASSERT_EQ(s->addSyncPoint(100, AUD_TIMEUNIT_PCM, nullptr, &b), AUD_OK);
    ASSERT_EQ(s->addSyncPoint(500, AUD_TIMEUNIT_PCM, "second", &c), AUD_OK);
    // 1000 ms at 48000 frames a second is frame 48000.
    ASSERT_EQ(s->addSyncPoint(1000, AUD_TIMEUNIT_MS, "late", &d), AUD_OK);
    int count = 0;
    s->getNumSyncPoints(&count);
    ASSERT_EQ(count, 4);
    SyncPoint* order[4];
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(s->getSyncPoint(i, &order[i]), AUD_OK);
        EXPECT_EQ(order[i]->index, i);
    }
    EXPECT_EQ(order[0], b);
    EXPECT_EQ(order[1], a);
    EXPECT_EQ(order[2], c) << "equal offsets keep the order they were added in";
    EXPECT_EQ(order[3], d);
    EXPECT_EQ(d->offset, 48000u);
    EXPECT_EQ(s->getSyncPoint(4, &order[0]), AUD_ERR_INVALID_PARAM);
    // The list ends in a marker with the largest offset, so every real point sorts before it. It
    // is not counted, and index 4 is refused above.
    EXPECT_EQ(s->getSyncPointTail()->offset, 0xFFFFFFFFu);

    char name[16];
    unsigned int offset = 0;
    // Frame 100 of 16-bit mono is byte 200. A point added without a name reads back as an empty
    // string.
    ASSERT_EQ(s->getSyncPointInfo(b, name, sizeof(name), &offset, AUD_TIMEUNIT_PCMBYTES), AUD_OK);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(offset, 200u);
    offset = 77;
    ASSERT_EQ(s->getSyncPointInfo(c, name, sizeof(name), &offset, 0x80000), AUD_OK);
    EXPECT_STREQ(name, "second");
    EXPECT_EQ(offset, 77u) << "another unit leaves the offset alone";
    EXPECT_EQ(s->getSyncPointInfo(c, nullptr, 0, nullptr, AUD_TIMEUNIT_PCM), AUD_ERR_INVALID_PARAM);

    SoundI* other = pcmSound(2, 1, 10);
    // A point can be deleted only through the sound that holds it, so the other sound refuses and
    // the point stays valid for the next call.
    EXPECT_EQ(other->deleteSyncPoint(a), AUD_ERR_INVALID_SYNCPOINT);
    // The node is gone after this, so a must not be used again. The points behind it move down by
    // one at once.
    ASSERT_EQ(s->deleteSyncPoint(a), AUD_OK);
    s->getNumSyncPoints(&count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(b->index, 0);
    EXPECT_EQ(c->index, 1);
    EXPECT_EQ(d->index, 2);

    // A caller's node is linked in and never freed by the sound.
    SyncPoint mine {};
    SyncPoint* minePtr = &mine;
    // The node goes in through the pointer argument, and callerMemory marks it as not owned by the
    // sound.
    ASSERT_EQ(s->addSyncPointInternal(5, AUD_TIMEUNIT_PCM, nullptr, &minePtr, 3, false), AUD_OK);
    EXPECT_TRUE(mine.callerMemory);
    EXPECT_EQ(mine.subSound, 3);
    // Offset 5 lies before the 100 of the first remaining point, so the new node takes index 0.
    s->renumberSyncPoints();
    EXPECT_EQ(mine.index, 0);
    other->release();
    EXPECT_EQ(s->release(), AUD_OK) << "frees its own nodes, leaves the caller's";
}

TEST(SoundObject, ReleaseStopsItsChannelsAndIsOneWay)
{
    FakeHost host;
    SoundI* s = pcmSound(2, 1, 10);
    s->mSystem = &host;
    // Passing false ends the sound but keeps its memory, which is what makes the second release
    // below testable. That one is refused and sends no second stop to the host.
    ASSERT_EQ(s->release(false), AUD_OK);
    ASSERT_EQ(host.stopped.size(), 1u);
    EXPECT_EQ(host.stopped[0], s);
    EXPECT_EQ(s->release(false), AUD_ERR_INVALID_HANDLE);
    EXPECT_EQ(host.stopped.size(), 1u);
    // Since release kept the memory, the test undoes make itself: the destructor first, then the
    // allocator's free.
    s->~SoundI();
    AUD_Free(s);

    SoundI* out = nullptr;
    EXPECT_EQ(SoundI::validate(nullptr, &out), AUD_ERR_INVALID_HANDLE);
    EXPECT_EQ(SoundI::validate(reinterpret_cast<SoundI*>(&host), nullptr), AUD_ERR_INVALID_PARAM);
}

// A stream as far as sub-sound checks are concerned.
struct StreamSound : SoundI {
    bool isStream() const override { return true; }
};

TEST(SoundObject, SubSoundsAttachDetachAndFormSentences)
{
    SoundI* parent = make<SoundI>();
    parent->mMode = SOUND_SOFTWARE;
    // Three slots, numbered 0 to 2, so index 3 is refused below.
    ASSERT_EQ(parent->allocSubSounds(3), AUD_OK);
    SoundI* a = pcmSound(2, 1, 100);
    SoundI* b = pcmSound(2, 1, 250);
    SoundI* stereo = pcmSound(2, 2, 50);
    SoundI* got = nullptr;
    EXPECT_EQ(parent->setSubSound(3, a), AUD_ERR_INVALID_PARAM);
    ASSERT_EQ(parent->setSubSound(0, a), AUD_OK);
    EXPECT_EQ(a->mParent, parent);
    EXPECT_EQ(a->mSubSoundIndex, 0);
    // A sound can sit in one slot only; it has to leave the first before it can take another.
    EXPECT_EQ(parent->setSubSound(1, a), AUD_ERR_SUBSOUND_ALLOCATED);
    ASSERT_EQ(parent->setSubSound(2, b), AUD_OK);
    EXPECT_EQ(parent->mNumFilledSubSounds, 2);
    ASSERT_EQ(parent->getSubSound(2, &got), AUD_OK);
    EXPECT_EQ(got, b);
    // Asking for an empty slot is not an error: the call succeeds and hands back null.
    EXPECT_EQ(parent->getSubSound(1, &got), AUD_OK);
    EXPECT_EQ(got, nullptr);

    // The sentence plays slots 2, 0, 2 and 1. Slot 2 holds 250 frames, slot 0 holds 100 and slot 1
    // is still empty, so the total is 250 + 100 + 250 + 0 = 600.
    const int order[] = {2, 0, 2, 1};
    EXPECT_EQ(parent->setSubSoundSentence(order, 0), AUD_ERR_INVALID_PARAM);
    const int outOfRange[] = {0, 5};
    EXPECT_EQ(parent->setSubSoundSentence(outOfRange, 2), AUD_ERR_INVALID_PARAM);
    ASSERT_EQ(parent->setSubSoundSentence(order, 4), AUD_OK);
    EXPECT_EQ(parent->mFormat, 2) << "the sentence takes the first sub-sound's format";
    EXPECT_EQ(parent->sentenceCount(), 4);
    EXPECT_EQ(parent->sentenceEntries()[1].length, 100u);
    EXPECT_EQ(parent->sentenceEntries()[3].length, 0u) << "an empty slot plays for 0";
    EXPECT_EQ(parent->mLength, 600u);
    EXPECT_EQ(parent->getLoopLength(), 600u);
    unsigned int entries = 0;
    parent->getLength(&entries, AUD_TIMEUNIT_SENTENCE);
    EXPECT_EQ(entries, 4u);

    // The sentence took its format from the mono sounds, so a stereo one no longer fits. The
    // refused sound stays unattached, which is why the test releases it separately.
    EXPECT_EQ(parent->setSubSound(1, stereo), AUD_ERR_FORMAT) << "a sentence needs matching formats";
    SoundI* c = pcmSound(2, 1, 40);
    // Filling the slot updates the finished sentence: its last entry goes from 0 to 40 and the
    // total from 600 to 640.
    ASSERT_EQ(parent->setSubSound(1, c), AUD_OK);
    EXPECT_EQ(parent->mLength, 640u);
    EXPECT_EQ(parent->sentenceEntries()[3].length, 40u);

    // Releasing a child empties its slot and shortens the sentence.
    ASSERT_EQ(b->release(), AUD_OK);
    EXPECT_EQ(parent->mNumFilledSubSounds, 2);
    EXPECT_EQ(parent->mLength, 140u) << "both entries naming the slot shrink the length";
    EXPECT_EQ(parent->sentenceEntries()[0].length, 0u);
    // Only a and the 40-frame sound are still attached here, because b left its slot when it was
    // released.
    EXPECT_EQ(parent->release(), AUD_OK) << "the parent releases the children it still holds";
    stereo->release();

    // A non-blocking parent refuses a stream slot while it is being switched.
    SoundI* nb = make<SoundI>();
    nb->mMode = SOUND_NONBLOCKING;
    ASSERT_EQ(nb->allocSubSounds(1), AUD_OK);
    StreamSound* stream = make<StreamSound>();
    ASSERT_EQ(nb->setSubSound(0, stream), AUD_OK);
    // The seeking state makes the parent answer not ready instead of handing the stream out. Once
    // the state is ready again, the same call succeeds.
    stream->setOpenState(AUD_OPENSTATE_SEEKING);
    EXPECT_EQ(nb->getSubSound(0, &got), AUD_ERR_NOTREADY);
    stream->setOpenState(AUD_OPENSTATE_READY);
    EXPECT_EQ(nb->getSubSound(0, &got), AUD_OK);
    nb->release();

    SoundI* none = make<SoundI>();
    none->mMode = SOUND_SOFTWARE;
    // This sound has no sub-sound slots, and that is reported rather than the null list or the
    // zero count.
    EXPECT_EQ(none->setSubSoundSentence(nullptr, 0), AUD_ERR_SUBSOUNDS);
    none->release();
}

TEST(SoundObject, TagsComeFromTheCodec)
{
    SoundI* s = pcmSound(2, 1, 10);
    int count = -1, updated = -1;
    AUD_TAG tag;
    EXPECT_EQ(s->getNumTags(nullptr, nullptr), AUD_ERR_INVALID_PARAM);
    // Without a codec there can be no tags, so the count is 0 and the call still succeeds.
    ASSERT_EQ(s->getNumTags(&count, &updated), AUD_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(s->getTag("TITLE", 0, &tag), AUD_ERR_TAGNOTFOUND);

    Codec* codec = new (AUD_Calloc(sizeof(Codec))) Codec();
    codec->mDescription.size = static_cast<int>(sizeof(Codec));
    // The sizes include the terminator, 5 + 1 for this value, so the tag data can be read back as
    // a C string.
    ASSERT_EQ(codec->addTag(0, "TITLE", "Zarvo", 6, AUD_TAGDATATYPE_STRING, true), AUD_OK);
    ASSERT_EQ(codec->addTag(0, "ARTIST", "Band", 5, AUD_TAGDATATYPE_STRING, true), AUD_OK);
    // From here on the codec belongs to the sound, and the test must not release it separately.
    s->mCodec = codec;
    ASSERT_EQ(s->getNumTags(&count, &updated), AUD_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(updated, 2);
    ASSERT_EQ(s->getTag("TITLE", 0, &tag), AUD_OK);
    EXPECT_STREQ(static_cast<const char*>(tag.data), "Zarvo");
    EXPECT_EQ(s->getTag("TITLE", 0, nullptr), AUD_ERR_INVALID_PARAM);
    float speed = 5;
    // This codec has no music speed to report. The output is still set to 0, replacing the 5 put
    // there beforehand.
    EXPECT_EQ(s->getMusicSpeed(&speed), AUD_ERR_FORMAT);
    EXPECT_EQ(speed, 0.0f);
    EXPECT_EQ(s->setMusicSpeed(2.0f), AUD_ERR_FORMAT);
    unsigned int total = 0;
    MemoryTracker details;
    ASSERT_EQ(s->getMemoryInfo(0xFFFFFFFFu, 0, &total, &details), AUD_OK);
    // The sound's own counter holds just the object; the codec is counted under its own bit.
    EXPECT_EQ(details.getCounter(0, 0x200), sizeof(SoundI));
    EXPECT_EQ(details.getCounter(0, CODEC_MEMORY_BIT) > 0, true) << "the owned codec is counted";
    EXPECT_EQ(s->release(), AUD_OK) << "the sound releases the codec it owns";
}

}  // namespace

namespace {

// Lets a test set the mixer clock by hand, so that time moves only when the test says so.
struct Clocked : FakeHost {
    uint64_t clock = 0;
    uint64_t mixerClock() const override { return clock; }
};

TEST(SoundObject, OpenStateOfASample)
{
    Clocked host;
    SoundI* s = pcmSound(2, 1, 10);
    s->mSystem = &host;
    // Each output starts with a value that differs from the expected one, so an output left
    // unwritten fails its check.
    int state = -1;
    unsigned int percent = 9;
    bool starving = true, busy = true;
    ASSERT_EQ(s->getOpenState(&state, &percent, &starving, &busy), AUD_OK);
    EXPECT_EQ(state, AUD_OPENSTATE_READY);
    EXPECT_EQ(percent, 0u);
    EXPECT_FALSE(starving);
    EXPECT_FALSE(busy);
    s->setStatus(SOUND_STATUS_BUSY);
    s->getOpenState(&state, nullptr, nullptr, nullptr);
    EXPECT_EQ(state, AUD_OPENSTATE_BUFFERING) << "ready but still busy";
    s->clearStatus(SOUND_STATUS_BUSY);

    s->markPlayed();
    // Stands for one channel starting to play; the matching -1 below is that channel stopping.
    s->addPlayCount(1);
    s->getOpenState(&state, nullptr, nullptr, nullptr);
    EXPECT_EQ(state, AUD_OPENSTATE_PLAYING);
    s->addPlayCount(-1);
    host.clock = 40;
    // No channel is left, but the last use carries the same clock value as the mixer, so the sound
    // still counts as playing. When the clock moves on to 41 the two differ and the state returns
    // to ready.
    s->setLastUsedClock(40);
    s->getOpenState(&state, nullptr, nullptr, nullptr);
    EXPECT_EQ(state, AUD_OPENSTATE_PLAYING) << "its last channel stopped in this mix";
    host.clock = 41;
    s->getOpenState(&state, nullptr, nullptr, nullptr);
    EXPECT_EQ(state, AUD_OPENSTATE_READY);
    s->release();
}

}  // namespace
