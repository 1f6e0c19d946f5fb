/*
 * Plays the mixer's output through the platform's audio unit, with a ring buffer between the two.
 * The mixer thread runs mixerUpdate, which writes whole blocks into the ring; the unit's
 * renderCallback copies frames out and wakes that thread to refill. mWritten and mRead count
 * frames since init and do not wrap at the ring's end: their difference is the fill level, their
 * remainder by the ring length the position. init builds session, unit and ring, start sets thread
 * and unit going, and close takes everything down. Interruption and activation notices go through
 * suspendResume, which drops unit and session and later rebuilds them around the same ring.
 */
#include "audio/core/aud_outputcoreaudio.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "audio/core/aud_global.h"
#include "audio/core/aud_outputsystem.h"
#include "audio/core/aud_timestamp.h"
#include "audio/platform/aud_os_misc.h"
#include "platform/audio/audiosession.h"
#include "platform/audio/outputunit.h"
#include "platform/foundation/appnotices.h"
#include "platform/foundation/notificationcenter.h"

namespace AUD {

namespace {

// Also the user data of every session listener: they act on whichever
// output is current when the notice comes.
std::atomic<OutputCoreAudio*> s_current {nullptr};
// Optional hook that suspend calls with (1, 0) and resume with (0, 1). Without one resetQueues
// answers AUD_OK, so a resume does not depend on it.
std::atomic<OutputCoreAudio::QUEUE_RESET> s_queueReset {nullptr};

const char s_driverName[] = "iPhone audio output";
const char s_receiverRoute[] = "ReceiverAndMicrophone";
// The library's sample format 2: the device always plays 16-bit integers.
const int s_formatPCM16 = 2;

// Null before init and after close, since close clears plugindata; stop and close take that as
// nothing to do, start as an error.
OutputCoreAudio* outputOf(AUD_OUTPUT_STATE* state)
{
    return state ? static_cast<OutputCoreAudio*>(state->plugindata) : nullptr;
}

AUD_RESULT resetQueues(int suspend, int resume)
{
    const OutputCoreAudio::QUEUE_RESET reset = s_queueReset.load();
    return reset ? reset(suspend, resume) : AUD_OK;
}

AUD_RESULT getNumDrivers(AUD_OUTPUT_STATE*, int* count)
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    *count = 1;
    return AUD_OK;
}

AUD_RESULT getDriverInfo(AUD_OUTPUT_STATE*, int, char* name, int length, void*)
{
    if (name && length > 0) {
        // One byte is kept for the terminator, so a long name is cut: a length of 7 yields
        // "iPhone" and the zero.
        const size_t n = std::min(std::strlen(s_driverName), static_cast<size_t>(length - 1));
        std::memcpy(name, s_driverName, n);
        name[n] = '\0';
    }
    return AUD_OK;
}

// 0 stands for no choice of the host's; setUpSession then keeps the category the session already
// has.
uint32_t categoryOfChoice(int choice)
{
    switch (choice) {
    case 1: return pau::kCategoryAmbient;
    case 2: return pau::kCategorySoloAmbient;
    case 3: return pau::kCategoryMediaPlayback;
    case 4: return pau::kCategoryPlayAndRecord;
    default: return 0;
    }
}

// The size passed on is that of T, so the argument's type must be exactly what the property holds.
// That is why activateSession passes a float duration and casts the rate to double.
template <class T> pau::Status setSessionValue(uint32_t property, T value)
{
    return pau::AudioSession::setProperty(property, sizeof(T), &value);
}

template <class T> pau::Status getSessionValue(uint32_t property, T* value)
{
    uint32_t size = sizeof(T);
    return pau::AudioSession::getProperty(property, &size, value);
}

}  // namespace

void OutputCoreAudioObserver::activate(OutputCoreAudio* output)
{
    mOutput = output;
    // The platform defines no enter-foreground or screen-connect notice;
    // becoming active covers a return to the foreground.
    mBecomeActiveId = pf::NotificationCenter::defaultCenter().addObserver(
        pf::AppNotices::kDidBecomeActive, nullptr, [this](const pf::Notification&) { becomeActive(); });
}

void OutputCoreAudioObserver::deactivate()
{
    if (mBecomeActiveId)
        pf::NotificationCenter::defaultCenter().removeObserver(mBecomeActiveId);
    mBecomeActiveId = 0;
    mOutput = nullptr;
}

