#ifndef MPEG_TEST_TOOLS_H
#define MPEG_TEST_TOOLS_H

// Helpers of the MPEG decoder tests: a scratch folder, the reference tools
// (sox, lame, twolame, mpg123) run as programs, WAV reading, signal-to-noise
// ratio, and a writer of hand-made layer III frames.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/codecs/aud_mpeg_framewalker.h"

namespace mpegtest {

// A folder under the system's temp folder, removed with its files at exit.
const std::string& scratchDir();
std::string scratchPath(const std::string& name);

// Runs a shell command quietly; true when it exits with 0.
bool run(const std::string& command);

bool readFile(const std::string& path, std::vector<uint8_t>* data);
bool writeFile(const std::string& path, const std::vector<uint8_t>& data);

struct Wav {
    std::vector<int16_t> pcm;
    int channels = 0;
    int frequency = 0;
};
bool readWav(const std::string& path, Wav* wav);

// Decodes with the reference decoder (no gapless trimming).
bool referenceDecode(const std::string& mp3, Wav* wav);
// Decodes with our frame walker.
bool ourDecode(const std::vector<uint8_t>& data, AUD::MPEGFrameWalker::Output* out);

// 10 log10(signal / error) over the common length; 999 when identical.
double snrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test);
int peak(const std::vector<int16_t>& pcm);
int maxAbsDiff(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from, size_t count);

class BitWriter {
public:
    void put(uint32_t value, int bits);
    void append(const BitWriter& other);
    size_t size() const { return bits_.size(); }
    // Packs into `bytes` bytes, zero-padded; false when the bits do not fit.
    bool pack(size_t bytes, std::vector<uint8_t>* out) const;

private:
    std::vector<uint8_t> bits_;
};

// Huffman code bits of one big-value pair (with escapes and signs) and of
// one count1 quadruple (values -1, 0, 1), from the decoder's own code tables.
void putPair(BitWriter& w, int table, int x, int y);
void putQuad(BitWriter& w, int table, const int v[4]);

// One hand-made layer III granule of one channel.
struct Granule {
    int globalGain = 210;
    int scalefacCompress = 0;
    int blockType = 0;  // window switching when not 0
    int mixedBlock = 0;
    int tableSelect[3] = {0, 0, 0};
    int subblockGain[3] = {0, 0, 0};
    int region0Count = 15;
    int region1Count = 7;
    int preflag = 0;
    int scalefacScale = 0;
    int count1Table = 0;
    int bigValues = 0;
    int part23Extra = 0;  // added to the length of `bits` (damage)
    BitWriter bits;  // scale factors and Huffman data
};

struct FrameSpec {
    bool mpeg1 = true;
    int samplingCode = 0;  // 0..2 as coded in the header
    int bitrateIndex = 9;  // 128 kbit/s (MPEG-1) or 80 kbit/s (MPEG-2)
    int mode = 3;
    int modeExtension = 0;
    int mainDataBegin = 0;
    int scfsi[2] = {0, 0};
    Granule granule[2][2];  // [granule][channel]
};

// A whole frame; false when the main data does not fit its body.
bool buildFrame(const FrameSpec& spec, std::vector<uint8_t>* frame);

}  // namespace mpegtest

#endif
