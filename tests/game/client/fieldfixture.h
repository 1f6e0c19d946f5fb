#pragma once

#include <cstdint>

#include "engine/scene/objscene.h"

// The play field's scene root as the game dialog gives it: it answers for
// client 0.
class tsClientRoot : public objScene {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    int32_t getClientId() override { return 0; }
};