// Becoming active also happens when nothing was suspended, and then there is nothing to rebuild.
// After an interruption either this or the end notice may come first; the second finds the output
// running and does nothing.
void OutputCoreAudioObserver::enterForeground()
{
    if (mOutput && mOutput->isSuspended())
        mOutput->suspendResume(false, true);
}

void OutputCoreAudioObserver::becomeActive()
{
    enterForeground();
}

void OutputCoreAudioObserver::screenConnect()
{
    if (mOutput)
        mOutput->suspendResume(true, true);
}

OutputCoreAudio* OutputCoreAudio::current()
{
    return s_current.load();
}

void OutputCoreAudio::setQueueReset(QUEUE_RESET reset)
{
    s_queueReset.store(reset);
}

unsigned int OutputCoreAudio::getReadPosition() const
{
    // The running count is reduced to a place in the ring: 5000 frames read from a ring of 4096
    // give 904. Before init has set a length the answer is 0, which avoids a division by zero.
    return mRingLength ? static_cast<unsigned int>(mRead.load() % mRingLength) : 0;
}

unsigned int OutputCoreAudio::getWritePosition() const
{
    return mRingLength ? static_cast<unsigned int>(mWritten.load() % mRingLength) : 0;
}

const AUD_OUTPUT_DESCRIPTION_EX* OutputCoreAudio::getDescriptionEx()
{
    // Built once, on the first call, and shared from then on. No caps query is filled in, so
    // Output::getDriverCaps answers its presets for this output.
    static const AUD_OUTPUT_DESCRIPTION_EX description = [] {
        AUD_OUTPUT_DESCRIPTION_EX d {};
        d.name = "AUD Core Audio Output";
        d.version = 0x10200;
        // No polling thread from the library: startMixing runs this output's own, woken by the
        // render callback.
        d.polling = 0;
        d.getnumdrivers = getNumDrivers;
        d.getdriverinfo = getDriverInfo;
        d.init = init;
        d.close = close;
        d.start = start;
        d.stop = stop;
        d.mType = TYPE;
        // The output's own fields live in the state's plugin data.
        d.mSize = static_cast<int>(sizeof(Output));
        return d;
    }();
    return &description;
}

AUD_RESULT OutputCoreAudio::init(AUD_OUTPUT_STATE* state, int, unsigned int, int* rate, int channels, int* format,
    int blockLength, int blockCount, void* extraDriverData)
{
    if (!state || !state->instance || !rate || !format || channels < 1 || channels > 8 || blockLength <= 0 ||
        blockCount <= 0 || *rate <= 0)
        return AUD_ERR_INVALID_PARAM;
    // One output at a time: the session listeners reach their output through s_current, which can
    // name only one. A further init is refused until close has run.
    if (s_current.load() || state->plugindata)
        return AUD_ERR_OUTPUT_INIT;
    void* memory = AUD_Calloc(sizeof(OutputCoreAudio));
    if (!memory)
        return AUD_ERR_MEMORY;
    OutputCoreAudio* self = new (memory) OutputCoreAudio();
    self->mOutput = state->instance;
    // Stored before anything can fail in the platform calls. A later error returns with the object
    // still in plugindata, where close finds it and frees what was built.
    state->plugindata = self;
    s_current.store(self);
    self->mObserver.activate(self);

    // Without the host's choice: ambient, as the engine asks for.
    AUD_COREAUDIO_EXTRADRIVERDATA extra = {1, 0, 0};
    if (extraDriverData)
        std::memcpy(&extra, extraDriverData, sizeof(extra));
    *format = s_formatPCM16;

    AUD_RESULT result =
        self->setUpSession(extra.sessionCategory, extra.forceSpeakerOutput != 0, extra.forceMixWithOthers != 0);
    if (result == AUD_OK)
        result = self->activateSession(blockLength, *rate);
    if (result == AUD_OK)
        result = self->setUpUnit(*rate, channels);
    if (result != AUD_OK)
        return result;

    // The product is taken in 64 bits so that large settings are refused rather than wrapped. 4
    // blocks of 1024 give 4096 frames, in stereo 16384 bytes. The ring is a whole number of
    // blocks, which mixerUpdate relies on.
    const uint64_t frames = static_cast<uint64_t>(blockLength) * static_cast<uint64_t>(blockCount);
    const uint64_t bytes = frames * 2u * static_cast<uint64_t>(channels);
    if (bytes > INT_MAX)
        return AUD_ERR_MEMORY;
    self->mRingLength = static_cast<unsigned int>(frames);
    self->mBlockLength = static_cast<unsigned int>(blockLength);
    self->mBytesPerFrame = 2u * static_cast<unsigned int>(channels);
    self->mRead.store(0);
    self->mWritten.store(0);
    self->mRing = static_cast<unsigned char*>(AUD_Calloc(static_cast<unsigned int>(bytes)));
    return self->mRing ? AUD_OK : AUD_ERR_MEMORY;
}

