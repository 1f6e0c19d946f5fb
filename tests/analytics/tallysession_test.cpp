/*
 * Drives a TallySession through recording, pausing, ending, archiving and storing, against the
 * clock variable now, which the tests move by hand in seconds while the session answers in
 * milliseconds. A session has two outward forms: encode() gives the archive from which decode()
 * rebuilds it, and data() gives the flat report record that goes into the saved list. Sessions
 * come from start(), and readCurrentFile() and roundTrip() supply a second copy to compare. The
 * current session, its file, the saved list and the app version are reached through static calls,
 * so the steps inside a test build on each other and their order matters.
 */
#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/tallyprotocoldata.h"
#include "analytics/tallysession.h"
#include "analyticsfixture.h"
#include "platform/foundation/keyedarchive.h"
#include "tests/platform/net/loopbackserver.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Params = TallySession::Parameters;

bool exists(const std::string& path)
{
    // The elaborated name struct st is required here, because the function stat would otherwise
    // hide the type of the same name.
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Gives null in two cases, when the file can't be read as an archive and when decode refuses its
// content. Tests that expect a file should therefore check the pointer before using it.
std::shared_ptr<TallySession> readCurrentFile()
{
    pf::Value v;
    if (!pf::KeyedArchive::readFile(TallySession::currentSessionFilePath(), v))
        return nullptr;
    return TallySession::decode(v);
}

// Goes through the encoded bytes and not just the value tree, so a value that changes its type or
// precision when written out shows up as a difference.
std::shared_ptr<TallySession> roundTrip(const TallySession& s)
{
    pf::Value v;
    if (!pf::KeyedArchive::decode(pf::KeyedArchive::encode(s.encode()), v))
        return nullptr;
    return TallySession::decode(v);
}

class TallySessionTest : public AnalyticsTest {
protected:
    // Works while another session is current: the one before is replaced, yet the caller's shared
    // pointer keeps the old object usable for comparison. The bundle version is set before
    // creation, since the new session takes its app version from it.
    std::shared_ptr<TallySession> start(const char* key = "KEY")
    {
        TallySession::setBundleVersion("2.0.7");
        return TallySession::createActiveTallySession(key);
    }
};

TEST_F(TallySessionTest, LengthAndPausesAreMilliseconds)
{
    // Timeline in seconds: paused 0 to 2, running to 3, paused to 6, running to 7. The pauses add
    // up to 5000 ms, while the length of 7000 ms is the whole span with the pauses left in.
    auto s = start();
    // A length of -1 marks a session that has not ended; the record of a fresh session carries the
    // same value.
    EXPECT_EQ(s->sessionLength(), -1);
    s->resumeSession();  // no pause: nothing
    EXPECT_EQ(s->totalPauseIntervalMillis(), 0);
    for (double pause : {2.0, 3.0}) {
        s->pauseSession();
        now += pause;
        s->resumeSession();
        now += 1;
    }
    EXPECT_EQ(s->totalPauseIntervalMillis(), 5000);
    EXPECT_FALSE(s->pauseTime().has_value());
    s->endSession();
    EXPECT_EQ(s->sessionLength(), 7000);
    EXPECT_EQ(TallySession::currentSession(), nullptr);
}

TEST_F(TallySessionTest, StartMovesALeftOverSessionToTheSavedOnes)
{
    auto first = start();
    first->recordEvent("before crash", std::nullopt);
    first->pauseSession();  // saves it; the process then dies
    // Pausing writes just the current file. The saved list grows when the next start finds that
    // file still there.
    EXPECT_EQ(TallySession::savedSessions()->size(), 0u);

    now += 60;
    auto second = start();
    const auto saved = TallySession::savedSessions();
    ASSERT_EQ(saved->size(), 1u);
    // The saved entry is the report record and not the archive, hence the comparison with data().
    // The record made from the file must match the one from the object still in memory.
    EXPECT_EQ((*saved)[0], first->data());
    auto onDisk = readCurrentFile();
    ASSERT_NE(onDisk, nullptr);
    // The file now belongs to the second session: its start time is 60 seconds after the first
    // one's, so a leftover of the old file would fail here.
    EXPECT_EQ(onDisk->startTime(), second->startTime());
    EXPECT_EQ(TallySession::currentSession(), second);
}

TEST_F(TallySessionTest, ADamagedCurrentFileIsDroppedAtStart)
{
    // Creates the current file, so that the next lines overwrite an existing one as damage would.
    start();
    const std::string path = TallySession::currentSessionFilePath();
    FILE* f = fopen(path.c_str(), "wb");
    fputs("garbage", f);
    fclose(f);
    start();
    // A file that can't be decoded yields no record, so nothing moves to the saved list. The start
    // itself still succeeds and writes a readable file of its own.
    EXPECT_EQ(TallySession::savedSessions()->size(), 0u);
    EXPECT_NE(readCurrentFile(), nullptr);
}

TEST_F(TallySessionTest, SerializationVersionDecidesWhetherAnArchiveIsRead)
{
    // One valid archive serves as the base of each case, so a refusal can come only from the field
    // that was altered.
    const pf::Value good = start()->encode();
    struct Case {
        const char* what;
        pf::Value version;
        bool accepted;
    };
    // A null version counts as readable, just like version 1, while the higher version 2 is
    // refused. Raising the number written by encode without widening this check would make
    // sessions on disk unreadable.
    const Case cases[] = {{"version 1", 1, true}, {"version 2", 2, false}, {"no version", pf::Value(), true}};
    for (const Case& c : cases) {
        pf::Value v = good;
        if (c.version.isNull())
            v["serializationVersion"] = pf::Value();
        else
            v["serializationVersion"] = c.version;
        EXPECT_EQ(TallySession::decode(v) != nullptr, c.accepted) << c.what;
    }
    // A single entry of the wrong type rejects the whole archive; decode does not skip it and
    // return the remaining events.
    pf::Value badEvent = good;
    badEvent["eventLog"].array().push_back("not an event");
    EXPECT_EQ(TallySession::decode(badEvent), nullptr);
}

TEST_F(TallySessionTest, AppVersionIsTheBundlesUnlessOneWasSet)
{
    EXPECT_EQ(start()->appVersion(), "2.0.7");
    // The explicit version is static and affects sessions created after the call, so the test
    // takes it back at the end.
    TallySession::setExplicitAppVersion(std::string("9.9"));
    EXPECT_EQ(start()->appVersion(), "9.9");
    TallySession::setExplicitAppVersion(std::nullopt);
}

TEST_F(TallySessionTest, EventLimits)
{
    auto s = start();
    // The loop puts k0 to k9 into ten and k10 into eleven; the insert then brings eleven to 11
    // entries. Ten parameters are the most an event may have.
    Params ten, eleven;
    for (int i = 0; i < 11; ++i)
        (i < 10 ? ten : eleven)["k" + std::to_string(i)] = i;
    eleven.insert(ten.begin(), ten.end());

    s->recordEvent("ten", ten);
    EXPECT_TRUE(s->eventLogComplete());
    // An event with too many parameters is dropped whole: it is not even counted, and the log is
    // marked incomplete so that the loss can be seen in the report.
    s->recordEvent("eleven", eleven);
    EXPECT_FALSE(s->eventLogComplete());
    EXPECT_EQ(s->eventCounts().count("eleven"), 0u);

    auto t = start();
    t->recordEvent("", std::nullopt);
    EXPECT_FALSE(t->eventLogComplete());
    EXPECT_TRUE(t->eventLog().empty());

    // The limit of 100 applies to distinct names. The 101st name is refused, but name5 is already
    // known and so is still counted and logged: 100 entries plus that one give 101.
    auto u = start();
    for (int i = 0; i < 100; ++i)
        u->recordEvent("name" + std::to_string(i), std::nullopt);
    EXPECT_TRUE(u->eventLogComplete());
    u->recordEvent("name100", std::nullopt);
    EXPECT_FALSE(u->eventLogComplete());
    EXPECT_EQ(u->eventCounts().size(), 100u);
    u->recordEvent("name5", std::nullopt);
    EXPECT_EQ(u->eventCounts().at("name5"), 2);
    EXPECT_EQ(u->eventLog().size(), 101u);

    // The log holds 1000 entries while the count goes on, so the 1001st event raises the count to
    // 1001 and leaves the log at 1000. From then on counts and log differ, which the incomplete
    // mark tells.
    auto v = start();
    for (int i = 0; i < 1001; ++i)
        v->recordEvent("same", std::nullopt);
    EXPECT_EQ(v->eventCounts().at("same"), 1001);
    EXPECT_EQ(v->eventLog().size(), 1000u);
    EXPECT_FALSE(v->eventLogComplete());

    // With logging switched off the counts keep working. The log is reported as incomplete because
    // an event took place that it lacks.
    auto w = start();
    w->setEventLoggingEnabled(false);
    w->recordEvent("quiet", std::nullopt);
    EXPECT_EQ(w->eventCounts().at("quiet"), 1);
    EXPECT_TRUE(w->eventLog().empty());
    EXPECT_FALSE(w->eventLogComplete());
}

TEST_F(TallySessionTest, EndTimedEventEndsEveryOpenEventOfThatName)
{
    // Two open events share a name and a third has another, so the test can tell ending by name
    // from ending just the newest or all of them.
    auto s = start();
    s->recordEvent("level", Params {{"a", "1"}}, true);
    s->recordEvent("level", std::nullopt, true);
    s->recordEvent("other", std::nullopt, true);
    now += 4;
    s->endTimedEvent("level", Params {{"result", "won"}});
    EXPECT_EQ(s->eventLog()[0].duration(), 4000);
    EXPECT_EQ(s->eventLog()[1].duration(), 4000);
    // The parameters given at the end replace those from the start: the entry a is gone, not
    // merged with result.
    EXPECT_EQ(s->eventLog()[0].parameters(), (Params {{"result", "won"}}));
    EXPECT_TRUE(s->eventLog()[2].isUnterminated());

    now += 1;
    // Events that have ended are passed over, so their duration stays at 4000 and doesn't grow to
    // 5000.
    s->endTimedEvent("level", std::nullopt);  // none open any more
    EXPECT_EQ(s->eventLog()[0].duration(), 4000);
}

TEST_F(TallySessionTest, ResumeReopensEventsThePauseEndedProvisionally)
{
    auto s = start();
    s->recordEvent("level", std::nullopt, true);
    now += 10;
    s->pauseSession();
    // Ends the session while it is paused, without making it final. The open event gets a duration
    // of 10 seconds and the automatic mark, which lets resumeSession tell it from events ended by
    // the caller.
    s->endSessionAndSend(false, false);
    EXPECT_TRUE(s->eventLog()[0].automaticallyEnded());
    EXPECT_EQ(s->eventLog()[0].duration(), 10000);

    now += 5;
    s->resumeSession();
    now += 20;
    s->endTimedEvent("level", Params {{"result", "lost"}});
    const TallyEvent& e = s->eventLog()[0];
    EXPECT_FALSE(e.automaticallyEnded());
    // After reopening, the duration runs from the original start: 10 seconds before the pause, 5
    // paused and 20 after give 35000 ms. The pause is not taken out of event durations.
    EXPECT_EQ(e.duration(), 35000);
    EXPECT_EQ(e.parameters(), (Params {{"result", "lost"}}));

    // Still open at the end: ended with the session.
    s->recordEvent("menu", std::nullopt, true);
    now += 2;
    s->endSessionAndSend(false, false);
    EXPECT_TRUE(s->eventLog()[1].automaticallyEnded());
    EXPECT_EQ(s->eventLog()[1].ended(), s->endTime());
    // The event ended by hand has no automatic mark, so ending the session leaves its 35 seconds
    // alone.
    EXPECT_EQ(s->eventLog()[0].duration(), 35000);
}

TEST_F(TallySessionTest, ErrorsAreCountedAllButStoredUpToTen)
{
    auto s = start();
    const std::runtime_error boom("boom");
    // Three sources give three texts: an exception yields its type and message, a null pointer
    // yields nil, and a TallyError yields its description and reason. The cast on the null picks
    // the exception overload, since a bare nullptr would fit several pointer types.
    s->recordError("Application Exception", "Unhandled Exception", &boom);
    s->recordError("io", "read failed", static_cast<const std::exception*>(nullptr));
    const TallyError err {3, "d", "Disk full", "No space", ""};
    s->recordError("disk", "", &err);
    for (int i = 0; i < 8; ++i)
        s->recordErrorString("e" + std::to_string(i), "m", "x");
    // Three errors plus eight from the loop make 11. The total counts the last one too, but only
    // the first ten are kept, and their sequence numbers start at 1, so index 9 holds number 10.
    EXPECT_EQ(s->totalErrorCount(), 11);
    ASSERT_EQ(s->errors().size(), 10u);
    EXPECT_EQ(s->errors()[0].exception, "std::runtime_error: boom");
    EXPECT_EQ(s->errors()[1].exception, "nil");
    EXPECT_EQ(s->errors()[2].exception, "Disk full: No space");
    EXPECT_EQ(s->errors()[9].sequence, 10);
    EXPECT_EQ(readCurrentFile()->totalErrorCount(), 11);  // each error saves the session
}

TEST_F(TallySessionTest, PageViewsCloserThanThreeTenthsCountOnce)
{
    // The time of the last page view outlives a session and so may stem from an earlier test.
    // Without this step the first view could fall inside the gap and not count.
    moveClockPastEarlierPageViews();
    auto s = start();
    s->maybeIncrementPageView();
    now += 0.2;
    s->maybeIncrementPageView();
    EXPECT_EQ(s->pageViewCount(), 1);
    // Clears the 0.3 second gap whether it is measured from the counted view, 0.7 seconds back, or
    // from the ignored one, 0.5 seconds back. The test does not settle which of the two applies.
    now += 0.5;
    s->maybeIncrementPageView();
    EXPECT_EQ(s->pageViewCount(), 2);

    // A new session does not reset the gap.
    now += 0.1;
    auto next = start();
    next->maybeIncrementPageView();
    EXPECT_EQ(next->pageViewCount(), 0);
}

TEST_F(TallySessionTest, UserAttributes)
{
    // Fixes the year, because setAge turns an age into a birth date by subtracting it from the
    // current year.
    now = 1338000000.0;  // 2012
    auto s = start();
    EXPECT_EQ(s->userID(), "");
    s->setUserID("player");
    EXPECT_EQ(s->userID(), "player");

    struct G {
        const char* text;
        int32_t gender;
    };
    // Only lower-case m and f are known. The refused texts come after f on purpose: the result -1
    // shows that they reset the gender to unknown and don't keep the earlier one.
    for (const G& g : {G {"m", 1}, G {"f", 0}, G {"M", -1}, G {"", -1}}) {
        s->setGender(g.text);
        EXPECT_EQ(s->gender(), g.gender) << g.text;
    }

    // Ages of 0 and 151 are refused and leave the age unset, while 150 further down is accepted.
    s->setAge(0);
    s->setAge(151);
    EXPECT_FALSE(s->age().has_value());
    s->setAge(30);
    // An age is stored as the first of January of the birth year: 2012 minus 30 is 1982. The
    // second case lies before 1970 and so gives a negative time.
    EXPECT_EQ(s->age(), pf::Date {378691200.0});  // 1982-01-01 00:00 UTC
    s->setAge(150);
    EXPECT_EQ(s->age(), pf::Date {-3408134400.0});  // 1862-01-01

    s->setLatitude(48.85879, -0.0019, 10.0f, -5.0f);
    // Coordinates are cut to thousandths, not rounded: 48.85879 becomes 48.858.
    EXPECT_EQ(s->latitude(), 48.858);
    EXPECT_EQ(s->longitude(), -0.001);  // truncated toward zero
    EXPECT_EQ(TallySession::reduceLocationPrecision(-0.00019), 0.0);
    // The accuracy is the mean of the two absolute values, (10 + 5) / 2 = 7.5. With the sign kept
    // it would be 2.5.
    EXPECT_EQ(s->accuracy(), 7.5f);
    EXPECT_EQ(TallySession::reduceLocationPrecision(12.34567), 12.345);
    // The thousandths go through a 32-bit integer, so a huge value ends at its maximum, 2147483647
    // / 1000, and does not wrap.
    EXPECT_EQ(TallySession::reduceLocationPrecision(1e12), 2147483.647);
}

TEST_F(TallySessionTest, RecordOfAFreshSession)
{
    auto s = start();
    // Pins the byte layout of the report record field by field, in order. A field that is added,
    // moved or resized breaks this test, and with it whatever reads the records.
    const Bytes d = s->data();
    Bytes expected;
    using P = TallyProtocolData;
    P::appendUshort(1, expected);
    P::appendString("2.0.7", expected);
    P::appendTimestamp(pf::Date {now}, expected);
    // Session length, still -1 because the session is running, followed by the total of the
    // pauses.
    P::appendLong(-1, expected);
    P::appendLong(0, expected);
    P::appendString(s->locale(), expected);
    P::appendString("UTC", expected);
    expected.insert(expected.end(), {1, 0, 0, 1});  // internet, empty user id, always 1
    expected.insert(expected.end(), 8 + 8 + 4 + 4, 0);  // location, accuracy, page views
    // The byte 0xFF is the gender value -1 squeezed into one byte.
    expected.insert(expected.end(), {0, 0, 0xFF, 0});  // reserved, gender unknown, no age
    expected.insert(expected.end(), {0, 0, 0, 0, 1});  // no counts, no events, log complete
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 0});  // error total and list
    expected.insert(expected.end(), {0, 0, 0, 0});  // two empty ad lists
    EXPECT_EQ(d, expected);
}

