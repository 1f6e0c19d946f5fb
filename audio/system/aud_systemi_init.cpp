/*
 * Brings the whole system up in init and takes it down in close and release. Each init step runs
 * only while result is still AUD_OK, so the first failure skips the rest and reaches one unwind
 * block, which restores the format and calls close(false). Steps follow their needs: device, mixer
 * graph, master group, voices, reverbs, stream thread. Helpers store what they create in members
 * at once, so close can free a half-built system; it stops the stream thread and the output before
 * it frees the voices.
 */
#include "audio/system/aud_profile.h"
#include "audio/system/aud_systemi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channeli.h"
#include "audio/channels/aud_channeloutputs.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_output.h"
#include "audio/core/aud_outputemulated.h"
#include "audio/core/aud_outputnosound.h"
#include "audio/core/aud_outputpolled.h"
#include "audio/core/aud_outputsoftware.h"
#include "audio/dsp/aud_dspi.h"
#include "audio/dsp/aud_dspsoundcard.h"
#include "audio/dsp/aud_pluginfactory.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

namespace {

// created is set only when this call made the lock, so a caller can later undo its own locks and
// leave one that was already there.
AUD_RESULT createLockIfMissing(AUD_OS_CRITICALSECTION** lock, bool* created = nullptr)
{
    if (*lock)
        return AUD_OK;
    const AUD_RESULT result = AUD_OS_CriticalSection_Create(lock, false);
    if (result == AUD_OK && created)
        *created = true;
    return result;
}

// The pointer is cleared, so a second call does nothing and createLockIfMissing can make the lock
// again.
void destroyLock(AUD_OS_CRITICALSECTION** lock)
{
    if (*lock)
        AUD_OS_CriticalSection_Free(*lock, false);
    *lock = nullptr;
}

// Output objects the system builds itself (not through the registry).
template <class Kind> Kind* makeOutput(OutputSystem* system)
{
    void* memory = AUD_Calloc(sizeof(Kind));
    if (!memory)
        return nullptr;
    // Built in place on AUD_Calloc memory, so these objects must go through release() and not
    // through delete.
    Kind* output = new (memory) Kind();
    output->setSystem(system);
    output->prepareState();
    return output;
}

// Locks of the global state this init made, so a failing init takes them back.
struct MadeGlobalLocks {
    // A successful init leaves both locks in Global: close does not free them.
    bool soundList = false;
    bool async = false;
};

}  // namespace