AUD_RESULT OutputCoreAudio::setUpSession(int categoryChoice, bool speaker, bool mix)
{
    // An already initialized session is accepted, as a second init in the same process meets one.
    // The listeners get the address of s_current and not this, so a notice that comes after close
    // finds null or the next output.
    const pau::Status status = pau::AudioSession::initialize(interruptionListener, &s_current);
    if (status != pau::kNoError && status != pau::kAlreadyInitialized)
        return AUD_ERR_OUTPUT_INIT;
    mCategory = categoryOfChoice(categoryChoice);
    if (!mCategory && getSessionValue(pau::kPropertyCategory, &mCategory) != pau::kNoError)
        return AUD_ERR_OUTPUT_INIT;
    // Only remembered here; routeChanged applies the override when the route calls for it.
    mRouteOverride = speaker ? pau::kRouteOverrideSpeaker : 0;
    mMixWithOthers = mix ? 1 : 0;
    if (pau::AudioSession::addPropertyListener(pau::kPropertyRouteChange, propertyListener, &s_current) !=
            pau::kNoError ||
        pau::AudioSession::addPropertyListener(pau::kPropertyServerDied, propertyListener, &s_current) != pau::kNoError)
        return AUD_ERR_OUTPUT_INIT;
    uint32_t available = 0;
    // The answer is not checked: a failed query leaves available at 0, which counts as no input.
    // Playback does not need input, so the listener below may fail too.
    getSessionValue(pau::kPropertyInputAvailable, &available);
    mInputAvailable = available == 1;
    pau::AudioSession::addPropertyListener(pau::kPropertyInputAvailable, propertyListener, &s_current);
    return AUD_OK;
}

// Used by init and again by resume, because suspend deactivates the session. The category and the
// buffer and rate wishes are set before the session goes active.
AUD_RESULT OutputCoreAudio::activateSession(int blockLength, int rate)
{
    pau::Status status = setSessionValue(pau::kPropertyCategory, mCategory);
    if (status == pau::kCategoryRefused)
        return AUD_ERR_RECORD;
    if (status != pau::kNoError)
        return AUD_ERR_OUTPUT_INIT;
    // Mixing with other audio is set just for these two categories, and a refusal is not treated
    // as an error.
    if (mCategory == pau::kCategoryMediaPlayback || mCategory == pau::kCategoryPlayAndRecord)
        setSessionValue(pau::kPropertyMixWithOthers, mMixWithOthers);
    // The device is asked for a buffer of one mixer block: 480 frames at 48000 make 0.01 seconds.
    const float seconds = static_cast<float>(blockLength) / static_cast<float>(rate);
    if (setSessionValue(pau::kPropertyIOBufferDuration, seconds) != pau::kNoError ||
        setSessionValue(pau::kPropertyHardwareRate, static_cast<double>(rate)) != pau::kNoError)
        return AUD_ERR_OUTPUT_INIT;
    // Only an incompatible category is worth another try, at most three in all with a sleep after
    // each; any other answer ends the loop at once. The caller is blocked meanwhile.
    for (int attempt = 0; attempt < 3; ++attempt) {
        status = pau::AudioSession::setActive(true);
        if (status != pau::kIncompatibleCategory)
            break;
        AUD_OS_Time_Sleep(1000);
    }
    if (status == pau::kNoError)
        return AUD_OK;
    return status == pau::kActivationRefused ? AUD_ERR_NEEDSHARDWARE : AUD_ERR_OUTPUT_INIT;
}

