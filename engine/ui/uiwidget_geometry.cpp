// Bounds, anchoring and matrices, point conversion and hit tests of widgets.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/common/mat4.h"
#include "engine/ui/uiview.h"
#include "engine/ui/uivisualwidget.h"
#include "engine/ui/uiwidget.h"

namespace {

// Widget rotations are kept in degrees; 90 becomes about 1.5708 radians.
const float kDegreesToRadians = 0.0174533f;
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Sines and cosines in double precision of the float angles, as floats.
void rotationMatrix(float* r, float yaw, float pitch, float roll)
{
    const float cY = static_cast<float>(cos(static_cast<double>(yaw)));
    const float sY = static_cast<float>(sin(static_cast<double>(yaw)));
    const float cP = static_cast<float>(cos(static_cast<double>(pitch)));
    const float sP = static_cast<float>(sin(static_cast<double>(pitch)));
    const float cQ = static_cast<float>(cos(static_cast<double>(roll)));
    const float sQ = static_cast<float>(sin(static_cast<double>(roll)));
    memset(r, 0, 16 * sizeof(float));
    // Stored by columns: elements 0 to 2 are where the x axis goes. A point is turned by roll
    // first, then pitch, then yaw. With roll alone at 90 degrees, r[1] is 1 and r[4] is -1, so (1,
    // 0) goes to (0, 1).
    r[0] = cY * cQ + sY * sP * sQ;
    r[1] = cP * sQ;
    r[2] = cY * sP * sQ - sY * cQ;
    r[4] = sY * sP * cQ - cY * sQ;
    r[5] = cP * cQ;
    r[6] = cY * sP * cQ + sY * sQ;
    r[8] = sY * cP;
    r[9] = -sP;
    r[10] = cY * cP;
    r[15] = 1.0f;
}

// (x, y, z, 1) through the matrix, divided by element 15 when it is not 1.
void transformPoint(const float* m, float x, float y, float z, float* out)
{
    float p[3];
    for (int r = 0; r < 3; ++r)
        p[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
    // Zero is left undivided as well, since dividing by it would give infinities or NaN.
    if (m[15] != 1.0f && m[15] != 0.0f)
        for (float& v : p)
            v /= m[15];
    memcpy(out, p, sizeof(p));
}

// Touching edges are not empty: 5 to 5 passes. This is not the exact opposite of uiRectValid,
// because with a NaN edge both answer no.
bool emptyOnAnAxis(const float* rect)
{
    return rect[0] > rect[2] || rect[1] > rect[3];
}

}  // namespace

int uiRectValid(const float* rect)
{
    return (rect[0] <= rect[2] && rect[1] <= rect[3]) ? 1 : 0;
}

void uiTransformRect(float* out, const float* rect, const float* matrix)
{
    // All four corners are needed, as a rotation can make any of them the extreme one. The
    // rectangle 0, 0, 10, 20 turned by 90 degrees becomes -20, 0, 0, 10. The result is written at
    // the end, so out may be the same array as rect.
    const float corners[4][2] = {{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[0], rect[3]}, {rect[2], rect[3]}};
    float r[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const auto& c : corners) {
        float p[3];
        transformPoint(matrix, c[0], c[1], 0.0f, p);
        r[0] = fminf(r[0], p[0]);
        r[1] = fminf(r[1], p[1]);
        r[2] = fmaxf(r[2], p[0]);
        r[3] = fmaxf(r[3], p[1]);
    }
    memcpy(out, r, sizeof(r));
}

// ---- bounds ----

void uiWidget::computeBounds()
{
    float u[4];
    setEmpty(u);
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        uiWidget* child = asWidget(n->child);
        if (!child || child->contributesToBounds() != 1)
            continue;
        const float* b = child->m_bounds;
        // Skips a child that is empty on both axes. One with extent on a single axis still counts,
        // and getBounds flattens its other axis to zero.
        if (!(b[0] <= b[2] || b[1] <= b[3]))
            continue;
        float r[4];
        child->getBounds(r);
        // A hidden child is dropped here, since its getBounds returns the empty rectangle.
        if (emptyOnAnAxis(r))
            continue;
        u[0] = fminf(u[0], r[0]);
        u[1] = fminf(u[1], r[1]);
        u[2] = fmaxf(u[2], r[2]);
        u[3] = fmaxf(u[3], r[3]);
    }
    const float size[2] = {m_width, m_height};
    for (int axis = 0; axis < 2; ++axis) {
        // An explicit size wins over the children on its axis: width 100 gives 0 to 100 wherever
        // they lie. The other axis may still be measured.
        if (size[axis] != -1.0f) {
            m_bounds[axis] = 0.0f;
            m_bounds[axis + 2] = size[axis];
        } else {
            // Joined with what m_bounds already holds, so it can only grow here; invalidateBounds
            // empties it first. With no contributing child the axis keeps its former state.
            m_bounds[axis] = fminf(m_bounds[axis], u[axis]);
            m_bounds[axis + 2] = fmaxf(m_bounds[axis + 2], u[axis + 2]);
        }
    }
}

