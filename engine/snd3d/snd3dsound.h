#pragma once

// A sound asset held by the sound factory. The driver's subclass opens the
// file; the factory sets the loaded flag and the name from the load result.
class snd3dSound {
public:
    snd3dSound() : name(nullptr), loaded(0) { }
    virtual ~snd3dSound() { }

    snd3dSound(const snd3dSound&) = delete;
    snd3dSound& operator=(const snd3dSound&) = delete;

    // Whether a cached sound asked for with other load parameters is reloaded.
    virtual int needsReload(const void* current, const void* requested);
    // → 1 when the file at path opened as a sound.
    virtual int load(const char* path)
    {
        (void)path;
        return 0;
    }
    virtual void unload() { }

    const char* name;  // the factory slot's name while loaded
    int loaded;
};
