/*
 * Exercises scene objects against a live scene graph and the pool of show and hide commands.
 * Attaching walks the object tree and makes nodes in child order; variables, effect scene items
 * and Idle aliases come and go with those nodes. Tests compare the graph as text, with children in
 * parentheses, and count live nodes to catch leftovers. Others cover climbing to a scene ancestor,
 * layer names, truncated files and counted sprite, font and effect handles. The command tests
 * drain the pool to see that each record is there once and give the records back afterwards, since
 * the pool is shared.
 */
#include "engine/scene/objscene.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxspritefactory.h"
#include "engine/platform/memorymanager.h"
#include "engine/scene/objvariable.h"
#include "tests/engine/gfx/imagefixture.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/scene/effectfiles.h"
#include "tests/engine/scene/scenegraphfixture.h"

namespace {

// The cast is unchecked, so className must name objScene or a type derived from it.
objScene* scene(const char* name, Object* parent, const char* className = "objScene")
{
    return static_cast<objScene*>(Object::create(name, className, 0, 1, parent));
}

// Counts places where the text occurs, even inside a longer line, so callers may pass just the
// tail of a message. The search resumes after each match; the text must not be empty, or it would
// never advance.
int countLines(const std::string& text, const std::string& line)
{
    int count = 0;
    for (size_t at = 0; (at = text.find(line, at)) != std::string::npos; at += line.size())
        ++count;
    return count;
}

// Takes every command of the pool; the caller gives them back.
std::vector<SceneCommand*> takeAllCommands()
{
    // The loop ends on the first refused request, so each call also logs one "Out of commands!"
    // message. Tests that count those messages have to include it.
    std::vector<SceneCommand*> taken;
    while (SceneCommand* c = objScene::s_allocateSceneCommand())
        taken.push_back(c);
    return taken;
}

void giveBack(const std::vector<SceneCommand*>& commands)
{
    for (SceneCommand* c : commands)
        objScene::s_freeSceneCommand(c);
}

}  // namespace

TEST_F(SceneGraphTest, TreesAttachInChildOrderAndReattachingRebuilds)
{
    objScene root;
    root.setName("Root");
    objScene* a = scene("A", &root);
    objScene* b = scene("B", a);
    scene("C", b);
    scene("D", &root);
    Object* plain = Object::create("Plain", "Object", 0, 1, &root);
    scene("Hidden", plain);  // under a plain object: not part of the scene tree
    scene("E", &root);
    EXPECT_EQ(-1, root.getSceneNode()) << "no node before attaching";

    // An anchor of -1 asks for no particular position. Six nodes result: Root, A, B, C, D and E,
    // with Hidden left out.
    ASSERT_EQ(1, root.attachSceneNodes(-1));
    EXPECT_EQ("Root(A(B(C)),D,E)", graph(&root));
    EXPECT_EQ(6, liveNodes());
    ASSERT_EQ(1, root.attachSceneNodes(-1));
    EXPECT_EQ("Root(A(B(C)),D,E)", graph(&root)) << "rebuilt, not duplicated";
    EXPECT_EQ(6, liveNodes());

    // A subtree re-attached with its parent's node as anchor goes first; with a sibling's, after it.
    objScene* e = static_cast<objScene*>(Object::find(&root, &objScene::s_type, "E", 0));
    ASSERT_EQ(1, e->attachSceneNodes(root.getSceneNode()));
    EXPECT_EQ("Root(E,A(B(C)),D)", graph(&root));
    ASSERT_EQ(1, e->attachSceneNodes(a->getSceneNode()));
    EXPECT_EQ("Root(A(B(C)),E,D)", graph(&root));

    // Detaching takes the whole subtree, so B loses its node along with A, while the siblings keep
    // their order.
    EXPECT_EQ(1, a->detachSceneNodes());
    EXPECT_EQ(-1, a->getSceneNode());
    EXPECT_EQ(-1, b->getSceneNode());
    EXPECT_EQ("Root(E,D)", graph(&root));
    EXPECT_EQ(1, a->detachSceneNodes()) << "detaching without nodes is harmless";
    EXPECT_EQ(-1, a->getSceneNode());

    // Destroying an attached object takes its nodes with it.
    delete a;
    EXPECT_EQ("Root(E,D)", graph(&root));
    root.detachSceneNodes();
    EXPECT_EQ(0, liveNodes());
}

