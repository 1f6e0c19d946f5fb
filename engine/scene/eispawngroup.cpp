/*
 * Spawns sets of children repeatedly on the effect's clock. The first update sets nextSpawn one
 * gap ahead; an update that reaches it calls the group's instantiateChildren and draws a new gap.
 * startChildren is empty, so that hook starts no children.
 */
#include "engine/scene/eispawngroup.h"

#include <limits>

#include "engine/scene/objeffect.h"

namespace {

const float ONE_PER_SECOND[2] = {1.0f, 1.0f};

}  // namespace

void eiSpawnGroupDeclare(objType* t)
{
    t->addArray("Rate", OBJ_FLOAT, OBJ_OFFSET(eiSpawnGroup, m_rate), 2, ONE_PER_SECOND);
}

objType eiSpawnGroup::s_type("eiSpawnGroup", &eiGroup::s_type, objCreate<eiSpawnGroup>, eiSpawnGroupDeclare);

eiSpawnGroup::eiSpawnGroup() : m_rate {1.0f, 1.0f} { }

EffectItemInstance* eiSpawnGroup::allocInstanceData()
{
    return allocGroupInstance(sizeof(SpawnInstance));
}

float eiSpawnGroup::getDuration(const EffectItemInstance*)
{
    return -1.0f;
}

void eiSpawnGroup::startChildren(EffectItemInstance*, EffectItemInstance*) { }

float eiSpawnGroup::drawGap() const
{
    const float rate = s_randomRange(m_rate);
    // A rate of 4 gives a gap of 0.25 seconds; a rate of 0 or below gives infinity, which the
    // clock never reaches.
    return rate > 0.0f ? 1.0f / rate : std::numeric_limits<float>::infinity();
}

void eiSpawnGroup::updateInstance(EffectItemInstance* instance, Object* owner, float)
{
    EffectInstance* effect = instance->parent;
    if (!effect)
        return;
    // Without an end of its own it stops spawning once the effect is ending,
    // so that a soft stop lets the effect finish.
    if (effect->isEnding()) {
        _finishInstance(instance, owner);
        return;
    }
    SpawnInstance* spawn = reinterpret_cast<SpawnInstance*>(instance);
    if (!instance->started)
        spawn->nextSpawn = effect->elapsed + drawGap();
    if (spawn->nextSpawn <= effect->elapsed) {
        instantiateChildren(instance, nullptr, effect->elapsed);
        // The gap counts from now, not from the due time: due at 1.0 but reached at 1.1, a gap of
        // 0.5 leads to 1.6. A long frame therefore spawns one set and does not catch up.
        spawn->nextSpawn = effect->elapsed + drawGap();
    }
}
