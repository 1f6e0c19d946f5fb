#ifndef AUD_MPEG_FRAMEWALKER_H
#define AUD_MPEG_FRAMEWALKER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace AUD {

// Decodes a whole MPEG audio stream held in memory, frame by frame: skips a
// leading ID3v2 tag and a Xing/Info frame, resynchronises byte by byte over
// damage, and stops at the first frame that is cut short.
class MPEGFrameWalker {
public:
    struct Output {
        std::vector<int16_t> pcm;  // interleaved
        int channels = 0;
        int frequency = 0;
        int framesDecoded = 0;
        int framesFailed = 0;
        // Where each failed frame's samples would have gone in `pcm`.
        std::vector<size_t> failedAt;
    };

    // Receives the stream format once, then each frame's interleaved PCM.
    class Sink {
    public:
        virtual ~Sink() { }
        virtual void onFormat(int frequency, int channels) = 0;
        virtual void onFrame(const int16_t* pcm, size_t samples) = 0;
        virtual void onFailedFrame() { }
    };

    // False when no frame was found at all. Frames that fail to decode are
    // counted in `failed` (may be null) and produce nothing.
    static bool decode(const uint8_t* data, size_t size, Sink* sink, int* failed);
    static bool decode(const uint8_t* data, size_t size, Output* out);

    // Offset of the tag ("Xing" or "Info") inside a layer III frame, by version and channels.
    static bool isXingFrame(const uint8_t* frame, size_t size);
};

}  // namespace AUD

#endif
