#ifndef CODEC_TEST_TOOLS_H
#define CODEC_TEST_TOOLS_H

// Helpers of the file-codec tests: instances made as the registry makes
// them, files over test bytes or disk files, the create path's probe order
// with the tag reader's list handed over, RIFF writing, and a recording
// stand-in for the sound layer's sync points.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_file.h"

namespace codectest {

using Bytes = std::vector<uint8_t>;

// A zeroed pool instance with the base constructed and the description copied.
AUD::Codec* makeInstance(const AUD_CODEC_DESCRIPTION_EX* description);
// Releases an instance without closing its file (a declined probe).
void releaseKeepingFile(AUD::Codec* codec);

// Files from the pool, freed by the codec's release or by freeFile.
AUD::File* memoryFile(const Bytes& bytes, bool seekable = true);
AUD::File* diskFile(const std::string& path);
void freeFile(AUD::File* file);

// Opens `file` with one codec; null with *result set when it declines.
// Codecs that play on a system's channels (the tracker songs) are given one.
AUD::Codec* openWith(const AUD_CODEC_DESCRIPTION_EX* description, AUD::File* file, unsigned int mode,
    AUD_RESULT* result, AUD::SystemI* system = nullptr);
// Tries the tag reader, WAV, Ogg Vorbis, AIFF, FLAC and MPEG codecs in
// priority order as the create
// path does; the accepting codec owns the file and the tags.
AUD::Codec* createSound(AUD::File* file, unsigned int mode, AUD_RESULT* result);

// Reads the whole sound through the base in pieces of `piece` bytes.
AUD_RESULT readAll(AUD::Codec* codec, unsigned int piece, Bytes* out);
std::vector<int16_t> asSamples(const Bytes& bytes);

struct Tag {
    int type;
    int datatype;
    std::string name;
    Bytes data;
};
std::vector<Tag> tagsOf(AUD::Codec* codec);
// A text tag's data up to its terminator.
inline std::string text(const Tag& tag)
{
    return tag.data.empty() ? std::string() : std::string(reinterpret_cast<const char*>(tag.data.data()));
}

// RIFF building: chunks are id, size and data, padded to even.
void putLE16(Bytes& b, uint32_t v);
void putLE32(Bytes& b, uint32_t v);
void putChunk(Bytes& b, const char* id, const Bytes& data);
Bytes riff(const char* form, const Bytes& chunks);
// A "fmt " chunk body of 16 bytes (or 20 with cbSize and samples per block).
Bytes fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits);

// Offset and size of the first chunk `id` inside a RIFF file (false if none).
bool findChunk(const Bytes& file, const char* id, size_t* offset, uint32_t* size);

// The sound layer's stand-in: records sync points, adopts arrays, and a
// fake DSP codec pool with WAV or MPEG unit instances.
struct RecordingHost {
    struct Point {
        uint32_t offset;
        unsigned int unit;
        std::string name;
        bool linked;
    };
    std::vector<Point> points;
    int renumbered = 0;
    std::vector<void*> adopted;
    std::vector<AUD::Codec*> units[3];
    std::vector<int> initCalls;  // kind, block samples, count per call
    int maxCodecs = 0;
    unsigned char sharedBlock[4096] = {};

    void install();
    static void uninstall();
    ~RecordingHost();
};

}  // namespace codectest

#endif