// One session pushed past every limit, paused, resumed and ended survives
// the archive unchanged. Each limit is checked as hit first, so the equality
// below covers a full session and not a half-empty one.
TEST_F(TallySessionTest, ABusySessionArchivesToAnEqualSession)
{
    auto s = start();
    s->setUserID("u\xC3\xA9");
    s->setGender("f");
    s->setAge(40);
    const auto age = s->age();
    ASSERT_TRUE(age.has_value());
    // Refused ages leave the stored one in place; with no age set before, as in UserAttributes,
    // the age stays absent.
    s->setAge(0);
    s->setAge(151);
    EXPECT_EQ(s->age(), age);
    s->setLatitude(1e12, -1e12, 3, 4);  // beyond what the precision cut holds
    EXPECT_EQ(s->latitude(), 2147483.647);
    EXPECT_EQ(s->longitude(), -2147483.648);

    // Names that must be counted come first, while there is room for them.
    const std::string longName(300, 'n');
    Params ten {{"text", "x"}, {"real", 1.5}, {"flag", true}, {"date", pf::Date {now}}};
    // Four entries of different kinds plus k0 to k5 fill the ten allowed, so the archive has to
    // carry text, real, flag, date and integer values.
    for (int i = 0; ten.size() < 10; ++i)
        ten["k" + std::to_string(i)] = i;
    Params eleven = ten;
    eleven["one too many"] = 0;
    s->recordEvent("timed", Params {{"p", 1.5}}, true);  // ended by hand across the pause
    s->recordEvent(longName, ten, true);  // left open until the end
    EXPECT_TRUE(s->eventLogComplete());
    s->recordEvent("", std::nullopt);
    EXPECT_FALSE(s->eventLogComplete());
    s->recordEvent("wide", eleven);
    EXPECT_EQ(s->eventCounts().count("wide"), 0u);
    EXPECT_EQ(s->eventLog().size(), 2u);

    // With timed and the long name this makes exactly 100 names and 100 log entries. The empty and
    // the too wide event took no place.
    for (int i = 0; i < 98; ++i)
        s->recordEvent("e" + std::to_string(i), Params {{"i", i}});
    s->recordEvent("past100", std::nullopt);  // 101st name: neither counted nor logged
    EXPECT_EQ(s->eventCounts().size(), 100u);
    EXPECT_EQ(s->eventCounts().count("past100"), 0u);
    EXPECT_EQ(s->eventLog().size(), 100u);
    // The log has room for 900 more, with i from 0 to 899. The call with i = 900 only raises the
    // count, so e0 ends at 1 + 901 = 902.
    for (int i = 0; i < 901; ++i)
        s->recordEvent("e0", Params {{"i", i}});  // the last one is not logged
    EXPECT_EQ(s->eventLog().size(), 1000u);
    EXPECT_EQ(s->eventCounts().at("e0"), 902);
    EXPECT_EQ(s->eventLog().back().parameters(), (Params {{"i", 899}}));

    // Spreads the errors over 6 seconds, which enter the durations below. The last two, id10 and
    // id11, raise the total but are not stored.
    for (int i = 0; i < 12; ++i) {
        now += 0.5;
        s->recordErrorString("id" + std::to_string(i), "msg", "exc");
    }
    EXPECT_EQ(s->totalErrorCount(), 12);
    EXPECT_EQ(s->errors().size(), 10u);
    EXPECT_EQ(s->errors().back().id, "id9");
    s->maybeIncrementPageView();

    now += 3;
    s->pauseSession();
    // Ends both open events provisionally, so the resume has to reopen them before the timed one
    // can be ended by hand.
    s->endSessionAndSend(false, false);
    now += 2;
    s->resumeSession();
    auto onDisk = readCurrentFile();  // resuming saved the whole session
    ASSERT_NE(onDisk, nullptr);
    EXPECT_EQ(onDisk->encode(), s->encode());
    now += 4;
    s->endTimedEvent("timed", Params {{"done", true}});
    now += 1;
    s->endSession();

    const TallyEvent& timed = s->eventLog()[0];
    EXPECT_EQ(timed.duration(), 15000);  // 6 s of errors, 3 before the pause, 2 paused, 4 after
    EXPECT_FALSE(timed.automaticallyEnded());
    EXPECT_EQ(timed.parameters(), (Params {{"done", true}}));
    // Left open under the long name, this event is closed by endSession at 16 seconds and keeps
    // the ten parameters it was started with.
    const TallyEvent& open = s->eventLog()[1];
    EXPECT_TRUE(open.automaticallyEnded());
    EXPECT_EQ(open.ended(), s->endTime());
    EXPECT_EQ(open.parameters(), ten);
    EXPECT_EQ(s->totalPauseIntervalMillis(), 2000);
    // Adds up to 6 seconds of errors, 3 up to the pause, 2 paused, 4 until the timed event ends
    // and 1 more, 16 in all.
    EXPECT_EQ(s->sessionLength(), 16000);
    const auto saved = TallySession::savedSessions();
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ(saved->back(), s->data());

    auto back = roundTrip(*s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->encode(), s->encode());  // every archived field
    EXPECT_EQ(back->data(), s->data());  // and the report record
    EXPECT_EQ(back->eventLog(), s->eventLog());
    EXPECT_EQ(back->eventCounts(), s->eventCounts());
    EXPECT_EQ(back->errors(), s->errors());
    EXPECT_EQ(back->endTime(), s->endTime());
    EXPECT_EQ(back->pauseTime(), s->pauseTime());
    EXPECT_EQ(back->totalPauseIntervalMillis(), 2000);
    EXPECT_EQ(back->eventLog()[0].duration(), 15000);
    // The archive keeps all 300 characters of the name.
    EXPECT_EQ(back->eventLog()[1].name(), longName);
    EXPECT_FALSE(back->eventLogComplete());
    EXPECT_EQ(back->totalErrorCount(), 12);
    EXPECT_EQ(back->pageViewCount(), s->pageViewCount());
    EXPECT_EQ(back->age(), age);
    EXPECT_EQ(back->gender(), 0);
    EXPECT_EQ(back->userID(), s->userID());
    EXPECT_EQ(back->latitude(), s->latitude());
    EXPECT_EQ(back->longitude(), s->longitude());
    EXPECT_EQ(back->accuracy(), s->accuracy());
    // The switches are not archived.
    EXPECT_FALSE(back->eventLoggingEnabled());
    // Both are on in a new session but off in a decoded one. Events recorded on a decoded session
    // would be counted but not logged until logging is switched on.
    EXPECT_FALSE(back->sessionReportsOnCloseEnabled());
}

