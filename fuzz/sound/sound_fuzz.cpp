// Every codec through createSound from memory, as the game opens its sounds:
// the first byte picks the codec (or lets every codec probe), a whole sample
// or a stream read a little, and whether the rest is the file or an
// instrument bank that a short MIDI song plays with. Seeds stay small (short
// modules, sounds of a tenth of a second), so one input takes milliseconds.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio/codecs/it_codec.h"
#include "audio/codecs/midi_codec.h"
#include "audio/codecs/mod_codec.h"
#include "audio/codecs/music_reader.h"
#include "audio/codecs/s3m_codec.h"
#include "audio/codecs/xm_codec.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"
#include "fuzz/common/fuzztarget.h"
#include "tests/audio/codecs/encoder_test_tools.h"
#include "tests/audio/codecs/midi/midi_test_tools.h"
#include "tools/sbk/bank/sbk_bank.h"

namespace {

const unsigned int MODE_CREATESAMPLE = 0x100;
const unsigned int MODE_CREATESTREAM = 0x80;
const unsigned int MODE_OPENMEMORY = 0x800;
const unsigned int MODE_OPENONLY = 0x2000;
// Probe every codec, then AIFF, FLAC, MPEG, Ogg Vorbis and WAV alone.
const int kTypes[] = {0, 1, 6, 12, 13, 19};
const int kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);
// Selector bits above the codec choice.
const int kStream = kTypeCount;
const int kBankMode = 2 * kTypeCount;

// What one input may hold at once, and in one block, once the system is up.
// A sample the size of a long song (a mutated length, tempo or delta time)
// is refused at its allocation instead of rendered: the failure path is what
// such an input is worth testing, and rendering it costs seconds. While
// fuzzing, a block stays below what the address sanitizer maps and unmaps on
// its own, and an input's whole hold below what takes longer to clear than to
// decode; the replay leaves room for its seeds' songs rendered whole.
#ifdef ZARVO_FUZZING
const size_t kBlockCap = 120 * 1024;
const size_t kLiveCap = 2 * 1024 * 1024;
#else
const size_t kBlockCap = 256 * 1024;
const size_t kLiveCap = 8 * 1024 * 1024;
#endif
// The mixer thread allocates too.
std::atomic<bool> s_capped {false};
std::atomic<size_t> s_live {0};

void* cappedAlloc(unsigned int size, unsigned int, const char*)
{
    if (s_capped && (size > kBlockCap || s_live + size > kLiveCap))
        return nullptr;
    void* block = malloc(size);
    if (block)
        s_live += malloc_usable_size(block);
    return block;
}

void cappedFree(void* block, unsigned int, const char*)
{
    if (block)
        s_live -= malloc_usable_size(block);
    free(block);
}

void* cappedRealloc(void* block, unsigned int size, unsigned int type, const char* source)
{
    if (!block)
        return cappedAlloc(size, type, source);
    const size_t old = malloc_usable_size(block);
    if (s_capped && (size > kBlockCap || s_live - old + size > kLiveCap))
        return nullptr;
    void* moved = realloc(block, size);
    if (moved) {
        s_live -= old;
        s_live += malloc_usable_size(moved);
    }
    return moved;
}

AUD::System* audio()
{
    static AUD::System* system = [] {
        if (AUD::Memory_Initialize(nullptr, 0, cappedAlloc, cappedRealloc, cappedFree, AUD_MEMORY_ALL) != AUD_OK)
            abort();
        AUD::System* made = new AUD::System;
        if (AUD::System_Create(made) != AUD_OK || made->setOutput(2) != AUD_OK ||  // the silent output
            made->init(8, AUD::AUD_INIT_STREAM_FROM_UPDATE, nullptr) != AUD_OK)
            abort();
        s_capped = true;
        return made;
    }();
    return system;
}

std::string seed(int selector, const std::string& file)
{
    return std::string(1, char(selector)) + file;
}

std::string asString(const codectest::Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A file made by an encoder program, empty when the program is missing.
std::string encoded(const std::string& command, const std::string& name)
{
    char pattern[] = "/tmp/zarvo-fuzz-soundXXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir)
        return std::string();
    const std::string path = std::string(dir) + "/" + name;
    std::string bytes;
    const std::string line = "cd '" + std::string(dir) + "' && " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) == 0) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return bytes;
}

