/*
 * Checks how the global identifier and the OpenUDID are made, kept and shared, and what the DNS
 * check logs. An OpenUDID lives in two places: a local record in the user defaults, and numbered
 * slots in the shared store where applications leave their copies. valueWithError() weighs one
 * against the other, writes back what it settled on and caches it. Each test therefore has to fill
 * the slots and defaults before its first call, or call resetCaches() to act as a new process.
 */
#include "marketing/mqglobalidentifier.h"
#include "marketing/mqnetworkutil.h"
#include "marketing/openudidmq.h"
#include "platform/foundation/keyedarchive.h"
#include "platform/foundation/sharedstore.h"
#include "platform/foundation/userdefaults.h"
#include "tests/marketing/marketinghome.h"

#include <chrono>
#include <thread>

namespace {

// Two different identifiers with the length of a real one, 40 characters.
const std::string kX(40, 'a');
const std::string kY(40, 'b');

// Leaves a record in a slot as another application would; appUID tells whose it is.
void putSlot(int index, const std::string& id, const std::string& appUID)
{
    pf::Value::Dictionary record;
    record["OpenUDID"] = pf::Value(id);
    record["OpenUDID_appUID"] = pf::Value(appUID);
    OpenUDIDMQ::_setDictForPasteboard(record, OpenUDIDMQ::kSlotPrefix + std::to_string(index));
}

// Reads the local copy. With nothing stored it returns an empty dictionary.
pf::Value::Dictionary storedRecord()
{
    std::optional<pf::Value> record = pf::UserDefaults::standard().object("OpenUDID");
    return record ? record->asDictionary() : pf::Value::Dictionary();
}

class IdentifierTest : public MarketingHome { };

TEST_F(IdentifierTest, GlobalIdentifierIsMadeOnceAndKept)
{
    const std::string first = MQGlobalIdentifierString();
    EXPECT_EQ(first.size(), 27u);
    EXPECT_EQ(MQGlobalIdentifierString(), first);
    // Written to disk at once: a new process reads the same value.
    resetCaches();
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey("MarqueeGID"), first);
    EXPECT_EQ(MQGlobalIdentifierString(), first);
}

TEST_F(IdentifierTest, FirstUseMakesAndSharesAnIdentifier)
{
    MQError error;
    const std::string id = OpenUDIDMQ::valueWithError(&error);
    ASSERT_EQ(id.size(), 40u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // The error is filled in on success too: code 0, with a message that tells a first retrieval
    // from a cached one.
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.message, "OpenUDID succesfully retrieved");

    const pf::Value::Dictionary record = storedRecord();
    EXPECT_EQ(record.at("OpenUDID").asString(), id);
    // No slot is taken yet, so the first one, 0, is claimed and gets a copy of the identifier.
    EXPECT_EQ(record.at("OpenUDID_slot").asString(), OpenUDIDMQ::kSlotPrefix + std::string("0"));
    EXPECT_EQ(record.count("OpenUDID_appUID"), 1u);
    EXPECT_EQ(record.count("OpenUDID_createdTS"), 1u);
    EXPECT_EQ(
        OpenUDIDMQ::_getDictFromPasteboard(OpenUDIDMQ::kSlotPrefix + std::string("0")).at("OpenUDID").asString(), id);
    EXPECT_TRUE(pf::SharedStore::find(OpenUDIDMQ::kSlotPrefix + std::string("0"))->persistent());

    EXPECT_EQ(OpenUDIDMQ::valueWithError(&error), id);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.message, "OpenUDID in cache from first call");
    EXPECT_NE(OpenUDIDMQ::_generateFreshOpenUDID(), OpenUDIDMQ::_generateFreshOpenUDID());
}

TEST_F(IdentifierTest, MostVotedIdentifierWins)
{
    putSlot(0, kX, "app-1");
    putSlot(1, kY, "app-2");
    putSlot(2, kX, "app-3");
    putSlot(3, kX, "app-4");
    // Damaged slot contents count as a free slot.
    pf::SharedStore::open(OpenUDIDMQ::kSlotPrefix + std::string("4"))->setData(OpenUDIDMQ::kSlotType, {1, 2, 3});

    MQError error;
    // kX has three votes and kY one. With no local record, the majority is adopted.
    EXPECT_EQ(OpenUDIDMQ::valueWithError(&error), kX);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(storedRecord().at("OpenUDID").asString(), kX);
    // Slots 0 to 3 are taken, so the damaged slot 4 is the first free one and is overwritten with
    // a good record.
    EXPECT_EQ(storedRecord().at("OpenUDID_slot").asString(), OpenUDIDMQ::kSlotPrefix + std::string("4"));
    EXPECT_EQ(
        OpenUDIDMQ::_getDictFromPasteboard(OpenUDIDMQ::kSlotPrefix + std::string("4")).at("OpenUDID").asString(), kX);
}

