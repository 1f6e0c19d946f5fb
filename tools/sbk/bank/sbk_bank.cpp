/*
 * Encodes PCM samples as IMA ADPCM, reads WAV files, measures and pads MPEG audio frames, and
 * builds or lists sound banks in two layouts, marked SBK4 and SBK5. Both writers turn each sound
 * into its stored bytes with storedData, gather headers and data in separate buffers, and put the
 * file header in front last, when the section sizes are known. Header fields are written
 * little-endian in both layouts; the bigEndian option reverses only 16-bit and float samples.
 * listBank reads the same fixed offsets back, so a layout change in a writer has to be made there
 * too.
 */
#include "tools/sbk/bank/sbk_bank.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sbk {

namespace {

const int kSteps[89] = {7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73,
    80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724,
    796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871,
    5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623,
    27086, 29794, 32767};
// How far each 4-bit code moves the step index: small magnitudes shrink the step, large ones grow
// it. Bit 3 is the sign, so both halves are alike.
const int kIndexMoves[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
// Positions are part of the SBK5 layout: the packed sound word stores an index into this table, so
// entries must not be moved.
const int kRates[11] = {4000, 8000, 11000, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
// A block holds 64 samples of one channel in 36 bytes: a 4-byte header carrying the first sample,
// then 32 bytes with room for 64 codes, of which 63 are used.
const uint32_t kBlockSamples = 64;
const uint32_t kBlockBytes = 36;

void put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put64(Bytes& b, uint64_t v)
{
    put32(b, static_cast<uint32_t>(v));
    put32(b, static_cast<uint32_t>(v >> 32));
}
void putFloat(Bytes& b, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, v);
}
uint32_t get16(const uint8_t* p)
{
    return p[0] | p[1] << 8;
}
uint32_t get32(const uint8_t* p)
{
    return get16(p) | get16(p + 2) << 16;
}
void padTo32(Bytes& b)
{
    while (b.size() % 32)
        b.push_back(0);
}

// One channel's encoder state, mirroring the decoder step for step.
struct ImaChannel {
    int predictor = 0;
    int index = 0;

    // Quantizes the distance from the predictor to a sign and three magnitude bits, then moves the
    // state. From predictor 0 and index 0 the step is 7: sample 10 sets the 4 bit (10 - 7 = 3),
    // then the 2 bit (3 - 3 = 0), giving code 6, predictor 10 and index 6.
    uint8_t encode(int sample)
    {
        const int step = kSteps[index];
        int diff = sample - predictor;
        uint8_t code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        if (diff >= step) {
            code |= 4;
            diff -= step;
        }
        if (diff >= step >> 1) {
            code |= 2;
            diff -= step >> 1;
        }
        if (diff >= step >> 2)
            code |= 1;
        // The change is rebuilt from the code alone, with truncating shifts, not taken from the
        // sample. A decoder has only the code, and the two predictions would otherwise drift
        // apart.
        int d = step >> 3;
        if (code & 1)
            d += step >> 2;
        if (code & 2)
            d += step >> 1;
        if (code & 4)
            d += step;
        predictor += (code & 8) ? -d : d;
        predictor = std::clamp(predictor, -32768, 32767);
        index = std::clamp(index + kIndexMoves[code], 0, 88);
        return code;
    }
};

// The 64 samples of one channel of one block (padded with the last sample).
std::vector<int> blockSamples(const int16_t* pcm, uint32_t frames, int channels, int ch, uint32_t block)
{
    std::vector<int> s(kBlockSamples);
    // With 70 frames, block 1 holds frames 64 to 69 followed by 58 copies of frame 69. No frames
    // at all give silence.
    for (uint32_t i = 0; i < kBlockSamples; ++i) {
        uint32_t f = block * kBlockSamples + i;
        if (f >= frames)
            f = frames ? frames - 1 : 0;
        s[i] = frames ? pcm[f * channels + ch] : 0;
    }
    return s;
}

// Starts a block. The first sample is stored exactly and becomes the predictor, so rounding errors
// do not carry over from the block before. The step index does carry over, and is written so that
// the block can be decoded on its own.
void putHeader(Bytes& b, ImaChannel& c, int first)
{
    c.predictor = first;
    put16(b, static_cast<uint16_t>(static_cast<int16_t>(first)));
    b.push_back(static_cast<uint8_t>(c.index));
    b.push_back(0);
}

Bytes monoBlock(ImaChannel& c, const std::vector<int>& s)
{
    Bytes b;
    putHeader(b, c, s[0]);
    uint8_t codes[kBlockBytes - 4] = {};
    for (uint32_t i = 1; i < kBlockSamples; ++i) {
        const uint8_t code = c.encode(s[i]);
        // Sample 1 goes to the low half of the first code byte, sample 2 to the high half. Sample
        // 63 takes the low half of byte 31, whose high half stays 0.
        codes[(i - 1) / 2] |= ((i - 1) & 1) ? code << 4 : code;
    }
    b.insert(b.end(), codes, codes + sizeof codes);
    return b;
}

}  // namespace

// Rounds the block count up, so 65 frames take two blocks. Each block costs 36 bytes per channel
// in either interleaving. The channel states outlive a block because the step index continues into
// the next.
Bytes encodeIma(const int16_t* pcm, uint32_t frames, int channels, bool standardStereo)
{
    Bytes out;
    std::vector<ImaChannel> state(static_cast<size_t>(channels));
    const uint32_t blocks = (frames + kBlockSamples - 1) / kBlockSamples;
    for (uint32_t block = 0; block < blocks; ++block) {
        if (channels == 2 && standardStereo) {
            auto l = blockSamples(pcm, frames, 2, 0, block), r = blockSamples(pcm, frames, 2, 1, block);
            putHeader(out, state[0], l[0]);
            putHeader(out, state[1], r[0]);
            // After both headers come eight turns of 4 left and 4 right bytes, 8 codes a side: 8 +
            // 64 = 72 bytes. The last turn has only samples 57 to 63, so its final half byte stays
            // 0.
            for (uint32_t group = 0; group < 8; ++group) {
                for (int ch = 0; ch < 2; ++ch) {
                    uint8_t bytes[4] = {};
                    for (uint32_t i = 0; i < 8; ++i) {
                        const uint32_t n = 1 + group * 8 + i;
                        if (n >= kBlockSamples)
                            break;
                        const uint8_t code = state[ch].encode((ch ? r : l)[n]);
                        bytes[i / 2] |= (i & 1) ? code << 4 : code;
                    }
                    out.insert(out.end(), bytes, bytes + 4);
                }
            }
            continue;
        }
        std::vector<Bytes> mono;
        for (int ch = 0; ch < channels; ++ch)
            mono.push_back(monoBlock(state[ch], blockSamples(pcm, frames, channels, ch, block)));
        // Word k of the block belongs to channel k mod channels.
        for (uint32_t w = 0; w < kBlockBytes / 2; ++w)
            for (int ch = 0; ch < channels; ++ch) {
                out.push_back(mono[ch][w * 2]);
                out.push_back(mono[ch][w * 2 + 1]);
            }
    }
    return out;
}

namespace {

// Builds the mode word of an SBK4 header: a bit for the kind, plus bits for the stereo layout,
// looping and sync points. The 0x4000 bit marks syncs without names, so it is set only when there
// are syncs.
uint32_t sampleMode(const Sound& s, const Options& o)
{
    uint32_t mode = 0;
    switch (s.kind) {
    case PCM8: mode = 0x8; break;
    case PCM16: mode = 0x10; break;
    case FLOAT32: mode = 0x200000; break;
    case IMAADPCM: mode = 0x400000 | (o.imaStandardStereo ? 0x20000000u : 0); break;
    case MPEG: mode = 0x200; break;
    }
    if (s.loop)
        mode |= 0x2;
    if (!s.syncs.empty())
        mode |= 0x80000000u | (o.unnamedSyncs ? 0x4000 : 0);
    return mode;
}

Bytes storedData(const Sound& s, const Options& o, int mpegPadding)
{
    // A sound of more than two channels interleaves its streams' frames in
    // 16-byte steps, whatever the bank's padding.
    if (s.kind == MPEG)
        return padMpegFrames(s.data, s.channels > 2 ? 16 : mpegPadding);
    Bytes d = s.data;
    // A width of 0 leaves 8-bit and IMA data unchanged. A 16-bit sample held as 34 12 becomes 12
    // 34.
    const size_t width = s.kind == PCM16 ? 2 : (s.kind == FLOAT32 ? 4 : 0);
    if (o.bigEndian && width)
        for (size_t at = 0; at + width <= d.size(); at += width)
            std::reverse(d.begin() + at, d.begin() + at + width);
    return d;
}

void putSyncEntries(Bytes& b, const Sound& s, bool named)
{
    for (const auto& sync : s.syncs) {
        put32(b, sync.first);
        if (named) {
            char name[256] = {};
            std::strncpy(name, sync.second.c_str(), 255);
            b.insert(b.end(), name, name + 256);
        }
    }
}

}  // namespace

Bytes writeSbk4(const std::vector<Sound>& sounds, const Options& o)
{
    Bytes headers, data;
    for (size_t i = 0; i < sounds.size(); ++i) {
        const Sound& s = sounds[i];
        const Bytes stored = storedData(s, o, o.mpegPadding);
        // In a compact bank every sound after the first has only an 8-byte header: sample count
        // and stored size. The rest, such as mode and rate, is written for sound 0 alone, so the
        // sounds have to share it.
        if (o.compact && i > 0) {
            put32(headers, s.samples);
            put32(headers, static_cast<uint32_t>(stored.size()));
        } else {
            Bytes sync;
            if (!s.syncs.empty()) {
                sync.insert(sync.end(), {'S', 'Y', 'N', 'C'});
                put32(sync, static_cast<uint32_t>(s.syncs.size()));
                putSyncEntries(sync, s, !o.unnamedSyncs);
            }
            // The size covers the fixed 80 bytes and the sync section, which lets a reader step to
            // the next header. The field is 16 bits wide, so the total must stay below 65536.
            put16(headers, static_cast<uint32_t>(80 + sync.size()));
            char name[30] = {};
            // The field is 30 bytes, NUL-padded but not always NUL-ended.
            if (!s.sharesPrevious)
                std::memcpy(name, s.name.data(), std::min<size_t>(s.name.size(), sizeof(name)));
            headers.insert(headers.end(), name, name + 30);
            put32(headers, s.samples);
            put32(headers, static_cast<uint32_t>(stored.size()));
            put32(headers, static_cast<uint32_t>(s.loopStart));
            put32(headers, static_cast<uint32_t>(s.loopEnd));
            put32(headers, sampleMode(s, o));
            put32(headers, static_cast<uint32_t>(s.rate));
            put16(headers, static_cast<uint32_t>(s.volume));
            put16(headers, static_cast<uint32_t>(s.pan));
            put16(headers, static_cast<uint32_t>(s.priority));
            put16(headers, static_cast<uint32_t>(s.channels));
            putFloat(headers, s.minDistance);
            putFloat(headers, s.maxDistance);
            put64(headers, 0);
            headers.insert(headers.end(), sync.begin(), sync.end());
        }
        // A sound that shares the previous one's data has a blank name and adds no bytes. A short
        // compact header has no name to leave blank, so there the data is written for each sound.
        if (!s.sharesPrevious || (o.compact && i > 0)) {
            data.insert(data.end(), stored.begin(), stored.end());
            padTo32(data);
        }
    }
    Bytes out = {'S', 'B', 'K', '4'};
    put32(out, static_cast<uint32_t>(sounds.size()));
    put32(out, static_cast<uint32_t>(headers.size()));
    put32(out, static_cast<uint32_t>(data.size()));
    put32(out, 0x00040001);
    put32(out,
        (o.compact ? 0x2 : 0) | (o.bigEndian ? 0x8 : 0) | (o.mpegPadding == 2 ? 0x20 : 0) |
            (o.mpegPadding == 4 ? 0x40 : 0));
    put64(out, o.id);
    out.insert(out.end(), o.hash, o.hash + 16);
    out.insert(out.end(), headers.begin(), headers.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes writeSbk5(const std::vector<Sound>& sounds, const Options& o)
{
    // The header names one kind for every sound: another kind's data would be
    // decoded as that kind.
    for (const Sound& s : sounds)
        if (s.kind != sounds[0].kind)
            return {};
    Bytes headers, names, data;
    std::string text;
    // The name section is a table of 32-bit offsets, one per sound, followed by the texts. Offsets
    // count from the section's start: names "a" and "bc" give 2 * 4 = 8 and 8 + 2 = 10.
    for (const Sound& s : sounds) {
        put32(names, static_cast<uint32_t>(sounds.size() * 4 + text.size()));
        text += s.name;
        text.push_back('\0');
    }
    names.insert(names.end(), text.begin(), text.end());
    for (const Sound& s : sounds) {
        struct Chunk {
            uint32_t type;
            Bytes body;
        };
        std::vector<Chunk> chunks;
        // A rate outside the table leaves index 0 and adds a type 2 chunk with the real value.
        // Channel counts without a code do the same through a type 1 chunk.
        const int* rate = std::find(kRates, kRates + 11, s.rate);
        uint64_t rateIndex = rate == kRates + 11 ? 0 : static_cast<uint64_t>(rate - kRates);
        if (rate == kRates + 11) {
            Bytes b;
            put32(b, static_cast<uint32_t>(s.rate));
            chunks.push_back({2, b});
        }
        uint64_t code = 0;
        switch (s.channels) {
        case 1: code = 0; break;
        case 2: code = 1; break;
        case 6: code = 2; break;
        case 8: code = 3; break;
        default: chunks.push_back({1, Bytes {static_cast<uint8_t>(s.channels)}});
        }
        if (s.loop) {
            Bytes b;
            put32(b, static_cast<uint32_t>(s.loopStart));
            put32(b, static_cast<uint32_t>(s.loopEnd));
            chunks.push_back({3, b});
        }
        if (!s.syncs.empty()) {
            Bytes b;
            putSyncEntries(b, s, !o.unnamedSyncs);
            chunks.push_back({o.unnamedSyncs ? 5u : 4u, b});
        }
        // Bit 0 tells that chunks follow; then come 4 bits of rate index, 2 of channel code, 27 of
        // data offset in 32-byte units and 30 of sample count. A 44100 Hz stereo sound without
        // chunks at offset 64 has 8 << 1 | 1 << 5 | 2 << 7 = 304 below its sample count. padTo32
        // after each sound keeps the division exact.
        const uint64_t packed = (chunks.empty() ? 0 : 1) | rateIndex << 1 | code << 5 |
            uint64_t(data.size() / 32) << 7 | uint64_t(s.samples) << 34;
        put64(headers, packed);
        for (size_t c = 0; c < chunks.size(); ++c) {
            // Bit 0 says another chunk follows, bits 1 to 24 hold the body size, and the type
            // starts at bit 25. A lone loop chunk gives 8 << 1 | 3 << 25.
            put32(headers,
                (c + 1 < chunks.size() ? 1u : 0u) | static_cast<uint32_t>(chunks[c].body.size()) << 1 |
                    chunks[c].type << 25);
            headers.insert(headers.end(), chunks[c].body.begin(), chunks[c].body.end());
        }
        const Bytes stored = storedData(s, o, 4);  // SBK5 frames are always 4-byte aligned
        data.insert(data.end(), stored.begin(), stored.end());
        padTo32(data);
    }
    Bytes out = {'S', 'B', 'K', '5'};
    put32(out, 1);
    put32(out, static_cast<uint32_t>(sounds.size()));
    put32(out, static_cast<uint32_t>(headers.size()));
    put32(out, static_cast<uint32_t>(names.size()));
    put32(out, static_cast<uint32_t>(data.size()));
    put32(out, sounds.empty() ? 2u : static_cast<uint32_t>(sounds[0].kind));
    put32(out, 0);
    put32(out, o.bigEndian ? 1u : 0u);
    put64(out, o.id);
    out.insert(out.end(), o.hash, o.hash + 16);
    out.insert(out.end(), headers.begin(), headers.end());
    out.insert(out.end(), names.begin(), names.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Walks the chunks in whatever order they come. A file that cannot be opened reads as empty and
// fails as not a WAV file. The fields of out may already be changed when the result is false.
bool readWav(const std::string& path, Wav* out, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4)) {
        *error = path + ": not a WAV file";
        return false;
    }
    bool format = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = get32(&b[at + 4]);
        const size_t body = at + 8;
        // Compared with what is left rather than added to body, so a huge size cannot wrap around.
        if (size > b.size() - body)
            break;
        if (!std::memcmp(&b[at], "fmt ", 4) && size >= 16) {
            const uint32_t tag = get16(&b[body]);
            out->channels = static_cast<int>(get16(&b[body + 2]));
            out->rate = static_cast<int>(get32(&b[body + 4]));
            out->bits = static_cast<int>(get16(&b[body + 14]));
            out->isFloat = tag == 3;
            format = tag == 1 || tag == 3;
        } else if (!std::memcmp(&b[at], "data", 4)) {
            out->data.assign(b.begin() + static_cast<long>(body), b.begin() + static_cast<long>(body + size));
        }
        // Chunk bodies are padded to an even length: a body of 5 bytes moves on by 6.
        at = body + size + (size & 1);
    }
    if (!format || out->channels < 1 || (out->bits != 8 && out->bits != 16 && !(out->isFloat && out->bits == 32))) {
        *error = path + ": only 8-bit, 16-bit or float PCM WAV files are packed";
        return false;
    }
    return true;
}

namespace {

// The frames of a run of MPEG audio: calls frame(offset, size) for each,
// skipping bytes between them. False when a header is not one the banks
// play (layers II and III of MPEG-1, 2 and 2.5).
template <typename Frame> bool walkMpeg(const Bytes& frames, int* channels, int* rate, uint32_t* samples, Frame frame)
{
    static const int kBitrates[2][3][16] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
                                                {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
                                                {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
            {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
            {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
    static const int kFrequencies[3] = {44100, 48000, 32000};
    *samples = 0;
    size_t at = 0;
    while (at + 4 <= frames.size()) {
        const uint8_t* h = &frames[at];
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
            ++at;  // padding between frames
            continue;
        }
        const int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        const int layer = 4 - ((h[1] >> 1) & 3);
        const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
        // Refuses layer I, reserved values, and bit rate index 0, free format, whose frame length
        // the header does not give. Frames before this one have already gone to the callback.
        if (version == 1 || layer == 4 || layer < 2 || rateIndex == 3 || bitrateIndex == 0 || bitrateIndex == 15)
            return false;
        const bool lsf = version != 3;
        const int frequency = kFrequencies[rateIndex] >> (version == 3 ? 0 : (version == 2 ? 1 : 2));
        const int bitrate = kBitrates[lsf ? 1 : 0][layer - 1][bitrateIndex] * 1000;
        const int perFrame = layer == 3 && lsf ? 576 : 1152;
        // An MPEG-1 layer III frame at 128 kbit/s and 44100 Hz takes 144 * 128000 / 44100 = 417
        // bytes, or 418 with the padding bit set.
        const int size = perFrame / 8 * bitrate / frequency + ((h[2] >> 1) & 1);
        if (*samples == 0) {
            *channels = (h[3] >> 6) == 3 ? 1 : 2;
            *rate = frequency;
        }
        *samples += static_cast<uint32_t>(perFrame);
        // A last frame cut off by the end of the data is passed on with the bytes that exist, and
        // its samples count in full.
        frame(at, std::min(static_cast<size_t>(size), frames.size() - at), layer);
        at += static_cast<size_t>(size);
    }
    return *samples > 0;
}

}  // namespace

bool measureMpeg(const Bytes& frames, int* channels, int* rate, uint32_t* samples)
{
    return walkMpeg(frames, channels, rate, samples, [](size_t, size_t, int) {});
}

// Copies the frames without whatever lay between them and pads each afresh, so old padding does
// not add up. With a multiple of 4, a 417-byte first frame gets 3 zeros and ends at 420. The
// walk's result is not used: a refused header ends the copy after the frames before it.
Bytes padMpegFrames(const Bytes& frames, int multiple)
{
    Bytes out;
    int channels = 0, rate = 0;
    uint32_t samples = 0;
    walkMpeg(frames, &channels, &rate, &samples, [&](size_t at, size_t size, int layer) {
        out.insert(out.end(), frames.begin() + static_cast<long>(at), frames.begin() + static_cast<long>(at + size));
        if (layer == 3)  // layer II frames are never padded
            while (multiple > 1 && out.size() % static_cast<size_t>(multiple))
                out.push_back(0);
    });
    return out;
}

// Appends one tab-separated line per sound to text, checking the fixed part of each header against
// the section size before reading it. Lines already added stay when a later header makes it return
// false.
bool listBank(const Bytes& b, std::string* text)
{
    char line[400];
    if (b.size() >= 48 && !std::memcmp(b.data(), "SBK4", 4)) {
        const uint32_t count = get32(&b[4]), block = get32(&b[8]);
        if (uint64_t(block) + 48 > b.size())
            return false;
        const bool compact = get32(&b[20]) & 2;
        size_t h = 48;
        // Kept from sound 0, because the 8-byte headers of a compact bank do not carry them.
        std::string firstName;
        uint32_t firstMode = 0, firstRate = 0, firstChannels = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (compact && i > 0) {
                if (h + 8 > 48 + block)
                    return false;
                std::snprintf(line, sizeof line, "%u\t%s\tmode 0x%x\t%u ch\t%u Hz\t%u samples\t%u bytes\n", i,
                    firstName.c_str(), firstMode, firstChannels, firstRate, get32(&b[h]), get32(&b[h + 4]));
                h += 8;
            } else {
                if (h + 80 > 48 + block)
                    return false;
                const uint32_t size = get16(&b[h]);
                // The stated size moves h to the next header, so one below the fixed part would
                // land inside this header, and 0 would not move at all.
                if (size < 80)
                    return false;
                const std::string name(
                    reinterpret_cast<const char*>(&b[h + 2]), strnlen(reinterpret_cast<const char*>(&b[h + 2]), 30));
                firstName = name, firstMode = get32(&b[h + 48]), firstRate = get32(&b[h + 52]),
                firstChannels = get16(&b[h + 62]);
                std::snprintf(line, sizeof line, "%u\t%s\tmode 0x%x\t%u ch\t%u Hz\t%u samples\t%u bytes\n", i,
                    name.c_str(), firstMode, firstChannels, firstRate, get32(&b[h + 32]), get32(&b[h + 36]));
                h += size;
            }
            *text += line;
        }
        return true;
    }
    if (b.size() >= 60 && !std::memcmp(b.data(), "SBK5", 4)) {
        const uint32_t count = get32(&b[8]), block = get32(&b[12]), nameSize = get32(&b[16]);
        if (uint64_t(block) + nameSize + 60 > b.size())
            return false;
        const uint8_t* names = &b[60 + block];
        size_t h = 60;
        for (uint32_t i = 0; i < count; ++i) {
            if (h + 8 > 60 + block)
                return false;
            uint64_t packed = get32(&b[h]) | uint64_t(get32(&b[h + 4])) << 32;
            h += 8;
            // Steps over the chunks by their sizes without reading the bodies.
            for (bool more = packed & 1; more;) {
                if (h + 4 > 60 + block)
                    return false;
                const uint32_t word = get32(&b[h]);
                h += 4 + ((word >> 1) & 0xFFFFFF);
                more = word & 1;
            }
            std::string name;
            // Both the table slot and the offset it holds are checked against the name section; a
            // sound failing either is listed with an empty name.
            if (nameSize >= (i + 1) * 4) {
                const uint32_t at = get32(names + i * 4);
                if (at < nameSize)
                    name.assign(reinterpret_cast<const char*>(names + at),
                        strnlen(reinterpret_cast<const char*>(names + at), nameSize - at));
            }
            // The 4-bit field can hold 11 to 15, past the table's end; those print as 0 Hz.
            const int rateIndex = (packed >> 1) & 15;
            std::snprintf(line, sizeof line, "%u\t%s\tcodec %u\t%d ch\t%d Hz\t%u samples\n", i, name.c_str(),
                get32(&b[24]), (int[]) {1, 2, 6, 8}[(packed >> 5) & 3], rateIndex <= 10 ? kRates[rateIndex] : 0,
                static_cast<uint32_t>(packed >> 34));
            *text += line;
        }
        return true;
    }
    return false;
}

}  // namespace sbk