void addEncoded(std::vector<FuzzSeed>& seeds, int selector, const std::string& command, const std::string& name)
{
    const std::string bytes = encoded(command, name);
    if (!bytes.empty())
        seeds.push_back({name, seed(selector, bytes)});
}

// A DLS bank of two sines, a melodic instrument and a drum kit.
miditest::Bytes instrumentBank()
{
    miditest::Bank bank;
    miditest::Wave sine;
    sine.data = miditest::sine16(40, 10);
    sine.ws.loop = true;
    sine.ws.loopLength = 400;
    miditest::Wave drum = sine;
    drum.data = miditest::sine16(16, 20);
    drum.ws.loop = false;
    bank.waves = {sine, drum};
    miditest::Instrument lead;
    lead.regions.resize(1);
    lead.regions[0].blocks = {{0, 0, 0x0206, 0, -200000000}, {0, 0, 0x020A, 0, 50000000}, {1, 0, 0x0003, 0, 3000000}};
    miditest::Instrument kit = lead;
    kit.bank = 0x80000000u;
    kit.regions[0].wave = 1;
    bank.instruments = {lead, kit};
    return miditest::writeDLS(bank);
}

// A file of this process's own under the temporary folder, rewritten on
// demand and removed at exit.
class TempFile {
public:
    explicit TempFile(const char* suffix)
        : m_path((std::filesystem::temp_directory_path() / ("zarvo-fuzz-sound-" + std::to_string(getpid()) + suffix))
                     .string())
    {
    }
    ~TempFile() { unlink(m_path.c_str()); }
    const char* write(const void* data, size_t size)
    {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        return m_path.c_str();
    }

private:
    std::string m_path;
};

// Songs find their instruments in this bank, written once.
const char* midiBank()
{
    static TempFile file(".dls");
    static const char* path = [] {
        const miditest::Bytes bank = instrumentBank();
        return file.write(bank.data(), bank.size());
    }();
    return path;
}

// A few notes on a melodic channel and the drums.
miditest::Bytes shortSong()
{
    using miditest::track;
    const miditest::Bytes notes = track({{0, {0xB0, 7, 120}}, {0, {0x90, 60, 100}}, {24, {64, 90}}, {24, {0x80, 60, 0}},
        {0, {0xE0, 0, 80}}, {12, {0x99, 36, 127}}, {12, {0x89, 36, 0}}, {0, {0xB0, 101, 0}}, {0, {100, 0}},
        {0, {6, 12}}, {24, {0x80, 64, 0}}, miditest::endOfTrack(0)});
    return miditest::smf(0, 96, {notes});
}

std::string smallModule(const std::string& name)
{
    return encoded("python3 '" + fuzzSourceDir() + "/fuzz/sound/small_modules.py' .", name);
}

// The codec a song (MIDI or tracker module) belongs to, 0 for other data.
// While fuzzing, songs open as streams, read a little, since a mutated tempo
// or delta time stretches a whole render (or a sample's length scan) to
// hours; and they open with their own codec only, since the platform
// decoder's library would otherwise spend the time loading its own module
// player. Their whole renders and probes are kept to the replayed seeds.
[[maybe_unused]] int songType(const uint8_t* data, size_t size)
{
    if (size >= 4 && memcmp(data, "MThd", 4) == 0)
        return AUD::CodecMIDI::SOUND_TYPE;
    // The modules' own signature checks, every MOD variant included.
    AUD::MusicBytes head;
    if (head.assign(data, std::min<size_t>(size, 1084)) != AUD_OK)
        return 0;
    if (AUD::CodecXM::accepts(head))
        return AUD::CodecXM::SOUND_TYPE;
    if (AUD::CodecIT::accepts(head))
        return AUD::CodecIT::SOUND_TYPE;
    if (AUD::CodecS3M::accepts(head))
        return AUD::CodecS3M::SOUND_TYPE;
    if (AUD::CodecMOD::accepts(head))
        return AUD::CodecMOD::SOUND_TYPE;
    return 0;
}

