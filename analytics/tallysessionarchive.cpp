// The session's archived form and its report record.
#include <algorithm>
#include <cfloat>

#include "analytics/tallyprotocoldata.h"
#include "analytics/tallysession.h"

namespace {

using T = pf::Value::Type;

// Written under "$class" by encode and compared by decode; with another text here, archives
// already on disk would be refused.
const char* const kClassName = "TallySession";
const int32_t kSerializationVersion = 1;

// A missing date is stored as a null value, which FieldReader::object reads back as none, so
// nullopt survives the round trip.
pf::Value optionalDate(const std::optional<pf::Date>& d)
{
    return d ? pf::Value(*d) : pf::Value();
}

// Reads archived fields with their types checked; a missing scalar reads as
// 0 or NO and a missing object as none, a wrongly typed one spoils the read.
class FieldReader {
public:
    // Keeps only a reference, so the archived value has to outlive the reader.
    explicit FieldReader(const pf::Value& v) : v_(v) { }
    bool ok() const { return ok_; }

    // Returns nullptr for a missing, null or wrongly typed field, but only the wrong type clears
    // ok_. Callers can therefore fall back to a default at once and leave the verdict to ok() at
    // the end.
    const pf::Value* object(const char* key, T type)
    {
        const pf::Value* f = v_.find(key);
        if (!f || f->isNull())
            return nullptr;
        if (f->type() != type) {
            ok_ = false;
            return nullptr;
        }
        return f;
    }
    int64_t integer(const char* key)
    {
        const pf::Value* f = v_.find(key);
        // Accepts either kind of number. After a wrong type the value returned no longer matters,
        // because decode discards the session when ok() is false.
        if (f && !f->isNull() && !f->isNumber())
            ok_ = false;
        return f ? f->asInt() : 0;
    }
    double real(const char* key)
    {
        const pf::Value* f = v_.find(key);
        if (f && !f->isNull() && !f->isNumber())
            ok_ = false;
        return f ? f->asReal() : 0;
    }
    bool flag(const char* key) { return integer(key) != 0; }
    std::optional<std::string> text(const char* key)
    {
        const pf::Value* f = object(key, T::String);
        return f ? std::optional<std::string>(f->asString()) : std::nullopt;
    }
    std::optional<pf::Date> date(const char* key)
    {
        const pf::Value* f = object(key, T::Date);
        return f ? std::optional<pf::Date>(f->asDate()) : std::nullopt;
    }
    std::vector<std::vector<uint8_t>> blocks(const char* key)
    {
        std::vector<std::vector<uint8_t>> out;
        const pf::Value* f = object(key, T::Array);
        // With a field present the conditional yields a temporary copy of the array, which the
        // range-for keeps alive for the whole loop.
        for (const pf::Value& e : f ? f->asArray() : pf::Value::Array()) {
            if (e.type() != T::Data)
                ok_ = false;
            out.push_back(e.asData());
        }
        return out;
    }
    // For checks decode makes itself. Nothing sets ok_ back to true, so one failure decides the
    // whole read.
    bool fail() { return ok_ = false; }

private:
    const pf::Value& v_;
    bool ok_ = true;
};

// The entry is stored by position, without keys. decodeError reads the same five places, so a
// change of order or count has to be made in both.
pf::Value encodeError(const TallySession::ErrorEntry& e)
{
    return pf::Value(pf::Value::Array {e.sequence, e.date, e.id, e.message, e.exception});
}

bool decodeError(const pf::Value& v, TallySession::ErrorEntry& e)
{
    const pf::Value::Array& a = v.asArray();
    // The size is tested first, which is what makes the indexing after it valid. On failure e is
    // left untouched.
    if (a.size() != 5 || a[0].type() != T::Integer || a[1].type() != T::Date)
        return false;
    for (int i = 2; i < 5; ++i)
        if (a[i].type() != T::String)
            return false;
    e = TallySession::ErrorEntry {
        int32_t(a[0].asInt()), a[1].asDate(), a[2].asString(), a[3].asString(), a[4].asString()};
    return true;
}

pf::Value encodeBlocks(const std::vector<std::vector<uint8_t>>& blocks)
{
    pf::Value::Array a;
    for (const auto& b : blocks)
        a.emplace_back(b);
    return pf::Value(std::move(a));
}

// Only the number of blocks goes in front; their bytes follow one another with no length in
// between.
void appendBlocks(const std::vector<std::vector<uint8_t>>& blocks, TallyProtocolData::Buffer& data)
{
    TallyProtocolData::appendUshort(uint16_t(blocks.size()), data);
    for (const auto& b : blocks)
        data.insert(data.end(), b.begin(), b.end());
}

}  // namespace

