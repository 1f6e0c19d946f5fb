#ifndef BANK_TEST_TOOLS_H
#define BANK_TEST_TOOLS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/audio/codecs/codec_test_tools.h"
#include "tools/sbk/bank/sbk_bank.h"

namespace banktest {

using codectest::Bytes;

// Interleaved 16-bit frames: a tone per channel (channel c at frequency
// `hz` × (c + 1)) so channels are told apart.
inline std::vector<int16_t> tone(uint32_t frames, int channels, double hz = 440.0, int rate = 44100)
{
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            pcm[f * channels + c] =
                static_cast<int16_t>(std::lround(12000.0 * std::sin(2 * M_PI * hz * (c + 1) * f / rate)));
    return pcm;
}

inline void save(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Bytes bytesOf(const std::vector<int16_t>& pcm)
{
    Bytes b;
    for (int16_t s : pcm) {
        b.push_back(static_cast<uint8_t>(s));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return b;
}

inline sbk::Sound pcmSound(const char* name, const std::vector<int16_t>& pcm, int channels, int rate = 44100)
{
    sbk::Sound s;
    s.name = name;
    s.channels = channels;
    s.rate = rate;
    s.kind = sbk::PCM16;
    s.data = bytesOf(pcm);
    s.samples = static_cast<uint32_t>(pcm.size() / channels);
    return s;
}

inline sbk::Sound imaSound(const char* name, const std::vector<int16_t>& pcm, int channels, bool standardStereo)
{
    sbk::Sound s = pcmSound(name, pcm, channels);
    s.kind = sbk::IMAADPCM;
    s.data = sbk::encodeIma(pcm.data(), s.samples, channels, standardStereo);
    return s;
}

// Opens bank bytes with one codec; null (and *result) when it declines.
inline AUD::Codec* openBank(
    const AUD_CODEC_DESCRIPTION_EX* description, const Bytes& bank, AUD_RESULT* result, unsigned int mode = 0)
{
    AUD::File* file = codectest::memoryFile(bank);
    AUD::Codec* codec = codectest::openWith(description, file, mode, result);
    if (!codec)
        codectest::freeFile(file);
    return codec;
}

// Every sample of one subsound as the codec delivers it. As a sample
// (the sound layer's create step first) it keeps its own channel count; a
// stream delivers the bank's largest.
inline std::vector<int16_t> playSubsound(AUD::Codec* codec, int index, unsigned int piece = 4608)
{
    if (codec->mDescription.soundcreate && codec->mDescription.soundcreate(&codec->mState, index, nullptr) != AUD_OK)
        return {};
    if (codec->setPosition(index, 0, AUD_TIMEUNIT_PCM) != AUD_OK)
        return {};
    Bytes out;
    codectest::readAll(codec, piece, &out);
    return codectest::asSamples(out);
}

// Largest difference over `count` samples from `from` on.
inline int maxError(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t count, size_t from = 0)
{
    int worst = 0;
    for (size_t i = from; i < count && i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return count <= a.size() && count <= b.size() ? worst : 1 << 20;
}

// Residual of `got` against `want` delayed by the best of `maxDelay`
// samples (an MPEG encoder's start delay), relative to want's level. Every
// delay is tried; one stops adding up once it is worse than the best so far.
inline double relativeError(const std::vector<int16_t>& want, const std::vector<int16_t>& got, size_t maxDelay)
{
    const size_t count = want.size() > maxDelay ? want.size() - maxDelay : 0;
    const int16_t* w = want.data();
    double level = 0;
    for (size_t i = 0; i < count; ++i)
        level += double(w[i]) * w[i];
    double best = -1;
    for (size_t delay = 0; delay <= maxDelay && delay + count <= got.size(); ++delay) {
        const int16_t* g = got.data() + delay;
        double error = 0;
        for (size_t i = 0; i < count && (best < 0 || error < best); ++i) {
            const double d = double(g[i]) - w[i];
            error += d * d;
        }
        if (best < 0 || error < best)
            best = error;
    }
    return best < 0 ? 1e9 : std::sqrt(best / std::max(level, 1.0));
}

}  // namespace banktest

#endif
