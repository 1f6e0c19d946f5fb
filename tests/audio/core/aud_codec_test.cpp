/*
 * Checks the base class Codec on its own, with a Probe in place of a real decoder. makeCodec
 * installs blockRead, recordSeek and probeFormat as callbacks and puts the Probe into plugindata,
 * where they find it again. A test calls read, setPosition or a query on the base and compares the
 * answer with what the Probe counted or recorded. The Probe must outlive the codec, so it is
 * declared before the CodecGuard that releases the codec.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "audio/core/aud_codec.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_metadata.h"

namespace {

using namespace AUD;

// A codec whose callbacks record what the base hands them.
struct Probe {
    int fills = 0;
    // The most that blockRead hands out per call, however much is asked for; totalBytes is where
    // the data ends.
    unsigned int blockBytes = 256;
    unsigned int totalBytes = 1u << 20;
    // Bytes delivered so far, which is also the stream offset of the next byte.
    unsigned int produced = 0;
    int setCalls = 0;
    int lastSubsound = -1;
    unsigned int lastPosition = 0;
    unsigned int lastUnit = 0;
    // The answer recordSeek gives; a test changes it to see how the base treats a codec's error.
    AUD_RESULT setResult = AUD_OK;
    AUD_CODEC_WAVEFORMAT format {};
};

Probe* probeOf(AUD_CODEC_STATE* state)
{
    return static_cast<Probe*>(state->plugindata);
}

// Delivers at most one block and reports the end as success with zero bytes, so the base has to
// notice it from the count. With 300 bytes in blocks of 256, the second call is cut to 300 − 256 =
// 44.
AUD_RESULT blockRead(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read)
{
    Probe* p = probeOf(state);
    p->fills++;
    unsigned int n = size < p->blockBytes ? size : p->blockBytes;
    if (p->produced + n > p->totalBytes)
        n = p->totalBytes - p->produced;
    // A byte's value is the low 8 bits of its stream offset, so lost or repeated bytes show up
    // when compared: offset 1000 gives 232.
    for (unsigned int i = 0; i < n; ++i)
        static_cast<unsigned char*>(buffer)[i] = static_cast<unsigned char>(p->produced + i);
    p->produced += n;
    *read = n;
    return AUD_OK;
}

// The arguments are stored whatever the answer will be, so a failing seek leaves its trace too.
AUD_RESULT recordSeek(AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit)
{
    Probe* p = probeOf(state);
    p->setCalls++;
    p->lastSubsound = subsound;
    p->lastPosition = position;
    p->lastUnit = unit;
    return p->setResult;
}

AUD_RESULT probeFormat(AUD_CODEC_STATE* state, int, AUD_CODEC_WAVEFORMAT* wf)
{
    *wf = probeOf(state)->format;
    return AUD_OK;
}

// The instance as the registry makes it: zeroed pool memory, base constructed.
Codec* makeCodec(Probe& probe, unsigned int readAhead)
{
    void* memory = AUD_Calloc(sizeof(Codec));
    Codec* codec = new (memory) Codec();
    codec->mDescription.read = blockRead;
    codec->mDescription.setposition = recordSeek;
    codec->mDescription.getwaveformat = probeFormat;
    codec->mState.plugindata = &probe;
    if (readAhead) {
        // Both pointers refer to one block, and mReadAheadMemory is the one CodecGuard frees. With
        // a size of 0 nothing is allocated and reads go without a buffer.
        codec->mReadAheadMemory = AUD_Alloc(readAhead);
        codec->mReadAhead = static_cast<unsigned char*>(codec->mReadAheadMemory);
        codec->mReadAheadSize = readAhead;
    }
    return codec;
}

// Also cleans up when an ASSERT leaves the test early. The read-ahead block is freed before
// release because the pointer to it lives in the codec.
struct CodecGuard {
    Codec* codec;
    ~CodecGuard()
    {
        AUD_Free(codec->mReadAheadMemory);
        codec->release();
    }
};

TEST(CodecRead, ServesRequestsFromWholeBlocks)
{
    Probe probe;
    CodecGuard g {makeCodec(probe, 256)};
    std::vector<unsigned char> out(1000);
    unsigned int got = 0;
    ASSERT_EQ(g.codec->read(out.data(), 1000, &got), AUD_OK);
    EXPECT_EQ(got, 1000u);
    // Four blocks make 1024 bytes; 1000 are used and 24 stay in the buffer, enough for the next
    // request of 10 without another fill.
    EXPECT_EQ(probe.fills, 4) << "four blocks, the last one used in part";
    for (unsigned int i = 0; i < 1000; ++i)
        ASSERT_EQ(out[i], static_cast<unsigned char>(i)) << i;

    ASSERT_EQ(g.codec->read(out.data(), 10, &got), AUD_OK);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(probe.fills, 4) << "served from what was left of the fourth block";
    EXPECT_EQ(out[0], static_cast<unsigned char>(1000));
}

TEST(CodecRead, EndOfDataEndsWithWhatWasDelivered)
{
    Probe probe;
    probe.totalBytes = 300;
    CodecGuard g {makeCodec(probe, 256)};
    std::vector<unsigned char> out(1000);
    // Starts at a value that no correct read gives here, so a count left unset is noticed.
    unsigned int got = 99;
    ASSERT_EQ(g.codec->read(out.data(), 1000, &got), AUD_OK);
    // One block of 256 and the last 44 bytes. A short read is still AUD_OK, so the caller learns
    // of the end from the count.
    EXPECT_EQ(got, 300u);

    ASSERT_EQ(g.codec->read(out.data(), 10, &got), AUD_OK);
    EXPECT_EQ(got, 0u) << "a fill of nothing ends the read";
}

TEST(CodecRead, WithoutReadAheadTheCallbackWritesStraightIn)
{
    Probe probe;
    // Raised above the request, so that one call can deliver the 1000 bytes and fills shows
    // whether the base split them.
    probe.blockBytes = 1u << 20;
    CodecGuard g {makeCodec(probe, 0)};
    std::vector<unsigned char> out(1000);
    unsigned int got = 0;
    ASSERT_EQ(g.codec->read(out.data(), 1000, &got), AUD_OK);
    EXPECT_EQ(got, 1000u);
    EXPECT_EQ(probe.fills, 1);
}

// timeunits is the set of units the codec accepts, position and unit are what the caller asks for,
// and the passed fields are what must reach the callback.
struct SeekCase {
    unsigned int timeunits;
    int format;
    int channels;
    int frequency;
    unsigned int position;
    unsigned int unit;
    AUD_RESULT result;
    unsigned int passedPosition;
    unsigned int passedUnit;
};

TEST(CodecSeek, ConvertsIntoAUnitTheCodecTakes)
{
    // In order: 1500 ms × 44100 / 1000 = 66150 samples; 4000 bytes / (2 channels × 2 bytes) = 1000
    // samples; in format 7, 72 bytes stand for 128 samples; 1000 samples × 4 = 4000 bytes; 500
    // samples at 1000 Hz = 500 ms. Raw bytes cannot be converted, so they are refused unless the
    // codec takes them itself, and then they pass unchanged.
    const SeekCase cases[] = {
        {AUD_TIMEUNIT_PCM, 2, 2, 44100, 1500, AUD_TIMEUNIT_MS, AUD_OK, 66150, AUD_TIMEUNIT_PCM},
        {AUD_TIMEUNIT_PCM, 2, 2, 44100, 4000, AUD_TIMEUNIT_PCMBYTES, AUD_OK, 1000, AUD_TIMEUNIT_PCM},
        {AUD_TIMEUNIT_PCM, 7, 1, 22050, 72, AUD_TIMEUNIT_PCMBYTES, AUD_OK, 128, AUD_TIMEUNIT_PCM},
        {AUD_TIMEUNIT_PCMBYTES, 2, 2, 44100, 1000, AUD_TIMEUNIT_PCM, AUD_OK, 4000, AUD_TIMEUNIT_PCMBYTES},
        {AUD_TIMEUNIT_MS, 2, 1, 1000, 500, AUD_TIMEUNIT_PCM, AUD_OK, 500, AUD_TIMEUNIT_MS},
        {AUD_TIMEUNIT_PCM, 2, 2, 44100, 10, AUD_TIMEUNIT_RAWBYTES, AUD_ERR_FORMAT, 0, 0},
        {AUD_TIMEUNIT_PCM | AUD_TIMEUNIT_RAWBYTES, 11, 2, 44100, 10, AUD_TIMEUNIT_RAWBYTES, AUD_OK, 10,
            AUD_TIMEUNIT_RAWBYTES},
    };
    for (const SeekCase& c : cases) {
        Probe probe;
        // The conversion depends on these three values, which the base gets through probeFormat.
        probe.format.format = c.format;
        probe.format.channels = c.channels;
        probe.format.frequency = c.frequency;
        CodecGuard g {makeCodec(probe, 0)};
        g.codec->mDescription.timeunits = c.timeunits;
        SCOPED_TRACE(testing::Message() << "units " << c.timeunits << " from " << c.position << "/" << c.unit);
        ASSERT_EQ(g.codec->setPosition(0, c.position, c.unit), c.result);
        if (c.result != AUD_OK) {
            EXPECT_EQ(probe.setCalls, 0) << "refused before the codec is asked";
            continue;
        }
        EXPECT_EQ(probe.lastPosition, c.passedPosition);
        EXPECT_EQ(probe.lastUnit, c.passedUnit);
    }
}

TEST(CodecSeek, SubsoundsAndResults)
{
    Probe probe;
    probe.format.format = 2;
    probe.format.channels = 1;
    CodecGuard g {makeCodec(probe, 64)};
    Codec* codec = g.codec;
    codec->mDescription.timeunits = AUD_TIMEUNIT_PCM;
    // Valid indices are then 0 to 2, so the seek to sub-sound 3 below is refused.
    codec->mState.numsubsounds = 3;

    EXPECT_EQ(codec->setPosition(3, 0, AUD_TIMEUNIT_PCM), AUD_ERR_INVALID_POSITION);

    // Any non-zero value will do, as long as it can be seen going back to 0.
    codec->mReadAheadPosition = 17;
    probe.setResult = AUD_ERR_FILE_EOF;
    ASSERT_EQ(codec->setPosition(2, 5, AUD_TIMEUNIT_PCM), AUD_OK) << "the end of the file counts as success";
    EXPECT_EQ(codec->mCurrentSubsound, 2);
    EXPECT_EQ(codec->mReadAheadPosition, 0u) << "the read-ahead buffer is emptied before a seek";

    // setResult is still AUD_ERR_FILE_EOF, so this success rests on the same rule as the one
    // before.
    ASSERT_EQ(codec->setPosition(-1, 0, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(probe.lastSubsound, 2) << "a negative index is the current sub-sound";

    // Other errors are passed on, and the failed seek to sub-sound 1 must leave 2 as the current
    // one.
    probe.setResult = AUD_ERR_FILE_BAD;
    EXPECT_EQ(codec->setPosition(1, 0, AUD_TIMEUNIT_PCM), AUD_ERR_FILE_BAD);
    EXPECT_EQ(codec->mCurrentSubsound, 2);

    codec->mDescription.setposition = nullptr;
    EXPECT_EQ(codec->setPosition(0, 0, AUD_TIMEUNIT_PCM), AUD_ERR_UNSUPPORTED);
}

TEST(CodecQueries, LengthAndPositionNeedTheirCallbacks)
{
    Probe probe;
    // makeCodec installs no length or position callback. The raw byte length can still be answered
    // from the wave format, while the PCM length and the position cannot.
    probe.format.lengthbytes = 12345;
    CodecGuard g {makeCodec(probe, 0)};
    unsigned int value = 7;
    ASSERT_EQ(g.codec->getLength(&value, AUD_TIMEUNIT_RAWBYTES), AUD_OK);
    EXPECT_EQ(value, 12345u);
    EXPECT_EQ(g.codec->getLength(&value, AUD_TIMEUNIT_PCM), AUD_ERR_UNSUPPORTED);
    // A refused query still writes its output: the 12345 from the call before becomes 0.
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(g.codec->getPosition(&value, AUD_TIMEUNIT_PCM), AUD_ERR_UNSUPPORTED);
}

TEST(CodecWaveFormat, DefaultQueryChecksTheIndex)
{
    AUD_CODEC_WAVEFORMAT formats[2] = {};
    formats[0].frequency = 11025;
    formats[1].frequency = 22050;
    AUD_CODEC_STATE state {};
    AUD_CODEC_WAVEFORMAT out {};
    // A missing array is an internal error, kept apart from the invalid parameter that a bad index
    // gives.
    EXPECT_EQ(Codec::defaultGetWaveFormat(&state, 0, &out), AUD_ERR_INTERNAL) << "no array";

    state.waveformat = formats;
    // A count of 0 stands for one plain sound, so index 0 is valid and 1 is not. With the count of
    // 2 below, 0 and 1 are the valid ones.
    state.numsubsounds = 0;
    ASSERT_EQ(Codec::defaultGetWaveFormat(&state, 0, &out), AUD_OK);
    EXPECT_EQ(out.frequency, 11025);
    EXPECT_EQ(Codec::defaultGetWaveFormat(&state, 1, &out), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(Codec::defaultGetWaveFormat(&state, -1, &out), AUD_ERR_INVALID_PARAM);

    state.numsubsounds = 2;
    ASSERT_EQ(Codec::defaultGetWaveFormat(&state, 1, &out), AUD_OK);
    EXPECT_EQ(out.frequency, 22050);
    EXPECT_EQ(Codec::defaultGetWaveFormat(&state, 2, &out), AUD_ERR_INVALID_PARAM);
}

TEST(CodecTags, MetadataCallbackAddsToTheCodecsList)
{
    Probe probe;
    CodecGuard g {makeCodec(probe, 0)};
    AUD_CODEC_STATE* state = &g.codec->mState;
    // Callbacks are handed the state alone, so fromState must lead from it back to the codec that
    // holds it.
    ASSERT_EQ(Codec::fromState(state), g.codec);
    // The last argument marks the tag as unique, so the second TITLE replaces the first, and with
    // COMMENT the list holds two tags, not three. The size 4 is three letters and the terminator.
    ASSERT_EQ(state->metadata(state, 2, "TITLE", "one", 4, AUD_TAGDATATYPE_STRING, 1), AUD_OK);
    ASSERT_EQ(state->metadata(state, 2, "TITLE", "two", 4, AUD_TAGDATATYPE_STRING, 1), AUD_OK);
    ASSERT_EQ(state->metadata(state, 2, "COMMENT", "x", 2, AUD_TAGDATATYPE_STRING, 0), AUD_OK);
    int count = 0;
    int updated = 0;
    ASSERT_EQ(g.codec->mTagList->getNumTags(&count, &updated), AUD_OK);
    EXPECT_EQ(count, 2) << "a unique tag replaces its namesake";
}

int closeCalls = 0;
AUD_RESULT countClose(AUD_CODEC_STATE*)
{
    ++closeCalls;
    return AUD_OK;
}

// A sound bank's wave formats belong to the base; the leak check of the
// test build tells whether release gave them back.
TEST(CodecRelease, FreesABanksWaveFormatsAndCallsClose)
{
    Probe probe;
    // There is no CodecGuard here because release is called by hand as the thing under test, and a
    // read-ahead size of 0 leaves no buffer to free.
    Codec* codec = makeCodec(probe, 0);
    codec->mDescription.close = countClose;
    codec->mSoundType = CODEC_TYPE_SOUNDBANK;
    codec->mOwnWaveFormats = static_cast<AUD_CODEC_WAVEFORMAT*>(AUD_Calloc(4 * sizeof(AUD_CODEC_WAVEFORMAT)));
    // Gives the codec a tag as well, so that release has more than the wave formats to give back.
    codec->addTag(1, "a", "b", 2, AUD_TAGDATATYPE_STRING, false);
    // The counter is global, so it is set to 0 right before the call it has to count.
    closeCalls = 0;
    EXPECT_EQ(codec->release(), AUD_OK);
    EXPECT_EQ(closeCalls, 1);
}

}  // namespace
