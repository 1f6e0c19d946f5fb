/*
 * Checks, byte by byte, the reports that TallySession::dataForSessions builds. The fixture fixes
 * the machine, system version, screen, hardware address and identifiers before it creates the
 * session, so the expected bytes can be written out here. A report holds, in order, two leading
 * bytes, the ad request block, the image cache's update time and ids, the device fields, a record
 * count, the session records and a four-byte checksum. Each test rebuilds the part it is about,
 * and zlib's CRC-32 serves as an independent reference for the checksum.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "analytics/tallyfilecache.h"
#include "analytics/tallyimagecache.h"
#include "analytics/tallyprotocoldata.h"
#include "analytics/tallysession.h"
#include "analyticsfixture.h"
#include "platform/app/screen.h"
#include "platform/crypto/deviceidentifier.h"
#include "platform/foundation/sharedstore.h"
#include "platform/net/hardwareaddress.h"

namespace {

using Bytes = std::vector<uint8_t>;
using P = TallyProtocolData;

const char* const kStoredId = "ID6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Reads two digits at a time, so "60b6" gives 0x60 and 0xB6. A single digit left over at the end
// is ignored.
Bytes fromHex(const char* hex)
{
    Bytes out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

// The two arguments must be different vectors, because insert() may not read from the vector it is
// growing.
void append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// The inner call with a null buffer returns zlib's starting value, and the outer call runs over
// the bytes.
uint32_t zlibCrc(const uint8_t* bytes, size_t length)
{
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), bytes, uInt(length)));
}

// Reads the last four bytes high byte first. The body must have at least four, as the unsigned
// index n - 4 would wrap around otherwise.
uint32_t trailer(const Bytes& body)
{
    const size_t n = body.size();
    return uint32_t(body[n - 4]) << 24 | uint32_t(body[n - 3]) << 16 | uint32_t(body[n - 2]) << 8 | body[n - 1];
}

// A phone with a known machine, address, platform identifier and stored
// identifier, so that every byte of a report is known.
class TallyReportTest : public AnalyticsTest {
protected:
    void SetUp() override
    {
        AnalyticsTest::SetUp();
        // Clears stores and caches left by earlier tests before the known identifier is put in
        // below; resetting afterwards would lose it.
        pf::SharedStore::resetAll();
        TallyFileCache::dropInstance();
        TallyImageCache::dropInstance();
        pf::DeviceInfo::overrideMachine("iPad3,1");
        pf::DeviceInfo::overrideSystemVersion("6.1.0");
        pf::DeviceInfo::overrideIsPad(0);
        pa::Screen::setDevice(pa::Screen::IDIOM_PHONE, 1);
        pf::HardwareAddress::override(Bytes {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
        pf::DeviceIdentifier::override("0123456789abcdef0123456789abcdef01234567");
        // What goes into the store is the identifier together with its checksum, while the report
        // shows the plain kStoredId and marks it as valid.
        const std::string form = TallySession::getCFUUIDBasedUIDWithChecksum(kStoredId);
        pf::SharedStore::open(TallySession::kIdentifierStoreName)
            ->setData(TallySession::kIdentifierType, Bytes(form.begin(), form.end()));
        TallySession::setBundleVersion("2.0.7");
        session = TallySession::createActiveTallySession("KEY");
    }
    void TearDown() override
    {
        TallyFileCache::dropInstance();
        TallyImageCache::dropInstance();
        pf::SharedStore::resetAll();
        // The overrides are static and outlive the fixture, so they are undone here to keep them
        // from reaching later tests.
        pf::HardwareAddress::reset();
        pf::DeviceIdentifier::override("");
        pf::DeviceInfo::overrideMachine("");
        pa::Screen::setDevice(pa::Screen::IDIOM_PAD, 1);
        AnalyticsTest::TearDown();
    }

    // Fields 5 to 17 of a report made at `now` for the session.
    Bytes deviceFields() const
    {
        // Follows the order of the report exactly. Strings get their two-byte length from
        // P::appendString, while the lengths of the raw hashes are written out by hand.
        Bytes d {0x00, 0x02, 0x00, 0x4E};
        // The report's own time, read from `now` when this is called, so the clock must not move
        // between building the report and calling this.
        P::appendTimestamp(pf::Date {now}, d);
        P::appendString("KEY", d);
        P::appendString("2.0.7", d);
        append(d, {0x00, 0x04, 0x00, 0x00});
        P::appendString("IPHONE0123456789abcdef0123456789abcdef01234567", d);
        // The last two bytes are the length of the hash that follows: 0x14 is 20, the size of a
        // SHA-1 digest. The second hash below is introduced in the same way.
        append(d, {0x00, 0x02, 0x00, 0x14});
        append(d, fromHex("60b607de9391110e0306cbd4c0f010adefa6b7ec"));  // SHA-1 "IPHONE" + MAC + machine
        append(d, {0x00, 0x04, 0x00, 0x14});
        append(d, fromHex("7eea0b498f9cc0f7fc6b3eff0aab3fa973a5e491"));  // SHA-1 of the MAC text
        append(d, {0x00, 0x03});
        P::appendString(kStoredId, d);
        d.push_back(0x02);  // stored and valid
        P::appendTimestamp(session->startTime(), d);  // the initial timestamp: the first report's session
        P::appendTimestamp(session->startTime(), d);
        // Counts pairs, not strings: the eight strings below are four names, each followed by its
        // value. The screen size is that of the phone set in SetUp().
        d.insert(d.end(), {0x00, 0x04});
        for (const char* s :
            {"device.model.1", "iPad3,1", "device.os.version", "6.1.0", "scr.width", "320", "scr.height", "480"})
            P::appendString(s, d);
        return d;
    }

    std::shared_ptr<TallySession> session;
};

TEST_F(TallyReportTest, ExactBytesOfAReport)
{
    // Moves the report time away from the session's start, so that mixing up the two timestamps
    // would show.
    now += 30;
    // Taken at the same clock reading as the report, so the session inside it has to give the same
    // bytes.
    const Bytes record = session->data();
    const std::vector<TallySession::ReportElement> sessions = {
        Bytes {0xAA, 0xBB},  // a stored record, used as it is
        std::shared_ptr<const TallySession>(session),  // a session, replaced by its record
        Bytes {},  // no record: skipped, not counted
        std::shared_ptr<const TallySession>(),  // likewise
        Bytes {0xCC},
    };
    const Bytes body = TallySession::dataForSessions(sessions, false, false, false, false);

    Bytes expected {0x00, 0x16, 0x00, 0x00};
    expected.insert(expected.end(), 8, 0x00);  // no image cache: update time 0
    append(expected, {0x00, 0x00});  // and no ids
    append(expected, deviceFields());
    // The count is 3 although five elements were passed, because the empty record and the null
    // session are skipped. The first counted record, AA BB, follows at once with no length in
    // front.
    append(expected, {0x00, 0x03, 0xAA, 0xBB});
    append(expected, record);
    expected.push_back(0xCC);
    ASSERT_EQ(Bytes(body.begin(), body.end() - 4), expected);
    // The checksum covers everything before its own four bytes. It is compared with zlib's and
    // with the session's own function.
    EXPECT_EQ(trailer(body), zlibCrc(body.data(), body.size() - 4));
    EXPECT_EQ(trailer(body), TallySession::checksum(body.data(), body.size() - 4));
}

TEST_F(TallyReportTest, EveryChangedByteBreaksTheChecksum)
{
    const Bytes body = TallySession::dataForSessions({session}, false, false, false, false);
    ASSERT_EQ(trailer(body), zlibCrc(body.data(), body.size() - 4));
    // Flips one bit in each byte in turn, the four checksum bytes included. A CRC detects every
    // single-bit change, so no position may still match.
    for (size_t i = 0; i < body.size(); ++i) {
        Bytes damaged = body;
        damaged[i] ^= 0x01;
        EXPECT_NE(trailer(damaged), zlibCrc(damaged.data(), damaged.size() - 4)) << "byte " << i;
    }
    Bytes empty;
    // No input has the CRC 0, and the four zero bytes are appended all the same.
    EXPECT_EQ(TallySession::appendSessionsDataChecksum(empty), 0u);
    EXPECT_EQ(empty, Bytes(4, 0));
    Bytes check {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(TallySession::appendSessionsDataChecksum(check), 0xCBF43926u);  // the CRC-32 check value
    // The value is both returned and appended to the vector, high byte first.
    EXPECT_EQ(Bytes(check.end() - 4, check.end()), (Bytes {0xCB, 0xF4, 0x39, 0x26}));
}

TEST_F(TallyReportTest, AdRequestBlock)
{
    struct Case {
        bool appRing, video, adSpot, revisit;
        Bytes block;
    };
    // With no flag set the block is just two zero bytes. Otherwise 00 03 is followed by two 16-bit
    // values. The first is 0 for an ad spot alone, 1 for appRing, 3 with video added, and 5 for
    // video with revisit, whether or not appRing is set. The second is 1 exactly when adSpot is
    // set.
    const Case cases[] = {
        {false, false, false, false, {0x00, 0x00}},
        {false, false, true, false, {0x00, 0x03, 0x00, 0x00, 0x00, 0x01}},
        {true, false, false, false, {0x00, 0x03, 0x00, 0x01, 0x00, 0x00}},
        {true, true, false, false, {0x00, 0x03, 0x00, 0x03, 0x00, 0x00}},
        {false, true, false, true, {0x00, 0x03, 0x00, 0x05, 0x00, 0x00}},
        {true, true, true, true, {0x00, 0x03, 0x00, 0x05, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        const Bytes body = TallySession::dataForSessions({}, c.appRing, c.video, c.adSpot, c.revisit);
        Bytes start {0x00, 0x16};
        append(start, c.block);
        // Ten zero bytes: eight for the update time and two for the number of ids.
        start.insert(start.end(), 10, 0x00);  // an empty image cache
        ASSERT_GE(body.size(), start.size());
        EXPECT_EQ(Bytes(body.begin(), body.begin() + start.size()), start)
            << c.appRing << c.video << c.adSpot << c.revisit;
        EXPECT_EQ(trailer(body), zlibCrc(body.data(), body.size() - 4));
    }
    // Asking for ads made the caches, under the session's key.
    ASSERT_NE(TallyFileCache::instance(), nullptr);
    EXPECT_EQ(TallyFileCache::instance()->apiKey(), "KEY");
    EXPECT_EQ(TallyFileCache::instance()->agentVersion(), "78");
    EXPECT_NE(TallyImageCache::instance(), nullptr);
}

TEST_F(TallyReportTest, StoredImagesAreListed)
{
    auto images = TallyImageCache::createInstanceWithFileCache(TallyFileCache::createInstanceWithApiKey("KEY", "78"));
    // Eight different bytes, so any mistake in their order would show in the report.
    images->setCacheUpdateTimestamp(0x0102030405060708);
    // The keys are texts but are reported as numbers: "17" becomes a 01 byte and an eight-byte
    // integer. The stored values 1 and 2 do not appear.
    images->save(pf::Value(1), std::string("17"));
    images->save(pf::Value(2), std::string("5"));
    const Bytes body = TallySession::dataForSessions({}, false, false, true, false);
    const Bytes expected {0x00, 0x16, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
        0x08,  // update time
        0x00, 0x02,  // two ids, in the cache's order
        0x01, 0, 0, 0, 0, 0, 0, 0, 17, 0x01, 0, 0, 0, 0, 0, 0, 0, 5, 0x00, 0x02};  // then the device family
    ASSERT_GE(body.size(), expected.size());
    EXPECT_EQ(Bytes(body.begin(), body.begin() + expected.size()), expected);
}

TEST_F(TallyReportTest, SessionRecordFieldsOfAnEndedSession)
{
    session->setUserID("me");
    session->setGender("m");
    session->recordEvent("go", std::nullopt);
    // The two seconds between start and end should appear in the record as a length of 2000 ms.
    now += 2;
    session->endSessionAndSend(false, false);
    const Bytes d = session->data();
    // After version, app version and start: the length in ms, then no pause.
    size_t at = 2 + 2 + 5 + 8;
    // The offset is 17: two bytes of version, two of length and five of text for "2.0.7", and
    // eight for the start time. The next eight bytes hold 2000, which is 07 D0, and the eight
    // after them are the zero pause time.
    EXPECT_EQ(
        Bytes(d.begin() + at, d.begin() + at + 16), (Bytes {0, 0, 0, 0, 0, 0, 0x07, 0xD0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Passes the same session once as an object and once as its finished record; both must add
    // identical bytes.
    const Bytes body = TallySession::dataForSessions({session, d}, false, false, false, false);
    // Counts back from the end, over the four checksum bytes, the two equal records and the
    // two-byte count, so nothing depends on the length of the fields in front.
    const Bytes tail(body.end() - 4 - 2 * d.size() - 2, body.end() - 4);
    Bytes expected {0x00, 0x02};
    append(expected, d);
    append(expected, d);
    EXPECT_EQ(tail, expected);
}

}  // namespace
