/*
 * Picks the scene node a popup hangs under and adds the popup's own node there, so a caller such
 * as uiMenu only keeps the returned id.
 */
#include "engine/ui/uioverlay.h"

#include "engine/gfx/gfxsubsystem.h"
#include "engine/ui/uidialog.h"

int32_t uiOverlayParentNode(objScene* widget)
{
    if (widget->sceneLayer()[0]) {
        const int32_t layer = widget->getSceneLayerId(widget->sceneLayer(), widget->getSceneLayerGroup());
        if (layer != -1)
            return layer;
    }
    for (Object* o = widget->getParent(); o; o = o->getParent())
        if (o->getType()->isA(&uiDialog::s_type))
            return static_cast<uiDialog*>(o)->getSceneNode();
    return -1;
}

int32_t uiAddOverlayNode(objScene* widget)
{
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    // Without a graphics subsystem the result is -1, which uiMenu treats as failure.
    return gfx ? gfx->addSceneNode(uiOverlayParentNode(widget), -1, widget->getSceneNodeDesc()) : -1;
}
