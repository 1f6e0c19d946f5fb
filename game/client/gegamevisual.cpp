/*
 * Drives a play-field visual from its record. bindData stores the pointer, and each preUpdate asks
 * the subclass hooks whether the record is live and of which type, then shows or hides the node
 * and lets mirror copy the state. m_lastType links the two, since resetting it to -1 forces the
 * next live frame to apply the type again.
 */
#include "game/client/gegamevisual.h"

#include <cstdio>

#include "engine/gfx/gfxsubsystem.h"
#include "engine/runtime/appprofile.h"
#include "engine/ui/uiwidget.h"
#include "game/shared/devicemetrics.h"

objType geGameVisual::s_type(
    "geGameVisual", &geObjectVisual::s_type, nullptr, [](objType* type) { type->setFlags(objType::NOT_CREATABLE); });

geGameVisual::geGameVisual() : m_record(nullptr), m_lastType(-1), m_shown(0), m_shownNode(-1), m_shownNodeValue(0)
{
    // Slots show the class's shared assets; the class releases them.
    m_ownsAssets = false;
}

geGameVisual::~geGameVisual() = default;

void geGameVisual::bindData(void* record, int32_t index)
{
    m_record = record;
    m_lastType = -1;
    if (!record)
        return;
    if (renameAlways() || m_name[0] == '\0') {
        char name[NAME_SIZE];
        snprintf(name, sizeof(name), nameFormat(), index);
        setName(name);
    }
}

float geGameVisual::fieldAlpha() const
{
    // The search starts at the parent and stops at the nearest widget, so widgets further up are
    // not multiplied in here.
    for (const Object* o = getParent(); o; o = o->getParent())
        if (o->getType()->isA(&uiWidget::s_type))
            return static_cast<const uiWidget*>(o)->currentColour()[3];
    return 1.0f;
}

int geGameVisual::preUpdate(float frameTime)
{
    const char* tag = effectTag();
    if (!m_record) {
        setShown(0);
        m_lastType = -1;
        if (tag)
            stopEffectTag(tag, 1);
        if (skipBaseWhenUnbound())
            return 1;
        return geObject::preUpdate(frameTime);
    }
    int32_t type = recordType();
    if (!recordLive() || type == -1) {
        setShown(0);
        if (tag)
            stopEffectTag(tag, 0);
        m_lastType = -1;
        return geObject::preUpdate(frameTime);
    }
    if (type != m_lastType) {
        // Stored before applyType runs, so a type going 3, 3, 5 is applied twice: on the first
        // frame and on the change to 5.
        m_lastType = type;
        applyType(type);
    }
    setShown(1);
    mirror(frameTime);
    return geObject::preUpdate(frameTime);
}

float geGameVisual::s_spriteScale()
{
    return deviceSpriteScale * deviceArtScale;
}

int geGameVisual::detailLevel()
{
    AppProfile* settings = getAppProfile();
    return settings ? settings->m_detailLevel : -1;
}

int geGameVisual::addToSceneGraph(int32_t after)
{
    // A new node starts visible whatever was written to the old one.
    m_shownNode = -1;
    return geObjectVisual::addToSceneGraph(after);
}

void geGameVisual::setShown(int shown)
{
    m_shown = shown;
    // Without a node only m_shown is kept.
    if (m_nodeId == -1 || (m_nodeId == m_shownNode && shown == m_shownNodeValue))
        return;
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance()) {
        // The node and value are remembered only after a write, so a call without a graphics
        // subsystem is tried again next time.
        gfx->setSceneNodeFlags(m_nodeId, GFX_NODE_VISIBLE, shown);
        m_shownNode = m_nodeId;
        m_shownNodeValue = shown;
    }
}
