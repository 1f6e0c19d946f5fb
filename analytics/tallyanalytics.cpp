/*
 * Serves as the static front of the analytics client, keeping process-wide settings in one
 * mutex-guarded object and passing recorded events to whichever session is current. A first start
 * stores the key, brings up the heartbeat and the file cache, opens a session and then registers
 * for the application's notices. Those notices drive the rest: a pause stamps the time and hands a
 * finished record to a sending thread, and a resume continues the session or replaces it,
 * depending on how long the pause lasted. Each new session has the stored settings replayed into
 * it through the public setters.
 */
#include "analytics/tallyanalytics.h"

#include <mutex>
#include <thread>
#include <vector>

#include "analytics/tallyautoincrement.h"
#include "analytics/tallyfilecache.h"
#include "analytics/tallyheartbeater.h"
#include "analytics/tallypageviewdelegate.h"
#include "analytics/tallyprotocoldata.h"
#include "analytics/tallysession.h"
#include "analytics/tallyutil.h"
#include "platform/app/alert.h"
#include "platform/app/backgroundtasks.h"
#include "platform/foundation/appnotices.h"
#include "platform/foundation/notificationcenter.h"

namespace {

const double kHeartBeatSeconds = 1.0;

// Holds the values in force before any setter runs, and assigning a fresh Settings() in
// resetProcessState brings them back. The optional fields tell "not set" apart from an empty
// string, which lets createAndSendSession skip a user ID or gender nobody gave.
struct Settings {
    std::optional<std::string> appVersion;
    std::string apiKey;
    std::optional<std::string> userID;
    std::optional<std::string> gender;
    int32_t age = -1;
    bool reportsOnClose = true;
    bool reportsOnPause = true;
    bool eventLogging = true;
    int32_t continueSeconds = TallyAnalytics::kDefaultSessionContinueSeconds;
    // Empty until the first pause; resumeSession measures the length of the pause from it.
    std::optional<pf::Date> pauseDate;
    // Both 0 and BackgroundTasks::kInvalid mean there is no task to end.
    pa::BackgroundTasks::Id backgroundTask = 0;
    std::string plainURL, secureURL;
    std::string serverURL;
    std::optional<std::string> savedResponseURL;
    bool appRing = false, videoAds = false, adSpot = false, revisit = false;
};

// The two mutexes are taken one after the other, not nested, so there is no lock order to keep.
// Neither is recursive: calling read() or write() while holding the settings mutex would deadlock.
struct ClassState {
    std::mutex startLock;  // only the test-and-set of the started flag
    bool started = false;
    // Settings are read by sending threads: short holds, never while calling out.
    std::mutex mutex;
    Settings settings;
    std::vector<uint64_t> observers;
    TallyAnalytics::ThreadStarter starter;
};

ClassState& state()
{
    static ClassState* s = new ClassState();  // read by sending threads at exit
    return *s;
}

// Returns a copy, so the caller holds no reference into the settings once the lock is released.
// The member pointer picks the field and T follows from it.
template <class T> T read(T Settings::*field)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().settings.*field;
}

// T is deduced from both arguments and they must agree, which is why callers setting an optional
// field wrap the value in std::optional themselves.
template <class T> void write(T Settings::*field, const T& value)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().settings.*field = value;
}

// Runs the body on the current session and skips it when there is none. The local shared_ptr keeps
// that session alive until the body returns, even if another thread replaces the current one
// meanwhile.
template <class F> void forward(F&& body)
{
    TallyUtil::guarded([&] {
        if (const std::shared_ptr<TallySession> session = TallySession::currentSession())
            body(*session);
    });
}

// Copies the starter under the lock but calls it after the lock is released. A starter that ran
// the task at once would otherwise deadlock as soon as the task read a setting. Nobody joins the
// default thread, so a task must own whatever it captures.
void startThread(std::function<void()> task)
{
    TallyAnalytics::ThreadStarter starter;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        starter = state().starter;
    }
    if (starter)
        starter(std::move(task));
    else
        std::thread(std::move(task)).detach();
}