TEST_F(SceneGraphTest, AFailedNodeStillAttachesTheChildrenAtTheRoot)
{
    const std::string fx = writeFile("glow.ofx", effect(item("tsSceneItem", "Glow")));
    objScene other;
    other.setName("Other");
    ASSERT_EQ(1, other.attachSceneNodes(-1));
    objScene* inner = scene("Inner", &other);
    // Even with -1 as the anchor, the node of Inner goes below the node of its parent object,
    // which is why the graph later reads Other(Inner).
    ASSERT_EQ(1, inner->attachSceneNodes(-1));

    objScene root;
    root.setName("Root");
    scene("A", &root);
    scene("B", &root);
    // The effect is played before any node exists, so that a successful attach would have a scene
    // item to attach and the trace can show that none was.
    ASSERT_EQ(1, root.playEffect(fx.c_str(), nullptr));
    stepTrace().clear();
    LogCapture log;
    // An anchor that is not a sibling makes the scene graph refuse the node.
    EXPECT_EQ(0, root.attachSceneNodes(inner->getSceneNode()));
    EXPECT_EQ(-1, root.getSceneNode());
    EXPECT_EQ("A,B,Other(Inner)", graph({&other, &root})) << "the children in order at the top level";
    EXPECT_EQ((std::vector<std::string> {"detach:Glow"}), stepTrace()) << "no effect nodes attached without a node";
    root.detachSceneNodes();
    other.detachSceneNodes();

    // Without a graphics subsystem nothing gets a node.
    m_gfx.shutdown();
    EXPECT_EQ(nullptr, gfxSubsystem::s_instance());
    EXPECT_EQ(0, root.attachSceneNodes(-1));
    EXPECT_EQ(-1, static_cast<objScene*>(root.firstChildNode()->child)->getSceneNode());
    root.detachSceneNodes();
    root.stopAllEffects(0, 1, 1);
    // Starts the subsystem again so that the fixture is left in the state the test found it in.
    ASSERT_EQ(1, m_gfx.initialize());
}

TEST_F(SceneGraphTest, VariablesFollowTheirSceneObjectsNode)
{
    objScene root;
    root.setName("Root");
    auto* glow = static_cast<objVarFloat*>(Object::create("Glow", "objVarFloat", 1, 1, &root));
    ASSERT_NE(nullptr, glow);
    EXPECT_EQ(-1, glow->variableId()) << "no node yet";

    ASSERT_EQ(1, root.attachSceneNodes(-1));
    ASSERT_NE(-1, glow->variableId());
    const gfxSceneNode* node = m_gfx.sceneGraph()->node(root.getSceneNode());
    ASSERT_NE(nullptr, node);
    ASSERT_NE(nullptr, node->newestVariable);
    // The node refers to the variable's own record, not a copy, so the addresses must match and
    // the record has to stay in place while registered.
    EXPECT_EQ(&glow->record(), node->newestVariable->desc);

    // A variable added to an attached scene object registers at once.
    auto* tint = static_cast<objVarFloat*>(Object::create("Tint", "objVarFloat", 1, 1, &root));
    EXPECT_NE(-1, tint->variableId());
    // The newest registration heads the node's list, so Tint now stands where Glow was.
    EXPECT_EQ(&tint->record(), node->newestVariable->desc);

    root.detachSceneNodes();
    // Losing the node clears the ids as well, so neither variable keeps an id that belongs to a
    // node no longer there.
    EXPECT_EQ(-1, glow->variableId());
    EXPECT_EQ(-1, tint->variableId());
}

