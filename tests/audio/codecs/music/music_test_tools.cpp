/*
 * Turns a Module description into the bytes of a MOD, S3M or XM file, opens such bytes through a
 * codec description, and reads back what the resulting song plays. The writers append to a Bytes
 * buffer in file order and patch offsets that become known later. OpenSong wires codec, memory
 * file and system together before calling the codec's open, so tests drive the song by ticks or by
 * rendered frames. Two lazily built silent systems are shared between songs. The remaining helpers
 * query voices, copy sample data, measure pitch, and open damaged copies of a module.
 */
#include "music_test_tools.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/channels/aud_channeli.h"
#include "audio/channels/aud_channelreal.h"
#include "audio/core/aud_file_memory.h"
#include "audio/core/aud_global.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"

namespace musictest {

namespace {

// High byte first: the MOD header's 16-bit fields are big-endian, unlike those of S3M and XM.
void putBE16(Bytes& b, unsigned int v)
{
    put8(b, static_cast<int>(v >> 8 & 0xFF));
    put8(b, static_cast<int>(v & 0xFF));
}

// Keeps the bytes in the same object as the file that reads them, so the pointer given to open
// stays valid as long as the file lives.
class OwnedMemoryFile : public AUD::MemoryFile {
public:
    Bytes bytes;
};

// Songs play their voices on a system's channels and units: one silent,
// non-real-time system at 44.1 kHz serves every song of the tests.
class TestSystem {
public:
    explicit TestSystem(unsigned int flags = 0)
    {
        // An early return leaves ready false, which the accessors below turn into a null system.
        if (AUD::System_Create(&system) != AUD_OK)
            return;
        // Output and format are chosen before init, which starts the system with them.
        system.setOutput(4);
        system.setSoftwareFormat(44100, 2, 0, 0, 1);
        if (system.init(16, flags, nullptr) == AUD_OK)
            ready = true;
    }
    ~TestSystem() { system.release(); }
    AUD::System system;
    bool ready = false;
};

}  // namespace

AUD::SystemI* testSystem()
{
    // Built on the first call and shared by later ones; a failed init is not retried, and each
    // call then returns null.
    static TestSystem shared;
    return shared.ready ? shared.system.address() : nullptr;
}

AUD::SystemI* filteringTestSystem()
{
    // A separate object from testSystem's, so songs on the plain system are unaffected by the 0x8
    // flag.
    static TestSystem shared(0x8);
    return shared.ready ? shared.system.address() : nullptr;
}

namespace {

}  // namespace

// The first period / 2 samples of a cycle are high and the rest low, so each boundary between
// cycles is one rising crossing. squareWave(32, 64) gives 2048 samples, 16 high and 16 low in
// turn.
std::vector<int16_t> squareWave(int period, int cycles)
{
    std::vector<int16_t> pcm;
    for (int c = 0; c < cycles; ++c)
        for (int i = 0; i < period; ++i)
            pcm.push_back(i < period / 2 ? 24000 : -24000);
    return pcm;
}

Module basicSong(int patterns, int channels, int rows)
{
    Module m;
    m.channels = channels;
    // Module starts with the order list {0}; without the clear, pattern 0 would be played twice.
    m.orders.clear();
    for (int i = 0; i < patterns; ++i) {
        m.patterns.emplace_back(rows, channels);
        m.orders.push_back(i);
    }
    SampleDef s;
    s.pcm = squareWave(32, 64);
    // The loop spans the whole sample, 2048 frames or 64 full cycles, so the wave continues
    // unbroken across the loop point.
    s.loopLength = 32 * 64;
    m.samples.push_back(s);
    return m;
}

int amigaPeriod(int note)
{
    // Notes outside 1 to 108, among them 0 for none and 255 for a cut, give period 0, which a MOD
    // cell reads as no note. Note 13 takes table entry 36.
    return note >= 1 && note <= 108 ? static_cast<int>(AUD::MusicSong::s_periodTable[note + 23]) : 0;
}

// Writes the 31 sample headers, the order table, the signature, the patterns and then the sample
// data, with no offsets to patch because MOD finds each part by the sizes before it. A cell's
// volume has no place in the format and is dropped.
Bytes writeMOD(const Module& m)
{
    Bytes b;
    putText(b, m.name, 20);
    for (int i = 0; i < 31; ++i) {
        const SampleDef* s = i < static_cast<int>(m.samples.size()) ? &m.samples[i] : nullptr;
        putText(b, s ? "sample" + std::to_string(i) : "", 22);
        // Lengths and loop points count 16-bit words: 2048 samples are stored as 1024.
        putBE16(b, s ? static_cast<unsigned int>(s->pcm.size() / 2) : 0);
        put8(b, s ? s->finetune & 15 : 0);
        put8(b, s ? s->volume : 0);
        putBE16(b, s ? s->loopStart / 2 : 0);
        // A loop of one word is how MOD marks a sample without a loop.
        putBE16(b, s && s->loopLength ? s->loopLength / 2 : 1);
    }
    put8(b, static_cast<int>(m.orders.size()));
    put8(b, 127);
    // The table has 128 entries however many orders are played; the count written above says how
    // many are used.
    for (int i = 0; i < 128; ++i)
        put8(b, i < static_cast<int>(m.orders.size()) ? m.orders[i] : 0);
    // The tag is four characters and tells the reader the channel count: 4 gives "M.K.", 6 gives
    // "6CHN", 12 gives "12CH".
    const std::string signature = m.channels == 4 ? "M.K."
        : m.channels < 10                         ? std::to_string(m.channels) + "CHN"
                                                  : std::to_string(m.channels) + "CH";
    putText(b, signature, 4);
    for (const Pattern& p : m.patterns)
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < m.channels; ++c) {
                // MOD patterns have 64 rows, so a shorter Pattern is filled up with empty cells
                // and a longer one is cut.
                const Cell cell = r < p.rows ? p.cells[r][c] : Cell {};
                const int period = amigaPeriod(cell.note);
                // The instrument number is split over two bytes. Instrument 0x12, period 856
                // (0x358), effect 0xC and parameter 0x20 become 13 58 2C 20.
                put8(b, (cell.instrument & 0xF0) | (period >> 8));
                put8(b, period & 0xFF);
                put8(b, (cell.instrument & 0x0F) << 4 | (cell.effect & 0x0F));
                put8(b, cell.parameter);
            }
    // An odd last sample is left out, so the data matches the length in words given in the header.
    // Only the high byte of each value is stored, as signed 8-bit.
    for (const SampleDef& s : m.samples)
        for (size_t i = 0; i < (s.pcm.size() & ~size_t(1)); ++i)
            put8(b, s.pcm[i] >> 8);
    return b;
}

