#pragma once

#include <functional>

// How the shell runs; the defaults suit the program.
struct iOS_ShellOptions {
    // The program ends after this many frames; 0 runs until it is quit.
    int maxFrames = 0;
    // Seconds on a monotonic clock; empty: the steady system clock.
    std::function<double()> clock;
    // Called where the shell would wait that many seconds for the next
    // frame or event; empty: waits for the window's events.
    std::function<void(double)> wait;
    // Frames run back to back, and the engine's frame clock reads the frame
    // number: each frame is 1/60 s of game time however long it took (60
    // frames make exactly one second). The clock and wait above are unused.
    bool fixedStep = false;
    // Called with the number of every application frame just before it runs.
    std::function<void(unsigned)> beforeFrame;
};

// The platform's application loop, entered after enStartup: opens the
// window (none without a display), makes the GL view at the screen's pixel
// size as the application's view, installs the OpenGL ES 1 driver, launches
// the game, and runs paced frames and the window's events until the window
// closes, the program is asked to quit, the game ends its loop or the frame
// limit is reached; then terminates the game. → the program's exit code.
int iOS_ApplicationMain(const iOS_ShellOptions& options);
// The frames the game has run: under a fixed step, those drawn while a loader
// worked are left out, as the game's clock leaves them out.
unsigned int iOS_gameFrames();
