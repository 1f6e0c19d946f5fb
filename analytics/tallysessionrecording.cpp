// Recording events, errors, page views and user attributes.
#include <cmath>
#include <ctime>
#include <mutex>

#include "analytics/tallyautoincrement.h"
#include "analytics/tallyprotocoldata.h"
#include "analytics/tallysession.h"
#include "analytics/tallyutil.h"

namespace {

const int32_t kErrorCounter = 1;
const double kPageViewGapSeconds = 0.3;

std::string describeParameters(const std::optional<TallyEvent::Parameters>& p)
{
    if (!p)
        return "(null)";
    std::string out = "{";
    // One pair gives "{ key = value; }", an empty map "{ }", and an absent one "(null)" above, so
    // the log distinguishes the last two.
    for (const auto& [key, value] : *p)
        out += " " + key + " = " + TallyUtil::describe(value) + ";";
    return out + " }";
}

// January 1 of the year, local midnight, in the process's time zone.
pf::Date firstOfYear(int year)
{
    // Zeroing also sets the month to January, which counts from 0. The -1 below lets mktime work
    // out whether daylight saving applies on that day.
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    return pf::Date {double(mktime(&tm))};
}

int localYear(const pf::Date& date)
{
    // Rounding down matters before 1970: -0.5 has to become -1, still in 1969 UTC, where a plain
    // cast would give 0 and the year 1970.
    const time_t t = time_t(std::floor(date.seconds));
    struct tm tm;
    localtime_r(&t, &tm);
    return tm.tm_year + 1900;
}

}  // namespace

// Keeps two records under separate limits: a count per event name and a log entry per occurrence.
// An event can be counted without being logged, and whenever one is missing from the log
// eventLogComplete_ turns false.
void TallySession::recordEvent(const std::string& name, const std::optional<Parameters>& parameters, bool timed)
{
    const std::string params = describeParameters(parameters);
    TallyUtil::log("TallyAnalytics: Recording event eventName[%s] with parameters[%s]", name.c_str(), params.c_str());
    // Exactly kMaxEventParameters parameters still pass. A refused event touches neither the
    // counts nor the log.
    if (name.empty() || (parameters && parameters->size() > size_t(kMaxEventParameters))) {
        eventLogComplete_ = false;
        TallyUtil::log(
            "TallyAnalytics: Event eventName[%s] with parameters[%s] not recorded", name.c_str(), params.c_str());
    } else {
        auto count = eventCounts_.find(name);
        // A name already known goes on counting when the table is full; just new names are turned
        // away. The lookup comes first because the increment below inserts a missing name.
        const bool counted = count != eventCounts_.end() || eventCounts_.size() < size_t(kMaxEventNames);
        if (counted) {
            const int32_t n = ++eventCounts_[name];
            TallyUtil::log("TallyAnalytics: Event count for eventName[%s] updated to count[%d]", name.c_str(), n);
        }
        // An uncounted name is not logged either, so each logged event has its name in
        // eventCounts_.
        if (counted && eventLog_.size() < size_t(kMaxLoggedEvents) && eventLoggingEnabled_) {
            eventLog_.emplace_back(name, timed, parameters);
            TallyUtil::log("TallyAnalytics: Event log for eventName[%s] updated", name.c_str());
        } else {
            eventLogComplete_ = false;
        }
    }
    TallyUtil::log(
        "TallyAnalytics: Recording event eventName[%s] with parameters[%s] complete", name.c_str(), params.c_str());
}

void TallySession::endTimedEvent(const std::string& name, const std::optional<Parameters>& parameters)
{
    // Taken once, so that all events closed by this call share the same end time.
    const pf::Date now = TallyUtil::now();
    // Closes each open event of that name, not just the latest. Parameters given here take the
    // place of those from the start; without any, the earlier ones stay.
    for (TallyEvent& e : eventLog_) {
        if (!e.isUnterminated() || e.name() != name)
            continue;
        e.setEnded(now);
        if (parameters)
            e.setParameters(parameters);
        TallyUtil::log(
            "TallyAnalytics: event named[%s] ended at %s", name.c_str(), TallyUtil::describeDate(now).c_str());
    }
}

void TallySession::endTimedEvents()
{
    const std::string end = endTime_ ? TallyUtil::describeDate(*endTime_) : "(null)";
    TallyUtil::log("TallyAnalytics: ending all unterminated timed events with _endTime[%s]...", end.c_str());
    for (TallyEvent& e : eventLog_) {
        // Events ended here before are taken again, so a second call with a later endTime_ moves
        // their end along, while those ended through endTimedEvent keep theirs. endTime_ should be
        // set first, since the events receive whatever it holds, even nothing.
        if (!e.isUnterminated() && !e.automaticallyEnded())
            continue;
        e.setEnded(endTime_);
        e.setAutomaticallyEnded(true);
        TallyUtil::log("TallyAnalytics: forcefully terminated event named[%s]", e.name().c_str());
    }
    TallyUtil::log("TallyAnalytics: ...finished ending un-ended timed events.");
}