namespace {
// Overwrites two bytes already in the buffer; at + 1 must lie below its size.
void setLE16(Bytes& b, size_t at, unsigned int v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// S3M pointers count 16-byte paragraphs, so whatever they point to must start on such a boundary.
void align16(Bytes& b)
{
    while (b.size() % 16)
        put8(b, 0);
}
}  // namespace

// Writes a 96-byte header with channel settings, then orders, a pointer table, pans, sample
// headers, patterns and sample data. Pointers start as zeros and are patched once their target's
// position is known, so the table must be in place before the first header.
Bytes writeS3M(const Module& m)
{
    Bytes b;
    putText(b, m.name, 28);
    put8(b, 0x1A);
    put8(b, 16);
    put8(b, 0);
    put8(b, 0);
    putLE16(b, static_cast<unsigned int>(m.orders.size()));
    putLE16(b, static_cast<unsigned int>(m.samples.size()));
    putLE16(b, static_cast<unsigned int>(m.patterns.size()));
    putLE16(b, 0);
    putLE16(b, 0x1320);
    putLE16(b, 2);
    putText(b, "SCRM", 4);
    put8(b, 64);
    put8(b, m.speed);
    put8(b, m.tempo);
    put8(b, 0xB0);
    put8(b, 0);
    put8(b, 0xFC);
    while (b.size() < 64)
        put8(b, 0);
    // Even channels get the left settings 0 to 7 and odd ones the right settings from 8; four
    // channels give 0, 8, 1, 9. The value 255 marks a channel as unused.
    for (int i = 0; i < 32; ++i)
        put8(b, i < m.channels ? (i % 2 ? 8 + i / 2 : i / 2) : 255);
    for (int o : m.orders)
        put8(b, o);
    const size_t samplePointers = b.size();
    for (size_t i = 0; i < m.samples.size() + m.patterns.size(); ++i)
        putLE16(b, 0);
    // These entries have bit 5 but not bit 4 set, so the pans that follow from the channel
    // settings stay in force.
    for (int i = 0; i < 32; ++i)
        put8(b, i < m.channels ? 0x20 | (i % 2 ? 12 : 3) : 0);
    std::vector<size_t> headers;
    for (size_t i = 0; i < m.samples.size(); ++i) {
        align16(b);
        headers.push_back(b.size());
        // With one order, sample and pattern the first header would start at 96 + 1 + 4 + 32 =
        // 133; it is padded to 144 and stored as paragraph 9.
        setLE16(b, samplePointers + 2 * i, static_cast<unsigned int>(b.size() / 16));
        const SampleDef& s = m.samples[i];
        put8(b, 1);
        putText(b, "", 12);
        put8(b, 0);
        putLE16(b, 0);  // data paragraph, set below
        putLE32(b, static_cast<unsigned int>(s.pcm.size()));
        putLE32(b, s.loopStart);
        // S3M stores the loop's end, one past its last frame, rather than its length.
        putLE32(b, s.loopStart + s.loopLength);
        put8(b, s.volume);
        put8(b, 0);
        put8(b, 0);
        put8(b, (s.loopLength ? 1 : 0) | (s.sixteen ? 4 : 0));
        putLE32(b, s.c2speed);
        putText(b, "", 12);
        putText(b, "sample" + std::to_string(i), 28);
        putText(b, "SCRS", 4);
    }
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        align16(b);
        setLE16(b, samplePointers + 2 * (m.samples.size() + p), static_cast<unsigned int>(b.size() / 16));
        const size_t start = b.size();
        putLE16(b, 0);
        const Pattern& pattern = m.patterns[p];
        // Writes one packed entry: a byte with the channel and flags for the fields that follow,
        // then those fields. An empty cell writes nothing. Volume 0 is a real value, so only a
        // negative one counts as absent.
        auto entry = [&b](int c, const Cell& cell) {
            const bool note = cell.note || cell.instrument, volume = cell.volume >= 0,
                       effect = cell.effect || cell.parameter;
            if (!note && !volume && !effect)
                return;
            put8(b, c | (note ? 0x20 : 0) | (volume ? 0x40 : 0) | (effect ? 0x80 : 0));
            if (note) {
                // Octave in the high nibble, semitone in the low: note 49 becomes 0x40. A cut is
                // 254, and 255 means an instrument without a note.
                put8(b, cell.note == 255 ? 254 : cell.note ? ((cell.note - 1) / 12) << 4 | (cell.note - 1) % 12 : 255);
                put8(b, cell.instrument);
            }
            if (volume)
                put8(b, cell.volume);
            if (effect) {
                put8(b, cell.effect);
                put8(b, cell.parameter);
            }
        };
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; r < pattern.rows && c < m.channels; ++c)
                entry(c, pattern.cells[r][c]);
            // Extras follow the row's ordinary cells, so a reader meets them as later entries for
            // the same channel.
            for (const Pattern::Extra& e : pattern.extra)
                if (e.row == r)
                    entry(e.channel, e.cell);
            // Zero ends the row. It cannot be mistaken for an entry, since a written entry has at
            // least one flag bit set.
            put8(b, 0);
        }
        // The length counts its own two bytes: a pattern without entries is 2 + 64 = 66.
        setLE16(b, start, static_cast<unsigned int>(b.size() - start));
    }
    for (size_t i = 0; i < m.samples.size(); ++i) {
        align16(b);
        const size_t paragraph = b.size() / 16;
        // The data paragraph has 24 bits, the top byte stored before the low word.
        b[headers[i] + 13] = static_cast<uint8_t>(paragraph >> 16);
        setLE16(b, headers[i] + 14, paragraph & 0xFFFF);
        for (int16_t v : m.samples[i].pcm) {
            // Flipping the top bit turns signed values into the unsigned form S3M uses: 93 becomes
            // 0xDD and -94 becomes 0x22.
            if (m.samples[i].sixteen)
                putLE16(b, static_cast<uint16_t>(v) ^ 0x8000);
            else
                put8(b, (v >> 8) ^ 0x80);
        }
    }
    return b;
}