TEST_F(SceneGraphTest, EffectNodesAndIdleFollowTheObjectsNodes)
{
    // The step item runs beside the scene item but has no part in the node trace, so each attach
    // should leave entries for Glow only.
    const std::string glow =
        writeFile("glow.ofx", effect(item("tsSceneItem", "Glow") + item("tsStep", "Tick", "Duration = -1.0\n")));
    const std::string idle = writeFile("idle.ofx",
        effect(item("tsValue", "V", "Property = \"Level\"\nValue = 5.0\nDuration = 0.0\nPersist = true\n")));

    objScene root;
    root.setName("Root");
    // The child is a tsLevelScene because the Idle effect binds a property named Level.
    objScene* child = scene("Child", &root, "tsLevelScene");
    addAlias(child, "Idle", idle);
    const int32_t idleHandle = m_effects->findHandle(idle.c_str());
    ASSERT_NE(-1, idleHandle);
    EXPECT_EQ(1, m_effects->refCount(idleHandle)) << "the alias preloads it";

    ASSERT_EQ(1, root.playEffect(glow.c_str(), nullptr));
    const int32_t glowHandle = m_effects->findHandle(glow.c_str());
    stepTrace().clear();

    ASSERT_EQ(1, root.attachSceneNodes(-1));
    // Attaching first detaches whatever was there, which explains the leading detach entry even on
    // the first attach. The node number is read after the call, so it is the new node's.
    EXPECT_EQ((std::vector<std::string> {"detach:Glow", "attach:Glow@Root#" + std::to_string(root.getSceneNode())}),
        stepTrace())
        << "scene items only, once the node exists";
    EXPECT_EQ(1, child->isEffectPlaying("Idle", 0)) << "an Idle alias plays while the nodes exist";
    // One reference belongs to the alias and one to the instance that attaching started.
    EXPECT_EQ(2, m_effects->refCount(idleHandle));

    stepTrace().clear();
    ASSERT_EQ(1, root.attachSceneNodes(-1));
    EXPECT_EQ((std::vector<std::string> {"detach:Glow", "attach:Glow@Root#" + std::to_string(root.getSceneNode())}),
        stepTrace());
    EXPECT_EQ(1, root.isEffectPlaying(glow.c_str(), 0)) << "other effects keep playing";

    // The Idle value outlives its instance as an orphan; detaching drops it.
    frames(child, 2);
    EXPECT_EQ(0, child->isEffectPlaying("Idle", 1));
    EXPECT_EQ(5.0f, static_cast<tsLevelScene*>(child)->level);
    ASSERT_NE(nullptr, child->baseValues());
    ASSERT_NE(nullptr, child->baseValues()->above) << "the persistent value stays";
    stepTrace().clear();
    root.detachSceneNodes();
    EXPECT_EQ((std::vector<std::string> {"detach:Glow"}), stepTrace());
    EXPECT_EQ(1, m_effects->refCount(idleHandle)) << "only the alias's reference is left";
    // The loop accepts both outcomes: no base values left at all, or base values with nothing
    // bound above them.
    for (const BoundValue* base = child->baseValues(); base; base = base->next)
        EXPECT_EQ(nullptr, base->above) << "no orphan values left after detaching";

    root.stopAllEffects(0, 1, 1);
    EXPECT_EQ(0, m_effects->refCount(glowHandle));
}

TEST_F(SceneGraphTest, AFailingSceneItemDoesNotFailTheAttach)
{
    const std::string bad = writeFile("bad.ofx", effect(item("tsSceneItem", "Bad", "Fail = true\n")));
    objScene root;
    root.setName("Root");
    ASSERT_EQ(1, root.playEffect(bad.c_str(), nullptr));
    // The item refuses its attach, yet the object still has its node and reports success. Only the
    // direct call to attachEffectNodes returns the failure.
    EXPECT_EQ(1, root.attachSceneNodes(-1)) << "effect nodes are not counted";
    ASSERT_NE(-1, root.getSceneNode());
    EXPECT_EQ(0, root.attachEffectNodes());
    root.detachSceneNodes();
    root.stopAllEffects(0, 1, 1);
}

