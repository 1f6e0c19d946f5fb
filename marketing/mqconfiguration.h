#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pf {
class RunLoop;
}

// What the device reports with every request.
struct MQDeviceFacts {
    std::string deviceIdentifier;
    std::string hardware;
    std::string systemName;
    std::string systemVersion;
    int idiom = 0;  // 0 phone, 1 pad
    int connection = 0;  // 0 none, 1 cellular, 2 Wi-Fi
    std::vector<std::string> languages;  // preferred first

    // Read from the platform at each call.
    static MQDeviceFacts fromPlatform();
};

// Process-wide settings of the client. The program fills them from its
// bundle values at start-up; tests point them at a loopback server.
class MQConfiguration {
public:
    // Plain HTTP base URLs without a trailing slash.
    static std::string apiBaseURL();
    static void setApiBaseURL(const std::string& url);
    static std::string mediaBaseURL();
    static void setMediaBaseURL(const std::string& url);

    static std::string bundleIdentifier();
    static void setBundleIdentifier(const std::string& identifier);
    // Nothing when the bundle has no version.
    static std::optional<std::string> bundleVersion();
    static void setBundleVersion(const std::optional<std::string>& version);

    // Facts of the platform unless overridden.
    static MQDeviceFacts deviceFacts();
    static void setDeviceFacts(const std::optional<MQDeviceFacts>& facts);

    // Requests answer on this loop; the main loop unless set.
    static pf::RunLoop& runLoop();
    static void setRunLoop(pf::RunLoop* loop);

    static double requestTimeout();  // 10 seconds unless set
    static void setRequestTimeout(double seconds);

    // Host suffix of the application store whose links the URL loader opens
    // as they are; empty (the default) when the platform has no store.
    static std::string appStoreHost();
    static void setAppStoreHost(const std::string& host);
    // Whether the shell hides the status bar (the game does); the overlay's
    // geometry leaves 20 points for a visible one.
    static bool statusBarHidden();
    static void setStatusBarHidden(const bool& hidden);
};
