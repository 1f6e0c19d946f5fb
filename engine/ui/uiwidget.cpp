/*
 * Runs a widget's life in the tree: property changes, attachment, per-frame passes, focus and
 * visibility, and styles. Layout setters store a value and raise a bit in m_state; postUpdate
 * turns those bits into fresh bounds and a fresh local matrix, and updateTransforms then carries
 * world matrices and colours from parent to child. That order matters, because a world matrix is
 * built from a settled local one. Focus, cursor and style requests travel the other way, up
 * through widgetParent, until an override acts or the topmost widget is reached.
 */
#include "engine/ui/uiwidget.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/common/hashtable.h"
#include "engine/common/mat4.h"
#include "engine/common/str.h"
#include "engine/gfx/gfxscenenodedesc.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"

namespace {

// Serves both the three-element scale default and the four-element colours.
const float kOnes[4] = {1, 1, 1, 1};
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Null and an empty string count as the same name, so clearing the style of a widget that has none
// is no change.
bool sameNames(const char* a, const char* b)
{
    return compareNames(a ? a : "", b ? b : "") == 0;
}

}  // namespace

void uiWidgetDeclare(objType* t)
{
    t->setFlags(objType::NOT_CREATABLE);
    t->addString("Style", OBJ_OFFSET(uiWidget, m_styleName), 0, nullptr, objSetter<&uiWidget::setStyleProperty>);
    t->addArray("Position", OBJ_FLOAT, OBJ_OFFSET(uiWidget, m_position), 3, nullptr, objSetter<&uiWidget::setPosition>);
    t->addArray("Rotation", OBJ_FLOAT, OBJ_OFFSET(uiWidget, m_rotation), 3, nullptr, objSetter<&uiWidget::setRotation>);
    t->addArray("Scale", OBJ_FLOAT, OBJ_OFFSET(uiWidget, m_scale), 3, kOnes, objSetter<&uiWidget::setScale>);
    // A size of -1 on an axis means that computeBounds measures that axis from the children.
    t->addFloat("Width", OBJ_OFFSET(uiWidget, m_width), -1.0f, objSetter<&uiWidget::setWidth>);
    t->addFloat("Height", OBJ_OFFSET(uiWidget, m_height), -1.0f, objSetter<&uiWidget::setHeight>);
    // No setter is needed: updateOwnTransform multiplies the colours afresh without looking at a
    // dirty bit, so a plain write is picked up.
    t->addArray("Color", OBJ_FLOAT, OBJ_OFFSET(uiWidget, m_colour), 4, kOnes);
    // No default: a word the converter refuses leaves the anchor as it was.
    t->addCustom("AnchorHorz", OBJ_OFFSET(uiWidget, m_anchorHorz), &uiWidget::s_anchorHorzType, nullptr,
        objSetter<&uiWidget::anchorChanged>);
    t->addCustom("AnchorVert", OBJ_OFFSET(uiWidget, m_anchorVert), &uiWidget::s_anchorVertType, nullptr,
        objSetter<&uiWidget::anchorChanged>);
    t->addArray(
        "CurrentColor", OBJ_FLOAT, OBJ_OFFSET(uiWidget, m_currentColour), 4, kOnes, nullptr, objProperty::TRANSIENT);
}

objType uiWidget::s_type("uiWidget", &objScene::s_type, objCreate<uiWidget>, uiWidgetDeclare);

