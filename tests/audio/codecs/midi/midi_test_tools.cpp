/*
 * Builds test input byte by byte in memory: DLS banks as nested little-endian RIFF chunks, and
 * MIDI files with big-endian headers. Contents are assembled from the inside out, because a
 * chunk's length comes before its body. Little is checked on the way, so a test can also describe
 * odd or incomplete files and get them written as asked.
 */
#include "midi_test_tools.h"

#include "../scratch_files.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "../codec_test_tools.h"

namespace miditest {

using codectest::putChunk;
using codectest::putLE16;
using codectest::putLE32;

// The four-character type is the start of the chunk's body and so counts in its length. Shorter
// names need padding, as in "rgn ", because four characters are always read.
void putList(Bytes& b, const char* type, const Bytes& body)
{
    Bytes list(type, type + 4);
    list.insert(list.end(), body.begin(), body.end());
    putChunk(b, "LIST", list);
}

namespace {

// The fixed fields take 20 bytes, so a looped sample declares at least that size and the loop
// record starts exactly where the declared size ends. A larger size is filled with zeros: 24 puts
// the record at offset 24.
Bytes wsmpBody(const WaveSample& ws)
{
    Bytes b;
    const uint32_t size = ws.loop ? std::max<uint32_t>(ws.size, 20) : ws.size;
    putLE32(b, size);
    putLE16(b, ws.unity);
    putLE16(b, static_cast<uint16_t>(ws.fine));
    putLE32(b, static_cast<uint32_t>(ws.attenuation));
    putLE32(b, 0);
    putLE32(b, ws.loop ? 1 : 0);
    while (b.size() < size)
        b.push_back(0);
    if (ws.loop) {
        putLE32(b, 16);
        putLE32(b, 0);
        putLE32(b, ws.loopStart);
        putLE32(b, ws.loopLength);
    }
    return b;
}

// An 8-byte header with its own size and the block count, then 12 bytes per block; four blocks
// make a body of 56 bytes.
Bytes art1(const std::vector<Block>& blocks)
{
    Bytes b;
    putLE32(b, 8);
    putLE32(b, static_cast<uint32_t>(blocks.size()));
    for (const Block& k : blocks) {
        putLE16(b, k.source);
        putLE16(b, k.control);
        putLE16(b, k.destination);
        putLE16(b, k.transform);
        putLE32(b, static_cast<uint32_t>(k.scale));
    }
    Bytes out;
    putChunk(out, "art1", b);
    return out;
}

// The name is stored with its terminating zero, so "drum" takes five bytes. The result is a
// complete LIST chunk, which callers append as it is.
Bytes info(const std::string& name)
{
    Bytes inam(name.begin(), name.end());
    inam.push_back(0);
    Bytes chunk;
    putChunk(chunk, "INAM", inam);
    Bytes out;
    putList(out, "INFO", chunk);
    return out;
}

}  // namespace

// Regions refer to waves by index, so the pool must be written in the order of bank.waves.
Bytes writeDLS(const Bank& bank)
{
    Bytes body;
    Bytes colh;
    putLE32(colh, static_cast<uint32_t>(bank.instruments.size()));
    putChunk(body, "colh", colh);
    putChunk(body, "vers", Bytes(8, 0));
    Bytes lins;
    for (const Instrument& in : bank.instruments) {
        Bytes ins;
        Bytes insh;
        putLE32(insh, static_cast<uint32_t>(in.regions.size()));
        putLE32(insh, in.bank);
        putLE32(insh, in.program);
        putChunk(ins, "insh", insh);
        Bytes lrgn;
        for (const Region& r : in.regions) {
            Bytes rgn;
            Bytes rgnh;
            putLE16(rgnh, r.keyLow);
            putLE16(rgnh, r.keyHigh);
            // The velocity range is fixed at 0 to 127, so the key alone tells regions apart.
            putLE16(rgnh, 0);
            putLE16(rgnh, 127);
            putLE16(rgnh, 0);
            putLE16(rgnh, r.keyGroup);
            putChunk(rgn, "rgnh", rgnh);
            if (r.hasWsmp)
                putChunk(rgn, "wsmp", wsmpBody(r.ws));
            Bytes wlnk;
            putLE16(wlnk, 0);
            putLE16(wlnk, 0);
            putLE32(wlnk, 1);
            putLE32(wlnk, r.wave);
            putChunk(rgn, "wlnk", wlnk);
            // Without blocks the whole list is left out, rather than written with a count of zero.
            if (!r.blocks.empty())
                putList(rgn, "lart", art1(r.blocks));
            putList(lrgn, "rgn ", rgn);
        }
        putList(ins, "lrgn", lrgn);
        if (!in.blocks.empty())
            putList(ins, "lart", art1(in.blocks));
        const Bytes i = info(in.name);
        ins.insert(ins.end(), i.begin(), i.end());
        putList(lins, "ins ", ins);
    }
    putList(body, "lins", lins);
    Bytes ptbl;
    putLE32(ptbl, 8);
    putLE32(ptbl, static_cast<uint32_t>(bank.waves.size()));
    for (size_t i = 0; i < bank.waves.size(); ++i)
        putLE32(ptbl, 0);
    putChunk(body, "ptbl", ptbl);
    Bytes wvpl;
    for (const Wave& w : bank.waves) {
        Bytes wave;
        // Optional, so that a test can produce a wave with no format chunk.
        if (w.hasFmt) {
            Bytes fmt;
            putLE16(fmt, w.tag);
            putLE16(fmt, w.channels);
            putLE32(fmt, w.rate);
            // Bytes per second: 44100 Hz, one channel and 16 bits give 88200.
            putLE32(fmt, w.rate * w.channels * w.bits / 8);
            putLE16(fmt, static_cast<uint16_t>(w.channels * w.bits / 8));
            putLE16(fmt, w.bits);
            putChunk(wave, "fmt ", fmt);
        }
        if (w.hasWsmp)
            putChunk(wave, "wsmp", wsmpBody(w.ws));
        putChunk(wave, "data", w.data);
        const Bytes i = info(w.name);
        wave.insert(wave.end(), i.begin(), i.end());
        putList(wvpl, "wave", wave);
    }
    putList(body, "wvpl", wvpl);
    Bytes file = {'R', 'I', 'F', 'F'};
    // The extra 4 is the form type, which body does not contain. The id and this field are not
    // counted, so the file is 8 bytes longer than the value.
    putLE32(file, static_cast<uint32_t>(body.size() + 4));
    file.insert(file.end(), {'D', 'L', 'S', ' '});
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Whole cycles let the end join the start without a step when looped. At 44100 Hz a period of 100
// samples sounds at 441 Hz and one of 30 at 1470 Hz. The amplitude must fit 16 signed bits.
Bytes sine16(int period, int cycles, int amplitude)
{
    Bytes b;
    for (int i = 0; i < period * cycles; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * i / period);
        putLE16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v))));
    }
    return b;
}

