// The IT module writer and sample compressor of the tracker tests.

#include <algorithm>
#include <cstring>

#include "music_test_tools.h"

namespace musictest {

namespace {

void put16(Bytes& b, unsigned int v)
{
    putLE16(b, v);
}
void put32(Bytes& b, unsigned int v)
{
    putLE32(b, v);
}
// Fills in a value at a place already written, such as an offset put down as 0; the four bytes
// must exist.
void set32(Bytes& b, size_t at, unsigned int v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Packs values low bit first: the first bit written lands in bit 0 of the first byte.
class BitWriter {
public:
    void write(uint32_t value, int width)
    {
        for (int i = 0; i < width; ++i) {
            if (bits_ % 8 == 0)
                bytes_.push_back(0);
            if (value >> i & 1)
                bytes_.back() |= static_cast<uint8_t>(1 << (bits_ % 8));
            ++bits_;
        }
    }
    // Hands over the bytes and starts afresh, so the next block begins on a byte boundary. Unused
    // high bits of the last byte are 0.
    Bytes take()
    {
        Bytes out;
        out.swap(bytes_);
        bits_ = 0;
        return out;
    }

private:
    Bytes bytes_;
    size_t bits_ = 0;
};

// Encodes with the widths of the format: sampleBits 8 or 16.
template <class T>
Bytes compress(const std::vector<T>& samples, bool doubleDelta, int sampleBits, unsigned int blockSamples)
{
    // The full width has one bit more than a sample, used as a flag for width changes. A width
    // needs field bits after a short marker, and range is the number of codes set aside at medium
    // widths.
    const int full = sampleBits + 1, field = sampleBits == 8 ? 3 : 4, range = sampleBits;
    const uint32_t mask = (1u << sampleBits) - 1;
    // From width 7 up to the sample's own width, the range codes just above the border mean a
    // width change. For 8-bit data at width 7 the border is 63 - 4 = 59, so 60 to 67 are taken.
    auto border = [&](int w) { return ((mask >> (full - w)) - range / 2) & mask; };
    // Whether a delta can be written at width w without meaning a width change.
    auto fits = [&](int32_t d, int w) {
        if (w >= full)
            return true;
        if (w < sampleBits && (d < -(1 << (w - 1)) || d >= (1 << (w - 1))))
            return false;
        const uint32_t v = static_cast<uint32_t>(d) & ((1u << w) - 1);
        // Up to width 6 the most negative pattern is the change marker, so width 3 holds -3 to 3
        // and width 1 only 0.
        if (w <= 6)
            return v != 1u << (w - 1);
        return !(v > border(w) && v <= border(w) + range);
    };
    Bytes out;
    for (size_t start = 0; start < samples.size(); start += blockSamples) {
        // Each block stands alone: it starts at the full width with both predecessors at 0, as the
        // reader does.
        BitWriter bits;
        int width = full;
        T prev1 = 0, prev2 = 0;
        const size_t end = std::min(samples.size(), start + blockSamples);
        for (size_t i = start; i < end; ++i) {
            // The stored value integrates to the sample once (or twice).
            const T d1 = static_cast<T>(samples[i] - prev2);
            const T delta = doubleDelta ? static_cast<T>(d1 - prev1) : d1;
            prev1 = d1;
            prev2 = samples[i];
            // Takes the narrowest width that fits, even if the change costs more bits than it
            // saves. The search ends at the latest at the full width, where each delta fits.
            int want = 1;
            while (!fits(delta, want))
                ++want;
            if (want != width) {
                if (width <= 6) {
                    bits.write(1u << (width - 1), width);
                    // The current width is never a target, so it is left out of the numbering. The
                    // eight other widths of 8-bit data then fit in 3 bits: from width 3, width 2
                    // is 1 and width 9 is 7.
                    bits.write(static_cast<uint32_t>(want < width ? want - 1 : want - 2), field);
                } else if (width < full) {
                    // The same numbering without the current width, but counted from 1, because
                    // the border itself is still an ordinary value.
                    bits.write(border(width) + static_cast<uint32_t>(want < width ? want : want - 1), width);
                } else {
                    // The flag bit marks the change and the low bits hold the width less one: from
                    // 9 to 6 the code is 0x105.
                    bits.write((1u << sampleBits) | static_cast<uint32_t>(want - 1), width);
                }
                width = want;
            }
            // At the full width the flag bit above the sample stays clear.
            bits.write(static_cast<uint32_t>(delta) & ((1u << std::min(width, sampleBits)) - 1), width);
        }
        const Bytes block = bits.take();
        // The length counts the packed bytes only, not these two.
        put16(out, static_cast<unsigned int>(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

}  // namespace

// Both block sizes, 0x8000 samples here and 0x4000 at 16 bits, unpack to 32768 bytes.
Bytes itCompress8(const std::vector<int8_t>& samples, bool doubleDelta)
{
    return compress(samples, doubleDelta, 8, 0x8000);
}

Bytes itCompress16(const std::vector<int16_t>& samples, bool doubleDelta)
{
    return compress(samples, doubleDelta, 16, 0x4000);
}

// Appends the parts in file order and fills in offsets afterwards, since a part's place is known
// only when it is reached. One table holds the offsets of instruments, samples and patterns in
// that order, and slot walks through it, so the three loops below must keep the same order.
Bytes writeIT(const Module& m)
{
    Bytes b;
    const bool instruments = !m.instruments.empty();
    putText(b, "IMPM", 4);
    putText(b, m.name, 26);
    put16(b, 0x1004);
    // The count includes the 255 written after the orders.
    put16(b, static_cast<unsigned int>(m.orders.size() + 1));
    put16(b, static_cast<unsigned int>(m.instruments.size()));
    put16(b, static_cast<unsigned int>(m.samples.size()));
    put16(b, static_cast<unsigned int>(m.patterns.size()));
    put16(b, 0x0217);
    put16(b, 0x0217);
    // Flag 4 makes cells name instruments; without instruments they name samples directly. Flag 8
    // selects linear slides.
    put16(b, 1 | (instruments ? 4 : 0) | (m.linear ? 8 : 0));
    put16(b, 0);
    put8(b, 128);
    put8(b, 128);
    put8(b, m.speed);
    put8(b, m.tempo);
    put8(b, 128);
    put8(b, 0);
    put16(b, 0);
    put32(b, 0);
    put32(b, 0);
    // The channels in use alternate between left (0) and right (64); the rest sit in the middle at
    // 32.
    for (int i = 0; i < 64; ++i)
        put8(b, i < m.channels ? (i % 2 ? 64 : 0) : 32);
    for (int i = 0; i < 64; ++i)
        put8(b, 64);
    for (int o : m.orders)
        put8(b, o);
    put8(b, 255);
    const size_t tables = b.size();
    for (size_t i = 0; i < m.instruments.size() + m.samples.size() + m.patterns.size(); ++i)
        put32(b, 0);
    put16(b, 0);
    if (!m.channelEffects.empty()) {
        putText(b, "CHFX", 4);
        put32(b, 256);
        for (size_t i = 0; i < 64; ++i)
            put32(b, i < m.channelEffects.size() ? m.channelEffects[i] : 0);
    }
    for (const ITEffectDef& fx : m.effects) {
        // The slot is written as two digits, so slot 5 becomes FX05.
        putText(b, "FX" + std::to_string(fx.slot / 10) + std::to_string(fx.slot % 10), 4);
        // The chunk length covers the 128-byte header, the 4-byte parameter size and 4 bytes for
        // each parameter.
        put32(b, static_cast<unsigned int>(132 + 4 * fx.parameters.size()));
        Bytes header(128, 0);
        header[8] = static_cast<uint8_t>((fx.wholeMix ? 1 : 0) | (fx.bypassed ? 2 : 0));
        header[12] = static_cast<uint8_t>(fx.output);
        // The name starts at byte 64 of 128, so it may have at most 64 characters.
        for (size_t k = 0; k < fx.name.size(); ++k)
            header[64 + k] = static_cast<uint8_t>(fx.name[k]);
        b.insert(b.end(), header.begin(), header.end());
        put32(b, static_cast<unsigned int>(4 * fx.parameters.size()));
        for (float f : fx.parameters) {
            uint32_t bits;
            // Copies the float's bits unchanged into an integer, which put32 then writes low byte
            // first.
            std::memcpy(&bits, &f, 4);
            put32(b, bits);
        }
    }
    size_t slot = tables;
    for (const ITInstrumentDef& ins : m.instruments) {
        set32(b, slot, static_cast<unsigned int>(b.size()));
        slot += 4;
        const size_t start = b.size();
        putText(b, "IMPI", 4);
        putText(b, "", 12);
        put8(b, 0);
        put8(b, ins.newNoteAction);
        put8(b, ins.duplicateType);
        put8(b, ins.duplicateAction);
        put16(b, static_cast<unsigned int>(ins.fadeout));
        put8(b, 0);
        put8(b, 60);
        put8(b, 128);
        // 128 marks the instrument's pan as unused, so the channel's pan stays in force.
        put8(b, 32 | 128);
        put8(b, 0);
        put8(b, 0);
        put16(b, 0x0214);
        put8(b, 1);
        put8(b, 0);
        putText(b, "instrument", 26);
        put8(b, ins.cutoff);
        put8(b, ins.resonance);
        put8(b, 0);
        put8(b, 0);
        put16(b, 0);
        // Each note plays as itself, with the same sample throughout.
        for (int n = 0; n < 120; ++n) {
            put8(b, n);
            put8(b, ins.sample);
        }
        for (int e = 0; e < 3; ++e) {
            // Only the volume envelope can have nodes; the other two are written empty and
            // switched off. A begin below 0 means no loop or no sustain: its flag stays clear and
            // 0 is stored as its node.
            const auto& env = e == 0 ? ins.volumeEnvelope : std::vector<std::pair<int, int>> {};
            put8(b, env.empty() ? 0 : 1 | (ins.loopBegin >= 0 ? 2 : 0) | (ins.sustainBegin >= 0 ? 4 : 0));
            put8(b, static_cast<int>(env.size()));
            put8(b, std::max(0, ins.loopBegin));
            put8(b, std::max(0, ins.loopEnd));
            put8(b, std::max(0, ins.sustainBegin));
            put8(b, std::max(0, ins.sustainEnd));
            // There is room for exactly 25 nodes, each a value byte and a 16-bit tick, with unused
            // ones as 0.
            for (int k = 0; k < 25; ++k) {
                put8(b, k < static_cast<int>(env.size()) ? env[k].second : 0);
                put16(b, k < static_cast<int>(env.size()) ? static_cast<unsigned int>(env[k].first) : 0);
            }
            put8(b, 0);
        }
        // The fields above come to 550 bytes, so four zeros bring the instrument to its fixed 554.
        while (b.size() < start + 554)
            put8(b, 0);
    }
    // Sample data comes after the patterns, so the places of its offsets are remembered here and
    // filled in at the end.
    std::vector<size_t> dataFields;
    for (size_t i = 0; i < m.samples.size(); ++i) {
        const SampleDef& s = m.samples[i];
        set32(b, slot, static_cast<unsigned int>(b.size()));
        slot += 4;
        putText(b, "IMPS", 4);
        putText(b, "", 12);
        put8(b, 0);
        put8(b, 64);
        put8(b, 1 | (s.sixteen ? 2 : 0) | (m.compressed ? 8 : 0) | (s.loopLength ? 0x10 : 0) | (s.pingpong ? 0x40 : 0));
        put8(b, s.volume);
        putText(b, "sample" + std::to_string(i), 26);
        // Bit 4 tells the reader to sum compressed deltas twice, so it must agree with how the
        // data is packed below.
        put8(b, 1 | (m.doubleDelta ? 4 : 0));
        put8(b, 0);
        // Length and loop points count samples, not bytes, and the loop end lies one past the last
        // sample: start 2000 and length 2000 give 4000.
        put32(b, static_cast<unsigned int>(s.pcm.size()));
        put32(b, s.loopStart);
        put32(b, s.loopStart + s.loopLength);
        put32(b, s.c2speed);
        put32(b, 0);
        put32(b, 0);
        dataFields.push_back(b.size());
        put32(b, 0);
        put32(b, 0);
    }
    for (const Pattern& p : m.patterns) {
        set32(b, slot, static_cast<unsigned int>(b.size()));
        slot += 4;
        Bytes data;
        for (int r = 0; r < p.rows; ++r) {
            for (int c = 0; c < m.channels; ++c) {
                const Cell& cell = p.cells[r][c];
                // Volume 0 is a real value, so only a negative one means none; a parameter without
                // an effect is still written.
                const int mask = (cell.note ? 1 : 0) | (cell.instrument ? 2 : 0) | (cell.volume >= 0 ? 4 : 0) |
                    (cell.effect || cell.parameter ? 8 : 0);
                if (!mask)
                    continue;
                // Bit 7 is set on each cell, so its mask always follows and nothing relies on a
                // remembered one.
                put8(data, (c + 1) | 0x80);
                put8(data, mask);
                // Notes 254 and 255 are commands and go out unchanged; others drop by one, 61 to
                // 60.
                if (mask & 1)
                    put8(data, cell.note >= 254 ? cell.note : cell.note - 1);
                if (mask & 2)
                    put8(data, cell.instrument);
                if (mask & 4)
                    put8(data, cell.volume);
                if (mask & 8) {
                    put8(data, cell.effect);
                    put8(data, cell.parameter);
                }
            }
            // A 0 ends the row, so an empty row is this single byte.
            put8(data, 0);
        }
        // The length leaves out the 8-byte header that it begins.
        put16(b, static_cast<unsigned int>(data.size()));
        put16(b, static_cast<unsigned int>(p.rows));
        put32(b, 0);
        b.insert(b.end(), data.begin(), data.end());
    }
    for (size_t i = 0; i < m.samples.size(); ++i) {
        const SampleDef& s = m.samples[i];
        set32(b, dataFields[i], static_cast<unsigned int>(b.size()));
        if (m.compressed) {
            Bytes packed;
            if (s.sixteen)
                packed = itCompress16(s.pcm, m.doubleDelta);
            else {
                // 8-bit samples are the high bytes of the 16-bit source, the same reduction as in
                // the plain branch below.
                std::vector<int8_t> bytes;
                for (int16_t v : s.pcm)
                    bytes.push_back(static_cast<int8_t>(v >> 8));
                packed = itCompress8(bytes, m.doubleDelta);
            }
            b.insert(b.end(), packed.begin(), packed.end());
        } else {
            for (int16_t v : s.pcm)
                s.sixteen ? put16(b, static_cast<uint16_t>(v)) : put8(b, v >> 8);
        }
    }
    return b;
}

}  // namespace musictest
