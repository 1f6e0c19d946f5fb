/*
 * A container that shifts its children by a padding and an origin offset and remembers one layout
 * and one tooltip among them. Changing either offset refreshes the children's matrices and marks
 * the bounds dirty; invalidateBounds lets the layout arrange the children before they are
 * measured. Tooltips and backgrounds are recognised only through hook tables set from outside;
 * without a table such children are treated like the rest.
 */
#include "engine/ui/uiframe.h"

#include <cmath>
#include <cstring>

#include "engine/ui/uilayout.h"

namespace {

// Both tables are kept by pointer and not copied, so they must outlive their use here; null turns
// the feature off.
const uiFrame::TooltipHooks* s_tooltipHooks = nullptr;
const uiFrame::BackgroundHooks* s_backgroundHooks = nullptr;

bool isA(const Object* object, const objType* type)
{
    return object && type && object->getType()->isA(type);
}

bool isBackground(const Object* object)
{
    return s_backgroundHooks && isA(object, s_backgroundHooks->type);
}

}  // namespace

void uiFrameDeclare(objType* t)
{
    t->addFloat("Padding", OBJ_OFFSET(uiFrame, m_padding), 0.0f, objSetter<&uiFrame::setPadding>);
    t->addArray("OriginOffset", OBJ_FLOAT, OBJ_OFFSET(uiFrame, m_originOffset), 3, nullptr,
        objSetter<&uiFrame::setOriginOffset>);
}

objType uiFrame::s_type("uiFrame", &uiContainer::s_type, objCreate<uiFrame>, uiFrameDeclare);

void uiFrame::s_setTooltipHooks(const TooltipHooks* hooks)
{
    s_tooltipHooks = hooks;
}

void uiFrame::s_setBackgroundHooks(const BackgroundHooks* hooks)
{
    s_backgroundHooks = hooks;
}

const uiFrame::TooltipHooks* uiFrame::s_getTooltipHooks()
{
    return s_tooltipHooks;
}

const uiFrame::BackgroundHooks* uiFrame::s_getBackgroundHooks()
{
    return s_backgroundHooks;
}

uiFrame::uiFrame() : m_padding(0.0f), m_layout(nullptr), m_tooltip(nullptr)
{
    memset(m_originOffset, 0, sizeof(m_originOffset));
    memset(m_contentRect, 0, sizeof(m_contentRect));
}

uiFrame::~uiFrame()
{
    m_layout = nullptr;
    m_tooltip = nullptr;
}

int uiFrame::onControlEvent(uiControlEvent* event)
{
    (void)event;
    return 0;
}

void uiFrame::forgetLayout(uiLayout* layout)
{
    // The frame may have taken another layout since, and that one must stay.
    if (m_layout == layout)
        m_layout = nullptr;
}

// ---- children ----

int uiFrame::addChild(Object* child, Object* after)
{
    if (!uiContainer::addChild(child, after))
        return 0;
    if (isA(child, &uiLayout::s_type)) {
        // The layout added last replaces an earlier one and arranges the children already present.
        m_layout = static_cast<uiLayout*>(child);
        m_layout->arrange();
    } else if (s_tooltipHooks && isA(child, s_tooltipHooks->type)) {
        m_tooltip = static_cast<uiWidget*>(child);
    }
    return 1;
}

void uiFrame::removeChild(Object* child)
{
    // Dropped before the container lets the child go, so that no pointer to a removed child stays
    // behind.
    if (child && child == m_layout)
        m_layout = nullptr;
    if (child && child == m_tooltip)
        m_tooltip = nullptr;
    uiContainer::removeChild(child);
}

void uiFrame::tellTooltip(uint8_t bit, int value)
{
    // Compares with the bit still stored in m_state, so it must run before the container stores
    // the new state; afterwards no change would be seen and the tooltip not told.
    const int current = (m_state & bit) ? 1 : 0;
    if ((value ? 1 : 0) != current && m_tooltip && s_tooltipHooks && s_tooltipHooks->setShown)
        s_tooltipHooks->setShown(m_tooltip, value ? 1 : 0);
}

void uiFrame::setHover(int hover)
{
    tellTooltip(STATE_HOVER, hover);
    uiContainer::setHover(hover);
}

// The widget's setFocus stores the bit itself: storing it first would hide
// the focus loss from it.
void uiFrame::setFocus(int focus)
{
    tellTooltip(STATE_FOCUS, focus);
    uiContainer::setFocus(focus);
}

// ---- padding and origin ----

void uiFrame::childOffsetsChanged()
{
    for (const ObjectNode* n = firstChildNode(); n; n = n->next)
        if (uiWidget* child = asWidget(n->child))
            child->updateLocalMatrix();
    markBoundsDirty(0);
}

void uiFrame::setPadding(float padding)
{
    if (padding == m_padding)
        return;
    m_padding = padding;
    childOffsetsChanged();
}

void uiFrame::setOriginOffset(const float* offset)
{
    if (!offset || memcmp(offset, m_originOffset, sizeof(m_originOffset)) == 0)
        return;
    memcpy(m_originOffset, offset, sizeof(m_originOffset));
    childOffsetsChanged();
}

int uiFrame::getChildOrigin(uiWidget* child, float* origin)
{
    // The origin is cleared even when 0 is returned, so it must always point to three floats.
    origin[0] = origin[1] = origin[2] = 0.0f;
    if (!child || child->usesFrameOffset() != 1)
        return 0;
    // The padding counts on x and y but not on z: an x offset of 5 with padding 8 gives 13.
    origin[0] = m_originOffset[0] + m_padding;
    origin[1] = m_originOffset[1] + m_padding;
    origin[2] = m_originOffset[2];
    return 1;
}

// ---- bounds ----

void uiFrame::invalidateBounds()
{
    if (m_layout)
        m_layout->arrange();
    bool backgrounds = false;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next)
        if (isBackground(n->child)) {
            // Reset before measuring, so that a background's earlier size does not hold the new
            // bounds open.
            s_backgroundHooks->resetBounds(static_cast<uiWidget*>(n->child));
            backgrounds = true;
        }
    uiContainer::invalidateBounds();
    // Only the right and bottom sides grow, as the children's origin already includes the padding
    // at the left and top.
    m_bounds[2] += m_padding;
    m_bounds[3] += m_padding;
    memcpy(m_contentRect, m_bounds, sizeof(m_contentRect));
    if (!backgrounds)
        return;
    float insetH = 0.0f, insetV = 0.0f;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next)
        if (isBackground(n->child)) {
            float h = 0.0f, v = 0.0f;
            s_backgroundHooks->layoutCells(static_cast<uiWidget*>(n->child), &h, &v);
            // With several backgrounds the largest inset on each axis counts.
            insetH = fmaxf(insetH, h);
            insetV = fmaxf(insetV, v);
        }
    // Measured again because the backgrounds have now been laid out; m_contentRect keeps the
    // result from before that.
    uiContainer::invalidateBounds();
    // Both sides move by the inset, so the size stays: 0 to 100 with an inset of 6 becomes -6 to
    // 94. A width of -1 or an inverted rectangle is left alone.
    if (m_width != -1.0f && m_bounds[0] <= m_bounds[2]) {
        m_bounds[0] -= insetH;
        m_bounds[2] -= insetH;
    }
    if (m_height != -1.0f && m_bounds[1] <= m_bounds[3]) {
        m_bounds[1] -= insetV;
        m_bounds[3] -= insetV;
    }
}
