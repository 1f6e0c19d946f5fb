#pragma once

#include <cstdint>

#include "engine/runtime/object.h"

// An object that can hold one animation of objAnimFactory. Base of the effect
// player and so of every scene object.
class objAnimBase : public Object {
public:
    static objType s_type;

    objAnimBase();
    ~objAnimBase() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;

    int32_t animationHandle() const { return m_animHandle; }

protected:
    int32_t m_animHandle;  // -1, or one reference held in objAnimFactory
    void* m_animState;
    uint8_t m_animFlag;
    void* m_animTarget;
    float* m_animBuffer;  // Main Memory
    float* m_animBuffer2;  // Main Memory
};
