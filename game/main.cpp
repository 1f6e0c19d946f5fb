#include <cstdio>
#include <cstdlib>

#include "engine/platform/application.h"
#include "engine/platform/commandline.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/ios/shell/ios_applicationmain.h"
#include "engine/platform/log.h"
#include "engine/platform/logsink.h"
#include "engine/input/inpsubsystem.h"
#include "engine/runtime/enapplication.h"
#include "engine/runtime/enstartup.h"
#include "engine/runtime/objsubsystem.h"
#include "engine/runtime/profilelist.h"

namespace {

const char* const kVersionText = "2.0.7";

void takeTitleFromBundle()
{
    char title[260];
    if (ps_getBundleValue("CFBundleDisplayName", title, sizeof(title)))
        ps_setAppTitle(title);
}

// Stands in for the game's application classes until they exist: it names
// the start-up files and the window size, and has no client or server class
// to offer yet, so the engine's start ends with its logged reason.
class StartupApplication : public enApplication {
public:
    StartupApplication()
    {
        // The devices the program can run as; a tablet when none is given.
        commandLine().addOption("-iphone", 0, 0);
        commandLine().addOption("-ipad", 0, 0);
        commandLine().addOption("-retina", 0, 0);
        // "-frames N" ends the program after N frames (runs without a display, tests).
        commandLine().addOption("-frames", 1, 0);
    }

    enClientLocal* createClientObject(int) override { return nullptr; }
    enServer* createServer(int) override { return nullptr; }
    void getWindowSize(int* width, int* height) override { ps_getScreenSize(width, height); }
    objType* getProfileSettingsType() override { return nullptr; }
    const char* getVertexShaderName() override { return ""; }
    const char* getPixelShaderName() override { return ""; }
    const char* getHierarchyFile() override { return ""; }
    const char* getStartupStateMachine() override { return "data/scripts/state/startup.sm"; }
    const char* getMainMenuStateMachine() override { return "data/scripts/state/mainmenu.sm"; }
};

// → the frame limit of "-frames N"; 0 when none or not a positive number.
int frameLimit()
{
    const CommandLineOption* option = commandLine().option("-frames");
    if (!option || !option->found || option->index + 1 >= commandLine().argc())
        return 0;
    const long frames = std::strtol(commandLine().argv()[option->index + 1], nullptr, 10);
    return frames > 0 && frames < 0x7FFFFFFF ? static_cast<int>(frames) : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    LogFileSink console(stderr, true);
    takeTitleFromBundle();
    Application::setBuildInfo(0, "Final", "Final", " - iOS", kVersionText, "Zarvo 2 HD", "Zarvo 2 iOS");
    ps_initPlatform();

    // The engine starts the parts its libraries install here, in its own order.
    inpSubsystem::s_linkEngine();
    objSubsystem::s_link();
    ProfileList::s_link();

    StartupApplication application;
    enStartup(&application, argc, argv);
    ps_setDevice(commandLine().isFound("-iphone") && !commandLine().isFound("-ipad"),
                 commandLine().isFound("-retina"));

    // The shell launches the game, runs its frames and ends it.
    iOS_ShellOptions options;
    options.maxFrames = frameLimit();
    return iOS_ApplicationMain(options);
}