// Starts with the dirty bits raised, so the first postUpdate computes the bounds and both local
// matrices before they are relied on.
uiWidget::uiWidget()
    : m_width(-1.0f),
      m_height(-1.0f),
      m_styleName(nullptr),
      m_anchorHorz(UI_ANCHOR_ZERO),
      m_anchorVert(UI_ANCHOR_ZERO),
      m_appliedStyle(nullptr),
      m_state(STATE_LOCAL_DIRTY | STATE_WORLD_DIRTY | STATE_BOUNDS_DIRTY | STATE_SIZE_CHANGED),
      m_flags(WIDGET_VISIBLE),
      m_treePass(0)
{
    memcpy(m_inverseLocal, kIdentity, sizeof(m_inverseLocal));
    setEmpty(m_bounds);
    for (int i = 0; i < 3; ++i) {
        m_position[i] = 0.0f;
        m_rotation[i] = 0.0f;
        m_scale[i] = 1.0f;
    }
    memcpy(m_colour, kOnes, sizeof(m_colour));
    memcpy(m_currentColour, kOnes, sizeof(m_currentColour));
}

uiWidget::~uiWidget()
{
    // Marked for later, not recomputed now: an immediate pass over the parent's children could
    // still meet this half-destroyed widget.
    if (uiWidget* parent = widgetParent())
        parent->markBoundsDirty(0);
    memFree(MEM_MAIN, m_styleName);
    m_styleName = nullptr;
}

uiWidget* uiWidget::asWidget(Object* object)
{
    return (object && object->getType()->isA(&s_type)) ? static_cast<uiWidget*>(object) : nullptr;
}

uiWidget* uiWidget::widgetParent() const
{
    return asWidget(getParent());
}

void uiWidget::setEmpty(float* rect)
{
    // An inverted rectangle is the neutral start of a union: fminf(FLT_MAX, 10) gives 10 and
    // fmaxf(-FLT_MAX, 30) gives 30. uiRectValid answers 0 for it.
    rect[0] = rect[1] = FLT_MAX;
    rect[2] = rect[3] = -FLT_MAX;
}

void uiWidget::setStateBits(uint8_t bits, int on)
{
    m_state = on ? (m_state | bits) : (m_state & ~bits);
}

void uiWidget::setOnCursorPath(int on)
{
    m_flags = on ? (m_flags | WIDGET_ON_CURSOR_PATH) : (m_flags & ~WIDGET_ON_CURSOR_PATH);
}

// ---- property setters ----

void uiWidget::setVector(float* member, const float* value)
{
    // A null value leaves the member alone. The three floats are compared first, so writing the
    // same position again does not cost a new matrix.
    if (!value)
        return;
    bool differs = false;
    for (int i = 0; i < 3; ++i)
        differs |= !(member[i] == value[i]);  // a NaN always differs
    if (!differs)
        return;
    memcpy(member, value, 3 * sizeof(float));
    markLocalDirty();
}

void uiWidget::setPosition(const float* position)
{
    setVector(m_position, position);
}

void uiWidget::setRotation(const float* rotation)
{
    setVector(m_rotation, rotation);
}

void uiWidget::setScale(const float* scale)
{
    setVector(m_scale, scale);
}

void uiWidget::setWidth(float width)
{
    if (width == m_width)
        return;
    m_width = width;
    // Raises the bounds bit and not the local one: the anchor offset depends on the bounds, so
    // postUpdate has to renew them first and then raises STATE_LOCAL_DIRTY itself.
    m_state |= STATE_BOUNDS_DIRTY | STATE_SIZE_CHANGED;
}

void uiWidget::setHeight(float height)
{
    if (height == m_height)
        return;
    m_height = height;
    m_state |= STATE_BOUNDS_DIRTY | STATE_SIZE_CHANGED;
}

void uiWidget::setSize(float width, float height)
{
    // Goes through the virtual setters, so a subclass that overrides one of them also sees sizes
    // set here.
    setWidth(width);
    setHeight(height);
}

void uiWidget::setAnchorHorz(int8_t anchor)
{
    if (anchor != m_anchorHorz) {
        m_anchorHorz = anchor;
        // The anchor shifts the widget against its own bounds without altering them, so the local
        // matrix is all that needs renewing here.
        markLocalDirty();
    }
}

void uiWidget::setAnchorVert(int8_t anchor)
{
    if (anchor != m_anchorVert) {
        m_anchorVert = anchor;
        markLocalDirty();
    }
}

