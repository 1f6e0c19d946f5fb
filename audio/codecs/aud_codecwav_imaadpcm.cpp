/*
 * Expands IMA ADPCM blocks into 16-bit PCM and works out how many bytes a block needs. A block
 * opens with a 4-byte header per channel that restarts the predictor and step index, so blocks
 * decode independently of each other. Both block decoders check the block size first, then pass
 * 4-bit codes through Channel::next, which carries the running state from sample to sample.
 */
#include "audio/codecs/aud_codecwav.h"

namespace AUD {

namespace {

const int STEPS[89] = {7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73,
    80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724,
    796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871,
    5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623,
    27086, 29794, 32767};
// The sign bit (8) does not affect the step, so both halves match: magnitudes 0 to 3 lower the
// index by one, 4 to 7 raise it by 2 to 8.
const int INDEX_MOVES[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
const int MAX_STEP_INDEX = 88;

// Inline here, not only the member below: the checked build's -O1 called
// the member for every sample the decoding loops make.
inline int nextPredictor(unsigned int code, int predictor, int step)
{
    // The lone eighth of a step is added even for magnitude 0. Code 5 at step 16 gives 2 + 4 + 16
    // = 22, and code 13, the same with the sign bit, gives -22.
    int diff = step >> 3;
    if (code & 1)
        diff += step >> 2;
    if (code & 2)
        diff += step >> 1;
    if (code & 4)
        diff += step;
    predictor += (code & 8) ? -diff : diff;
    return predictor < -32768 ? -32768 : (predictor > 32767 ? 32767 : predictor);
}

// One channel's running predictor and step index.
struct Channel {
    int predictor;
    int index;

    bool readHeader(const unsigned char* header)
    {
        predictor = static_cast<short>(readLE16(header));
        index = header[2];
        // A larger index would make next() read past the end of STEPS.
        return index <= MAX_STEP_INDEX;
    }

    short next(unsigned int code)
    {
        // The stereo decoder passes a shifted byte that may still hold the other code in its high
        // bits.
        code &= 15;
        predictor = nextPredictor(code, predictor, STEPS[index]);
        // Moved only after the predictor has used the current step, so this code's move first
        // affects the following code.
        index += INDEX_MOVES[code];
        index = index < 0 ? 0 : (index > MAX_STEP_INDEX ? MAX_STEP_INDEX : index);
        return static_cast<short>(predictor);
    }
};

}  // namespace

int CodecWav::decodeIMAADPCMNibble(unsigned int code, int predictor, int step)
{
    return nextPredictor(code, predictor, step);
}

unsigned int CodecWav::imaBlockBytes(unsigned int samplesPerBlock, int channels)
{
    if (samplesPerBlock == 0 || channels <= 0)
        return 0;
    // The header's predictor is itself the first sample, so one code fewer is stored.
    const unsigned int codes = samplesPerBlock - 1;
    // Stereo codes come in 8-byte groups, 4 bytes per channel, and a partial group counts in full:
    // 10 samples leave 9 codes per channel, so 8 + 16 = 24 bytes.
    if (channels == 2)
        return 8 + (codes + 7) / 8 * 8;
    return static_cast<unsigned int>(channels) * (4 + (codes + 1) / 2);
}

AUD_RESULT CodecWav::decodeIMAADPCMChannel(const unsigned char* source, short* destination, int blocks,
    unsigned int blockSize, unsigned int samplesPerBlock, int stride)
{
    // A block too small for its samples would be read past its end.
    if (samplesPerBlock == 0 || blockSize < imaBlockBytes(samplesPerBlock, 1))
        return AUD_ERR_FILE_BAD;
    for (int b = 0; b < blocks; ++b, source += blockSize) {
        Channel ch;
        if (!ch.readHeader(source))
            return AUD_ERR_FILE_BAD;
        *destination = static_cast<short>(ch.predictor);
        destination += stride;
        const unsigned char* codes = source + 4;
        for (unsigned int i = 0; i + 1 < samplesPerBlock; ++i) {
            // The low four bits of a byte hold the earlier sample.
            const unsigned int code = (i & 1) ? (codes[i / 2] >> 4) : (codes[i / 2] & 15);
            *destination = ch.next(code);
            destination += stride;
        }
    }
    return AUD_OK;
}

AUD_RESULT CodecWav::decodeIMAADPCMStereo(
    const unsigned char* source, short* destination, int blocks, unsigned int blockSize, unsigned int samplesPerBlock)
{
    if (samplesPerBlock == 0 || blockSize < imaBlockBytes(samplesPerBlock, 2))
        return AUD_ERR_FILE_BAD;
    for (int b = 0; b < blocks; ++b, source += blockSize) {
        Channel left, right;
        if (!left.readHeader(source) || !right.readHeader(source + 4))
            return AUD_ERR_FILE_BAD;
        *destination++ = static_cast<short>(left.predictor);
        *destination++ = static_cast<short>(right.predictor);
        const unsigned char* group = source + 8;
        for (unsigned int remaining = samplesPerBlock - 1; remaining;) {
            // The last group may be partly used; its leftover codes are ignored.
            const unsigned int n = remaining < 8 ? remaining : 8;
            for (unsigned int i = 0; i < n; ++i) {
                const unsigned int shift = (i & 1) * 4;
                *destination++ = left.next(group[i / 2] >> shift);
                *destination++ = right.next(group[4 + i / 2] >> shift);
            }
            group += 8;
            remaining -= n;
        }
    }
    return AUD_OK;
}

}  // namespace AUD
