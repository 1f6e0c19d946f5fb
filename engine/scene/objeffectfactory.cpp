/*
 * Shares loaded effects by path, so that callers hold integer handles rather than objects. The
 * static calls forward to the one installed factory and fall back to -1, nothing or null when
 * there is none. The factory makes an effect in two steps: create builds an empty one, then load
 * fills it from the file and records its path, which findHandle later compares.
 */
#include "engine/scene/objeffectfactory.h"
#include "engine/scene/objscenelayer.h"
#include "engine/scene/objscenelayergroup.h"

#include <strings.h>

#include "engine/scene/eibezierlerp.h"
#include "engine/scene/eiboolean.h"
#include "engine/scene/eiclonegroup.h"
#include "engine/scene/eiparticleemitter.h"
#include "engine/scene/eirandomgroup.h"
#include "engine/scene/eirumble.h"
#include "engine/scene/eisequence.h"
#include "engine/scene/eisound.h"
#include "engine/scene/eispawngroup.h"
#include "engine/scene/eispriteanim.h"
#include "engine/scene/objmusictrack.h"

namespace {

// Effect files name these classes only in text; touching their types here
// keeps the linker from leaving them out of a program that loads effects.
void linkItemTypes()
{
    objType::s_keepLinked({&eiBoolean::s_type, &eiBezierLerp::s_type, &eiSpriteAnim::s_type, &eiCloneGroup::s_type,
        &eiRandomGroup::s_type, &eiSpawnGroup::s_type, &eiSequence::s_type, &eiSound::s_type, &eiRumble::s_type,
        &eiParticleEmitter::s_type, &objMusicTrack::s_type,
        // Scene layers are named only by dialog files.
        &objSceneLayer::s_type, &objSceneLayerGroup::s_type});
}

}  // namespace

int objEffectFactory::s_acquire(const char* path)
{
    // A null or empty path gives the same -1 as a missing factory, and s_release ignores -1, so
    // the result can be handed back unchecked.
    return (s_current && path && path[0]) ? s_current->acquire(path) : -1;
}

void objEffectFactory::s_release(int handle)
{
    if (s_current && handle != -1)
        s_current->release(handle);
}

objEffect* objEffectFactory::s_effect(int handle)
{
    return s_current ? s_current->get(handle) : nullptr;
}

objEffect* objEffectFactory::create(const char*, FactoryParams*)
{
    linkItemTypes();
    return new objEffect();
}

int objEffectFactory::load(objEffect* effect, const char* name, FactoryParams*)
{
    // The path is set only after the root has loaded; findHandle skips effects whose path is
    // empty.
    if (!Object::loadRoot(effect, name))
        return 0;
    effect->setFilePath(name);
    return 1;
}

int objEffectFactory::findHandle(const char* path)
{
    if (!path)
        return -1;
    // The prefix is dropped in any letter case, so "Cache:a.ofx" is looked up as "a.ofx".
    if (strncasecmp(path, "cache:", 6) == 0)
        path += 6;
    MutexLock lock(mutex());
    // get() answers only for slots held or pinned.
    for (uint32_t handle = 0; handle < nodeCount(); ++handle) {
        const objEffect* effect = get(static_cast<int>(handle));
        // Case is ignored, and paths that differ only after PATH_SIZE - 1 characters count as
        // equal.
        if (effect && effect->filePath()[0] && strncasecmp(effect->filePath(), path, objEffect::PATH_SIZE - 1) == 0)
            return static_cast<int>(handle);
    }
    return -1;
}