void uiWidget::invalidateBounds()
{
    // The parent is only marked, while this widget is measured at once.
    if (uiWidget* parent = widgetParent())
        parent->markBoundsDirty(0);
    setEmpty(m_bounds);
    computeBounds();
}

void uiWidget::getBounds(float* rect)
{
    if (!isVisible()) {
        setEmpty(rect);
        return;
    }
    float r[4];
    memcpy(r, m_bounds, sizeof(r));
    // An axis without extent becomes 0 to 0, so that the huge values of an empty rectangle do not
    // go through the matrix.
    for (int axis = 0; axis < 2; ++axis)
        if (r[axis] > r[axis + 2])
            r[axis] = r[axis + 2] = 0.0f;
    uiTransformRect(rect, r, m_localMatrix);
}

// ---- local matrix ----

void uiWidget::getScale(float* scale)
{
    memcpy(scale, m_scale, 3 * sizeof(float));
}

int uiWidget::getChildOrigin(uiWidget* child, float* origin)
{
    (void)child;
    origin[0] = origin[1] = origin[2] = 0.0f;
    return 0;
}

void uiWidget::updateLocalMatrix()
{
    float ax = 0.0f, ay = 0.0f;
    // Empty bounds give no offset; their width would overflow to minus infinity. For bounds from
    // 10 to 110, left gives -10, right -110 and centre -60, each bringing that edge or middle to
    // the origin.
    if (uiRectValid(m_bounds)) {
        const float w = m_bounds[2] - m_bounds[0];
        const float h = m_bounds[3] - m_bounds[1];
        switch (m_anchorHorz) {
        case UI_ANCHOR_LEFT: ax = -m_bounds[0]; break;
        case UI_ANCHOR_RIGHT: ax = -w - m_bounds[0]; break;
        case UI_ANCHOR_CENTER: ax = -0.5f * w - m_bounds[0]; break;
        default: break;
        }
        switch (m_anchorVert) {
        case UI_ANCHOR_TOP: ay = -m_bounds[1]; break;
        case UI_ANCHOR_BOTTOM: ay = -h - m_bounds[1]; break;
        case UI_ANCHOR_CENTER: ay = -0.5f * h - m_bounds[1]; break;
        default: break;
        }
    }
    // Stays zero without a widget parent. Otherwise the parent may shift its children, and the
    // shift is added to the position.
    float o[3] = {0, 0, 0};
    uiWidget* parent = widgetParent();
    if (parent)
        parent->getChildOrigin(this, o);
    float s[3] = {1, 1, 1};
    getScale(s);
    const float rx = m_rotation[0] * kDegreesToRadians;
    const float ry = m_rotation[1] * kDegreesToRadians;
    const float rz = m_rotation[2] * kDegreesToRadians;

    float* L = m_localMatrix;
    memcpy(L, kIdentity, sizeof(kIdentity));
    L[0] = s[0];
    L[5] = s[1];
    L[10] = s[2];
    // The offset is scaled too, so the anchor point remains the centre of scaling and rotation.
    // With width 100, centre anchor, scale 2 and position 30, x = 0 lands on 2 * (0 - 50) + 30 =
    // -70 and x = 50 lands on 30.
    L[12] = ax * s[0];
    L[13] = ay * s[1];
    float R[16];
    rotationMatrix(R, -ry, rx, rz);
    mat4Multiply(L, R, L);
    // Added after the rotation, so the position is in the parent's units and is neither turned nor
    // scaled by this widget.
    for (int i = 0; i < 3; ++i)
        L[12 + i] += (o[i] + m_position[i]) * L[15];

    // The inverse takes the rotation's transpose: for a rotation about one
    // axis that is the same rotation negated, and for several axes it is
    // the only exact inverse.
    float* I = m_inverseLocal;
    // Undoes the steps above in reverse: position, rotation, scale, anchor. With the numbers
    // above, 130 becomes 100, then 50, and taking away -50 gives 100, the right edge. A change to
    // the forward matrix needs its counterpart here.
    memcpy(I, kIdentity, sizeof(kIdentity));
    for (int i = 0; i < 3; ++i)
        I[12 + i] = -(m_position[i] + o[i]);
    float Rt[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            Rt[4 * c + r] = R[4 * r + c];
    mat4Multiply(I, Rt, I);
    for (int row = 0; row < 3; ++row) {
        // A zero scale maps every point onto the origin.
        const float inv = s[row] != 0.0f ? 1.0f / s[row] : 0.0f;
        // The fourth column is scaled too, because the translation already in it has to be divided
        // like the axes.
        for (int c = 0; c < 4; ++c)
            I[4 * c + row] *= inv;
    }
    I[12] -= ax * I[15];
    I[13] -= ay * I[15];

    m_state &= ~STATE_LOCAL_DIRTY;
    // Without a parent updateOwnTransform returns early, so the world matrix is set here. With a
    // widget parent, this widget's moved rectangle may alter the parent's bounds, which are
    // marked.
    if (!getParent())
        memcpy(m_worldMatrix, L, sizeof(kIdentity));
    else if (parent)
        parent->m_state |= STATE_BOUNDS_DIRTY;
    m_state |= STATE_WORLD_DIRTY;
}

// ---- points ----

void uiWidget::takeThroughInverse(const float* in, float* out) const
{
    transformPoint(m_inverseLocal, in[0], in[1], 0.0f, out);
}

// The widget that starts a conversion chain: the nearest view above (it
// turns the input's fractions into its own units and asks no parent), else
// the topmost widget. Null when this widget has no parent.
uiWidget* uiWidget::conversionRoot()
{
    uiWidget* root = widgetParent();
    if (!root)
        return nullptr;
    while (!root->getType()->isA(&uiView::s_type))
        if (uiWidget* up = root->widgetParent())
            root = up;
        else
            break;
    return root;
}

// Down from the root's space in one step. A point of the screen is a ray
// through every tilted plane: taking it down one plane at a time with z = 0
// misses the widget's own plane, so the point of that plane under it is
// solved for from the whole chain's matrix.
void uiWidget::fromRoot(uiWidget* root, float* value, bool translate) const
{
    float m[16];
    memcpy(m, kIdentity, sizeof(m));
    // Builds the matrix from this widget's space to the root's. The root's own matrix is left out,
    // because the value already arrives in the root's space.
    for (const uiWidget* w = this; w && w != root; w = w->widgetParent())
        mat4Multiply(m, w->m_localMatrix, m);
    // Own points have z = 0, so x and y depend on four elements and the offset, and a 2 by 2
    // system is enough. With scale 2 and x offset 30, the point (130, 40) gives dx 100, dy 40 and
    // det 4, hence (50, 20).
    const float det = m[0] * m[5] - m[4] * m[1];
    if (det == 0.0f) {
        // A zero scale maps every point onto the origin.
        value[0] = value[1] = value[2] = 0.0f;
        return;
    }
    // A vector is a difference between points, so the offset must not be taken from it.
    const float dx = value[0] - (translate ? m[12] : 0.0f);
    const float dy = value[1] - (translate ? m[13] : 0.0f);
    value[0] = (m[5] * dx - m[4] * dy) / det;
    value[1] = (m[0] * dy - m[1] * dx) / det;
    value[2] = 0.0f;
}

void uiWidget::screenToLocal(float* point)
{
    uiWidget* root = conversionRoot();
    if (!root) {
        transformPoint(m_inverseLocal, point[0], point[1], point[2], point);
        return;
    }
    // The root converts first, and the rest of the chain is solved from its result. A topmost
    // widget serving as root has no parent and takes the inverse branch above.
    root->screenToLocal(point);
    fromRoot(root, point, true);
}

void uiWidget::screenToLocalVector(float* vector)
{
    uiWidget* root = conversionRoot();
    if (!root) {
        const float* I = m_inverseLocal;
        float v[3];
        // Only the axis columns are used, without the translation. The results are gathered in v,
        // because each row needs the unchanged input.
        for (int r = 0; r < 3; ++r)
            v[r] = I[r] * vector[0] + I[4 + r] * vector[1] + I[8 + r] * vector[2];
        memcpy(vector, v, sizeof(v));
        return;
    }
    root->screenToLocalVector(vector);
    fromRoot(root, vector, false);
}

int uiWidget::containsPoint(float x, float y)
{
    // A widget whose own alpha is exactly zero cannot be hit, even inside its bounds. Edges count
    // as inside, and empty bounds contain no ordinary point.
    if (!isVisible() || m_colour[3] == 0.0f)
        return 0;
    return (m_bounds[0] <= x && x <= m_bounds[2] && m_bounds[1] <= y && y <= m_bounds[3]) ? 1 : 0;
}

uiWidget* uiWidget::getControlAt(float x, float y, int descend, int convert)
{
    float p[3] = {x, y, 0.0f};
    bool children = true;
    // With convert 1 the point is in the parent's space and is tested here. Otherwise it must
    // already be in this widget's space and tested by the caller, as the recursion below does.
    if (convert == 1) {
        takeThroughInverse(p, p);
        if (!containsPoint(p[0], p[1]))
            return nullptr;
        children = descend != 0;
    } else {
        children = descend == 1;
    }
    if (children) {
        uiWidget* found = nullptr;
        for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
            uiWidget* child = asWidget(n->child);
            if (!child)
                continue;
            float q[3];
            child->takeThroughInverse(p, q);
            // Later children overwrite earlier answers, so the last one in the list wins. A child
            // that contains the point but answers null leaves the earlier answer standing.
            if (child->containsPoint(q[0], q[1]))
                if (uiWidget* answer = child->getControlAt(q[0], q[1], 1, 0))
                    found = answer;
        }
        if (found)
            return found;
    }
    // A widget with no explicit size that is not a uiVisualWidget does not answer for itself, so a
    // plain grouping widget lets the search go on elsewhere.
    if (m_width != -1.0f || m_height != -1.0f || getType()->isA(&uiVisualWidget::s_type))
        return this;
    return nullptr;
}

