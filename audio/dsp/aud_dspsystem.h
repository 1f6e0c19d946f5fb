#ifndef AUD_DSPSYSTEM_H
#define AUD_DSPSYSTEM_H

#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/core/aud_outputsystem.h"
#include "audio/core/aud_timestamp.h"
#include "audio/dsp/aud_dsp_description.h"
#include "audio/dsp/aud_dspconnectionpool.h"
#include "audio/dsp/aud_dsprequestqueue.h"
#include "audio/dsp/aud_historybufferpool.h"

#include <atomic>
#include <mutex>

struct AUD_OS_CRITICALSECTION;

namespace AUD {

class DSPI;
class DSPSoundCard;
class PluginFactory;

// Init flag: the system runs without a software mixer.
const unsigned int AUD_INIT_SOFTWARE_DISABLE = 0x4;

struct DSPSettings {
    int blockLength = 1024;  // samples per mix block
    int outputChannels = 2;
    int maxInputChannels = 6;
    int speakerMode = 2;
    int outputFormat = AUD_SOUND_FORMAT_PCM16;
    int connections = 128;  // connection pool size hint
    int historyBuffers = 0;  // history rings kept in the pool
    int outputRate = 48000;
    int numBlocks = 4;  // device blocks of blockLength samples
    int resampleMethod = 1;  // 0 nearest, 1 linear, 2 cubic, 3 spline
    unsigned int initFlags = 0;
};

// What the mixing graph needs of its owning system: the mixer format, the
// shared level buffers, the connection and history pools, the three graph
// locks, the queue of graph edits and the sound-card unit at the root; and
// what the system offers the graph: creating units (through its plugin
// registry), the DSP lock and the codec-unit pools. The system object builds
// on it and overrides stopDSP.
//
// Lock order: the connection-request lock before the DSP-graph lock, the DSP
// lock before the DSP-graph lock. A mix flushes the queue before it takes
// the DSP lock, so no thread holds the DSP lock while waiting for requests.
class DSPSystem : public OutputSystem {
public:
    DSPSystem();
    virtual ~DSPSystem();
    DSPSystem(const DSPSystem&) = delete;
    DSPSystem& operator=(const DSPSystem&) = delete;

    AUD_RESULT initDSP(const DSPSettings& settings);
    void closeDSP();
    bool isDSPInitialized() const { return mSoundCard != nullptr; }

    const DSPSettings& getDSPSettings() const { return mSettings; }
    int getDSPBlockLength() const override { return mSettings.blockLength; }
    int getOutputChannels() const override { return mSettings.outputChannels; }
    int getMaxInputChannels() const { return mSettings.maxInputChannels; }
    int getSpeakerMode() const override { return mSettings.speakerMode; }
    int getOutputFormat() const override { return mSettings.outputFormat; }
    int getOutputRate() const override { return mSettings.outputRate; }
    int getNumDSPBlocks() const override { return mSettings.numBlocks; }
    unsigned int getInitFlags() const override { return mSettings.initFlags; }
    // The kernel source units resample with; the system object keeps its own.
    virtual int getResampleMethod() const { return mSettings.resampleMethod; }
    // Width of every graph buffer: the wider of output and maximum input.
    int getOutputWidth() const;
    // Channels the sound-card unit mixes: two in the stereo modes.
    int getMixChannels() const;

    bool isProfiling() const { return mProfiling.load(std::memory_order_relaxed); }
    void setProfiling(bool on) { mProfiling.store(on, std::memory_order_relaxed); }

    // A zeroed, 16-byte aligned buffer of one block at full width.
    AUD_RESULT allocBuffer(void** raw, float** aligned) const;
    // The shared buffer of a tree level (made on first use); -1 gives the scratch buffer.
    AUD_RESULT getLevelBuffer(int level, float** buffer);
    float* getScratchBuffer() const { return mScratch; }

    DSPConnectionPool& getConnectionPool() { return mConnectionPool; }
    HistoryBufferPool& getHistoryPool() { return mHistoryPool; }
    DSPSoundCard* getSoundCard() const { return mSoundCard; }

    void lockConnectionRequests();
    void unlockConnectionRequests();
    void lockDSPGraph() override;
    void unlockDSPGraph() override;
    // Taken by the mixer for each block and by effects reallocating buffers.
    AUD_RESULT lockDSP() override;
    AUD_RESULT unlockDSP() override;

    // The registry units are made through; the system owns it.
    void setPluginFactory(PluginFactory* factory) { mPluginFactory = factory; }
    PluginFactory* getPluginFactory() const { return mPluginFactory; }

