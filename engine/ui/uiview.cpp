/*
 * Draws a container as a viewport and, as a root view, keeps dialogs ordered among its children.
 * The view's placement is taken out of its local matrix and put into a view matrix, which the
 * scene node description points to along with the resolved size and rectangle. Dialog handling
 * goes through registered hooks, so this code needs no dialog class; without hooks no child counts
 * as a dialog.
 */
#include "engine/ui/uiview.h"

#include <cstring>

#include "engine/common/mat4.h"
#include "engine/runtime/engine.h"

namespace {

// Held by pointer, not copied, so the registered table must outlive its use here.
const uiView::DialogHooks* s_dialogHooks = nullptr;
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

void uiViewDeclare(objType* t)
{
    t->addFloat("LogicalWidth", OBJ_OFFSET(uiView, m_logicalSize[0]), 0.0f);
    t->addFloat("LogicalHeight", OBJ_OFFSET(uiView, m_logicalSize[1]), 0.0f);
}

objType uiView::s_type("uiView", &uiContainer::s_type, objCreate<uiView>, uiViewDeclare);

void uiView::s_setDialogHooks(const DialogHooks* hooks)
{
    s_dialogHooks = hooks;
}

const uiView::DialogHooks* uiView::s_getDialogHooks()
{
    return s_dialogHooks;
}

uiView::uiView()
{
    memset(m_viewportRect, 0, sizeof(m_viewportRect));
    m_logicalSize[0] = m_logicalSize[1] = 0.0f;
    m_viewSize[0] = m_viewSize[1] = 0.0f;
    memcpy(m_viewMatrix, kIdentity, sizeof(m_viewMatrix));
    memcpy(m_placement, kIdentity, sizeof(m_placement));
    memset(m_screenOffset, 0, sizeof(m_screenOffset));
    memset(&m_desc, 0, sizeof(m_desc));
    // The description points into this object, so later changes to matrix, size and rectangle show
    // through without refilling it. A bytewise copy of a view would still point at the original's
    // members.
    m_desc.type = GFX_NODE_VIEWPORT;
    m_desc.transform = m_viewMatrix;
    m_desc.size = m_viewSize;
    m_desc.rect = m_viewportRect;
}

uiView::~uiView() { }

void uiView::setLogicalSize(float width, float height)
{
    m_logicalSize[0] = width;
    m_logicalSize[1] = height;
    resolveViewSize();
}

// The renderer takes the size as it is; -1 there would mean a mirrored space.
void uiView::resolveViewSize()
{
    // Each axis is resolved by itself: logical size 1280 by -1 in a view 800 by 600 gives 1280 by
    // 600.
    m_viewSize[0] = m_logicalSize[0] == -1.0f ? m_width : m_logicalSize[0];
    m_viewSize[1] = m_logicalSize[1] == -1.0f ? m_height : m_logicalSize[1];
}

// ---- placement ----

void uiView::updateLocalMatrix()
{
    // The base computes the placement, which is then set aside and replaced by identity. Children
    // thus stay in the view's own space; leaving it in the local matrix would apply it to them as
    // well as through the viewport.
    uiContainer::updateLocalMatrix();
    memcpy(m_placement, m_localMatrix, sizeof(m_placement));
    memcpy(m_localMatrix, kIdentity, sizeof(kIdentity));
    memcpy(m_inverseLocal, kIdentity, sizeof(kIdentity));
}

int uiView::updateTransforms(float frameTime)
{
    Object* parent = getParent();
    if (parent) {
        // Under a scene the placement is combined with the scene's world matrix; under another
        // parent it stands alone.
        if (m_state & STATE_WORLD_DIRTY) {
            if (parent->getType()->isA(&objScene::s_type))
                mat4Multiply(m_viewMatrix, static_cast<objScene*>(parent)->worldMatrix(), m_placement);
            else
                memcpy(m_viewMatrix, m_placement, sizeof(m_viewMatrix));
        }
        // Colour is refreshed even when the matrix is not dirty, since a parent's colour can
        // change alone. Components multiply: 0.5 under a parent's 0.5 gives 0.25.
        const uiWidget* widget = widgetParent();
        for (int i = 0; i < 4; ++i)
            m_currentColour[i] = widget ? m_colour[i] * widget->currentColour()[i] : m_colour[i];
    }
    const int result = updateChildTransforms(frameTime);
    // Cleared last, so the flag is still set while the children are updated.
    m_state &= ~STATE_WORLD_DIRTY;
    return result;
}

int uiView::preUpdate(float frameTime)
{
    if (uiContainer::preUpdate(frameTime) != 1)
        return 0;
    // Computed after the base update, from the width and height it leaves. If that does not return
    // 1, the old rectangle and size stand.
    const float rect[4] = {0.0f, 0.0f, m_width, m_height};
    uiTransformRect(m_viewportRect, rect, m_viewMatrix);
    resolveViewSize();
    return 1;
}

void uiView::screenToLocal(float* point)
{
    // Takes the point as fractions of the view and scales it in place: x 0.5 with a logical width
    // of 1280 becomes 640.
    point[0] *= m_logicalSize[0] == -1.0f ? m_width : m_logicalSize[0];
    point[1] *= m_logicalSize[1] == -1.0f ? m_height : m_logicalSize[1];
}

// ---- dialogs ----

uiWidget* uiView::dialogAt(const ObjectNode* node) const
{
    // A non-null result also proves that the hooks are set, which the loops below rely on when
    // they call them.
    if (!node || !node->child || !s_dialogHooks || !node->child->getType()->isA(s_dialogHooks->dialogType))
        return nullptr;
    return static_cast<uiWidget*>(node->child);
}

void uiView::insertDialog(uiWidget* dialog)
{
    if (!dialog || !s_dialogHooks)
        return;
    // Child order is the z-order, and passing the view itself as the predecessor means first
    // place. A top dialog goes just before the first topmost one: inserting C into A, B with B
    // topmost gives A, C, B. If no topmost dialog exists, or the new one is topmost, it goes to
    // the end. The dialog itself is skipped, so it never becomes its own predecessor.
    const int order = s_dialogHooks->zOrder(dialog);
    Object* after = nullptr;  // the end
    if (order == ZORDER_BOTTOM) {
        after = this;  // first
    } else if (order == ZORDER_TOP) {
        Object* previous = this;
        for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
            if (!n->child || n->child == dialog)
                continue;
            uiWidget* other = dialogAt(n);
            if (other && s_dialogHooks->zOrder(other) == ZORDER_TOPMOST) {
                after = previous;
                break;
            }
            previous = n->child;
        }
    }
    // Linked as it is: a shown dialog keeps the style it was loaded with.
    Object::addChild(dialog, after);
}

