/*
 * Parses MPEG audio frame headers and hands frame bodies to the layer II or layer III decoder.
 * decodeHeader checks the four header bytes, stores their fields in the shared state and leaves
 * the body size in pendingFrameSize. decodeFrame uses that pending size, or parses the header
 * itself when there is none, then clears it so that the next frame starts afresh. Sizes in the
 * state exclude the 4 header bytes.
 */
#include "audio/codecs/aud_mpeg_decoder.h"

#include <algorithm>

#include "audio/codecs/aud_mpeg_bitreader.h"
#include "audio/codecs/aud_mpeg_layer2.h"
#include "audio/codecs/aud_mpeg_layer3.h"

namespace AUD {
namespace {

// Three groups of three: MPEG-1, MPEG-2, then MPEG-2.5. decodeHeader builds the index as the 2-bit
// rate code plus 0, 3 or 6.
static const int kFrequencies[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// kbit/s by [lsf][layer - 1][index]; index 0 (free format) and 15 are refused earlier.
static const int kBitrates[2][3][16] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
                                            {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
                                            {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

uint32_t bigEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
        p[3];
}

// Expects a non-negative v and a positive multiple: roundUp(417, 16) is 432.
int roundUp(int v, int to)
{
    return (v + to - 1) / to * to;
}

}  // namespace

MPEGDecoder::MPEGDecoder() : state_(&own_)
{
    initTables();
    own_.frameCount = 0;
    own_.frameOffsets = nullptr;
    own_.reset();
}

void MPEGDecoder::initTables()
{
    MPEGLayer2::init();
    MPEGLayer3::init();
}

int MPEGDecoder::frequencyOf(int samplingIndex)
{
    return samplingIndex >= 0 && samplingIndex < 9 ? kFrequencies[samplingIndex] : 0;
}

int MPEGDecoder::bitrateOf(int lsf, int layer, int bitrateIndex)
{
    if (layer < 1 || layer > 3 || bitrateIndex < 0 || bitrateIndex > 15)
        return 0;
    return kBitrates[lsf ? 1 : 0][layer - 1][bitrateIndex];
}

int MPEGDecoder::frameSizeOf(const MPEGDecoderState& st) const
{
    const int kbps = bitrateOf(st.lsf, st.layer, st.bitrateIndex);
    const int freq = frequencyOf(st.samplingIndex);
    // A low-sampling-frequency layer III frame carries half as many samples, so doubling the
    // divisor halves its size; layer II keeps the full count.
    const int shift = st.layer == 3 ? st.lsf : 0;
    // The body size without the 4-byte header. Layer III at 128 kbit/s and 44100 Hz without
    // padding gives 18432000 / 44100 = 417, less 4 = 413. The sampling index must be valid, since
    // frequencyOf returns 0 otherwise and this would divide by zero.
    return kbps * 144000 / (freq << shift) + st.padding - 4;
}

// Adjusts only the size told to the caller; pendingFrameSize keeps the exact one.
int MPEGDecoder::reportedFrameSize(int size) const
{
    if (!(flags_ & FLAG_SBK_FRAMES))
        return size;
    if (soundChannels_ < 3) {
        if (state_->layer != 3)
            return size;
        if (flags_ & FLAG_PAD2)
            return roundUp(size, 2);
        if (flags_ & FLAG_PAD4)
            return roundUp(size, 4);
        return size;
    }
    // With three or more channels, the size is at least that of the last frame decoded, and header
    // plus body are rounded to 16 bytes together: 413 becomes 417, then 432, and 428 is reported.
    size = std::max(size, state_->previousFrameSize);
    return roundUp(size + 4, 16) - 4;
}

MPEGDecoder::Result MPEGDecoder::decodeHeader(const uint8_t header[4], int* frequency, int* channels, int* frameSize)
{
    MPEGDecoderState& st = *state_;
    const uint32_t h = bigEndian32(header);
    // The eleven sync bits must all be set.
    if ((h & 0xffe00000u) != 0xffe00000u)
        return ERR_FORMAT;
    const int v20 = (h >> 20) & 1;
    const int v19 = (h >> 19) & 1;
    // Of the four version codes, 01 is reserved; 00 is MPEG-2.5, 10 is MPEG-2 and 11 is MPEG-1.
    if (!v20 && v19)
        return ERR_FORMAT;
    const int layer = 4 - static_cast<int>((h >> 17) & 3);
    if (layer != 2 && layer != 3)
        return ERR_FORMAT;
    // The first layer II or III header fixes the layer for this state, even if a later check
    // refuses that header. Afterwards, stray bytes that look like a header of the other layer are
    // rejected.
    if (st.lockedLayer == 0)
        st.lockedLayer = layer;
    if (layer != st.lockedLayer)
        return ERR_FORMAT;
    const int code = (h >> 10) & 3;
    if (code == 3)
        return ERR_FORMAT;

    // From here on the state is overwritten, so a header refused further down still leaves its
    // fields behind, and frequency and channels may already have been written.
    st.headerWord = h;
    st.mpeg25 = !v20;
    st.lsf = v20 ? !v19 : 1;
    st.layer = layer;
    st.samplingIndex = st.mpeg25 ? code + 6 : code + 3 * st.lsf;
    if (frequency)
        *frequency = kFrequencies[st.samplingIndex];
    // The header bit is inverted: 0 means that a 16-bit checksum follows the header.
    st.errorProtection = !((h >> 16) & 1);
    st.bitrateIndex = (h >> 12) & 15;
    st.padding = (h >> 9) & 1;
    st.privateBit = (h >> 8) & 1;
    st.mode = (h >> 6) & 3;
    st.modeExtension = (h >> 4) & 3;
    st.copyright = (h >> 3) & 1;
    st.original = (h >> 2) & 1;
    st.emphasis = h & 3;
    st.channels = st.mode == 3 ? 1 : 2;
    if (channels)
        *channels = st.channels;
    if (st.bitrateIndex == 0 || st.bitrateIndex == 15)
        return ERR_FORMAT;

    if (layer == 2) {
        // These rates have no MPEG-1 layer II allocation table for the mode; the
        // low-sampling-frequency table serves every rate.
        if (!(flags_ & FLAG_SBK_FRAMES) && !st.lsf) {
            const int kbps = bitrateOf(0, 2, st.bitrateIndex);
            if (st.mode != 3 && (kbps == 32 || kbps == 48 || kbps == 56 || kbps == 80))
                return ERR_FORMAT;
            if (st.mode == 3 && kbps > 223)
                return ERR_FORMAT;
        }
        // The extension bits have a meaning only in joint stereo, mode 1.
        if (st.modeExtension != 0 && st.mode != 1)
            return ERR_FORMAT;
    }
    // A caller that passes channels is asking for the count; one that passes null, as decodeFrame
    // does, expects a frame that fits the sound. The comparison is skipped when streamCount_ is
    // nonzero, where a stream's channels may differ from the sound's.
    if (!channels && soundChannels_ > 0 && streamCount_ == 0 && st.channels != soundChannels_)
        return ERR_FORMAT;

    if (layer == 2)
        MPEGLayer2::selectTable(st);
    const int size = frameSizeOf(st);
    if (size < 16 || size > MPEGDecoderState::kMaxBody)
        return ERR_FORMAT;
    // Set only after the checks have passed; a nonzero value tells decodeFrame that the header is
    // already parsed.
    st.pendingFrameSize = size;
    if (frameSize)
        *frameSize = reportedFrameSize(size);
    return OK;
}

int MPEGDecoder::outputStride() const
{
    // In samples: with more than two sound channels, a stream writes into a wider interleaved
    // frame and must step over the other channels.
    return soundChannels_ > 2 ? soundChannels_ : state_->channels;
}

int MPEGDecoder::slotAdvance() const
{
    // The distance in samples between groups of 32 output frames. A mono stream in a two-channel
    // sound has stride 1 but advances 32 * 2 = 64.
    return 32 * std::max(outputStride(), soundChannels_);
}

MPEGDecoder::Result MPEGDecoder::decodeFrame(const uint8_t* frame, size_t size, int16_t* pcm, int* bytesOut)
{
    MPEGDecoderState& st = *state_;
    if (bytesOut)
        *bytesOut = 0;
    if (!frame || size < 4)
        return ERR_FILE_BAD;
    if (st.pendingFrameSize == 0) {
        const Result r = decodeHeader(frame, nullptr, nullptr, nullptr);
        if (r != OK)
            return r;
    }
    if (size < static_cast<size_t>(st.pendingFrameSize) + 4) {
        // Dropped so that the next call parses a header again instead of reusing this size.
        st.pendingFrameSize = 0;
        return ERR_FILE_BAD;
    }
    body_ = frame + 4;
    bodySize_ = st.pendingFrameSize;
    int produced = 0;
    const Result r = st.layer == 3 ? decodeLayer3(pcm, &produced) : decodeLayer2(pcm, &produced);
    // Recorded even when decoding failed; reportedFrameSize uses it as a lower bound for
    // multichannel sounds.
    st.previousFrameSize = st.pendingFrameSize;
    st.pendingFrameSize = 0;
    if (bytesOut)
        *bytesOut = produced;
    return r;
}

MPEGDecoder::Result MPEGDecoder::decodeLayer2(int16_t* pcm, int* bytesOut)
{
    MPEGBitReader br;
    br.reset(body_, static_cast<size_t>(bodySize_));
    // The checksum is stepped over, not compared; decodeLayer3 does the same by moving its body
    // start 2 bytes on.
    if (state_->errorProtection)
        br.skip(16);
    *bytesOut = MPEGLayer2::decode(*state_, br, pcm, outputStride(), slotAdvance());
    return OK;
}

MPEGDecoder::Result MPEGDecoder::decodeLayer3(int16_t* pcm, int* bytesOut)
{
    const int crc = state_->errorProtection ? 2 : 0;
    if (bodySize_ < crc)
        return ERR_FILE_BAD;
    const int r =
        MPEGLayer3::decode(*state_, body_ + crc, bodySize_ - crc, pcm, outputStride(), slotAdvance(), bytesOut);
    return r == 0 ? OK : ERR_FILE_BAD;
}

}  // namespace AUD
