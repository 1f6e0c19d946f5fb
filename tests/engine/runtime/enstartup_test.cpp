#include "engine/runtime/enstartup.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/platform/commandline.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/runtime/objstate.h"
#include "engine/state/state.h"
#include "tests/engine/runtime/enginefixture.h"

namespace {

// A fresh current folder with an English string table; the application is
// only constructed: the entry points do the rest.
class EntryTest : public ::testing::Test {
protected:
    // The knobs and the trace are global and would carry over from an earlier test. The
    // object-state tables must be linked here each time, because enShutdown() takes them away
    // again.
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "entry-XXXXXX").string();
        // mkdtemp() replaces the X's inside the string's own buffer, so pattern holds the real
        // folder name afterwards.
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        m_dir = pattern;
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);
        std::filesystem::create_directories("locale/english");
        std::ofstream("locale/english/strings.gvf") << "Hello = \"Hello\"\n";
        knobs() = EngineKnobs();
        engineTrace().clear();
        installEngineParts();
        // The program's wiring installs the object-state tables before the start.
        objState::s_link();
    }

    void TearDown() override
    {
        withdrawEngineParts();
        // Leaves the folder before it is deleted. The removal takes an error code, so a failure
        // there does not throw out of the teardown.
        std::filesystem::current_path(m_previous);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Looks up one server state function as a sign of whether the state tables exist: 1 between
    // enStartup() and enShutdown(), 0 after it.
    static int knownFunction()
    {
        StateFunction function = nullptr;
        return State::s_findFunction(&function, "enServer::init_initGameCb");
    }

    std::string m_dir;
    std::filesystem::path m_previous;
};

TEST_F(EntryTest, TheProgramRunsFromStartupToShutdownThroughTheEntryPoints)
{
    LogCapture log;
    EngineTestApplication application;
    // The option is registered before enStartup() gets the arguments, so it is known by the time
    // they are parsed.
    commandLine().addOption("-entrytest", 0, 0);
    char program[] = "zarvo2";
    char option[] = "-entrytest";
    char* argv[] = {program, option, nullptr};
    ASSERT_EQ(0, enStartup(&application, 2, argv));
    EXPECT_TRUE(commandLine().isFound("-entrytest"));
    EXPECT_EQ(1, knownFunction()) << "the state tables are built";
    EXPECT_NE(nullptr, objState::s_findFunction("objStateMachine::navigate")) << "with the object-state table";

    ASSERT_EQ(0, enInitialize()) << "a missing data.qzz is no error\n" << log.plain;
    EXPECT_EQ(std::string::npos, log.plain.find("File::loadArchive( data.qzz )"));
    EXPECT_NE(std::string::npos, log.plain.find("Beginning Application Loop"));
    ASSERT_NE(nullptr, application.engine());

    EXPECT_EQ(0, ps_tickApplication(&application)) << "a frame that continues";
    // The client's update answers with this value; 0 means it is finished, and with no client left
    // the next tick returns 1.
    static_cast<EngineTestClient*>(application.engine()->getClient(0))->alive = 0;
    EXPECT_EQ(1, ps_tickApplication(&application)) << "the loop ends with the last client";

    enEndLoop();
    EXPECT_NE(std::string::npos, log.plain.find("Ending Application Loop"));
    EXPECT_EQ(nullptr, application.engine()) << "terminate took the engine down";
    EXPECT_EQ(nullptr, Application::stringTable()) << "the application's services are shut";
    EXPECT_EQ(0, enShutdown());
    EXPECT_EQ(0, knownFunction()) << "the state tables are gone";
    EXPECT_EQ(nullptr, objState::s_findFunction("objStateMachine::navigate"));
}

TEST_F(EntryTest, EachFailingStepOfInitializeHasItsCode)
{
    struct Case {
        const char* what;
        std::function<void()> setup;
        int result;
    };
    const Case cases[] = {
        {"application fails", [] { knobs().appInitialize = 0; }, -3},
        {"no language", [] { std::filesystem::remove_all("locale"); }, -4},
        {"engine fails", [] { enPartLink::s_setInput(nullptr); }, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // gtest has already run SetUp() once, so each case first clears away the previous folder
        // and then builds a new one. The last case is cleaned up by gtest's own TearDown().
        TearDown();
        SetUp();
        // Must follow SetUp(), which resets the knobs, creates the locale folder and installs the
        // parts; run earlier, the broken condition would be undone.
        c.setup();
        EngineTestApplication application;
        ASSERT_EQ(0, enStartup(&application, 0, nullptr));
        EXPECT_EQ(c.result, enInitialize());
        // Called after a failed start as well: it has to take down whatever part of the engine had
        // been built.
        enEndLoop();
        EXPECT_EQ(nullptr, application.engine());
        EXPECT_EQ(0, Engine::s_liveCount());
        EXPECT_EQ(0, enShutdown());
    }
}

}  // namespace
