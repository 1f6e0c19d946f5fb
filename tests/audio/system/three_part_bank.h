#ifndef TESTS_AUDIO_SYSTEM_THREE_PART_BANK_H
#define TESTS_AUDIO_SYSTEM_THREE_PART_BANK_H

// A bank of three entries of different tones and lengths, none a whole
// number of refill blocks, so that refills cross from one entry into the
// next; together longer than a stream's buffer. Its sentence is 2, 0, 1.

#include "system_recorder.h"
#include "tools/sbk/bank/sbk_bank.h"

#include <cmath>
#include <string>
#include <vector>

// A rising tone whose every sample differs from its neighbours', so that a
// repeat, a skip or a gap shows up sample by sample.
inline std::vector<short> chirp(size_t length, double from, double to, double level)
{
    std::vector<short> out(length);
    for (size_t i = 0; i < length; i++) {
        const double t = static_cast<double>(i) / TestRecorder::RATE;
        const double f = from + (to - from) * static_cast<double>(i) / static_cast<double>(length);
        out[i] = static_cast<short>(level * std::sin(2.0 * 3.14159265358979 * f * t));
    }
    return out;
}

// The left channel of a mix from frame `at` on against `expected`, the
// centre pan undone, as an error relative to the expected power.
inline double mixMismatch(const std::vector<short>& frames, size_t at, const std::vector<short>& expected)
{
    double error = 0.0, power = 0.0;
    for (size_t i = 0; i < expected.size(); i++) {
        const size_t frame = at + i;
        const double heard = frame * 2 < frames.size() ? frames[frame * 2] / std::sqrt(0.5) : 0.0;
        const double d = heard - expected[i];
        error += d * d;
        power += static_cast<double>(expected[i]) * expected[i];
    }
    return power > 0.0 ? std::sqrt(error / power) : 1.0;
}

struct ThreePartBank {
    static constexpr int RATE = TestRecorder::RATE;
    const std::vector<short> parts[3] = {chirp(static_cast<size_t>(RATE * 0.23) + 17, 200.0, 500.0, 9000.0),
        chirp(static_cast<size_t>(RATE * 0.31) + 5, 700.0, 1200.0, 9000.0),
        chirp(static_cast<size_t>(RATE * 0.17) + 101, 1500.0, 2500.0, 9000.0)};
    const int order[3] = {2, 0, 1};

    // The entries in sentence order, back to back.
    std::vector<short> sentence() const
    {
        std::vector<short> out;
        for (const int i : order)
            out.insert(out.end(), parts[i].begin(), parts[i].end());
        return out;
    }
    // PCM16 entries, or IMA ADPCM ones for compressed samples.
    sbk::Bytes image(sbk::Kind kind = sbk::PCM16) const
    {
        std::vector<sbk::Sound> entries;
        for (int i = 0; i < 3; i++) {
            sbk::Sound entry;
            entry.name = "part" + std::to_string(i);
            entry.rate = RATE;
            entry.samples = static_cast<uint32_t>(parts[i].size());
            entry.kind = kind;
            if (kind == sbk::IMAADPCM)
                entry.data = sbk::encodeIma(parts[i].data(), entry.samples, 1, true);
            else
                for (const short s : parts[i]) {
                    entry.data.push_back(static_cast<uint8_t>(s));
                    entry.data.push_back(static_cast<uint8_t>(static_cast<unsigned short>(s) >> 8));
                }
            entries.push_back(entry);
        }
        return sbk::writeSbk5(entries, sbk::Options {});
    }
};

#endif