void TallySession::recordError(const std::string& id, const std::string& message, const std::exception* e)
{
    const std::string text = e ? TallyUtil::exceptionName(*e) + ": " + e->what() : "nil";
    // One format serves both log lines: the last placeholder is empty before recording and "
    // complete" after it.
    const char* line = "TallyAnalytics: Recording error id[%s] with message[%s] and exception[%s]%s";
    TallyUtil::log(line, id.c_str(), message.c_str(), text.c_str(), "");
    recordErrorString(id, message, text);
    TallyUtil::log(line, id.c_str(), message.c_str(), text.c_str(), " complete");
}

void TallySession::recordError(const std::string& id, const std::string& message, const TallyError* error)
{
    const std::string text = error ? error->localizedDescription + ": " + error->localizedFailureReason : "nil";
    const char* line = "TallyAnalytics: Recording error id[%s] with message[%s] and error[%s]%s";
    TallyUtil::log(line, id.c_str(), message.c_str(), text.c_str(), "");
    recordErrorString(id, message, text);
    TallyUtil::log(line, id.c_str(), message.c_str(), text.c_str(), " complete");
}

void TallySession::recordErrorString(
    const std::string& id, const std::string& message, const std::string& exceptionText)
{
    // Counted even when the store is full, so the total can exceed the number of stored entries.
    ++totalErrorCount_;
    if (errors_.size() < size_t(kMaxStoredErrors)) {
        // Drawn only for an error that will be stored, so a dropped one uses up no sequence
        // number.
        const int32_t sequence = TallyAutoIncrement::instance().nextCountFor(kErrorCounter);
        errors_.push_back(ErrorEntry {sequence, TallyUtil::now(), id, message, exceptionText});
        TallyUtil::log("TallyAnalytics: Error id[%d] updated", sequence);
    } else {
        TallyUtil::log("TallyAnalytics: Error id[%s] not recorded", id.c_str());
    }
    // Saved for a dropped error too, since the total has changed.
    saveToDisk();
}

void TallySession::maybeIncrementPageView()
{
    // Process-wide on purpose: a new session does not reset the gap.
    static std::mutex lock;
    static std::optional<pf::Date> lastCounted;
    const pf::Date now = TallyUtil::now();
    std::lock_guard<std::mutex> guard(lock);
    // The gap runs from the last counted view, not the last call: calls at 0.0, 0.2 and 0.4
    // seconds count the first and third. The lock joins test and update, so two threads cannot
    // both count within one gap.
    if (lastCounted && now.seconds - lastCounted->seconds <= kPageViewGapSeconds)
        return;
    ++pageViewCount_;
    lastCounted = now;
}

void TallySession::setUserID(const std::string& userID)
{
    TallyUtil::log("TallyAnalytics: Set userID[%s]", userID.c_str());
    userID_ = userID;
}

void TallySession::setGender(const std::string& gender)
{
    // The match is exact: "M", "male" and an empty text give -1, which also replaces an earlier
    // value.
    gender_ = gender == "m" ? 1 : gender == "f" ? 0 : -1;
    TallyUtil::log("given gender [%s], _gender = [%d]", gender.c_str(), gender_);
}

void TallySession::setAge(int32_t age)
{
    // An age out of range leaves the previous value in place.
    if (age < 1 || age > 150)
        return;
    // The age is kept as a date: 30 set during 2024 becomes January 1, 1994, whatever the actual
    // birthday.
    age_ = firstOfYear(localYear(TallyUtil::now()) - age);
    TallyUtil::log("TallyAnalytics: set age to [%s]", TallyUtil::describeDate(*age_).c_str());
}

void TallySession::setEventLoggingEnabled(bool enabled)
{
    TallyUtil::log("TallyAnalytics: Event logging enabled[%d]", int(enabled));
    // Counting by name continues while logging is off, but each event recorded then marks the log
    // incomplete.
    eventLoggingEnabled_ = enabled;
}

void TallySession::setLatitude(double latitude, double longitude, float horizontalAccuracy, float verticalAccuracy)
{
    latitude_ = reduceLocationPrecision(latitude);
    longitude_ = reduceLocationPrecision(longitude);
    // Absolute values keep a negative accuracy from cancelling the other: 10 and -20 give 15, not
    // -5.
    const double accuracy = (std::fabs(double(horizontalAccuracy)) + std::fabs(double(verticalAccuracy))) / 2.0;
    accuracy_ = float(reduceLocationPrecision(accuracy));
    TallyUtil::log("TallyAnalytics: New location set with lat[%f] long[%f] accuracy[%f]", latitude_, longitude_,
        double(accuracy_));
    saveToDisk();
}

double TallySession::reduceLocationPrecision(double x)
{
    // Truncation to a 32-bit count of thousandths; out-of-range values
    // saturate instead of converting undefined.
    double scaled = std::trunc(x * 1000.0);
    // NaN fails both range comparisons below and would reach the integer conversion, so it is
    // replaced first.
    if (std::isnan(scaled))
        scaled = 0;
    if (scaled > 2147483647.0)
        scaled = 2147483647.0;
    if (scaled < -2147483648.0)
        scaled = -2147483648.0;
    return double(int32_t(scaled)) / 1000.0;
}
