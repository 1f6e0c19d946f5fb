/*
 * Checks the two silent outputs through their description tables: a real-time one that offers a
 * lockable ring, and a non-real-time one that is driven by update calls and has no lock. The ring
 * tests follow the order init, lock, close on a caller-owned state, whose plugin data holds the
 * device between calls. Because a lock is capped at the ring's size, the tests ask for more than
 * the ring holds to measure it.
 */
#include "audio/core/aud_outputnosound.h"

#include <gtest/gtest.h>

using namespace AUD;

namespace {

TEST(OutputNoSound, DescriptionsAnswerOneNamedDriver)
{
    const AUD_OUTPUT_DESCRIPTION_EX* rt = OutputNoSound::getDescriptionEx();
    const AUD_OUTPUT_DESCRIPTION_EX* nrt = OutputNoSound::getDescriptionNonRealTimeEx();
    EXPECT_STREQ(rt->name, "AUD NoSound Output");
    EXPECT_EQ(rt->mType, 2);
    EXPECT_EQ(rt->polling, 1);
    EXPECT_STREQ(nrt->name, "AUD NoSound Output - Non real-time");
    EXPECT_EQ(nrt->mType, 4);
    EXPECT_EQ(nrt->polling, 0);
    EXPECT_NE(nrt->update, nullptr);
    EXPECT_EQ(nrt->lock, nullptr);

    AUD_OUTPUT_STATE state {};
    int count = 0;
    ASSERT_EQ(rt->getnumdrivers(&state, &count), AUD_OK);
    EXPECT_EQ(count, 1);
    // Five bytes hold four letters and the terminator, so the longer driver name has to be cut to
    // "NoSo".
    char name[5] = "xxxx";
    ASSERT_EQ(rt->getdrivername(&state, 0, name, sizeof(name)), AUD_OK);
    EXPECT_STREQ(name, "NoSo");
    unsigned int caps = 0x1;
    ASSERT_EQ(nrt->getdrivercaps(&state, 0, &caps), AUD_OK);
    EXPECT_EQ(caps, 0xFDu);
}

// The simulated device ring: a lock past the end wraps to the start, and a
// lock longer than the ring never hands out more than the ring.
TEST(OutputNoSound, LockWrapsAroundTheRingAndNeverPastIt)
{
    const AUD_OUTPUT_DESCRIPTION_EX* d = OutputNoSound::getDescriptionEx();
    AUD_OUTPUT_STATE state {};
    int rate = 48000;
    int format = 2;  // PCM16
    // 4 samples x 2 blocks x 2 channels x 2 bytes.
    ASSERT_EQ(d->init(&state, 0, 0, &rate, 2, &format, 4, 2, nullptr), AUD_OK);
    // Offsets and lengths are in bytes of a 32-byte ring. Offset 24 with length 16 gives 8 bytes
    // up to the end and 8 from the start; offset 40 is 40 - 32 = 8. Offset 16 with length 100 is
    // first cut to 32 and then split into 16 and 16.
    const struct {
        unsigned int offset, length;
        unsigned int ptr1Offset, len1;
        bool second;
        unsigned int len2;
    } cases[] = {
        {0, 16, 0, 16, false, 0},
        {24, 16, 24, 8, true, 8},
        {40, 8, 8, 8, false, 0},
        {0, 100, 0, 32, false, 0},
        {16, 100, 16, 16, true, 16},
    };
    void* first = nullptr;
    void* second = nullptr;
    unsigned int len1 = 0;
    unsigned int len2 = 0;
    // This small lock at offset 0 finds the ring's base address, against which the cases measure
    // their pointers.
    ASSERT_EQ(d->lock(&state, 0, 1, &first, &second, &len1, &len2), AUD_OK);
    char* base = static_cast<char*>(first);
    for (const auto& c : cases) {
        ASSERT_EQ(d->lock(&state, c.offset, c.length, &first, &second, &len1, &len2), AUD_OK);
        EXPECT_EQ(static_cast<char*>(first) - base, long(c.ptr1Offset)) << "offset " << c.offset;
        EXPECT_EQ(len1, c.len1) << "offset " << c.offset << " length " << c.length;
        // A second part, when there is one, begins at the ring's start; otherwise the pointer must
        // be null and not left over from the previous case.
        EXPECT_EQ(second, c.second ? base : nullptr) << "offset " << c.offset;
        EXPECT_EQ(len2, c.len2) << "offset " << c.offset << " length " << c.length;
        EXPECT_LE(len1 + len2, 32u);
    }

    // An unknown format keeps the ring's size.
    format = 13;
    ASSERT_EQ(d->init(&state, 0, 0, &rate, 2, &format, 4, 2, nullptr), AUD_OK);
    // Asking for 100 bytes returns the ring's full size, which is still 32.
    ASSERT_EQ(d->lock(&state, 0, 100, &first, &second, &len1, &len2), AUD_OK);
    EXPECT_EQ(len1, 32u);
    ASSERT_EQ(d->close(&state), AUD_OK);
    EXPECT_EQ(state.plugindata, nullptr);
    // The state has no ring after close, so a lock is refused instead of handing out the old
    // pointers.
    EXPECT_EQ(d->lock(&state, 0, 4, &first, &second, &len1, &len2), AUD_ERR_INVALID_PARAM);
}

// A ring whose size does not fit 31 bits is refused, not made from a size
// wrapped to a few bytes: 65536 x 65537 frames wrap 32 bits to 65536.
TEST(OutputNoSound, ARingTooLargeToCountIsRefused)
{
    const AUD_OUTPUT_DESCRIPTION_EX* d = OutputNoSound::getDescriptionEx();
    AUD_OUTPUT_STATE state {};
    int rate = 48000;
    // One byte per mono frame makes the byte count equal to the frame count, 65536 x 65537 =
    // 4295032832, which is 65536 more than 2^32.
    int format = 1;  // PCM8
    EXPECT_EQ(d->init(&state, 0, 0, &rate, 1, &format, 65536, 65537, nullptr), AUD_ERR_MEMORY);
    void* first = nullptr;
    void* second = nullptr;
    unsigned int len1 = 0;
    unsigned int len2 = 0;
    EXPECT_NE(d->lock(&state, 0, 16, &first, &second, &len1, &len2), AUD_OK) << "no ring to hand out";
    // The same state is used again, so the refused init must not have left anything that stops a
    // proper one.
    format = 2;
    ASSERT_EQ(d->init(&state, 0, 0, &rate, 2, &format, 4, 2, nullptr), AUD_OK) << "a later init makes one";
    ASSERT_EQ(d->lock(&state, 0, 100, &first, &second, &len1, &len2), AUD_OK);
    EXPECT_EQ(len1, 32u);
    ASSERT_EQ(d->close(&state), AUD_OK);
}

}  // namespace
