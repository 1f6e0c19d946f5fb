/*
 * Runs the mixing graph as a whole: its settings, shared buffers, pools, unit list and queue of
 * pending connection changes. initDSP sets these up and builds the root unit, and closeDSP takes
 * them down, also after a failed start. buildUnit links the units it allocated so that closeDSP
 * can release them. queueRequest stores graph changes, flushDSPConnectionRequests carries them
 * out, and mixBlock pulls frames through the root under the DSP and graph locks.
 */
#include "audio/dsp/aud_dspsystem.h"

#include "audio/core/aud_global.h"
#include "audio/dsp/aud_dspfilter.h"
#include "audio/dsp/aud_dspsoundcard.h"
#include "audio/dsp/aud_pluginfactory.h"
#include "audio/platform/aud_os_misc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace AUD {

DSPSystem::DSPSystem()
{
    AUD_OS_CriticalSection_Create(&mRequestLock, false);
    AUD_OS_CriticalSection_Create(&mGraphLock, false);
    AUD_OS_CriticalSection_Create(&mDSPLock, false);
}

DSPSystem::~DSPSystem()
{
    // Closing may flush requests, which enters the request and graph locks, so the locks are freed
    // last.
    closeDSP();
    AUD_OS_CriticalSection_Free(mDSPLock, false);
    AUD_OS_CriticalSection_Free(mGraphLock, false);
    AUD_OS_CriticalSection_Free(mRequestLock, false);
}

int DSPSystem::getOutputWidth() const
{
    return std::max(mSettings.outputChannels, mSettings.maxInputChannels);
}

// Modes 2, 7, 8 and 1000 mix to two channels whatever the device has: 6 output channels in mode 2
// give 2. DSPSoundCard::read repeats this test.
int DSPSystem::getMixChannels() const
{
    const int mode = mSettings.speakerMode;
    return (mode == 2 || mode == 7 || mode == 8 || mode == 1000) ? 2 : mSettings.outputChannels;
}

AUD_RESULT DSPSystem::initDSP(const DSPSettings& settings)
{
    if (settings.blockLength <= 0 || settings.outputChannels <= 0 || settings.maxInputChannels <= 0 ||
        settings.maxInputChannels > 16 || settings.outputChannels > 8)
        return AUD_ERR_INVALID_PARAM;
    if (!mRequestLock || !mGraphLock || !mDSPLock)
        return AUD_ERR_MEMORY;
    // Closing first lets a running system be set up again. The new settings must be stored before
    // allocBuffer and getOutputWidth, which read them.
    closeDSP();
    mSettings = settings;
    AUD_RESULT result = allocBuffer(&mScratchMemory, &mScratch);
    if (result == AUD_OK)
        result = mConnectionPool.init(
            this, settings.connections, std::max(2, settings.outputChannels), settings.maxInputChannels);
    if (result == AUD_OK)
        result = mHistoryPool.init(settings.historyBuffers, getOutputWidth());
    if (result == AUD_OK)
        result = createSoundCard();
    if (result != AUD_OK)
        closeDSP();
    return result;
}

AUD_RESULT DSPSystem::createSoundCard()
{
    AUD_DSP_DESCRIPTION_EX description {};
    std::strcpy(description.name, "AUD SoundCard Unit");
    description.version = 0x00010100;
    description.channels = mSettings.outputChannels;
    description.mFormat = mSettings.outputFormat;
    description.mCategory = AUD_DSP_CATEGORY_SOUNDCARD;
    DSPI* unit = nullptr;
    // The root exists whenever there is a graph, software mixer or not.
    const AUD_RESULT result = buildUnit(&description, &unit);
    if (result != AUD_OK)
        return result;
    // closeDSP releases the root through the unit list, so this pointer owns nothing. The cast
    // relies on the registry building a DSPSoundCard for this category.
    mSoundCard = static_cast<DSPSoundCard*>(unit);
    mSoundCard->setFlag(DSP_FLAG_ACTIVE);
    return AUD_OK;
}

