#pragma once

#include "engine/scene/eivalue.h"

// Animates up to four components of a float property of the target along a
// cubic Bezier curve over a drawn duration.
class eiBezierLerp : public eiValue {
public:
    enum { TARGET_SIZE = 256, COMPONENTS = 4 };
    // How the start and end of each component are chosen.
    enum BlendMode : int32_t { BLEND_TO = 0, BLEND_TARGET = 1, BLEND_ADD = 2, BLEND_FROM = 3 };

    static objType s_type;
    // "BlendType": the words of "Mode".
    static const gvCustomType s_blendType;

    eiBezierLerp();

    objType* getType() const override { return &s_type; }
    void updateInstance(EffectItemInstance* instance, Object* owner, float dt) override;
    int supportsTarget(const objType* targetType) override;
    EffectItemInstance* allocInstanceData() override;
    void bindTarget(EffectItemInstance* instance, Object* owner) override;
    void unbindTarget(EffectItemInstance* instance, Object* owner) override;
    void startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked) override;
    float getDuration(const EffectItemInstance* instance) override;

    // The point at t of the curve from e to e + f whose inner control points
    // lie at c1 and c2 of the way.
    static float s_curve(float e, float f, float c1, float c2, float t);

    static int s_gvcBlendMode_Read(void* value, const char* text);
    static char* s_gvcBlendMode_Write(const void* value);
    static void s_gvcBlendMode_Copy(void* target, const void* source);
    // A null value sorts before any other.
    static int s_gvcBlendMode_Compare(const void* a, const void* b);
    static void* s_gvcBlendMode_Alloc(MemoryCategory category);
    static void s_gvcBlendMode_Free(MemoryCategory category, void* value);

    int32_t mode() const { return m_mode; }

private:
    friend void eiBezierLerpDeclare(objType* type);

    struct LerpInstance {
        EffectItemInstance header;
        float duration;
        float start[COMPONENTS];
        float end[COMPONENTS];
        BoundValue* record;
    };
    static LerpInstance* lerpInstance(EffectItemInstance* instance)
    {
        return reinterpret_cast<LerpInstance*>(instance);
    }

    float m_duration[2];
    char m_target[TARGET_SIZE];
    bool m_enable1;
    float m_val1[2];
    bool m_enable2;
    float m_val2[2];
    bool m_enable3;
    float m_val3[2];
    bool m_enable4;
    float m_val4[2];
    float m_controls[2];
    int32_t m_mode;
};
