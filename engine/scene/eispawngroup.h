#pragma once

#include "engine/scene/eigroup.h"

// Starts a new set of its children after every gap of 1 / "Rate" seconds,
// for as long as its effect plays.
class eiSpawnGroup : public eiGroup {
public:
    static objType s_type;

    eiSpawnGroup();

    objType* getType() const override { return &s_type; }
    void updateInstance(EffectItemInstance* instance, Object* owner, float dt) override;
    EffectItemInstance* allocInstanceData() override;
    float getDuration(const EffectItemInstance* instance) override;
    void startChildren(EffectItemInstance* instance, EffectItemInstance* preceding) override;

    const float* rate() const { return m_rate; }

private:
    friend void eiSpawnGroupDeclare(objType* type);

    struct SpawnInstance {
        GroupInstance group;
        float nextSpawn;  // on the effect instance's clock
    };
    // A rate of 0 (or below) never spawns.
    float drawGap() const;

    float m_rate[2];
};