AUD_RESULT OutputCoreAudio::setUpUnit(int rate, int channels)
{
    if (pau::OutputUnit::create(&mUnit) != pau::kNoError)
        return AUD_ERR_OUTPUT_INIT;
    pau::StreamFormat format;
    format.sampleRate = rate;
    format.formatID = pau::kFormatLinearPCM;
    format.formatFlags = pau::kFormatFlagSignedInteger | pau::kFormatFlagPacked;
    // Interleaved 16-bit samples with one frame per packet, so both sizes are equal: 4 bytes in
    // stereo. This has to agree with mBytesPerFrame, by which renderCallback copies.
    format.bytesPerPacket = 2u * static_cast<uint32_t>(channels);
    format.framesPerPacket = 1;
    format.bytesPerFrame = 2u * static_cast<uint32_t>(channels);
    format.channelsPerFrame = static_cast<uint32_t>(channels);
    format.bitsPerChannel = 16;
    auto render = [](void* self, uint32_t frames, void* buffer, uint32_t) -> pau::Status {
        return static_cast<OutputCoreAudio*>(self)->renderCallback(frames, buffer);
    };
    // On failure the created unit stays in mUnit for disposeUnit, which close and the failure path
    // of resume call.
    if (mUnit->setStreamFormat(format) != pau::kNoError || mUnit->setRenderCallback(render, this) != pau::kNoError ||
        mUnit->initialize() != pau::kNoError)
        return AUD_ERR_OUTPUT_INIT;
    return AUD_OK;
}

AUD_RESULT OutputCoreAudio::disposeUnit()
{
    if (!mUnit)
        return AUD_OK;
    // Disposal goes ahead even if uninitialize fails, and mUnit ends up null either way, so a
    // repeated call finds nothing to do.
    const pau::Status uninit = mUnit->uninitialize();
    const pau::Status dispose = pau::OutputUnit::dispose(mUnit);
    mUnit = nullptr;
    return (uninit != pau::kNoError || dispose != pau::kNoError) ? AUD_ERR_OUTPUT_DRIVERCALL : AUD_OK;
}

AUD_RESULT OutputCoreAudio::renderCallback(unsigned int frames, void* buffer)
{
    if (!buffer)
        return AUD_ERR_INVALID_PARAM;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    // A request larger than the ring, or one without a ring, is answered with silence and leaves
    // the read count alone.
    if (frames > mRingLength || !mRing) {
        std::memset(out, 0, static_cast<size_t>(frames) * mBytesPerFrame);
        return AUD_OK;
    }
    // Only what the mixer has written is played: a mixer that falls behind
    // gives silence, never a block from the last lap it may be rewriting.
    const uint64_t read = mRead.load(std::memory_order_relaxed);
    // The acquire pairs with the release store in mixerUpdate: once a block is counted here, its
    // samples are visible too. mRead can be loaded relaxed because, while playing, only this
    // callback changes it.
    const uint64_t filled = mWritten.load(std::memory_order_acquire) - read;
    const unsigned int playable = static_cast<unsigned int>(std::min<uint64_t>(frames, filled));
    const unsigned int at = static_cast<unsigned int>(read % mRingLength);
    // Splits the copy where the ring ends. With 4096 frames, 8000 read and 1024 playable, at is
    // 3904, so 192 frames come from the end and 832 from the start.
    const unsigned int tail = std::min(playable, mRingLength - at);
    std::memcpy(out, mRing + static_cast<size_t>(at) * mBytesPerFrame, static_cast<size_t>(tail) * mBytesPerFrame);
    std::memcpy(
        out + static_cast<size_t>(tail) * mBytesPerFrame, mRing, static_cast<size_t>(playable - tail) * mBytesPerFrame);
    std::memset(out + static_cast<size_t>(playable) * mBytesPerFrame, 0,
        static_cast<size_t>(frames - playable) * mBytesPerFrame);
    // Published only after the copies, as the mixer may overwrite these frames from here on. The
    // count moves by what was played and not by frames, so blocks that come late are still heard
    // and not skipped.
    mRead.store(read + playable, std::memory_order_release);
    mMixerThread.wakeupThread();
    return AUD_OK;
}

AUD_RESULT OutputCoreAudio::mixerUpdate()
{
    if (!mRing || !mOutput)
        return AUD_ERR_UNINITIALIZED;
    uint64_t written = mWritten.load(std::memory_order_relaxed);
    // Room left in the ring: with 4096 frames, 5120 written and 4500 read, 620 are waiting and
    // 3476 are free. That takes three blocks of 1024 and leaves 404 for a later pass.
    uint64_t free = mRingLength - (written - mRead.load(std::memory_order_acquire));
    OutputSystem* system = mOutput->getSystem();
    TimeStamp* stamp = system ? system->getMixerTimeStamp() : nullptr;
    if (stamp)
        stamp->stampIn();
    AUD_RESULT result = AUD_OK;
    // Blocks start at multiples of the block length, so none wraps the ring.
    while (free >= mBlockLength) {
        const unsigned int at = static_cast<unsigned int>(written % mRingLength);
        result = mOutput->mix(mRing + static_cast<size_t>(at) * mBytesPerFrame, mBlockLength);
        // A failed block is not counted in mWritten, so it is not played and the next pass mixes
        // over the same place.
        if (result != AUD_OK)
            break;
        written += mBlockLength;
        // Stored after each block and not once at the end, so the device can play the first while
        // the next is being mixed.
        mWritten.store(written, std::memory_order_release);
        free -= mBlockLength;
    }
    if (stamp)
        stamp->stampOut(95);
    return result;
}

