#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analytics/tallyerror.h"
#include "analytics/tallyevent.h"
#include "platform/foundation/value.h"

// One analytics session: its lifecycle, what it records, its archived form,
// its report record and the files that keep sessions between launches.
class TallySession {
public:
    using Bytes = std::vector<uint8_t>;
    using Parameters = TallyEvent::Parameters;

    struct ErrorEntry {
        int32_t sequence = 0;
        pf::Date date;
        std::string id, message, exception;
        bool operator==(const ErrorEntry& o) const;
    };

    static const int kMaxEventNames = 100;
    static const int kMaxLoggedEvents = 1000;
    static const int kMaxEventParameters = 10;
    static const int kMaxStoredErrors = 10;
    static const int kDefaultMaxSessions = 50;

    // --- class state and lifecycle
    static std::string getAgentVersion();  // "78"
    static std::shared_ptr<TallySession> createActiveTallySession(const std::string& apiKey);
    static std::shared_ptr<TallySession> currentSession();
    static void setCurrentSession(std::shared_ptr<TallySession> session);
    // The application version new sessions get: the bundle's, unless an
    // explicit one was set.
    static void setBundleVersion(const std::string& version);
    static void setExplicitAppVersion(const std::optional<std::string>& version);

    // --- sending reports (one at a time; a send that finds another running is dropped)
    static std::mutex& getNetworkLock();
    // Answers whether the report was posted (or a saved response read) and,
    // for a full send, delivered.
    static bool sendSessionsToServerWithTimeout(bool withTimeout, bool useWebView, bool requestAppRingAds,
        bool requestVideoAds, bool requestAdSpotAds, bool requestRevisitAds, bool sendCurrentSession,
        const std::optional<Bytes>& currentRecord = std::nullopt);
    static void sendSessionsToServerForAppRing();
    // currentRecord: the paused session's record as it was at the pause;
    // without it the current session's record is built now.
    static void sendSessionsToServerForSessionPause(const std::optional<Bytes>& currentRecord = std::nullopt);
    static void sendSessionsToServerForEndOfSession();

    TallySession(const std::string& apiKey, const std::string& appVersion);

    void pauseSession();
    void resumeSession();
    void endSession() { endSessionAndSend(true, true); }
    void endSessionAndSend(bool send, bool removeCurrentSession);
    void saveSession();

    int64_t sessionLength() const;  // ms; -1 without end time
    int64_t timeIntervalSinceSessionStart(const pf::Date& date) const;

    // --- recording
    void recordEvent(const std::string& name, const std::optional<Parameters>& parameters, bool timed = false);
    void endTimedEvent(const std::string& name, const std::optional<Parameters>& parameters);
    void endTimedEvents();
    void recordError(const std::string& id, const std::string& message, const std::exception* e);
    void recordError(const std::string& id, const std::string& message, const TallyError* error);
    void recordErrorString(const std::string& id, const std::string& message, const std::string& exceptionText);
    void maybeIncrementPageView();
    void setUserID(const std::string& userID);
    std::string userID() const { return userID_.value_or(std::string()); }
    void setGender(const std::string& gender);
    void setAge(int32_t age);
    void setEventLoggingEnabled(bool enabled);
    void setLatitude(double latitude, double longitude, float horizontalAccuracy, float verticalAccuracy);
    static double reduceLocationPrecision(double x);

    // --- archive and record
    pf::Value encode() const;
    // nullptr when the value is no session or of another serialization version.
    static std::shared_ptr<TallySession> decode(const pf::Value& archived);
    // The report's session record.
    Bytes data() const;

    // --- files
    static std::string filePathDirectory();
    static std::string sessionsFilePath();
    static std::string currentSessionFilePath();
    static std::string sessionSentFilePath();
    static std::string initialTimestampFilePath();
    // The older names without the leading dot, whether or not such a file exists.
    static std::string oldSessionsFilePath();
    static std::string oldCurrentSessionFilePath();
    static std::string oldSessionSentFilePath();
    static std::string oldInitialTimestampFilePath();
    // The list of stored records; nullopt when the file is damaged.
    static std::optional<std::vector<Bytes>> savedSessions();
    static void setSavedSessions(const std::vector<Bytes>& sessions);
    // Takes the records out of the saved list, one stored copy each; records
    // saved meanwhile stay.
    static void removeFromSavedSessions(const std::vector<Bytes>& sent);
    static void addToSavedSessions(const TallySession& session);
    static std::vector<Bytes>& removeOldSessionsIfNecessary(std::vector<Bytes>& sessions);
    static void setMaxSessions(int32_t max);
    static bool sentSession();
    static void setSentSession();
    static pf::Date initialTimestamp();
    void saveToDisk();

