/*
 * Checks the playback code that the tracker codecs share, on small songs built in memory. Each
 * test opens a song through a codec's description, then calls that description's callbacks or the
 * song's own methods and reads the song's fields to see what changed. Order, row, tick and sample
 * position live in the song, so a test's later checks depend on the ticks its earlier steps ran.
 * The last test feeds four codecs a file that belongs to none of them.
 */
#include <gtest/gtest.h>

#include "audio/codecs/it_codec.h"
#include "audio/codecs/mod_codec.h"
#include "audio/codecs/s3m_codec.h"
#include "audio/codecs/xm_codec.h"
#include "audio/core/aud_file.h"
#include "music_test_tools.h"

namespace {

using namespace musictest;
using AUD::MusicSong;

// The expected values fit rate / (BPM × multiplier × 0.4): 44100 / (125 × 0.4) = 882, and half the
// multiplier doubles it to 1764. In the fourth case the divisor is 1 × 0.02 × 0.4 = 0.008, under
// the 0.01 limit.
TEST(MusicCore, SamplesPerTickFollowTempoRateAndSpeedMultiplier)
{
    struct Case {
        int rate, bpm;
        float multiplier;
        int samples;
    };
    const Case cases[] = {
        {44100, 125, 1.0f, 882}, {48000, 125, 1.0f, 960}, {44100, 125, 0.5f, 1764},
        {44100, 1, 0.02f, 882},  // x below 0.01 keeps the last value
        {44100, 0, 1.0f, 110250},  // BPM 0 is 1
    };
    for (const Case& c : cases) {
        OpenSong open(AUD::CodecMOD::getDescriptionEx(), writeMOD(basicSong()), 0);
        ASSERT_EQ(open.result, AUD_OK);
        MusicSong& song = *open.song;
        song.mOutputRate = c.rate;
        // Must come after the new rate and before the new multiplier: the fourth case expects the
        // 882 computed here to survive the second call.
        song.setBPM(125);  // from the default tempo at full speed first
        song.mSpeedMultiplier = c.multiplier;
        song.setBPM(c.bpm);
        EXPECT_EQ(song.mSamplesPerTick, c.samples) << c.rate << " " << c.bpm << " " << c.multiplier;
        EXPECT_GE(song.mBPM, 1);
    }
    // Finetune 8 lies about a semitone under finetune 16: 8363 / 2^(1/12) is roughly 7893.
    EXPECT_EQ(MusicSong::finetuneToC2Speed(8), 7895u);
    EXPECT_EQ(MusicSong::finetuneToC2Speed(16), 8363u);
}

TEST(MusicCore, CallbacksCheckTheirArguments)
{
    OpenSong open(AUD::CodecMOD::getDescriptionEx(), writeMOD(basicSong(4)), 0);
    ASSERT_EQ(open.result, AUD_OK);
    AUD_CODEC_STATE* state = &open.codec->mState;
    // The callbacks are called straight from the description with the codec's state, so each has
    // to check its own arguments.
    const AUD_CODEC_DESCRIPTION_EX& d = open.codec->mDescription;
    EXPECT_EQ(d.setmusicchannelvolume(state, 0, -0.1f), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(d.setmusicchannelvolume(state, 0, 1.1f), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(d.setmusicchannelvolume(state, 4, 0.5f), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(d.setmusicchannelvolume(state, 3, 0.5f), AUD_OK);
    float volume = 0;
    EXPECT_EQ(d.getmusicchannelvolume(state, 3, &volume), AUD_OK);
    EXPECT_FLOAT_EQ(volume, 0.5f);
    EXPECT_EQ(d.getmusicchannelvolume(state, 3, nullptr), AUD_ERR_INVALID_PARAM);
    // Primed with a marker value, because the PCM query reports success yet writes nothing; the
    // order query then overwrites it with the four orders.
    unsigned int value = 1234;
    EXPECT_EQ(d.getlength(state, &value, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_EQ(value, 1234u) << "untouched";
    EXPECT_EQ(d.getlength(state, &value, AUD_TIMEUNIT_MODORDER), AUD_OK);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(d.setposition(state, 0, 1, AUD_TIMEUNIT_MS), AUD_ERR_FORMAT);
}

TEST(MusicCore, SetPositionStartsAtAnOrderOrReplaysSilently)
{
    Module m = basicSong(4);
    for (int p = 0; p < 4; ++p)
        m.patterns[p].at(0, 0) = Cell {49, 1, -1, 0, 0};
    OpenSong open(AUD::CodecMOD::getDescriptionEx(), writeMOD(m), 0);
    ASSERT_EQ(open.result, AUD_OK);
    AUD_CODEC_STATE* state = &open.codec->mState;
    const AUD_CODEC_DESCRIPTION_EX& d = open.codec->mDescription;
    ASSERT_EQ(d.setposition(state, 0, 3, AUD_TIMEUNIT_MODORDER), AUD_OK);
    // 100 frames are less than one 882-sample tick, so the song must still be on the first row of
    // the order it was sent to.
    open.render(100);
    unsigned int order = 0, row = 9;
    d.getposition(state, &order, AUD_TIMEUNIT_MODORDER);
    d.getposition(state, &row, AUD_TIMEUNIT_MODROW);
    EXPECT_EQ(order, 3u);
    EXPECT_EQ(row, 0u);
    EXPECT_EQ(d.setposition(state, 0, 4, AUD_TIMEUNIT_MODORDER), AUD_ERR_INVALID_POSITION) << "beyond the orders";

    open.render(44100);
    const unsigned int at = open.song->mPCMPosition;
    // 20000 is no multiple of the 882-sample tick (22.7 ticks), so the check lets the position
    // land past the target, but it must lie before the point already played.
    ASSERT_EQ(d.setposition(state, 0, 20000, AUD_TIMEUNIT_PCM), AUD_OK);
    EXPECT_GE(open.song->mPCMPosition, 20000u);
    EXPECT_LT(open.song->mPCMPosition, at);
    EXPECT_TRUE(open.song->mPlaying);
    for (int i = 0; i < open.song->mNumVoices; ++i)
        EXPECT_FALSE(voicePlaying(open.song->mVoices[i])) << "stopped after a replay";
    // A song without a length scan wraps round for ever.
    EXPECT_EQ(open.song->mWaveFormat.lengthpcm, 0xFFFFFFFFu);
    // The four orders last 4 × 64 × 6 = 1536 ticks. Starting some 23 ticks in, 1546 more end about
    // 33 ticks into the second round, which is still order 0.
    for (int i = 0; i < 4 * 64 * 6 + 10; ++i)
        open.tick();
    EXPECT_TRUE(open.song->mPlaying);
    EXPECT_EQ(open.song->mOrder, 0);
}

// The music channel an XM song hands out drives the whole song: its updates
// run ticks unless paused, its volume scales the mix, start replays and stop
// ends the song.
TEST(MusicCore, MusicChannelDrivesTheWholeSong)
{
    Module m = basicSong(2);
    for (int p = 0; p < 2; ++p)
        m.patterns[p].at(0, 0) = Cell {49, 1, -1, 0, 0};
    // An untouched twin of the song under test: both render the same stretch, so the volume is the
    // one difference between them.
    OpenSong plain(AUD::CodecXM::getDescriptionEx(), writeXM(m), 0);
    OpenSong open(AUD::CodecXM::getDescriptionEx(), writeXM(m), 0);
    ASSERT_EQ(open.result, AUD_OK);
    AUD_CODEC_STATE* state = &open.codec->mState;
    const AUD_CODEC_DESCRIPTION_EX& d = open.codec->mDescription;
    ASSERT_NE(d.gethardwaremusicchannel, nullptr);
    EXPECT_EQ(d.gethardwaremusicchannel(state, nullptr), AUD_ERR_INVALID_PARAM);
    void* handle = nullptr;
    ASSERT_EQ(d.gethardwaremusicchannel(state, &handle), AUD_OK);
    auto* channel = static_cast<AUD::ChannelReal*>(handle);
    void* again = nullptr;
    d.gethardwaremusicchannel(state, &again);
    EXPECT_EQ(again, handle) << "built once";
    EXPECT_TRUE(channel->hasFlag(0x10));

    ASSERT_EQ(channel->setVolume(0.5f), AUD_OK);
    const std::vector<int16_t> full = plain.render(4410), half = open.render(4410);
    ASSERT_EQ(full.size(), half.size());
    double fullEnergy = 0, halfEnergy = 0;
    // Energy is a sum of squares, so half the volume must leave 0.5 × 0.5 = 0.25 of it.
    for (size_t i = 0; i < full.size(); ++i) {
        fullEnergy += double(full[i]) * full[i];
        halfEnergy += double(half[i]) * half[i];
    }
    ASSERT_GT(fullEnergy, 0.0);
    EXPECT_NEAR(halfEnergy / fullEnergy, 0.25, 0.01);

    const int tick = open.song->mTick, row = open.song->mRow;
    ASSERT_EQ(channel->setPaused(true), AUD_OK);
    for (int i = 0; i < 10; ++i)
        channel->update(10);
    EXPECT_EQ(open.song->mTick, tick);
    EXPECT_EQ(open.song->mRow, row) << "paused";
    channel->setPaused(false);
    // 18 updates are three rows at speed 6, far short of the 384 ticks of a pattern, so the row
    // and tick pair cannot come round to its old value.
    for (int i = 0; i < 6 * 3; ++i)
        channel->update(10);
    EXPECT_NE(open.song->mRow * 6 + open.song->mTick, row * 6 + tick) << "each update runs a tick";

    EXPECT_EQ(channel->stop(), AUD_OK);
    EXPECT_FALSE(open.song->mPlaying);
    EXPECT_EQ(channel->start(), AUD_OK);
    EXPECT_TRUE(open.song->mPlaying);
    EXPECT_EQ(open.song->mOrder, 0);
    EXPECT_EQ(open.song->mTick, 0);
}

}  // namespace

namespace {

// Files of other formats reach the tracker codecs on their way down the
// probe order: each refuses one after reading no more than a signature.
TEST(MusicCore, OtherFilesAreRefusedFromTheirSignatureAlone)
{
    // 4 MiB of one repeated byte: a codec that loaded the file before checking it would leave the
    // read position far beyond the limit below.
    const Bytes other(4 << 20, 0x55);
    for (const AUD_CODEC_DESCRIPTION_EX* d : {AUD::CodecMOD::getDescriptionEx(), AUD::CodecS3M::getDescriptionEx(),
             AUD::CodecXM::getDescriptionEx(), AUD::CodecIT::getDescriptionEx()}) {
        OpenSong open(d, other);
        EXPECT_EQ(open.result, AUD_ERR_FORMAT) << d->name;
        unsigned int at = 0;
        ASSERT_EQ(open.codec->mFile->tell(&at), AUD_OK);
        // 1084 is the end of the MOD signature, four bytes at offset 1080. The codec still holds
        // its file after refusing it, so the position can be read.
        EXPECT_LE(at, 1084u) << d->name;
    }
}

}  // namespace
