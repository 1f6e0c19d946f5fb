// The UI hierarchy's and scene objects' entries in the engine's part table.
#include "engine/runtime/enpartlink.h"
#include "engine/scene/objscene.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uicontrol.h"
#include "engine/ui/uidialogtransition.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiwidgetkit.h"

namespace {

// Null for a null object or one of another type, so the entries below pass in whatever they are
// given. The const is cast away because the client query receives a const object, while the other
// entries change theirs.
uiHierarchy* hierarchyOf(const Object* object)
{
    return object && object->getType()->isA(&uiHierarchy::s_type)
        ? static_cast<uiHierarchy*>(const_cast<Object*>(object))
        : nullptr;
}

const enPartLink::Hierarchy g_hierarchy = {
    []() -> Object* { return new uiHierarchy(); },
    [](Object* object) {
        // A hierarchy is taken down through its own destroy; any other object, null included, goes
        // to plain delete.
        if (uiHierarchy* hierarchy = hierarchyOf(object))
            hierarchy->destroy();
        else
            delete object;
    },
    [](Object* object, const float* size, int) {
        if (uiHierarchy* hierarchy = hierarchyOf(object))
            hierarchy->setScreenSize(size);
    },
    [](Object* object) {
        if (uiHierarchy* hierarchy = hierarchyOf(object))
            hierarchy->onWindowCreated();
    },
    [](Object* object, int clientId) {
        if (uiHierarchy* hierarchy = hierarchyOf(object))
            hierarchy->setClient(clientId);
    },
    [](const Object* object) -> int {
        uiHierarchy* hierarchy = hierarchyOf(object);
        return hierarchy ? hierarchy->getClientId() : -1;
    },
};

const enPartLink::Scene g_scene = {
    [](Object* object, int32_t parentNode) -> int {
        if (!object || !object->getType()->isA(&objScene::s_type))
            return 0;
        // At the scene root the node has no sibling to follow: appended.
        (void)parentNode;
        return static_cast<objScene*>(object)->attachSceneNodes(-1);
    },
};

}  // namespace

// The tables are static because only their addresses are handed over. The single & makes both
// calls run even when the first returns 0, where && would skip the scene table; 1 and 0 give 0, 1
// and 1 give 1.
int uiHierarchy::s_linkEngine()
{
    uiControl::s_installHooks();
    uiBackground::s_installHooks();
    uiDialogTransition::s_installHooks();
    uiWidgetKit::s_installHooks();
    return enPartLink::s_setHierarchy(&g_hierarchy) & enPartLink::s_setScene(&g_scene);
}