void uiWidget::setColour(const float* rgba)
{
    memcpy(m_colour, rgba, sizeof(m_colour));
}

void uiWidget::markBoundsDirty(int now)
{
    // Only 1 recomputes at once. Other values raise the bit for postUpdate, so several changes
    // before it cost one recompute.
    if (now == 1)
        invalidateBounds();
    else
        m_state |= STATE_BOUNDS_DIRTY;
}

void uiWidget::setSelectHeld(int held)
{
    // Without focus the call is ignored, for clearing too. No stale bit is left by that, since
    // setFocus(0) drops STATE_SELECT_HELD itself.
    if (hasFocus())
        setStateBits(STATE_SELECT_HELD, held);
}

void uiWidget::destroy()
{
    // term has to come before delete: it makes virtual calls and hands this widget to its parents,
    // and inside the destructor a subclass's overrides would no longer be reached.
    term();
    delete this;
}

// ---- tree ----

void uiWidget::copyProperties(const Object* other)
{
    if (other && other->getType()->isA(&s_type)) {
        const uiWidget* source = static_cast<const uiWidget*>(other);
        // The style is taken over as already resolved, pointer and WIDGET_STYLED bit together,
        // without applying it again.
        m_appliedStyle = source->m_appliedStyle;
        m_flags = (m_flags & ~WIDGET_STYLED) | (source->m_flags & WIDGET_STYLED);
        // Copied before the old name is freed, so a widget copied from itself does not read freed
        // memory.
        char* name = strCopy(source->m_styleName, MEM_MAIN);
        memFree(MEM_MAIN, m_styleName);
        m_styleName = name;
    }
    objEffectBase::copyProperties(other);
}

int uiWidget::addChild(Object* child, Object* after)
{
    if (!objEffectBase::addChild(child, after))
        return 0;
    // Resolved after the base has accepted the child, because the search for a style climbs
    // through the child's parent. While this widget is not styled itself, resolveChildStyle does
    // nothing and the child waits for setAppliedStyle.
    if (uiWidget* widget = asWidget(child))
        resolveChildStyle(widget);
    return 1;
}

void uiWidget::removeChild(Object* child)
{
    objEffectBase::removeChild(child);
    markBoundsDirty(0);
}

void uiWidget::parentChanged()
{
    if (m_nodeId != -1)
        detachSceneNodes();
    if (m_flags & WIDGET_ON_CURSOR_PATH)
        releaseCursors(this);
    uiWidget* parent = widgetParent();
    if (parent && parent->getSceneNode() != -1) {
        // Finds the node to attach behind: the parent's own, or that of the last earlier sibling
        // whose sceneLayer() starts with zero. With the parent at node 10 and two such siblings at
        // 11 and 14, the result is 14. The walk stops at this widget, so later siblings do not
        // count.
        int32_t after = parent->getSceneNode();
        for (const ObjectNode* n = parent->firstChildNode(); n; n = n->next) {
            if (n->child == this)
                break;
            uiWidget* sibling = asWidget(n->child);
            if (sibling && !sibling->sceneLayer()[0])
                after = sibling->getSceneNode();
        }
        attachSceneNodes(after);
    }
    hierarchyChanged();
}

void uiWidget::applySceneNodeFlags()
{
    // A node id of -1 means there is no scene node; setVisible's value then waits in m_flags until
    // this runs with a node.
    if (m_nodeId == -1)
        return;
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
        gfx->setSceneNodeFlags(m_nodeId, GFX_NODE_VISIBLE, isVisible());
}

uiWidget* uiWidget::getUIRoot()
{
    uiWidget* parent = widgetParent();
    // This version only asks upwards, so a non-null answer comes from an override in some
    // ancestor.
    return parent ? parent->getUIRoot() : nullptr;
}

// ---- per-frame update ----

