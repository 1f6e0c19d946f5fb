/*
 * Ties an alias to an effect file and, while preloading is on, holds a factory handle for it.
 * setEffect swaps the handle along with the file, and the destructor gives it back.
 */
#include "engine/scene/objeffectmap.h"

#include "engine/platform/file.h"
#include "engine/scene/objeffectfactory.h"

// Preload comes first, so a file's Preload is in place when its Effect is read.
void objEffectMapDeclare(objType* t)
{
    t->addBool("Preload", OBJ_OFFSET(objEffectMap, m_preload), true);
    t->addFile("Effect", OBJ_FILEPATH, OBJ_OFFSET(objEffectMap, m_effectFile),
        "Effect Files (*.ofx)\0*.ofx\0All Files (*.*)\0*.*\0", objSetter<&objEffectMap::setEffect>);
}

objType objEffectMap::s_type("objEffectMap", &Object::s_type, objCreate<objEffectMap>, objEffectMapDeclare);

objEffectMap::objEffectMap() : nextAlias(nullptr), m_effectFile(-1), m_preload(true), m_handle(-1) { }

objEffectMap::~objEffectMap()
{
    objEffectFactory::s_release(m_handle);
    m_handle = -1;
}

int objEffectMap::setEffect(int32_t fileId)
{
    objEffectFactory::s_release(m_handle);
    m_handle = -1;
    m_effectFile = fileId;
    // With preloading off, or for an id without a path, only the file id is kept and m_handle
    // stays at -1.
    if (m_preload) {
        const char* path = File::getPath(fileId);
        if (path)
            m_handle = objEffectFactory::s_acquire(path);
    }
    return 1;
}
