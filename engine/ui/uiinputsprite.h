#pragma once

#include "engine/ui/uisprite.h"

class uiInputItem;
class uiTriggerControl;

// The button image of its control's shortcut: animation = the binding's
// device, sub-animation = its input ("Controller.A" shows "Controller" /
// "A"). While a controller drives the UI it shows the image and hides the
// control's backgrounds; while the pointer does, the other way round.
class uiInputSprite : public uiSprite {
public:
    enum { DEVICE_SIZE = 256 };
    enum InputBits : uint8_t { INPUT_RESOLVE_BINDING = 1 << 0 };

    static objType s_type;

    uiInputSprite();

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;

    // Takes the first binding of the Device (any device when it is empty).
    void resolveBinding(uiInputItem* item);

    uiTriggerControl* control() const { return m_control; }

private:
    friend void uiInputSpriteDeclare(objType* type);

    void showForMode(int pointerMode);

    char m_device[DEVICE_SIZE];
    uiTriggerControl* m_control;
    uint8_t m_inputBits;
};