void DSPSystem::closeDSP()
{
    if (mSoundCard || !mUnitHead.isEmpty()) {
        // Queued requests may name units about to be freed, so they are carried out while the
        // units still exist.
        flushDSPConnectionRequests(true);
        // Units their owners never released go with the system.
        for (;;) {
            DSPI* unit = nullptr;
            {
                // The lock covers only the choice of the unit: unlinkUnit locks the same
                // std::mutex, which one thread must not lock twice.
                std::lock_guard<std::mutex> lock(mUnitListLock);
                if (mUnitHead.isEmpty())
                    break;
                unit = static_cast<DSPI*>(mUnitHead.next->owner);
            }
            // Must come before the release, because the list node lies inside the unit; it also
            // moves the loop on.
            unlinkUnit(unit);
            unit->releaseInternal(true, true);
        }
        mSoundCard = nullptr;
    }
    mConnectionPool.close();
    mHistoryPool.close();
    freeBuffers();
}

void DSPSystem::freeBuffers()
{
    for (int i = 0; i < 128; ++i) {
        AUD_Free(mLevelMemory[i]);
        mLevelMemory[i] = nullptr;
        mLevelBuffers[i] = nullptr;
    }
    AUD_Free(mScratchMemory);
    mScratchMemory = nullptr;
    mScratch = nullptr;
}

// raw is the pointer to free, aligned the first 16-byte boundary in it. With raw at 0x1008, adding
// 15 and masking gives 0x1010; the step is at most 15 bytes, which the 16 extra bytes cover.
AUD_RESULT DSPSystem::allocBuffer(void** raw, float** aligned) const
{
    const unsigned int bytes =
        static_cast<unsigned int>(getOutputWidth()) * static_cast<unsigned int>(mSettings.blockLength) * sizeof(float);
    void* memory = AUD_CallocType(bytes + 16, AUD_MEMORY_DSP_BUFFER);
    if (!memory)
        return AUD_ERR_MEMORY;
    *raw = memory;
    *aligned = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(memory) + 15) & ~uintptr_t(15));
    return AUD_OK;
}

// A level's buffer is made on first use and kept until freeBuffers. Callers at the same level
// share the memory, so its content lasts only until the next of them writes.
AUD_RESULT DSPSystem::getLevelBuffer(int level, float** buffer)
{
    if (level < 0) {
        *buffer = mScratch;
        return AUD_OK;
    }
    if (level >= 128)
        return AUD_ERR_DSP_CONNECTION;
    if (!mLevelBuffers[level]) {
        const AUD_RESULT result = allocBuffer(&mLevelMemory[level], &mLevelBuffers[level]);
        if (result != AUD_OK)
            return result;
    }
    *buffer = mLevelBuffers[level];
    return AUD_OK;
}

void DSPSystem::lockConnectionRequests()
{
    AUD_OS_CriticalSection_Enter(mRequestLock);
}

void DSPSystem::unlockConnectionRequests()
{
    AUD_OS_CriticalSection_Leave(mRequestLock);
}

void DSPSystem::lockDSPGraph()
{
    AUD_OS_CriticalSection_Enter(mGraphLock);
}

void DSPSystem::unlockDSPGraph()
{
    AUD_OS_CriticalSection_Leave(mGraphLock);
}

AUD_RESULT DSPSystem::lockDSP()
{
    return AUD_OS_CriticalSection_Enter(mDSPLock);
}

AUD_RESULT DSPSystem::unlockDSP()
{
    return AUD_OS_CriticalSection_Leave(mDSPLock);
}

AUD_RESULT DSPSystem::buildUnit(AUD_DSP_DESCRIPTION_EX* description, DSPI** unit)
{
    // Must be read before buildDSP fills in *unit; afterwards a new unit and one supplied by the
    // caller look the same.
    const bool ours = *unit == nullptr;
    if (!ours)
        (*unit)->setSystem(this);
    // The registry's own createDSP with this system as the registry's system.
    const AUD_RESULT result = PluginFactory::buildDSP(this, description, unit);
    if (result != AUD_OK)
        return result;
    (*unit)->setSystem(this);
    // Units in the caller's memory are the caller's to release.
    if (ours)
        linkUnit(*unit);
    return AUD_OK;
}