// The bytes of the ID3 tags (128-byte version 1 blocks, version 2 tags) a
// file starts with, which the tag reader passes over before the other codecs look.
[[maybe_unused]] size_t leadingTags(const uint8_t* data, size_t size)
{
    size_t at = 0;
    for (;;) {
        if (size - at >= 128 && memcmp(data + at, "TAG", 3) == 0) {
            at += 128;
            continue;
        }
        if (size - at < 10 || memcmp(data + at, "ID3", 3) != 0)
            break;
        const uint8_t* h = data + at;
        const size_t body =
            size_t(h[6] & 0x7F) << 21 | size_t(h[7] & 0x7F) << 14 | size_t(h[8] & 0x7F) << 7 | (h[9] & 0x7F);
        const size_t tag = 10 + body + ((h[5] & 0x10) ? 10 : 0);
        if (tag > size - at)
            break;
        at += tag;
    }
    return at;
}

}  // namespace

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    const std::vector<int32_t> stereo = codectest::tones(2, 2000, 16, {0.5, 0.3});
    const std::vector<int32_t> mono24 = codectest::tones(1, 1500, 24, {0.7});
    seeds.push_back({"stereo.ogg", seed(4, asString(codectest::encodeVorbis(2, 22050, stereo, {"TITLE=x"}, 7)))});
    seeds.push_back({"stereo.flac", seed(2, asString(codectest::encodeFlac(2, 22050, 16, stereo, 256, {"A=b"})))});
    seeds.push_back({"mono24.flac", seed(2, asString(codectest::encodeFlac(1, 8000, 24, mono24, 192, {})))});
    const std::string sox = "sox -R -n -r 8000 -c 1 ";
    addEncoded(seeds, 5, sox + "-b 16 tone.wav synth 0.05 sine 440", "tone.wav");
    addEncoded(seeds, 5, sox + "-e ima-adpcm ima.wav synth 0.05 sine 440", "ima.wav");
    addEncoded(seeds, 5, sox + "-b 8 -e unsigned u8.wav synth 0.05 sine 440", "u8.wav");
    addEncoded(seeds, 1, sox + "-b 16 tone.aiff synth 0.05 sine 440", "tone.aiff");
    addEncoded(seeds, 0, sox + "-b 16 tone.wav synth 0.1 sine 440 && lame --quiet -b 32 tone.wav tone.mp3", "tone.mp3");
    addEncoded(seeds, 3,
        "sox -R -n -r 22050 -c 2 -b 16 tone.wav synth 0.1 sine 440 && lame --quiet -V 5 tone.wav vbr.mp3", "vbr.mp3");
    addEncoded(seeds, 3, "sox -R -n -r 32000 -c 1 -b 16 tone.wav synth 0.1 sine 440 && twolame -q tone.wav tone.mp2",
        "tone.mp2");

    // Short modules in the four tracker formats; every codec probes them.
    for (const char* module : {"small.mod", "small.s3m", "small.xm", "small.it"}) {
        const std::string bytes = smallModule(module);
        if (!bytes.empty())
            seeds.push_back({module, seed(0, bytes)});
    }
    // Tags and the formats FFmpeg decodes.
    addEncoded(seeds, 0,
        sox +
            "-b 16 tone.wav synth 0.1 sine 440 && lame --quiet -b 32 --tt Title --ta Artist --tl Album "
            "--ty 2011 --tc Note --add-id3v2 tone.wav id3.mp3",
        "id3.mp3");
    const std::string lavfi = "ffmpeg -loglevel quiet -f lavfi -i sine=frequency=440:duration=0.1:sample_rate=8000 ";
    addEncoded(seeds, 0, lavfi + "-c:a aac -b:a 24k tone.m4a", "tone.m4a");
    // Raw ADTS has no header: the platform's probe names it from three frames in a row.
    addEncoded(seeds, 0,
        "ffmpeg -loglevel quiet -f lavfi -i sine=frequency=440:duration=0.3:sample_rate=8000 "
        "-c:a aac -b:a 24k -f adts tone.aac",
        "tone.aac");
    addEncoded(seeds, 0, lavfi + "-c:a alac alac.m4a", "alac.m4a");
    addEncoded(seeds, 0, lavfi + "-c:a alac -f caf alac.caf", "alac.caf");

    // Small sound banks of both layouts, PCM and IMA ADPCM.
    sbk::Sound tone;
    tone.name = "tone";
    tone.rate = 8000;
    tone.samples = 256;
    for (uint32_t i = 0; i < tone.samples; ++i) {
        const int16_t v = int16_t((i % 32) * 1000 - 16000);
        tone.data.push_back(uint8_t(v & 0xff));
        tone.data.push_back(uint8_t(uint16_t(v) >> 8));
    }
    sbk::Sound loop = tone;
    loop.name = "loop";
    loop.loop = true;
    loop.loopEnd = 255;
    loop.syncs = {{64, "beat"}};
    const sbk::Options options;
    const sbk::Bytes four = sbk::writeSbk4({tone, loop}, options);
    const sbk::Bytes five = sbk::writeSbk5({tone, loop}, options);
    seeds.push_back({"pcm.sbk4", seed(0, std::string(four.begin(), four.end()))});
    seeds.push_back({"pcm.sbk5", seed(0, std::string(five.begin(), five.end()))});
    sbk::Sound ima = tone;
    ima.kind = sbk::IMAADPCM;
    std::vector<int16_t> pcm(tone.samples);
    for (uint32_t i = 0; i < tone.samples; ++i)
        pcm[i] = int16_t(tone.data[2 * i] | (tone.data[2 * i + 1] << 8));
    ima.data = sbk::encodeIma(pcm.data(), tone.samples, 1, true);
    const sbk::Bytes imaBank = sbk::writeSbk4({ima}, options);
    seeds.push_back({"ima.sbk4", seed(0, std::string(imaBank.begin(), imaBank.end()))});
    // An SBK5 bank holds one kind: its looped sound is IMA ADPCM as well.
    sbk::Sound imaLoop = ima;
    imaLoop.name = loop.name;
    imaLoop.loop = loop.loop;
    imaLoop.loopEnd = loop.loopEnd;
    imaLoop.syncs = loop.syncs;
    const sbk::Bytes imaBank5 = sbk::writeSbk5({ima, imaLoop}, options);
    seeds.push_back({"ima.sbk5", seed(0, std::string(imaBank5.begin(), imaBank5.end()))});

    // An instrument bank, and songs of both layouts with tempo changes,
    // running status, controllers, bends and drums.
    const miditest::Bytes dls = instrumentBank();
    seeds.push_back({"bank.dls", seed(0, std::string(dls.begin(), dls.end()))});
    using miditest::track;
    const miditest::Bytes one = shortSong();
    const miditest::Bytes notes = track({{0, {0x90, 60, 100}}, {24, {0x80, 60, 0}}, miditest::endOfTrack(0)});
    const miditest::Bytes two = miditest::smf(1, 48,
        {track({miditest::tempoEvent(0, 300000), {0, {0xFF, 0x03, 1, 'x'}}, miditest::tempoEvent(48, 700000),
             miditest::endOfTrack(48)}),
            notes});
    seeds.push_back({"type0.mid", seed(0, std::string(one.begin(), one.end()))});
    seeds.push_back({"type1.mid", seed(0, std::string(two.begin(), two.end()))});

    // Playlists in their text forms.
    seeds.push_back(
        {"list.m3u", seed(0, "#EXTM3U\n#EXTINF:12,Title\nsong.ogg\n#EXTINF:-1,Radio\nhttp://127.0.0.1/x.mp3\n")});
    seeds.push_back({"list.pls", seed(0, "[playlist]\nFile1=a.ogg\nTitle1=A\nLength1=3\nNumberOfEntries=1\n")});
    seeds.push_back(
        {"list.asx", seed(0, "<asx version=\"3.0\"><entry><ref href=\"a.wma\"/><title>A</title></entry></asx>")});
    seeds.push_back({"list.wpl",
        seed(0,
            "<?wpl version=\"1.0\"?><smil><head><title>L</title></head><body><seq>"
            "<media src=\"a.mp3\"/><media src=\"b&amp;c.ogg\"/></seq></body></smil>")});
    seeds.push_back({"list.xml",
        seed(0,
            "<?xml version=\"1.0\"?>\n<playlist>\n<entry Playstring=\"file:a.ogg\">\n"
            "<Name>A</Name>\n</entry>\n<entry Playstring=\"b.ogg\"/>\n</playlist>\n")});

    // Every sound above opened as a stream as well.
    const size_t whole = seeds.size();
    for (size_t i = 0; i < whole; ++i) {
        std::string bytes = seeds[i].bytes;
        bytes[0] = char(bytes[0] + kStream);
        seeds.push_back({"stream-" + seeds[i].name, bytes});
    }
    // Instrument banks, whole and damaged, that a short song plays with.
    const std::string bank(dls.begin(), dls.end());
    seeds.push_back({"bank-whole.dls", seed(kBankMode, bank)});
    std::string damaged = bank;
    for (size_t at = 12; at < damaged.size(); at += 97)
        damaged[at] = char(0xFF);
    seeds.push_back({"bank-damaged.dls", seed(kBankMode, damaged)});
    seeds.push_back({"bank-cut.dls", seed(kBankMode, bank.substr(0, bank.size() / 2))});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    AUD::System* system = audio();
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof(info);
    info.length = static_cast<unsigned int>(size - 1);
    info.suggestedsoundtype = kTypes[data[0] % kTypeCount];
    info.dlsname = midiBank();
    // A stream holds a few blocks, however high a damaged rate says it runs.
    info.decodebuffersize = 1024;
    bool stream = (data[0] / kStream) & 1;
    bool song = false;