int uiWidget::update(float frameTime)
{
    // Inside the parent's tree pass only the tree part runs; the parent's
    // matrix pass reaches this widget afterwards.
    uiWidget* parent = widgetParent();
    if (parent && parent->m_treePass)
        return updateTree(frameTime);
    // The matrix pass is skipped when the tree pass does not return 1.
    if (updateTree(frameTime) != 1)
        return 0;
    return updateTransforms(frameTime);
}

int uiWidget::updateTree(float frameTime)
{
    // Object's walk keeps the child list safe while effects add or remove
    // children; each child comes back through update.
    ++m_treePass;
    const int result = Object::update(frameTime);
    // Counted up and down instead of set and cleared, so a nested updateTree leaves the outer pass
    // marked. It is lowered before the result is looked at, so a failed pass does not keep the
    // children from their matrix pass later.
    --m_treePass;
    return result;
}

int uiWidget::preUpdate(float frameTime)
{
    if (objEffectBase::preUpdate(frameTime) != 1)
        return 0;
    const uiWidget* parent = widgetParent();
    // Each channel is multiplied by the parent's result: alpha 0.5 under a parent at 0.5 gives
    // 0.25. A widget without a widget parent takes its own colour unchanged.
    for (int i = 0; i < 4; ++i)
        m_currentColour[i] = parent ? m_colour[i] * parent->m_currentColour[i] : m_colour[i];
    return 1;
}

int uiWidget::postUpdate(float frameTime)
{
    // Bounds come before the matrix, which reads them for the anchor offset. The bit is cleared
    // after the recompute, and the local bit is raised so that the next step always follows new
    // bounds.
    if (m_state & STATE_BOUNDS_DIRTY) {
        invalidateBounds();
        m_state &= ~STATE_BOUNDS_DIRTY;
        m_state |= STATE_LOCAL_DIRTY;
    }
    if (m_state & STATE_LOCAL_DIRTY)
        updateLocalMatrix();
    return objEffectBase::postUpdate(frameTime);
}

void uiWidget::updateOwnTransform()
{
    // Without a parent the world matrix is the copy that updateLocalMatrix made of the local one,
    // and the colour is the one from preUpdate.
    Object* parent = getParent();
    if (!parent)
        return;
    if (m_state & STATE_WORLD_DIRTY) {
        // A parent that is not an objScene offers no world matrix, so the local one stands for it.
        if (parent->getType()->isA(&objScene::s_type))
            mat4Multiply(m_worldMatrix, static_cast<objScene*>(parent)->worldMatrix(), m_localMatrix);
        else
            memcpy(m_worldMatrix, m_localMatrix, sizeof(m_worldMatrix));
    }
    const uiWidget* widget = widgetParent();
    // Taken again here because this pass runs from the top down: the parent has just renewed its
    // own colour, so a change made since preUpdate reaches the whole branch in one pass.
    for (int i = 0; i < 4; ++i)
        m_currentColour[i] = widget ? m_colour[i] * widget->m_currentColour[i] : m_colour[i];
}

int uiWidget::updateChildTransforms(float frameTime)
{
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        uiWidget* child = asWidget(n->child);
        if (!child)
            continue;
        // Hands the bit down one level before the child's own pass, which hands it on in turn, so
        // moving a widget renews the world matrices below it. A child's own bit is not cleared
        // here when this widget is unchanged.
        if (m_state & STATE_WORLD_DIRTY)
            child->m_state |= STATE_WORLD_DIRTY;
        if (child->updateTransforms(frameTime) != 1)
            return 0;
    }
    return 1;
}

int uiWidget::updateTransforms(float frameTime)
{
    updateOwnTransform();
    if (updateChildTransforms(frameTime) != 1)
        return 0;
    // Cleared last, because updateChildTransforms reads it. When a child stops the pass the bit
    // stays raised, and the next pass does the branch again.
    m_state &= ~STATE_WORLD_DIRTY;
    return 1;
}

// ---- hover, focus, visibility ----

void uiWidget::setHover(int hover)
{
    setStateBits(STATE_HOVER, hover);
}

