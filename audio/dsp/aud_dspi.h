#ifndef AUD_DSPI_H
#define AUD_DSPI_H

#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/core/aud_memoryreporter.h"
#include "audio/dsp/aud_dsp_description.h"
#include "audio/dsp/aud_dsprequestqueue.h"

#include <atomic>
#include <cstdint>

namespace AUD {

class DSPConnectionI;
class DSPSystem;
// Unit flags; the word is shared between the mixer and queueing threads.
enum {
    DSP_FLAG_ACTIVE = 0x2,
    DSP_FLAG_BYPASS = 0x4,
    DSP_FLAG_FINISHED = 0x8,
    DSP_FLAG_SILENT = 0x10,
    DSP_FLAG_INSERTED = 0x20,
    DSP_FLAG_DISCONNECT_PENDING = 0x100
};

// Depth of the deepest unit below the sound-card unit, exclusive.
const int DSP_MAX_TREE_LEVEL = 128;
// Levels below this count as silence.
const float DSP_SILENCE_LEVEL = 2e-5f;

// A node of the mixing graph. Units are linked through connections; each
// mix block the unit above pulls this one once. Edits from threads other
// than the mixer are queued on the system and carried out before a block;
// "protect" asks an operation to flush the unit's queued edits first and to
// take the locks itself, which the mixer thread (already holding them) skips.
class DSPI : public MemoryReporter {
public:
    DSPI();
    virtual ~DSPI();
    DSPI(const DSPI&) = delete;
    DSPI& operator=(const DSPI&) = delete;

    // Destroys the unit and returns its memory.
    virtual void releasePlugin();
    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;
    virtual AUD_RESULT execute(
        float** outBuffer, int* outChannels, unsigned int* length, int speakerMode, int channels, unsigned int tick);
    virtual AUD_RESULT read(void* destination, unsigned int* length, int speakerMode, int channels, unsigned int tick);
    virtual AUD_RESULT alloc(const AUD_DSP_DESCRIPTION_EX* description);
    virtual AUD_RESULT setPosition(unsigned int position, bool recurse);
    virtual AUD_RESULT release(bool freeMemory);
    virtual AUD_RESULT getSystemObject(DSPSystem** system);
    virtual AUD_RESULT addInput(DSPI* unit, DSPConnectionI** connection);
    virtual AUD_RESULT remove();
    virtual AUD_RESULT reset();
    virtual AUD_RESULT setParameter(int index, float value);
    virtual AUD_RESULT getParameter(int index, float* value, char* text, int textLength);
    virtual AUD_RESULT getNumParameters(int* count);
    virtual AUD_RESULT getParameterInfo(
        int index, char* name, char* label, char* description, int descriptionLength, float* min, float* max);
    virtual AUD_RESULT showConfigDialog(void* window, bool show);
    virtual AUD_RESULT getInfo(char* name, unsigned int* version, int* channels, int* configWidth, int* configHeight);
    virtual AUD_RESULT getType(int* type);
    virtual AUD_RESULT setDefaults(float frequency, float volume, float pan, int priority);
    virtual AUD_RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority);
    virtual AUD_RESULT stopBuffering();
    virtual AUD_RESULT setUserData(void* value);
    virtual AUD_RESULT getUserData(void** value);

    void setDescriptionUserData(void* value) { mDescription.userdata = value; }
    void setDescriptionType(int type) { mDescription.mType = type; }

    // Reading the graph.
    AUD_RESULT getNumInputs(int* count, bool protect);
    AUD_RESULT getNumOutputs(int* count, bool protect);
    AUD_RESULT getInput(int index, DSPI** unit, DSPConnectionI** connection, bool protect);
    AUD_RESULT getOutput(int index, DSPI** unit, DSPConnectionI** connection, bool protect);

    // Queued edits: any thread; carried out at the next flush.
    AUD_RESULT addInputQueued(DSPI* unit, bool checkCycle, DSPConnectionI* source, DSPConnectionI** connection);
    AUD_RESULT disconnectFrom(DSPI* unit, DSPConnectionI* connection = nullptr);
    AUD_RESULT disconnectAll(bool inputs, bool outputs);
    AUD_RESULT insertInput(DSPI* unit, int index, bool chain, DSPConnectionI** connection);

    // Immediate edits: the flush, or a caller that has flushed.
    AUD_RESULT addInputInternal(
        DSPI* unit, bool checkCycle, DSPConnectionI* connection, DSPConnectionI** connectionOut, bool protect);
    AUD_RESULT disconnectFromInternal(DSPI* unit, DSPConnectionI* connection, bool protect);
    AUD_RESULT disconnectAllInternal(bool inputs, bool outputs, bool protect);
    AUD_RESULT insertInputInternal(DSPI* unit, int index, bool chain, DSPConnectionI* connection, bool protect);
    AUD_RESULT insertAfterInternal(DSPI* unit, int index, bool protect);
    AUD_RESULT removeInternal(bool protect);
    AUD_RESULT releaseInternal(bool freeMemory, bool protect);
    AUD_RESULT setTreeLevel(int level);
    // Sets the last tick of this unit and of every unit upstream of it.
    void setTreeTick(unsigned int tick);

