#pragma once

#include <cstdint>

#include "engine/runtime/objtype.h"
#include "engine/scene/objeffectitem.h"

// Drives one rumble motor of the clients' input devices along a curve from
// a begin to an end amount over a drawn duration; the input layer sums
// what all running items add each frame and sends it to the pads.
class eiRumble : public objEffectItem {
public:
    enum Rotor { ROTOR_SMALL = 0, ROTOR_LARGE = 1 };

    static objType s_type;
    static const gvCustomType s_rumbleRotorType;

    eiRumble();

    objType* getType() const override { return &s_type; }
    void updateInstance(EffectItemInstance* instance, Object* owner, float dt) override;
    EffectItemInstance* allocInstanceData() override;
    void startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked) override;
    void stopInstance(EffectItemInstance* instance, Object* owner) override;
    float getDuration(const EffectItemInstance* instance) override;

    static int s_gvcRumbleRotor_Read(void* value, const char* text);
    static char* s_gvcRumbleRotor_Write(const void* value);

    int32_t rotor() const { return m_rotor; }

private:
    friend void eiRumbleDeclare(objType* type);

    struct RumbleInstance {
        EffectItemInstance header;
        float begin;
        float end;
        float duration;
    };
    static RumbleInstance* rumbleInstance(EffectItemInstance* instance)
    {
        return reinterpret_cast<RumbleInstance*>(instance);
    }

    float m_magnitudeBegin[2];
    float m_magnitudeEnd[2];
    float m_duration[2];
    int32_t m_rotor;
    float m_controls[2];
    float m_repeatDelay;

    EffectItemInstance* m_lastInstance;
    uint64_t m_lastStart;
};
