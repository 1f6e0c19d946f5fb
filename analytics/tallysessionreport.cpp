// The report body: agent, device and application, the session records and a
// CRC-32 over all of it.
#include <cstdlib>
#include <mutex>

#include "analytics/tallyfilecache.h"
#include "analytics/tallyimagecache.h"
#include "analytics/tallyprotocoldata.h"
#include "analytics/tallysession.h"
#include "analytics/tallyutil.h"
#include "platform/app/screen.h"
#include "platform/foundation/deviceinfo.h"

namespace {

using P = TallyProtocolData;

const uint16_t kReportVersion = 22;
const uint16_t kAgentVersion = 78;
const size_t kMaxRecords = 0xFFFF;  // the count is a ushort

uint32_t g_crcTable[256];
std::once_flag g_crcOnce;

void buildTable()
{
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // Each step handles one bit, lowest first. Entry 128 shows it: seven shifts bring 0x80
        // down to 1, and the eighth step yields 0xEDB88320.
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        g_crcTable[n] = c;
    }
}

void appendAdRequest(bool appRing, bool video, bool adSpot, bool revisit, P::Buffer& d)
{
    // With no request the field is a single 0; otherwise the leading 3 is followed by two more
    // values, so the field's length depends on the flags.
    if (!(appRing || video || adSpot || revisit)) {
        P::appendUshort(0, d);
        return;
    }
    P::appendUshort(3, d);
    // Just one of the three kinds is written, revisit before video before app ring. Video with ad
    // spot gives 3, 3, 1; ad spot alone gives 3, 0, 1.
    P::appendUshort(revisit ? 5 : video ? 3 : appRing ? 1 : 0, d);
    P::appendUshort(adSpot ? 1 : 0, d);
}

void appendImageCache(P::Buffer& d)
{
    // Without an image cache the field is still written, as timestamp 0 and count 0, so the fields
    // after it keep their place.
    const std::shared_ptr<TallyImageCache> images = TallyImageCache::instance();
    P::appendLong(images ? images->cacheUpdateTimestamp() : 0, d);
    const std::vector<std::string> ids = images ? images->storedIds() : std::vector<std::string>();
    P::appendUshort(uint16_t(ids.size()), d);
    for (const std::string& id : ids) {
        P::appendByte(1, d);
        // The id's numeric value, as a text's long-long value reads it.
        P::appendLong(std::strtoll(id.c_str(), nullptr, 10), d);
    }
}

void appendDeviceIds(P::Buffer& d)
{
    // Number of identifiers that follow, each led by its own ushort: 0, 2, 4 and 3. Adding or
    // dropping one means changing this count.
    P::appendUshort(4, d);
    P::appendUshort(0, d);
    P::appendString(TallySession::phoneID(), d);
    P::appendUshort(2, d);
    P::appendShortData(TallySession::getMACBasedUID(), d);
    P::appendUshort(4, d);
    P::appendShortData(TallySession::getMACUID(), d);
    int32_t status = 0;
    // Not a plain read: if the shared store holds no valid identifier, building the report creates
    // and stores one. The status goes out behind the identifier.
    const std::string uid = TallySession::getCFUUIDBasedUIDAndStatus(status);
    P::appendUshort(3, d);
    P::appendString(uid, d);
    P::appendByte(int8_t(status), d);
}

void appendDeviceProperties(P::Buffer& d)
{
    int width = 0, height = 0;
    pa::Screen::bounds(&width, &height);
    const std::pair<const char*, std::string> properties[] = {
        {"device.model.1", TallySession::devicePlatform()},
        {"device.os.version", pf::DeviceInfo::systemVersion()},
        {"scr.width", std::to_string(width)},
        {"scr.height", std::to_string(height)},
    };
    // Taking the count from the array keeps it in step when a property is added.
    P::appendUshort(uint16_t(std::size(properties)), d);
    for (const auto& [key, value] : properties) {
        P::appendString(key, d);
        P::appendString(value, d);
    }
}

