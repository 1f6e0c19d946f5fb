#pragma once

class Application;

// The engine library's four entry points, called by the platform's shell in
// this order over the program's life.

// Sizes the memory heaps, hands argc and argv to the command line and builds
// the state system's tables. → 0, or -1 when no memory category exists.
int enStartup(Application* application, int argc, char** argv);
// Initialises the application, mounts "data.qzz" when it exists, loads the
// language and starts the application.
// → 0; -3 the application did not initialise; -4 no language; -5 the start failed.
int enInitialize();
// Ends the application loop: end banner, preferences saved, the
// application's terminate, then its shutdown.
void enEndLoop();
// Stops the state system, reports the heaps and deletes the modules left.
// → the platform's exit code.
int enShutdown();