// With clearOut false, *unit keeps its value, so a caller can have a unit in its own memory built
// in place. The copy keeps the caller's description intact, since buildUnit takes one that may be
// changed.
AUD_RESULT DSPSystem::createDSP(const AUD_DSP_DESCRIPTION_EX* description, DSPI** unit, bool clearOut)
{
    if (!description || !unit)
        return AUD_ERR_INVALID_PARAM;
    if (mSettings.initFlags & AUD_INIT_SOFTWARE_DISABLE)
        return AUD_ERR_NEEDSSOFTWARE;
    if (clearOut)
        *unit = nullptr;
    AUD_DSP_DESCRIPTION_EX copy = *description;
    return buildUnit(&copy, unit);
}

AUD_RESULT DSPSystem::createFilterUnit(const AUD_DSP_DESCRIPTION* description, DSPI** unit)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    *unit = nullptr;
    if (!description)
        return AUD_ERR_INVALID_PARAM;
    if (!mPluginFactory)
        return AUD_ERR_UNINITIALIZED;
    if (mSettings.initFlags & AUD_INIT_SOFTWARE_DISABLE)
        return AUD_ERR_NEEDSSOFTWARE;
    AUD_DSP_DESCRIPTION_EX full {};
    std::memcpy(full.name, description->name, sizeof(full.name));
    full.name[sizeof(full.name) - 1] = '\0';
    full.version = description->version;
    full.channels = description->channels;
    full.create = description->create;
    full.release = description->release;
    full.reset = description->reset;
    full.read = description->read;
    full.setposition = description->setposition;
    full.numparameters = description->numparameters;
    full.paramdesc = description->paramdesc;
    full.setparameter = description->setparameter;
    full.getparameter = description->getparameter;
    full.config = description->config;
    full.configwidth = description->configwidth;
    full.configheight = description->configheight;
    full.userdata = description->userdata;
    full.mFormat = AUD_SOUND_FORMAT_PCMFLOAT;
    full.mCategory = AUD_DSP_CATEGORY_FILTER;
    full.mType = 0;
    full.mSize = 0;
    full.mDSPSoundCard = mSoundCard;
    return buildUnit(&full, unit);
}

AUD_RESULT DSPSystem::createDSPByType(int type, DSPI** unit)
{
    if (!mPluginFactory)
        return AUD_ERR_UNINITIALIZED;
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    *unit = nullptr;
    // Type 1 is built from a description with no callbacks instead of being looked up.
    // createFilterUnit sets mType to 0, so the type is put in afterwards.
    if (type == 1) {
        AUD_DSP_DESCRIPTION description {};
        std::strcpy(description.name, "AUD Mixer unit");
        description.version = 0x00010100;
        const AUD_RESULT result = createFilterUnit(&description, unit);
        if (result != AUD_OK)
            return result;
        (*unit)->setDescriptionType(1);
        return AUD_OK;
    }
    int count = 0;
    mPluginFactory->getNumDSPs(&count);
    for (int i = 0; i < count; ++i) {
        unsigned int handle = 0;
        AUD_DSP_DESCRIPTION_EX* description = nullptr;
        // An entry that cannot be resolved is skipped rather than ending the search; the first
        // match wins.
        if (mPluginFactory->getDSPHandle(i, &handle) != AUD_OK ||
            mPluginFactory->getDSP(handle, &description) != AUD_OK)
            continue;
        if (description->mType == type)
            return createDSP(description, unit, true);
    }
    return AUD_ERR_PLUGIN_MISSING;
}

AUD_RESULT DSPSystem::getDSPHead(DSPI** unit) const
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    if (!mSoundCard)
        return AUD_ERR_INTERNAL;
    *unit = mSoundCard;
    return AUD_OK;
}

AUD_RESULT DSPSystem::allocateCodecUnit(int format, DSPI** unit)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    if (format != AUD_SOUND_FORMAT_IMAADPCM && format != AUD_SOUND_FORMAT_MPEG)
        return AUD_ERR_FORMAT;
    // The IMA ADPCM and MPEG unit pools come with the codec units.
    return AUD_ERR_UNIMPLEMENTED;
}