bool TallySession::ErrorEntry::operator==(const ErrorEntry& o) const
{
    return sequence == o.sequence && date == o.date && id == o.id && message == o.message && exception == o.exception;
}

// Builds the dictionary decode reads, so the keys have to match there. The event logging and
// report-on-close or report-on-pause settings are not stored, and a decoded session has them off,
// as the class initializes them.
pf::Value TallySession::encode() const
{
    pf::Value v;
    v["$class"] = kClassName;
    v["serializationVersion"] = kSerializationVersion;
    v["startTime"] = startTime_;
    v["endTime"] = optionalDate(endTime_);
    v["pauseTime"] = optionalDate(pauseTime_);
    v["pauseIntervalMillis"] = totalPauseIntervalMillis_;
    // counts refers to the element inside v, so the names land there directly. Assigning an empty
    // dictionary first keeps the field a dictionary when no event was counted.
    pf::Value& counts = v["eventCounts"] = pf::Value::Dictionary();
    for (const auto& [name, n] : eventCounts_)
        counts[name] = n;
    pf::Value& log = v["eventLog"];
    log.array();
    for (const TallyEvent& e : eventLog_)
        log.array().push_back(e.encode());
    v["eventLogComplete"] = eventLogComplete_;
    pf::Value& errors = v["errors"];
    errors.array();
    for (const ErrorEntry& e : errors_)
        errors.array().push_back(encodeError(e));
    v["totalErrorCount"] = totalErrorCount_;
    v["adLog"] = encodeBlocks(adLog_);
    v["adSpotAdLog"] = encodeBlocks(adSpotAdLog_);
    v["latitude"] = latitude_;
    v["longitude"] = longitude_;
    // Widening a float to double is exact, so decode gets the same value back when it narrows it.
    v["accuracy"] = double(accuracy_);
    v["crashed"] = crashed_;
    v["apiKey"] = apiKey_;
    v["appVersion"] = appVersion_;
    // Null keeps "never set" apart from an empty ID in the archive; the report record writes an
    // empty string for both.
    v["userID"] = userID_ ? pf::Value(*userID_) : pf::Value();
    v["pageViewCount"] = pageViewCount_;
    v["locale"] = locale_;
    v["timeZone"] = timeZone_;
    v["internetAvailable"] = internetAvailable_.load();
    v["age"] = optionalDate(age_);
    v["gender"] = gender_;
    return v;
}

