/*
 * Holds one codec's entry points, which are null until assigned and again after unload.
 */
#include "engine/gfx/gfximagecodecmodule.h"

gfxImageCodecModule::gfxImageCodecModule(const char* name)
    : DynamicLibrary(name), loadEntry(nullptr), saveEntry(nullptr)
{
}

gfxImageCodecModule::~gfxImageCodecModule() { }

void gfxImageCodecModule::unload()
{
    loadEntry = nullptr;
    saveEntry = nullptr;
}