TEST_F(IdentifierTest, StoredIdentifierStaysButDisagreementIsReported)
{
    putSlot(0, kX, "app-1");
    putSlot(1, kX, "app-2");
    pf::Value::Dictionary local;
    local["OpenUDID"] = pf::Value(kY);
    pf::UserDefaults::standard().setObject("OpenUDID", pf::Value(local));

    MQError error;
    // The local kY wins over two slots that agree on kX; code 2 reports the mismatch without
    // changing the answer.
    EXPECT_EQ(OpenUDIDMQ::valueWithError(&error), kY);
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.domain, OpenUDIDMQ::kErrorDomain);
}

TEST_F(IdentifierTest, OptOutReadsAsZeros)
{
    // Makes and caches the identifier first, so that the end of the test can show that opting out
    // hid it and did not discard it.
    const std::string id = OpenUDIDMQ::value();
    OpenUDIDMQ::setOptOut(true);
    MQError error;
    EXPECT_EQ(OpenUDIDMQ::valueWithError(&error), std::string(40, '0'));
    EXPECT_EQ(error.code, 1);
    // rfind with position 0 tests for a prefix. Only the fixed parts of the message are compared,
    // as the rest varies.
    EXPECT_EQ(error.message.rfind("Application with unique id ", 0), 0u) << error.message;
    EXPECT_NE(error.message.find(" is opted-out from OpenUDID as of "), std::string::npos) << error.message;

    OpenUDIDMQ::setOptOut(false);
    EXPECT_EQ(OpenUDIDMQ::valueWithError(&error), id);
    EXPECT_EQ(error.code, 0);
}

TEST_F(IdentifierTest, NoFreeSlotMeansNoSharedCopy)
{
    // Fills every slot with other applications' records. The identifier can still be read from
    // them, but none is left to claim, so the local record names no slot.
    for (int n = 0; n < OpenUDIDMQ::kSlotCount; ++n)
        putSlot(n, kX, "app-" + std::to_string(n));
    MQError error;
    EXPECT_EQ(OpenUDIDMQ::valueWithError(&error), kX);
    EXPECT_EQ(error.code, 0);
    const pf::Value::Dictionary record = storedRecord();
    EXPECT_EQ(record.at("OpenUDID").asString(), kX);
    EXPECT_EQ(record.count("OpenUDID_slot"), 0u);
}

// With an application identifier of its own, the application finds its own
// slot: that slot's record decides the opt-out, and no further slot is claimed.
TEST_F(IdentifierTest, OwnSlotDecidesOptOutAndIsKept)
{
    struct Case {
        const char* name;
        bool slotOptedOut;
        std::string expected;
        int code;
    };
    const Case cases[] = {
        {"slot without opt-out", false, kX, 0},
        {"slot with opt-out", true, std::string(40, '0'), 1},
    };
    for (const Case& c : cases) {
        // Without this the second case would get the answer cached by the first.
        resetCaches();
        pf::UserDefaults& defaults = pf::UserDefaults::standard();
        // The slot written below carries the same "me", which is how the application knows it as
        // its own.
        defaults.setObject("OpenUDID_appUID", pf::Value(std::string("me")));
        pf::Value::Dictionary local;
        local["OpenUDID"] = pf::Value(kX);
        // Opted out locally in both cases. The first case still expects kX, because its slot has
        // no opt-out and the slot's word counts.
        local["OpenUDID_optOutTS"] = pf::Value(pf::Date {1000.0});
        defaults.setObject("OpenUDID", pf::Value(local));
        pf::Value::Dictionary slot;
        slot["OpenUDID"] = pf::Value(kX);
        slot["OpenUDID_appUID"] = pf::Value(std::string("me"));
        if (c.slotOptedOut)
            slot["OpenUDID_optOutTS"] = pf::Value(pf::Date {2000.0});
        OpenUDIDMQ::_setDictForPasteboard(slot, OpenUDIDMQ::kSlotPrefix + std::string("0"));

        MQError error;
        EXPECT_EQ(OpenUDIDMQ::valueWithError(&error), c.expected) << c.name;
        EXPECT_EQ(error.code, c.code) << c.name << ": " << error.message;
        // Slot 1 was never opened, so no second slot has been claimed.
        EXPECT_EQ(pf::SharedStore::find(OpenUDIDMQ::kSlotPrefix + std::string("1")), nullptr) << c.name;
    }
}

TEST_F(IdentifierTest, DnsCheckLogsPlainLines)
{
    MQNetworkUtil& network = MQNetworkUtil::sharedInstance();
    // Called directly, the check runs on this thread and has logged by the time it returns. The
    // URL has no host, so the name in the line is empty.
    network._backgroundCheckDNSResolutionForURLPath("http://");
    EXPECT_EQ(log(), std::vector<std::string> {"Could not resolve "});

    // In the background; the port does not take part in the name.
    network.checkDNSResolutionForURLPath("http://127.0.0.1:8080");
    // Waits for the background line, at most 2000 times 10 ms, or about 20 seconds.
    for (int i = 0; i < 2000 && log().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The log still holds the first line. A numeric address resolves to itself and needs no name
    // server.
    EXPECT_EQ(log(), (std::vector<std::string> {"Could not resolve ", "Resolved 127.0.0.1 -> 127.0.0.1"}));
}

}  // namespace
