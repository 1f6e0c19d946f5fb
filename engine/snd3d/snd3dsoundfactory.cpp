/*
 * Supplies the shared factory with sound objects made by the driver module, and loads and unloads
 * their files. The loaded flag set here is what isReady reports.
 */
#include "engine/snd3d/snd3dsoundfactory.h"

#include "engine/snd3d/snd3ddrivermodule.h"

namespace {

// Starts at 1 because channels use 0 for "no factory".
uint32_t s_nextSerial = 1;

}  // namespace

snd3dSoundFactory::snd3dSoundFactory(snd3dDriverModule* module)
    : Factory("snd3dSoundFactory"), m_module(module), m_serial(s_nextSerial++)
{
}

// Collection has to run here: in the base destructor, virtual calls would no longer reach this
// class's unload.
snd3dSoundFactory::~snd3dSoundFactory()
{
    // The base frees the nodes, which still needs the driver's unload.
    garbageCollect(1);
}

snd3dSound* snd3dSoundFactory::create(const char* name, FactoryParams* parameters)
{
    (void)name;
    (void)parameters;
    if (!m_module || !m_module->createSound)
        return nullptr;
    return m_module->createSound();
}

int snd3dSoundFactory::load(snd3dSound* sound, const char* name, FactoryParams* parameters)
{
    (void)parameters;
    sound->loaded = sound->load(name) ? 1 : 0;
    if (!sound->loaded) {
        logError("Failed to load asset: '^B%s^^'\f", name);
        return 0;
    }
    sound->name = name;
    return 1;
}

void snd3dSoundFactory::unload(snd3dSound* sound)
{
    // A sound whose load failed has the flag at 0, so the driver's unload is not called for it.
    if (sound->loaded)
        sound->unload();
    sound->loaded = 0;
    sound->name = nullptr;
}
