#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "audio/core/aud_file_memory.h"
#include "audio/sound/aud_sample.h"
#include "tests/audio/sound/sound_fixture.h"

using namespace AUD;
using sound_test::make;
using sound_test::softwareSample;

namespace {

// A codec that produces a byte ramp of a fixed size, in 1000-byte reads.
struct Ramp {
    unsigned int total = 0;
    unsigned int produced = 0;
    // Neither start value is one the tests expect, so a seek that never happened cannot pass for a
    // seek to position 0 or sub-sound 0.
    unsigned int lastSeek = 0xFFFFFFFFu;
    int lastSubSound = -1;
    AUD_CODEC_WAVEFORMAT format {};
};

Ramp* rampOf(AUD_CODEC_STATE* state)
{
    return static_cast<Ramp*>(state->plugindata);
}

// The call that delivers the last byte already returns AUD_ERR_FILE_EOF, so a caller must count
// `*read` before it acts on the result.
AUD_RESULT rampRead(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read)
{
    Ramp* r = rampOf(state);
    unsigned int n = size < 1000 ? size : 1000;
    // The subtraction is unsigned, so `produced` must not be greater than `total`.
    if (n > r->total - r->produced)
        n = r->total - r->produced;
    // Neither 1000 nor 16384 is a multiple of 251, so a dropped or repeated piece shifts the
    // pattern and shows in the comparison.
    for (unsigned int i = 0; i < n; i++)
        static_cast<unsigned char*>(buffer)[i] = static_cast<unsigned char>((r->produced + i) % 251);
    r->produced += n;
    *read = n;
    return r->produced == r->total ? AUD_ERR_FILE_EOF : AUD_OK;
}

AUD_RESULT rampSeek(AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int)
{
    Ramp* r = rampOf(state);
    r->lastSeek = position;
    r->lastSubSound = subsound;
    // Turns a PCM position into a byte offset for 16-bit mono: position 100 resumes at byte 200. A
    // format with another block size would need another factor.
    r->produced = position * 2;
    return AUD_OK;
}

AUD_RESULT rampFormat(AUD_CODEC_STATE* state, int, AUD_CODEC_WAVEFORMAT* wf)
{
    *wf = rampOf(state)->format;
    return AUD_OK;
}

struct Callbacks {
    unsigned int bytesSeen = 0;
    unsigned int lastPosition = 0;
};

AUD_RESULT countRead(void* handle, void*, unsigned int length)
{
    static_cast<Callbacks*>(handle)->bytesSeen += length;
    return AUD_OK;
}

// Here the first argument is the sound itself, not the callback handle that countRead gets, so the
// counters are reached through the sound.
AUD_RESULT notePosition(void* sound, int, unsigned int position, unsigned int)
{
    static_cast<Callbacks*>(static_cast<SoundI*>(sound)->mCallbackHandle)->lastPosition = position;
    return AUD_OK;
}

// The codec keeps a plain pointer to `ramp`, which must therefore outlive its use. The ramp
// callbacks take nothing from the file's bytes.
Codec* rampCodec(Ramp& ramp, std::vector<unsigned char>& fileBytes)
{
    Codec* codec = new (AUD_Calloc(sizeof(Codec))) Codec();
    codec->mDescription.read = rampRead;
    codec->mDescription.setposition = rampSeek;
    codec->mDescription.getwaveformat = rampFormat;
    codec->mDescription.timeunits = AUD_TIMEUNIT_PCM;
    codec->mState.plugindata = &ramp;
    MemoryFile* file = new (AUD_Calloc(sizeof(MemoryFile))) MemoryFile();
    file->init(nullptr, static_cast<unsigned int>(fileBytes.size()), 0);
    EXPECT_EQ(file->open(fileBytes.data(), static_cast<unsigned int>(fileBytes.size()), 0, nullptr), AUD_OK);
    codec->mFile = file;
    return codec;
}

TEST(SoundRead, FillsASampleFromItsCodecInPieces)
{
    std::vector<unsigned char> fileBytes(16);
    Ramp ramp;
    ramp.total = 50000;  // shorter than the sample: the fill ends at end of file
    ramp.format.format = 2;
    ramp.format.channels = 1;
    ramp.format.blockalign = 2;
    SampleSoftware* s = softwareSample(2, 1, 30000);
    s->mCodec = rampCodec(ramp, fileBytes);
    Callbacks seen;
    s->mPcmReadCallback = countRead;
    s->mPcmSetPosCallback = notePosition;
    s->mCallbackHandle = &seen;

    unsigned int got = 0;
    // The sample has room for 30000 * 2 = 60000 bytes, but the ramp ends at 50000, so 25000
    // samples arrive together with the end-of-file result.
    EXPECT_EQ(s->read(0, 30000, &got), AUD_ERR_FILE_EOF);
    EXPECT_EQ(got, 25000u);
    EXPECT_EQ(seen.bytesSeen, 50000u);
    EXPECT_EQ(s->mPosition, 25000u);
    bool same = true;
    for (unsigned int i = 0; i < 50000; i++)
        same = same && s->mData[i] == static_cast<unsigned char>(i % 251);
    EXPECT_TRUE(same) << "bytes land in order across the 16384-byte pieces";
    // The ramp would have gone on with 50000 % 251 = 51 here, so a zero shows that nothing was
    // written past the end.
    EXPECT_EQ(s->mData[50000], 0);

    ASSERT_EQ(s->seekData(100), AUD_OK);
    EXPECT_EQ(ramp.lastSeek, 100u);
    EXPECT_EQ(ramp.lastSubSound, 0);
    EXPECT_EQ(seen.lastPosition, 100u) << "no position callback in the codec: the asked one";

    // The length counts samples, not bytes: 10 samples clear bytes 0 to 19, and byte 20 keeps its
    // ramp value.
    ASSERT_EQ(s->clear(0, 10), AUD_OK);
    EXPECT_EQ(s->mData[19], 0);
    EXPECT_EQ(s->mData[20], 20);
    s->release();
}

TEST(SoundRead, RefusesWithoutCodecFileOrBuffer)
{
    SoundI* s = make<SoundI>();
    unsigned char buffer[8];
    unsigned int got = 0;
    EXPECT_EQ(s->readData(buffer, 8, &got), AUD_ERR_PLUGIN_MISSING);
    EXPECT_EQ(s->seekData(0), AUD_ERR_FILE_COULDNOTSEEK);
    s->mCodec = new (AUD_Calloc(sizeof(Codec))) Codec();
    EXPECT_EQ(s->readData(nullptr, 8, &got), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(s->readData(buffer, 8, &got), AUD_ERR_UNSUPPORTED);
    // The codec is unchanged, yet the answer moves from unsupported to a format error, so the
    // format is checked first.
    s->mFormat = 13;
    EXPECT_EQ(s->readData(buffer, 8, &got), AUD_ERR_FORMAT);
    s->mFormat = 0;
    EXPECT_EQ(s->seekData(0), AUD_ERR_FILE_COULDNOTSEEK);
    s->release();
}

}  // namespace

namespace {

// Makes software samples as the sample factory would.
struct FactoryHost : sound_test::FakeHost {
    int made = 0;
    AUD_RESULT createSample(unsigned int mode, const AUD_CODEC_WAVEFORMAT* wf, Sample** sample) override
    {
        made++;
        SampleSoftware* s = softwareSample(wf->format, wf->channels, wf->lengthpcm);
        s->mMode |= mode;
        *sample = s;
        return AUD_OK;
    }
};

TEST(SoundRead, LoadsASubSoundOnDemand)
{
    std::vector<unsigned char> fileBytes(16);
    Ramp ramp;
    // The sub-sound needs 1500 * 2 = 3000 bytes, so this load stops short of the ramp's end.
    ramp.total = 4000;
    ramp.format.format = 2;
    ramp.format.channels = 1;
    ramp.format.blockalign = 2;
    ramp.format.lengthpcm = 1500;
    FactoryHost host;
    SoundI* parent = make<SoundI>();
    parent->mType = 7;
    parent->mSystem = &host;
    EXPECT_EQ(parent->loadSubSound(0, 0), AUD_ERR_INVALID_HANDLE) << "no sub-sounds";
    parent->mCodec = rampCodec(ramp, fileBytes);
    parent->mCodec->mState.numsubsounds = 2;
    ASSERT_EQ(parent->allocSubSounds(2), AUD_OK);
    EXPECT_EQ(parent->loadSubSound(2, 0), AUD_ERR_INVALID_PARAM);
    // Leaves the codec in mid-stream: without a seek to the start, the first loaded byte would be
    // 77 instead of 0.
    ramp.produced = 77;
    ASSERT_EQ(parent->loadSubSound(1, 0), AUD_OK);
    EXPECT_EQ(ramp.lastSeek, 0u) << "the codec is sought to the sub-sound's start";
    EXPECT_EQ(ramp.lastSubSound, 1);
    SoundI* sub = nullptr;
    ASSERT_EQ(parent->getSubSound(1, &sub), AUD_OK);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->mParent, parent);
    EXPECT_EQ(sub->mType, 7);
    EXPECT_EQ(sub->mCodec, parent->mCodec);
    EXPECT_EQ(sub->mPosition, 0u);
    const unsigned char* data = static_cast<const unsigned char*>(sub->pcmData());
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[2999], 2999 % 251);

    ASSERT_EQ(parent->loadSubSound(0, SOUND_OPENONLY), AUD_OK);
    parent->getSubSound(0, &sub);
    EXPECT_EQ(static_cast<const unsigned char*>(sub->pcmData())[10], 0) << "open only reads nothing";
    EXPECT_EQ(host.made, 2);
    EXPECT_EQ(parent->release(), AUD_OK);
}

}  // namespace