Bytes writeXM(const Module& m)
{
    Bytes b;
    putText(b, "Extended Module: ", 17);
    putText(b, m.name, 20);
    put8(b, 0x1A);
    putText(b, "writer", 20);
    putLE16(b, 0x0104);
    // Counted from this field on: 4 bytes of size, eight 16-bit fields and 256 order bytes make
    // 276.
    putLE32(b, 276);
    putLE16(b, static_cast<unsigned int>(m.orders.size()));
    putLE16(b, 0);
    putLE16(b, static_cast<unsigned int>(m.channels));
    putLE16(b, static_cast<unsigned int>(m.patterns.size()));
    putLE16(b, static_cast<unsigned int>(m.samples.size()));
    putLE16(b, m.linear ? 1 : 0);
    putLE16(b, static_cast<unsigned int>(m.speed));
    putLE16(b, static_cast<unsigned int>(m.tempo));
    for (int i = 0; i < 256; ++i)
        put8(b, i < static_cast<int>(m.orders.size()) ? m.orders[i] : 0);
    for (const Pattern& p : m.patterns) {
        putLE32(b, 9);
        put8(b, 0);
        putLE16(b, static_cast<unsigned int>(p.rows));
        // Packed cells are gathered apart because their total size is written ahead of them.
        Bytes data;
        for (int r = 0; r < p.rows; ++r)
            for (int c = 0; c < m.channels; ++c) {
                const Cell& cell = p.cells[r][c];
                const int note = cell.note == 255 ? 97 : cell.note;
                const int volume = cell.volume < 0 ? 0 : cell.volume;
                // A lone 0x80 is a packing byte announcing no fields. Other cells are written as
                // five plain bytes, which works because a note up to 97 leaves bit 7 clear.
                if (!note && !cell.instrument && !volume && !cell.effect && !cell.parameter) {
                    put8(data, 0x80);
                    continue;
                }
                put8(data, note);
                put8(data, cell.instrument);
                put8(data, volume);
                put8(data, cell.effect);
                put8(data, cell.parameter);
            }
        putLE16(b, static_cast<unsigned int>(data.size()));
        b.insert(b.end(), data.begin(), data.end());
    }
    for (size_t i = 0; i < m.samples.size(); ++i) {
        const SampleDef& s = m.samples[i];
        const size_t start = b.size();
        // Each sample gets an instrument of its own. The fields from here to the sample header add
        // up to 243 bytes, this size included.
        putLE32(b, 243);
        putText(b, "instrument" + std::to_string(i), 22);
        put8(b, 0);
        putLE16(b, 1);
        putLE32(b, 40);
        for (int n = 0; n < 96; ++n)
            put8(b, 0);
        const std::vector<std::pair<int, int>> none;
        const auto& env = i < m.volumeEnvelopes.size() ? m.volumeEnvelopes[i] : none;
        for (int k = 0; k < 12; ++k) {
            putLE16(b, k < static_cast<int>(env.size()) ? env[k].first : 0);
            putLE16(b, k < static_cast<int>(env.size()) ? env[k].second : 0);
        }
        for (int k = 0; k < 24; ++k)
            putLE16(b, 0);
        put8(b, static_cast<int>(env.size()));
        put8(b, 0);
        // Absent points (-1) are stored as 0; the flag byte below decides whether they count. An
        // envelope with a sustain point but no loop has flags 1 | 2 = 3.
        put8(b, std::max(0, m.sustainPoint));
        put8(b, std::max(0, m.loopStartPoint));
        put8(b, std::max(0, m.loopEndPoint));
        put8(b, 0);
        put8(b, 0);
        put8(b, 0);
        put8(b, env.empty() ? 0 : 1 | (m.sustainPoint >= 0 ? 2 : 0) | (m.loopStartPoint >= 0 ? 4 : 0));
        put8(b, 0);
        for (int k = 0; k < 4; ++k)
            put8(b, 0);  // no auto-vibrato
        putLE16(b, static_cast<unsigned int>(m.fadeout));
        putLE16(b, 0);
        while (b.size() < start + 243)
            put8(b, 0);
        const unsigned int width = s.sixteen ? 2 : 1;
        // Length and loop fields are in bytes, so 16-bit frames count double. An Ogg stream is 4
        // bytes longer for the word written before it.
        putLE32(b,
            s.ogg.empty() ? static_cast<unsigned int>(s.pcm.size()) * width
                          : static_cast<unsigned int>(s.ogg.size() + 4));
        putLE32(b, s.loopStart * width);
        putLE32(b, s.loopLength * width);
        put8(b, s.volume);
        put8(b, s.finetune);
        put8(b, (s.loopLength ? (s.pingpong ? 2 : 1) : 0) | (s.sixteen ? 0x10 : 0));
        put8(b, s.pan);
        put8(b, s.relativeNote);
        put8(b, 0);
        putText(b, "sample" + std::to_string(i), 22);
        if (!s.ogg.empty()) {
            putLE32(b, 0);
            b.insert(b.end(), s.ogg.begin(), s.ogg.end());
            continue;
        }
        // XM stores differences, starting from 0 for each sample. They wrap: going from 93 to -94
        // is -187, stored as 0x45, and adding that modulo 256 gives -94 again.
        int previous = 0;
        for (int16_t v : s.pcm) {
            const int value = s.sixteen ? v : v >> 8;
            if (s.sixteen)
                putLE16(b, static_cast<uint16_t>(value - previous));
            else
                put8(b, (value - previous) & 0xFF);
            previous = value;
        }
    }
    return b;
}

