#ifndef AUD_DSPSOUND_H
#define AUD_DSPSOUND_H

// What source units and real voices read of the sound they play. The sound
// object implements it over its own fields; the mixer only reads it.

#include "audio/core/aud_common.h"

namespace AUD {

class Codec;

// One entry of a sentence: a sub-sound played for a number of frames.
struct DSPSentenceEntry {
    int subsound;
    unsigned int length;
};

class DSPSound {
public:
    virtual int pcmFormat() const = 0;  // AUD_SOUND_FORMAT
    virtual int pcmChannels() const = 0;
    virtual unsigned int pcmLength() const = 0;  // frames
    virtual unsigned int pcmMode() const = 0;
    virtual float pcmFrequency() const = 0;  // default frequency
    // Sample data in memory with its loop padding around it; null when none.
    virtual const void* pcmData() const = 0;
    virtual unsigned int pcmChannelMask() const { return 0; }
    // A compressed sample: bytes of its data, and the bytes and frames of
    // one block of its codec when the format decodes in fixed blocks.
    virtual unsigned int pcmDataBytes() const { return 0; }
    virtual bool pcmCodecBlock(unsigned int* bytes, unsigned int* frames) const
    {
        *bytes = *frames = 0;
        return false;
    }
    // The codec that opened the sample (its parent's for a sub-sound
    // without one): the codec units decode with its flags.
    virtual const Codec* pcmCodec() const { return nullptr; }
    // Channels of the sample this one was split from; its own when not split.
    virtual int ownerChannels() const { return pcmChannels(); }

    // A sentence: entries played back to back (count 0 without a sentence).
    virtual int sentenceCount() const { return 0; }
    virtual const DSPSentenceEntry* sentenceEntries() const { return nullptr; }
    // The sub-sound an entry names, or null when it is missing.
    virtual const DSPSound* subSound(int) const { return nullptr; }

    // A stream's sample: its stream voice is told to stop with the voice.
    virtual bool isStreamSound() const { return false; }
    virtual AUD_RESULT stopStreamVoice() { return AUD_OK; }

protected:
    ~DSPSound() = default;
};

}  // namespace AUD

#endif
