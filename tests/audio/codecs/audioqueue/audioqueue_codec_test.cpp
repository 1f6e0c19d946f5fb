#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "audio/channels/aud_channel.h"
#include "audio/channels/aud_channeli.h"
#include "audio/codecs/aud_codecaudioqueue.h"
#include "audio/codecs/aud_codecmpeg.h"
#include "audio/core/aud_file_memory.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/core/aud_outputcoreaudio.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/platform/aud_os_misc.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "platform/audio/audiosession.h"
#include "tests/audio/codecs/banks/scratch_dir.h"
#include "tests/audio/codecs/codec_test_tools.h"

namespace {

using codectest::Bytes;

std::string scratch(const std::string& name)
{
    return scratchdir::path(name);
}

Bytes load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool haveFfmpeg()
{
    static const bool have = run("ffmpeg -version");
    return have;
}

// A two-tone stereo WAV of one second, 44100 Hz.
std::string sourceWav()
{
    static std::string path;
    if (!path.empty())
        return path;
    std::vector<int16_t> pcm(44100 * 2);
    for (size_t f = 0; f < 44100; ++f) {
        pcm[2 * f] = static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * 440 * f / 44100.0)));
        pcm[2 * f + 1] = static_cast<int16_t>(std::lround(7000 * std::sin(2 * M_PI * 660 * f / 44100.0)));
    }
    Bytes data;
    for (int16_t s : pcm)
        codectest::putLE16(data, static_cast<uint16_t>(s));
    Bytes chunks;
    codectest::putChunk(chunks, "fmt ", codectest::fmtBody(1, 2, 44100, 4, 16));
    codectest::putChunk(chunks, "data", data);
    path = scratch("source.wav");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(codectest::riff("WAVE", chunks).data()),
            static_cast<std::streamsize>(codectest::riff("WAVE", chunks).size()));
    return path;
}

// FFmpeg's own decode of `file` to interleaved 16-bit samples.
std::vector<int16_t> reference(const std::string& file)
{
    const std::string raw = file + ".s16";
    if (!run("ffmpeg -y -v quiet -i '" + file + "' -f s16le -acodec pcm_s16le '" + raw + "'"))
        return {};
    return codectest::asSamples(load(raw));
}

AUD::Codec* openQueue(const std::string& path, AUD_RESULT* result)
{
    AUD::File* file = codectest::memoryFile(load(path));
    AUD::Codec* codec = codectest::openWith(AUD::CodecAudioQueue::getDescriptionEx(), file, 0, result);
    if (!codec)
        codectest::freeFile(file);
    return codec;
}

// Largest difference between a[from + i] and b[i] over count samples; once
// it reaches `enough` the rest is not looked at.
int maxDiff(
    const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from, size_t count, int enough = 1 << 20)
{
    const int16_t* x = a.data() + from;
    const int16_t* y = b.data();
    int worst = 0;
    for (size_t i = 0; i < count && worst < enough; ++i) {
        const int d = std::abs(int(x[i]) - int(y[i]));
        worst = d > worst ? d : worst;
    }
    return worst;
}

// The first AAC frame only primes the decoder; what it yields depends on
// the decoder's start state, so AAC is compared from the second frame on.
const size_t kPrimingSamples = 2 * 1024;

struct Fixture {
    const char* file;
    const char* args;
    int tolerance;  // against FFmpeg's decode
    size_t from;  // first sample compared
};

const Fixture kFixtures[] = {
    {"tone.m4a", "-c:a aac -b:a 128k", 8, kPrimingSamples},
    {"tone.aac", "-c:a aac -b:a 96k", 8, kPrimingSamples},
    {"lossless.m4a", "-c:a alac", 0, 0},
    {"lossless.caf", "-c:a alac", 0, 0},
};

