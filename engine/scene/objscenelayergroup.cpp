/*
 * Registers the layer group type and gives its objects a layer node description.
 */
#include "engine/scene/objscenelayergroup.h"

objType objSceneLayerGroup::s_type("objSceneLayerGroup", &objScene::s_type, objCreate<objSceneLayerGroup>);

objSceneLayerGroup::objSceneLayerGroup() : m_desc {GFX_NODE_LAYER, nullptr} { }