void showAlert(const char* message)
{
    pa::Alert::show("", message, "Cancel");
}

}  // namespace

// --- session control

void TallyAnalytics::startSession(const std::string& apiKey)
{
    {
        // Of two threads starting at once, only one can find the flag clear. It is set before the
        // work below begins and only resetProcessState clears it, so later calls are refused even
        // if that work stops partway.
        std::lock_guard<std::mutex> lock(state().startLock);
        if (state().started) {
            TallyUtil::log("TallyAnalytics: startSession called already. Returning.");
            showAlert("startSession has been called already. It should only be called once.");
            return;
        }
        TallyUtil::log("TallyAnalytics: startSession called for the first time");
        state().started = true;
    }
    TallyUtil::guarded([&] {
        TallyUtil::log("TallyAnalytics: Start session called with apiKey[%s]", apiKey.c_str());
        std::string key;
        // Drops every space, inner ones included, while tabs and line breaks stay: " AB C "
        // becomes "ABC".
        for (char c : apiKey)
            if (c != ' ')
                key += c;
        TallyUtil::log("TallyAnalytics: Trim white space and use apiKey[%s]", key.c_str());
        // Must come before createAndSendSession, which takes the key from the settings rather than
        // from an argument.
        write(&Settings::apiKey, key);
        TallyHeartBeater::createAndStartInstance(kHeartBeatSeconds);
        TallyFileCache::createInstanceWithApiKey(key, TallySession::getAgentVersion());
        createAndSendSession();
        pf::NotificationCenter& center = pf::NotificationCenter::defaultCenter();
        // Observers are added after the first session is created, so their handlers do not run
        // ahead of it. The ids are gathered without holding the settings mutex, then stored so
        // that resetProcessState can remove them.
        const uint64_t ids[] = {
            center.addObserver(pf::AppNotices::kWillTerminate, nullptr, [](const pf::Notification&) { endSession(); }),
            center.addObserver(
                pf::AppNotices::kWillResignActive, nullptr, [](const pf::Notification&) { pauseSession(); }),
            center.addObserver(
                pf::AppNotices::kDidBecomeActive, nullptr, [](const pf::Notification&) { resumeSession(); }),
        };
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            state().observers.insert(state().observers.end(), std::begin(ids), std::end(ids));
        }
        TallyUtil::log("TallyAnalytics: Finish starting session with apiKey[%s]", key.c_str());
    });
}

// Opens a session, gives it the stored settings and starts a sending thread. It runs at the first
// start and again when a resume comes too late to continue the old session.
void TallyAnalytics::createAndSendSession()
{
    TallyUtil::guarded([] {
        TallySession::createActiveTallySession(read(&Settings::apiKey));
        // Works from one copy taken under the lock, because the setters below lock the same mutex
        // themselves. Each of them also writes its value back to the settings, which leaves the
        // stored value as it was in the copy.
        Settings s;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            s = state().settings;
        }
        setSessionReportsOnCloseEnabled(s.reportsOnClose);
        setSessionReportsOnPauseEnabled(s.reportsOnPause);
        setEventLoggingEnabled(s.eventLogging);
        // Age has no unset state of its own, so the default of -1 is passed on too, unlike the
        // user ID and gender below.
        setAge(s.age);
        if (s.userID)
            setUserID(*s.userID);
        if (s.gender)
            setGender(*s.gender);
        startThread([] { TallySession::sendSessionsToServerForAppRing(); });
    });
}

