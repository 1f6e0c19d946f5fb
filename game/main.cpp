#include <cstdio>
#include <cstdlib>

#include "engine/platform/application.h"
#include "engine/platform/commandline.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/ios/shell/ios_applicationmain.h"
#include "engine/platform/logsink.h"
#include "engine/input/inpsubsystem.h"
#include "engine/runtime/enstartup.h"
#include "engine/runtime/objsubsystem.h"
#include "engine/runtime/profilelist.h"
#include "engine/snd3d_aud/snd3ddriveraud.h"
#include "engine/ui/uihierarchy.h"
#include "game/client/gameapplication_zarvo_ios.h"

namespace {

void takeTitleFromBundle()
{
    char title[260];
    if (ps_getBundleValue("CFBundleDisplayName", title, sizeof(title)))
        ps_setAppTitle(title);
}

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
    Application::setBuildInfo(0, "Final", "Final", " - iOS", "11.06.10.0001", "Zarvo 2 HD", "Zarvo 2 iOS");
    ps_initPlatform();

    // The engine starts the parts its libraries install here, in its own order.
    inpSubsystem::s_linkEngine();
    objSubsystem::s_link();
    ProfileList::s_link();
    uiHierarchy::s_linkEngine();
    snd3dDriverAUD::s_link();

    // Registers the device options; the engine start reads the command line.
    gameApplication_Zarvo_iOS application;
    // "-frames N" ends the program after N frames (runs without a display, tests).
    commandLine().addOption("-frames", 1, 0);
    enStartup(&application, argc, argv);
    // Off the phone the device options stand in for the device itself.
    gameApplication_Zarvo_iOS::s_selectDevice(commandLine());

    // The shell launches the game, runs its frames and ends it.
    iOS_ShellOptions options;
    options.maxFrames = frameLimit();
    return iOS_ApplicationMain(options);
}
