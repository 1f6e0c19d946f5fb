#pragma once

#include <cstdint>

#include "engine/platform/dynamiclibrary.h"

class snd3dChannel;
class snd3dDriver;
class snd3dSound;

// The sound driver module "snd3d_aud". Nothing is opened: the driver library
// hands its entry points over once with setEntryPoints(), and load() binds
// them into each module the sound layer creates.
class snd3dDriverModule : public DynamicLibrary {
public:
    typedef snd3dDriver* (*CreateDriverEntry)();
    typedef snd3dChannel* (*CreateChannelEntry)(int32_t soundHandle, int32_t group);
    typedef snd3dSound* (*CreateSoundEntry)();

    struct EntryPoints {
        CreateDriverEntry createDriver;
        CreateChannelEntry createChannel;
        CreateSoundEntry createSound;
    };

    static const char* const NAME;

    snd3dDriverModule();
    ~snd3dDriverModule() override;

    // → 1 when all three entry points were bound, else 0 (none bound).
    int load() override;
    void unload() override;

    // The driver library's entry points; null withdraws them.
    static void setEntryPoints(const EntryPoints* entries);
    // → true while all three are set.
    static bool hasEntryPoints();

    CreateDriverEntry createDriver;
    CreateChannelEntry createChannel;
    CreateSoundEntry createSound;
};
