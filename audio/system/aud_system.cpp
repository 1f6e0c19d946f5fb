/*
 * Checks a System handle and passes each call on to the system object behind it. The handle holds
 * just the object's address; SystemI::validate looks it up in the global list of live systems, and
 * the operation runs only when it is found there. Otherwise the check's own error goes back and
 * the caller's outputs stay untouched. playSound does more than forward, because it turns the
 * caller's Channel handle into a ChannelI pointer before the call and back into a handle after it.
 */
#include "audio/system/aud_system.h"

#include "audio/channels/aud_channel.h"
#include "audio/channels/aud_channeli.h"
#include "audio/system/aud_systemi.h"

namespace AUD {

AUD_RESULT System_Create(System* system)
{
    if (!system)
        return AUD_ERR_INVALID_PARAM;
    SystemI* made = nullptr;
    // A failure does not return early: create leaves made null on its memory errors, so the
    // assignment below replaces whatever handle *system held with a null one, which validate
    // rejects.
    const AUD_RESULT result = SystemI::create(&made);
    *system = System(made);
    return result;
}

// Every method: the handle check, then the system object's own operation.
#define AUD_SYSTEM_FORWARD(call)                                                                                       \
    SystemI* system = nullptr;                                                                                         \
    const AUD_RESULT valid = SystemI::validate(mSystem, &system);                                                      \
    if (valid != AUD_OK)                                                                                               \
        return valid;                                                                                                  \
    return system->call

AUD_RESULT System::release()
{
    // The macro declares the locals system and valid and ends in a return, so it stands once in a
    // body, as the last statement, and a method's parameters must use neither name.
    AUD_SYSTEM_FORWARD(release());
}

AUD_RESULT System::setOutput(int outputType)
{
    AUD_SYSTEM_FORWARD(setOutput(outputType));
}

AUD_RESULT System::getNumDrivers(int* count)
{
    AUD_SYSTEM_FORWARD(getNumDrivers(count));
}

AUD_RESULT System::getDriverInfo(int driver, char* name, int nameLength, AUD_GUID* identifier)
{
    AUD_SYSTEM_FORWARD(getDriverInfo(driver, name, nameLength, identifier));
}

AUD_RESULT System::getDriverCaps(int driver, unsigned int* caps, int* rate, int* speakerMode)
{
    AUD_SYSTEM_FORWARD(getDriverCaps(driver, caps, rate, speakerMode));
}

AUD_RESULT System::setDriver(int driver)
{
    AUD_SYSTEM_FORWARD(setDriver(driver));
}

AUD_RESULT System::getDriver(int* driver)
{
    AUD_SYSTEM_FORWARD(getDriver(driver));
}

AUD_RESULT System::setSoftwareFormat(int rate, int format, int outputChannels, int maxInputChannels, int resampler)
{
    AUD_SYSTEM_FORWARD(setSoftwareFormat(rate, format, outputChannels, maxInputChannels, resampler));
}

AUD_RESULT System::getSoftwareFormat(
    int* rate, int* format, int* outputChannels, int* maxInputChannels, int* resampler, int* bits)
{
    AUD_SYSTEM_FORWARD(getSoftwareFormat(rate, format, outputChannels, maxInputChannels, resampler, bits));
}

AUD_RESULT System::setDSPBufferSize(unsigned int blockLength, int blockCount)
{
    AUD_SYSTEM_FORWARD(setDSPBufferSize(blockLength, blockCount));
}

AUD_RESULT System::getCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total)
{
    AUD_SYSTEM_FORWARD(getCPUUsage(dsp, stream, geometry, update, total));
}

AUD_RESULT System::setSoftwareChannels(int count)
{
    AUD_SYSTEM_FORWARD(setSoftwareChannels(count));
}

AUD_RESULT System::setFileSystem(AUD_FILE_OPENCALLBACK open, AUD_FILE_CLOSECALLBACK close, AUD_FILE_READCALLBACK read,
    AUD_FILE_SEEKCALLBACK seek, AUD_FILE_ASYNCREADCALLBACK asyncRead, AUD_FILE_ASYNCCANCELCALLBACK asyncCancel,
    int blockAlign)
{
    AUD_SYSTEM_FORWARD(setFileSystem(open, close, read, seek, asyncRead, asyncCancel, blockAlign));
}

