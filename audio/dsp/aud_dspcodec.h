#ifndef AUD_DSPCODEC_H
#define AUD_DSPCODEC_H

#include "audio/dsp/aud_dspresampler.h"
#include "audio/dsp/aud_dspsound.h"

#include <atomic>

namespace AUD {

class Codec;
class DSPCodecPool;

// A resampler whose ring is filled by decoding a compressed sample kept in
// memory, one block per refill on the mixer thread. A software voice
// borrows one from the system's pool for each play of such a sample. The
// unit follows the voice's loop points and count and carries out seeks the
// voice posts through the play record; it decodes forward only.
class DSPCodec : public DSPResampler {
public:
    DSPCodec() = default;

    // Binds the unit to a sample: its data, channels, length and loop.
    AUD_RESULT prepare(const DSPSound* sound, int loopCount, unsigned int loopStart, unsigned int loopLength,
        unsigned int mode, float mixerRate);
    // The voice lets go of it; the pool hands it out again once it has
    // finished and its disconnection has been carried out.
    void giveBack() { mReserved.store(false, std::memory_order_release); }
    bool isReserved() const { return mReserved.load(std::memory_order_acquire); }
    bool isFree() const;
    // Frames decoded so far; where the voice is in the sample.
    unsigned int getPlayPosition() const;
    AUD_RESULT setPosition(unsigned int position, bool recurse) override;
    // The codec instance the unit decodes with; null until it has one.
    Codec* getCodec() const { return mCodec; }

    // The description every codec unit of a kind is created from.
    static void describe(AUD_DSP_DESCRIPTION_EX* description, int kind, int blockLength);

protected:
    // Decodes up to `frames` frames at the decode position into out (PCM16,
    // interleaved); sets *ended when the data ran out. Codec errors other
    // than the end of the data are returned.
    virtual AUD_RESULT decode(short* out, unsigned int frames, unsigned int* got, bool* ended) = 0;
    // Places the decoder so that the next decode starts at frame.
    virtual AUD_RESULT seekTo(unsigned int frame) = 0;
    // Called by prepare once the sample is bound.
    virtual AUD_RESULT bind() = 0;

    Codec* mCodec = nullptr;
    const DSPSound* mSource = nullptr;
    const unsigned char* mData = nullptr;
    unsigned int mDataBytes = 0;
    int mChannels = 0;

private:
    friend class DSPCodecPool;

    std::atomic<bool> mReserved {false};
    int mPendingSeek = -1;
    uint32_t mSeekSerialSeen = 0;
    uint32_t mLoopSerialSeen = 0;
    std::atomic<unsigned int> mDecodePosition {0};

    static AUD_RESULT readCallback(
        AUD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels, int outChannels);
    AUD_RESULT fill(short* out, unsigned int frames, int channels);
    void takeRequests();
};

// Builds the unit of a kind in the pool's memory; installed by the system,
// which knows the decoders.
typedef AUD_RESULT (*DSPCodecFactory)(DSPSystem* system, int kind, int blockLength, DSPCodec** unit);

// The fixed set of codec units of one compressed format.
class DSPCodecPool {
public:
    static const int MAX_UNITS = 255;

    AUD_RESULT init(DSPSystem* system, int kind, int blockLength, int count, DSPCodecFactory factory);
    void close();
    // The first unit not reserved that has finished; 10 when none.
    AUD_RESULT alloc(DSPI** unit);
    AUD_RESULT areAnyFree() const;
    int getCount() const { return mCount; }
    DSPCodec* getUnit(int index) const { return index >= 0 && index < mCount ? mUnits[index] : nullptr; }

private:
    DSPSystem* mSystem = nullptr;
    int mCount = 0;
    DSPCodec** mUnits = nullptr;
};

}  // namespace AUD

#endif
