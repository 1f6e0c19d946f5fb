#pragma once

#include "engine/ui/uiframe.h"

class uiDialog;

// The base of everything the user operates: an enabled flag shown through
// the "Idle", "Disabled", "Hover" and "Focus" effects, a focusable flag for
// dialog navigation, a listener for its control events, its rectangle on the
// screen and its place in its dialog's control chain.
class uiControl : public uiFrame {
public:
    static objType s_type;

    uiControl();
    ~uiControl() override;

    objType* getType() const override { return &s_type; }
    void hierarchyChanged() override;
    void setHover(int hover) override;
    uiWidget* getControlAt(float x, float y, int descend, int convert) override;
    void setFocus(int focus) override;
    int updateTransforms(float frameTime) override;

    virtual void setEnabled(int enabled);
    // Gives up the focus and any touch the control holds.
    void dropInput();
    virtual void setFocusable(int focusable);
    virtual int isEnabled() { return m_enabled & 1; }
    virtual void onAction(uiControlEvent* event);
    virtual void applyEnabledState(int enabled);
    virtual void applyHoverState(int hovered);
    virtual void applyFocusState(int focused);

    // Makes the control classes the ones dialogs chain and navigate, and
    // keeps the classes only data files name in the program.
    static void s_installHooks();

    int isFocusable() const { return m_focusable ? 1 : 0; }
    uiControlListener* listener() const { return m_listener; }
    void setListener(uiControlListener* listener) { m_listener = listener; }
    const float* screenRect() const { return m_screenRect; }
    uiDialog* dialog() const { return m_dialog; }

private:
    friend void uiControlDeclare(objType* type);

    void unlink();
    // Plays the state effect unless the flag says otherwise; stops it else.
    void showState(const char* effect, int on);

    uint8_t m_enabled;
    bool m_focusable;
    uiControlListener* m_listener;
    float m_screenRect[4];
    uiDialog* m_dialog;
};
