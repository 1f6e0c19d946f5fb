/*
 * Takes the object subsystem through start, frames and shutdown and checks what it publishes, in
 * which order it calls its factories and what remains after a failure. The spline and palette
 * factories are replaced by links whose functions write their names into one shared list, and two
 * global results make a start or a frame fail on demand. The fixture installs the links before a
 * test starts the subsystem. Further tests cover class aliases, the start through the engine and a
 * variable without a scene.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/objanimfactory.h"
#include "engine/scene/objeffectbase.h"
#include "engine/scene/objeffectfactory.h"
#include "engine/scene/objstylemapfactory.h"
#include "engine/scene/objsubsystem.h"
#include "engine/scene/objvariable.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/runtime/enginefixture.h"
#include "tests/engine/runtime/objectfixture.h"

namespace {

// A stand-in spline or palette factory: every call is traced by kind.
std::vector<std::string> g_calls;
// Returned by the palette's init alone, so a failure arrives after the spline factory has already
// started.
int g_initResult = 1;
// Returned by the spline's update alone; 0 makes a frame fail.
int g_updateResult = 1;
// Its address stands for the instance of both factories; nothing reads the value.
int g_token;

template <int KIND> objSubsystem::FactoryLink tracedLink()
{
    // Static, like the globals, so the lambdas reach it without a capture; KIND is a template
    // argument and needs none either.
    static const char* const names[2] = {"spline", "palette"};
    // The functions fill the link by position: create, init, update, collect, destroy.
    return objSubsystem::FactoryLink {
        []() -> void* {
            g_calls.push_back(std::string(names[KIND]) + " create");
            return &g_token;
        },
        [](void*) {
            g_calls.push_back(std::string(names[KIND]) + " init");
            return KIND == 1 ? g_initResult : 1;
        },
        [](void*) {
            g_calls.push_back(std::string(names[KIND]) + " update");
            return KIND == 0 ? g_updateResult : 1;
        },
        [](void*, int force) { g_calls.push_back(std::string(names[KIND]) + " collect " + std::to_string(force)); },
        [](void*) { g_calls.push_back(std::string(names[KIND]) + " destroy"); },
    };
}

class ObjSubsystemTest : public ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        objType::s_destroyTypeTable();  // the subsystem builds it
        g_calls.clear();
        g_initResult = g_updateResult = 1;
        m_spline = tracedLink<0>();
        m_palette = tracedLink<1>();
        ASSERT_EQ(1, objSubsystem::s_setSplineFactory(&m_spline));
        ASSERT_EQ(1, objSubsystem::s_setPaletteFactory(&m_palette));
    }
    void TearDown() override
    {
        // Clears the links while m_spline and m_palette still exist, since the setters were handed
        // pointers to them.
        objSubsystem::s_setSplineFactory(nullptr);
        objSubsystem::s_setPaletteFactory(nullptr);
        ObjectTest::TearDown();
    }
    objSubsystem::FactoryLink m_spline {};
    objSubsystem::FactoryLink m_palette {};
};

TEST_F(ObjSubsystemTest, RunsTheFactoriesFromStartToShutdown)
{
    objSubsystem objects;
    EXPECT_EQ(nullptr, Object::create("x", "Object", 1, 0, nullptr)) << "no type table before the start";
    ASSERT_EQ(1, objects.initialize());
    EXPECT_EQ(&objects, objSubsystem::s_instance());
    EXPECT_EQ(objects.animFactory(), objAnimFactory::s_get());
    EXPECT_EQ(objects.effectFactory(), objEffectFactory::s_get());
    ASSERT_NE(nullptr, objects.styleMapFactory());
    EXPECT_EQ(objects.styleMapFactory(), objStyleMapFactory::s_get());
    EXPECT_EQ(&g_token, objects.splineFactory());
    // Create and init run as a pair per factory, and the spline pair is complete before the
    // palette is made.
    EXPECT_EQ((std::vector<std::string> {"spline create", "spline init", "palette create", "palette init"}), g_calls);
    Object* made = Object::create("x", "objVarFloat", 1, 1, nullptr);
    EXPECT_NE(nullptr, made) << "classes are made by name while it runs";
    delete made;

    g_calls.clear();
    ASSERT_EQ(1, objects.update());
    // Both updates run before the first collect, and a frame collects with force 0.
    EXPECT_EQ((std::vector<std::string> {"spline update", "palette update", "spline collect 0", "palette collect 0"}),
        g_calls);
    g_updateResult = 0;
    EXPECT_EQ(0, objects.update()) << "a failing factory update fails the frame";

    g_calls.clear();
    // A failed frame does not spoil the shutdown, which still returns 1 and destroys in the
    // reverse of the start order.
    ASSERT_EQ(1, objects.shutdown());
    EXPECT_EQ((std::vector<std::string> {"palette destroy", "spline destroy"}), g_calls);
    EXPECT_EQ(nullptr, objSubsystem::s_instance());
    EXPECT_EQ(nullptr, objAnimFactory::s_get());
    EXPECT_EQ(nullptr, objEffectFactory::s_get());
    EXPECT_EQ(0, objType::s_tableExists());
    EXPECT_EQ(0, objEffectBase::s_poolUsed());
}

TEST_F(ObjSubsystemTest, AFactoryThatFailsToStartFailsTheStartAndIsDeletedByTheShutdown)
{
    // Set after SetUp, which puts it back to 1, and before initialize(), which meets it through
    // the palette's init.
    g_initResult = 0;
    objSubsystem objects;
    LogCapture log;
    EXPECT_EQ(0, objects.initialize());
    EXPECT_EQ(nullptr, objSubsystem::s_instance()) << "not published";
    EXPECT_NE(nullptr, objects.animFactory()) << "made so far, kept";
    EXPECT_EQ(nullptr, objects.styleMapFactory()) << "nothing after the failure";
    EXPECT_NE(std::string::npos, log.plain.find("The palette factory failed to start."));
    g_calls.clear();
    // Needed although the start failed: the palette factory was created before its init returned
    // 0, so both factories are still there to destroy.
    objects.shutdown();
    EXPECT_EQ((std::vector<std::string> {"palette destroy", "spline destroy"}), g_calls);
    EXPECT_EQ(nullptr, objects.animFactory());
    EXPECT_EQ(nullptr, objAnimFactory::s_get());
}

TEST_F(ObjSubsystemTest, AliasesRenameClassesForCreateOnlyWhileRunning)
{
    objSubsystem objects;
    const char* name = "rtNode";
    // Compares addresses, not text: without an entry the argument itself comes back.
    EXPECT_EQ(name, objects.lookupAlias(name)) << "no entry: the same text";
    ASSERT_EQ(1, objects.addAlias("OldNode", "rtNode"));
    EXPECT_STREQ("rtNode", objects.lookupAlias("OLDNODE"));
    EXPECT_EQ(0, objects.addAlias(std::string(256, 'a').c_str(), "rtNode")) << "cut, it could name another class";
    EXPECT_EQ(0, objects.addAlias("x", nullptr));

    // The alias was added before the start and has to survive it, so that creating an OldNode
    // below gives an rtNode.
    ASSERT_EQ(1, objects.initialize());
    Object* made = Object::create("n", "OldNode", 1, 1, nullptr);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(&rtNode::s_type, made->getType());
    delete made;
    objects.shutdown();
    EXPECT_STREQ("OldNode", Object::s_lookupAlias("OldNode")) << "withdrawn at the shutdown";
}

// The engine starts the real subsystem through its part link.
TEST_F(EngineTest, ObjectSubsystemStartsWithTheEngineAndStopsWithIt)
{
    // Has to come before startApp(), because the engine starts the subsystem through this link.
    objSubsystem::s_link();
    ASSERT_EQ(1, startApp());
    objSubsystem* objects = objSubsystem::s_instance();
    ASSERT_NE(nullptr, objects);
    EXPECT_EQ(static_cast<Subsystem*>(objects), Engine::s_objectSubsystem());
    EXPECT_STREQ("objSubsystem", objects->name());
    EXPECT_EQ(objects->animFactory(), objAnimFactory::s_get());
    EXPECT_EQ(1, app->update()) << "a frame steps the factories";
    EXPECT_EQ(1, app->terminate());
    EXPECT_EQ(nullptr, objSubsystem::s_instance());
    EXPECT_EQ(nullptr, objEffectFactory::s_get());
    EXPECT_EQ(0, objType::s_tableExists());
}

}  // namespace

namespace {

TEST_F(ObjSubsystemTest, AVariableOutsideASceneStaysUnregistered)
{
    objSubsystem objects;
    ASSERT_EQ(1, objects.initialize());
    Object parent;
    auto* variable = static_cast<objVarFloat*>(Object::create("Glow", "objVarFloat", 1, 1, &parent));
    ASSERT_NE(nullptr, variable);
    EXPECT_EQ(-1, variable->variableId()) << "a plain parent has no render node";
    EXPECT_EQ(nullptr, Object::create("v", "objVariable", 1, 0, nullptr)) << "not made from files";
    EXPECT_EQ(0, variable->addToSceneNode(-1));
    LogCapture log;
    EXPECT_EQ(0, variable->addToSceneNode(3)) << "no scene graph to take it";
    EXPECT_NE(std::string::npos, log.plain.find("objVariable::addToSceneNode( Glow ): Failed to add variable"));
    EXPECT_EQ(2u, variable->record().type);
    // The record points into the variable, so it is valid no longer than the object is.
    EXPECT_EQ(&variable->m_data, variable->record().value);
    EXPECT_EQ(0, variable->removeFromSceneNode());
    objects.shutdown();
}

}  // namespace