void TallyAnalytics::pauseSession()
{
    TallyUtil::guarded([] {
        // Stamped before the session is looked up, so the time of the pause is kept even when
        // there is nothing to pause.
        write(&Settings::pauseDate, std::optional<pf::Date>(TallyUtil::now()));
        const std::shared_ptr<TallySession> session = TallySession::currentSession();
        if (!session)
            return;
        session->pauseSession();
        session->endSessionAndSend(false, false);
        // With pause reports off, the session has still been paused and ended by the two calls
        // above; only the background task and the sending thread are skipped.
        if (!session->sessionReportsOnPauseEnabled())
            return;
        if (pa::BackgroundTasks::supported()) {
            // Ends a task left from an earlier pause before its id is overwritten. If id 5 were
            // still stored when begin returned 6, nothing would remember to end 5.
            stopBackgroundTask();
            TallyUtil::log("TallyAnalytics: start background task");
            write(&Settings::backgroundTask, pa::BackgroundTasks::begin([] { stopBackgroundTask(); }));
        }
        // Built here, on the pausing thread: the sending thread must not read
        // a session that the game's threads go on recording into.
        const TallySession::Bytes record = session->data();
        // The record is captured by value because the thread may outlive this call.
        startThread([record] { TallySession::sendSessionsToServerForSessionPause(record); });
    });
}

void TallyAnalytics::resumeSession()
{
    TallyUtil::guarded([] {
        const std::shared_ptr<TallySession> session = TallySession::currentSession();
        if (!session)
            return;  // ended: the process is going away
        const int64_t paused = TallyProtocolData::timeIntervalFrom(read(&Settings::pauseDate), TallyUtil::now());
        // In 64 bits: a large continue time must not wrap into a negative limit.
        const int64_t limit = int64_t(read(&Settings::continueSeconds)) * 1000;
        // Both sides are in milliseconds. With the default of 10 seconds the limit is 10000: a
        // pause of 12000 starts a new session, while one of exactly 10000 still continues the old
        // one.
        if (paused > limit) {
            // The old session is saved before createAndSendSession puts a new one in its place;
            // the local shared_ptr keeps the old one alive throughout.
            session->saveSession();
            createAndSendSession();
            // The counters belong to the process, not to a session, so they have to be cleared by
            // hand. The next event recorded is then numbered 1.
            TallyAutoIncrement::instance().resetAll();
        } else {
            session->resumeSession();
        }
    });
}

void TallyAnalytics::endSession()
{
    forward([](TallySession& s) { s.endSession(); });
}

// --- recording

void TallyAnalytics::logEvent(const std::string& name)
{
    // Passing nullopt rather than an empty dictionary records that no parameters were given, a
    // difference TallyEvent preserves in its archived form.
    forward([&](TallySession& s) { s.recordEvent(name, std::nullopt, false); });
}

void TallyAnalytics::logEvent(const std::string& name, const Parameters& parameters)
{
    forward([&](TallySession& s) { s.recordEvent(name, parameters, false); });
}

void TallyAnalytics::logEvent(const std::string& name, bool timed)
{
    forward([&](TallySession& s) { s.recordEvent(name, std::nullopt, timed); });
}

void TallyAnalytics::logEvent(const std::string& name, const Parameters& parameters, bool timed)
{
    forward([&](TallySession& s) { s.recordEvent(name, parameters, timed); });
}

void TallyAnalytics::endTimedEvent(const std::string& name, const std::optional<Parameters>& parameters)
{
    forward([&](TallySession& s) { s.endTimedEvent(name, parameters); });
}

void TallyAnalytics::logError(const std::string& errorID, const std::string& message, const std::exception* exception)
{
    forward([&](TallySession& s) { s.recordError(errorID, message, exception); });
}

void TallyAnalytics::logError(const std::string& errorID, const std::string& message, const TallyError* error)
{
    forward([&](TallySession& s) { s.recordError(errorID, message, error); });
}

void TallyAnalytics::logPageView()
{
    forward([](TallySession& s) { s.maybeIncrementPageView(); });
}

TallyPageViewDelegate* TallyAnalytics::logAllPageViews(pa::ViewController* controller)
{
    // Stays nullptr unless createDelegateOnTarget returns a delegate.
    TallyPageViewDelegate* installed = nullptr;
    TallyUtil::guarded([&] { installed = TallyPageViewDelegate::createDelegateOnTarget(controller); });
    return installed;
}

