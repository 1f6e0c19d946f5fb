#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "analytics/tallyerror.h"
#include "analytics/tallyevent.h"

namespace pa {
class ViewController;
}
class TallyPageViewDelegate;

// The analytics client's one entry: class operations only. It starts the
// agent once per process, follows the application's life notices to pause,
// resume and end sessions, forwards recording to the current session and
// keeps the process-wide settings. No operation raises or reports failure.
class TallyAnalytics {
public:
    using Parameters = TallyEvent::Parameters;
    // Runs a task on a new thread of its own that nobody joins.
    using ThreadStarter = std::function<void(std::function<void()>)>;

    static const int32_t kDefaultSessionContinueSeconds = 10;

    // --- session control
    static void startSession(const std::string& apiKey);
    static void createAndSendSession();
    static void pauseSession();  // on will-resign-active
    static void resumeSession();  // on did-become-active
    static void endSession();  // on will-terminate

    // --- recording (no effect without a current session)
    static void logEvent(const std::string& name);
    static void logEvent(const std::string& name, const Parameters& parameters);
    static void logEvent(const std::string& name, bool timed);
    static void logEvent(const std::string& name, const Parameters& parameters, bool timed);
    static void endTimedEvent(const std::string& name, const std::optional<Parameters>& parameters);
    static void logError(const std::string& errorID, const std::string& message, const std::exception* exception);
    static void logError(const std::string& errorID, const std::string& message, const TallyError* error);
    static void logPageView();
    // Counts the screens a navigation or tab-bar controller shows; nullptr
    // (and nothing changed) for any other controller.
    static TallyPageViewDelegate* logAllPageViews(pa::ViewController* controller);
    static void setLatitude(double latitude, double longitude, float horizontalAccuracy, float verticalAccuracy);

    // --- session settings: kept for every later session and forwarded to the current one
    static void setUserID(const std::string& userID);
    static void setGender(const std::string& gender);
    static void setAge(int32_t age);
    static void setEventLoggingEnabled(bool enabled);
    static void setSessionReportsOnCloseEnabled(bool enabled);
    static void setSessionReportsOnPauseEnabled(bool enabled);
    static void setSessionContinueSeconds(int32_t seconds);
    static void setMaxSessionsSaved(int32_t count);

    // --- agent settings
    static void setAppVersion(const std::string& version);
    static std::optional<std::string> appVersion();
    static std::string getTallyAgentVersion();
    static void setDebugLogEnabled(bool enabled);
    static void setShowErrorInLogEnabled(bool enabled);
    // The report endpoints come from the program's configuration; until set
    // both are empty and no report leaves the device. Setting them makes
    // the plain one the server URL.
    static void setDefaultServerURLs(const std::string& plain, const std::string& secure);
    static void setServerURL(const std::string& url);
    static std::string serverURL();
    static void setSecureTransportEnabled(bool enabled);
    static void setSavedResponseURL(const std::string& url);
    static std::optional<std::string> savedResponseURL();
    static void setAppRingEnabled(bool enabled);
    static void setVideoAdsEnabled(bool enabled);
    static void setAdSpotEnabled(bool enabled);
    static void setRevisitEnabled(bool enabled);
    static bool appRingEnabled();
    static bool videoAdsEnabled();
    static bool adSpotEnabled();
    static bool revisitEnabled();
    static bool udidEnabled() { return true; }
    static bool sendUsageInfo() { return true; }
    static void stopBackgroundTask();

    // --- process
    // How sending threads are started; empty: a detached std::thread.
    static void setThreadStarter(ThreadStarter starter);
    // Forgets the agent and its settings and stops observing, as a new
    // process would start.
    static void resetProcessState();
};
