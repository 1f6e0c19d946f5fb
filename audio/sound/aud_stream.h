#ifndef AUD_STREAM_H
#define AUD_STREAM_H

// Sounds decoded while they play. A stream keeps a small looping buffer
// sample filled from its codec ahead of playback; its stream channel is the
// real voice a channel plays it through: underlying software voices loop
// over the buffer, and the stream channel keeps the stream's own position,
// loop and end, refilling what the voices have played on the stream thread.

#include <atomic>
#include <mutex>

#include "audio/channels/aud_channelreal.h"
#include "audio/sound/aud_sample.h"

namespace AUD {

class ChannelStream;

class Stream : public SoundI {
public:
    Stream() = default;

    bool isStream() const override { return true; }
    int voicesNeeded() const override { return 1; }
    AUD_RESULT release(bool freeThis = true) override;
    // The loops the stream makes from now on, decoded ahead of what is heard.
    AUD_RESULT setLoopCount(int count) override;

    // Decodes length frames into the buffer from offset on (wrapping),
    // following the loop and clearing what the data no longer covers.
    AUD_RESULT fill(unsigned int offset, unsigned int length, unsigned int* filled);
    // Moves the codec; the buffer is left as it is.
    AUD_RESULT setPosition(unsigned int position) override;
    // Fills the whole buffer from the codec's position.
    AUD_RESULT prebuffer();
    // A position the stream channel does not keep (raw bytes of the file and
    // the like), as the codec reports it.
    AUD_RESULT getCodecPosition(unsigned int* position, unsigned int unit);
    // Plays straight from the buffer: the whole sound fits in it.
    bool fitsInBuffer() const;
    // A shared sub-sound object plays its container's sentence: the entries
    // back to back as one sound, from the first, prebuffered.
    AUD_RESULT startSentence();
    // The sentence being played, or null (count 0): the stream's own copy of
    // its container's, so that the container may change its sentence while
    // a refill still reads this one.
    const DSPSentenceEntry* playedSentence(int* count) const;
    // Already filled from the start of sub-sound `index` and not played since.
    bool prebufferedAt(int index) const;
    // The sound whose slots and sentence the stream plays: its container
    // when it is a shared sub-sound object, else itself.
    SoundI* sentenceOwner();
    // The sentence no longer plays; the buffer reads the stream's own codec.
    void leaveSentence();
    void forgetSubSoundCodec(Codec* codec) override;
    void passLoopToChannel() override;
    // The stream channel counts its loops by the sound's loop bits: they go
    // to it as well.
    AUD_RESULT setMode(unsigned int mode) override;
    // The entry holding `position` of the sentence and the position within it;
    // false past the last entry.
    bool findEntry(unsigned int position, int* entry, unsigned int* within) const;

    LinkedListNode mStreamSoundNode;  // the system's list of stream sounds
    ChannelStream* mStreamChannel = nullptr;
    Sample* mBuffer = nullptr;
    unsigned int mLastSetPosition = 0;
    unsigned int mBlockSize = 1;
    int mRemainingLoops = -1;
    unsigned int mInitialPosition = 0;
    // The container whose sub-sounds this object stands for, when shared.
    SoundI* mContainer = nullptr;
    // While the container's sentence plays: the entry being decoded and the
    // read position within it; the stream's own position and length are the
    // sentence's.
    bool mSentenceActive = false;
    DSPSentenceEntry* mPlayed = nullptr;
    int mPlayedCount = 0;
    // What a queued switch does on the worker: start the container's
    // sentence, or fill from the start of sub-sound mPendingSubSound.
    bool mSentencePending = false;
    int mPendingSubSound = 0;
    int mEntry = 0;
    unsigned int mEntryPosition = 0;
    // Held over every decode and codec move of the stream: the stream
    // thread's refill against the caller's seeks. No other lock waits on it.
    std::recursive_mutex mDecodeLock;

private:
    // The codec to `position` of the current sub-sound, its read-ahead dropped.
    AUD_RESULT seekCodec(unsigned int position);
    AUD_RESULT fillSentence(unsigned int offset, unsigned int length, unsigned int* filled);
    AUD_RESULT seekSentence(unsigned int position);
    // The codec moves to the entry's sub-sound at `within`.
    AUD_RESULT enterEntry(int entry, unsigned int within);
};

class ChannelStream : public ChannelReal {
public:
    static constexpr int MAX_VOICES = 16;
    // A seek waits in the non-blocking worker; pause changes are ignored.
    static constexpr unsigned int FLAG_SEEK_QUEUED = 0x4000;