OpenSong::OpenSong(
    const AUD_CODEC_DESCRIPTION_EX* description, const Bytes& bytes, unsigned int mode, AUD::SystemI* system)
{
    // The block holds the size the description asks for, but never less than the base codec
    // constructed in it.
    const size_t size = std::max<size_t>(static_cast<size_t>(description->size), sizeof(AUD::Codec));
    codec = new (AUD_Calloc(static_cast<unsigned int>(size))) AUD::Codec();
    // The description is copied, so filling in a default getwaveformat leaves the caller's
    // unchanged.
    codec->mDescription = *description;
    codec->mSystem = system ? system : testSystem();
    if (!codec->mDescription.getwaveformat)
        codec->mDescription.getwaveformat = AUD::Codec::defaultGetWaveFormat;
    OwnedMemoryFile* file = new (AUD_Calloc(sizeof(OwnedMemoryFile))) OwnedMemoryFile();
    file->bytes = bytes;
    // An empty vector may have a null data pointer; one spare byte gives the file a real address
    // while its stated size stays 0.
    if (file->bytes.empty())
        file->bytes.push_back(0);
    file->init(nullptr, static_cast<unsigned int>(bytes.size()), 0);
    // Points into the file's own copy, since the bytes argument may be a temporary.
    file->open(file->bytes.data(), static_cast<unsigned int>(bytes.size()), 0, nullptr);
    codec->mFile = file;
    codec->mState.filehandle = file;
    codec->mState.filesize = static_cast<unsigned int>(bytes.size());
    codec->mMode = codec->mCallerMode = mode;
    // Called last, as the codec reads through the file, size and mode set above. On failure song
    // stays null, so check result before using tick or voice.
    result = codec->mDescription.open(&codec->mState, mode, nullptr);
    song = result == AUD_OK ? AUD::MusicSong::of(&codec->mState) : nullptr;
}

