/*
 * Puts a scripted engine behind the shell: the functions in kFake record calls in a trace and take
 * their answers from one global ShellEngine that the tests fill in. SetUp creates that state and
 * installs the table, runShell starts the shell on a clock that moves only when the shell waits,
 * and TearDown takes both away.
 */
#include "tests/shell/shellfixture.h"

#include <algorithm>

#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/memorymanager.h"
#include "platform/gl/glview.h"
#include "shell/ios_appdelegate.h"
#include "shell/ios_eaglview.h"

namespace {

// The engine sets its heaps up at start-up; the graphics driver needs them.
const int s_heapsReady = memoryManager()->initialize();

ShellEngine* s_engine = nullptr;

int initialize()
{
    shellEngine().trace.push_back("initialize");
    if (shellEngine().onInitialize)
        shellEngine().onInitialize();
    return shellEngine().initializeResult;
}

void endLoop()
{
    shellEngine().trace.push_back("endLoop");
    shellEngine().exists = false;
}

int shutdown()
{
    shellEngine().trace.push_back("shutdown");
    return shellEngine().exitCode;
}

Application* application()
{
    return &shellEngine().application;
}

bool exists()
{
    return shellEngine().exists;
}

void pauseClients()
{
    shellEngine().trace.push_back("pause");
}

void quitClients()
{
    shellEngine().trace.push_back("quit");
    ShellApplication& app = shellEngine().application;
    if (app.quitsTaken > 0)
        --app.quitsTaken;
    else
        app.quitting = true;
}

void saveServer()
{
    shellEngine().trace.push_back("save");
}

bool loading()
{
    return shellEngine().loading && shellEngine().loading();
}

// Filled by position. Several entries share a signature, so two swapped names would still compile
// and merely record the wrong call.
const iOS_EngineCalls kFake = {
    initialize, endLoop, shutdown, application, exists, pauseClients, quitClients, saveServer, loading};

}  // namespace

int ShellApplication::update()
{
    ++updates;
    if (iOS_AppDelegate* delegate = iOS_AppDelegate::s_instance()) {
        delegate->glView()->setCurrentContext();
        delegate->glView()->swapBuffers();
    }
    const auto at = atFrame.find(updates);
    if (at != atFrame.end())
        at->second();
    // With quitFrames at 1 the first quitting update returns 1 and the second 0. The counter is
    // then -1, the value that means never ending, so the caller must stop at the first 0.
    if (quitting)
        return quitFrames >= 0 && --quitFrames < 0 ? 0 : 1;
    return endAtFrame > 0 && updates >= endAtFrame ? 0 : 1;
}

int ShellEngine::count(const std::string& call) const
{
    return static_cast<int>(std::count(trace.begin(), trace.end(), call));
}

ShellEngine& shellEngine()
{
    return *s_engine;
}

// References from shellEngine() dangle after this.
void resetShellEngine()
{
    delete s_engine;
    s_engine = new ShellEngine();
}

void ShellTest::SetUp()
{
    (void)s_heapsReady;
    resetShellEngine();
    iOS_setEngineCalls(&kFake);
    ps_setDevice(true, false);
    ps_setScreenRotation(0.0f);
}

void ShellTest::TearDown()
{
    // Uninstalled before the engine is deleted, because the fakes dereference it unchecked.
    iOS_setEngineCalls(nullptr);
    ps_setDevice(false, false);
    ps_setScreenRotation(0.0f);
    delete s_engine;
    s_engine = nullptr;
}

std::string ShellTest::glProblem()
{
    pg::GLView probe;
    return probe.create(4, 4) ? std::string() : std::string(probe.error());
}

int ShellTest::runShell(int maxFrames)
{
    iOS_ShellOptions options;
    options.maxFrames = maxFrames;
    options.clock = [this] { return now; };
    options.wait = [this](double seconds) {
        ++waits;
        // Runs before the clock moves, so onWait still sees the time at which the wait began.
        if (onWait)
            onWait(seconds);
        now += seconds;
        waited += seconds;
    };
    return iOS_ApplicationMain(options);
}
