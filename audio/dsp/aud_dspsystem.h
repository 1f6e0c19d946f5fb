#ifndef AUD_DSPSYSTEM_H
#define AUD_DSPSYSTEM_H

#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/dsp/aud_dsp_description.h"
#include "audio/dsp/aud_dspconnectionpool.h"
#include "audio/dsp/aud_dsprequestqueue.h"
#include "audio/dsp/aud_historybufferpool.h"

#include <atomic>

struct AUD_OS_CRITICALSECTION;

namespace AUD
{

class DSPI;
class DSPSoundCard;

struct DSPSettings
{
    int blockLength = 1024;       // samples per mix block
    int outputChannels = 2;
    int maxInputChannels = 6;
    int speakerMode = 2;
    int outputFormat = AUD_SOUND_FORMAT_PCM16;
    int connections = 128;        // connection pool size hint
    int historyBuffers = 0;       // history rings kept in the pool
};

// What the mixing graph needs of its owning system: the mixer format, the
// shared level buffers, the connection and history pools, the three graph
// locks, the queue of graph edits and the sound-card unit at the root. The
// system object builds on it and overrides stopDSP.
//
// Lock order: connection-request lock, then DSP lock, then DSP-graph lock.
class DSPSystem
{
  public:
    DSPSystem();
    virtual ~DSPSystem();
    DSPSystem(const DSPSystem &) = delete;
    DSPSystem &operator=(const DSPSystem &) = delete;

    AUD_RESULT initDSP(const DSPSettings &settings);
    void closeDSP();
    bool isDSPInitialized() const { return mSoundCard != nullptr; }

    const DSPSettings &getDSPSettings() const { return mSettings; }
    int getDSPBlockLength() const { return mSettings.blockLength; }
    int getOutputChannels() const { return mSettings.outputChannels; }
    int getMaxInputChannels() const { return mSettings.maxInputChannels; }
    int getSpeakerMode() const { return mSettings.speakerMode; }
    // Width of every graph buffer: the wider of output and maximum input.
    int getOutputWidth() const;
    // Channels the sound-card unit mixes: two in the stereo modes.
    int getMixChannels() const;

    bool isProfiling() const { return mProfiling.load(std::memory_order_relaxed); }
    void setProfiling(bool on) { mProfiling.store(on, std::memory_order_relaxed); }

    // A zeroed, 16-byte aligned buffer of one block at full width.
    AUD_RESULT allocBuffer(void **raw, float **aligned) const;
    // The shared buffer of a tree level (made on first use); -1 gives the scratch buffer.
    AUD_RESULT getLevelBuffer(int level, float **buffer);
    float *getScratchBuffer() const { return mScratch; }

    DSPConnectionPool &getConnectionPool() { return mConnectionPool; }
    HistoryBufferPool &getHistoryPool() { return mHistoryPool; }
    DSPSoundCard *getSoundCard() const { return mSoundCard; }

    void lockConnectionRequests();
    void unlockConnectionRequests();
    void lockDSPGraph();
    void unlockDSPGraph();
    AUD_RESULT lockDSP();
    AUD_RESULT unlockDSP();

    // Builds a unit of the description's category (filter or sound card).
    AUD_RESULT createDSP(const AUD_DSP_DESCRIPTION_EX *description, DSPI **unit);
    void linkUnit(DSPI *unit);
    void unlinkUnit(DSPI *unit);

    AUD_RESULT queueRequest(DSPRequestKind kind, DSPI *unit, DSPI *target, DSPConnectionI *connection, int index,
                            bool targetInserted = false);
    // Carries out the queued edits; with a unit, only when one concerns it.
    AUD_RESULT flushDSPConnectionRequests(bool takeGraphLock, DSPI *unit = nullptr);
    int getPendingRequestCount();

    // Stops the channels that play the unit; the system object overrides it.
    virtual AUD_RESULT stopDSP(DSPI *unit);

    // One mix block into destination in the output format, as an output does it.
    AUD_RESULT mixBlock(void *destination, unsigned int *length);

  private:
    DSPSettings mSettings;
    std::atomic<bool> mProfiling{false};
    void *mLevelMemory[128] = {};
    float *mLevelBuffers[128] = {};
    void *mScratchMemory = nullptr;
    float *mScratch = nullptr;
    DSPConnectionPool mConnectionPool;
    HistoryBufferPool mHistoryPool;
    DSPRequestQueue mRequests;
    AUD_OS_CRITICALSECTION *mRequestLock = nullptr;
    AUD_OS_CRITICALSECTION *mGraphLock = nullptr;
    AUD_OS_CRITICALSECTION *mDSPLock = nullptr;
    LinkedListNode mUnitHead;
    DSPSoundCard *mSoundCard = nullptr;
    unsigned int mTick = 0;

    AUD_RESULT createSoundCard();
    void freeBuffers();
};

// Holds the connection-request lock for a scope when asked to protect.
class DSPRequestLock
{
  public:
    DSPRequestLock(DSPSystem *system, bool protect) : mSystem(protect ? system : nullptr)
    {
        if (mSystem)
            mSystem->lockConnectionRequests();
    }
    ~DSPRequestLock()
    {
        if (mSystem)
            mSystem->unlockConnectionRequests();
    }
    DSPRequestLock(const DSPRequestLock &) = delete;
    DSPRequestLock &operator=(const DSPRequestLock &) = delete;

  private:
    DSPSystem *mSystem;
};

// The connection-request lock, then the DSP-graph lock, for a scope.
class DSPGraphLock
{
  public:
    DSPGraphLock(DSPSystem *system, bool protect) : mRequests(system, protect), mSystem(protect ? system : nullptr)
    {
        if (mSystem)
            mSystem->lockDSPGraph();
    }
    ~DSPGraphLock()
    {
        if (mSystem)
            mSystem->unlockDSPGraph();
    }
    DSPGraphLock(const DSPGraphLock &) = delete;
    DSPGraphLock &operator=(const DSPGraphLock &) = delete;

  private:
    DSPRequestLock mRequests;
    DSPSystem *mSystem;
};

} // namespace AUD

#endif