    // --- report
    // A report element: a session (its record is built) or a stored record.
    using ReportElement = std::variant<std::shared_ptr<const TallySession>, Bytes>;
    static Bytes dataForSessions(const std::vector<ReportElement>& sessions, bool requestAppRingAds,
        bool requestVideoAds, bool requestAdSpotAds, bool requestRevisitAds);
    static void generateChecksumTable();
    // Appends the CRC-32 of the buffer's bytes, big-endian, and answers it.
    static uint32_t appendSessionsDataChecksum(Bytes& buffer);
    static uint32_t checksum(const uint8_t* bytes, size_t length);

    // --- device identifiers
    static const char* const kIdentifierStoreName;
    static const char* const kIdentifierType;
    enum IdentifierStatus { ID_NOTHING_STORED = 1, ID_VALID = 2, ID_BAD_CHECK = 3, ID_BAD_LENGTH = 4 };
    static std::string devicePlatform();
    static std::string phoneID();
    // "AA:BB:CC:DD:EE:FF" of the primary interface, or "".
    static std::string macText();
    static Bytes getMACBasedUID();
    static Bytes getMACUID();
    static Bytes hashData(const std::string& bytes);
    static std::string generateCFUUID();
    static std::string generateCFUUIDBasedUID();
    static uint32_t generateCFUUIDBasedUIDChecksum(const std::string& text);
    static std::string getCFUUIDBasedUIDWithChecksum(const std::string& text);
    static std::string getCFUUIDBasedUIDAndStatus(int32_t& status);

    // --- accessors
    int32_t serializationVersion() const { return serializationVersion_; }
    const pf::Date& startTime() const { return startTime_; }
    const std::optional<pf::Date>& endTime() const { return endTime_; }
    void setEndTime(const std::optional<pf::Date>& t) { endTime_ = t; }
    const std::optional<pf::Date>& pauseTime() const { return pauseTime_; }
    int64_t totalPauseIntervalMillis() const { return totalPauseIntervalMillis_; }
    double latitude() const { return latitude_; }
    double longitude() const { return longitude_; }
    float accuracy() const { return accuracy_; }
    bool crashed() const { return crashed_; }
    void setCrashed(bool c) { crashed_ = c; }
    const std::string& apiKey() const { return apiKey_; }
    const std::string& appVersion() const { return appVersion_; }
    void setAppVersion(const std::string& v) { appVersion_ = v; }
    const std::map<std::string, int32_t>& eventCounts() const { return eventCounts_; }
    const std::vector<TallyEvent>& eventLog() const { return eventLog_; }
    bool eventLogComplete() const { return eventLogComplete_; }
    const std::vector<ErrorEntry>& errors() const { return errors_; }
    int32_t totalErrorCount() const { return totalErrorCount_; }
    bool eventLoggingEnabled() const { return eventLoggingEnabled_; }
    int32_t pageViewCount() const { return pageViewCount_; }
    void setPageViewCount(int32_t n) { pageViewCount_ = n; }
    const std::string& locale() const { return locale_; }
    const std::string& timeZone() const { return timeZone_; }
    bool internetAvailable() const { return internetAvailable_; }
    void setInternetAvailable(bool a) { internetAvailable_ = a; }
    int32_t gender() const { return gender_; }
    const std::optional<pf::Date>& age() const { return age_; }
    bool sessionReportsOnCloseEnabled() const { return sessionReportsOnCloseEnabled_; }
    void setSessionReportsOnCloseEnabled(bool enabled);
    bool sessionReportsOnPauseEnabled() const { return sessionReportsOnPauseEnabled_; }
    void setSessionReportsOnPauseEnabled(bool enabled);

private:
    TallySession() = default;
    static std::string& processApiKey();  // names the files; set at start
    void reopenProvisionallyEndedEvents();
    static std::string fileName(const char* stem, bool withVersion);
    static std::string fileInFolder(const char* stem, bool withVersion);
    static void markFile(const std::string& path);

    int32_t serializationVersion_ = 0;
    pf::Date startTime_;
    std::optional<pf::Date> endTime_;
    std::optional<pf::Date> pauseTime_;
    int64_t totalPauseIntervalMillis_ = 0;
    double latitude_ = 0, longitude_ = 0;
    float accuracy_ = 0;
    bool crashed_ = false;
    std::string apiKey_;
    std::string appVersion_;
    std::optional<std::string> userID_;
    std::map<std::string, int32_t> eventCounts_;
    std::vector<TallyEvent> eventLog_;
    bool eventLogComplete_ = true;
    std::vector<ErrorEntry> errors_;
    int32_t totalErrorCount_ = 0;
    std::vector<Bytes> adLog_, adSpotAdLog_;
    bool eventLoggingEnabled_ = false;
    bool sessionReportsOnCloseEnabled_ = false;
    bool sessionReportsOnPauseEnabled_ = false;
    int32_t pageViewCount_ = 0;
    std::string locale_;
    std::string timeZone_;
    std::atomic<bool> internetAvailable_ {true};  // written by the sending thread
    int32_t gender_ = -1;
    std::optional<pf::Date> age_;
};