    ChannelStream() = default;

    bool isStream() const override { return true; }
    AUD_RESULT update3D() override;
    AUD_RESULT moveChannelGroup(ChannelGroupI* from, ChannelGroupI* to, bool force) override;
    AUD_RESULT prepareSound() override;
    AUD_RESULT start() override;
    AUD_RESULT update(int milliseconds) override;
    AUD_RESULT updateStream() override;
    AUD_RESULT stop() override;
    AUD_RESULT close() override { return stop(); }
    AUD_RESULT setPaused(bool paused) override;
    AUD_RESULT setVolume(float volume) override;
    AUD_RESULT setFrequency(float frequency) override;
    AUD_RESULT setPan(float leftRight, float frontBack) override;
    AUD_RESULT setDelay() override;
    AUD_RESULT setSpeakerMix(float frontLeft, float frontRight, float centre, float lfe, float backLeft,
        float backRight, float sideLeft, float sideRight) override;
    AUD_RESULT setSpeakerLevels(int speaker, const float* levels, int count) override;
    AUD_RESULT setPosition(unsigned int position, unsigned int unit) override;
    // From the non-blocking worker: the seek itself, without the caller's
    // pause handling; from anyone else a non-blocking stream queues it.
    AUD_RESULT setPositionEx(unsigned int position, unsigned int unit, bool fromWorker) override;
    // The worker's seek is done: pauses apply again, as the channel's own.
    void endQueuedSeek();
    AUD_RESULT getPosition(unsigned int* position, unsigned int unit) override;
    AUD_RESULT setLoopPoints(unsigned int start, unsigned int length) override;
    AUD_RESULT setLoopCount(int count) override;
    AUD_RESULT refreshVolume() override;
    AUD_RESULT set3DAttributes() override;
    AUD_RESULT set3DMinMaxDistance() override;
    AUD_RESULT set3DOcclusion(float direct, float reverb) override;
    AUD_RESULT isPlaying(bool* playing, bool flag) override;
    AUD_RESULT getDSPHead(DSPI** unit) override;
    AUD_RESULT setMode(unsigned int mode) override;

    // The software voices the play path reserved for this play.
    void setVoices(ChannelReal* const* voices, int count);
    int getNumVoices() const { return mNumVoices; }
    ChannelReal* getVoice(int index) const { return index >= 0 && index < mNumVoices ? mVoices[index] : nullptr; }
    // The stream thread and a releasing caller poll it: the end is published
    // with the position reached before it.
    bool isFinished() const { return mFinished.load(std::memory_order_acquire); }
    void markFinished() { mFinished.store(true, std::memory_order_release); }

    Stream* mStream = nullptr;
    LinkedListNode mStreamNode;  // the system's list of stream channels

private:
    ChannelReal* mVoices[MAX_VOICES] = {};
    int mNumVoices = 1;
    std::atomic<bool> mFinished {true};
    unsigned int mLastVoicePosition = 0;
    unsigned int mWritePosition = 0;
    unsigned int mPlayed = 0;
    unsigned int mRefilled = 0;

    template <class Step> AUD_RESULT forward(Step step);
    bool blockDue() const;
    // The source has not delivered what a refill of `amount` would read:
    // the stream starves (the file says so) rather than wait for it.
    bool starving(unsigned int amount) const;
    // Out of the stream list, and past the stream service's next entry.
    void unlinkFromService();
    void pauseVoices(bool paused);
    // Where the heard position has got to, and whether the end was heard.
    void account(unsigned int voicePosition);
};

}  // namespace AUD

#endif
