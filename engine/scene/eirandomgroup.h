#pragma once

#include "engine/scene/eigroup.h"

// Starts one of its children, picked at random.
class eiRandomGroup : public eiGroup {
public:
    static objType s_type;

    objType* getType() const override { return &s_type; }
    void instantiateChildren(EffectItemInstance* instance, EffectItemInstance* preceding, float startTime) override;
};