void uiWidget::hitTest(uiWidgetList* collector, float x, float y)
{
    // The multiplied alpha is tested as well as the own one in containsPoint, so a widget faded
    // out by an ancestor is not hit.
    if (!collector || !containsPoint(x, y) || !(m_currentColour[3] > 0.0f))
        return;
    uiWidgetList hits;
    const float p[3] = {x, y, 0.0f};
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        if (uiWidget* child = asWidget(n->child)) {
            float q[3];
            child->takeThroughInverse(p, q);
            child->hitTest(&hits, q[0], q[1]);
        }
    }
    // Added after its children, so a widget comes later in the list than its descendants.
    hits.append(this);
    for (const ListNode<uiWidget*>* n = hits.head(); n; n = n->next)
        collector->append(n->value);
}

// ---- matrices up the tree ----

void uiWidget::getMatrixToAncestor(const uiWidget* ancestor, float* matrix) const
{
    // The ancestor's own local matrix is part of the product: for a child, its parent and the
    // ancestor it is ancestor * parent * child. If the ancestor is not met, the climb ends at the
    // topmost widget, whose matrix is left out.
    if (this == ancestor) {
        memcpy(matrix, m_localMatrix, sizeof(kIdentity));
    } else if (const uiWidget* parent = widgetParent()) {
        parent->getMatrixToAncestor(ancestor, matrix);
        mat4Multiply(matrix, matrix, m_localMatrix);
    } else {
        memcpy(matrix, kIdentity, sizeof(kIdentity));
    }
}

