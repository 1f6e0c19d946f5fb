#pragma once

#include "engine/ui/uitriggercontrol.h"

struct inpItem;
class inpListener;

// A trigger control pressed by a touch, the left mouse button ("uiButton_Cursor"
// while hovered) or the controller's select buttons ("uiButton" while
// focused): "Pressed" plays while it is held, and a release over it clicks,
// which runs the command pipeline and sends "Selected".
class uiButton : public uiTriggerControl {
public:
    static objType s_type;

    uiButton();
    ~uiButton() override;

    objType* getType() const override { return &s_type; }
    inpContext* getInputContext() override;
    inpContext* getHoverInputContext() override;
    int preUpdate(float frameTime) override;
    void onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event) override;
    void setHeld(int held) override;
    void setEnabled(int enabled) override;
    void applyEnabledState(int enabled) override;
    void applyHoverState(int hovered) override;
    void trigger(int value) override;

    virtual void press(int value);
    virtual void click();
    virtual void applyPressedState(int pressed);

    int isPressed() const { return m_pressed ? 1 : 0; }

    // The handlers of "Pressed" and "Select".
    static int s_onCursorPress(int user, inpListener* listener, inpItem* item, int value);
    static int s_onSelectPress(int user, inpListener* listener, inpItem* item, int value);

private:
    // "Pressed" (cursor) and "Select" share this; state is hover or focus.
    void onPress(int value, int selectHeld);

    bool m_pressed;
};
