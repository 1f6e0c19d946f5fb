/*
 * Reads a binary animation file into one float array per frame. load() empties the object, then
 * readBody() takes the magic, the track headers, the frame count, the rate and the frames in that
 * order, and returns null or the reason for refusal. Each count is checked against the bytes left
 * before memory is asked for, and after a refusal load() logs the reason and clears whatever was
 * built so far.
 */
#include "engine/scene/objanimation.h"

#include <cstring>

#include "engine/platform/file.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

const char MAGIC[] = "QZX1";
// The smallest track header: a length, one name byte, a component count.
const long MIN_TRACK_HEADER = 9;

// Reads sequentially and keeps count of what is left, so no count taken
// from the file can ask for more memory than the file could fill.
struct Reader {
    File* file;
    long left;

    // A request beyond what is left fails without touching the file, and zero bytes succeed
    // without a read. The bytes are deducted before the read, so after a failed read the count no
    // longer matches the file and reading must stop.
    bool bytes(void* out, long n)
    {
        if (n < 0 || n > left)
            return false;
        left -= n;
        return n == 0 || File::read(out, static_cast<size_t>(n), 1, file) == 1;
    }
    // Assembled byte by byte, so the result does not depend on the byte order of the machine.
    bool u32(uint32_t* out)
    {
        unsigned char b[4];
        if (!bytes(b, 4))
            return false;
        *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool f32(float* out)
    {
        uint32_t bits;
        if (!u32(&bits))
            return false;
        memcpy(out, &bits, 4);
        return true;
    }
};

}  // namespace

objAnimation::objAnimation()
    : loaded(0),
      m_trackCount(0),
      m_tracks(nullptr),
      m_widestTrack(0),
      m_frameCount(0),
      m_rate(1.0f),
      m_duration(0.0f),
      m_frames(nullptr),
      m_valuesPerFrame(0)
{
    name[0] = 0;
}

objAnimation::~objAnimation()
{
    clear();
}

// Also has to work on a half-read object: frames not yet read are null pointers. Resetting
// pointers and counts lets a second call find nothing to free.
void objAnimation::clear()
{
    for (uint32_t i = 0; m_tracks && i < m_trackCount; ++i)
        memFree(MEM_MAIN, m_tracks[i].name);
    memFree(MEM_MAIN, m_tracks);
    // m_frameCount can be set while m_frames is null, namely when the tracks have no components,
    // hence the test of both.
    for (uint32_t i = 0; m_frames && i < m_frameCount; ++i)
        memFree(MEM_MAIN, m_frames[i]);
    memFree(MEM_MAIN, m_frames);
    m_tracks = nullptr;
    m_frames = nullptr;
    m_trackCount = m_frameCount = m_widestTrack = m_valuesPerFrame = 0;
    m_duration = 0.0f;
    m_rate = 1.0f;
}

int objAnimation::load(const char* path)
{
    clear();
    File* file = path ? File::open(path, "rb", 0) : nullptr;
    if (!file)
        return 0;
    const long size = File::size(file);
    const char* error = size >= 0 ? readBody(file, size) : "cannot be sized";
    File::close(file);
    if (!error)
        return 1;
    logError("objAnimation::load(^B%s^^): %s; not loaded.\f", path, error);
    clear();
    return 0;
}

const char* objAnimation::readBody(File* file, long size)
{
    static const char* const CUT = "the file ends early";
    Reader in = {file, size};
    // The fifth byte stays zero and ends the string for strcmp().
    char magic[5] = {0};
    uint32_t tracks = 0;
    if (!in.bytes(magic, 4) || strcmp(magic, MAGIC) != 0)
        return "not an animation file";
    if (!in.u32(&tracks))
        return CUT;
    if (tracks == 0)
        return "no tracks";
    // Dividing avoids a product that could overflow: 90 bytes left allow at most 10 tracks.
    if (tracks > static_cast<uint64_t>(in.left / MIN_TRACK_HEADER))
        return "more tracks than the file holds";
    m_tracks = static_cast<objAnimTrack*>(memAlloc(MEM_MAIN, sizeof(objAnimTrack) * tracks));
    memset(m_tracks, 0, sizeof(objAnimTrack) * tracks);
    m_widestTrack = 0;
    uint64_t values = 0;
    // Track records count as present once their name is read, so clear() frees them.
    for (uint32_t i = 0; i < tracks; ++i) {
        uint32_t length = 0;
        if (!in.u32(&length))
            return CUT;
        if (length == 0)
            return "a track without a name";
        if (length > static_cast<uint64_t>(in.left))
            return "a track name longer than the file";
        objAnimTrack& t = m_tracks[i];
        t.name = static_cast<char*>(memAlloc(MEM_MAIN, length + 1));
        // Raised before the name is read, so that a name cut short is freed as well.
        m_trackCount = i + 1;
        if (!in.bytes(t.name, length))
            return CUT;
        t.name[length] = 0;
        if (!in.u32(&t.components))
            return CUT;
        // Component counts 3, 4 and 1 give first values 0, 3 and 7, and 8 values per frame.
        t.firstValue = static_cast<uint32_t>(values);
        values += t.components;
        // A frame takes 4 bytes per value, so the tracks so far must fit at least one frame into
        // the rest of the file.
        if (values > static_cast<uint64_t>(in.left) / 4)
            return "more components than the file holds";
        if (t.components > m_widestTrack)
            m_widestTrack = t.components;
    }
    uint32_t frames = 0;
    float rate = 0.0f;
    if (!in.u32(&frames) || !in.f32(&rate))
        return CUT;
    if (frames == 0)
        return "no frames";
    // The duration below divides by the rate.
    if (rate == 0.0f)
        return "a rate of 0";
    const uint64_t frameBytes = values * 4;
    if (frameBytes && frames > static_cast<uint64_t>(in.left) / frameBytes)
        return "more frames than the file holds";
    // Frames without values take no bytes, so the file cannot show their
    // count; no real file has more frames than bytes.
    if (!frameBytes && frames > static_cast<uint64_t>(size))
        return "more frames than the file has bytes";
    m_rate = rate;
    m_valuesPerFrame = static_cast<uint32_t>(values);
    m_frameCount = frames;
    // The duration spans the gaps between frames: 31 frames at rate 30 last 1 second, and a single
    // frame lasts 0.
    m_duration = static_cast<float>(frames - 1) / rate;
    // Frames without values hold nothing.
    if (!frameBytes)
        return nullptr;
    m_frames = static_cast<float**>(memAlloc(MEM_MAIN, sizeof(float*) * frames));
    // Null entries let clear() run over all frames when a read fails partway.
    memset(m_frames, 0, sizeof(float*) * frames);
    for (uint32_t f = 0; f < frames; ++f) {
        m_frames[f] = static_cast<float*>(memAlloc(MEM_MAIN, frameBytes));
        unsigned char* raw = reinterpret_cast<unsigned char*>(m_frames[f]);
        if (!in.bytes(raw, static_cast<long>(frameBytes)))
            return CUT;
        // Little-endian on disk; decoded in place.
        for (uint64_t v = 0; v < values; ++v) {
            const unsigned char* b = raw + v * 4;
            const uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            memcpy(&m_frames[f][v], &bits, 4);
        }
    }
    return nullptr;
}
