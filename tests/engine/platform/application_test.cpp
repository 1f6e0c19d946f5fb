/*
 * Checks the application's path building, its garbage collection switch, its exception callbacks
 * and the course of initialize(). The two start-up tests work in a fresh current folder, where the
 * preferences file is created, and compare captured log lines. Those lines carry the thread name,
 * so it is fixed to "T" before initialize() and reset afterwards.
 */
#include "engine/platform/application.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/common/factory.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/stringtable.h"
#include "tests/engine/platform/archivefixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

TEST(ApplicationTest, PathsAreBuiltInTheirOwnBuffers)
{
    const char* first = Application::makeAppFilePath("/docs/", ".prefs.gvf");
    const char* second = Application::makeAppFilePath("/other/", ".html");
    // The same address comes back, so a caller that wants to keep a path must copy it before the
    // next call.
    EXPECT_EQ(first, second) << "one buffer, overwritten";
    EXPECT_STREQ("/other/game.html", second);
    const char* plain = Application::makeFilePath("/docs/", "profiles.gvf");
    EXPECT_NE(second, plain);
    EXPECT_STREQ("/docs/profiles.gvf", plain);
    EXPECT_STREQ("/other/game.html", second) << "the other buffer is untouched";
    const std::string longFolder(300, 'f');
    // Uncut, the path would have 309 characters, 300 for the folder and 9 for "game.html"; it is
    // cut to 259.
    EXPECT_EQ(259u, std::string(Application::makeAppFilePath(longFolder.c_str(), ".html")).size());
}

TEST(ApplicationTest, GarbageCollectionSwitchReachesTheAssetCaches)
{
    Application application;
    EXPECT_EQ(1, Application::isGarbageCollectionEnabled());
    Application::disableGarbageCollection();
    EXPECT_EQ(0, Application::isGarbageCollectionEnabled());
    EXPECT_EQ(0, FactoryBase::isCollectionEnabled());
    // The switch is static and is left on for the tests that follow.
    Application::enableGarbageCollection();
    EXPECT_EQ(1, FactoryBase::isCollectionEnabled());
}

// The callbacks below capture nothing, so they need a file-wide list to report to.
std::vector<std::string> s_seen;

TEST(ApplicationTest, ExceptionCallbacksRunInOrder)
{
    Application application;
    s_seen.clear();
    application.addExceptionCallback([](const psException* e) { s_seen.push_back(std::string("a:") + e->name); });
    application.addExceptionCallback([](const psException* e) { s_seen.push_back(std::string("b:") + e->reason); });
    const psException exception = {"SIGFPE", "division"};
    application._notifyException(&exception);
    EXPECT_EQ((std::vector<std::string> {"a:SIGFPE", "b:division"}), s_seen);
}

// Its serialize() returns 0, which makes loading the preferences fail. Constructing it is enough;
// nothing hands it to the application.
class StoppingSection : public PrefsSection {
public:
    StoppingSection() : PrefsSection("Stopper") { }
    int serialize(GVFileIter*) override { return 0; }
};

class HookedApplication : public Application {
public:
    // A value other than 0 and 1, so that it can only have come from this hook.
    int onInitialize() override { return 7; }
};

TEST(ApplicationTest, InitializeStartsTheServicesInOrder)
{
    TempDir dir;
    // Declared after the folder, so it is destroyed first and the test has left the folder before
    // it is removed.
    InFolder inFolder(dir.path());
    LogCapture capture;
    logSetThreadName("T");
    {
        HookedApplication application;
        // Set again once the application exists, right before the calls whose log lines are
        // compared.
        logSetThreadName("T");
        EXPECT_EQ(7, application.initialize()) << "the hook's result is passed on";
        ASSERT_NE(nullptr, Application::stringTable());
        EXPECT_NE(nullptr, application.fileFactory());
        EXPECT_TRUE(std::ifstream(dir / "game.prefs.gvf").good()) << "preferences file created";
        EXPECT_EQ(U'X', Application::stringTable()->translate("X")[0]);
        application.shutdown();
        EXPECT_EQ(nullptr, Application::stringTable());
        EXPECT_EQ(nullptr, application.fileFactory());
    }
    logSetThreadName(nullptr);
    const std::vector<std::string> lines = capture.lines();
    // Stops the test here if there are fewer lines, before they are indexed.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("[ T ] Game", lines[0]);
    EXPECT_EQ("[ T ]    x.x.x.x", lines[1]);
}

TEST(ApplicationTest, InitializeReportsAPreferencesFailure)
{
    TempDir dir;
    InFolder inFolder(dir.path());
    // Must exist before initialize() loads the preferences.
    StoppingSection stopper;
    LogCapture capture;
    Application application;
    logSetThreadName("T");
    EXPECT_EQ(0, application.initialize());
    logSetThreadName(nullptr);
    // The whole log is compared, so the error is the only line: the name and version lines of a
    // good start must not appear.
    EXPECT_EQ(std::vector<std::string> {"[ T ] [ Error ] Application::initialize(): Failed to load preferences."},
        capture.lines());
}

}  // namespace
