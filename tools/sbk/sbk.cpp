// Packs WAV (and MPEG audio) files into one SBK4 or SBK5 sound bank, or
// lists the subsounds of a bank.
//
//   sbk pack [-4|-5] [-pcm|-adpcm|-mpeg] [-loop] [-sync NAME@SAMPLE]... OUT FILE|-dir DIR...
//   sbk list BANK
//
// -loop and -sync apply to the file that follows them; -dir DIR adds every
// .wav file of DIR in name order (the subsound index is that order). -mpeg
// encodes the WAV files that follow with lame (layer III, 128 kbit/s);
// .mp2/.mp3 files keep their frames as MPEG subsounds. SBK5 banks hold one
// kind, so every file of an SBK5 bank must end up the same kind.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/sbk/bank/sbk_bank.h"

namespace {

// Turns audio files into one sound bank, or prints what a bank contains. For packing, the
// arguments are expanded into a flat list and read left to right; each input file becomes an
// sbk::Sound through loadSound, and the collected sounds go to the bank writer in one call.
// Nothing is written until every input has loaded, so a failed load leaves an existing output file
// as it was. Loaders return false with a message in *error, which pack prints. Exit status is 0
// for success, 1 for a failed operation and 2 for bad arguments.
int usage()
{
    std::fprintf(stderr,
        "usage: sbk pack [-4|-5] [-pcm|-adpcm|-mpeg] [-loop] [-sync NAME@SAMPLE]... OUT FILE|-dir DIR...\n"
        "       sbk list BANK\n");
    return 2;
}

// The directory is cut before the dot is sought, so a dot in a directory name has no effect:
// "a.b/hit.x.wav" gives "hit.x".
std::string stem(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The size test must come first, since s.size() - n would wrap for a string shorter than the tail.
// Case matters: ".WAV" does not match ".wav".
bool endsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

enum Encoding { PCM, ADPCM, MPEG };

// Fills everything but the name. A file that cannot be opened reads as empty and so ends in the
// same "no frames" error.
bool loadMpeg(const std::string& path, sbk::Sound* sound, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    sound->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    sound->kind = sbk::MPEG;
    if (!sbk::measureMpeg(sound->data, &sound->channels, &sound->rate, &sound->samples)) {
        *error = path + ": no MPEG audio frames";
        return false;
    }
    return true;
}

// The WAV file as MPEG layer III frames made by lame (no tag frame, so the
// first frame is audio).
bool encodeMpeg(const std::string& path, sbk::Sound* sound, std::string* error)
{
    // mkstemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char temp[] = "/tmp/sbk-XXXXXX";
    const int fd = mkstemp(temp);
    if (fd == -1) {
        *error = "cannot make a scratch file";
        return false;
    }
    // Only the reserved name is needed, as lame opens the file by path.
    close(fd);
    const std::string command = "lame --quiet -t -b 128 '" + path + "' '" + temp + "'";
    const bool encoded = std::system(command.c_str()) == 0;
    const bool loaded = encoded && loadMpeg(temp, sound, error);
    // Removal can follow at once because loadMpeg has already read the whole file into memory.
    std::remove(temp);
    if (!encoded)
        *error = path + ": lame could not encode it (is lame installed?)";
    return loaded;
}

// The extension wins over the encoding: .mp2 and .mp3 files keep their frames even after -pcm or
// -adpcm.
bool loadSound(const std::string& path, Encoding encoding, sbk::Sound* sound, std::string* error)
{
    sound->name = stem(path);
    if (endsWith(path, ".mp2") || endsWith(path, ".mp3"))
        return loadMpeg(path, sound, error);
    if (encoding == MPEG)
        return encodeMpeg(path, sound, error);
    const bool adpcm = encoding == ADPCM;
    sbk::Wav wav;
    if (!sbk::readWav(path, &wav, error))
        return false;
    sound->channels = wav.channels;
    sound->rate = wav.rate;
    const uint32_t width = static_cast<uint32_t>(wav.bits / 8);
    // Bytes divided by the size of one sample across all channels: 176400 bytes of 16-bit stereo
    // are 176400 / (2 * 2) = 44100 samples per channel.
    sound->samples = static_cast<uint32_t>(wav.data.size() / (width * static_cast<uint32_t>(wav.channels)));
    if (adpcm && wav.bits == 16) {
        std::vector<int16_t> pcm(wav.data.size() / 2);
        // Low byte first, whatever the host's byte order: bytes 00 80 become 0x8000, which is
        // -32768.
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>(wav.data[2 * i] | wav.data[2 * i + 1] << 8);
        // The stereo layout chosen here must agree with Options::imaStandardStereo, which pack
        // leaves at its default of true.
        sound->data = sbk::encodeIma(pcm.data(), sound->samples, wav.channels, true);
        sound->kind = sbk::IMAADPCM;
        return true;
    }
    if (adpcm) {
        *error = path + ": IMA ADPCM is made from 16-bit WAV files only";
        return false;
    }
    sound->data = wav.data;
    sound->kind = wav.isFloat ? sbk::FLOAT32 : (wav.bits == 8 ? sbk::PCM8 : sbk::PCM16);
    if (wav.bits == 8)
        for (uint8_t& b : sound->data)
            b ^= 0x80;  // banks store signed 8-bit
    return true;
}

// Subdirectories are not searched. An unreadable directory gives an empty list, just like one
// without .wav files.
std::vector<std::string> wavFilesIn(const std::string& dir)
{
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (endsWith(e->d_name, ".wav"))
                files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    // readdir promises no order, so sorting keeps subsound indexes repeatable. The comparison is
    // by character: "10.wav" comes before "2.wav".
    std::sort(files.begin(), files.end());
    return files;
}

int pack(int argc, char** argv)
{
    int version = 4;
    Encoding encoding = PCM;
    bool loop = false;
    std::vector<std::pair<uint32_t, std::string>> syncs;
    std::string out;
    std::vector<sbk::Sound> sounds;
    std::vector<std::string> args;
    // Directories are expanded first, so the parsing loop sees their files as if typed in place. A
    // -loop or -sync before -dir therefore reaches only the first file of that directory.
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-dir") && i + 1 < argc) {
            const std::vector<std::string> files = wavFilesIn(argv[++i]);
            if (files.empty()) {
                std::fprintf(stderr, "sbk: no .wav files in %s\n", argv[i]);
                return 1;
            }
            args.insert(args.end(), files.begin(), files.end());
        } else
            args.push_back(argv[i]);
    }
    argc = static_cast<int>(args.size());
    // The encoding stays in force for later files until changed, while the version holds for the
    // whole bank and its last setting wins.
    for (int i = 0; i < argc; ++i) {
        const std::string arg = args[i];
        if (arg == "-4" || arg == "-5")
            version = arg[1] - '0';
        else if (arg == "-pcm")
            encoding = PCM;
        else if (arg == "-adpcm")
            encoding = ADPCM;
        else if (arg == "-mpeg")
            encoding = MPEG;
        else if (arg == "-loop")
            loop = true;
        else if (arg == "-sync" && i + 1 < argc) {
            const std::string spec = args[++i];
            const size_t at = spec.find('@');
            if (at == std::string::npos)
                return usage();
            // "hit@4410" is stored as (4410, "hit"), the sample position first.
            syncs.emplace_back(static_cast<uint32_t>(std::stoul(spec.substr(at + 1))), spec.substr(0, at));
        } else if (!arg.empty() && arg[0] == '-')
            return usage();
        else if (out.empty())
            out = arg;
        else {
            sbk::Sound sound;
            std::string error;
            if (!loadSound(arg, encoding, &sound, &error)) {
                std::fprintf(stderr, "sbk: %s\n", error.c_str());
                return 1;
            }
            sound.loop = loop;
            // loopEnd is the index of the last sample, inclusive: 44100 samples give 44099. The
            // test for zero keeps the unsigned subtraction from wrapping.
            sound.loopEnd = sound.samples ? static_cast<int32_t>(sound.samples - 1) : 0;
            sound.syncs = syncs;
            // Both are cleared so that they don't carry over to the next file.
            loop = false;
            syncs.clear();
            sounds.push_back(sound);
        }
    }
    if (out.empty() || sounds.empty())
        return usage();
    // writeSbk5 returns no bytes for mixed kinds, so checking here gives a message naming the
    // first sound that differs, before the output is opened.
    if (version == 5)
        for (const sbk::Sound& s : sounds)
            if (s.kind != sounds[0].kind) {
                std::fprintf(stderr, "sbk: %s: an SBK5 bank holds one kind of data\n", s.name.c_str());
                return 1;
            }
    sbk::Options options;
    options.mpegPadding = 4;  // layer III frames start on 4-byte boundaries, as SBK5 banks have them
    const sbk::Bytes bank = version == 5 ? sbk::writeSbk5(sounds, options) : sbk::writeSbk4(sounds, options);
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
    // A failed open also shows up here, since writing to an unopened stream sets its fail state.
    if (!file) {
        std::fprintf(stderr, "sbk: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && !std::strcmp(argv[1], "pack"))
        return pack(argc - 2, argv + 2);
    if (argc == 3 && !std::strcmp(argv[1], "list")) {
        std::ifstream in(argv[2], std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const sbk::Bytes bank((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string text;
        if (!sbk::listBank(bank, &text)) {
            std::fprintf(stderr, "sbk: %s: not a readable sound bank\n", argv[2]);
            return 1;
        }
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    return usage();
}
