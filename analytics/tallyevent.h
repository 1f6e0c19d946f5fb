/*
 * Describes a logged event that may be a moment or, when timed, a span that stays open until an
 * end date is set. The setters change the fields directly and do not check them against each
 * other.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

// One entry of a session's event log.
class TallyEvent {
public:
    using Parameters = pf::Value::Dictionary;
    static const char* const kClassName;  // "$class" of the archived form

    // Started now, numbered by event-log counter 2.
    explicit TallyEvent(
        const std::string& name, bool timed = false, std::optional<Parameters> parameters = std::nullopt);

    // An untimed event is not unterminated, even though it has no end date.
    bool isUnterminated() const { return timed_ && !ended_; }
    int32_t duration() const;  // ms; 0 unless timed and ended
    int32_t startOffsetFromSessionStart(const pf::Date& sessionStart) const;
    std::vector<uint8_t> dataRelativeToSessionStart(const pf::Date& sessionStart) const;

    pf::Value encode() const;
    // nullopt when the value is not an archived event.
    static std::optional<TallyEvent> decode(const pf::Value& archived);

    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    const pf::Date& started() const { return started_; }
    void setStarted(const pf::Date& started) { started_ = started; }
    const std::optional<pf::Date>& ended() const { return ended_; }
    // Passing nullopt to a timed event opens it again, and its duration goes back to 0.
    void setEnded(const std::optional<pf::Date>& ended) { ended_ = ended; }
    bool timed() const { return timed_; }
    void setTimed(bool timed) { timed_ = timed; }
    const std::optional<Parameters>& parameters() const { return parameters_; }
    void setParameters(const std::optional<Parameters>& p) { parameters_ = p; }
    bool automaticallyEnded() const { return automaticallyEnded_; }
    void setAutomaticallyEnded(bool a) { automaticallyEnded_ = a; }
    int32_t eventLogId() const { return eventLogId_; }
    void setEventLogId(int32_t id) { eventLogId_ = id; }

    bool operator==(const TallyEvent& o) const;
    bool operator!=(const TallyEvent& o) const { return !(*this == o); }

private:
    // Leaves the fields for decode to fill in.
    TallyEvent() = default;

    std::string name_;
    pf::Date started_;
    std::optional<pf::Date> ended_;
    bool timed_ = false;
    bool automaticallyEnded_ = false;
    // Absent and empty parameters compare as different and are archived differently, though both
    // give a count of 0 in the report record.
    std::optional<Parameters> parameters_;
    // Numbers drawn from a fresh counter start at 1.
    int32_t eventLogId_ = 0;
};