void uiView::removeDialog(uiWidget* dialog)
{
    removeChild(dialog);
}

uiWidget* uiView::pickFocusDialog()
{
    uiWidget* focus = nullptr;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        uiWidget* dialog = dialogAt(n);
        if (!dialog || !s_dialogHooks->takesFocus(dialog))
            continue;
        // The last match wins, being the highest in z-order. Each focus-taking dialog with active
        // input is deactivated and unbound on the way, the returned one included, so the caller
        // has to activate it.
        focus = dialog;
        if (!s_dialogHooks->isInputActive(dialog))
            continue;
        s_dialogHooks->deactivateInput(dialog);
        if (Engine* engine = Engine::s_instance())
            engine->unbindClientInputContext(dialog->getClientId(), dialog, dialog->getInputContext());
    }
    return focus;
}

uiWidget* uiView::getTransitionDialog()
{
    uiWidget* found = nullptr;
    const objType* type = s_dialogHooks ? s_dialogHooks->transitionType : nullptr;
    // Without a transition type the loop does not run and the result is null; with several matches
    // the last is returned.
    for (const ObjectNode* n = firstChildNode(); n && type; n = n->next)
        if (n->child && n->child->getType()->isA(type))
            found = static_cast<uiWidget*>(n->child);
    return found;
}

int uiView::countOtherDialogs(const uiWidget* dialog)
{
    int count = 0;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        uiWidget* other = dialogAt(n);
        // Topmost dialogs are left out of the count; a null argument excludes no other dialog.
        if (other && other != dialog && s_dialogHooks->zOrder(other) != ZORDER_TOPMOST)
            ++count;
    }
    return count;
}
