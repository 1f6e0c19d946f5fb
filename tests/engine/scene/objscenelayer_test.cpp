/*
 * Checks how named layers decide where scene nodes go. A layer registers with its owner's table
 * when its node is made, and a scene object that names a layer is placed under that layer's node
 * instead of its parent's. Because attaching follows child order, a layer has to come before the
 * objects that use it. The tests load a dialog from generated text, attach it and compare the
 * graph or look layers up by name and group; one fills a table by hand.
 */
#include "engine/scene/objscenelayer.h"

#include <string>

#include "engine/gfx/gfxscenegraph.h"
#include "engine/scene/objscenelayergroup.h"
#include "engine/scene/objscenelayerroot.h"
#include "tests/engine/scene/scenegraphfixture.h"

namespace {

// GVF text of one object group.
std::string obj(const std::string& type, const std::string& name, const std::string& body = "")
{
    // The body goes in unchanged, so calls can be nested to build a tree. It must be empty or end
    // in a newline, so that the closing brace gets its own line.
    return type + " " + name + "\n{\n" + body + "}\n";
}

std::string layerOf(const char* name)
{
    return std::string("SceneLayer = \"") + name + "\"\n";
}

int32_t nodeOf(Object* root, const char* path)
{
    Object* found = Object::find(root, &objScene::s_type, path, 1);
    // A path that finds nothing gives -2, apart from the -1 of an object without a node, so a
    // mistyped path cannot pass for a missing layer.
    return found ? found->getSceneNode() : -2;
}

objSceneLayer* layer(const char* name, Object* parent)
{
    return static_cast<objSceneLayer*>(Object::create(name, "objSceneLayer", 0, 1, parent));
}

}  // namespace

// Owns the loaded dialog and deletes it before the base fixture is torn down, because its nodes
// live in the graphics subsystem that the base provides.
class SceneLayerTest : public SceneGraphTest {
protected:
    void TearDown() override
    {
        delete m_root;
        SceneGraphTest::TearDown();
    }

    tsLayerOwner* load(const std::string& body)
    {
        // Call it once per test: a second call would overwrite the only pointer to the first
        // dialog. Failures here do not stop the test, so callers assert on the result.
        const std::string path = writeFile("dialog.ui", obj("tsLayerOwner", "Dialog", body));
        Object* loaded = Object::load(path.c_str(), nullptr, 0, nullptr);
        EXPECT_NE(nullptr, loaded);
        EXPECT_TRUE(loaded && loaded->getType()->isA(&tsLayerOwner::s_type));
        m_root = static_cast<tsLayerOwner*>(loaded);
        return m_root;
    }

    tsLayerOwner* m_root = nullptr;
};

TEST_F(SceneLayerTest, LayersPlaceNodesByLayerRatherThanByTree)
{
    // B names Top, which is already registered when B attaches, so B moves there and takes Kid
    // along.
    tsLayerOwner* dialog = load(obj("objScene", "Early", layerOf("Top")) + obj("objSceneLayer", "Top") +
        obj("objScene", "A") + obj("objScene", "B", layerOf("Top") + obj("objScene", "Kid")) + obj("objScene", "C") +
        obj("objScene", "D", layerOf("Nowhere")));
    ASSERT_NE(nullptr, dialog);
    ASSERT_EQ(1, dialog->attachSceneNodes(-1));
    // Early comes before its layer exists and D names no layer: both stay with their parent.
    EXPECT_EQ("Dialog(Early,Top(B(Kid)),A,C,D)", graph(dialog));
    ASSERT_EQ(1, dialog->attachSceneNodes(-1));
    EXPECT_EQ("Dialog(Early,Top(B(Kid)),A,C,D)", graph(dialog)) << "re-attached the same way";

    objSceneLayer* top = static_cast<objSceneLayer*>(Object::find(dialog, &objSceneLayer::s_type, "Top", 1));
    ASSERT_NE(nullptr, top);
    EXPECT_EQ(static_cast<objSceneLayerRoot*>(dialog), top->table());
    EXPECT_EQ(top->getSceneNode(), dialog->findSceneLayer("top", nullptr));

    dialog->detachSceneNodes();
    EXPECT_EQ(nullptr, top->table());
    EXPECT_EQ(-1, dialog->findSceneLayer("Top", nullptr)) << "registered only while the node exists";
}