void TallyAnalytics::setLatitude(double latitude, double longitude, float horizontalAccuracy, float verticalAccuracy)
{
    forward([&](TallySession& s) { s.setLatitude(latitude, longitude, horizontalAccuracy, verticalAccuracy); });
}

// --- session settings

void TallyAnalytics::setUserID(const std::string& userID)
{
    // The stored copy is what createAndSendSession replays into later sessions. Called before
    // startSession, this only stores the value, and the first session picks it up from there.
    TallyUtil::guarded([&] {
        forward([&](TallySession& s) { s.setUserID(userID); });
        TallyUtil::log("TallyAnalytics: setUserID[%s]", userID.c_str());
        write(&Settings::userID, std::optional<std::string>(userID));
    });
}

void TallyAnalytics::setGender(const std::string& gender)
{
    TallyUtil::guarded([&] {
        forward([&](TallySession& s) { s.setGender(gender); });
        TallyUtil::log("TallyAnalytics: setGender[%s]", gender.c_str());
        write(&Settings::gender, std::optional<std::string>(gender));
    });
}

void TallyAnalytics::setAge(int32_t age)
{
    // The write has released the settings mutex by the time forward runs, so the session is not
    // called with it held.
    TallyUtil::guarded([&] {
        write(&Settings::age, age);
        forward([&](TallySession& s) { s.setAge(age); });
    });
}

void TallyAnalytics::setEventLoggingEnabled(bool enabled)
{
    TallyUtil::guarded([&] {
        write(&Settings::eventLogging, enabled);
        forward([&](TallySession& s) { s.setEventLoggingEnabled(enabled); });
    });
}

void TallyAnalytics::setSessionReportsOnCloseEnabled(bool enabled)
{
    TallyUtil::guarded([&] {
        write(&Settings::reportsOnClose, enabled);
        forward([&](TallySession& s) { s.setSessionReportsOnCloseEnabled(enabled); });
    });
}

void TallyAnalytics::setSessionReportsOnPauseEnabled(bool enabled)
{
    TallyUtil::guarded([&] {
        write(&Settings::reportsOnPause, enabled);
        forward([&](TallySession& s) { s.setSessionReportsOnPauseEnabled(enabled); });
    });
}

// Takes effect at the next resume and is not sent to the session. With 0 the limit is 0 ms, so a
// pause of 1 ms already starts a new session.
void TallyAnalytics::setSessionContinueSeconds(int32_t seconds)
{
    write(&Settings::continueSeconds, seconds);
}

// This limit lives in TallySession rather than in the settings, so resetProcessState has to
// restore it separately.
void TallyAnalytics::setMaxSessionsSaved(int32_t count)
{
    TallySession::setMaxSessions(count);
}

// --- agent settings

void TallyAnalytics::setAppVersion(const std::string& version)
{
    // Refused with an alert while a session exists. The version is kept twice: in the settings for
    // appVersion() to return, and in TallySession for the sessions to come.
    TallyUtil::guarded([&] {
        if (TallySession::currentSession()) {
            showAlert("TallyAnalytics: Please call setAppVersion before startSession.");
            return;
        }
        TallyUtil::log("TallyAnalytics: setAppVersion[%s]", version.c_str());
        write(&Settings::appVersion, std::optional<std::string>(version));
        TallySession::setExplicitAppVersion(version);
    });
}

std::optional<std::string> TallyAnalytics::appVersion()
{
    return read(&Settings::appVersion);
}
std::string TallyAnalytics::getTallyAgentVersion()
{
    return TallySession::getAgentVersion();
}
void TallyAnalytics::setDebugLogEnabled(bool enabled)
{
    TallyUtil::setDebugLogEnabled(enabled);
}
void TallyAnalytics::setShowErrorInLogEnabled(bool enabled)
{
    TallyUtil::setShowErrorInLogEnabled(enabled);
}

void TallyAnalytics::setDefaultServerURLs(const std::string& plain, const std::string& secure)
{
    {
        // Both URLs change under one lock, so a reader cannot see a new one paired with an old
        // one. The lock must end before setServerURL, which takes the same mutex again.
        std::lock_guard<std::mutex> lock(state().mutex);
        state().settings.plainURL = plain;
        state().settings.secureURL = secure;
    }
    setServerURL(plain);
}

