#pragma once

#include "engine/platform/gvfile.h"
#include "engine/ui/uilayout.h"

class uiFrame;
class uiWidget;

// Lines the frame's children up in rows ("HORZ") or columns ("VERT") and
// wraps them at the frame's width or height; children are aligned across
// the line by their anchors.
class uiFlowLayout : public uiLayout {
public:
    enum FlowType : int32_t { FLOW_VERT = 0, FLOW_HORZ = 1 };

    static objType s_type;

    uiFlowLayout();
    ~uiFlowLayout() override;

    objType* getType() const override { return &s_type; }
    void arrange() override;

    void setFlowType(const void* value);
    void setSpacing(float spacing);
    int flowType() const { return m_type; }
    float spacing() const { return m_spacing; }

    static int s_gvcFlowType_Read(void* value, const char* text);
    static char* s_gvcFlowType_Write(const void* value);
    static const gvCustomType s_flowTypeType;

private:
    friend void uiFlowLayoutDeclare(objType* type);

    uiFrame* frame() const;
    // Moves the line's children across to their anchor within offset and extent.
    void alignLine(const ObjectNode* from, const ObjectNode* to, float offset, float extent) const;

    int32_t m_type;
    float m_spacing;
};