// Scans byte by byte instead of walking the chunks, so it reaches nested ones but can also match
// sample data. Returns the offset of the id, not of the body; the search starts after the 12-byte
// RIFF header, so 0 can only mean not found.
size_t findChunk(const Bytes& file, const char* id)
{
    for (size_t i = 12; i + 4 <= file.size(); ++i)
        if (std::memcmp(file.data() + i, id, 4) == 0)
            return i;
    return 0;
}

std::string scratchFile(const std::string& name)
{
    return scratchdir::path(name);
}

void save(const std::string& path, const Bytes& bytes)
{
    codectest::saveBytes(path, bytes);
}

}  // namespace miditest

namespace miditest {

// Seven bits per byte, highest group first, with the top bit set on all but the last: 200 becomes
// 0x81 0x48, and 0 is a single zero byte.
Bytes varLen(uint32_t value)
{
    Bytes out {static_cast<uint8_t>(value & 0x7F)};
    while (value >>= 7)
        out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

// Returns the events without the MTrk header, which smf() adds. Event bytes are copied untouched,
// so running status works and the caller must supply the end of track.
Bytes track(const std::vector<Event>& events)
{
    Bytes body;
    for (const Event& e : events) {
        const Bytes d = varLen(e.delta);
        body.insert(body.end(), d.begin(), d.end());
        body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    }
    return body;
}

namespace {
void putBE(Bytes& b, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

// Tracks are taken as raw bytes and their lengths written as they are, so a damaged track can be
// passed in too.
Bytes smf(int format, int division, const std::vector<Bytes>& tracks)
{
    Bytes b = {'M', 'T', 'h', 'd'};
    putBE(b, 6, 4);
    putBE(b, static_cast<uint32_t>(format), 2);
    putBE(b, static_cast<uint32_t>(tracks.size()), 2);
    putBE(b, static_cast<uint32_t>(division), 2);
    for (const Bytes& t : tracks) {
        b.insert(b.end(), {'M', 'T', 'r', 'k'});
        putBE(b, static_cast<uint32_t>(t.size()), 4);
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

// The tempo is stored in three bytes, so 500000 becomes 07 A1 20 and bits above the 24th are lost.
Event tempoEvent(uint32_t delta, uint32_t micros)
{
    return {delta,
        {0xFF, 0x51, 0x03, static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8),
            static_cast<uint8_t>(micros)}};
}

Event endOfTrack(uint32_t delta)
{
    return {delta, {0xFF, 0x2F, 0x00}};
}

}  // namespace miditest