OpenSong::~OpenSong()
{
    codec->release();
}

std::vector<int16_t> OpenSong::render(unsigned int frames)
{
    std::vector<int16_t> out(size_t(frames) * 2);
    unsigned int got = 0;
    // A stereo 16-bit frame is 4 bytes, and got comes back in bytes. A short read shortens the
    // vector, and one that delivers nothing leaves it empty.
    codec->read(out.data(), frames * 4, &got);
    out.resize(got / 2);
    return out;
}

DamageCounts openDamaged(const AUD_CODEC_DESCRIPTION_EX* description, const Bytes& good, size_t step, size_t range)
{
    DamageCounts counts;
    // Cuts run from an empty file up to, but not including, the full one; step must not be 0. The
    // counts cover these cuts and not the random copies below.
    for (size_t cut = 0; cut < good.size(); cut += step) {
        OpenSong open(description, Bytes(good.begin(), good.begin() + cut));
        if (open.result == AUD_OK) {
            ++counts.opened;
            open.render(4000);
        } else {
            ++counts.refused;
        }
    }
    // Seeded from the size, so the same module gets the same changes on each run. Both good and
    // range must be non-empty for the modulo below.
    uint32_t seed = static_cast<uint32_t>(good.size());
    range = std::min(range, good.size());
    for (int i = 0; i < 300; ++i) {
        Bytes bad = good;
        for (int k = 0; k < 6; ++k) {
            seed = seed * 1103515245u + 12345u;
            // Position and value come from the generator's upper bits, as its lowest bits repeat
            // after few steps.
            bad[(seed >> 8) % range] = static_cast<uint8_t>(seed >> 24);
        }
        OpenSong open(description, bad);
        if (open.result == AUD_OK)
            open.render(4000);
    }
    return counts;
}

