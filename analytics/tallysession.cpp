/*
 * Runs a session from creation through pause and resume to its end, and keeps the process-wide
 * state new sessions depend on. createActiveTallySession first moves a session left on disk by an
 * earlier run to the saved list, then builds a new one and makes it current. Ending stamps the end
 * time, closes timed events, optionally sends, and optionally moves the session to the saved list.
 * The current session and the version strings share one mutex, since other threads ask for them
 * too.
 */
#include "analytics/tallysession.h"

#include <cstdio>
#include <mutex>

#include "analytics/tallyprotocoldata.h"
#include "analytics/tallyutil.h"
#include "platform/foundation/deviceinfo.h"
#include "platform/foundation/keyedarchive.h"

namespace {

const int kAgentVersion = 78;

// mutex guards the three members below it; the accessors hold it just for the copy or assignment.
struct ClassState {
    std::mutex mutex;
    std::shared_ptr<TallySession> current;
    std::string bundleVersion;
    std::optional<std::string> explicitVersion;
};

ClassState& state()
{
    // Never destroyed: sending threads may still ask for the session at exit.
    static ClassState* s = new ClassState();
    return *s;
}

std::string dateText(const std::optional<pf::Date>& d)
{
    return d ? TallyUtil::describeDate(*d) : std::string("(null)");
}

}  // namespace

// Returns a reference so that createActiveTallySession can assign the key. It has to be set before
// a file path is asked for, because the key is part of the file names.
std::string& TallySession::processApiKey()
{
    static std::string key;
    return key;
}

std::string TallySession::getAgentVersion()
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", kAgentVersion);
    return buf;
}

std::shared_ptr<TallySession> TallySession::currentSession()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Hands out a shared_ptr copy made under the lock, so the caller's session stays alive even if
    // another thread replaces the current one.
    return state().current;
}

void TallySession::setCurrentSession(std::shared_ptr<TallySession> session)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().current = std::move(session);
}

void TallySession::setBundleVersion(const std::string& version)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().bundleVersion = version;
}

void TallySession::setExplicitAppVersion(const std::optional<std::string>& version)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().explicitVersion = version;
}

std::shared_ptr<TallySession> TallySession::createActiveTallySession(const std::string& apiKey)
{
    processApiKey() = apiKey;
    pf::Value archived;
    std::shared_ptr<TallySession> leftOver;
    // This read comes before the new session is built, because that constructor already calls
    // saveToDisk. saveSession removes the file, so one found here belongs to a session that never
    // got that far.
    if (pf::KeyedArchive::readFile(currentSessionFilePath(), archived))
        leftOver = decode(archived);
    if (leftOver) {
        addToSavedSessions(*leftOver);
        TallyUtil::log("TallyAnalytics: Add crashed former session");
    } else {
        // Covers both no file and a file that does not decode; the result is ignored because
        // having nothing to remove is fine.
        std::remove(currentSessionFilePath().c_str());
    }
    std::string version;
    {
        // The inner block releases the mutex before setCurrentSession locks it again; std::mutex
        // is not recursive, so holding it would deadlock.
        std::lock_guard<std::mutex> lock(state().mutex);
        // An explicit version wins even when it is an empty string; only nullopt falls back to the
        // bundle's.
        version = state().explicitVersion.value_or(state().bundleVersion);
    }
    auto session = std::make_shared<TallySession>(apiKey, version);
    setCurrentSession(session);
    TallyUtil::log("TallyAnalytics: Created active session with API[%s]", apiKey.c_str());
    return session;
}

TallySession::TallySession(const std::string& apiKey, const std::string& appVersion)
    : startTime_(TallyUtil::now()),
      apiKey_(apiKey),
      appVersion_(appVersion),
      eventLoggingEnabled_(true),
      sessionReportsOnCloseEnabled_(true),
      locale_(pf::DeviceInfo::localeIdentifier()),
      timeZone_(pf::DeviceInfo::timeZoneName())
{
    generateChecksumTable();
    saveToDisk();
    TallyUtil::log("TallyAnalytics: Initialized session from scratch with startTime[%s]",
        TallyUtil::describeDate(startTime_).c_str());
}

void TallySession::pauseSession()
{
    pauseTime_ = TallyUtil::now();
    saveToDisk();
    TallyUtil::log("TallyAnalytics: Pause session with pauseTime[%s]", dateText(pauseTime_).c_str());
}

void TallySession::resumeSession()
{
    // Without a pause there is nothing to add, so a repeated resume leaves the total alone.
    if (!pauseTime_)
        return;
    const pf::Date now = TallyUtil::now();
    // Must run before the reset below, since a missing date counts as 0. Pauses add up: 2 s and
    // then 3.5 s give 5500.
    totalPauseIntervalMillis_ += TallyProtocolData::timeIntervalFrom(pauseTime_, now);
    pauseTime_.reset();
    reopenProvisionallyEndedEvents();
    saveToDisk();
    TallyUtil::log("TallyAnalytics: Resume session with resumeTime[%s]", TallyUtil::describeDate(now).c_str());
}

// The pause ended open timed events at the pause time; the session goes on,
// so they are open again and a later endTimedEvent finds them.
void TallySession::reopenProvisionallyEndedEvents()
{
    for (TallyEvent& e : eventLog_) {
        // Events ended by an explicit call do not carry this flag and keep their end time.
        if (!e.automaticallyEnded())
            continue;
        e.setEnded(std::nullopt);
        e.setAutomaticallyEnded(false);
    }
}

void TallySession::endSessionAndSend(bool send, bool removeCurrentSession)
{
    // Set first, because sessionLength answers -1 until there is an end time.
    endTime_ = TallyUtil::now();
    TallyUtil::log("TallyAnalytics: Ending session with endTime[%s]", dateText(endTime_).c_str());
    endTimedEvents();
    // Sending comes before saveSession, which clears the current session. With close reports off,
    // the session is still ended and can still be saved.
    if (sessionReportsOnCloseEnabled_ && send)
        sendSessionsToServerForEndOfSession();
    if (removeCurrentSession)
        saveSession();
    TallyUtil::log("TallyAnalytics: Ending session with endTime[%s] complete", dateText(endTime_).c_str());
}

void TallySession::saveSession()
{
    // Stored in the saved list before the file goes, so the session is not dropped in between. A
    // file left behind would be added a second time at the next start.
    addToSavedSessions(*this);
    std::remove(currentSessionFilePath().c_str());
    setCurrentSession(nullptr);
}

int64_t TallySession::sessionLength() const
{
    // The span includes pauses, which are totalled separately: start 100 s and end 160.5 s give
    // 60500 whatever the pause total is.
    return endTime_ ? TallyProtocolData::timeIntervalFrom(startTime_, endTime_) : -1;
}

int64_t TallySession::timeIntervalSinceSessionStart(const pf::Date& date) const
{
    return TallyProtocolData::timeIntervalFrom(startTime_, date);
}

void TallySession::setSessionReportsOnCloseEnabled(bool enabled)
{
    TallyUtil::log("TallyAnalytics: Session reports on close enabled[%d]", int(enabled));
    sessionReportsOnCloseEnabled_ = enabled;
}

void TallySession::setSessionReportsOnPauseEnabled(bool enabled)
{
    TallyUtil::log("TallyAnalytics: Session reports on pause enabled[%d]", int(enabled));
    sessionReportsOnPauseEnabled_ = enabled;
}