// Each container and codec plays within a small error of FFmpeg's own
// decode, from the start and from a position.
TEST(AudioQueue, AacAndAppleLosslessDecodeAsFfmpegDoes)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "Debian's ffmpeg is not installed (scripts/deps.sh installs it)";
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        const std::string path = scratch(f.file);
        ASSERT_TRUE(run("ffmpeg -y -v quiet -i '" + sourceWav() + "' " + f.args + " '" + path + "'"));
        const std::vector<int16_t> expected = reference(path);
        ASSERT_GT(expected.size(), 80000u);
        AUD_RESULT result = AUD_OK;
        AUD::Codec* codec = openQueue(path, &result);
        ASSERT_EQ(result, AUD_OK);
        const AUD_CODEC_WAVEFORMAT* wf = codec->mState.waveformat;
        EXPECT_EQ(wf->format, 2);
        EXPECT_EQ(wf->channels, 2);
        EXPECT_EQ(wf->frequency, 44100);
        EXPECT_EQ(wf->blockalign, 16384);
        EXPECT_NEAR(double(wf->lengthpcm), 44100.0, 2048.0);
        ASSERT_EQ(codec->setPosition(0, 0, AUD_TIMEUNIT_PCM), AUD_OK);
        Bytes out;
        codectest::readAll(codec, 4096, &out);
        const std::vector<int16_t> got = codectest::asSamples(out);
        const size_t common = std::min(got.size(), expected.size());
        ASSERT_GT(common, 80000u);
        EXPECT_LE(maxDiff(expected, std::vector<int16_t>(got.begin() + f.from, got.end()), f.from, common - f.from),
            f.tolerance);
        if (f.tolerance == 0) {
            EXPECT_EQ(got, expected) << "lossless is exact";
        }
        int loud = 0;
        for (int16_t v : got)
            loud = std::max(loud, std::abs(int(v)));
        EXPECT_GT(loud, 6000) << "the tones, not silence";
        unsigned int read = 0;
        char more[64];
        EXPECT_EQ(codec->read(more, sizeof more, &read), AUD_ERR_FILE_EOF) << "finished reads stay at the end";

        ASSERT_EQ(codec->setPosition(0, 3000, AUD_TIMEUNIT_PCM), AUD_OK);
        codectest::readAll(codec, 4096, &out);
        const std::vector<int16_t> tail = codectest::asSamples(out);
        ASSERT_GT(tail.size(), 20000u);
        EXPECT_LE(maxDiff(expected, tail, 6000, 20000), f.tolerance) << "from frame 3000";

        // An interruption drops the queue; the resume carries on where it was.
        ASSERT_EQ(codec->setPosition(0, 0, AUD_TIMEUNIT_PCM), AUD_OK);
        Bytes first(8192);
        ASSERT_EQ(codec->read(first.data(), 8192, &read), AUD_OK);
        EXPECT_EQ(AUD::CodecAudioQueue::openCount(), 1);
        ASSERT_EQ(AUD::CodecAudioQueue::resetQueues(true, false), AUD_OK);
        ASSERT_EQ(AUD::CodecAudioQueue::resetQueues(false, true), AUD_OK);
        Bytes second(8192);
        ASSERT_EQ(codec->read(second.data(), 8192, &read), AUD_OK);
        EXPECT_LE(maxDiff(expected, codectest::asSamples(second), 4096, 4096), f.tolerance);
        codec->release();
        EXPECT_EQ(AUD::CodecAudioQueue::openCount(), 0);
    }
}

