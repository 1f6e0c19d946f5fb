/*
 * Leaves the reload decision for cached sounds to the platform layer.
 */
#include "engine/snd3d/snd3dsound.h"

#include "engine/platform/ios/ios_platform.h"

int snd3dSound::needsReload(const void* current, const void* requested)
{
    return ps_needsReload(current, requested);
}