TEST_F(SceneGraphTest, QueriesClimbToTheNearestSceneAncestor)
{
    tsLayerOwner owner;
    // Leaf reaches this id through Mid. Cut has the same owner further up, but its direct parent
    // is not a scene object, so it falls back to -1.
    owner.clientId = 7;
    objScene* mid = scene("Mid", &owner);
    Object* plain = Object::create("Plain", "Object", 0, 1, mid);
    objScene* leaf = scene("Leaf", mid);
    objScene* cut = scene("Cut", plain);
    EXPECT_EQ(7, leaf->getClientId());
    EXPECT_EQ(-1, cut->getClientId()) << "a plain parent ends the climb";
    EXPECT_EQ(nullptr, leaf->getClient()) << "no engine";
    EXPECT_EQ(nullptr, leaf->getClipRect());
    EXPECT_EQ(nullptr, leaf->getSceneLayerGroup());
    EXPECT_EQ(-1, leaf->getSceneLayerId("Nothing", nullptr));
    EXPECT_EQ(nullptr, cut->addSceneLayer(nullptr));
}

TEST_F(SceneGraphTest, SceneLayerNamesAreCopiedOnlyWhenTheyDiffer)
{
    objScene o;
    EXPECT_STREQ("", o.sceneLayer());
    const objProperty* p = objType::findProperty(o.getType(), "SceneLayer");
    ASSERT_NE(nullptr, p);
    objValue v;
    // The value's text member is a non-const pointer, so the literal needs a cast. It must only be
    // read, as writing to a string literal is undefined.
    v.text = const_cast<char*>("Back");
    ASSERT_EQ(1, objType::s_setValue(p, &o, &v));
    EXPECT_STREQ("Back", o.sceneLayer());
    // Names are compared without regard to case, and an equal name leaves the stored text alone. A
    // null name clears it to the empty string.
    o.setSceneLayer("BACK");
    EXPECT_STREQ("Back", o.sceneLayer()) << "the same name in other case keeps the first spelling";
    o.setSceneLayer(nullptr);
    EXPECT_STREQ("", o.sceneLayer());

    const std::string path =
        writeFile("long.ui", "objScene Long\n{\nSceneLayer = \"" + std::string(300, 'x') + "\"\n}\n");
    Object* loaded = Object::load(path.c_str(), nullptr, 0, nullptr);
    ASSERT_NE(nullptr, loaded);
    ASSERT_TRUE(loaded->getType()->isA(&objScene::s_type)) << "made by name from files";
    // The 300 characters in the file are cut to 255, so an overlong name loads shortened instead
    // of being refused.
    EXPECT_EQ(std::string(255, 'x'), static_cast<objScene*>(loaded)->sceneLayer());
    delete loaded;
}

TEST_F(SceneGraphTest, DamagedSceneFilesAreRefused)
{
    tsLayerOwner tree;
    tree.setName("Tree");
    scene("Back", &tree, "objSceneLayer");
    objScene* a = scene("A", &tree);
    a->setSceneLayer("Back");
    scene("B", a);
    // The empty file only provides a path in the test directory; saving then fills it.
    const std::string whole = writeFile("whole.ui", "");
    ASSERT_EQ(1, Object::save(&tree, whole.c_str(), 1, 1));
    // Binary mode keeps the bytes exactly as stored, so every cut below falls at a true file
    // position.
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With an almost empty file the loop below would have little or nothing to cut and would pass
    // without testing much.
    ASSERT_GT(bytes.size(), 20u);
    {
        Object* loaded = Object::load(whole.c_str(), nullptr, 0, nullptr);
        ASSERT_NE(nullptr, loaded) << "the whole file loads";
        ASSERT_EQ(1, static_cast<objScene*>(loaded)->attachSceneNodes(-1));
        EXPECT_EQ("Tree(Back(A(B)))", graph(loaded));
        delete loaded;
    }

    // The baseline is taken after the loaded copy is deleted, so later growth can only come from
    // the cut files.
    const size_t objectBytes = memoryManager()->counters(MEM_OBJECT).bytesInUse;
    LogCapture log;
    // Tries each length from 1 byte to one short of the whole, so even a file missing just its
    // last byte must be refused.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        const std::string path = writeFile("cut" + std::to_string(cut) + ".ui", bytes.substr(0, cut));
        Object* loaded = Object::load(path.c_str(), nullptr, 0, nullptr);
        EXPECT_EQ(nullptr, loaded) << "cut at " << cut;
        delete loaded;
        // A fresh target for each cut keeps one failed load from affecting the next, and it is
        // destroyed before the memory count is compared.
        tsLayerOwner into;
        EXPECT_EQ(0, Object::loadRoot(&into, path.c_str())) << "cut at " << cut;
    }
    EXPECT_EQ(objectBytes, memoryManager()->counters(MEM_OBJECT).bytesInUse) << "nothing of a refused file stays";
    EXPECT_EQ(0, liveNodes());
}

