/*
 * Adds scene objects for layer, group and attach tests, and a fixture that turns the live scene
 * graph into text. To print it, the object trees are walked first to map node ids to object names,
 * then the render nodes are walked and looked up in that map. The fixture starts its own graphics
 * subsystem on top of the base fixture and checks at the end that no render node is left.
 */
#include "tests/engine/scene/scenegraphfixture.h"

#include <map>

#include "engine/gfx/gfxscenegraph.h"
#include "tests/engine/gfx/recordingdriver.h"

objType tsLayerOwner::s_type("tsLayerOwner", &objScene::s_type, objCreate<tsLayerOwner>,
    [](objType* t) { t->addInt("ClientId", OBJ_OFFSET(tsLayerOwner, clientId), -1); });

int32_t tsLayerOwner::getSceneLayerId(const char* name, const char* group)
{
    const int32_t id = findSceneLayer(name, group);
    // -1 is the "not found" answer, so a layer id of 0 still counts as found.
    return id != -1 ? id : objScene::getSceneLayerId(name, group);
}

objType tsGrouped::s_type("tsGrouped", &objScene::s_type, objCreate<tsGrouped>,
    [](objType* t) { t->addString("Group", OBJ_OFFSET(tsGrouped, group), 32, ""); });

objType tsLevelScene::s_type("tsLevelScene", &objScene::s_type, objCreate<tsLevelScene>,
    [](objType* t) { t->addFloat("Level", OBJ_OFFSET(tsLevelScene, level), 1.0f); });

objType tsSceneItem::s_type("tsSceneItem", &eiScene::s_type, objCreate<tsSceneItem>,
    [](objType* t) { t->addBool("Fail", OBJ_OFFSET(tsSceneItem, fail), false); });

int tsSceneItem::attachToScene(EffectItemInstance* instance, objScene* target)
{
    // Traced before the attach, so a failed attach leaves an entry too.
    stepTrace().push_back(
        "attach:" + std::string(getName()) + "@" + target->getName() + "#" + std::to_string(target->getSceneNode()));
    // The base attach runs first and "fail" is looked at afterwards. A forced failure therefore
    // reports 0 with the real attach already done, which lets a test see how that is undone.
    return eiScene::attachToScene(instance, target) && !fail;
}

void tsSceneItem::detachFromScene(EffectItemInstance* instance)
{
    stepTrace().push_back("detach:" + std::string(getName()));
    eiScene::detachFromScene(instance);
}

namespace {

void collectNames(const Object* object, std::map<int32_t, std::string>& names)
{
    if (object->getType()->isA(&objScene::s_type) && object->getSceneNode() != -1)
        names[object->getSceneNode()] = object->getName();
    // Children of objects without a node are visited as well, since scene objects may sit below
    // them. Links with no child are skipped.
    for (const ObjectNode* n = object->firstChildNode(); n; n = n->next)
        if (n->child)
            collectNames(n->child, names);
}

std::string describe(const gfxSceneNode* first, const std::map<int32_t, std::string>& names)
{
    // Siblings are joined by commas and children follow in brackets: A with children B and an
    // unnamed node 7, then C, gives "A(B,#7),C".
    std::string text;
    for (const gfxSceneNode* n = first; n; n = n->nextSibling) {
        if (!text.empty())
            text += ",";
        const auto found = names.find(n->id);
        text += found != names.end() ? found->second : "#" + std::to_string(n->id);
        if (n->firstChild)
            text += "(" + describe(n->firstChild, names) + ")";
    }
    return text;
}

int countNodes(const gfxSceneNode* first)
{
    int count = 0;
    // Counts the given node, its later siblings and everything below them.
    for (const gfxSceneNode* n = first; n; n = n->nextSibling)
        count += 1 + countNodes(n->firstChild);
    return count;
}

}  // namespace

void SceneGraphTest::SetUp()
{
    SceneTest::SetUp();
    // The driver must be installed before the subsystem initializes, because that is when it is
    // picked up.
    RecordingDriver::install();
    ASSERT_EQ(1, m_gfx.initialize());
    ASSERT_EQ(&m_gfx, gfxSubsystem::s_instance());
}

void SceneGraphTest::TearDown()
{
    // Counted while the graph still exists; after shutdown there would be nothing left to count.
    EXPECT_EQ(0, liveNodes()) << "a render node outlived its object";
    m_gfx.shutdown();
    SceneTest::TearDown();
}

std::string SceneGraphTest::graph(std::initializer_list<const Object*> trees) const
{
    std::map<int32_t, std::string> names;
    for (const Object* tree : trees)
        collectNames(tree, names);
    // Starts at the root's children, so the root itself is not printed. An object whose tree was
    // not passed in shows up as "#id".
    return m_gfx.sceneGraph() ? describe(m_gfx.sceneGraph()->rootRecord()->firstChild, names) : "";
}

int SceneGraphTest::liveNodes() const
{
    return m_gfx.sceneGraph() ? countNodes(m_gfx.sceneGraph()->rootRecord()->firstChild) : 0;
}

int32_t SceneGraphTest::nodeFlags(int32_t node) const
{
    // Needs an existing graph, so call it between SetUp and TearDown. An id without a record gives
    // -1.
    const gfxSceneNode* record = m_gfx.sceneGraph()->node(node);
    return record ? record->flags : -1;
}
