// Sending reports to the service: one send at a time, never waiting for
// another.
#include <algorithm>

#include "analytics/tallyanalytics.h"
#include "analytics/tallyhttpeater.h"
#include "analytics/tallyhttpresponse.h"
#include "analytics/tallysession.h"
#include "analytics/tallyutil.h"

namespace {

const int32_t kShortTimeout = 5;  // seconds
const int32_t kFullTimeout = 20;
const size_t kMaxRecords = 0xFFFF;  // what one report can count

// Only a 2xx answer means the service took the report: a 3xx the transport
// did not follow (or a 304) delivered nothing, and deleting the saved
// sessions on it would lose them.
bool delivered(const TallyHTTPResponse& response)
{
    return response.statusCode() >= 200 && response.statusCode() < 300;
}

}  // namespace

std::mutex& TallySession::getNetworkLock()
{
    // Made once, whichever thread comes first; never destroyed, as sends
    // may still run while the process exits.
    static std::mutex* lock = new std::mutex();
    return *lock;
}

bool TallySession::sendSessionsToServerWithTimeout(bool withTimeout, bool useWebView, bool requestAppRingAds,
    bool requestVideoAds, bool requestAdSpotAds, bool requestRevisitAds, bool sendCurrentSession,
    const std::optional<Bytes>& currentRecord)
{
    std::unique_lock<std::mutex> lock(getNetworkLock(), std::try_to_lock);
    if (!lock.owns_lock()) {
        TallyUtil::log("Could not acquire network lock. Skipping");
        return false;
    }
    bool ok = false;
    try {
        TallyUtil::log("TallyAnalytics: Sending sessions to server withTimeout[%d]", int(withTimeout));
        std::vector<Bytes> stored = savedSessions().value_or(std::vector<Bytes>());
        if (stored.size() > kMaxRecords)
            stored.resize(kMaxRecords);
        std::vector<ReportElement> sessions(stored.begin(), stored.end());
        const std::shared_ptr<TallySession> current = currentSession();
        if (sendCurrentSession) {
            if (currentRecord)
                sessions.emplace_back(*currentRecord);
            else if (current)
                sessions.emplace_back(std::shared_ptr<const TallySession>(current));
        }
        const TallyHTTPEater::Headers headers {{"Content-Type", "application/octet-stream"}};
        const int32_t timeout = withTimeout ? kShortTimeout : kFullTimeout;

        std::optional<TallyHTTPResponse> response;
        if (const std::optional<std::string> saved = TallyAnalytics::savedResponseURL()) {
            response = TallyHTTPResponse::readFromURL(*saved);
        } else {
            const Bytes body =
                dataForSessions(sessions, requestAppRingAds, requestVideoAds, requestAdSpotAds, requestRevisitAds);
            response = TallyHTTPEater::sendMethod(
                "POST", TallyHTTPEater::urlFromText(TallyAnalytics::serverURL()), body, headers, timeout, useWebView);
            if (response && TallyUtil::isDebugLogEnabled())
                response->saveToDisk();
        }
        ok = response && delivered(*response);
        if (!withTimeout) {
            if (ok) {
                if (current)
                    current->setInternetAvailable(true);
                removeFromSavedSessions(stored);
                setSentSession();
                TallyUtil::log("TallyAnalytics: Sent %d session(s).", int(sessions.size()));
            } else {
                if (current)
                    current->setInternetAvailable(false);
                TallyUtil::log("TallyAnalytics: Could not connect to server.");
            }
        }
    } catch (const std::exception& e) {
        TallyUtil::handleException(e);
        ok = false;
    } catch (...) {
        TallyUtil::handleException(std::string("unknown exception while sending"));
        ok = false;
    }
    return ok;
}

void TallySession::sendSessionsToServerForAppRing()
{
    sendSessionsToServerWithTimeout(false, false, TallyAnalytics::appRingEnabled(), TallyAnalytics::videoAdsEnabled(),
        TallyAnalytics::adSpotEnabled(), TallyAnalytics::revisitEnabled(), false);
}

void TallySession::sendSessionsToServerForSessionPause(const std::optional<Bytes>& currentRecord)
{
    sendSessionsToServerWithTimeout(true, false, false, false, false, false, true, currentRecord);
    // Also when the send was skipped: the task has nothing left to wait for.
    TallyAnalytics::stopBackgroundTask();
}

void TallySession::sendSessionsToServerForEndOfSession()
{
    sendSessionsToServerWithTimeout(true, false, false, false, false, false, true);
}