void uiWidget::setFocus(int focus)
{
    if (focus) {
        // The parents hear of either change before STATE_FOCUS is altered, so hasFocus still gives
        // the old answer during the callbacks. Taking focus from a widget that has none reports
        // nothing.
        onFocusGained(this);
    } else if (hasFocus()) {
        m_state &= ~STATE_SELECT_HELD;
        onFocusLost(this);
        if (m_flags & WIDGET_ON_CURSOR_PATH)
            releaseCursors(this);
    }
    setStateBits(STATE_FOCUS, focus);
}

void uiWidget::setHeld(int held)
{
    // A widget held without being hovered first reports a cursor entry, so a press is not seen
    // before its enter.
    if (held && !isHovered())
        onCursorEnter(this);
    setStateBits(STATE_HELD, held);
}

void uiWidget::setVisible(int visible)
{
    // Reduced to 0 or 1 so that the comparison with isVisible below works: a raw 2 would count as
    // a change on a visible widget.
    visible = visible ? 1 : 0;
    if (m_nodeId != -1)
        if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
            gfx->setSceneNodeFlags(m_nodeId, GFX_NODE_VISIBLE, visible);
    // getBounds gives an empty rectangle for a hidden widget, so showing or hiding it can alter
    // the parent's measured size.
    if (visible != isVisible())
        if (uiWidget* parent = widgetParent())
            parent->markBoundsDirty(0);
    if (!visible && (m_flags & WIDGET_ON_CURSOR_PATH))
        releaseCursors(this);
    m_flags = visible ? (m_flags | WIDGET_VISIBLE) : (m_flags & ~WIDGET_VISIBLE);
}

void uiWidget::term()
{
    // Cursors and focus are given up first, while the parent links these calls climb are intact.
    // The children follow, and this widget's scene nodes are detached last.
    if (m_state & (STATE_HOVER | STATE_HELD))
        onCursorLeave(this);
    if (m_flags & WIDGET_ON_CURSOR_PATH)
        releaseCursors(this);
    if (hasFocus())
        setFocus(0);
    for (const ObjectNode* n = firstChildNode(); n; n = n->next)
        if (uiWidget* child = asWidget(n->child))
            child->term();
    detachSceneNodes();
}

// The passing operations: each hands the widget to the parent widget until
// a dialog or the hierarchy acts on it.
void uiWidget::releaseCursors(uiWidget* widget)
{
    if (uiWidget* parent = widgetParent())
        parent->releaseCursors(widget);
}

void uiWidget::onFocusGained(uiWidget* widget)
{
    if (uiWidget* parent = widgetParent())
        parent->onFocusGained(widget);
}

void uiWidget::onFocusLost(uiWidget* widget)
{
    if (uiWidget* parent = widgetParent())
        parent->onFocusLost(widget);
}

void uiWidget::onCursorEnter(uiWidget* widget)
{
    if (uiWidget* parent = widgetParent())
        parent->onCursorEnter(widget);
}

void uiWidget::onCursorLeave(uiWidget* widget)
{
    if (uiWidget* parent = widgetParent())
        parent->onCursorLeave(widget);
}

// ---- styles ----

void uiWidget::setStyleProperty(const char* name)
{
    // An unchanged name ends here, whereas setStyle resolves again even for the same one.
    if (sameNames(name, m_styleName))
        return;
    setStyle(name);
}

void uiWidget::setStyle(const char* name)
{
    // Copied first: the name may be the widget's own.
    char* copy = (name && name[0]) ? strCopy(name, MEM_MAIN) : nullptr;
    memFree(MEM_MAIN, m_styleName);
    m_styleName = copy;
    restyle(0);
}

void uiWidget::restyle(int force)
{
    uiWidget* parent = widgetParent();
    // Nothing is lost by leaving early: the name is stored, and the parent's first setAppliedStyle
    // visits this widget and resolves it then.
    if (parent && !parent->isStyleResolving())
        return;
    setAppliedStyle(bestStyleFor(this), force);
}

