#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/platform/application.h"
#include "shell/ios_applicationmain.h"
#include "shell/ios_enginecalls.h"
#include "tests/engine/platform/logcapture.h"

// An application whose frames are counted and present through the shell's
// view, as the graphics driver does; it ends its loop when told to.
class ShellApplication : public Application {
public:
    int update() override;

    int updates = 0;
    int endAtFrame = 0;  // 0: never by itself
    int quitFrames = 1;  // frames the clients take to end after "Quit"; < 0 never
    int quitsTaken = 0;  // quits a screen takes for its own "Quit" before one ends the clients
    bool quitting = false;
    std::map<int, std::function<void()>> atFrame;  // run during that frame
};

// The engine as the shell sees it: every call traced, in order.
struct ShellEngine {
    int initializeResult = 0;
    int exitCode = 7;
    bool exists = true;
    ShellApplication application;
    std::vector<std::string> trace;
    std::function<void()> onInitialize;
    // The engine says a loader works while this is true.
    std::function<bool()> loading;

    int count(const std::string& call) const;
};
ShellEngine& shellEngine();
// A fresh one, as SetUp makes.
void resetShellEngine();

// The fake engine in place of the real one, a hand-moved clock and a log
// capture; the device is a phone unless a test says otherwise.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Why no OpenGL ES 1.1 context can be made here; empty when one can.
    static std::string glProblem();
    // Runs the shell to its end; → its exit code.
    int runShell(int maxFrames);

    double now = 50.0;
    double waited = 0.0;
    int waits = 0;
    std::function<void(double)> onWait;  // runs before the clock moves
    LogCapture log;
};
