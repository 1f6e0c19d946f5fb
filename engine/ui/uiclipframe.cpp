#include "engine/ui/uiclipframe.h"

#include <cmath>
#include <cstring>

objType uiClipFrame::s_type("uiClipFrame", &uiFrame::s_type, objCreate<uiClipFrame>);

uiClipFrame::uiClipFrame() : m_content(nullptr), m_enclosing(nullptr)
{
    memset(m_clipSource, 0, sizeof(m_clipSource));
    memset(m_clipRect, 0, sizeof(m_clipRect));
}

uiClipFrame::~uiClipFrame()
{
    m_content = nullptr;
    m_enclosing = nullptr;
}

int uiClipFrame::addChild(Object* child, Object* after)
{
    if (!m_content || child == m_content)
        return uiFrame::addChild(child, after);
    if (uiWidget* widget = asWidget(child))
        return m_content->addWidgetChild(widget, after);
    return m_content->addChild(child, after);
}

// The content frame may be taken away or destroyed like any child.
void uiClipFrame::removeChild(Object* child)
{
    if (child && child == m_content)
        m_content = nullptr;
    uiFrame::removeChild(child);
}

void uiClipFrame::createContent()
{
    if (m_content)
        return;
    uiFrame* content = new uiFrame();
    content->setName("");
    uiFrame::addChild(content, nullptr);
    m_content = content;
}

void uiClipFrame::getContentSize(float* size)
{
    if (m_content) {
        float r[4];
        m_content->getBounds(r);
        size[0] = r[2] - r[0];
        size[1] = r[3] - r[1];
    } else {
        size[0] = m_width;
        size[1] = m_height;
    }
}

void uiClipFrame::setScrollOffset(float x, float y)
{
    if (!m_content)
        return;
    const float position[3] = {-x, -y, 0.0f};
    m_content->setPosition(position);
}

void uiClipFrame::getScrollOffset(float* offset)
{
    if (!m_content)
        return;
    offset[0] = -m_content->position()[0];
    offset[1] = -m_content->position()[1];
    offset[2] = 0.0f;
}

void uiClipFrame::invalidateBounds()
{
    uiFrame::invalidateBounds();
    memcpy(m_clipSource, m_bounds, sizeof(m_clipSource));
}

// Found again each time the node is made, so re-parenting follows. The
// visible flag is set too: a hidden clip frame attached again stays hidden.
void uiClipFrame::applySceneNodeFlags()
{
    m_enclosing = nullptr;
    for (Object* o = getParent(); o; o = o->getParent())
        if (o->getType()->isA(&s_type)) {
            m_enclosing = static_cast<uiClipFrame*>(o);
            break;
        }
    uiFrame::applySceneNodeFlags();
}

// Without a node the frame is under no clip frame it could still rely on.
void uiClipFrame::removeFromSceneGraph()
{
    m_enclosing = nullptr;
    uiFrame::removeFromSceneGraph();
}

void uiClipFrame::updateClipRect()
{
    float r[4];
    uiTransformRect(r, m_clipSource, m_worldMatrix);
    if (m_enclosing) {
        const float* outer = m_enclosing->m_clipRect;
        r[0] = fmaxf(r[0], outer[0]);
        r[1] = fmaxf(r[1], outer[1]);
        r[2] = fminf(r[2], outer[2]);
        r[3] = fminf(r[3], outer[3]);
    }
    if (r[2] < r[0] || r[1] > r[3])
        memset(r, 0, sizeof(r));
    memcpy(m_clipRect, r, sizeof(r));
}

// The rectangle is taken before the children's pass, so the widgets below
// cull against this frame's rectangle, not the one of the frame before.
int uiClipFrame::updateTransforms(float frameTime)
{
    updateOwnTransform();
    updateClipRect();
    if (updateChildTransforms(frameTime) != 1)
        return 0;
    m_state &= ~STATE_WORLD_DIRTY;
    return 1;
}
