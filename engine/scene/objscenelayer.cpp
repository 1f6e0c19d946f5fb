/*
 * Ties a layer's entry in an owner's table to the lifetime of its render node. The layer registers
 * once the node exists and leaves the table before the node goes, so a lookup by name does not
 * reach a layer whose node was removed.
 */
#include "engine/scene/objscenelayer.h"

#include "engine/gfx/gfxsubsystem.h"
#include "engine/scene/objscenelayerroot.h"

void objSceneLayerDeclare(objType* type)
{
    type->addBool("Sort", OBJ_OFFSET(objSceneLayer, m_sort), false);
    type->addBool("Global", OBJ_OFFSET(objSceneLayer, m_global), false);
}

objType objSceneLayer::s_type("objSceneLayer", &objScene::s_type, objCreate<objSceneLayer>, objSceneLayerDeclare);

objSceneLayer::objSceneLayer() : m_sort(false), m_global(false), m_desc {GFX_NODE_LAYER, nullptr}, m_table(nullptr) { }

objSceneLayer::~objSceneLayer()
{
    // objScene's destructor would only reach its own removeFromSceneGraph and
    // leave this layer in its table.
    detachSceneNodes();
}

int objSceneLayer::addToSceneGraph(int32_t after)
{
    if (!objScene::addToSceneGraph(after))
        return 0;
    // Null, when no table took the layer, is no failure: the node stays and removal skips the
    // table step.
    m_table = addSceneLayer(this);
    return 1;
}

void objSceneLayer::applySceneNodeFlags()
{
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
        gfx->setSceneNodeFlags(m_nodeId, GFX_NODE_SORT_CHILDREN, m_sort ? 1 : 0);
}

void objSceneLayer::removeFromSceneGraph()
{
    // Registration follows only a successful node creation, so without a node there is nothing to
    // undo.
    if (m_nodeId == -1)
        return;
    if (m_table) {
        m_table->_removeSceneLayer(this);
        m_table = nullptr;
    }
    objScene::removeFromSceneGraph();
}

int objSceneLayer::addObject(Object* child, Object* after)
{
    return addChild(child, after);
}
