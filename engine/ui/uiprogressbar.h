#pragma once

#include "engine/ui/uicontrol.h"

// A value from 0 to Range shown as the width of the child named "Progress".
// The value is set at once or eased towards a target along a cubic Bézier;
// each change goes to the listener (kind 3) and to the client as
// "ValueChanged", and "Finished" plays while the value is the whole range.
class uiProgressBar : public uiControl {
public:
    static objType s_type;

    uiProgressBar();
    ~uiProgressBar() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    int addChild(Object* child, Object* after) override;
    void removeChild(Object* child) override;

    // Each → 1.
    int setValue(float value);
    int lerpToValue(float value);
    int setRange(float range);

    float value() const { return m_value; }
    float range() const { return m_range; }
    float moveTarget() const { return m_moveTarget; }
    uiWidget* progress() const { return m_progress; }

private:
    friend void uiProgressBarDeclare(objType* type);

    float fit(float value) const;
    void storeValue(float value);
    void updateProgressWidth();

    float m_range;
    float m_value;
    bool m_wrap;
    float m_lerpControls[2];
    float m_lerpDuration;
    float m_moveTime;
    float m_moveStart;
    float m_moveTarget;
    uiWidget* m_progress;  // the child named "Progress"; the tree owns it
};