void OutputCoreAudio::mixerThreadPass(void* self)
{
    static_cast<OutputCoreAudio*>(self)->mixerUpdate();
}

AUD_RESULT OutputCoreAudio::startMixing()
{
    return mMixerThread.initThread("AUD mixer thread", mixerThreadPass, this, 1, nullptr, 49152, true, 0, mOutput);
}

AUD_RESULT OutputCoreAudio::start(AUD_OUTPUT_STATE* state)
{
    OutputCoreAudio* self = outputOf(state);
    if (!self || !self->mUnit)
        return AUD_ERR_UNINITIALIZED;
    // The mixer thread comes up before the device starts asking for frames. If the unit then fails
    // to start, the thread keeps running until stop or close ends it.
    const AUD_RESULT result = self->startMixing();
    if (result != AUD_OK)
        return result;
    return self->mUnit->start() == pau::kNoError ? AUD_OK : AUD_ERR_OUTPUT_INIT;
}

AUD_RESULT OutputCoreAudio::stop(AUD_OUTPUT_STATE* state)
{
    OutputCoreAudio* self = outputOf(state);
    // Nothing runs before init or while suspended.
    if (!self || self->mSuspended)
        return AUD_OK;
    // The unit stops before the thread does, since its callback wakes the thread. If the unit
    // refuses, the thread is left running to feed it.
    if (self->mUnit && self->mUnit->isInitialized() && self->mUnit->stop() != pau::kNoError)
        return AUD_ERR_OUTPUT_DRIVERCALL;
    return self->mMixerThread.closeThread();
}

AUD_RESULT OutputCoreAudio::close(AUD_OUTPUT_STATE* state)
{
    OutputCoreAudio* self = outputOf(state);
    if (!self)
        return AUD_OK;
    // The listeners lose sight of the output before anything is taken apart. The exchange clears
    // s_current only if it still names this output, and it needs a local copy because a mismatch
    // overwrites expected.
    OutputCoreAudio* expected = self;
    s_current.compare_exchange_strong(expected, nullptr);
    self->mObserver.deactivate();
    AUD_RESULT result = AUD_OK;
    // A suspended output has already given up its unit and session. A failure here is kept for the
    // caller, but the teardown goes on to the end.
    if (!self->mSuspended) {
        result = self->disposeUnit();
        if (pau::AudioSession::setActive(false) != pau::kNoError && result == AUD_OK)
            result = AUD_ERR_OUTPUT_DRIVERCALL;
    }
    // A close without a stop first must not leave the mixer writing into
    // the ring freed below.
    self->mMixerThread.closeThread();
    AUD_Free(self->mRing);
    self->~OutputCoreAudio();
    AUD_Free(self);
    state->plugindata = nullptr;
    return result;
}

// Each half runs only if the state calls for it, so repeated notices have no effect. With both
// flags a running output goes through a full cycle and gets a new unit; a failed suspend ends the
// call before the resume.
AUD_RESULT OutputCoreAudio::suspendResume(bool suspendNow, bool resumeNow)
{
    if (suspendNow && !mSuspended) {
        const AUD_RESULT result = suspend();
        if (result != AUD_OK)
            return result;
    }
    if (resumeNow && mSuspended)
        return resume();
    return AUD_OK;
}

AUD_RESULT OutputCoreAudio::suspend()
{
    // A unit that will not stop ends the call with nothing changed: mSuspended stays false and the
    // mixer keeps running. Past this point the ring and its counts are left as they are, so frames
    // mixed but not yet played come out after the resume.
    if (mUnit && mUnit->stop() != pau::kNoError)
        return AUD_ERR_OUTPUT_DRIVERCALL;
    mMixerThread.closeThread();
    resetQueues(1, 0);
    AUD_RESULT result = disposeUnit();
    if (pau::AudioSession::setActive(false) != pau::kNoError && result == AUD_OK)
        result = AUD_ERR_OUTPUT_DRIVERCALL;
    // Torn down whatever the answers were: the next resume starts afresh.
    mSuspended = true;
    return result;
}