// Wrongly typed fields are noted in the reader and judged once at the end, while a foreign class,
// another version or an undecodable event or error returns nullptr at once. A caller never gets a
// partly read session.
std::shared_ptr<TallySession> TallySession::decode(const pf::Value& archived)
{
    const pf::Value* cls = archived.find("$class");
    if (!cls || cls->asString() != kClassName)
        return nullptr;
    FieldReader r(archived);
    // The default constructor is private, so std::make_shared could not call it. It also skips the
    // public constructor's saveToDisk, so decoding writes no file.
    std::shared_ptr<TallySession> s(new TallySession());
    s->serializationVersion_ = int32_t(r.integer("serializationVersion"));
    // A missing version reads as 0 and is let through, as is 1; a 2 is refused.
    if (s->serializationVersion_ > 0 && s->serializationVersion_ != kSerializationVersion)
        return nullptr;
    // The one date that must be present, since lengths and event times are measured from it. The
    // default used below only lets the read run on to its failing end.
    const std::optional<pf::Date> start = r.date("startTime");
    if (!start)
        r.fail();
    s->startTime_ = start.value_or(pf::Date());
    s->endTime_ = r.date("endTime");
    s->pauseTime_ = r.date("pauseTime");
    s->totalPauseIntervalMillis_ = r.integer("pauseIntervalMillis");
    if (const pf::Value* counts = r.object("eventCounts", T::Dictionary)) {
        for (const auto& [name, n] : counts->asDictionary()) {
            if (!n.isNumber())
                r.fail();
            s->eventCounts_[name] = int32_t(n.asInt());
        }
    }
    if (const pf::Value* log = r.object("eventLog", T::Array)) {
        for (const pf::Value& e : log->asArray()) {
            std::optional<TallyEvent> event = TallyEvent::decode(e);
            if (!event)
                return nullptr;
            s->eventLog_.push_back(*event);
        }
    }
    s->eventLogComplete_ = r.flag("eventLogComplete");
    if (const pf::Value* errors = r.object("errors", T::Array)) {
        for (const pf::Value& e : errors->asArray()) {
            // Decoded in place; an entry left empty by a failure goes away with the whole session.
            s->errors_.emplace_back();
            if (!decodeError(e, s->errors_.back()))
                return nullptr;
        }
    }
    s->totalErrorCount_ = int32_t(r.integer("totalErrorCount"));
    s->adLog_ = r.blocks("adLog");
    s->adSpotAdLog_ = r.blocks("adSpotAdLog");
    s->latitude_ = r.real("latitude");
    s->longitude_ = r.real("longitude");
    // A damaged archive may hold a real no float can take.
    s->accuracy_ = float(std::clamp(r.real("accuracy"), double(-FLT_MAX), double(FLT_MAX)));
    s->crashed_ = r.flag("crashed");
    s->apiKey_ = r.text("apiKey").value_or(std::string());
    s->appVersion_ = r.text("appVersion").value_or(std::string());
    s->userID_ = r.text("userID");
    s->pageViewCount_ = int32_t(r.integer("pageViewCount"));
    s->locale_ = r.text("locale").value_or(std::string());
    s->timeZone_ = r.text("timeZone").value_or(std::string());
    // An absent key gives false here, although the member itself starts out true.
    s->internetAvailable_ = r.flag("internetAvailable");
    s->age_ = r.date("age");
    s->gender_ = int32_t(r.integer("gender"));
    return r.ok() ? s : nullptr;
}

// The record has no keys, so a reader knows a field only by its place. Adding, dropping or moving
// one shifts everything after it.
TallySession::Bytes TallySession::data() const
{
    using P = TallyProtocolData;
    P::Buffer d;
    P::appendUshort(uint16_t(serializationVersion_), d);
    P::appendString(appVersion_, d);
    P::appendTimestamp(startTime_, d);
    // A session still running has no end time and writes -1, eight FF bytes.
    P::appendLong(sessionLength(), d);
    P::appendLong(totalPauseIntervalMillis_, d);
    P::appendString(locale_, d);
    P::appendString(timeZone_, d);
    P::appendBoolean(internetAvailable_, d);
    P::appendString(userID(), d);
    P::appendBoolean(true, d);
    P::appendDouble(latitude_, d);
    P::appendDouble(longitude_, d);
    P::appendFloat(accuracy_, d);
    P::appendInt(pageViewCount_, d);
    P::appendByte(0, d);
    P::appendByte(0, d);
    // The initial value -1 goes out as the byte FF.
    P::appendByte(int8_t(gender_), d);
    // The flag tells the reader whether eight more bytes follow: no age takes one byte in all, an
    // age takes nine.
    P::appendBoolean(age_.has_value(), d);
    if (age_)
        P::appendTimestamp(age_, d);
    P::appendUshort(uint16_t(eventCounts_.size()), d);
    // The map iterates in name order, so equal counts give equal bytes. A single event "a" counted
    // 3 times writes 00 01, then 00 01 61, then 00 00 00 03.
    for (const auto& [name, n] : eventCounts_) {
        P::appendString(name, d);
        P::appendInt(n, d);
    }
    P::appendUshort(uint16_t(eventLog_.size()), d);
    for (const TallyEvent& e : eventLog_) {
        // Each event builds its own bytes, given the session start; they are joined with no length
        // between them, so the count above is the only guide.
        const Bytes record = e.dataRelativeToSessionStart(startTime_);
        d.insert(d.end(), record.begin(), record.end());
    }
    P::appendBoolean(eventLogComplete_, d);
    // Kept apart from the size of errors_, which is written next; the two are separate members and
    // need not agree.
    P::appendInt(totalErrorCount_, d);
    P::appendUshort(uint16_t(errors_.size()), d);
    for (const ErrorEntry& e : errors_) {
        P::appendUshort(uint16_t(e.sequence), d);
        P::appendTimestamp(e.date, d);
        P::appendString(e.id, d);
        P::appendString(e.message, d);
        P::appendString(e.exception, d);
    }
    appendBlocks(adLog_, d);
    appendBlocks(adSpotAdLog_, d);
    return d;
}