void uiWidget::getInverseMatrixToAncestor(const uiWidget* ancestor, float* matrix) const
{
    if (this == ancestor) {
        memcpy(matrix, m_inverseLocal, sizeof(kIdentity));
    } else if (const uiWidget* parent = widgetParent()) {
        // The inverse of the chain up is the chain's inverses in reverse:
        // this widget's own comes first.
        parent->getInverseMatrixToAncestor(ancestor, matrix);
        mat4Multiply(matrix, m_inverseLocal, matrix);
    } else {
        memcpy(matrix, kIdentity, sizeof(kIdentity));
    }
}

void uiWidget::pointInAncestor(const uiWidget* ancestor, float x, float y, float* out) const
{
    float m[16];
    getMatrixToAncestor(ancestor, m);
    float w = m[3] * x + m[7] * y + m[15];
    // Avoids a division by zero. For a matrix without perspective w is 1 anyway.
    if (w == 0.0f)
        w = 1.0f;
    out[0] = (m[0] * x + m[4] * y + m[12]) / w;
    out[1] = (m[1] * x + m[5] * y + m[13]) / w;
    out[2] = 0.0f;
}

void uiWidget::ensureVisible()
{
    ensureRectVisible(m_bounds);
}

void uiWidget::ensureRectVisible(const float* rect)
{
    float M[16];
    memcpy(M, kIdentity, sizeof(M));
    uiWidget* w = this;
    // Climbs one parent at a time. M maps the original rectangle into q's space, so it is
    // transformed once per level instead of growing through repeated boxing. A hidden parent, an
    // empty result or a revealRect that returns non-zero ends the climb; the base revealRect
    // returns 0, so ordinary widgets are passed through.
    for (;;) {
        uiWidget* q = w->widgetParent();
        if (!q || !q->isVisible())
            return;
        mat4Multiply(M, w->m_localMatrix, M);
        float r[4];
        uiTransformRect(r, rect, M);
        if (emptyOnAnAxis(r) || q->revealRect(r) != 0)
            return;
        w = q;
    }
}
