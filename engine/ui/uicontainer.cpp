#include "engine/ui/uicontainer.h"

#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/runtime/objstylemap.h"
#include "engine/scene/objstylemapfactory.h"

void uiContainerDeclare(objType* t)
{
    t->addFile("StyleMap", OBJ_FILE, OBJ_OFFSET(uiContainer, m_styleMapFile), "Style Map Files (*.osm)",
        objSetter<&uiContainer::setStyleMap>);
}

objType uiContainer::s_type("uiContainer", &uiWidget::s_type, objCreate<uiContainer>, uiContainerDeclare);

uiContainer::uiContainer() : m_styleMapFile(-1), m_styleMap(nullptr), m_styleMapHandle(-1)
{
    m_desc.type = GFX_NODE_LAYER;
    m_desc.transform = m_worldMatrix;
}

uiContainer::~uiContainer()
{
    releaseStyleMap();
}

void uiContainer::releaseStyleMap()
{
    releaseHandle(m_styleMapHandle);
    m_styleMapHandle = -1;
    m_styleMap = nullptr;
    m_styleMapFile = -1;
}

void uiContainer::releaseHandle(int32_t handle)
{
    objStyleMapFactory* factory = objStyleMapFactory::s_get();
    if (factory && handle != -1)
        factory->release(handle);
}

// Only a map that is held and loaded is taken; the reference of one that is
// not goes back at once, so nothing is released later that was not held.
// → the handle held before, for the caller to release.
int32_t uiContainer::acquireStyleMap(int32_t fileId)
{
    const int32_t previous = m_styleMapHandle;
    m_styleMapHandle = -1;
    m_styleMap = nullptr;
    m_styleMapFile = fileId;
    objStyleMapFactory* factory = objStyleMapFactory::s_get();
    const char* path = fileId != -1 ? File::getPath(fileId) : nullptr;
    const int handle = (factory && path) ? factory->acquire(path) : -1;
    objStyleMap* map = handle != -1 ? factory->get(handle) : nullptr;
    if (!map) {
        if (handle != -1)
            factory->release(handle);
        return previous;
    }
    m_styleMap = map;
    m_styleMapHandle = handle;
    m_flags |= WIDGET_STYLED;
    return previous;
}

// Widgets keep pointers to the rules of the maps they were styled from: the
// old map is let go only after the whole subtree has been resolved again, so
// no collection of it can leave a widget pointing at a freed rule.
void uiContainer::setStyleMap(int32_t fileId)
{
    const int32_t previous = acquireStyleMap(fileId);
    restyle(1);
    releaseHandle(previous);
}

void uiContainer::preLoad(GVFileIter* cursor)
{
    if (cursor && cursor->hasValue("StyleMap")) {
        int32_t id = -1;
        cursor->valueFile("StyleMap", &id, nullptr);
        const int32_t previous = acquireStyleMap(id);
        uiWidget::preLoad(cursor);
        releaseHandle(previous);
        return;
    }
    uiWidget::preLoad(cursor);
}

objStyle* uiContainer::findStyle(const objType* type, const char* name, objStyle** best, int* distance)
{
    if (!m_styleMap)
        return uiWidget::findStyle(type, name, best, distance);
    rankAppliedRules(type, name, best, distance);
    // The search ends at the nearest map, matched or not.
    int d = -1;
    objStyle* candidate = m_styleMap->findBestStyle(type, name, &d);
    takeIfNearer(candidate, d, best, distance);
    return *best;
}

void uiContainer::collectStyles(const objType* type, objStyle::List* list)
{
    if (m_styleMap)
        m_styleMap->findStyles(type, list);
    uiWidget::collectStyles(type, list);
}

int uiContainer::addWidgetChild(uiWidget* child, Object* after)
{
    return addChild(child, after);
}

uiWidget* uiContainer::createChild(const objType* type, const char* name, const char* style)
{
    if (!type || !type->isA(&uiWidget::s_type) || !type->createFunc())
        return nullptr;
    uiWidget* child = static_cast<uiWidget*>(type->createFunc()());
    if (!child)
        return nullptr;
    child->setName(name);
    addWidgetChild(child, nullptr);
    child->setStyle(style);
    return child;
}