// Accepts 0 to AUD_MAX_CHANNELS - 1; with 0 no emulated output is built.
AUD_RESULT SystemI::init(int maxChannels, unsigned int flags, void* extraDriverData)
{
    if (maxChannels < 0 || maxChannels >= AUD_MAX_CHANNELS)
        return AUD_ERR_INVALID_PARAM;
    if (mInitialized)
        return AUD_ERR_INITIALIZED;
    AUD_RESULT result = close(true);
    if (result != AUD_OK)
        return result;

    // Opening the device and building the mixer may overwrite these, so they are kept for the
    // unwind below.
    const int savedSpeakerMode = getSpeakerMode();
    const int savedFormat = getOutputFormat();
    const int savedRate = getOutputRate();
    const int savedChannels = getOutputChannels();
    const int savedMaxInput = getMaxInputChannels();
    mutableSettings().initFlags = flags;
    AUD_OS_Thread_GetCurrentID(&mInitThread);
    MadeGlobalLocks made;
    Global* global = Global::get();

    result = setOutput(mOutputType);
    if (result == AUD_OK)
        result = initOutputDevice(flags, extraDriverData);
    if (result != AUD_OK && mOutput)
        result = fallBackToNoSound(flags, result);
    if (result == AUD_OK && !(flags & AUD_INIT_SOFTWARE_DISABLE))
        result = initSoftwareMixer();
    if (result == AUD_OK) {
        ChannelGroupI* master = nullptr;
        result = createChannelGroupInternal("AUD master group", &master, mSoftwareOutput != nullptr, true);
        if (result == AUD_OK)
            setMasterGroup(master);
    }
    // The sound-list lock guards the sound and sound-group lists.
    if (result == AUD_OK)
        result = createLockIfMissing(&global->mSoundListLock, &made.soundList);
    // Needs mSoftwareOutput and mChannelGroupTarget from initSoftwareMixer. The output starts
    // last, once the software voices exist.
    if (result == AUD_OK && !(flags & AUD_INIT_SOFTWARE_DISABLE)) {
        result = mSoftwareOutput->init(mSoftwareChannels);
        if (result == AUD_OK)
            result = ChannelOutputs::initSoftware(*mSoftwareOutput, this, mSoftwareChannels, mChannelGroupTarget);
        if (result == AUD_OK)
            result = startOutput();
    }
    if (result == AUD_OK && maxChannels >= 1)
        result = initEmulatedOutput(maxChannels);
    if (result == AUD_OK) {
        result = createChannels(maxChannels);
        if (result == AUD_OK)
            result = createLockIfMissing(&mSampleLock);
        if (result == AUD_OK)
            result = createMasterSoundGroup();
        if (result == AUD_OK)
            result = initReverbs();
    }
    // The stream locks exist either way: streams serviced from update take
    // them against channel operations just as the thread does.
    if (result == AUD_OK)
        result = createStreamLocks();
    if (result == AUD_OK && !(flags & AUD_INIT_STREAM_FROM_UPDATE) && !mStreamThreadStarted)
        result = startStreamThread();
    if (result == AUD_OK && !global->fileLock())
        result = AUD_ERR_MEMORY;
    if (result == AUD_OK)
        result = createLockIfMissing(&global->mAsyncLock, &made.async);
    // Codec unit pools: this program asks for none at init (both counts 0),
    // so the codecs make theirs on first use.
    const bool profilerWasRunning = Profile::get() != nullptr;
    if (result == AUD_OK && (flags & AUD_INIT_ENABLE_PROFILE))
        result = Profile::create(mProfilerPort);
    // initDSP sets up this pool when there is a software mixer, so only the other case needs it
    // here.
    if (result == AUD_OK && (flags & AUD_INIT_SOFTWARE_DISABLE))
        result = getHistoryPool().init(mHistoryBlocks, std::max(getMaxInputChannels(), getOutputChannels()));
    // Taken last: close gives the count back only when mInitialized is set, so a step failing
    // after this one would leave the count raised.
    if (result == AUD_OK)
        result = global->acquireInitCount();
    if (result == AUD_OK) {
        mInitialized = true;
        return AUD_OK;
    }

    // Unwind: the format as the caller left it, then everything built so far.
    applySpeakerMode(savedSpeakerMode);
    // applySpeakerMode has just set the channel count from the mode, or left it alone for mode 0,
    // so the saved count has to be written after it.
    mutableSettings().outputChannels = savedChannels;
    mutableSettings().maxInputChannels = savedMaxInput;
    mutableSettings().outputFormat = savedFormat;
    if (savedRate != 0)
        mutableSettings().outputRate = savedRate;
    // A profiler that was there before this call is not ours to release.
    if ((flags & AUD_INIT_ENABLE_PROFILE) && !profilerWasRunning && Profile::get())
        Profile::get()->release();
    // mInitialized is still false, so close does not touch the init count. Its own result is
    // dropped: the caller gets the first failure.
    close(false);
    if (made.soundList)
        destroyLock(&global->mSoundListLock);
    if (made.async)
        destroyLock(&global->mAsyncLock);
    return result;
}

AUD_RESULT SystemI::fallBackToNoSound(unsigned int flags, AUD_RESULT failure)
{
    // Only the machine's own device falls back: an output the host chose
    // on purpose reports its failure.
    int platformType = 0;
    AUD_OS_Output_GetDefaultType(&platformType);
    if (mOutputType != 0 && mOutputType != platformType)
        return failure;
    char text[512];
    std::snprintf(text, sizeof(text),
        "AUD::System::init(): the output device could not be opened; using the NoSound output. (%s)",
        AUD_ErrorString(failure));
    Debug_Warning(text);
    const AUD_RESULT result = setOutput(OutputNoSound::TYPE);
    return result == AUD_OK ? initOutputDevice(flags, nullptr) : result;
}