// Unlike mixBlock, this takes no lock, flushes no requests and does not repeat after a short read;
// the tick is the caller's.
AUD_RESULT DSPSystem::readMixerUnit(
    void* destination, unsigned int* length, int speakerMode, int channels, unsigned int tick)
{
    if (!mSoundCard)
        return AUD_ERR_INVALID_PARAM;
    return mSoundCard->read(destination, length, speakerMode, channels, tick);
}

// mSystemKey tells whether the unit is in the list: 0 when linked, negative when not. Testing it
// under the lock makes a repeated link do nothing.
void DSPSystem::linkUnit(DSPI* unit)
{
    std::lock_guard<std::mutex> lock(mUnitListLock);
    if (unit->mSystemKey >= 0)
        return;
    unit->mSystemNode.owner = unit;
    unit->mSystemNode.addBefore(&mUnitHead);
    unit->mSystemKey = 0;
}

void DSPSystem::unlinkUnit(DSPI* unit)
{
    std::lock_guard<std::mutex> lock(mUnitListLock);
    if (unit->mSystemKey < 0)
        return;
    unit->mSystemNode.removeNode();
    unit->mSystemKey = -1;
}

// A full queue is emptied on the spot, so this call may wait for the graph lock. The flush enters
// the request lock again on this thread, which needs a re-entrant lock. During a running flush the
// nested one returns at once, and the push can then fail.
AUD_RESULT DSPSystem::queueRequest(
    DSPRequestKind kind, DSPI* unit, DSPI* target, DSPConnectionI* connection, int index, bool targetInserted)
{
    lockConnectionRequests();
    if (!mRequests.hasFreeRecord())
        flushDSPConnectionRequests(true);
    const bool queued = mRequests.push(kind, unit, target, connection, index, targetInserted);
    unlockConnectionRequests();
    return queued ? AUD_OK : AUD_ERR_INTERNAL;
}

// With a unit given, nothing happens unless a pending request concerns it, but then the whole
// queue is processed. mFlushing turns away nested calls made from processAll on the same thread.
AUD_RESULT DSPSystem::flushDSPConnectionRequests(bool takeGraphLock, DSPI* unit)
{
    lockConnectionRequests();
    if (mRequests.mFlushing || mRequests.isEmpty() || (unit && !mRequests.concerns(unit))) {
        unlockConnectionRequests();
        return AUD_OK;
    }
    mRequests.mFlushing = true;
    if (takeGraphLock)
        lockDSPGraph();
    mRequests.processAll();
    mRequests.mFlushing = false;
    if (takeGraphLock)
        unlockDSPGraph();
    unlockConnectionRequests();
    return AUD_OK;
}

int DSPSystem::getPendingRequestCount()
{
    lockConnectionRequests();
    const int count = mRequests.pendingCount();
    unlockConnectionRequests();
    return count;
}

AUD_RESULT DSPSystem::stopDSP(DSPI*)
{
    return AUD_OK;
}

// Repeats the read until the wanted frames are there, since one read may deliver fewer. After 512
// of 1024 stereo PCM16 frames, the next part starts 512 * 2 * 2 = 2048 bytes in.
AUD_RESULT DSPSystem::mixBlock(void* destination, unsigned int* length)
{
    if (!mSoundCard || !destination || !length)
        return AUD_ERR_UNINITIALIZED;
    const unsigned int wanted = *length;
    unsigned int produced = 0;
    AUD_RESULT result = AUD_OK;
    while (produced < wanted && result == AUD_OK) {
        // Comes before the two locks: a flush enters the request lock first and the graph lock
        // second, and holding the graph already would reverse that order.
        flushForMix();
        lockDSP();
        lockDSPGraph();
        unsigned int part = wanted - produced;
        result = mSoundCard->read(static_cast<char*>(destination) +
                DSPSoundCard::formatBytes(mSettings.outputFormat, produced, getMixChannels()),
            &part, mSettings.speakerMode, getMixChannels(), ++mTick);
        unlockDSPGraph();
        unlockDSP();
        produced += part;
        // A read that succeeds with no frames would otherwise keep the loop running forever.
        if (part == 0)
            break;
    }
    *length = produced;
    return result;
}

}  // namespace AUD