// Whatever the platform reads opens here, MP3 included (this codec comes
// before the MPEG codec); an MP3 asked for as a compressed sample is left to
// the MPEG codec, whose units keep it compressed; other files go on.
TEST(AudioQueue, WhatThePlatformReadsOpensHere)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "Debian's ffmpeg is not installed (scripts/deps.sh installs it)";
    const std::string mp3 = scratch("tone.mp3");
    ASSERT_TRUE(run("ffmpeg -y -v quiet -i '" + sourceWav() + "' -c:a libmp3lame '" + mp3 + "'") ||
        run("lame --quiet '" + sourceWav() + "' '" + mp3 + "'"));
    {
        AUD_RESULT result = AUD_OK;
        AUD::Codec* codec = openQueue(mp3, &result);
        ASSERT_EQ(result, AUD_OK);
        ASSERT_EQ(codec->setPosition(0, 0, AUD_TIMEUNIT_PCM), AUD_OK);
        Bytes out;
        codectest::readAll(codec, 4096, &out);
        codec->release();
        const std::vector<int16_t> got = codectest::asSamples(out), expected = reference(mp3);
        ASSERT_GT(got.size(), 80000u);
        // FFmpeg's own decode drops the encoder's delay; the render keeps it.
        int best = 1 << 20;
        for (size_t delay = 0; delay <= 2 * 3000 && delay + 40000 <= got.size(); delay += 2)
            best = std::min(best, maxDiff(got, expected, delay, 40000, best));
        EXPECT_LE(best, 1) << "as FFmpeg decodes it, after the encoder's delay";
        AUD::File* file = codectest::memoryFile(load(mp3));
        EXPECT_EQ(codectest::openWith(AUD::CodecAudioQueue::getDescriptionEx(), file, 0x200 | 0x40, &result), nullptr);
        codectest::freeFile(file);
        EXPECT_EQ(result, AUD_ERR_FORMAT) << "a compressed sample stays MPEG";
    }
    AUD::System system;
    ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
    ASSERT_EQ(system.setOutput(4), AUD_OK);
    ASSERT_EQ(system.init(8, 0, nullptr), AUD_OK);
    const struct {
        unsigned int mode;
        int type;
    } orders[] = {{0x100 | 0x40, AUD::CodecAudioQueue::SOUND_TYPE}, {0x100 | 0x40 | 0x200, AUD::CodecMPEG::SOUND_TYPE}};
    for (const auto& o : orders) {
        AUD::SoundI* sound = nullptr;
        ASSERT_EQ(system.createSound(mp3.c_str(), o.mode, nullptr, &sound), AUD_OK);
        int type = 0, format = 0, channels = 0, bits = 0;
        ASSERT_EQ(sound->getFormat(&type, &format, &channels, &bits), AUD_OK);
        EXPECT_EQ(type, o.type) << std::hex << o.mode;
        sound->release();
    }
    system.release();
    AUD_RESULT result = AUD_OK;
    AUD::File* file = codectest::memoryFile(Bytes(5000, 0x55));
    EXPECT_EQ(codectest::openWith(AUD::CodecAudioQueue::getDescriptionEx(), file, 0, &result), nullptr);
    codectest::freeFile(file);
    EXPECT_EQ(result, AUD_ERR_FORMAT);
    // A damaged AAC file opens as far as its header goes and never reads out of bounds.
    const std::string m4a = scratch("cut.m4a");
    ASSERT_TRUE(run("ffmpeg -y -v quiet -i '" + sourceWav() + "' -c:a aac '" + m4a + "'"));
    Bytes bytes = load(m4a);
    for (size_t i = bytes.size() / 2; i < bytes.size(); i += 97)
        bytes[i] ^= 0x5A;
    file = codectest::memoryFile(bytes);
    AUD::Codec* codec = codectest::openWith(AUD::CodecAudioQueue::getDescriptionEx(), file, 0, &result);
    if (codec) {
        ASSERT_EQ(codec->setPosition(0, 0, AUD_TIMEUNIT_PCM), AUD_OK);
        Bytes out;
        const AUD_RESULT r = codectest::readAll(codec, 4096, &out);
        EXPECT_TRUE(r == AUD_ERR_FILE_EOF || r == AUD_ERR_INTERNAL) << r;
        codec->release();
    } else {
        codectest::freeFile(file);
    }
}

// Software-only and the default decode; hardware-only finds no hardware
// decoder, so the first positioning (and the sound's creation) answers
// AUD_ERR_NEEDSHARDWARE.
TEST(AudioQueue, CodecPolicies)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "Debian's ffmpeg is not installed (scripts/deps.sh installs it)";
    const std::string path = scratch("policy.m4a");
    ASSERT_TRUE(run("ffmpeg -y -v quiet -i '" + sourceWav() + "' -c:a alac '" + path + "'"));
    for (int policy : {0, 1, 2}) {
        SCOPED_TRACE(policy);
        AUD_SOUND_CREATEINFO info {};
        info.cbsize = sizeof(info);
        info.audioqueuepolicy = policy;
        AUD::Codec* codec = codectest::makeInstance(AUD::CodecAudioQueue::getDescriptionEx());
        AUD::File* file = codectest::memoryFile(load(path));
        codec->mFile = file;
        codec->mState.filehandle = file;
        ASSERT_EQ(codec->mDescription.open(&codec->mState, 0, &info), AUD_OK) << "the file opens whatever the policy";
        EXPECT_EQ(AUD::CodecAudioQueue::openCount(), 1);
        const AUD_RESULT started = codec->setPosition(0, 0, AUD_TIMEUNIT_PCM);
        EXPECT_EQ(started, policy == 2 ? AUD_ERR_NEEDSHARDWARE : AUD_OK);
        if (started == AUD_OK) {
            Bytes out;
            codectest::readAll(codec, 4096, &out);
            EXPECT_EQ(codectest::asSamples(out), reference(path));
        }
        // The memory report counts the wave format once per report.
        AUD::MemoryTracker tracker;
        ASSERT_EQ(codec->mDescription.getmemoryused(&codec->mState, &tracker), AUD_OK);
        ASSERT_EQ(codec->mDescription.getmemoryused(&codec->mState, &tracker), AUD_OK);
        EXPECT_EQ(tracker.getGrandTotal(), sizeof(AUD_CODEC_WAVEFORMAT));
        codec->release();
        EXPECT_EQ(AUD::CodecAudioQueue::openCount(), 0);
    }
    AUD::System system;
    ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
    ASSERT_EQ(system.setOutput(4), AUD_OK);
    ASSERT_EQ(system.init(8, 0, nullptr), AUD_OK);
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof(info);
    info.audioqueuepolicy = 2;
    AUD::SoundI* sound = nullptr;
    EXPECT_EQ(system.createSound(path.c_str(), 0x100 | 0x40, &info, &sound), AUD_ERR_NEEDSHARDWARE);
    system.release();
}

