/*
 * Turns an in-memory MPEG audio stream into PCM by stepping from header to header. The first frame
 * must be backed by a matching next header or the end of the data; after it, a header that parses
 * is enough. One decoder carries its state across frames, and results go to a sink, which the
 * Output overload uses to collect them.
 */
#include "audio/codecs/aud_mpeg_framewalker.h"

#include <cstring>

#include "audio/codecs/aud_mpeg_decoder.h"

namespace AUD {
namespace {

size_t id3v2Size(const uint8_t* data, size_t size)
{
    if (size < 10 || std::memcmp(data, "ID3", 3) != 0)
        return 0;
    if ((data[6] | data[7] | data[8] | data[9]) & 0x80)
        return 0;
    // Each size byte carries 7 bits, so 0, 0, 2, 1 gives 2 x 128 + 1 = 257, or 267 with the
    // 10-byte header.
    size_t n = (static_cast<size_t>(data[6]) << 21) | (static_cast<size_t>(data[7]) << 14) |
        (static_cast<size_t>(data[8]) << 7) | data[9];
    n += 10;
    if (data[5] & 0x10)
        n += 10;  // footer
    return n <= size ? n : size;
}

// A frame at `pos` counts when the next frame header parses alike, or the
// data ends right after it.
bool confirmed(const uint8_t* data, size_t size, size_t pos, int frameSize, int frequency, int channels)
{
    const size_t next = pos + 4 + static_cast<size_t>(frameSize);
    if (next + 4 > size)
        return next <= size;
    MPEGDecoder probe;
    int f = 0, c = 0, s = 0;
    return probe.decodeHeader(data + next, &f, &c, &s) == MPEGDecoder::OK && f == frequency && c == channels;
}

}  // namespace

bool MPEGFrameWalker::isXingFrame(const uint8_t* frame, size_t size)
{
    if (size < 4)
        return false;
    const bool mpeg1 = (frame[1] & 0x08) != 0;
    const bool mono = (frame[3] >> 6) == 3;
    // The tag follows the 4 header bytes and the side information: 32 bytes for MPEG-1 stereo, 17
    // for MPEG-1 mono or lower-rate stereo, 9 for lower-rate mono.
    const size_t at = mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    if (at + 4 > size)
        return false;
    return std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0;
}

bool MPEGFrameWalker::decode(const uint8_t* data, size_t size, Sink* sink, int* failed)
{
    MPEGDecoder decoder;
    std::vector<int16_t> frame(MPEGDecoder::kMaxSamplesPerFrame * 2);
    size_t pos = id3v2Size(data, size);
    bool first = true;
    while (pos + 4 <= size) {
        int frequency = 0, channels = 0, frameSize = 0;
        // A rejected candidate must not tie the search to its layer.
        if (first)
            decoder.clearLayerLock();
        // With null for the channels, a later frame whose channel count differs from the first
        // one's is refused and stepped over bytewise.
        const MPEGDecoder::Result r =
            decoder.decodeHeader(data + pos, &frequency, first ? &channels : nullptr, &frameSize);
        if (r != MPEGDecoder::OK || (first && !confirmed(data, size, pos, frameSize, frequency, channels))) {
            ++pos;
            continue;
        }
        const size_t frameEnd = pos + 4 + static_cast<size_t>(frameSize);
        if (frameEnd > size)
            break;
        if (first) {
            first = false;
            sink->onFormat(frequency, channels);
            decoder.setSoundChannels(channels);
            if (isXingFrame(data + pos, size - pos)) {
                // Drops what parsing this header left in the state; the channel count set above
                // lives in the decoder and survives.
                decoder.reset();
                pos = frameEnd;
                continue;
            }
        }
        int bytes = 0;
        if (decoder.decodeFrame(data + pos, size - pos, frame.data(), &bytes) == MPEGDecoder::OK) {
            sink->onFrame(frame.data(), static_cast<size_t>(bytes) / 2);
        } else {
            if (failed)
                ++*failed;
            sink->onFailedFrame();
        }
        pos = frameEnd;
    }
    return !first;
}

namespace {

class OutputSink : public MPEGFrameWalker::Sink {
public:
    explicit OutputSink(MPEGFrameWalker::Output* out) : out_(out) { }
    void onFormat(int frequency, int channels) override
    {
        out_->frequency = frequency;
        out_->channels = channels;
    }
    void onFrame(const int16_t* pcm, size_t samples) override
    {
        out_->pcm.insert(out_->pcm.end(), pcm, pcm + samples);
        ++out_->framesDecoded;
    }
    // The position counts samples across channels: after two stereo frames of 1152 it is 4608.
    void onFailedFrame() override { out_->failedAt.push_back(out_->pcm.size()); }

private:
    MPEGFrameWalker::Output* out_;
};

}  // namespace

bool MPEGFrameWalker::decode(const uint8_t* data, size_t size, Output* out)
{
    OutputSink sink(out);
    return decode(data, size, &sink, &out->framesFailed);
}

}  // namespace AUD