    // Profiler peak record of a block; a null buffer clears it.
    void updatePeakLevels(const float* buffer, unsigned int length, int channels, DSPI* target = nullptr);
    static int peakLevelCode(float peak);
    int getPeakLevel(int channel) const;
    int getPeakChannels() const { return mPeakChannels.load(std::memory_order_relaxed); }

    // Converts count samples between a PCM format and float (one side float).
    static AUD_RESULT convert(void* destination, const void* source, int destinationFormat, int sourceFormat,
        unsigned int count, int destinationStride, int sourceStride, float volume);

    // Level matrix (rows of the speaker mode x source channels) for a speaker mix.
    static AUD_RESULT calculateSpeakerLevels(float fl, float fr, float c, float lfe, float bl, float br, float sl,
        float sr, int speakerMode, int channels, int layout, float* matrix, int* columns);

    bool hasFlag(uint32_t flag) const { return (mFlags.load(std::memory_order_acquire) & flag) != 0; }
    void setFlag(uint32_t flag) { mFlags.fetch_or(flag, std::memory_order_acq_rel); }
    void clearFlag(uint32_t flag) { mFlags.fetch_and(~flag, std::memory_order_acq_rel); }

    int getCategory() const { return mDescription.mCategory; }
    DSPSystem* getSystem() const { return mSystem; }
    void setSystem(DSPSystem* system) { mSystem = system; }
    int getTreeLevel() const { return mTreeLevel; }
    float* getOutputBuffer() const { return mOutputBuffer; }
    bool hasOwnBuffer() const { return mOwnBuffer != nullptr; }
    const AUD_DSP_DESCRIPTION_EX& getDescription() const { return mDescription; }
    AUD_DSP_STATE* getState();

    // Node by which the system keeps its live units (key -1 when unlinked).
    LinkedListNode mSystemNode;
    int mSystemKey = -1;

    // Fields the mixer and the owners read and write directly.
    LinkedListNode mInputHead;  // connections feeding this unit
    int mNumInputs = 0;
    LinkedListNode mOutputHead;  // connections this unit feeds
    int mNumOutputs = 0;
    float mDefaultFrequency = 44100.0f;
    float mDefaultVolume = 1.0f;
    float mDefaultPan = 0.0f;
    int mDefaultPriority = 128;
    std::atomic<unsigned int> mLastTick {0};  // read by owners asking whether a unit finished
    std::atomic<uint16_t> mCpuLast {0};
    std::atomic<uint16_t> mCpuAccumulator {0};

protected:
    DSPSystem* mSystem = nullptr;
    AUD_DSP_STATE mState {};
    AUD_DSP_DESCRIPTION_EX mDescription {};
    void* mOwnBuffer = nullptr;  // raw allocation while the unit has several outputs
    float* mOutputBuffer = nullptr;
    int mTreeLevel = -1;
    std::atomic<uint32_t> mFlags {0};
    void* mUserData = nullptr;
    std::atomic<uint8_t> mPeakLevels[10] = {};
    std::atomic<int16_t> mPeakChannels {0};

    // The graph as a planned insert would leave it: the moved unit cut from
    // its outputs, the bottom of its chain cut from its inputs, and the old
    // input taken from its reader and hung below hangAt.
    struct PlannedInsert {
        const DSPI* moved;
        const DSPI* cut;
        const DSPConnectionI* old;
        const DSPI* hangAt;
        const DSPI* hung;
    };

    DSPConnectionI* connectionAt(const LinkedListNode& head, int count, int index) const;
    AUD_RESULT queueLink(DSPRequestKind kind, DSPI* unit, int index, const DSPConnectionI* source,
        DSPConnectionI** connection, bool targetInserted = false);
    AUD_RESULT countLinks(bool inputs, int* count, bool protect);
    AUD_RESULT linkAt(bool inputs, int index, DSPI** unit, DSPConnectionI** connection, bool protect);
    // Whether this unit may never read the unit while the unit has that many other readers.
    bool refusesInput(const DSPI* unit, int unitOutputs) const;
    bool subtreeContains(const DSPI* unit, int depth) const;
    int depthBelow(int limit, const PlannedInsert* plan = nullptr) const;
    // Frees the connections taken for an edit that did not link them.
    void giveBackUnlinked(DSPConnectionI* const* taken, int count);
    AUD_RESULT settleForEdit(DSPI* unit, bool protect);
    AUD_RESULT allocOwnBuffer();
    void freeOwnBuffer();
    AUD_RESULT pointAtLevelBuffer();
    AUD_RESULT unlinkConnection(DSPConnectionI* connection);
    AUD_RESULT disconnectEverything(bool protect);
    // Last unit of the chain of inserted units below this one, and how many links down.
    DSPI* lastOfInsertedChain(int* hops = nullptr);
};

}  // namespace AUD

#endif