// A memory file whose reads fail once, at the first read that reaches
// `failAt`: the platform's render stalls there.
class FlakyFile : public AUD::MemoryFile {
public:
    Bytes bytes;
    unsigned int failAt = 0;
    unsigned int position = 0;
    int failures = 0;

protected:
    AUD_RESULT doSeek(unsigned int to) override
    {
        position = to;
        return MemoryFile::doSeek(to);
    }
    AUD_RESULT doRead(void* buffer, unsigned int size, unsigned int* bytesRead) override
    {
        if (failures == 0 && position + size > failAt) {
            ++failures;
            *bytesRead = 0;
            return AUD_ERR_FILE_BAD;
        }
        const AUD_RESULT result = MemoryFile::doRead(buffer, size, bytesRead);
        position += *bytesRead;
        return result;
    }
};

// A read failing midway stalls the queue with input left: the codec builds
// it again at its sample time and the sound plays on whole.
TEST(AudioQueue, AStalledQueueIsRebuiltWhereItStopped)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "Debian's ffmpeg is not installed (scripts/deps.sh installs it)";
    const std::string path = scratch("stall.caf");
    ASSERT_TRUE(run("ffmpeg -y -v quiet -i '" + sourceWav() + "' -c:a alac '" + path + "'"));
    void* memory = AUD_Calloc(sizeof(FlakyFile));
    FlakyFile* file = new (memory) FlakyFile();
    file->bytes = load(path);
    file->failAt = ~0u;  // the open reads freely
    const unsigned int size = static_cast<unsigned int>(file->bytes.size());
    file->init(nullptr, size, 0);
    file->open(file->bytes.data(), size, 0, nullptr);
    AUD_RESULT result = AUD_OK;
    AUD::Codec* codec = codectest::openWith(AUD::CodecAudioQueue::getDescriptionEx(), file, 0, &result);
    ASSERT_EQ(result, AUD_OK);
    ASSERT_EQ(codec->setPosition(0, 0, AUD_TIMEUNIT_PCM), AUD_OK);
    file->failAt = static_cast<unsigned int>(file->bytes.size() / 2);
    Bytes out;
    codectest::readAll(codec, 4096, &out);
    EXPECT_EQ(file->failures, 1);
    EXPECT_EQ(codectest::asSamples(out), reference(path)) << "nothing lost, nothing twice";
    codec->release();
}