AUD_RESULT System::setSpeakerMode(int mode)
{
    AUD_SYSTEM_FORWARD(setSpeakerMode(mode));
}

AUD_RESULT System::getSpeakerMode(int* mode)
{
    // Goes to the Checked variant because the system's plain getSpeakerMode returns the mode
    // itself, with no result code.
    AUD_SYSTEM_FORWARD(getSpeakerModeChecked(mode));
}

AUD_RESULT System::init(int maxChannels, unsigned int flags, void* extraDriverData)
{
    AUD_SYSTEM_FORWARD(init(maxChannels, flags, extraDriverData));
}

AUD_RESULT System::update()
{
    AUD_SYSTEM_FORWARD(update());
}

AUD_RESULT System::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    AUD_SYSTEM_FORWARD(set3DSettings(dopplerScale, distanceFactor, rolloffScale));
}

AUD_RESULT System::set3DNumListeners(int count)
{
    AUD_SYSTEM_FORWARD(set3DNumListeners(count));
}

AUD_RESULT System::set3DListenerAttributes(int listener, const AUD_VECTOR* position, const AUD_VECTOR* velocity,
    const AUD_VECTOR* forward, const AUD_VECTOR* up)
{
    AUD_SYSTEM_FORWARD(set3DListenerAttributes(listener, position, velocity, forward, up));
}

AUD_RESULT System::getVersion(unsigned int* version)
{
    // The version is a constant, yet a null or released handle still gets the handle error instead
    // of the number.
    AUD_SYSTEM_FORWARD(getVersion(version));
}

AUD_RESULT System::getHardwareChannels(int* count)
{
    AUD_SYSTEM_FORWARD(getHardwareChannels(count));
}

AUD_RESULT System::createChannelGroup(const char* name, ChannelGroup** group)
{
    AUD_SYSTEM_FORWARD(createChannelGroup(name, group));
}

AUD_RESULT System::getMasterChannelGroup(ChannelGroup** group)
{
    AUD_SYSTEM_FORWARD(getMasterChannelGroup(group));
}

AUD_RESULT System::createSound(const char* name, unsigned int mode, AUD_SOUND_CREATEINFO* exinfo, SoundI** sound)
{
    AUD_SYSTEM_FORWARD(createSound(name, mode, exinfo, sound));
}

AUD_RESULT System::createStream(const char* name, unsigned int mode, AUD_SOUND_CREATEINFO* exinfo, SoundI** sound)
{
    // OR-ing keeps the caller's other mode bits: 0x800 goes on as 0x880, and a mode that already
    // has 0x80 is unchanged.
    AUD_SYSTEM_FORWARD(createSound(name, mode | 0x80, exinfo, sound));
}

AUD_RESULT System::createSoundGroup(const char* name, SoundGroupI** group)
{
    AUD_SYSTEM_FORWARD(createSoundGroup(name, group));
}

AUD_RESULT System::playSound(int index, SoundI* sound, bool paused, Channel* channel)
{
    // Written out because the macro's return would leave no room to convert the channel after the
    // call.
    SystemI* system = nullptr;
    const AUD_RESULT valid = SystemI::validate(mSystem, &system);
    if (valid != AUD_OK)
        return valid;
    // Stays null unless index is -2 and *channel passes its check; for other indexes the incoming
    // handle is not read.
    ChannelI* current = nullptr;
    // A stale handle to reuse simply names no channel.
    if (index == -2 && channel && ChannelI::validate(channel->handle(), &current) != AUD_OK)
        current = nullptr;
    // current goes both ways: in, the channel to reuse; out, the one that was started. Afterwards
    // *channel gets that channel's handle on success, 0 on most failures, and keeps its old value
    // on the two results excluded below.
    const AUD_RESULT result = system->playSound(index, sound, paused, &current);
    // The early refusals leave the caller's handle as it was.
    if (channel && result != AUD_ERR_FORMAT && result != AUD_ERR_MAXAUDIBLE)
        *channel = Channel(result == AUD_OK && current ? current->getHandle() : 0);
    return result;
}

#undef AUD_SYSTEM_FORWARD

}  // namespace AUD
