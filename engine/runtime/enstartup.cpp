/*
 * Takes the program from start to exit through functions that share g_startup. enStartup stores
 * the application and its arguments, enInitialize brings that application up, and enEndLoop and
 * enShutdown then work on the pointer enInitialize recorded. Each start step returns at its first
 * failure, so the later steps do not run.
 */
#include "engine/runtime/enstartup.h"

#include "engine/platform/application.h"
#include "engine/platform/dynamiclibrary.h"
#include "engine/platform/file.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/state/state.h"

namespace {

// application is what enStartup was given; running stays null until enInitialize copies it.
struct StartupValues {
    Application* application = nullptr;
    int argc = 0;
    char** argv = nullptr;
    Application* running = nullptr;
};

StartupValues g_startup;

}  // namespace

int enStartup(Application* application, int argc, char** argv)
{
    g_startup.application = application;
    g_startup.argc = argc;
    g_startup.argv = argv;
    if (memoryManager()->initialize() != 0)
        return -1;
    Application::setCommandLine(argc, argv);
    State::s_initialize();
    return 0;
}

int enInitialize()
{
    Application* application = g_startup.application;
    // Recorded before initialize() is tried, so the closing functions also reach an application
    // that failed to come up.
    g_startup.running = application;
    if (!application || !application->initialize())
        return -3;
    // Without the archive, files come from the plain file system. It is read
    // from disk as entries are opened, not held whole in memory.
    if (File::loadArchive("data.qzz", 0))
        logInfo("File::loadArchive( ^B%s^^ )\f", "data.qzz");
    if (ps_loadLanguage() != 1)
        return -4;
    if (!ps_startApplication(application))
        return -5;
    return 0;
}

void enEndLoop()
{
    ps_endApplication(g_startup.running);
    if (g_startup.running)
        g_startup.running->shutdown();
}

int enShutdown()
{
    State::s_terminate();
    memoryManager()->report(1, 0);
    DynamicLibrary::destroyAll();
    Application::onExit(g_startup.running);
    Application::exitPlatform(g_startup.running);
    // Read last, after the application's exit calls have run.
    return ps_getExitCode();
}