// Opened by name, an AAC file is taken by this codec from the registry and
// loads as a sample of its decoded length.
TEST(AudioQueue, TheSystemLoadsAnAacFile)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "Debian's ffmpeg is not installed (scripts/deps.sh installs it)";
    const std::string path = scratch("system.m4a");
    ASSERT_TRUE(run("ffmpeg -y -v quiet -i '" + sourceWav() + "' -c:a aac '" + path + "'"));
    const std::vector<int16_t> expected = reference(path);
    AUD::System system;
    ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
    ASSERT_EQ(system.setOutput(4), AUD_OK);
    ASSERT_EQ(system.init(8, 0, nullptr), AUD_OK);
    AUD::SoundI* sound = nullptr;
    ASSERT_EQ(system.createSound(path.c_str(), 0x100 | 0x40, nullptr, &sound), AUD_OK);
    int type = 0, format = 0, channels = 0, bits = 0;
    ASSERT_EQ(sound->getFormat(&type, &format, &channels, &bits), AUD_OK);
    EXPECT_EQ(type, 23);
    EXPECT_EQ(channels, 2);
    unsigned int length = 0;
    ASSERT_EQ(sound->getLength(&length, AUD_TIMEUNIT_PCMBYTES), AUD_OK);
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    ASSERT_EQ(sound->lock(0, length, &p1, &p2, &l1, &l2), AUD_OK);
    const auto* s = static_cast<const int16_t*>(p1);
    const std::vector<int16_t> got(s, s + l1 / 2);
    sound->unlock(p1, p2, l1, l2);
    ASSERT_GT(got.size(), 80000u);
    EXPECT_LE(maxDiff(expected, std::vector<int16_t>(got.begin() + kPrimingSamples, got.end()), kPrimingSamples,
                  std::min(got.size(), expected.size()) - kPrimingSamples),
        8);
    sound->release();
    system.release();
}

// The library's start-up joins the device output and this codec: the
// platform's interruption signals (the application to the background and
// back, the audio device away and back) drop a playing stream's render queue
// and build it again where it was, and the stream plays on.
TEST(AudioQueue, InterruptionSignalsDropAndRebuildThePlayingQueues)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "Debian's ffmpeg is not installed (scripts/deps.sh installs it)";
    const std::string path = scratch("interrupted.m4a");
    ASSERT_TRUE(run("ffmpeg -y -v quiet -i '" + sourceWav() + "' -c:a alac '" + path + "'"));
    pau::AudioSession::reset();
    AUD::System system;
    ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
    ASSERT_EQ(system.init(16, 0, nullptr), AUD_OK);
    ASSERT_NE(AUD::OutputCoreAudio::current(), nullptr) << "the platform's device output";
    AUD::SoundI* stream = nullptr;
    ASSERT_EQ(system.createStream(path.c_str(), 0x40 | 0x2, nullptr, &stream), AUD_OK);
    AUD::Channel channel;
    ASSERT_EQ(system.playSound(-1, stream, false, &channel), AUD_OK);
    ASSERT_EQ(system.update(), AUD_OK);
    ASSERT_EQ(AUD::CodecAudioQueue::queueCount(), 1);

    // To the background and back; then the device lost while the machine has
    // another one, which the output moves to at once (suspended and resumed).
    pau::AudioSession::enteredBackground();
    EXPECT_TRUE(AUD::OutputCoreAudio::current()->isSuspended());
    EXPECT_EQ(AUD::CodecAudioQueue::queueCount(), 0) << "the queue went with the device";
    EXPECT_EQ(AUD::CodecAudioQueue::openCount(), 1);
    pau::AudioSession::enteredForeground();
    EXPECT_FALSE(AUD::OutputCoreAudio::current()->isSuspended());
    EXPECT_EQ(AUD::CodecAudioQueue::queueCount(), 1) << "built again";
    pau::AudioSession::deviceRemoved(false);
    EXPECT_FALSE(AUD::OutputCoreAudio::current()->isSuspended());
    EXPECT_EQ(AUD::CodecAudioQueue::queueCount(), 1);

    AUD::ChannelI* playing = nullptr;
    ASSERT_EQ(AUD::ChannelI::validate(channel.handle(), &playing), AUD_OK);
    unsigned int before = 0, after = 0;
    ASSERT_EQ(playing->getPosition(&before, AUD_TIMEUNIT_PCM), AUD_OK);
    for (int i = 0; i < 400 && after <= before; ++i) {
        ASSERT_EQ(system.update(), AUD_OK);
        AUD_OS_Time_Sleep(5);
        ASSERT_EQ(playing->getPosition(&after, AUD_TIMEUNIT_PCM), AUD_OK);
    }
    EXPECT_GT(after, before) << "the stream plays on";
    EXPECT_FALSE(pau::AudioSession::isInterrupted());
    EXPECT_EQ(stream->release(), AUD_OK);
    EXPECT_EQ(system.release(), AUD_OK);
    pau::AudioSession::reset();
}

}  // namespace