// Appends the element's record; false when it yields none.
bool appendRecord(const TallySession::ReportElement& element, P::Buffer& records)
{
    TallySession::Bytes record;
    if (const auto* session = std::get_if<std::shared_ptr<const TallySession>>(&element)) {
        if (!*session)
            return false;
        // The record is complete before the shared buffer is touched, so an exception from data()
        // leaves no partial record behind.
        record = (*session)->data();
    } else {
        record = std::get<TallySession::Bytes>(element);
    }
    // An empty block is no record: counted, it would make the service read
    // the checksum as one.
    if (record.empty())
        return false;
    records.insert(records.end(), record.begin(), record.end());
    return true;
}

}  // namespace

void TallySession::generateChecksumTable()
{
    // Of several threads arriving at once, one fills the table and the others wait until it is
    // finished.
    std::call_once(g_crcOnce, buildTable);
}

uint32_t TallySession::checksum(const uint8_t* bytes, size_t length)
{
    // Called here so that users of checksum need no setup of their own. The text "123456789" gives
    // 0xCBF43926, and empty input gives 0.
    generateChecksumTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        crc = g_crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

uint32_t TallySession::appendSessionsDataChecksum(Bytes& buffer)
{
    // Computed before the four bytes are appended, so it covers all that precedes it but not
    // itself. Anything added to the report must go in before this call.
    const uint32_t crc = checksum(buffer.data(), buffer.size());
    P::appendInt(int32_t(crc), buffer);
    return crc;
}

TallySession::Bytes TallySession::dataForSessions(const std::vector<ReportElement>& sessions, bool requestAppRingAds,
    bool requestVideoAds, bool requestAdSpotAds, bool requestRevisitAds)
{
    // Fetched once, so key, version and start time come from the same session even if the current
    // one changes meanwhile. Without a session the texts are empty and the start time is absent.
    const std::shared_ptr<TallySession> current = currentSession();
    P::Buffer d;
    P::appendUshort(kReportVersion, d);
    // Has to come before appendImageCache, which reads the image cache instance. A report
    // requesting no ads creates no cache and uses whatever instance exists.
    if (requestAppRingAds || requestVideoAds || requestAdSpotAds || requestRevisitAds) {
        const std::shared_ptr<TallyFileCache> files =
            TallyFileCache::createInstanceWithApiKey(current ? current->apiKey() : std::string(), getAgentVersion());
        TallyImageCache::createInstanceWithFileCache(files);
    }
    appendAdRequest(requestAppRingAds, requestVideoAds, requestAdSpotAds, requestRevisitAds, d);
    appendImageCache(d);
    P::appendUshort(TallyUtil::isIPad() ? 8 : 2, d);
    P::appendUshort(kAgentVersion, d);
    P::appendTimestamp(TallyUtil::now(), d);
    P::appendString(current ? current->apiKey() : std::string(), d);
    P::appendString(current ? current->appVersion() : std::string(), d);
    appendDeviceIds(d);
    P::appendTimestamp(initialTimestamp(), d);
    P::appendTimestamp(current ? std::optional<pf::Date>(current->startTime()) : std::nullopt, d);
    appendDeviceProperties(d);

    // Records are gathered apart because their count precedes them in the report and is known only
    // after the loop, once empty and failing ones have dropped out.
    P::Buffer records;
    size_t count = 0;
    for (const ReportElement& element : sessions) {
        // Further elements are left out rather than letting the count wrap to 0. The sender puts
        // stored sessions first, so 65535 of them plus the current one lose the current one.
        if (count == kMaxRecords) {
            TallyUtil::log("TallyAnalytics: Report holds the first [%d] sessions", int(kMaxRecords));
            break;
        }
        try {
            if (appendRecord(element, records))
                ++count;
        } catch (const std::exception& e) {
            // One failing record is logged and skipped; the report goes on with the others.
            TallyUtil::handleException(e);
        }
    }
    P::appendUshort(uint16_t(count), d);
    d.insert(d.end(), records.begin(), records.end());
    appendSessionsDataChecksum(d);
    return d;
}
