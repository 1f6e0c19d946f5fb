/*
 * Works out one identifier for the device from a record in the user defaults and copies in shared
 * slots, then caches it. valueWithError reads the local record, lets scanSlots count the
 * identifiers found in the slots, and prefers the stored identifier, then the one with most votes,
 * then a fresh one. It may claim a free slot and save the record before it decides between the
 * opted-out, discrepancy and normal answers. setOptOut edits the record and clears the cache so
 * that the next call computes again.
 */
#include "marketing/openudidmq.h"

#include "marketing/mqcachedstring.h"
#include "marketing/mqstringutil.h"
#include "platform/crypto/digest.h"
#include "platform/crypto/random.h"
#include "platform/foundation/keyedarchive.h"
#include "platform/foundation/sharedstore.h"
#include "platform/foundation/userdefaults.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

const char* const OpenUDIDMQ::kSlotPrefix = "com.zarvo.udid.slot.";
const char* const OpenUDIDMQ::kSlotType = "com.zarvo.udid";
const char* const OpenUDIDMQ::kErrorDomain = "com.zarvo.udid";

static const char* const kRecordKey = "OpenUDID";
static const char* const kAppUIDKey = "OpenUDID_appUID";
static const char* const kCreatedKey = "OpenUDID_createdTS";
static const char* const kSlotKey = "OpenUDID_slot";
static const char* const kOptOutKey = "OpenUDID_optOutTS";