float voiceFrequency(const AUD::MusicVirtualChannel& voice)
{
    float hz = 0.0f;
    // Without a real channel the result is 0, here and in the volume and position queries.
    if (voice.real)
        voice.channel->getFrequency(&hz);
    return hz;
}

float voiceVolume(const AUD::MusicVirtualChannel& voice)
{
    float volume = 0.0f;
    if (voice.real)
        voice.channel->getVolume(&volume);
    return volume;
}

bool voicePlaying(const AUD::MusicVirtualChannel& voice)
{
    bool playing = false;
    return voice.real && voice.real->isPlaying(&playing, false) == AUD_OK && playing;
}

unsigned int voicePosition(const AUD::MusicVirtualChannel& voice)
{
    unsigned int position = 0;
    if (voice.real)
        voice.channel->getPosition(&position, AUD_TIMEUNIT_PCM);
    return position;
}

std::vector<float> sampleFrames(const AUD::MusicSample& sample)
{
    std::vector<float> out;
    if (!sample.sound)
        return out;
    unsigned int bytes = 0;
    sample.sound->getLength(&bytes, AUD_TIMEUNIT_PCMBYTES);
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    if (sample.sound->lock(0, bytes, &p1, &p2, &l1, &l2) != AUD_OK)
        return out;
    out.resize(l1 / sizeof(float));
    // Copied before unlock, while the pointer is valid. The vector has one float per channel and
    // frame: 1000 stereo frames give 2000.
    std::memcpy(out.data(), p1, out.size() * sizeof(float));
    sample.sound->unlock(p1, p2, l1, l2);
    return out;
}

double crossingRate(const std::vector<int16_t>& stereo, int channel, double rate)
{
    int crossings = 0;
    const size_t frames = stereo.size() / 2;
    // Counting only steps from negative to non-negative gives one per cycle. Over 22050 frames at
    // 44100 Hz, 261 crossings mean 522 Hz.
    for (size_t i = 1; i < frames; ++i)
        if (stereo[(i - 1) * 2 + channel] < 0 && stereo[i * 2 + channel] >= 0)
            ++crossings;
    return frames ? crossings * rate / frames : 0.0;
}

}  // namespace musictest