AUD_RESULT SystemI::initOutputDevice(unsigned int flags, void* extraDriverData)
{
    DSPSettings& s = mutableSettings();
    // setDSPBufferSize stores the product, so a total of 4096 in blocks of 1024 gives 4.
    s.numBlocks = mTotalBufferLength / s.blockLength;
    int rate = 0;
    int format = 0;
    int speakerMode = 0;
    AUD_RESULT result = openOutput(mDriver, flags, extraDriverData, &rate, &format, &speakerMode);
    // The device may answer with another mode than asked for; the speakers and channel count must
    // follow it before the mixer is sized from them.
    if (result == AUD_OK && speakerMode != s.speakerMode)
        result = applySpeakerMode(speakerMode);
    if (result != AUD_OK)
        return result;
    s.outputRate = rate;
    s.outputFormat = format;
    return AUD_OK;
}

AUD_RESULT SystemI::initSoftwareMixer()
{
    mSoftwareOutput = makeOutput<OutputSoftware>(this);
    if (!mSoftwareOutput)
        return AUD_ERR_MEMORY;
    AUD_RESULT result = createLockIfMissing(&mCodecPoolLock);
    if (result != AUD_OK)
        return result;
    DSPSettings& s = mutableSettings();
    // Never fewer inputs than outputs: 1 input and 6 outputs become 6. Below, 32 software channels
    // give 65 connections.
    s.maxInputChannels = std::max(s.maxInputChannels, s.outputChannels);
    s.connections = 2 * mSoftwareChannels + 1;
    s.historyBuffers = mHistoryBlocks;
    DSPSettings settings = s;
    // Scratch buffer, connection pool, history pool and the sound-card unit.
    result = initDSP(settings);
    if (result != AUD_OK)
        return result;
    // Comes after initDSP, which makes the sound-card unit that the target is attached to.
    return createChannelGroupTarget();
}

AUD_RESULT SystemI::createChannelGroupTarget()
{
    AUD_DSP_DESCRIPTION description {};
    std::strcpy(description.name, "AUD ChannelGroup Target Unit");
    description.version = 0x00010100;
    DSPI* unit = nullptr;
    AUD_RESULT result = createFilterUnit(&description, &unit);
    if (result != AUD_OK)
        return result;
    // Stored before it is linked, so that close can release it even if addInputInternal fails.
    mChannelGroupTarget = unit;
    unit->mDefaultFrequency = static_cast<float>(getOutputRate());
    unit->setFlag(DSP_FLAG_ACTIVE);
    return getSoundCard()->addInputInternal(unit, false, nullptr, nullptr, true);
}

// The plugin's own start callback wins; without one a polled output is started through its class,
// and other outputs need nothing. mOutput must be set, unlike in stopOutput, which close may call
// before there is an output.
AUD_RESULT SystemI::startOutput()
{
    const AUD_OUTPUT_DESCRIPTION_EX& d = mOutput->getDescription();
    if (d.start)
        return d.start(mOutput->prepareState());
    if (isPolledOutput())
        return static_cast<OutputPolled*>(mOutput)->start();
    return AUD_OK;
}

AUD_RESULT SystemI::stopOutput()
{
    if (!mOutput)
        return AUD_OK;
    const AUD_OUTPUT_DESCRIPTION_EX& d = mOutput->getDescription();
    if (d.stop)
        return d.stop(mOutput->prepareState());
    if (isPolledOutput())
        return static_cast<OutputPolled*>(mOutput)->stop();
    return AUD_OK;
}

AUD_RESULT SystemI::initEmulatedOutput(int maxChannels)
{
    mEmulatedOutput = makeOutput<OutputEmulated>(this);
    if (!mEmulatedOutput)
        return AUD_ERR_MEMORY;
    // The member is already set, so releaseOutputs frees the object if this fails.
    const AUD_RESULT result = mEmulatedOutput->init(maxChannels);
    if (result != AUD_OK)
        return result;
    return ChannelOutputs::initEmulated(*mEmulatedOutput, this, maxChannels);
}

void SystemI::streamThreadPass(void* system)
{
    // system is the this pointer that startStreamThread passed, so it is cast back to exactly that
    // type.
    static_cast<SystemI*>(system)->updateStreams();
}