TEST_F(SceneLayerTest, GroupsQualifyLayersOfOneName)
{
    // X asks for group b and lands in B. Y names no group and gets the first Back registered, the
    // one in A. Z gets the ungrouped Top although the one in G registered earlier, and W reaches
    // that one by naming G.
    tsLayerOwner* dialog = load(obj("objSceneLayerGroup", "A", obj("objSceneLayer", "Back")) +
        obj("objSceneLayerGroup", "B", obj("objSceneLayer", "Back")) +
        obj("objSceneLayerGroup", "G", obj("objSceneLayer", "Top")) + obj("objSceneLayer", "Top") +
        obj("tsGrouped", "X", layerOf("Back") + "Group = \"b\"\n") + obj("tsGrouped", "Y", layerOf("Back")) +
        obj("tsGrouped", "Z", layerOf("Top")) + obj("tsGrouped", "W", layerOf("Top") + "Group = \"G\"\n"));
    ASSERT_NE(nullptr, dialog);
    ASSERT_EQ(1, dialog->attachSceneNodes(-1));
    EXPECT_EQ("Dialog(A(Back(Y)),B(Back(X)),G(Top(W)),Top(Z))", graph(dialog));

    const int32_t backA = nodeOf(dialog, "A.Back"), backB = nodeOf(dialog, "B.Back");
    const int32_t topG = nodeOf(dialog, "G.Top"), top = nodeOf(dialog, "Top");
    // An unknown group such as "C" falls back to the same result as no group. Name and group both
    // ignore case, and a missing or null name gives -1.
    const struct {
        const char* name;
        const char* group;
        int32_t node;
    } cases[] = {
        {"Back", "B", backB},
        {"BACK", "a", backA},
        {"Back", "C", backA},
        {"Back", nullptr, backA},
        {"Back", "", backA},
        {"Top", nullptr, top},
        {"Top", "", top},
        {"Top", "g", topG},
        {"Missing", nullptr, -1},
        {nullptr, "A", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.node, dialog->findSceneLayer(c.name, c.group))
            << (c.name ? c.name : "(null)") << " in " << (c.group ? c.group : "(null)");
}

TEST_F(SceneLayerTest, ATableKeepsEachLayerOnceInRegistrationOrder)
{
    objScene holder;
    objSceneLayer* first = layer("L", &holder);
    objSceneLayer* second = layer("L", &holder);
    objSceneLayer* third = layer("l", &holder);
    // The lookup returns node ids, so the layers need nodes before the table can be tested. A
    // plain objScene as parent keeps them out of any other table.
    ASSERT_EQ(1, holder.attachSceneNodes(-1));
    EXPECT_EQ(nullptr, first->table()) << "no owner took it";

    objSceneLayerRoot table;
    EXPECT_EQ(-1, table.findSceneLayer("L", nullptr));
    EXPECT_EQ(&table, table._addSceneLayer(first));
    EXPECT_EQ(&table, table._addSceneLayer(first));
    table._removeSceneLayer(first);
    EXPECT_EQ(-1, table.findSceneLayer("L", nullptr)) << "registering twice left one entry";

    for (objSceneLayer* l : {first, second, third})
        ASSERT_EQ(&table, table._addSceneLayer(l));
    // All three names match when case is ignored. The earliest registration wins, and each removal
    // uncovers the next.
    EXPECT_EQ(first->getSceneNode(), table.findSceneLayer("L", nullptr));
    table._removeSceneLayer(first);
    EXPECT_EQ(second->getSceneNode(), table.findSceneLayer("L", nullptr));
    table._removeSceneLayer(first);
    EXPECT_EQ(second->getSceneNode(), table.findSceneLayer("L", nullptr)) << "an unknown layer changes nothing";
    table._removeSceneLayer(second);
    EXPECT_EQ(third->getSceneNode(), table.findSceneLayer("L", nullptr));
    table._removeSceneLayer(third);
    EXPECT_EQ(-1, table.findSceneLayer("L", nullptr));
    holder.detachSceneNodes();
    EXPECT_EQ(-1, first->getSceneNode());
}

TEST_F(SceneLayerTest, SortFollowsTheLayerEachTimeItIsAttached)
{
    tsLayerOwner* dialog =
        load(obj("objSceneLayer", "Sorted", "Sort = true\nGlobal = true\n") + obj("objSceneLayer", "Plain"));
    ASSERT_NE(nullptr, dialog);
    objSceneLayer* sorted = static_cast<objSceneLayer*>(Object::find(dialog, &objSceneLayer::s_type, "Sorted", 1));
    ASSERT_NE(nullptr, sorted);
    EXPECT_TRUE(sorted->sort());
    EXPECT_TRUE(sorted->global());
    ASSERT_EQ(1, dialog->attachSceneNodes(-1));
    EXPECT_EQ(GFX_NODE_VISIBLE | GFX_NODE_SORT_CHILDREN, nodeFlags(sorted->getSceneNode()));
    EXPECT_EQ(GFX_NODE_VISIBLE, nodeFlags(nodeOf(dialog, "Plain")));

    objValue off;
    off.b = false;
    ASSERT_EQ(1, objType::s_setValue(objType::findProperty(sorted->getType(), "Sort"), sorted, &off));
    // The flag is also changed directly on the node, while the property is now off. Attaching
    // again must take the flags from the property, not from the old node.
    m_gfx.setSceneNodeFlags(sorted->getSceneNode(), GFX_NODE_SORT_CHILDREN, 1);
    ASSERT_EQ(1, sorted->attachSceneNodes(-1));
    EXPECT_EQ(GFX_NODE_VISIBLE, nodeFlags(sorted->getSceneNode()));
    EXPECT_EQ(sorted->getSceneNode(), dialog->findSceneLayer("Sorted", nullptr)) << "registered again";

    objScene* late = static_cast<objScene*>(Object::create("Late", "objScene", 0, 1, nullptr));
    // The layer is attached at this point and must still accept a new child, which then belongs to
    // it.
    ASSERT_EQ(1, sorted->addObject(late, nullptr));
    EXPECT_EQ(sorted, late->getParent());
}

TEST_F(SceneLayerTest, LayersAndTablesMayGoInEitherOrder)
{
    tsLayerOwner* dialog = load(obj("objSceneLayer", "Front") + obj("objScene", "A", layerOf("Front")) +
        obj("objSceneLayerGroup", "G", obj("objSceneLayer", "Back")));
    ASSERT_NE(nullptr, dialog);
    ASSERT_EQ(1, dialog->attachSceneNodes(-1));
    ASSERT_NE(-1, dialog->findSceneLayer("Front", nullptr));

    // An attached layer that is deleted leaves its table first.
    delete Object::find(dialog, &objSceneLayer::s_type, "Front", 1);
    EXPECT_EQ(-1, dialog->findSceneLayer("Front", nullptr));
    EXPECT_EQ("Dialog(G(Back))", graph(dialog)) << "A's node was cut loose with the layer's";
    EXPECT_NE(nullptr, m_gfx.sceneGraph()->node(nodeOf(dialog, "A"))) << "until A lets it go";

    // A table that goes before its layers (an owner's bases go before its
    // objScene part) lets them go without reaching back.
    delete m_root;
    // Cleared so that TearDown does not delete the dialog a second time.
    m_root = nullptr;
    // The count includes A's loose node, which must go when A is destroyed with the dialog.
    EXPECT_EQ(0, liveNodes());
}
