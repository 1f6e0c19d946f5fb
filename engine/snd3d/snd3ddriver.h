#pragma once

#include <cstdint>

// What the sound layer asks of a sound driver. The driver module supplies the
// concrete class; everything from createListener on is its own business.
class snd3dDriver {
public:
    enum { MAX_LISTENERS = 4 };

    virtual ~snd3dDriver() { }

    // Starts the audio library. → 1/0.
    virtual int init() { return 1; }
    // Applies the platform's other-audio-is-playing state to the music group.
    virtual int checkAudioSession() { return 1; }
    // Stops the audio library; safe after a failed init.
    virtual void release() { }
    // Per-frame library update and group volume fades over the frame's
    // seconds (the layer passes the same step it gives its channels).
    virtual int update(float seconds)
    {
        (void)seconds;
        return 1;
    }

    // → slot index, or -1 when all slots are taken.
    virtual int createListener() = 0;
    // Lets a listener follow a 4x4 world matrix (16 floats, translation 12-14).
    virtual void attachListener(int slot, const float* matrix) = 0;
    virtual void updateListener(int slot, float seconds) = 0;
    virtual void destroyListener(int slot) = 0;

    // The empty name under parent -1 creates a root. → id or -1.
    virtual int createGroup(const char* name, int parent) = 0;
    // Resolves a dotted path from the root. → id or -1.
    virtual int findGroup(const char* path) = 0;
    virtual void destroyGroup(int id) = 0;
    virtual void setGroupVolume(int id, float volume, float fadeSeconds) = 0;
    virtual void setGroupMute(int id, int on) = 0;
    virtual void setGroupPitch(int id, float pitch) = 0;
    virtual void setGroupPaused(int id, int on) = 0;
    // → the output sample rate in Hz.
    virtual int getOutputRate() = 0;

    // The room sounds play in, by name (or a folder path ending in it);
    // null or "" for none. A driver without rooms ignores it. → 1/0.
    virtual int setEnvironment(const char* name)
    {
        (void)name;
        return 0;
    }
    // Muffles a group under a lowpass at hz; 0 takes the filter out. → 1/0.
    virtual int setGroupLowpass(int id, float hz)
    {
        (void)id;
        (void)hz;
        return 0;
    }
};
