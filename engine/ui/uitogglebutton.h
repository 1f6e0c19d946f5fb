#pragma once

#include "engine/ui/uibutton.h"

// A button whose "Toggled" value flips on every click. Its state effects
// have "_Toggled" variants and all carry the "ButtonEffect" tag, so a state
// change stops the whole set at once. Child widgets named "Selected" show
// only while it is on, those named "Unselected" only while it is off.
class uiToggleButton : public uiButton {
public:
    static objType s_type;

    uiToggleButton();
    ~uiToggleButton() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    void applyEnabledState(int enabled) override;
    void applyHoverState(int hovered) override;
    void applyFocusState(int focused) override;
    void click() override;
    void applyPressedState(int pressed) override;

    void setToggled(int toggled);
    int isToggled() const { return m_toggled ? 1 : 0; }

private:
    friend void uiToggleButtonDeclare(objType* type);

    // The effect of the state for the current toggled value; lives as long
    // as the temporary it is called on.
    struct EffectName {
        char text[32];
        const char* of(const uiToggleButton* button, const char* state);
    };
    void showHover(int on);

    bool m_toggled;
    bool m_refresh;
};

// A toggle button carrying the value its radio group takes when it is on.
class uiRadioButton : public uiToggleButton {
public:
    static objType s_type;

    uiRadioButton();
    ~uiRadioButton() override;

    objType* getType() const override { return &s_type; }
    void parentChanged() override;

    int value() const { return m_value; }

private:
    friend void uiRadioButtonDeclare(objType* type);

    int32_t m_value;
};

// Keeps at most one of the radio buttons below it on (nested groups keep
// their own) and reports the selection as "ValueChanged".
class uiRadioGroup : public uiControl {
public:
    static objType s_type;

    uiRadioGroup();
    ~uiRadioGroup() override;

    objType* getType() const override { return &s_type; }
    int onControlEvent(uiControlEvent* event) override;

    void setValue(int value);
    uiRadioButton* selected() const { return m_selected; }
    // The selected button's value, -1 with none.
    int value() const;

private:
    friend void uiRadioGroupDeclare(objType* type);

    int search(Object* node, int value);
    void select(uiRadioButton* button);

    [[maybe_unused]] int32_t m_defaultValue;  // read and written as the "DefaultValue" property
    uiRadioButton* m_selected;
};