objStyle* uiWidget::bestStyleFor(uiWidget* widget)
{
    objStyle* best = nullptr;
    // The -1 is not compared with anything: takeIfNearer accepts the first candidate while best is
    // still null.
    int distance = -1;
    return widget->findStyle(widget->getType(), widget->m_styleName, &best, &distance);
}

void uiWidget::preLoad(GVFileIter* cursor)
{
    // The old style is set aside and the member cleared, because findStyle begins with the
    // widget's own applied rules and would otherwise search the old ones.
    objStyle* remembered = m_appliedStyle;
    memFree(MEM_MAIN, m_styleName);
    m_styleName = nullptr;
    m_appliedStyle = nullptr;
    char* name = nullptr;
    if (cursor && cursor->valueString("Style", &name, nullptr) && name && name[0])
        m_styleName = strCopy(name, MEM_MAIN);
    memFree(MEM_MAIN, name);
    objStyle* best = bestStyleFor(this);
    // Finding the same style as before restores the pointer without applying it a second time. A
    // null result goes through setAppliedStyle, which still visits the children.
    if (best && best == remembered)
        m_appliedStyle = best;
    else
        setAppliedStyle(best, 0);
}

void uiWidget::setAppliedStyle(objStyle* style, int force)
{
    // The first call forces the walk below, since the children have been waiting for this bit.
    if (!(m_flags & WIDGET_STYLED)) {
        m_flags |= WIDGET_STYLED;
        force = 1;
    }
    // A null style applies nothing but still goes on to the children. The same non-null style ends
    // the call unless force is 1.
    if (style != m_appliedStyle || !style) {
        m_appliedStyle = style;
        if (style)
            Object::applyStyle(File::getPath(style->getFile()), this);
    } else if (force != 1) {
        return;
    }
    // Children are forced, because a rule for a distant descendant may come from the style just
    // changed, even if the widgets between keep theirs.
    for (const ObjectNode* n = firstChildNode(); n; n = n->next)
        if (uiWidget* child = asWidget(n->child))
            child->setAppliedStyle(bestStyleFor(child), 1);
}

void uiWidget::resolveChildStyle(uiWidget* child)
{
    if (child && isStyleResolving())
        child->setAppliedStyle(bestStyleFor(child), 0);
}

void uiWidget::takeIfNearer(objStyle* candidate, int d, objStyle** best, int* distance)
{
    if (candidate && (!*best || d < *distance)) {
        *best = candidate;
        *distance = d;
    }
}

void uiWidget::rankAppliedRules(const objType* type, const char* name, objStyle** best, int* distance) const
{
    if (!m_appliedStyle)
        return;
    // Kept in a local, so a candidate that loses does not overwrite the distance of the current
    // best.
    int d = -1;
    objStyle* candidate = objStyle::s_findBestStyle(m_appliedStyle->firstChildNode(), type, name, &d);
    takeIfNearer(candidate, d, best, distance);
}

objStyle* uiWidget::findStyle(const objType* type, const char* name, objStyle** best, int* distance)
{
    // The widget's own rules are ranked before those of its ancestors, and a tie keeps the earlier
    // one. With distances 2 here, 2 in the parent and 1 above it, the parent's is passed over and
    // the last one wins.
    rankAppliedRules(type, name, best, distance);
    if (uiWidget* parent = widgetParent())
        return parent->findStyle(type, name, best, distance);
    return *best;
}

void uiWidget::collectStyles(const objType* type, objStyle::List* list)
{
    // Unlike findStyle this does no ranking: the list is handed to the applied style of each
    // widget on the way up, nearest first.
    if (m_appliedStyle)
        objStyle::s_findStyles(m_appliedStyle->firstChildNode(), type, list);
    if (uiWidget* parent = widgetParent())
        parent->collectStyles(type, list);
}
