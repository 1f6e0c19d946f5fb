/*
 * Builds one event and turns it into two forms: a compact binary record for the report and a keyed
 * value for the archive. The constructor stamps the start time and draws a number from the
 * process-wide counter, while an end date is set later from outside. Times in the binary record
 * are relative to the session's start, so the caller must supply that date. Only the archived form
 * can be read back here.
 */
#include "analytics/tallyevent.h"

#include <algorithm>

#include "analytics/tallyautoincrement.h"
#include "analytics/tallyprotocoldata.h"
#include "analytics/tallyutil.h"

const char* const TallyEvent::kClassName = "TallyEvent";

namespace {

const int32_t kEventLogCounter = 2;

// A missing key reads as false, so an archive without the flag still decodes.
bool flag(const pf::Value& archived, const char* key)
{
    const pf::Value* v = archived.find(key);
    return v && v->asBool();
}

}  // namespace

TallyEvent::TallyEvent(const std::string& name, bool timed, std::optional<Parameters> parameters)
    : name_(name),
      started_(TallyUtil::now()),
      timed_(timed),
      parameters_(std::move(parameters)),
      eventLogId_(TallyAutoIncrement::instance().nextCountFor(kEventLogCounter))
{
}

int32_t TallyEvent::duration() const
{
    if (!timed_ || !ended_)
        return 0;
    // Only the low 32 bits are kept, as the report expects.
    return int32_t(uint32_t(uint64_t(TallyProtocolData::timeIntervalFrom(started_, ended_))));
}

int32_t TallyEvent::startOffsetFromSessionStart(const pf::Date& sessionStart) const
{
    // Milliseconds, cut to 32 bits. An event that started 500 ms before the given date comes out
    // as -500.
    return int32_t(uint32_t(uint64_t(TallyProtocolData::timeIntervalFrom(sessionStart, started_))));
}

std::vector<uint8_t> TallyEvent::dataRelativeToSessionStart(const pf::Date& sessionStart) const
{
    using P = TallyProtocolData;
    P::Buffer data;
    // Only the low 16 bits of the number are written, so 65537 appears as 1. The fields have no
    // tags: their order is the format and must not change.
    P::appendUshort(uint16_t(eventLogId_), data);
    P::appendString(name_, data);
    // Gives the reference below something to bind to when there are no parameters; the record then
    // carries a count of 0 and no pairs.
    const Parameters none;
    const Parameters& params = parameters_ ? *parameters_ : none;
    // Ending a timed event may hand in any number of parameters; write no
    // more pairs than the count can say, or the record would not parse.
    const size_t count = std::min<size_t>(params.size(), 0xFFFF);
    P::appendUshort(uint16_t(count), data);
    auto it = params.begin();
    for (size_t i = 0; i < count; ++i, ++it) {
        P::appendString(it->first, data);
        P::appendString(TallyUtil::describe(it->second), data);
    }
    P::appendLong(startOffsetFromSessionStart(sessionStart), data);
    P::appendLong(duration(), data);
    return data;
}

pf::Value TallyEvent::encode() const
{
    pf::Value v;
    v["$class"] = kClassName;
    v["name"] = name_;
    v["started"] = started_;
    v["ended"] = ended_ ? pf::Value(*ended_) : pf::Value();
    v["timed"] = timed_;
    v["parameters"] = parameters_ ? pf::Value(*parameters_) : pf::Value();
    v["automaticallyEnded"] = automaticallyEnded_;
    v["eventLogId"] = eventLogId_;
    return v;
}

std::optional<TallyEvent> TallyEvent::decode(const pf::Value& archived)
{
    using T = pf::Value::Type;
    const pf::Value* cls = archived.find("$class");
    const pf::Value* name = archived.find("name");
    const pf::Value* started = archived.find("started");
    const pf::Value* ended = archived.find("ended");
    const pf::Value* params = archived.find("parameters");
    const pf::Value* id = archived.find("eventLogId");
    // Class, name, start and number are required with the right type. The end date and parameters
    // may be missing or null, but a wrong type in either rejects the whole value.
    if (!cls || cls->asString() != kClassName || !name || name->type() != T::String || !started ||
        started->type() != T::Date || !id || id->type() != T::Integer)
        return std::nullopt;
    if (ended && !ended->isNull() && ended->type() != T::Date)
        return std::nullopt;
    if (params && !params->isNull() && params->type() != T::Dictionary)
        return std::nullopt;

    // The private default constructor is used because the public one would take a new number from
    // the counter and stamp the current time.
    TallyEvent e;
    e.name_ = name->asString();
    e.started_ = started->asDate();
    if (ended && !ended->isNull())
        e.ended_ = ended->asDate();
    e.timed_ = flag(archived, "timed");
    if (params && !params->isNull())
        e.parameters_ = params->asDictionary();
    e.automaticallyEnded_ = flag(archived, "automaticallyEnded");
    e.eventLogId_ = int32_t(id->asInt());
    return e;
}

bool TallyEvent::operator==(const TallyEvent& o) const
{
    return name_ == o.name_ && started_ == o.started_ && ended_ == o.ended_ && timed_ == o.timed_ &&
        automaticallyEnded_ == o.automaticallyEnded_ && parameters_ == o.parameters_ && eventLogId_ == o.eventLogId_;
}
