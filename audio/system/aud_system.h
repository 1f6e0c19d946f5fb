#ifndef AUD_SYSTEM_H
#define AUD_SYSTEM_H

// The library's public entry points. A System is a handle: the address of
// its system object, checked against the live systems on every call, so a
// null or released handle answers 36 and nothing else is read or written.

#include "audio/core/aud_common.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_soundcreateinfo.h"

namespace AUD {

class Channel;
class ChannelGroup;
class SoundGroupI;
class SoundI;
class SystemI;

class System {
public:
    System() = default;
    explicit System(SystemI* system) : mSystem(system) { }

    SystemI* address() const { return mSystem; }
    bool operator==(const System& other) const { return mSystem == other.mSystem; }
    bool operator!=(const System& other) const { return mSystem != other.mSystem; }

    AUD_RESULT release();
    AUD_RESULT setOutput(int outputType);
    AUD_RESULT getNumDrivers(int* count);
    AUD_RESULT getDriverInfo(int driver, char* name, int nameLength, AUD_GUID* identifier);
    AUD_RESULT getDriverCaps(int driver, unsigned int* caps, int* rate, int* speakerMode);
    AUD_RESULT setDriver(int driver);
    AUD_RESULT getDriver(int* driver);
    AUD_RESULT setSoftwareFormat(int rate, int format, int outputChannels, int maxInputChannels, int resampler);
    AUD_RESULT getSoftwareFormat(
        int* rate, int* format, int* outputChannels, int* maxInputChannels, int* resampler, int* bits);
    AUD_RESULT setDSPBufferSize(unsigned int blockLength, int blockCount);
    // Voices of the software mixer (32 by default); 32 after init.
    AUD_RESULT setSoftwareChannels(int count);
    AUD_RESULT setFileSystem(AUD_FILE_OPENCALLBACK open, AUD_FILE_CLOSECALLBACK close, AUD_FILE_READCALLBACK read,
        AUD_FILE_SEEKCALLBACK seek, AUD_FILE_ASYNCREADCALLBACK asyncRead, AUD_FILE_ASYNCCANCELCALLBACK asyncCancel,
        int blockAlign);
    AUD_RESULT setSpeakerMode(int mode);
    AUD_RESULT getSpeakerMode(int* mode);
    AUD_RESULT init(int maxChannels, unsigned int flags, void* extraDriverData);
    AUD_RESULT update();
    AUD_RESULT set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    AUD_RESULT set3DNumListeners(int count);
    AUD_RESULT set3DListenerAttributes(int listener, const AUD_VECTOR* position, const AUD_VECTOR* velocity,
        const AUD_VECTOR* forward, const AUD_VECTOR* up);
    AUD_RESULT getVersion(unsigned int* version);
    AUD_RESULT getHardwareChannels(int* count);
    // Percent of a processor used by the mixer, streams, geometry and update.
    AUD_RESULT getCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total);
    AUD_RESULT createChannelGroup(const char* name, ChannelGroup** group);
    AUD_RESULT getMasterChannelGroup(ChannelGroup** group);
    // A sound from a file name (or memory with mode 0x800); exinfo may be
    // null. 79 before init, 37 bad arguments, 25 no codec takes the data.
    AUD_RESULT createSound(const char* name, unsigned int mode, AUD_SOUND_CREATEINFO* exinfo, SoundI** sound);
    // Starts the sound on channel index (-1 any free or the least important,
    // -2 the channel in *channel again); *channel gets the play handle.
    // 37 null sound, 54 still opening, 10 no channel at all.
    AUD_RESULT playSound(int index, SoundI* sound, bool paused, Channel* channel);
    // A sound group named name (may be null); 37 null out, 43.
    AUD_RESULT createSoundGroup(const char* name, SoundGroupI** group);
    // The same with the stream bit (0x80) set.
    AUD_RESULT createStream(const char* name, unsigned int mode, AUD_SOUND_CREATEINFO* exinfo, SoundI** sound);

private:
    SystemI* mSystem = nullptr;
};

// Creates a system (not yet initialised); 37 null out, 43 out of memory or
// when 15 systems already exist (the out then holds a null handle).
AUD_RESULT System_Create(System* system);

}  // namespace AUD

#endif
