/*
 * Answers style queries from the map's own children by handing the head of the child list to the
 * static searches of objStyle, so child order settles ties there. Loading passes the map itself to
 * Object::load().
 */
#include "engine/runtime/objstylemap.h"

#include "engine/platform/ios/ios_platform.h"

objType objStyleMap::s_type("objStyleMap", &Object::s_type, objCreate<objStyleMap>);

objStyleMap::objStyleMap() : m_assetName(nullptr), m_loaded(0) { }

objStyleMap::~objStyleMap()
{
    deleteChildren();
}

objStyle* objStyleMap::findBestStyle(const objType* type, const char* name, int* distance) const
{
    return objStyle::s_findBestStyle(firstChildNode(), type, name, distance);
}

void objStyleMap::findStyles(const objType* type, objStyle::List* result) const
{
    objStyle::s_findStyles(firstChildNode(), type, result);
}

int objStyleMap::load(const char* path)
{
    return Object::load(path, this, 1, nullptr) ? 1 : 0;
}

int objStyleMap::needsReload(const void* parameters) const
{
    return ps_needsReload(this, parameters);
}