    // Builds a unit of the description's category; with clearOut false a
    // unit already in *unit is built in place in the caller's memory.
    AUD_RESULT createDSP(const AUD_DSP_DESCRIPTION_EX* description, DSPI** unit, bool clearOut = true);
    // A float filter unit from a public description, driven by the sound card's clock.
    AUD_RESULT createFilterUnit(const AUD_DSP_DESCRIPTION* description, DSPI** unit);
    // Type 1: a plain mixer unit; other types: the first registered description of that type.
    AUD_RESULT createDSPByType(int type, DSPI** unit);
    // The graph's head: the sound-card unit.
    AUD_RESULT getDSPHead(DSPI** unit) const;
    // A codec unit from the pool of the sample format (IMA ADPCM or MPEG).
    virtual AUD_RESULT allocateCodecUnit(int format, DSPI** unit);
    void linkUnit(DSPI* unit);
    void unlinkUnit(DSPI* unit);

    AUD_RESULT queueRequest(DSPRequestKind kind, DSPI* unit, DSPI* target, DSPConnectionI* connection, int index,
        bool targetInserted = false);
    // Carries out the queued edits; with a unit, only when one concerns it.
    AUD_RESULT flushDSPConnectionRequests(bool takeGraphLock, DSPI* unit = nullptr);
    int getPendingRequestCount();

    // Stops the channels that play the unit; the system object overrides it.
    virtual AUD_RESULT stopDSP(DSPI* unit);

    // One mix block into destination in the output format, as an output does it.
    AUD_RESULT mixBlock(void* destination, unsigned int* length);

    // What an output's mix uses.
    bool hasMixerUnit() const override { return mSoundCard != nullptr; }
    // The graph lock too: a song decoding on another thread renders its own
    // graph under that lock while the queue may hold edits of that graph.
    void flushForMix() override { flushDSPConnectionRequests(true); }
    AUD_RESULT readMixerUnit(
        void* destination, unsigned int* length, int speakerMode, int channels, unsigned int tick) override;
    void setInMix(bool inMix) override { mInMix.store(inMix, std::memory_order_release); }
    bool isInMix() const { return mInMix.load(std::memory_order_acquire); }
    void addMixedSamples(unsigned int samples) override { mMixedSamples.fetch_add(samples); }
    uint64_t getMixedSamples() const { return mMixedSamples.load(); }
    TimeStamp* getMixerTimeStamp() override { return &mMixerTimeStamp; }

protected:
    // The system object keeps its mixer format here, configured before initDSP.
    DSPSettings& mutableSettings() { return mSettings; }

private:
    DSPSettings mSettings;
    std::atomic<bool> mProfiling {false};
    void* mLevelMemory[128] = {};
    float* mLevelBuffers[128] = {};
    void* mScratchMemory = nullptr;
    float* mScratch = nullptr;
    DSPConnectionPool mConnectionPool;
    HistoryBufferPool mHistoryPool;
    DSPRequestQueue mRequests;
    AUD_OS_CRITICALSECTION* mRequestLock = nullptr;
    AUD_OS_CRITICALSECTION* mGraphLock = nullptr;
    AUD_OS_CRITICALSECTION* mDSPLock = nullptr;
    LinkedListNode mUnitHead;
    // Guards mUnitHead: background opens make and release units while the
    // application's thread does. Taken alone, innermost.
    std::mutex mUnitListLock;
    DSPSoundCard* mSoundCard = nullptr;
    unsigned int mTick = 0;
    PluginFactory* mPluginFactory = nullptr;
    std::atomic<bool> mInMix {false};
    std::atomic<uint64_t> mMixedSamples {0};
    TimeStamp mMixerTimeStamp;

    AUD_RESULT createSoundCard();
    AUD_RESULT buildUnit(AUD_DSP_DESCRIPTION_EX* description, DSPI** unit);
    void freeBuffers();
};

// Holds the connection-request lock for a scope when asked to protect.
class DSPRequestLock {
public:
    DSPRequestLock(DSPSystem* system, bool protect) : mSystem(protect ? system : nullptr)
    {
        if (mSystem)
            mSystem->lockConnectionRequests();
    }
    ~DSPRequestLock()
    {
        if (mSystem)
            mSystem->unlockConnectionRequests();
    }
    DSPRequestLock(const DSPRequestLock&) = delete;
    DSPRequestLock& operator=(const DSPRequestLock&) = delete;

private:
    DSPSystem* mSystem;
};

// The connection-request lock, then the DSP-graph lock, for a scope.
class DSPGraphLock {
public:
    DSPGraphLock(DSPSystem* system, bool protect) : mRequests(system, protect), mSystem(protect ? system : nullptr)
    {
        if (mSystem)
            mSystem->lockDSPGraph();
    }
    ~DSPGraphLock()
    {
        if (mSystem)
            mSystem->unlockDSPGraph();
    }
    DSPGraphLock(const DSPGraphLock&) = delete;
    DSPGraphLock& operator=(const DSPGraphLock&) = delete;

private:
    DSPRequestLock mRequests;
    DSPSystem* mSystem;
};

}  // namespace AUD

#endif
