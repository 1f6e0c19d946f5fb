#pragma once

#include <cstdint>

#include "engine/runtime/object.h"

// The platform keypad's settings, placed as an unnamed child of a text
// entry; the numbers are the platform's own and pass through unchanged.
class iOS_TextEntry_Config : public Object {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }

    uint32_t keyboardType = 0;
    uint32_t returnKeyType = 0;
    uint32_t keyboardAppearance = 0;
    uint32_t autocapitalizationType = 0;
};