TEST_F(SceneGraphTest, SpritesFontsAndEffectsAreCountedByTheirFactories)
{
    gfxSpriteFactory* sprites = m_gfx.spriteFactory();
    Tga tga;
    tga.data.assign(3, 90);
    const Bytes image = tga.bytes();
    const std::string sheet = writeFile("sheet.tga", std::string(image.begin(), image.end()));
    const std::string spr = writeFile(
        "ball.spr", "Material_0 = ~" + sheet + "\nAnim Idle\n{\nSubAnim Spin\n{\nFrame\n{\nMaterial = 0\n}\n}\n}\n");
    const std::string fx = writeFile("pop.ofx", effect(item("tsStep", "A")));

    // A null or empty name yields -1, and the lookup below shows that no effect was entered under
    // the empty name.
    EXPECT_EQ(-1, objScene::s_acquireSprite(""));
    EXPECT_EQ(-1, objScene::s_acquireSprite(nullptr));
    EXPECT_EQ(-1, objScene::s_acquireFont(""));
    EXPECT_EQ(-1, objScene::s_acquireEffect(nullptr));
    EXPECT_EQ(-1, objScene::s_acquireEffect(""));
    EXPECT_EQ(-1, m_effects->findHandle(""));

    const int32_t sprite = objScene::s_acquireSprite(spr.c_str());
    ASSERT_NE(-1, sprite);
    EXPECT_EQ(sprite, objScene::s_acquireFont(spr.c_str())) << "fonts come from the same factory";
    // Both acquisitions named one file, so they share a handle and add up to two references. Each
    // needs its own release, whichever of the two functions gives it back.
    EXPECT_EQ(2, sprites->refCount(sprite));
    const int32_t effectHandle = objScene::s_acquireEffect(fx.c_str());
    ASSERT_NE(-1, effectHandle);
    EXPECT_EQ(1, m_effects->refCount(effectHandle));

    objScene::s_releaseFont(sprite);
    objScene::s_releaseSprite(sprite);
    objScene::s_releaseEffect(effectHandle);
    EXPECT_EQ(0, sprites->refCount(sprite));
    EXPECT_EQ(0, m_effects->refCount(effectHandle));
    // Callers may pass on the -1 of a failed acquire without checking it first.
    objScene::s_releaseSprite(-1);
    objScene::s_releaseEffect(-1);

    m_gfx.shutdown();
    EXPECT_EQ(-1, objScene::s_acquireSprite(spr.c_str())) << "no sprite factory";
    // The handle outlived the factory that issued it, and releasing it now must do nothing.
    objScene::s_releaseSprite(sprite);
    ASSERT_EQ(1, m_gfx.initialize());
}

