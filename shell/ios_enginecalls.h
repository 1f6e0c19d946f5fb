#pragma once

class Application;

// What the shell calls of the engine. The engine's own entry points unless
// a test hands in others.
struct iOS_EngineCalls {
    int (*initialize)();  // enInitialize
    void (*endLoop)();  // enEndLoop
    int (*shutdown)();  // enShutdown
    // The engine application once its start-up has registered it, else null.
    Application* (*application)();
    // The engine exists: between the application's start-up and the end of the loop.
    bool (*engineExists)();
    void (*pauseClients)();
    void (*quitClients)();
    void (*saveServer)();
    // A client's loader thread is at work (null: never).
    bool (*loading)();
};

const iOS_EngineCalls& iOS_engineCalls();
// Null restores the engine's own.
void iOS_setEngineCalls(const iOS_EngineCalls* calls);
