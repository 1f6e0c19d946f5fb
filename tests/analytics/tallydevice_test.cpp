/*
 * Checks how TallySession turns a device's identity into text: the generated identifier with its
 * check value, the hardware address digests, and the platform and device strings. The identifier
 * is followed through SharedStore: a first call makes and saves it, later calls read it back, and
 * damaged contents are replaced. Where an exact answer is expected the machine's own values are
 * overridden; otherwise only their form is checked. Overrides and open stores are static state, so
 * the fixture clears them when a test ends.
 */
#include <string>

#include <gtest/gtest.h>

#include "analytics/tallysession.h"
#include "analyticsfixture.h"
#include "platform/crypto/deviceidentifier.h"
#include "platform/foundation/sharedstore.h"
#include "platform/net/hardwareaddress.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const Bytes& b)
{
    std::string out;
    // Two digits and the terminating null that snprintf writes. "%02x" keeps a leading zero, so
    // byte 0x0A gives "0a" and the result has two characters per byte.
    char pair[3];
    for (uint8_t c : b) {
        snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

class TallyDeviceTest : public AnalyticsTest {
protected:
    void SetUp() override
    {
        AnalyticsTest::SetUp();
        pf::SharedStore::resetAll();
    }
    void TearDown() override
    {
        // Static state outlives the fixture object, so an override left in place would reach later
        // tests in the same process.
        pf::SharedStore::resetAll();
        pf::HardwareAddress::reset();
        pf::DeviceIdentifier::override("");
        pf::DeviceInfo::overrideMachine("");
        AnalyticsTest::TearDown();
    }
    // Writes the text as it is, adding and examining no check, so that a test can plant a damaged
    // identifier.
    void store(const std::string& text)
    {
        pf::SharedStore::open(TallySession::kIdentifierStoreName)
            ->setData(TallySession::kIdentifierType, Bytes(text.begin(), text.end()));
    }
    std::string stored()
    {
        auto b = pf::SharedStore::open(TallySession::kIdentifierStoreName)->data(TallySession::kIdentifierType);
        return b ? std::string(b->begin(), b->end()) : std::string();
    }
};

// Expected values come from plain integer long division of the text by the
// divisor, worked out apart from the bit-by-bit code.
TEST_F(TallyDeviceTest, CheckValues)
{
    struct Case {
        const char* text;
        uint32_t check;
        // Held as text beside the number to pin the form: eight uppercase hex digits appended
        // directly to the identifier.
        const char* stored;
    };
    const Case cases[] = {
        {"", 0, "00000000"}, {"abc", 0, "00000000"}, {"abcd", 0xAEEF2DCB, "AEEF2DCB"},  // one round, below the divisor
        {"zarvo", 0x64B0D2D8, "64B0D2D8"}, {"ID00000000-0000-0000-0000-000000000000", 0x85CB69D3, "85CB69D3"},
        {"ID6F9619FF-8B86-D011-B42D-00C04FC964FF", 0x3F501F3F, "3F501F3F"},
        {"ID00000019-0000-4000-8000-000000000000", 0x0DB27D15, "0DB27D15"},  // leading zero kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TallySession::generateCFUUIDBasedUIDChecksum(c.text), c.check) << c.text;
        EXPECT_EQ(TallySession::getCFUUIDBasedUIDWithChecksum(c.text), std::string(c.text) + c.stored) << c.text;
    }
}

TEST_F(TallyDeviceTest, StoredIdentifierStatus)
{
    int32_t status = 0;
    const std::string first = TallySession::getCFUUIDBasedUIDAndStatus(status);
    EXPECT_EQ(status, TallySession::ID_NOTHING_STORED);
    ASSERT_EQ(first.size(), 38u);
    EXPECT_EQ(first.compare(0, 2, "ID"), 0);
    EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF-", 2), std::string::npos) << first;
    // The two-letter prefix moves the UUID's dashes from 8, 13, 18 and 23 to these positions. Its
    // 36 characters plus the prefix make 38, and eight check digits make the 46 stored.
    for (size_t i : {10u, 15u, 20u, 25u})
        EXPECT_EQ(first[i], '-') << first;
    EXPECT_EQ(stored(), TallySession::getCFUUIDBasedUIDWithChecksum(first));
    EXPECT_EQ(stored().size(), 46u);

    EXPECT_EQ(TallySession::getCFUUIDBasedUIDAndStatus(status), first);
    EXPECT_EQ(status, TallySession::ID_VALID);

    struct Case {
        const char* what;
        std::string value;
        int32_t status;
    };
    const std::string good = stored();
    // "G" is no hex digit, so that check cannot match, and the wrong check is chosen to differ
    // even if the real one is all zeros. The 0xFF text has the right number of bytes and must
    // still be refused.
    const Case cases[] = {
        {"check changed", good.substr(0, 38) + "0000000G", TallySession::ID_BAD_CHECK},
        {"check wrong", good.substr(0, 38) + (good.substr(38) == "00000000" ? "00000001" : "00000000"),
            TallySession::ID_BAD_CHECK},
        {"45 characters", good.substr(0, 45), TallySession::ID_BAD_LENGTH},
        {"not UTF-8", std::string(46, '\xFF'), TallySession::ID_BAD_LENGTH},
    };
    for (const Case& c : cases) {
        store(c.value);
        const std::string id = TallySession::getCFUUIDBasedUIDAndStatus(status);
        // The status tells what was found in the store, not what is returned: a new identifier
        // comes back along with the error. It has been saved by then, so the next call answers the
        // same one as ID_VALID.
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_NE(id, first) << c.what;
        EXPECT_EQ(TallySession::getCFUUIDBasedUIDAndStatus(status), id) << c.what;
        EXPECT_EQ(status, TallySession::ID_VALID) << c.what;
    }

    // Kept across runs: the store is persistent.
    const std::string kept = TallySession::getCFUUIDBasedUIDAndStatus(status);
    pf::SharedStore::resetAll();
    // Resetting the stores must not erase what was saved, or a new identifier would be made here.
    EXPECT_EQ(TallySession::getCFUUIDBasedUIDAndStatus(status), kept);
    EXPECT_EQ(status, TallySession::ID_VALID);
}

TEST_F(TallyDeviceTest, HardwareAddressDigests)
{
    pf::DeviceInfo::overrideMachine("iPad3,1");
    pf::HardwareAddress::override(Bytes {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    EXPECT_EQ(TallySession::macText(), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(hex(TallySession::getMACUID()), "7eea0b498f9cc0f7fc6b3eff0aab3fa973a5e491");
    EXPECT_EQ(hex(TallySession::getMACBasedUID()), "60b607de9391110e0306cbd4c0f010adefa6b7ec");

    pf::HardwareAddress::override(std::nullopt);  // no such interface
    EXPECT_EQ(TallySession::macText(), "");
    EXPECT_EQ(hex(TallySession::getMACUID()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    // The real machine: either nothing or six pairs.
    pf::HardwareAddress::reset();
    const std::string mac = TallySession::macText();
    // Six pairs of digits and five colons make 17 characters.
    EXPECT_TRUE(mac.empty() || (mac.size() == 17 && mac[2] == ':' && mac.find_first_of("abcdef") == std::string::npos))
        << mac;
}

TEST_F(TallyDeviceTest, PlatformIdentifiers)
{
    pf::DeviceInfo::overrideMachine("iPhone4,1");
    EXPECT_EQ(TallySession::devicePlatform(), "iPhone4,1");
    pf::DeviceIdentifier::override("0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(TallySession::phoneID(), "IPHONE0123456789abcdef0123456789abcdef01234567");

    pf::DeviceIdentifier::override("");
    const std::string real = pf::DeviceIdentifier::uniqueIdentifier();
    EXPECT_EQ(pf::DeviceIdentifier::uniqueIdentifier(), real);
    EXPECT_TRUE(real.empty() || (real.size() == 40 && real.find_first_not_of("0123456789abcdef") == std::string::npos))
        << real;
}

}  // namespace