void TallyAnalytics::setServerURL(const std::string& url)
{
    TallyUtil::guarded([&] { write(&Settings::serverURL, url); });
}

std::string TallyAnalytics::serverURL()
{
    return read(&Settings::serverURL);
}

void TallyAnalytics::setSecureTransportEnabled(bool enabled)
{
    // Copies one of the two configured URLs into the server URL, replacing a value given to
    // setServerURL. The choice itself is not remembered: calling setDefaultServerURLs afterwards
    // makes the plain URL current again.
    TallyUtil::guarded([&] { setServerURL(read(enabled ? &Settings::secureURL : &Settings::plainURL)); });
}

void TallyAnalytics::setSavedResponseURL(const std::string& url)
{
    TallyUtil::guarded([&] { write(&Settings::savedResponseURL, std::optional<std::string>(url)); });
}

std::optional<std::string> TallyAnalytics::savedResponseURL()
{
    return read(&Settings::savedResponseURL);
}

void TallyAnalytics::setAppRingEnabled(bool enabled)
{
    // This flag and the three after it are only stored and read back; they are neither forwarded
    // to the current session nor replayed into a new one.
    write(&Settings::appRing, enabled);
}
void TallyAnalytics::setVideoAdsEnabled(bool enabled)
{
    write(&Settings::videoAds, enabled);
}
void TallyAnalytics::setAdSpotEnabled(bool enabled)
{
    write(&Settings::adSpot, enabled);
}
void TallyAnalytics::setRevisitEnabled(bool enabled)
{
    write(&Settings::revisit, enabled);
}
bool TallyAnalytics::appRingEnabled()
{
    return read(&Settings::appRing);
}
bool TallyAnalytics::videoAdsEnabled()
{
    return read(&Settings::videoAds);
}
bool TallyAnalytics::adSpotEnabled()
{
    return read(&Settings::adSpot);
}
bool TallyAnalytics::revisitEnabled()
{
    return read(&Settings::revisit);
}

// The expiration handler and the sending thread may both call this.
void TallyAnalytics::stopBackgroundTask()
{
    if (!pa::BackgroundTasks::supported())
        return;
    pa::BackgroundTasks::Id task;
    {
        // Reading the id and clearing it form one step under the lock. If two threads arrive while
        // id 7 is stored, the first takes 7 and the second finds kInvalid and returns, so 7 is
        // ended once. The call to end itself is made after the lock is released.
        std::lock_guard<std::mutex> lock(state().mutex);
        task = state().settings.backgroundTask;
        if (task == pa::BackgroundTasks::kInvalid || task == 0)
            return;
        state().settings.backgroundTask = pa::BackgroundTasks::kInvalid;
    }
    TallyUtil::log("TallyAnalytics: stop background task");
    pa::BackgroundTasks::end(task);
}

// --- process

void TallyAnalytics::setThreadStarter(ThreadStarter starter)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().starter = std::move(starter);
}

void TallyAnalytics::resetProcessState()
{
    std::vector<uint64_t> observers;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // The ids are swapped out so that the observers can be removed without holding the mutex
        // that their handlers need.
        observers.swap(state().observers);
        state().settings = Settings();
        state().starter = nullptr;
    }
    for (uint64_t id : observers)
        pf::NotificationCenter::defaultCenter().removeObserver(id);
    {
        // Cleared only after the old observers are gone. A start accepted earlier could leave two
        // sets of observers answering the same notice.
        std::lock_guard<std::mutex> lock(state().startLock);
        state().started = false;
    }
    TallyHeartBeater::dropInstance();
    // The version override and the session limit are held by TallySession, so resetting the
    // settings above did not touch them.
    TallySession::setExplicitAppVersion(std::nullopt);
    TallySession::setMaxSessions(TallySession::kDefaultMaxSessions);
}
