/*
 * Follows game visuals from their class resources to the picture: a geGameVisual bound to a
 * gameCollapse mirrors that record frame by frame, geClassFile resolves and reads the file naming
 * a class's effects and layers, and geClassLoader runs the classes' init functions in a set order,
 * directly or on the thread of gameCachedData. The visual tests use small classes defined here,
 * whose s_init must run before a bound visual can play its idle effect. The loader tests share one
 * call list, to which each fake init and shutdown adds its name, and compare it with the expected
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/gvfileiter.h"
#include "game/client/gamecacheddata.h"
#include "game/client/geclassfile.h"
#include "game/client/geclassloader.h"
#include "game/client/gegamevisual.h"
#include "game/shared/gamedatablock.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/scene/effectfiles.h"
#include "tests/engine/scene/scenefixture.h"

namespace {

// A collapse-like member of the family: class resources are one idle effect
// per type from its class file; the picture is a position and a shown flag.
class geTestCollapse : public geGameVisual {
public:
    enum { TYPES = 3 };
    static objType s_type;
    objType* getType() const override { return &s_type; }

    static const char* s_file;
    static int32_t s_idle[TYPES];
    static char s_idleName[TYPES][geClassFile::LAYER_NAME_SIZE];
    static char s_layers[2][geClassFile::LAYER_NAME_SIZE];

    // Needs s_file set first. Fails when the file does not load or when a named effect cannot be
    // acquired; a type without a key is no failure and keeps the handle -1. With only Idle1 in the
    // file, s_idle becomes -1, a handle, -1. Handles acquired before a failure stay in s_idle
    // until s_shutdown.
    static bool s_init()
    {
        geClassFile file("geTestCollapse", s_file);
        if (!file.isLoaded())
            return false;
        static const char* const layerKeys[2] = {"SG_COLLAPSE", "SG_DEBUG"};
        file.readSceneLayers(layerKeys, s_layers, 2);
        for (int t = 0; t < TYPES; ++t) {
            const std::string key = "Idle" + std::to_string(t);
            if (!file.acquire(key.c_str(), geClassFile::EFFECT, &s_idle[t]))
                return false;
            // The name is kept beside the handle because playEffect takes the name; the handle
            // only tells applyType that there is an effect to play.
            file.cursor()->valueStringBuffer(key.c_str(), s_idleName[t], geClassFile::LAYER_NAME_SIZE, "");
        }
        return true;
    }
    static void s_shutdown()
    {
        // Passing the address lets the release put the handle back to -1, so applyType plays
        // nothing after a shutdown.
        for (int32_t& h : s_idle)
            geClassFile::s_release(geClassFile::EFFECT, &h);
    }

    float position[3] = {0, 0, 0};
    // Counts the calls of applyType, also those that find no effect, so a test can tell a change
    // of type from a mere frame.
    int applied = 0;

protected:
    const char* nameFormat() const override { return "Collapse_%d"; }
    int recordLive() const override { return (record()->flags & RF_LIVE) != 0; }
    int32_t recordType() const override { return record()->type; }
    const char* effectTag() const override { return "Collapses"; }
    // A record's type can be -1 or one without an effect, so both the range and the handle are
    // checked before the name is used. The range test must come first, as it guards the index into
    // s_idle.
    void applyType(int32_t type) override
    {
        ++applied;
        if (type >= 0 && type < TYPES && s_idle[type] >= 0)
            playEffect(s_idleName[type], effectTag());
    }
    // The time step is ignored: the position is copied, not moved towards, so a frame of zero
    // length still shows what the record says.
    void mirror(float) override { memcpy(position, record()->position, sizeof(position)); }

private:
    // The cast is unchecked, so objects of this class and of geTestShooter may be bound to a
    // gameCollapse and to no other kind of record.
    const gameCollapse* record() const { return static_cast<const gameCollapse*>(m_record); }
};

objType geTestCollapse::s_type("geTestCollapse", &geGameVisual::s_type, objCreate<geTestCollapse>);
const char* geTestCollapse::s_file = nullptr;
int32_t geTestCollapse::s_idle[TYPES] = {-1, -1, -1};
char geTestCollapse::s_idleName[TYPES][geClassFile::LAYER_NAME_SIZE];
char geTestCollapse::s_layers[2][geClassFile::LAYER_NAME_SIZE];

// A member that always renames and skips the base update while unbound.
class geTestShooter : public geTestCollapse {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }

protected:
    const char* nameFormat() const override { return "Player_%d"; }
    int renameAlways() const override { return 1; }
};
// Naming geTestCollapse as the parent type matches the C++ base. The shooter adds no statics for
// its resources, so it shares the idle effects of geTestCollapse.
objType geTestShooter::s_type("geTestShooter", &geTestCollapse::s_type, objCreate<geTestShooter>);

using GameVisualTest = SceneTest;

TEST_F(GameVisualTest, ClassesRegisterByNameAndTheBaseIsNotCreatable)
{
    ASSERT_EQ(&geGameVisual::s_type, objType::s_findType("geGameVisual"));
    EXPECT_NE(0, geGameVisual::s_type.flags() & objType::NOT_CREATABLE);
    EXPECT_TRUE(geGameVisual::s_type.isA(&objScene::s_type));

    objType* type = objType::s_findType("geTestCollapse");
    ASSERT_EQ(&geTestCollapse::s_type, type);
    tsTarget root;
    // The new object is placed below this root, which is where the search by base type looks for
    // it.
    Object* made = Object::create("Made", "geTestCollapse", 0, 1, &root);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(&geTestCollapse::s_type, made->getType());
    EXPECT_EQ(made, Object::find(&root, &geGameVisual::s_type, "Made", 0)) << "found through the family's base";
    root.deleteChildren();
}

TEST_F(GameVisualTest, BindingNamesOnlyUnnamedObjectsUnlessTheClassAlwaysRenames)
{
    gameCollapse record {};
    geTestCollapse named, unnamed;
    geTestShooter shooter;
    named.setName("Keep");
    // The index fills the %d of nameFormat: 7 would make Collapse_7, but this object already has a
    // name.
    named.bindData(&record, 7);
    unnamed.bindData(&record, 7);
    shooter.setName("Old");
    shooter.bindData(&record, 1);
    EXPECT_STREQ("Keep", named.getName());
    EXPECT_STREQ("Collapse_7", unnamed.getName());
    EXPECT_STREQ("Player_1", shooter.getName());
    objScene& asScene = named;
    EXPECT_STREQ("Normal", asScene.getSceneLayerGroup()) << "layers are looked up in the state's group";
    // The index differs from the first one so that a rename on unbinding would show as Collapse_9.
    unnamed.bindData(nullptr, 9);
    EXPECT_EQ(nullptr, unnamed.boundRecord());
    EXPECT_STREQ("Collapse_7", unnamed.getName()) << "unbinding leaves the name";
}

TEST_F(GameVisualTest, ABoundVisualMirrorsItsRecordEveryFrame)
{
    const std::string fx = writeFile("idle.ofx", effect(item("tsStep", "A", "Duration = -1.0\n")));
    // Only type 1 gets an effect; types 0 and 2 keep the handle -1, which the step to type 0 below
    // relies on.
    const std::string cls = writeFile("collapse.gvf", "Idle1 = \"" + fx + "\"\n");
    // s_file holds just the pointer, so cls must live until s_init has read the file.
    geTestCollapse::s_file = cls.c_str();
    ASSERT_TRUE(geTestCollapse::s_init());

    gameCollapse record {};
    // With the flags zeroed as well, this is an entry not yet in use: recordLive gives 0, so the
    // update neither shows the visual nor applies a type.
    record.type = -1;
    geTestCollapse v;
    v.bindData(&record, 0);

    v.update(0.1f);
    EXPECT_EQ(0, v.isShown()) << "a pool entry the server has not used stays hidden";
    EXPECT_EQ(0, v.applied);

    record.flags = RF_LIVE;
    record.type = 1;
    // The type stays 1 over these three frames while the position changes in each, which separates
    // the work done per frame from the work done per change of type.
    const float steps[][3] = {{1, 2, 3}, {4, 5, 6}, {-7, 0.5f, 9}};
    for (const auto& p : steps) {
        memcpy(record.position, p, sizeof(p));
        v.update(0.1f);
        EXPECT_EQ(1, v.isShown());
        EXPECT_EQ(0, memcmp(p, v.position, sizeof(p))) << p[0];
    }
    EXPECT_EQ(1, v.applied) << "the type is applied once, when it changes";
    EXPECT_EQ(1, v.countEffectTag("Collapses", 0)) << "its idle effect runs under the class's tag";

    // The last step left the record at -7, and an update of no length must neither lose nor alter
    // that.
    v.update(0.0f);  // paused: the picture holds where the record says
    EXPECT_EQ(-7, v.position[0]);

    // applyType is still called, taking the count from 1 to 2, but s_idle[0] is -1 and nothing is
    // played.
    record.type = 0;  // a type the class file has no key for shows no effect and does not fail
    v.update(0.1f);
    EXPECT_EQ(2, v.applied);
    EXPECT_EQ(1, v.isShown());

    // Going back to type 1 is the third call of applyType. The entry is freed only after that
    // update, so there is a running effect and a last type for the freeing to clear.
    record.type = 1;
    v.update(0.1f);
    record.flags = 0;  // the server freed the entry
    v.update(0.1f);
    EXPECT_EQ(0, v.isShown());
    EXPECT_EQ(-1, v.lastType()) << "the last shown type is forgotten";
    EXPECT_EQ(0, v.countEffectTag("Collapses", 0));

    // The record still says type 1, but the last type was reset to -1, so the two differ again and
    // applyType runs a fourth time.
    record.flags = RF_LIVE;
    v.update(0.1f);
    EXPECT_EQ(4, v.applied) << "the same type comes back as new after the entry was free";

    v.bindData(nullptr, 0);  // the block republished as null
    v.update(0.1f);
    EXPECT_EQ(0, v.isShown());
    EXPECT_EQ(0, v.countEffectTag("Collapses", 1)) << "unbinding stops the tagged effects at once";

    // Effects end before s_shutdown releases the handles of the class they came from.
    v.stopAllEffects(0, 1, 1);
    geTestCollapse::s_shutdown();
    EXPECT_EQ(-1, geTestCollapse::s_idle[1]);
}

// ---- class files ----

TEST_F(GameVisualTest, ClassFilesComeFromPathsOrFileGlobals)
{
    // The file gives one of the two layer keys read below, and an Idle0 that names an effect file
    // which was never written.
    const std::string cls =
        writeFile("c.gvf", "SceneLayers\n{\n   SG_COLLAPSE = \"Effects\"\n}\nIdle0 = \"missing.ofx\"\n");
    // One global holds the class file's path and the other a plain number, which must not be taken
    // for a path.
    const std::string vars =
        writeFile("vars.gvf", "global GAME_GE_TEST_COLLAPSE = ~" + cls + "\nglobal GAME_GE_NOT_A_FILE = 3\n");
    GVFileIter data(vars.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, data.load(0));

    // A path comes back as it was given, while the name of a global is replaced by the path stored
    // in it.
    EXPECT_STREQ(cls.c_str(), geClassFile::s_resolve("geX", cls.c_str()));
    EXPECT_STREQ(cls.c_str(), geClassFile::s_resolve("geX", "GAME_GE_TEST_COLLAPSE"));
    LogCapture log;
    EXPECT_EQ(nullptr, geClassFile::s_resolve("geX", "GAME_GE_NO_SUCH"));
    EXPECT_EQ(nullptr, geClassFile::s_resolve("geX", "GAME_GE_NOT_A_FILE"));
    EXPECT_NE(std::string::npos, log.plain.find("geX::s_init(): No file in the global GAME_GE_NO_SUCH")) << log.plain;

    geClassFile file("geX", "GAME_GE_TEST_COLLAPSE");
    ASSERT_EQ(1, file.isLoaded());
    static const char* const keys[2] = {"SG_COLLAPSE", "SG_DEBUG"};
    char layers[2][geClassFile::LAYER_NAME_SIZE];
    EXPECT_EQ(1, file.readSceneLayers(keys, layers, 2));
    EXPECT_STREQ("Effects", layers[0]);
    EXPECT_STREQ("", layers[1]) << "a missing key leaves the default";

    // The start value 5 is no expected result, so the -1 below proves that acquire writes the
    // handle even when the key is missing.
    int32_t handle = 5;
    EXPECT_EQ(1, file.acquire("Idle9", geClassFile::EFFECT, &handle)) << "a missing key is no failure";
    EXPECT_EQ(-1, handle);
    EXPECT_EQ(0, file.acquire("Idle0", geClassFile::EFFECT, &handle)) << "a named asset that cannot be had is";
    EXPECT_EQ(-1, handle);

    geClassFile absent("geX", "no/such/file.gvf");
    EXPECT_EQ(0, absent.isLoaded());
}

// ---- the loader ----

std::vector<std::string>& calls()
{
    // The list has no lock, and the loader thread appends to it too. A test that starts the thread
    // touches the list only after stop() has joined it.
    static std::vector<std::string> list;
    return list;
}

// The loader takes plain functions without arguments, so the number that tells the fakes apart has
// to be part of the type. N is the place expected in the run, not the place in which addAll
// registers the class.
template <int N> struct Fake {
    static bool ok;
    static bool init()
    {
        calls().push_back("init" + std::to_string(N));
        return ok;
    }
    static void shutdown() { calls().push_back("down" + std::to_string(N)); }
};
template <int N> bool Fake<N>::ok = true;

// Registers in an order unlike the run's, plus one class outside it.
void addAll(geClassLoader& loader)
{
    // A failed ASSERT leaves only this helper, not the test that called it, and it compiles here
    // because addAll returns void.
    ASSERT_EQ(1, loader.add("geGameScore", Fake<7>::init, Fake<7>::shutdown));
    ASSERT_EQ(1, loader.add("geExtra", Fake<8>::init, Fake<8>::shutdown));
    ASSERT_EQ(1, loader.add("geGamePiece", Fake<3>::init, Fake<3>::shutdown));
    ASSERT_EQ(1, loader.add("uiGameFrame", Fake<0>::init, Fake<0>::shutdown));
    ASSERT_EQ(1, loader.add("geGameShooter", Fake<2>::init, Fake<2>::shutdown));
    ASSERT_EQ(1, loader.add("geGamePath", Fake<1>::init, Fake<1>::shutdown));
    ASSERT_EQ(1, loader.add("geGameCollapse", Fake<5>::init, Fake<5>::shutdown));
    ASSERT_EQ(1, loader.add("geGameBullet", Fake<4>::init, Fake<4>::shutdown));
    ASSERT_EQ(1, loader.add("geGamePowerup", Fake<6>::init, Fake<6>::shutdown));
}

// The loader's lines, without the log's line prefix.
std::vector<std::string> initLines(const LogCapture& log)
{
    std::vector<std::string> out;
    for (const std::string& line : log.lines()) {
        const size_t at = line.find("::s_init(): ");
        if (at == std::string::npos)
            continue;
        // Searching back from the match for the last space drops the prefix but keeps the class
        // name: "prefix geGamePath::s_init(): Success" becomes "geGamePath::s_init(): Success". A
        // line without a space before the match is taken from its start.
        const size_t start = line.rfind(' ', at);
        out.push_back(line.substr(start == std::string::npos ? 0 : start + 1));
    }
    return out;
}

class ClassLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list and the ok flags are static and outlive a test. Only Fake<3> is ever made to
        // fail, so it is the only flag to restore.
        calls().clear();
        Fake<3>::ok = true;
    }
};

TEST_F(ClassLoaderTest, RunsTheClassesInTheirOrderLoggingEach)
{
    geClassLoader loader;
    addAll(loader);
    // A second class of the same name is refused, so init3 appears once in the calls below.
    EXPECT_EQ(0, loader.add("geGamePiece", Fake<3>::init, nullptr)) << "twice";
    LogCapture log;
    EXPECT_EQ(geClassLoader::DONE, loader.run());
    EXPECT_EQ(
        (std::vector<std::string> {"init0", "init1", "init2", "init3", "init4", "init5", "init6", "init7", "init8"}),
        calls());
    std::vector<std::string> expected;
    for (const char* name : {"uiGameFrame", "geGamePath", "geGameShooter", "geGamePiece", "geGameBullet",
             "geGameCollapse", "geGamePowerup", "geGameScore", "geExtra"})
        expected.push_back(std::string(name) + "::s_init(): Success");
    EXPECT_EQ(expected, initLines(log)) << log.plain;
    EXPECT_NE(std::string::npos, log.plain.find("geGameScore::_loadCachedGameData(): Finished\n")) << log.plain;
    EXPECT_EQ(0, loader.add("geLate", Fake<8>::init, nullptr)) << "no classes once it has run";

    calls().clear();
    // Shutdown runs in the reverse of the init order, so a class goes before those that were
    // loaded ahead of it.
    loader.shutdownAll();
    EXPECT_EQ(9u, calls().size());
    EXPECT_EQ("down8", calls().front());
    EXPECT_EQ("down0", calls().back());
}

TEST_F(ClassLoaderTest, StopsAtTheFirstFailure)
{
    // Fake<3> is geGamePiece, the fourth to run: three classes load, the fourth fails, and the
    // list ends with four calls.
    Fake<3>::ok = false;
    geClassLoader loader;
    addAll(loader);
    LogCapture log;
    EXPECT_EQ(geClassLoader::FAILED, loader.run());
    EXPECT_EQ("init3", calls().back());
    EXPECT_EQ(3, loader.loadedCount());
    EXPECT_EQ((std::vector<std::string> {"uiGameFrame::s_init(): Success", "geGamePath::s_init(): Success",
                  "geGameShooter::s_init(): Success", "geGamePiece::s_init(): Failed"}),
        initLines(log));
    EXPECT_NE(std::string::npos,
        log.plain.find("gameClientLocal_Zarvo::s_loadCachedGameData(): Failed to initialize geGamePiece.\n"))
        << log.plain;
    EXPECT_EQ(std::string::npos, log.plain.find("Finished")) << log.plain;
    // The failure is lasting: another step neither tries geGamePiece again nor moves on to the
    // next class, so the count of calls stays at four.
    EXPECT_EQ(geClassLoader::FAILED, loader.step()) << "and stays stopped";
    EXPECT_EQ(4u, calls().size());
    calls().clear();
    loader.shutdownAll();
    EXPECT_EQ(9u, calls().size()) << "every class shuts down, loaded or not";
}

TEST_F(ClassLoaderTest, ACancelTakesEffectBetweenClasses)
{
    geClassLoader loader;
    addAll(loader);
    loader.cancel();
    EXPECT_EQ(geClassLoader::RUNNING, loader.step()) << "the first class loads whatever was asked before";
    // Shutting down also clears the pending cancel and the position, since the next two steps run
    // and start again from init0.
    loader.shutdownAll();
    calls().clear();
    EXPECT_EQ(geClassLoader::RUNNING, loader.step());
    EXPECT_EQ(geClassLoader::RUNNING, loader.step());
    // Asked from another thread, as the main thread does.
    std::thread([&loader] { loader.cancel(); }).join();
    // The other thread has been joined, so the request is certain to be in place before this step,
    // which must refuse to load the third class.
    EXPECT_EQ(geClassLoader::CANCELLED, loader.step());
    EXPECT_EQ(geClassLoader::CANCELLED, loader.run());
    EXPECT_EQ((std::vector<std::string> {"init0", "init1"}), calls());
    // Cancelling stops the run but does not undo it: the two classes stay loaded until
    // shutdownAll.
    EXPECT_EQ(2, loader.loadedCount());

    loader.shutdownAll();
    calls().clear();
    EXPECT_EQ(geClassLoader::DONE, loader.run()) << "after shutting down it can load again";
    EXPECT_EQ(9u, calls().size());
}

}  // namespace

// ---- the client's loader thread ----

namespace {

// The second class waits for the test to let it finish, so the test can
// cancel while the thread is inside a class.
std::promise<void>* g_inside = nullptr;
// Both pointers lead to locals of the test, because gatedInit takes no arguments. They must be set
// before the thread starts.
std::shared_future<void>* g_release = nullptr;

// Reports that the thread is inside the class, then blocks until the test releases it. It can run
// only once for each promise, as a second set_value throws.
bool gatedInit()
{
    calls().push_back("gated");
    g_inside->set_value();
    g_release->wait();
    return true;
}

TEST_F(ClassLoaderTest, TheThreadFinishesOrStopsBetweenClassesWhenCancelled)
{
    {
        LogCapture log;
        gameCachedData data;
        addAll(data.loader());
        ASSERT_EQ(1, data.start());
        // How many classes ran by now depends on timing, so no list of calls is checked for this
        // object.
        data.stop();  // may cancel anywhere; joined when it returns
        // Clearing is possible here because stop() has joined the thread, and the count below must
        // cover only the second object.
        calls().clear();
        gameCachedData full;
        addAll(full.loader());
        ASSERT_EQ(1, full.start());
        while (!full.isLoaded())  // every class succeeds, so the thread sets it last
            std::this_thread::yield();
        full.stop();
        // stop() has added the shutdown calls to the same list, so only the names that begin with
        // "init" are counted.
        EXPECT_EQ(9, std::count_if(calls().begin(), calls().end(), [](const std::string& c) {
            return c.rfind("init", 0) == 0;
        }));
        EXPECT_NE(std::string::npos, log.plain.find("CacheGameData")) << "the thread names itself: " << log.plain;
    }

    calls().clear();
    // The promises are declared before the gameCachedData that uses them, so they are destroyed
    // after it and its thread.
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    g_inside = &inside;
    g_release = &released;
    gameCachedData data;
    ASSERT_EQ(1, data.loader().add("uiGameFrame", Fake<0>::init, Fake<0>::shutdown));
    ASSERT_EQ(1, data.loader().add("geGamePath", gatedInit, Fake<1>::shutdown));
    ASSERT_EQ(1, data.loader().add("geGameShooter", Fake<2>::init, Fake<2>::shutdown));
    ASSERT_EQ(1, data.start());
    // From here the thread is known to be in the second class, with the first one done.
    inside.get_future().wait();
    // The cancel must come before the release. The other way round, the thread could leave
    // gatedInit and start geGameShooter before it saw the request.
    data.loader().cancel();
    release.set_value();
    data.stop();
    EXPECT_FALSE(data.isLoaded());
    // down2 is in the list although init2 is not: shutting down covers each registered class, in
    // reverse, whether it was loaded or not.
    EXPECT_EQ((std::vector<std::string> {"init0", "gated", "down2", "down1", "down0"}), calls())
        << "the class inside finishes, the next never starts, all shut down once";
    // A second stop() finds nothing left to do, so the list keeps its five entries.
    data.stop();
    EXPECT_EQ(5u, calls().size());
}

}  // namespace
