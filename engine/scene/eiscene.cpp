/*
 * Publishes render variables for effect items that own a scene node. attachToScene registers the
 * variables found among the children of the item, then those of the target, under the instance's
 * nodeId and stores the returned ids; detachFromScene removes them by those ids and frees the
 * array. The nodeId must be set before the attach, because each variable is added under it.
 */
#include "engine/scene/eiscene.h"

#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/memorymanager.h"
#include "engine/scene/eiinstance.h"
#include "engine/scene/eiposteffect.h"
#include "engine/scene/objscene.h"
#include "engine/scene/objvariable.h"

objType eiScene::s_type("eiScene", &objEffectItem::s_type, objCreate<eiScene>, [](objType* type) {
    type->setFlags(objType::NOT_CREATABLE);
    // Effect files make the passes by name only; this keeps them in the program.
    objType::s_keepLinked({&eiPostEffectStep::s_type, &eiPostEffect::s_type});
});

namespace {

template <class F> void forEachVariable(const Object* object, F f)
{
    if (!object)
        return;
    for (const ObjectNode* n = object->firstChildNode(); n; n = n->next)
        if (n->child && n->child->getType()->isA(&objVariable::s_type))
            f(static_cast<objVariable*>(n->child));
}

}  // namespace

EffectItemInstance* eiScene::allocInstanceData()
{
    return eiAllocInstance<eiSceneInstance>();
}

void eiScene::startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked)
{
    eiSceneInstance* scene = s_sceneInstance(instance);
    // The empty state is in place before the base's start runs, so a detach without an attach
    // finds nothing to remove.
    scene->nodeId = -1;
    scene->variableCount = 0;
    scene->variableIds = nullptr;
    objEffectItem::startInstance(instance, target, linked);
}

int eiScene::attachToScene(EffectItemInstance* instance, objScene* target)
{
    eiSceneInstance* scene = s_sceneInstance(instance);
    // Counting first lets the id array be allocated once at its exact size; the walks below visit
    // the same children again to fill it. A null target adds none.
    int32_t count = 0;
    forEachVariable(this, [&](objVariable*) { ++count; });
    forEachVariable(target, [&](objVariable*) { ++count; });
    if (count == 0)
        return 1;
    scene->variableIds = static_cast<int32_t*>(memAlloc(MEM_MAIN, sizeof(int32_t) * static_cast<size_t>(count)));
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    // The scene graph keeps the variable's own record, which every instance shares.
    const auto add = [&](objVariable* variable) {
        variable->fillVariable();
        gfxSceneVariableDesc* record = const_cast<gfxSceneVariableDesc*>(&variable->record());
        // Without a graphics subsystem the slot still gets -1, so the count matches the filled
        // part of the array.
        scene->variableIds[scene->variableCount++] = gfx ? gfx->addSceneVariable(scene->nodeId, record) : -1;
    };
    forEachVariable(this, add);
    forEachVariable(target, add);
    return 1;
}

void eiScene::detachFromScene(EffectItemInstance* instance)
{
    eiSceneInstance* scene = s_sceneInstance(instance);
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    for (int32_t i = 0; i < scene->variableCount; ++i)
        if (gfx)
            gfx->removeSceneVariable(scene->variableIds[i]);
    if (scene->variableIds)
        memFree(MEM_MAIN, scene->variableIds);
    // Resetting both fields makes a second detach harmless and leaves the instance ready for
    // another attach.
    scene->variableCount = 0;
    scene->variableIds = nullptr;
}
