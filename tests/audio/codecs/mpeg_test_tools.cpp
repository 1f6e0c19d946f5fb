/*
 * Supplies the codec tests with files, decoded PCM and hand-built layer III frames. For whole
 * files, shell commands work in a scratch directory that is shared by the process, and the output
 * of mpg123 is read back from a WAV file to be compared with that of AUD::MPEGFrameWalker. For
 * single frames, putPair and putQuad write Huffman codes into a BitWriter; a granule's bits must
 * be complete before buildFrame, which derives the declared lengths from them and packs header,
 * side information and main data.
 */
#include "mpeg_test_tools.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "audio/codecs/aud_mpeg_huffman.h"

namespace mpegtest {
namespace {

// Owns the temporary directory. If mkdtemp fails, dir stays empty and the destructor removes
// nothing.
struct Scratch {
    std::string dir;
    Scratch()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mpegtest.XXXXXX";
        // mkdtemp overwrites the X characters in place, so it needs a writable, terminated copy.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            dir = buf.data();
    }
    ~Scratch()
    {
        std::error_code ec;
        // Setting MPEGTEST_KEEP to any value, even an empty one, keeps the files for inspection.
        // The error_code overload reports failure without throwing from the destructor.
        if (!dir.empty() && !std::getenv("MPEGTEST_KEEP"))
            std::filesystem::remove_all(dir, ec);
    }
};

uint32_t le32(const uint8_t* p)
{
    // The top byte is widened first because shifting a value of 128 or more by 24 would not fit a
    // signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

const std::string& scratchDir()
{
    // Created on the first call and destroyed at normal program exit, so paths stay valid for the
    // whole test run.
    static Scratch scratch;
    return scratch.dir;
}

std::string scratchPath(const std::string& name)
{
    return scratchDir() + "/" + name;
}

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool readFile(const std::string& path, std::vector<uint8_t>* data)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    data->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        data->insert(data->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // The file is closed even after a short write, and fclose counts too because buffered bytes
    // may fail only when flushed.
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

// Walks the RIFF chunks and returns at the first data chunk that follows a format chunk. Only
// 16-bit samples are accepted; other chunks are stepped over.
bool readWav(const std::string& path, Wav* wav)
{
    std::vector<uint8_t> d;
    if (!readFile(path, &d) || d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0)
        return false;
    size_t pos = 12;
    bool haveFormat = false;
    while (pos + 8 <= d.size()) {
        const uint32_t len = le32(&d[pos + 4]);
        const size_t body = pos + 8;
        // The loop condition ensures body <= d.size(), so the subtraction cannot wrap, whereas
        // body + len might on a small size_t.
        if (len > d.size() - body)
            return false;
        if (std::memcmp(&d[pos], "fmt ", 4) == 0 && len >= 16) {
            if (le16(&d[body + 14]) != 16)
                return false;
            wav->channels = le16(&d[body + 2]);
            wav->frequency = static_cast<int>(le32(&d[body + 4]));
            haveFormat = true;
        } else if (std::memcmp(&d[pos], "data", 4) == 0 && haveFormat) {
            wav->pcm.resize(len / 2);
            for (size_t i = 0; i < wav->pcm.size(); ++i)
                wav->pcm[i] = static_cast<int16_t>(le16(&d[body + 2 * i]));
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes moves pos by 8 + 5 + 1 = 14.
        pos = body + len + (len & 1);
    }
    return false;
}

bool referenceDecode(const std::string& mp3, Wav* wav)
{
    const std::string out = mp3 + ".ref.wav";
    // --no-gapless keeps the encoder delay and padding samples, which mpg123 would otherwise trim
    // and so shift the output.
    return run("mpg123 --no-gapless -q -w '" + out + "' '" + mp3 + "'") && readWav(out, wav);
}

bool ourDecode(const std::vector<uint8_t>& data, AUD::MPEGFrameWalker::Output* out)
{
    return AUD::MPEGFrameWalker::decode(data.data(), data.size(), out);
}

// Covers the common length only. A constant 1000 against 999 gives 10 * log10(1000000) = 60 dB.
double snrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test)
{
    const size_t n = std::min(reference.size(), test.size());
    double signal = 0.0, error = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double r = reference[i];
        const double e = r - test[i];
        signal += r * r;
        error += e * e;
    }
    // Tested before the silent reference, so two silent or empty inputs count as a perfect match.
    if (error == 0.0)
        return 999.0;
    if (signal == 0.0)
        return -999.0;
    return 10.0 * std::log10(signal / error);
}

// The result is an int because a sample of -32768 has the magnitude 32768, which int16_t cannot
// hold.
int peak(const std::vector<int16_t>& pcm)
{
    int p = 0;
    for (int16_t s : pcm)
        p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
}

int maxAbsDiff(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from, size_t count)
{
    int worst = 0;
    for (size_t i = from; i < from + count; ++i) {
        // Two 16-bit samples differ by at most 65535, so 65536 marks a range that runs past either
        // input.
        if (i >= a.size() || i >= b.size())
            return 65536;
        worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    return worst;
}

// Stores one bit per element, highest first: put(5, 3) adds 1, 0, 1. Bits of value above the given
// width are dropped.
void BitWriter::put(uint32_t value, int bits)
{
    for (int i = bits - 1; i >= 0; --i)
        bits_.push_back(static_cast<uint8_t>((value >> i) & 1));
}

void BitWriter::append(const BitWriter& other)
{
    bits_.insert(bits_.end(), other.bits_.begin(), other.bits_.end());
}

// Appends exactly the given number of bytes to out, filling the rest with zero bits. If the bits
// do not fit, out is left untouched.
bool BitWriter::pack(size_t bytes, std::vector<uint8_t>* out) const
{
    if (bits_.size() > bytes * 8)
        return false;
    const size_t start = out->size();
    out->resize(start + bytes, 0);
    // The first bit goes to the top of its byte: bit 9 sets 0x40 in the second byte.
    for (size_t i = 0; i < bits_.size(); ++i)
        if (bits_[i])
            (*out)[start + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return true;
}

// Magnitudes from 15 up are coded as 15 plus an escape of linbits. With 4 linbits, x = 20 sends 5
// and then its sign, before anything of y. Both clipped magnitudes must be below the table's dim,
// or the index lands on another pair.
void putPair(BitWriter& w, int table, int x, int y)
{
    const AUD::MPEGHuffmanCodes& c = AUD::MPEGHuffman::pairCodes(table);
    const int ax = std::min(std::abs(x), 15), ay = std::min(std::abs(y), 15);
    const int v = ax * c.dim + ay;
    w.put(c.codes[v], c.lengths[v]);
    for (int value : {x, y}) {
        if (c.linbits && std::abs(value) >= 15)
            w.put(static_cast<uint32_t>(std::abs(value) - 15), c.linbits);
        if (value)
            w.put(value < 0 ? 1 : 0, 1);
    }
}

void putQuad(BitWriter& w, int table, const int v[4])
{
    const AUD::MPEGHuffmanCodes& c = AUD::MPEGHuffman::quadCodes(table);
    // Only zero or non-zero matters here, with v[0] as the top bit: {1, 0, 0, -1} gives index 9,
    // followed by the sign bits 0 and 1.
    const int index = (v[0] != 0) << 3 | (v[1] != 0) << 2 | (v[2] != 0) << 1 | (v[3] != 0);
    w.put(c.codes[index], c.lengths[index]);
    for (int k = 0; k < 4; ++k)
        if (v[k])
            w.put(v[k] < 0 ? 1 : 0, 1);
}

bool buildFrame(const FrameSpec& spec, std::vector<uint8_t>* frame)
{
    static const int kFreq[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    static const int kRate[2][15] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    const int v = spec.mpeg1 ? 1 : 0;
    const int nch = spec.mode == 3 ? 1 : 2;
    const int granules = spec.mpeg1 ? 2 : 1;
    // The division drops the fraction because the header never sets the padding bit: 128 kbit/s at
    // 44100 Hz gives 417 bytes, not 417.96.
    const int size = (spec.mpeg1 ? 144000 : 72000) * kRate[v][spec.bitrateIndex] / kFreq[v][spec.samplingCode];
    const int sideBytes = spec.mpeg1 ? (nch == 1 ? 17 : 32) : (nch == 1 ? 9 : 17);

    BitWriter side, main;
    // The back pointer is only written, not acted on: this frame's main data still follows its own
    // side information, so the caller must arrange earlier frames to match.
    side.put(static_cast<uint32_t>(spec.mainDataBegin), spec.mpeg1 ? 9 : 8);
    // Private bits bring the side information to whole bytes. For MPEG-1 stereo, 9 + 3 + 2 * 4 + 4
    // * 59 = 256 bits, or 32 bytes.
    side.put(0, spec.mpeg1 ? (nch == 1 ? 5 : 3) : (nch == 1 ? 1 : 2));
    if (spec.mpeg1)
        for (int ch = 0; ch < nch; ++ch)
            side.put(static_cast<uint32_t>(spec.scfsi[ch]), 4);
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
            const Granule& g = spec.granule[gr][ch];
            // part23Extra raises the declared length alone; no bits are added to the main data for
            // it.
            side.put(static_cast<uint32_t>(g.bits.size() + g.part23Extra), 12);
            side.put(static_cast<uint32_t>(g.bigValues), 9);
            side.put(static_cast<uint32_t>(g.globalGain), 8);
            side.put(static_cast<uint32_t>(g.scalefacCompress), spec.mpeg1 ? 4 : 9);
            // Both branches below write 22 bits, so the fields after them keep their position
            // whatever the block type.
            side.put(g.blockType ? 1 : 0, 1);
            if (g.blockType) {
                side.put(static_cast<uint32_t>(g.blockType), 2);
                side.put(static_cast<uint32_t>(g.mixedBlock), 1);
                for (int t = 0; t < 2; ++t)
                    side.put(static_cast<uint32_t>(g.tableSelect[t]), 5);
                for (int s : g.subblockGain)
                    side.put(static_cast<uint32_t>(s), 3);
            } else {
                for (int t : g.tableSelect)
                    side.put(static_cast<uint32_t>(t), 5);
                side.put(static_cast<uint32_t>(g.region0Count), 4);
                side.put(static_cast<uint32_t>(g.region1Count), 3);
            }
            if (spec.mpeg1)
                side.put(static_cast<uint32_t>(g.preflag), 1);
            side.put(static_cast<uint32_t>(g.scalefacScale), 1);
            side.put(static_cast<uint32_t>(g.count1Table), 1);
            main.append(g.bits);
        }
    }
    frame->clear();
    frame->push_back(0xff);
    frame->push_back(spec.mpeg1 ? 0xfb : 0xf3);
    frame->push_back(static_cast<uint8_t>(spec.bitrateIndex << 4 | spec.samplingCode << 2));
    frame->push_back(static_cast<uint8_t>(spec.mode << 6 | spec.modeExtension << 4));
    // Side information goes first, since pack appends. False means that one part did not fit, and
    // the frame then holds only what was written before it.
    return side.pack(static_cast<size_t>(sideBytes), frame) &&
        main.pack(static_cast<size_t>(size - 4 - sideBytes), frame);
}

}  // namespace mpegtest
