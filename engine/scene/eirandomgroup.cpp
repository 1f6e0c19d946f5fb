/*
 * Makes a group start one child per call: instantiateChildren counts the children that are effect
 * items, draws an index below that count, then walks the list again to the item at that index.
 */
#include "engine/scene/eirandomgroup.h"

#include "engine/platform/random.h"
#include "engine/scene/objeffectitem.h"

objType eiRandomGroup::s_type("eiRandomGroup", &eiGroup::s_type, objCreate<eiRandomGroup>);

void eiRandomGroup::instantiateChildren(EffectItemInstance* instance, EffectItemInstance* preceding, float startTime)
{
    uint32_t items = 0;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next)
        items += (n->child && n->child->getType()->isA(&objEffectItem::s_type)) ? 1 : 0;
    if (!items)
        return;
    // A single candidate is taken without a draw.
    uint32_t pick = items > 1 ? randomNext(objEffectItem::s_random()) % items : 0;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        if (!n->child || !n->child->getType()->isA(&objEffectItem::s_type))
            continue;
        // The test sees the value before the decrement: with pick 1 of 3 items, the first is
        // skipped as pick falls to 0 and the second is started.
        if (pick-- == 0) {
            instantiateChild(n->child, instance, preceding, startTime);
            return;
        }
    }
}