TEST_F(SceneTest, ShowAndHideCommandsComeFromAPoolOf64)
{
    LogCapture log;
    std::vector<SceneCommand*> taken = takeAllCommands();
    ASSERT_EQ(64u, taken.size());
    // A set drops duplicates, so 64 entries mean 64 different records.
    EXPECT_EQ(64u, std::set<SceneCommand*>(taken.begin(), taken.end()).size());
    EXPECT_EQ(1, countLines(log.plain, "objScene::s_allocateSceneCommand(): Out of commands!"));
    for (SceneCommand* c : taken)
        EXPECT_EQ(nullptr, c->next) << "handed out unlinked";

    // A hierarchy's queue: a show, then a hide, in order.
    static const char* const kPath = "data/ui/pause.ui";
    Object dialog;
    SceneCommand* show = taken[10];
    show->kind = SC_SHOW_DIALOG;
    show->name = kPath;
    show->object = &dialog;
    SceneCommand* hide = taken[20];
    hide->kind = SC_HIDE_DIALOG;
    hide->name = kPath;
    hide->object = nullptr;
    show->next = hide;
    EXPECT_EQ(65u, show->kind);
    EXPECT_EQ(66u, show->next->kind);
    EXPECT_EQ(kPath, show->next->name) << "names are the caller's, not copies";
    // The link is cut before the records go back, so neither one returns to the pool still chained
    // to the other.
    show->next = nullptr;

    // The record stays listed in taken while it is released and handed out again. Since the same
    // pointer comes back, giveBack still returns each of the 64 exactly once.
    objScene::s_freeSceneCommand(hide);
    SceneCommand* again = objScene::s_allocateSceneCommand();
    EXPECT_EQ(hide, again) << "a returned record is the next one handed out";
    EXPECT_EQ(nullptr, objScene::s_allocateSceneCommand());
    // One message came from draining the pool and the second from the request just refused.
    EXPECT_EQ(2, countLines(log.plain, "Out of commands!"));
    giveBack(taken);
}

TEST_F(SceneTest, ReleasingACommandTwiceLeavesThePoolWhole)
{
    SceneCommand* c = objScene::s_allocateSceneCommand();
    ASSERT_NE(nullptr, c);
    LogCapture log;
    objScene::s_freeSceneCommand(c);
    objScene::s_freeSceneCommand(c);
    SceneCommand stranger = {};
    objScene::s_freeSceneCommand(&stranger);
    objScene::s_freeSceneCommand(nullptr);
    // The second release of c and the stranger each log a message; releasing null is silent.
    EXPECT_EQ(2, countLines(log.plain, "objScene::s_freeSceneCommand(): Command is not in use."));

    std::vector<SceneCommand*> taken = takeAllCommands();
    // Had the second release linked the record in again, the drain would yield a duplicate or
    // never end.
    EXPECT_EQ(64u, taken.size());
    EXPECT_EQ(64u, std::set<SceneCommand*>(taken.begin(), taken.end()).size()) << "no record handed out twice";
    EXPECT_EQ(taken.end(), std::find(taken.begin(), taken.end(), &stranger));
    giveBack(taken);
}

TEST_F(SceneTest, CommandsAreTakenAndReturnedFromManyThreads)
{
    std::atomic<int> misses {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&misses] {
            for (int i = 0; i < 2000; ++i) {
                SceneCommand* a = objScene::s_allocateSceneCommand();
                SceneCommand* b = objScene::s_allocateSceneCommand();
                // Threads only count failures in an atomic, and the check is made after they are
                // joined. Getting the same record twice while the first is still held counts as a
                // failure too.
                if (!a || !b || a == b)
                    ++misses;
                if (a)
                    a->kind = SC_SHOW_DIALOG;
                if (b)
                    b->kind = SC_HIDE_DIALOG;
                objScene::s_freeSceneCommand(b);
                objScene::s_freeSceneCommand(a);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(0, misses.load()) << "8 records at most are out at once";
    // After 4 x 2000 x 2 = 16000 takes and returns, a full drain shows that no record was lost or
    // doubled.
    std::vector<SceneCommand*> taken = takeAllCommands();
    EXPECT_EQ(64u, taken.size());
    giveBack(taken);
}
