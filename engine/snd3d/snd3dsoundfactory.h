#pragma once

#include <cstdint>

#include "engine/common/factory.h"
#include "engine/snd3d/snd3dsound.h"

class snd3dDriverModule;

// Sounds shared by file path; a handle is the sound's node index. Every
// sound object comes from the driver module and is made up front, so a load
// allocates no asset.
class snd3dSoundFactory : public Factory<snd3dSound, MEM_SOUND> {
public:
    enum { BUCKETS = 223, NODES = 256 };

    explicit snd3dSoundFactory(snd3dDriverModule* module);
    ~snd3dSoundFactory() override;

    int initialize() { return Factory::initialize(BUCKETS, NODES, FLAG_PRECREATE); }

    // Differs between any two factories the process ever made, so a channel
    // can tell that the factory it took its sound from is gone.
    uint32_t serial() const { return m_serial; }

protected:
    snd3dSound* create(const char* name, FactoryParams* parameters) override;
    int load(snd3dSound* sound, const char* name, FactoryParams* parameters) override;
    void unload(snd3dSound* sound) override;
    int isReady(const snd3dSound* sound) const override { return sound->loaded; }

private:
    snd3dDriverModule* m_module;
    uint32_t m_serial;
};