namespace {

MQCachedString& cache()
{
    static MQCachedString cached;
    return cached;
}

pf::Date now()
{
    using namespace std::chrono;
    return pf::Date {duration<double>(system_clock::now().time_since_epoch()).count()};
}

std::string formatDate(const pf::Date& date)
{
    // A stored record may hold any number; one no calendar date can show (up
    // to the year 9999) is written as its seconds instead.
    const double kLastSecond = 253402300799.0;
    char text[40];
    std::tm parts {};
    // The range is tested before the cast because converting an out-of-range double to time_t is
    // undefined; NaN fails both comparisons and takes the seconds form.
    const bool showable = date.seconds >= -kLastSecond && date.seconds <= kLastSecond;
    const std::time_t seconds = showable ? static_cast<std::time_t>(date.seconds) : 0;
    if (!showable || !gmtime_r(&seconds, &parts)) {
        std::snprintf(text, sizeof text, "%g s", date.seconds);
        return text;
    }
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

// Returns a pointer into record, so the dictionary must outlive it; a missing key and a value that
// is not a string both give nullptr.
const std::string* stringMember(const pf::Value::Dictionary& record, const char* key)
{
    auto it = record.find(key);
    return it != record.end() && it->second.type() == pf::Value::Type::String ? &it->second.asString() : nullptr;
}

}  // namespace

// Findings of one pass over the slots; -1 means none found. valueWithError sets the opt-out fields
// from the local record before scanSlots runs, which can only withdraw the opt-out or update its
// date.
struct OpenUDIDMQ::Scan {
    int freeSlot = -1;
    int appSlot = -1;
    bool optedOut = false;
    pf::Date optOutDate;
    // Identifiers in the order first met, with their votes.
    std::vector<std::pair<std::string, int>> votes;
};

std::string OpenUDIDMQ::slotName(int index)
{
    return kSlotPrefix + std::to_string(index);
}

std::string OpenUDIDMQ::_generateFreshOpenUDID()
{
    // MD5 gives 32 hex digits and the tail adds 8, zero-padded, for 40 in all; tail has a ninth
    // byte for the terminator.
    const std::string id = MQStringUtil::hexEncodedStringForData(pf::Digest::md5(pf::Random::globallyUniqueString()));
    char tail[9];
    std::snprintf(tail, sizeof tail, "%08x", static_cast<unsigned>(pf::Random::uint32() % 0xFFFFFFFFu));
    return id + tail;
}

pf::Value::Dictionary OpenUDIDMQ::_getDictFromPasteboard(const std::string& name)
{
    std::shared_ptr<pf::SharedStore> slot = pf::SharedStore::find(name);
    if (!slot)
        return pf::Value::Dictionary();
    std::optional<pf::SharedStore::Bytes> bytes = slot->data(kSlotType);
    pf::Value record;
    // Undecodable data and a record that is not a dictionary look like an empty slot, which
    // scanSlots then counts as free.
    if (!bytes || !pf::KeyedArchive::decode(*bytes, record) || record.type() != pf::Value::Type::Dictionary)
        return pf::Value::Dictionary();
    return record.asDictionary();
}

// Must keep the slot type and archive format that _getDictFromPasteboard reads, or the written
// slots would look free.
void OpenUDIDMQ::_setDictForPasteboard(const pf::Value::Dictionary& record, const std::string& name)
{
    std::shared_ptr<pf::SharedStore> slot = pf::SharedStore::open(name);
    slot->setData(kSlotType, pf::KeyedArchive::encode(pf::Value(record)));
}

// Without the top-level key every computation makes a fresh one; the
// record keeps it but the key itself is never written.
std::string OpenUDIDMQ::applicationIdentifier()
{
    const std::string stored = pf::UserDefaults::standard().stringForKey(kAppUIDKey);
    return stored.empty() ? pf::Random::uuidString() : stored;
}

void OpenUDIDMQ::scanSlots(const std::string& appUID, Scan& scan)
{
    for (int n = 0; n < kSlotCount; ++n) {
        const pf::Value::Dictionary record = _getDictFromPasteboard(slotName(n));
        const std::string* id = stringMember(record, kRecordKey);
        if (!id) {
            // Keeps the lowest free index; later free slots do not replace it.
            if (scan.freeSlot < 0)
                scan.freeSlot = n;
        } else {
            auto vote = std::find_if(scan.votes.begin(), scan.votes.end(),
                [id](const std::pair<std::string, int>& v) { return v.first == *id; });
            if (vote == scan.votes.end())
                scan.votes.emplace_back(*id, 1);
            else
                ++vote->second;
        }
        const std::string* owner = stringMember(record, kAppUIDKey);
        if (owner && *owner == appUID) {
            scan.appSlot = n;
            // An opt-out stands only while the slots owned by this application also carry its
            // date; one owned slot without it clears the flag for the rest of the scan.
            if (scan.optedOut) {
                auto date = record.find(kOptOutKey);
                scan.optedOut = date != record.end();
                if (scan.optedOut)
                    scan.optOutDate = date->second.asDate();
            }
        }
    }
}

// Most votes wins; among equal counts the last one met.
std::string OpenUDIDMQ::mostReliable(const Scan& scan)
{
    std::string best;
    int bestVotes = 0;
    for (const auto& vote : scan.votes) {
        // best starts empty with 0 votes, so a scan without identifiers returns an empty string.
        // With A and B at 2 votes each, met in that order, B wins.
        if (vote.second >= bestVotes) {
            best = vote.first;
            bestVotes = vote.second;
        }
    }
    return best;
}

void OpenUDIDMQ::fillError(MQError* error, int code, const std::string& description)
{
    if (!error)
        return;
    error->domain = kErrorDomain;
    error->code = code;
    error->message = description;
    // Clears a cause left from an earlier use of the same error object.
    error->underlying.reset();
}

std::string OpenUDIDMQ::value()
{
    return valueWithError(nullptr);
}

std::string OpenUDIDMQ::valueWithError(MQError* error)
{
    if (std::optional<std::string> cached = cache().value()) {
        fillError(error, 0, "OpenUDID in cache from first call");
        return *cached;
    }
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    std::optional<pf::Value> storedRecord = defaults.object(kRecordKey);
    const bool hasLocal = storedRecord && storedRecord->type() == pf::Value::Type::Dictionary;
    pf::Value::Dictionary local = hasLocal ? storedRecord->asDictionary() : pf::Value::Dictionary();
    const std::string appUID = applicationIdentifier();

    Scan scan;
    std::string storedId;
    if (hasLocal) {
        if (const std::string* id = stringMember(local, kRecordKey))
            storedId = *id;
        auto date = local.find(kOptOutKey);
        scan.optedOut = date != local.end();
        if (scan.optedOut)
            scan.optOutDate = date->second.asDate();
    }
    scanSlots(appUID, scan);
    const std::string reliable = mostReliable(scan);

    std::string result;
    bool compromised = false;
    bool saveLocal = false;
    bool haveLocal = hasLocal;
    if (storedId.empty()) {
        result = reliable.empty() ? _generateFreshOpenUDID() : reliable;
        if (!haveLocal) {
            local[kRecordKey] = pf::Value(result);
            local[kAppUIDKey] = pf::Value(appUID);
            local[kCreatedKey] = pf::Value(now());
            haveLocal = true;
            saveLocal = true;
        }
    } else {
        // The stored identifier beats the vote: with A stored and B in three slots, the result is
        // A and compromised is set.
        result = storedId;
        compromised = !reliable.empty() && reliable != storedId;
    }

    // A slot is claimed when the application owns none, or when the last one it owns is the free
    // one because its identifier is gone.
    if (scan.freeSlot >= 0 && (scan.appSlot < 0 || scan.appSlot == scan.freeSlot)) {
        const std::string name = slotName(scan.freeSlot);
        pf::SharedStore::open(name)->setPersistent(true);
        // The record is about to name its slot, so it has to be saved even when it existed before.
        saveLocal = true;
        if (haveLocal) {
            local[kSlotKey] = pf::Value(name);
            if (!result.empty())
                _setDictForPasteboard(local, name);
        }
    }
    if (haveLocal && saveLocal) {
        defaults.setObject(kRecordKey, pf::Value(local));
        defaults.synchronize();
    }

    if (scan.optedOut) {
        fillError(error, 1,
            "Application with unique id " + appUID + " is opted-out from OpenUDID as of " +
                formatDate(scan.optOutDate));
        // Set after the saves, so the zeros reach the caller and the cache but not the record or
        // the slots.
        result = std::string(40, '0');
    } else if (compromised) {
        fillError(error, 2,
            "Found a discrepancy between stored OpenUDID (reliable) and redundant copies; one of the apps on the "
            "device is most likely corrupting the OpenUDID protocol");
    } else {
        fillError(error, 0, "OpenUDID succesfully retrieved");
    }
    cache().set(result);
    return result;
}

void OpenUDIDMQ::setOptOut(bool optOut)
{
    // Runs the computation first so that a first-time record with identifier and owner exists
    // before the opt-out key is added to it.
    value();
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    std::optional<pf::Value> stored = defaults.object(kRecordKey);
    pf::Value::Dictionary record;
    if (stored && stored->type() == pf::Value::Type::Dictionary)
        record = stored->asDictionary();
    if (optOut)
        record[kOptOutKey] = pf::Value(now());
    else
        record.erase(kOptOutKey);
    defaults.setObject(kRecordKey, pf::Value(record));
    defaults.synchronize();
    // Without this, value() would keep answering from the cache and ignore the change.
    resetCache();
}

void OpenUDIDMQ::resetCache()
{
    cache().clear();
}