#ifdef ZARVO_FUZZING
    const size_t tags = leadingTags(data + 1, size - 1);
    if (const int type = songType(data + 1 + tags, size - 1 - tags)) {
        stream = song = true;
        // Behind a tag the tag reader goes first.
        info.suggestedsoundtype = tags ? 0 : type;
    }
#endif
    AUD::SoundI* sound = nullptr;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    static const miditest::Bytes bankSong = shortSong();
    if ((data[0] / kBankMode) & 1) {
        static TempFile bankFile(".bank.dls");
        info.dlsname = bankFile.write(data + 1, size - 1);
        info.length = static_cast<unsigned int>(bankSong.size());
        bytes = reinterpret_cast<const char*>(bankSong.data());
    }
    // A song is not prebuffered: its reads below are all it renders, since
    // every tick costs a row's worth of voice work.
    const unsigned int streamMode = MODE_CREATESTREAM | MODE_OPENMEMORY | (song ? MODE_OPENONLY : 0);
    const AUD_RESULT result = stream ? system->createStream(bytes, streamMode, &info, &sound)
                                     : system->createSound(bytes, MODE_CREATESAMPLE | MODE_OPENMEMORY, &info, &sound);
    // ZARVO_FUZZ_LOG shows which inputs open, to check that a seed reaches its codec.
    static const bool log = getenv("ZARVO_FUZZ_LOG") != nullptr;
    if (log)
        fprintf(stderr, "open %s: %d\n", stream ? "stream" : "sample", int(result));
    if (result != AUD_OK || !sound)
        return 0;
    unsigned int length = 0;
    sound->getLength(&length, AUD_TIMEUNIT_PCM);
    char buffer[2048];
    unsigned int read = 0;
    if (song) {
        // A block where the song starts, then one where an order the first
        // byte picks starts: later patterns are reached without playing the
        // song up to them.
        sound->readData(buffer, 1024, &read);
        unsigned int orders = 0;
        AUD::Codec* codec = sound->mCodec;
        if (codec && codec->getLength(&orders, AUD_TIMEUNIT_MODORDER) == AUD_OK && orders > 1 &&
            codec->setPosition(0, data[0] % orders, AUD_TIMEUNIT_MODORDER) == AUD_OK)
            sound->readData(buffer, 1024, &read);
    } else if (stream) {
        for (int i = 0; i < 4 && sound->readData(buffer, sizeof(buffer), &read) == AUD_OK && read > 0; ++i) { }
    }
    sound->release();
    system->update();
    return 0;
}
