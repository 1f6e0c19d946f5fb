#include "engine/scene/eiscene.h"

objType eiScene::s_type("eiScene", &objEffectItem::s_type, objCreate<eiScene>,
                        [](objType* type) { type->setFlags(objType::NOT_CREATABLE); });

int eiScene::attachToScene(EffectItemInstance*, objScene*)
{
    return 1;
}

void eiScene::detachFromScene(EffectItemInstance*) {}
