/*
 * Gives the shell its calls into the engine through a table of function pointers, which can be
 * swapped for another. The wrappers look the engine up at every call, because it may not exist yet
 * or any more.
 */
#include "shell/ios_enginecalls.h"

#include "engine/client/enautoplay.h"
#include "engine/runtime/enapplication.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enstartup.h"

namespace {

Application* runningApplication()
{
    return enApplication::s_instance();
}

bool engineExists()
{
    return Engine::s_instance() != nullptr;
}

void pauseClients()
{
    if (Engine* engine = Engine::s_instance())
        engine->pauseClients();
}

void quitClients()
{
    // Nothing plays on in a program asked to end.
    enAutoplay::s_setHalted(true);
    if (Engine* engine = Engine::s_instance())
        engine->quitClients();
}

void saveServer()
{
    if (Engine* engine = Engine::s_instance())
        engine->saveServer();
}

// The shell's "loading" frames: those a fixed-step run's clock waits through.
bool gameClockHeld()
{
    const Engine* engine = Engine::s_instance();
    return engine && engine->gameClockHeld();
}

// Filled by position, so the order must follow the fields of iOS_EngineCalls.
const iOS_EngineCalls kEngine = {enInitialize, enEndLoop, enShutdown, runningApplication, engineExists, pauseClients,
    quitClients, saveServer, gameClockHeld};
const iOS_EngineCalls* s_calls = &kEngine;

}  // namespace

const iOS_EngineCalls& iOS_engineCalls()
{
    return *s_calls;
}

void iOS_setEngineCalls(const iOS_EngineCalls* calls)
{
    // Null restores the built-in table. Only the pointer is kept, so a table passed in must
    // outlive its use.
    s_calls = calls ? calls : &kEngine;
}
