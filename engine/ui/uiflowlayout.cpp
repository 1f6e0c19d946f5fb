/*
 * Places a frame's children in lines that wrap at the frame's width or height. arrange measures
 * each eligible child, puts it at a running cursor and, when a line closes, has alignLine shift
 * that line's children across it by their anchors. The layout works on its parent and does nothing
 * unless that is a uiFrame.
 */
#include "engine/ui/uiflowlayout.h"

#include <strings.h>

#include <cstring>

#include "engine/common/str.h"
#include "engine/platform/log.h"
#include "engine/ui/uiframe.h"

namespace {

struct FlowWord {
    const char* word;
    int32_t value;
};
const FlowWord kFlowWords[] = {{"HORZ", uiFlowLayout::FLOW_HORZ}, {"VERT", uiFlowLayout::FLOW_VERT}};
const int32_t kDefaultType = uiFlowLayout::FLOW_HORZ;

uiWidget* eligible(Object* child)
{
    // Children that do not use the frame's offset are left where they are and take no room in a
    // line.
    uiWidget* widget = uiWidget::asWidget(child);
    return widget && widget->usesFrameOffset() == 1 ? widget : nullptr;
}

}  // namespace

void uiFlowLayoutDeclare(objType* t)
{
    t->addCustom("Type", OBJ_OFFSET(uiFlowLayout, m_type), &uiFlowLayout::s_flowTypeType, &kDefaultType,
        objSetter<&uiFlowLayout::setFlowType>);
    t->addFloat("Spacing", OBJ_OFFSET(uiFlowLayout, m_spacing), 0.0f, objSetter<&uiFlowLayout::setSpacing>);
}

objType uiFlowLayout::s_type("uiFlowLayout", &uiLayout::s_type, objCreate<uiFlowLayout>, uiFlowLayoutDeclare);

const gvCustomType uiFlowLayout::s_flowTypeType = {"FlowType", uiFlowLayout::s_gvcFlowType_Read,
    uiFlowLayout::s_gvcFlowType_Write, uiWidget::s_gvcCopyWord, uiWidget::s_gvcAlloc, uiWidget::s_gvcFree};

int uiFlowLayout::s_gvcFlowType_Read(void* value, const char* text)
{
    // An unknown or null word returns 0 and leaves the value untouched.
    for (const FlowWord& w : kFlowWords)
        if (text && strcasecmp(w.word, text) == 0) {
            memcpy(value, &w.value, sizeof(w.value));
            return 1;
        }
    logError("uiFlowLayout::s_gvcFlowType_Read(): Unknown Type value: ^R%s^^!\f", text ? text : "");
    return 0;
}

char* uiFlowLayout::s_gvcFlowType_Write(const void* value)
{
    // A null value is written as 0, which is the word "VERT".
    int32_t v = 0;
    if (value)
        memcpy(&v, value, sizeof(v));
    for (const FlowWord& w : kFlowWords)
        if (w.value == v)
            return strCopy(w.word, MEM_MAIN);
    logError("uiFlowLayout::s_gvcFlowType_Write(): Unknown Type value: ^R%d^^!\f", v);
    return nullptr;
}

uiFlowLayout::uiFlowLayout() : m_type(FLOW_HORZ), m_spacing(0.0f) { }

uiFlowLayout::~uiFlowLayout() { }

uiFrame* uiFlowLayout::frame() const
{
    Object* parent = getParent();
    return parent && parent->getType()->isA(&uiFrame::s_type) ? static_cast<uiFrame*>(parent) : nullptr;
}

// The property system copies the value in itself and calls this without one.
void uiFlowLayout::setFlowType(const void* value)
{
    // Without a value m_type already holds the new type, and only the arranging is left to do.
    if (value)
        memcpy(&m_type, value, sizeof(m_type));
    arrange();
}

void uiFlowLayout::setSpacing(float spacing)
{
    m_spacing = spacing;
    // No direct arrange here: the frame calls it from invalidateBounds when it works out its
    // bounds again.
    if (uiFrame* f = frame())
        f->markBoundsDirty(0);
}

void uiFlowLayout::alignLine(const ObjectNode* from, const ObjectNode* to, float offset, float extent) const
{
    const bool horz = m_type == FLOW_HORZ;
    const int cross = horz ? 1 : 0;
    // The line runs from from up to but not including to; a null to means the end of the list.
    for (const ObjectNode* n = from; n && n != to; n = n->next) {
        uiWidget* child = eligible(n->child);
        if (!child)
            continue;
        float p[3];
        memcpy(p, child->position(), sizeof(p));
        const int8_t anchor = horz ? child->anchorVert() : child->anchorHorz();
        const int8_t nearSide = horz ? UI_ANCHOR_TOP : UI_ANCHOR_LEFT;
        const int8_t farSide = horz ? UI_ANCHOR_BOTTOM : UI_ANCHOR_RIGHT;
        // With offset 20 and extent 10 the near anchor gives 20, the centre 25 and the far one 30.
        // Another anchor keeps the position arrange gave it.
        if (anchor == UI_ANCHOR_ZERO || anchor == nearSide)
            p[cross] = offset;
        else if (anchor == UI_ANCHOR_CENTER)
            p[cross] = offset + 0.5f * extent;
        else if (anchor == farSide)
            p[cross] = offset + extent;
        child->setPosition(p);
        // arrange leaves the matrix as it was for measuring at zero, so it has to be brought up to
        // date here.
        child->updateLocalMatrix();
    }
}

// Every line, the first included, starts at the cursor 0 and each child is
// placed by its own rectangle, so wrapped lines start where the first does.
void uiFlowLayout::arrange()
{
    uiFrame* f = frame();
    if (!f)
        return;
    const bool horz = m_type == FLOW_HORZ;
    const int main = horz ? 0 : 1;
    const int cross = horz ? 1 : 0;
    const float limit = horz ? f->width() : f->height();
    const float pad = f->padding();
    float m = 0.0f, c = 0.0f, e = 0.0f;
    const ObjectNode* lineStart = f->firstChildNode();
    for (const ObjectNode* n = f->firstChildNode(); n; n = n->next) {
        uiWidget* child = eligible(n->child);
        if (!child)
            continue;
        // A hidden child keeps this empty rectangle, so it adds neither length nor spacing to the
        // line.
        float r[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (child->isVisible()) {
            // Measured at zero, so that the position from an earlier arrange does not end up in
            // the rectangle.
            const float zero[3] = {0.0f, 0.0f, 0.0f};
            child->setPosition(zero);
            child->updateLocalMatrix();
            child->getBounds(r);
        }
        const float d = r[main + 2] - r[main];
        // A limit of -1 turns wrapping off. m already includes the spacing: with limit 100 and
        // spacing 5, a second child of 50 starts at 55 and wraps, as 105 is over.
        if (limit != -1.0f && m + d > limit) {
            alignLine(lineStart, n, c, e);
            c += e + m_spacing;
            e = 0.0f;
            lineStart = n;
            m = 0.0f;
        }
        float p[3];
        // Taking off the near side puts the rectangle, not the child's origin, at the cursor: with
        // m 0, pad 4 and a left side of -10 the position is 14, and the rectangle starts at 4.
        p[main] = m + pad - r[main];
        p[cross] = c - r[cross];
        p[2] = 0.0f;
        child->setPosition(p);
        m += d;
        if (d != 0.0f)
            m += m_spacing;
        const float extent = r[cross + 2] - r[cross];
        if (extent > e)
            e = extent;
    }
    // The loop aligns a line only when the next one starts, so the last is still open here.
    alignLine(lineStart, nullptr, c, e);
}
