/*
 * Checks how samples hand out their memory for writing and how the data just past a loop end is
 * replaced while looping. The first tests use one software sample and look straight into its
 * buffer after lock, unlock and mode changes. The later ones build a parent sample over two mono
 * pieces, where lock interleaves the pieces into a shared buffer and unlock writes it back to
 * them. Settings made on the parent have to reach the pieces too. Objects are released by hand,
 * and a fake host counts the calls the parent makes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/sound/aud_sample.h"
#include "tests/audio/sound/sound_fixture.h"

using namespace AUD;
using sound_test::FakeHost;
using sound_test::make;
using sound_test::softwareSample;

namespace {

// Views the raw bytes as 16-bit values, so it suits format 2 only. With one channel the index is
// also the frame number.
int16_t* pcm16(SampleSoftware* s)
{
    return reinterpret_cast<int16_t*>(s->mData);
}

TEST(SoftwareSample, RingLockWrapsAndRefusesOutside)
{
    SampleSoftware* s = softwareSample(1, 1, 4000);
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    // The range runs 500 bytes past the 4000-byte buffer, so it comes back in two parts: 3500 to
    // 3999, then 0 to 499. A range that fits, like the next one, leaves the second part null with
    // length 0.
    ASSERT_EQ(s->lock(3500, 1000, &p1, &p2, &l1, &l2), AUD_OK);
    EXPECT_EQ(p1, s->mData + 3500);
    EXPECT_EQ(l1, 500u);
    EXPECT_EQ(p2, s->mData);
    EXPECT_EQ(l2, 500u);
    ASSERT_EQ(s->unlock(p1, p2, l1, l2), AUD_OK);
    ASSERT_EQ(s->lock(100, 200, &p1, &p2, &l1, &l2), AUD_OK);
    EXPECT_EQ(l1, 200u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l2, 0u);
    // Offset 4000 is one past the last byte and already outside. The outputs are cleared on
    // refusal, so old pointers from the previous lock do not stay behind.
    EXPECT_EQ(s->lock(4000, 10, &p1, &p2, &l1, &l2), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(l1, 0u);
    EXPECT_EQ(s->lock(0, 4001, &p1, nullptr, &l1, nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->lock(0, 10, nullptr, &p2, &l1, &l2), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->unlock(nullptr, nullptr, 4, 0), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->unlock(p1, nullptr, 0, 0), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->pcmData(), s->mData);
    s->release();
}

TEST(SoftwareSample, LoopGuardFollowsTheLoopMode)
{
    SampleSoftware* s = softwareSample(2, 1, 1200);
    int16_t* d = pcm16(s);
    for (int i = 0; i < 1200; i++)
        d[i] = static_cast<int16_t>(i + 1);
    // The loop end is inclusive: 0 to 999 is 1000 samples, so the guard starts at sample 1000,
    // which is byte 2000. Each sample holds its index plus one, which lets the checks tell copied
    // data from the real data.
    ASSERT_EQ(s->setLoopPoints(0, AUD_TIMEUNIT_PCM, 999, AUD_TIMEUNIT_PCM), AUD_OK);

    // Setting the flag directly bypasses setMode, so no guard is written yet. The lock and unlock
    // pair that follows has to write it.
    s->mMode |= SOUND_LOOP_NORMAL;
    void *p1, *p2;
    unsigned int l1, l2;
    ASSERT_EQ(s->lock(0, 2, &p1, &p2, &l1, &l2), AUD_OK);
    ASSERT_EQ(s->unlock(p1, p2, l1, l2), AUD_OK);
    EXPECT_EQ(s->mGuardOffset, 2000u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(d[1000 + i], d[i]) << "the loop start follows the loop end";

    // Changing from one loop mode to another rewrites the guard. The mirror begins with the loop's
    // last sample itself, so sample 1000 gets the value 1000 from sample 999.
    ASSERT_EQ(s->setMode(SOUND_LOOP_BIDI), AUD_OK);
    const int16_t mirrored[] = {1000, 999, 998, 997};  // samples 999, 998, 997, 996
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(d[1000 + i], mirrored[i]) << i;

    ASSERT_EQ(s->setMode(SOUND_LOOP_OFF), AUD_OK);
    EXPECT_EQ(s->mGuardOffset, 0u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(d[1000 + i], 1001 + i) << "loop off puts the real data back";

    // A lock starting in the guard sees and keeps the real data.
    s->setMode(SOUND_LOOP_NORMAL);
    EXPECT_EQ(d[1001], d[1]);
    // Byte 2002 is sample 1001, the second one under the guard. It held 2, copied from the loop
    // start, but lock puts the saved data back first, so the caller reads 1002. The -7 written
    // here must then become the saved value, or turning the loop off would bring 1002 back.
    ASSERT_EQ(s->lock(2002, 4, &p1, &p2, &l1, &l2), AUD_OK);
    EXPECT_EQ(static_cast<int16_t*>(p1)[0], 1002);
    static_cast<int16_t*>(p1)[0] = -7;
    ASSERT_EQ(s->unlock(p1, p2, l1, l2), AUD_OK);
    s->setMode(SOUND_LOOP_OFF);
    EXPECT_EQ(d[1001], -7) << "bytes written inside the guard region survive";
    s->release();
}

TEST(SoftwareSample, StereoMirrorAndCallerMemory)
{
    SampleSoftware* s = softwareSample(1, 2, 100);
    for (int i = 0; i < 200; i++)
        s->mData[i] = static_cast<unsigned char>(i);
    // One frame is 2 bytes here, so frames 0 to 49 end at byte 100.
    s->setLoopPoints(0, AUD_TIMEUNIT_PCM, 49, AUD_TIMEUNIT_PCM);
    s->setMode(SOUND_LOOP_BIDI);
    // End at byte 100: sample i after it takes the sample 2 + i before it.
    const unsigned char want[] = {98, 97, 96, 95, 94, 93, 92, 91};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(s->mData[100 + i], want[i]) << i;
    s->release();

    // Caller memory ends with the sample: a guard there would write past it.
    std::vector<unsigned char> caller(200, 0x55);
    SampleSoftware* c = softwareSample(1, 2, 100);
    ASSERT_EQ(c->setBufferData(caller.data()), AUD_OK);
    // The sample gets a fresh memory block whose save area is set by hand, while its data pointer
    // leads into the vector. The vector keeps ownership and has to outlive the sample.
    c->mMemory->release();
    c->attachMemory(SampleSoftwareData::create());
    c->mMemory->mLoopPad = c->mMemory->mLoopPadInline;
    c->mGuardSave = c->mMemory->mLoopPad;
    c->mData = caller.data();
    // An end of 0 means the last sample, so this loop ends at byte 200, exactly where the vector
    // ends. A guard would start at the first byte beyond it.
    c->setLoopPoints(0, AUD_TIMEUNIT_PCM, 0, AUD_TIMEUNIT_PCM);
    c->setMode(SOUND_LOOP_NORMAL);
    EXPECT_EQ(c->mGuardOffset, 0u) << "no guard past the end of the caller's memory";
    c->setLoopPoints(0, AUD_TIMEUNIT_PCM, 49, AUD_TIMEUNIT_PCM);
    c->setMode(SOUND_LOOP_NORMAL);
    EXPECT_EQ(c->mGuardOffset, 100u) << "a guard inside it is fine";
    c->setMode(SOUND_LOOP_OFF);
    EXPECT_EQ(std::vector<unsigned char>(200, 0x55), caller);
    c->release();
}

TEST(SoftwareSample, CountsItsMemory)
{
    SampleSoftware* s = softwareSample(2, 2, 1000);
    unsigned int total = 0;
    MemoryTracker details;
    ASSERT_EQ(s->getMemoryInfo(0xFFFFFFFFu, 0, &total, &details), AUD_OK);
    // Object, data with guard room, and the 16-byte save area outside the object.
    EXPECT_EQ(details.getCounter(0, 0x200), sizeof(SampleSoftware) + 4000 + 2 * 16 + 16 + 16);
    s->mMode |= SOUND_OPENMEMORY_POINT;
    ASSERT_EQ(s->getMemoryInfo(0xFFFFFFFFu, 0, &total, &details), AUD_OK);
    EXPECT_EQ(details.getCounter(0, 0x200), sizeof(SampleSoftware) + 16) << "the caller's memory is not counted";
    s->release();
}

// A parent without data of its own over two mono pieces, one for each channel. The parent keeps
// plain pointers to host and interleave, so a test must release it before this struct goes away;
// there is no destructor to do so. The pieces are not released by the tests themselves.
struct SplitSample {
    FakeHost host;
    std::vector<unsigned char> interleave = std::vector<unsigned char>(SAMPLE_INTERLEAVE_SIZE);
    Sample* parent = make<Sample>();

    explicit SplitSample(unsigned int length)
    {
        parent->mFormat = 2;
        parent->mChannels = 2;
        parent->mLength = length;
        parent->mLoopLength = length;
        parent->mSystem = &host;
        parent->mInterleave = interleave.data();
        parent->mNumPieces = 2;
        for (int k = 0; k < 2; k++) {
            SampleSoftware* piece = softwareSample(2, 1, length);
            int16_t* d = pcm16(piece);
            // Every value names its channel and frame: the first piece counts from 10000, the
            // second from 20000. The remainder keeps the largest at 24999, inside the 16-bit
            // range.
            for (unsigned int i = 0; i < length; i++)
                d[i] = static_cast<int16_t>((k + 1) * 10000 + i % 5000);
            parent->mPieces[k] = piece;
        }
    }
};

TEST(SplitSampleLock, InterleavesPiecesThroughTheSharedBuffer)
{
    SplitSample split(20000);  // 80000 bytes interleaved
    // p2 and l2 start out non-zero so that the checks below prove lock clears them.
    void *p1 = nullptr, *p2 = reinterpret_cast<void*>(1);
    unsigned int l1 = 0, l2 = 9;
    // One lock never covers more than the interleave buffer, so a caller filling 40000 bytes must
    // go by the returned length and lock again for the rest.
    ASSERT_EQ(split.parent->lock(0, 40000, &p1, &p2, &l1, &l2), AUD_OK);
    EXPECT_EQ(l1, SAMPLE_INTERLEAVE_SIZE);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l2, 0u);
    EXPECT_EQ(split.host.sampleLocks, 1) << "held until unlock";
    const int16_t* mixed = static_cast<const int16_t*>(p1);
    EXPECT_EQ(mixed[0], 10000);
    EXPECT_EQ(mixed[1], 20000);
    EXPECT_EQ(mixed[8190], 10000 + 4095);
    EXPECT_EQ(mixed[8191], 20000 + 4095);
    // Indexes 2 and 3 are the two channels of frame 1. Unlock splits them again, so each piece
    // changes at its own sample 1.
    static_cast<int16_t*>(p1)[2] = -1;
    static_cast<int16_t*>(p1)[3] = -2;
    ASSERT_EQ(split.parent->unlock(p1, p2, l1, l2), AUD_OK);
    EXPECT_EQ(split.host.sampleLocks, 0);
    EXPECT_EQ(pcm16(static_cast<SampleSoftware*>(split.parent->mPieces[0]))[1], -1);
    EXPECT_EQ(pcm16(static_cast<SampleSoftware*>(split.parent->mPieces[1]))[1], -2);

    // Near the end the lock is cut to what is left; offsets are split per piece.
    ASSERT_EQ(split.parent->lock(79992, 100, &p1, &p2, &l1, &l2), AUD_OK);
    EXPECT_EQ(l1, 8u);
    EXPECT_EQ(static_cast<int16_t*>(p1)[0], 10000 + 19998 % 5000);
    EXPECT_EQ(static_cast<int16_t*>(p1)[3], 20000 + 19999 % 5000);
    split.parent->unlock(p1, p2, l1, l2);

    // Neither compressed data nor format 11 can be interleaved. Mode and format are put back
    // afterwards so the release below sees an ordinary sample.
    split.parent->mMode |= SOUND_CREATECOMPRESSED;
    EXPECT_EQ(split.parent->lock(0, 4, &p1, &p2, &l1, &l2), AUD_ERR_FORMAT);
    split.parent->mMode &= ~SOUND_CREATECOMPRESSED;
    split.parent->mFormat = 11;
    EXPECT_EQ(split.parent->lock(0, 4, &p1, &p2, &l1, &l2), AUD_ERR_FORMAT);
    EXPECT_EQ(split.host.sampleLocks, 0) << "the sample lock is given back on failure";
    split.parent->mFormat = 2;

    ASSERT_EQ(split.parent->release(), AUD_OK);
    EXPECT_EQ(split.host.interleaveReleases, 1);
    EXPECT_EQ(split.host.stopped.size(), 2u) << "the sample's stop, then the sound's";
}

TEST(SplitSampleLock, SettingsReachEveryPiece)
{
    SplitSample split(100);
    Sample* p = split.parent;
    // Volume, pan and priority are out of range on purpose: the clamped values 1, -1 and 256 have
    // to reach the pieces, not the raw ones.
    p->setDefaults(22050.0f, 2.0f, -5.0f, 300);
    // A negative variation means leave this one alone, so only the volume variation changes.
    p->setVariations(-1.0f, 0.25f, -1.0f);
    p->set3DConeSettings(90.0f, 180.0f, 0.5f);
    EXPECT_EQ(p->set3DMinMaxDistance(3, 2), AUD_ERR_INVALID_PARAM);
    p->set3DMinMaxDistance(2, 3);
    p->setLoopCount(4);
    // Both ends count, so 10 to 20 gives a loop length of 11.
    p->setLoopPoints(10, AUD_TIMEUNIT_PCM, 20, AUD_TIMEUNIT_PCM);
    p->setMode(SOUND_LOOP_NORMAL);
    for (SoundI* s :
        {static_cast<SoundI*>(p), static_cast<SoundI*>(p->mPieces[0]), static_cast<SoundI*>(p->mPieces[1])}) {
        ChannelSoundDefaults d = s->getChannelDefaults();
        EXPECT_EQ(d.frequency, 22050.0f);
        EXPECT_EQ(d.volume, 1.0f);
        EXPECT_EQ(d.pan, -1.0f);
        EXPECT_EQ(d.priority, 256);
        EXPECT_EQ(d.volumeVariation, 0.25f);
        EXPECT_EQ(s->get3DSettings().coneOutsideVolume, 0.5f);
        EXPECT_EQ(s->get3DSettings().maxDistance, 3.0f);
        EXPECT_EQ(s->getLoopCount(), 4);
        EXPECT_EQ(s->getLoopStart(), 10u);
        EXPECT_EQ(s->getLoopLength(), 11u);
        EXPECT_EQ(s->pcmMode() & SOUND_LOOP_MASK, SOUND_LOOP_NORMAL);
    }
    EXPECT_NE(static_cast<SampleSoftware*>(p->mPieces[0])->mGuardOffset, 0u) << "pieces write their guards";
    EXPECT_EQ(p->getChannelSample(1), p->mPieces[1]);
    p->release();
}

TEST(SplitSampleLock, PlainSampleHasNoMemoryOfItsOwn)
{
    Sample* s = make<Sample>();
    void *p1, *p2;
    unsigned int l1, l2;
    // With no pieces attached there is nothing to lock. The base sound refuses the same call with
    // a different code, as the end of this test shows.
    EXPECT_EQ(s->lock(0, 4, &p1, &p2, &l1, &l2), AUD_ERR_SUBSOUNDS);
    EXPECT_EQ(s->lock(0, 4, &p1, &p2, nullptr, &l2), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->setBufferData(&l1), AUD_ERR_NEEDSSOFTWARE);
    EXPECT_EQ(s->release(), AUD_OK);
    SoundI* plain = make<SoundI>();
    EXPECT_EQ(plain->lock(0, 4, &p1, &p2, &l1, &l2), AUD_ERR_BADCOMMAND);
    plain->release();
}

}  // namespace