AUD_RESULT SystemI::createStreamLocks()
{
    AUD_OS_CRITICALSECTION** locks[] = {&mStreamChannelLock, &mStreamUpdateLock, &mStreamListLock};
    // On failure the locks already made stay; stopStreamThread destroys them during the unwind.
    for (AUD_OS_CRITICALSECTION** lock : locks) {
        const AUD_RESULT result = createLockIfMissing(lock);
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

AUD_RESULT SystemI::startStreamThread()
{
    const AUD_RESULT result =
        mStreamThread.initThread("AUD stream thread", streamThreadPass, this, 2, nullptr, 49152, false, 10, this);
    if (result != AUD_OK)
        return result;
    // Set only after the thread exists: init checks it to avoid a second thread, and
    // stopStreamThread to know whether there is one to close.
    mStreamThreadStarted = true;
    return AUD_OK;
}

void SystemI::stopStreamThread()
{
    // The thread is closed before its locks go, as a pass still running could be holding one. The
    // locks go even without a thread, because createStreamLocks makes them either way.
    if (mStreamThreadStarted) {
        mStreamThread.closeThread();
        mStreamThreadStarted = false;
    }
    destroyLock(&mStreamChannelLock);
    destroyLock(&mStreamUpdateLock);
    destroyLock(&mStreamListLock);
}

void SystemI::releaseOutputs()
{
    if (mSoftwareOutput) {
        // close has already made this call by now, so it must accept a second run on the same
        // output.
        ChannelOutputs::releaseSoftware(*mSoftwareOutput);
        mSoftwareOutput->release();
    }
    mSoftwareOutput = nullptr;
    if (mEmulatedOutput) {
        // The voices' head units leave the graph while it still stands.
        ChannelOutputs::releaseEmulated(*mEmulatedOutput);
        mEmulatedOutput->release();
    }
    mEmulatedOutput = nullptr;
}

// keepOutput true closes the device but keeps the output object and the plugin registry, as init
// needs when it clears the system first; false releases both.
AUD_RESULT SystemI::close(bool keepOutput)
{
    // Lets pending stops take effect; a system never initialised has none.
    update();
    for (int i = 0; i < getNumChannels(); ++i)
        getChannel(i)->stopEx(0x57);
    // Recordings come later.
    update();
    releaseSounds();
    releaseSoundGroups();

    // The stream thread and the output go first: both read what follows.
    stopStreamThread();
    if (mInitialized) {
        const AUD_RESULT result = Global::get()->releaseInitCount();
        if (result != AUD_OK)
            return result;
    }
    if (ChannelGroupI* master = getMasterGroup()) {
        master->release(true);
        setMasterGroup(nullptr);
    }
    // Groups never put under the master group would outlive the system.
    while (!channelGroups().isEmpty())
        ChannelGroupI::fromNode(channelGroups().next)->release(true);
    AUD_RESULT result = stopOutput();
    if (result != AUD_OK)
        return result;
    releaseReverbs();

    // The voices tick by the target unit: they go before it.
    if (mSoftwareOutput)
        ChannelOutputs::releaseSoftware(*mSoftwareOutput);
    // Unlinked first and then released; the null lets a later close skip it.
    if (mChannelGroupTarget) {
        unlinkUnit(mChannelGroupTarget);
        mChannelGroupTarget->releaseInternal(true, true);
        mChannelGroupTarget = nullptr;
    }
    if (mOutput) {
        if (keepOutput) {
            const AUD_OUTPUT_DESCRIPTION_EX& d = mOutput->getDescription();
            if (d.close)
                d.close(mOutput->prepareState());
        } else
            releaseOutputPlugin();
    }
    releaseOutputs();
    closeCodecPools();
    releaseChannels();

    // Sound card, queued edits, connection pool, level and scratch buffers,
    // history pool.
    closeDSP();
    destroyLock(&mCodecPoolLock);
    destroyLock(&mSampleLock);
    if (!keepOutput)
        releasePluginRegistry();
    mInitialized = false;
    mUpdatedOnce = false;
    return AUD_OK;
}

// The object destroys itself here: after AUD_OK the caller's pointer is dead, while a failed close
// leaves the system alive.
AUD_RESULT SystemI::release()
{
    if (mInitialized) {
        const AUD_RESULT result = close(false);
        if (result != AUD_OK)
            return result;
    }
    // An output or registry made by calls before init (or left by a close
    // that kept them) goes too.
    releaseOutputPlugin();
    // After close(false) this and the call above run a second time, so both must accept having
    // nothing left.
    releasePluginRegistry();
    mGeometry.release();
    // Taken off its list before the memory goes, or its neighbours would point at freed memory.
    mSystemNode.removeNode();
    this->~SystemI();
    AUD_Free(this);
    return AUD_OK;
}

}  // namespace AUD
