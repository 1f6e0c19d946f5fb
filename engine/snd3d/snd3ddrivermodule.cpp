/*
 * Keeps one process-wide table of driver entry points and copies it into a module when that module
 * loads. setEntryPoints must therefore come before load. Modules already loaded keep their copies
 * when the table is replaced or withdrawn, until they are loaded again or unloaded.
 */
#include "engine/snd3d/snd3ddrivermodule.h"

namespace {

snd3dDriverModule::EntryPoints s_entries = {nullptr, nullptr, nullptr};

}  // namespace

const char* const snd3dDriverModule::NAME = "snd3d_aud";

snd3dDriverModule::snd3dDriverModule()
    : DynamicLibrary(NAME), createDriver(nullptr), createChannel(nullptr), createSound(nullptr)
{
}

snd3dDriverModule::~snd3dDriverModule()
{
    unload();
}

int snd3dDriverModule::load()
{
    // A partial table would leave the layer with a driver it cannot feed.
    if (!s_entries.createDriver || !s_entries.createChannel || !s_entries.createSound) {
        // Also clears pointers from an earlier load, so a failed reload leaves nothing bound.
        unload();
        return 0;
    }
    createDriver = s_entries.createDriver;
    createChannel = s_entries.createChannel;
    createSound = s_entries.createSound;
    return 1;
}

void snd3dDriverModule::unload()
{
    createDriver = nullptr;
    createChannel = nullptr;
    createSound = nullptr;
}

void snd3dDriverModule::setEntryPoints(const EntryPoints* entries)
{
    if (entries)
        s_entries = *entries;
    else
        s_entries = EntryPoints {nullptr, nullptr, nullptr};
}

bool snd3dDriverModule::hasEntryPoints()
{
    return s_entries.createDriver && s_entries.createChannel && s_entries.createSound;
}