// Each step runs only if the ones before it succeeded, and the first error is the one returned.
// mSuspended is cleared last, so until then stop and close take the output as not running.
AUD_RESULT OutputCoreAudio::resume()
{
    OutputSystem* system = mOutput->getSystem();
    if (!system)
        return AUD_ERR_UNINITIALIZED;
    const int rate = system->getOutputRate();
    const int channels = outputMixChannels(system->getSpeakerMode(), system->getOutputChannels());
    AUD_RESULT result = activateSession(system->getDSPBlockLength(), rate);
    if (result == AUD_OK)
        result = setUpUnit(rate, channels);
    if (result == AUD_OK)
        result = resetQueues(0, 1);
    if (result == AUD_OK)
        result = startMixing();
    if (result == AUD_OK && mUnit->start() != pau::kNoError)
        result = AUD_ERR_OUTPUT_INIT;
    if (result == AUD_OK) {
        mSuspended = false;
        return AUD_OK;
    }
    // Still suspended, with nothing half built: the next notice tries again.
    mMixerThread.closeThread();
    disposeUnit();
    pau::AudioSession::setActive(false);
    return result;
}

void OutputCoreAudio::interruptionListener(void* userData, uint32_t state)
{
    // userData is the address of s_current and is read at each notice, so null means that no
    // output is open.
    OutputCoreAudio* self = static_cast<std::atomic<OutputCoreAudio*>*>(userData)->load();
    if (!self)
        return;
    if (state == pau::kInterruptionBegin)
        self->suspendResume(true, false);
    else if (state == pau::kInterruptionEnd)
        self->suspendResume(false, true);
}

void OutputCoreAudio::propertyListener(void* userData, uint32_t property, uint32_t size, const void* value)
{
    OutputCoreAudio* self = static_cast<std::atomic<OutputCoreAudio*>*>(userData)->load();
    if (!self)
        return;
    // The value is read only when the size reported covers it; a shorter or missing one is
    // ignored.
    if (property == pau::kPropertyRouteChange && value && size >= sizeof(pau::RouteChange))
        self->routeChanged(value);
    else if (property == pau::kPropertyInputAvailable && value && size >= sizeof(uint32_t)) {
        uint32_t available = 0;
        std::memcpy(&available, value, sizeof(available));
        self->mInputAvailable = available == 1;
    }
    // A dead audio server needs nothing here.
}

void OutputCoreAudio::routeChanged(const void* value)
{
    const pau::RouteChange* change = static_cast<const pau::RouteChange*>(value);
    int32_t reason = 0;
    char oldRoute[256];
    change->getNumber(pau::RouteChange::kReasonKey, &reason);
    change->getText(pau::RouteChange::kOldRouteKey, oldRoute, sizeof(oldRoute));
    // The array is zeroed and one byte longer than the size offered, so strcmp finds an end even
    // if the route fills all 256.
    char route[257] = {};
    uint32_t size = 256;
    if (pau::AudioSession::getProperty(pau::kPropertyRoute, &size, route) != pau::kNoError)
        return;
    // Sends the sound back to the speaker when the host asked for that and a play-and-record
    // session has landed on the receiver. Other routes, such as one the user has plugged in, are
    // left alone.
    if (mRouteOverride == pau::kRouteOverrideSpeaker && mCategory == pau::kCategoryPlayAndRecord &&
        std::strcmp(route, s_receiverRoute) == 0)
        setSessionValue(pau::kPropertyRouteOverride, pau::kRouteOverrideSpeaker);
}

}  // namespace AUD

AUD_RESULT AUD_IPhone_OtherAudioIsPlaying(bool* playing)
{
    // Without an output this answers AUD_OK and does not touch playing, so the caller has to give
    // its variable a value first.
    if (!AUD::s_current.load())
        return AUD_OK;
    if (!playing)
        return AUD_ERR_INVALID_PARAM;
    uint32_t value = 1;
    const pau::Status status = AUD::getSessionValue(pau::kPropertyOtherAudioPlaying, &value);
    if (status != pau::kNoError && status != pau::kUnsupportedProperty)
        return AUD_ERR_OUTPUT_DRIVERCALL;
    // An unsupported question leaves the preset: counted as playing.
    *playing = value != 0;
    return AUD_OK;
}
