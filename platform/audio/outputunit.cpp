/*
 * Plays a program's 16-bit PCM through SDL's default output device. A unit takes a format and a
 * render callback; initialising then opens the device paused, starting lets it run, and SDL's own
 * thread pulls each buffer through the callback. The device can be swapped under a running unit:
 * the session reopens registered units, and the running flag decides whether the new device
 * starts. Format and callback are frozen while initialised, so the device's thread reads them
 * without a lock.
 */
#include "platform/audio/outputunit.h"

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <new>

#include "platform/audio/unitregistry.h"

namespace pau {

namespace {

const uint32_t kDefaultBufferFrames = 1024;
const uint32_t kMaxBufferFrames = 16384;

// Packed 16-bit means 2 bytes a sample, so stereo must state 4 bytes per frame and per packet.
// Flags other than the two tested are let through.
bool isPlayableFormat(const StreamFormat& f)
{
    const uint32_t frameBytes = 2 * f.channelsPerFrame;
    return f.formatID == kFormatLinearPCM &&
        (f.formatFlags & (kFormatFlagSignedInteger | kFormatFlagPacked)) ==
        (kFormatFlagSignedInteger | kFormatFlagPacked) &&
        f.bitsPerChannel == 16 && f.channelsPerFrame >= 1 && f.channelsPerFrame <= 8 && f.framesPerPacket == 1 &&
        f.bytesPerFrame == frameBytes && f.bytesPerPacket == frameBytes && f.sampleRate >= 8000.0 &&
        f.sampleRate <= 192000.0;
}

}  // namespace

Status OutputUnit::create(OutputUnit** unit)
{
    if (!unit)
        return kInvalidParameter;
    *unit = new (std::nothrow) OutputUnit();
    return *unit ? kNoError : kDeviceUnavailable;
}

Status OutputUnit::dispose(OutputUnit* unit)
{
    if (!unit)
        return kInvalidParameter;
    const Status status = unit->uninitialize();
    delete unit;
    return status;
}

Status OutputUnit::setStreamFormat(const StreamFormat& format)
{
    if (initialized_)
        return kUnitInitialized;
    if (!isPlayableFormat(format))
        return kFormatNotSupported;
    format_ = format;
    return kNoError;
}

Status OutputUnit::setRenderCallback(RenderCallback callback, void* context)
{
    if (initialized_)
        return kUnitInitialized;
    callback_ = callback;
    context_ = context;
    return kNoError;
}

Status OutputUnit::initialize()
{
    if (initialized_)
        return kNoError;
    // A new unit has a formatID of 0, so this demands an accepted setStreamFormat first; render
    // relies on that when it divides by bytesPerFrame.
    if (format_.formatID != kFormatLinearPCM)
        return kFormatNotSupported;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return kDeviceUnavailable;
    const Status status = openDevice();
    if (status != kNoError) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return status;
    }
    initialized_ = true;
    detail::registerUnit(this);
    return kNoError;
}

Status OutputUnit::uninitialize()
{
    if (!initialized_)
        return kNoError;
    // Leaves the registry first, so that the session can't reopen the device once it is closed.
    // The SDL reference goes last, when no device needs it.
    detail::unregisterUnit(this);
    closeDevice();
    running_ = false;
    initialized_ = false;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return kNoError;
}

Status OutputUnit::start()
{
    if (!initialized_)
        return kNotInitialized;
    running_ = true;
    // Without a device (lost, none found again yet) the unit runs silent.
    if (device_)
        SDL_PauseAudioDevice(device_, 0);
    return kNoError;
}

Status OutputUnit::stop()
{
    if (!initialized_)
        return kNotInitialized;
    // Pausing takes the device's lock, which the callback runs under.
    if (device_)
        SDL_PauseAudioDevice(device_, 1);
    running_ = false;
    return kNoError;
}

bool OutputUnit::isDeviceLost() const
{
    return device_ != 0 && running_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

// If no device opens, running_ keeps its value, so a later successful reopen picks playback up
// again; the session's pump retries such a unit.
Status OutputUnit::reopen()
{
    if (!initialized_)
        return kNotInitialized;
    closeDevice();
    const Status status = openDevice();
    if (status == kNoError && running_)
        SDL_PauseAudioDevice(device_, 0);
    return status;
}

Status OutputUnit::openDevice()
{
    const double rate = format_.sampleRate;
    const float preferred = detail::preferredIOBufferDuration();
    uint32_t frames = kDefaultBufferFrames;
    // At 48000 Hz, 0.01 s gives 480 frames; a full second gives 48000 and is cut to 16384, which
    // also fits the 16 bits of want.samples.
    if (preferred > 0.0f)
        frames = uint32_t(std::lround(double(preferred) * rate));
    if (frames < 16)
        frames = 16;
    if (frames > kMaxBufferFrames)
        frames = kMaxBufferFrames;

    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = int(std::lround(rate));
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(format_.channelsPerFrame);
    want.samples = Uint16(frames);
    want.callback = deviceCallback;
    want.userdata = this;
    SDL_AudioSpec have;
    // No changes allowed: SDL converts to whatever the device plays.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_)
        return kDeviceUnavailable;
    bufferFrames_ = have.samples;
    return kNoError;
}

void OutputUnit::closeDevice()
{
    // Waits for the device's thread, so no callback runs after it.
    if (device_)
        SDL_CloseAudioDevice(device_);
    device_ = 0;
}

void OutputUnit::deviceCallback(void* self, uint8_t* stream, int length)
{
    static_cast<OutputUnit*>(self)->render(stream, length);
}

void OutputUnit::render(uint8_t* stream, int length)
{
    if (length <= 0)
        return;
    const uint32_t frames = uint32_t(length) / format_.bytesPerFrame;
    // No callback counts as a failure, so the buffer is zeroed, which is silence in signed
    // samples. Silent frames are counted too: 4096 bytes of stereo add 1024.
    const Status status = callback_ ? callback_(context_, frames, stream, uint32_t(length)) : kInvalidParameter;
    if (status != kNoError)
        std::memset(stream, 0, size_t(length));
    rendered_.fetch_add(frames, std::memory_order_acq_rel);
}

}  // namespace pau
