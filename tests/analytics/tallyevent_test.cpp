/*
 * Checks TallyEvent from creation to its two outputs: the binary record, with times relative to
 * the session start, and the archive form that can be decoded again. The tests move the fixture's
 * clock value to place starts and ends, then compare bytes or walk the record with a small parser
 * of their own. Event numbers come from a shared counter, so they depend on how many events were
 * made since its last reset.
 */
#include <vector>

#include <gtest/gtest.h>

#include "analytics/tallyevent.h"
#include "analyticsfixture.h"
#include "platform/foundation/keyedarchive.h"

namespace {

using Bytes = std::vector<uint8_t>;

class TallyEventTest : public AnalyticsTest { };

TEST_F(TallyEventTest, DurationAndOpenStateFollowTimedAndEnd)
{
    TallyEvent plain("tap");
    TallyEvent timed("level", true);
    EXPECT_FALSE(plain.isUnterminated());
    EXPECT_TRUE(timed.isUnterminated());
    EXPECT_EQ(timed.duration(), 0);

    // An end time gives no duration to an event that was not created as timed, even five seconds
    // later.
    plain.setEnded(pf::Date {now + 5});
    timed.setEnded(pf::Date {now + 2.0009});
    EXPECT_EQ(plain.duration(), 0);
    EXPECT_FALSE(timed.isUnterminated());
    // The 2000.9 milliseconds are cut, not rounded, to 2000.
    EXPECT_EQ(timed.duration(), 2000);
}

TEST_F(TallyEventTest, EventsAreNumberedByTheEventLogCounter)
{
    // The number is taken on construction, so even a temporary that is gone at once uses one up.
    EXPECT_EQ(TallyEvent("a").eventLogId(), 1);
    EXPECT_EQ(TallyEvent("b").eventLogId(), 2);
    TallyAutoIncrement::instance().resetAll();
    EXPECT_EQ(TallyEvent("c").eventLogId(), 1);
}

TEST_F(TallyEventTest, RecordIsRelativeToTheSessionStart)
{
    const pf::Date sessionStart {now};
    // Moved after the session start was taken and before the event is made, so the event starts
    // 1500.7 milliseconds into the session and is written as 1500.
    now += 1.5007;
    TallyEvent e("go", true, TallyEvent::Parameters {{"n", 7}});
    e.setEventLogId(65537);
    e.setEnded(pf::Date {now + 0.25});
    const Bytes expected = {
        0x00, 0x01,  // id 65537 keeps its low 16 bits
        0x00, 0x02, 'g', 'o',  // name
        0x00, 0x01,  // one parameter
        0x00, 0x01, 'n', 0x00, 0x01, '7',  // its key and the number's text
        0, 0, 0, 0, 0, 0, 0x05, 0xDC,  // start offset 1500
        0, 0, 0, 0, 0, 0, 0x00, 0xFA,  // duration 250
    };
    EXPECT_EQ(e.dataRelativeToSessionStart(sessionStart), expected);

    TallyEvent early("x");
    // This event starts a second before the session start it is given, so the offset is negative:
    // -1000 in two's complement ends in 0xFC18.
    EXPECT_EQ(early.startOffsetFromSessionStart(pf::Date {now + 1}), -1000);
    const Bytes record = early.dataRelativeToSessionStart(pf::Date {now + 1});
    // Sign-extended offset, then zero duration; no parameters.
    EXPECT_EQ(Bytes(record.end() - 16, record.end()),
        (Bytes {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC, 0x18, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The count begins at byte 5 here: two bytes of id, two of name length and one of name come
    // before it.
    EXPECT_EQ(record[5], 0);
}

// Walks a record's fields by their lengths; answers the parameter pairs and
// whether exactly the two 8-byte times are left after them.
bool parseRecord(const Bytes& r, std::vector<std::pair<std::string, std::string>>& pairs)
{
    size_t at = 0;
    // Reads a big-endian number and moves on. With fewer than two bytes left it answers false and
    // leaves the position alone.
    auto u16 = [&](uint16_t& v) {
        if (at + 2 > r.size())
            return false;
        v = uint16_t(r[at] << 8 | r[at + 1]);
        at += 2;
        return true;
    };
    auto text = [&](std::string& t) {
        uint16_t n;
        // The order matters: n has no value until u16 succeeds, and the length must be checked
        // before iterators are formed from it.
        if (!u16(n) || at + n > r.size())
            return false;
        t.assign(r.begin() + std::ptrdiff_t(at), r.begin() + std::ptrdiff_t(at + n));
        at += n;
        return true;
    };
    uint16_t id, count;
    std::string name;
    if (!u16(id) || !text(name) || !u16(count))
        return false;
    for (uint16_t i = 0; i < count; ++i) {
        std::string k, v;
        if (!text(k) || !text(v))
            return false;
        // Pairs are added to what the caller passed, so it should start empty; after a failure it
        // may hold the pairs read so far.
        pairs.emplace_back(k, v);
    }
    // Equality also refuses surplus bytes, which a count smaller than the pairs written would
    // leave behind.
    return at + 16 == r.size();
}

TEST_F(TallyEventTest, ParameterValuesAreWrittenAsTheirDescriptions)
{
    struct Case {
        pf::Value value;
        const char* text;
    };
    // Booleans are written as numbers, and 0.1 must come out short, without the digits of its
    // inexact binary value.
    const Case cases[] = {
        {7, "7"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {-1e20, "-1e+20"},
        {true, "1"},
        {"won", "won"},
    };
    for (const Case& c : cases) {
        TallyEvent e("p", false, TallyEvent::Parameters {{"k", c.value}});
        std::vector<std::pair<std::string, std::string>> pairs;
        ASSERT_TRUE(parseRecord(e.dataRelativeToSessionStart(pf::Date {now}), pairs)) << c.text;
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(pairs[0].second, c.text);
    }
}

TEST_F(TallyEventTest, RecordStaysParseableWithMoreParametersThanItsCountHolds)
{
    TallyEvent e("end", true);
    TallyEvent::Parameters many;
    // Makes 65537 parameters. Cut to 16 bits the count would read 1 with all the other pairs still
    // following, so the record must stop at 65535 pairs and say so.
    for (int i = 0; i < 0x10001; ++i)
        many[std::to_string(i)] = i;
    e.setParameters(many);  // ending a timed event does not check the count
    std::vector<std::pair<std::string, std::string>> pairs;
    EXPECT_TRUE(parseRecord(e.dataRelativeToSessionStart(pf::Date {now}), pairs));
    EXPECT_EQ(pairs.size(), 0xFFFFu);
}

TEST_F(TallyEventTest, ArchiveKeepsAllSevenFields)
{
    TallyEvent open("open", true);
    TallyEvent closed("closed", true, TallyEvent::Parameters {{"k", "v"}, {"n", 2.5}});
    closed.setEnded(pf::Date {now + 3});
    closed.setAutomaticallyEnded(true);
    // The open event covers a missing end time, the closed one every optional part. Going through
    // the archive's bytes also tests that the value types survive.
    for (const TallyEvent& e : {open, closed}) {
        pf::Value back;
        ASSERT_TRUE(pf::KeyedArchive::decode(pf::KeyedArchive::encode(e.encode()), back));
        const std::optional<TallyEvent> d = TallyEvent::decode(back);
        ASSERT_TRUE(d.has_value()) << e.name();
        EXPECT_EQ(*d, e) << e.name();
    }
    EXPECT_FALSE(TallyEvent::decode(open.encode()).value().ended().has_value());
}

TEST_F(TallyEventTest, DecodeRefusesWhatIsNoEvent)
{
    pf::Value good = TallyEvent("e").encode();
    struct Case {
        const char* what;
        const char* key;
        pf::Value value;
    };
    const Case cases[] = {
        {"other class", "$class", "TallySession"},
        {"name not text", "name", 3},
        {"start not a date", "started", 1.0},
        {"end not a date", "ended", "soon"},
        {"parameters not a dictionary", "parameters", pf::Value(pf::Value::Array {})},
    };
    for (const Case& c : cases) {
        // Each case spoils one key of a fresh copy, so a refusal can only come from that key.
        pf::Value bad = good;
        bad[c.key] = c.value;
        EXPECT_FALSE(TallyEvent::decode(bad).has_value()) << c.what;
    }
    EXPECT_FALSE(TallyEvent::decode(pf::Value("text")).has_value());
}

}  // namespace