TEST_F(TallySessionTest, EndSendsOnlyWhenReportsOnCloseAreOn)
{
    LoopbackServer server;
    server.server().Post("/report", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    server.start();
    TallyAnalytics::setServerURL(server.baseURL() + "/report");
    auto s = start();
    s->endSession();
    // The request is checked right after endSession returns, so sending has to be finished by
    // then; an asynchronous send would make this check unreliable.
    EXPECT_EQ(server.seen().size(), 1u);
    auto quiet = start();
    quiet->setSessionReportsOnCloseEnabled(false);
    quiet->endSession();
    EXPECT_EQ(server.seen().size(), 1u);
    // A session that was sent is kept in the list as well, so the list is no sign that a report is
    // still due.
    EXPECT_EQ(TallySession::savedSessions()->size(), 2u);  // saved either way
    EXPECT_FALSE(exists(TallySession::currentSessionFilePath()));
}

class TallySessionFiles : public TallySessionTest { };

TEST_F(TallySessionFiles, FolderDependsOnTheSystemVersion)
{
    struct Case {
        const char* version;
        std::string folder;
    };
    // The border lies just above 5.0: from 5.0.1 on the files are in the home folder itself, for
    // 5.0 and older in Caches.
    const Case cases[] = {{"5.0.1", home()}, {"5.0", home() + "/Caches"}, {"4.3", home() + "/Caches"}};
    for (const Case& c : cases) {
        // The version number is computed once and cached, so without clearing it each case would
        // see the version of the first.
        TallyUtil::clearSystemVersionCache();
        pf::DeviceInfo::overrideSystemVersion(c.version);
        EXPECT_EQ(TallySession::filePathDirectory(), c.folder) << c.version;
    }
}

TEST_F(TallySessionFiles, AnOlderUndottedFileIsUsedInPlace)
{
    start();
    const std::string dotted = TallySession::sessionsFilePath();
    const size_t slash = dotted.rfind('/');
    EXPECT_EQ(dotted.compare(slash, 13, "/.tallyStored"), 0);
    EXPECT_NE(dotted.find("_78.archive"), std::string::npos);
    // Cuts out the single character after the slash, which is the dot, to get the older name in
    // the same folder.
    const std::string old = dotted.substr(0, slash + 1) + dotted.substr(slash + 2);
    // Makes sure that the dotted file exists, so the rename has something to move.
    TallySession::setSavedSessions({});
    ASSERT_EQ(std::rename(dotted.c_str(), old.c_str()), 0);
    EXPECT_EQ(TallySession::sessionsFilePath(), old);
    // Writes through the old name. A second, dotted file would split the saved sessions between
    // two places.
    TallySession::setSavedSessions({Bytes {1}});
    EXPECT_FALSE(exists(dotted));
    EXPECT_EQ(TallySession::savedSessions()->size(), 1u);
}

TEST_F(TallySessionFiles, SavedSessionsAreTrimmedOldestFirst)
{
    start();
    std::vector<Bytes> fifty;
    for (int i = 0; i < 50; ++i)
        fifty.push_back(Bytes {uint8_t(i)});
    TallySession::setSavedSessions(fifty);
    // The 51st entry pushes out the oldest, Bytes {0}, so the list now begins with {1} and ends
    // with the current session.
    TallySession::addToSavedSessions(*TallySession::currentSession());
    auto saved = *TallySession::savedSessions();
    ASSERT_EQ(saved.size(), 50u);
    EXPECT_EQ(saved.front(), Bytes {1});
    EXPECT_EQ(saved.back(), TallySession::currentSession()->data());

    TallySession::setMaxSessions(3);
    std::vector<Bytes> five(fifty.begin(), fifty.begin() + 5);
    // Of the entries 0 to 4 the last three remain, still in their order.
    EXPECT_EQ(TallySession::removeOldSessionsIfNecessary(five), (std::vector<Bytes> {Bytes {2}, Bytes {3}, Bytes {4}}));
}

TEST_F(TallySessionFiles, ADamagedSavedListIsReplacedInsteadOfBlockingEverySave)
{
    auto s = start();
    FILE* f = fopen(TallySession::sessionsFilePath().c_str(), "wb");
    fputs("ZKAR\x00\x01\x08", f);
    fclose(f);
    // An unreadable list gives no value at all, which differs from an empty list. Adding treats it
    // as empty and writes a new list with the one session.
    EXPECT_FALSE(TallySession::savedSessions().has_value());
    TallySession::addToSavedSessions(*s);
    ASSERT_TRUE(TallySession::savedSessions().has_value());
    EXPECT_EQ(TallySession::savedSessions()->size(), 1u);
}

TEST_F(TallySessionFiles, InitialTimestampAndSentMarkerStay)
{
    auto s = start();
    const pf::Date first = TallySession::initialTimestamp();
    // The initial timestamp is set by the first start and left alone by later ones, here one 100
    // seconds on.
    EXPECT_EQ(first, s->startTime());
    now += 100;
    start();
    EXPECT_EQ(TallySession::initialTimestamp(), first);

    EXPECT_FALSE(TallySession::sentSession());
    TallySession::setSentSession();
    EXPECT_TRUE(TallySession::sentSession());
    // Setting the marker again must leave it set, neither toggling it nor failing.
    TallySession::setSentSession();
    EXPECT_TRUE(TallySession::sentSession());
}

}  // namespace
