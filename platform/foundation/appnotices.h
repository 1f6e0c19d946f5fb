#pragma once

namespace pf {

// The application's life notices, posted on the default notification centre
// by the program's shell.
class AppNotices {
public:
    static const char* const kDidBecomeActive;  // "ApplicationDidBecomeActiveNotification"
    static const char* const kWillResignActive;  // "ApplicationWillResignActiveNotification"
    static const char* const kWillTerminate;  // "ApplicationWillTerminateNotification"

    static void postDidBecomeActive();
    static void postWillResignActive();
    static void postWillTerminate();
};

}  // namespace pf
