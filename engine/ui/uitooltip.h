#pragma once

#include "engine/ui/uiframe.h"

class uiDialog;

// A frame shown a while after its owner becomes hovered or focused, with
// its "Show" effect, and hidden after its "Hide" effect when the owner lets
// go. Its node hangs under its dialog so it draws above its neighbours; it
// takes no part in bounds, hit tests or navigation.
class uiTooltip : public uiFrame {
public:
    static objType s_type;

    uiTooltip();
    ~uiTooltip() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    int addToSceneGraph(int32_t after) override;
    void getBounds(float* rect) override;
    uiWidget* getControlAt(float x, float y, int descend, int convert) override;
    int updateTransforms(float frameTime) override;

    void setShown(int shown);
    void setPosRelative(bool relative);

    float delay() const { return m_delay; }
    int isPending() const { return m_pending ? 1 : 0; }
    int isHiding() const { return m_hiding ? 1 : 0; }

    // Makes frames tell their tooltips about hover and focus.
    static void s_installHooks();

private:
    friend void uiTooltipDeclare(objType* type);

    uiDialog* dialogAbove() const;

    float m_delay;
    bool m_posRelative;
    bool m_pending;
    bool m_hiding;
    bool m_requested;
    float m_elapsed;
};
