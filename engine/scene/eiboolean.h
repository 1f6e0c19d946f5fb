/*
 * Declares an effect item that sets one bool property, keeping the property name and value on the
 * item and the binding on the instance.
 */
#pragma once

#include "engine/scene/eivalue.h"

// Holds a bool property of the target at "Value".
class eiBoolean : public eiValue {
public:
    // Also passed to addString as the field's size, so it must stay the real size of m_target.
    enum { TARGET_SIZE = 256 };

    static objType s_type;

    eiBoolean();

    objType* getType() const override { return &s_type; }
    void updateInstance(EffectItemInstance* instance, Object* owner, float dt) override;
    int supportsTarget(const objType* targetType) override;
    EffectItemInstance* allocInstanceData() override;
    void bindTarget(EffectItemInstance* instance, Object* owner) override;
    void unbindTarget(EffectItemInstance* instance, Object* owner) override;

    const char* target() const { return m_target; }
    bool value() const { return m_value; }

private:
    friend void eiBooleanDeclare(objType* type);

    char m_target[TARGET_SIZE];
    bool m_value;
};
