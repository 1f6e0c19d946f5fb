/*
 * Drives the analytics adapter from the bundle's settings to the bytes of a report. The tests
 * write a bundle, start a ServiceApplication, log through its psAnalytics object or through
 * ps_reportAnalytics, and then look at two ends: the event log of the current TallySession and the
 * reports that reached the fixture's server. The bundle must be written before the start, because
 * the start decides from the key whether a session begins. The session is a process-wide object,
 * and runPending() sends what waits, so most tests drain the start's report before they count or
 * compare anything.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "engine/platform/ios/ios_analytics.h"
#include "tests/engine/platform/ios/servicesfixture.h"

namespace {

using AnalyticsAdapterTest = ServicesTest;

// The analytics key as a length-prefixed text of a report.
std::string reportKey(const std::string& key)
{
    // The length is two bytes, high byte first, and the high byte is fixed at zero, so this holds
    // for keys of up to 255 characters. "KEY" becomes the bytes 0, 3, 'K', 'E', 'Y'.
    return std::string(1, '\0') + char(key.size()) + key;
}

// The first event of that name wins, so a name logged twice would hide its second entry. Null
// means that none was logged, and callers assert on it before they read the event.
const TallyEvent* findEvent(const TallySession& session, const std::string& name)
{
    for (const TallyEvent& event : session.eventLog())
        if (event.name() == name)
            return &event;
    return nullptr;
}

// Values are wrapped as text, so an expected "3" matches only a text and not a number. Assigning
// through the key lets a later pair replace an earlier one of the same key.
TallyAnalytics::Parameters params(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    TallyAnalytics::Parameters out;
    for (const auto& p : pairs)
        out[p.first] = pf::Value(std::string(p.second));
    return out;
}

// Separates three outcomes: a failed start attaches nothing, a start without a key attaches the
// object but opens no session, and a start with a key does both.
TEST_F(AnalyticsAdapterTest, StartAttachesTheObjectAndStartsTheAgentOnlyWithAKey)
{
    const struct {
        const char* what;
        int startup;
        const char* key;
        // Equals the start-up value in these rows: a missing or empty key is not a failure of the
        // start.
        int result;
        bool attached;
        bool session;
    } cases[] = {
        {"start-up fails", 0, "KEY", 0, false, false},
        {"no key", 1, nullptr, 1, true, false},
        {"empty key", 1, "", 1, true, false},
        {"key", 1, "KEY", 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The current session outlives a row's application object, so one left from the row before
        // would spoil the null check below.
        resetClients();
        ServiceBundle bundle = fullBundle();
        // A std::string must not be built from a null pointer; the null row takes the other branch
        // below and never writes this bundle.
        bundle.analyticsKey = c.key ? c.key : "";
        if (c.key) {
            ASSERT_TRUE(writeBundle(bundle));
        } else {  // no such value at all
            // Writes an info text with nothing but a version, so the key is absent rather than
            // present and empty.
            ASSERT_TRUE(writeInfo("CFBundleVersion = \"2.0.7\"\r\n"));
        }
        // The server keeps its reports from row to row, so only the growth since this point is
        // compared.
        const size_t before = reports().size();
        {
            ServiceApplication application;
            // Has to be set before ps_startApplication, whose result is expected to follow it.
            application.startResult = c.startup;
            EXPECT_EQ(c.result, ps_startApplication(&application));
            EXPECT_EQ(c.attached ? iOS_Analytics::instance() : nullptr, application.analytics());
            EXPECT_EQ(c.session, TallySession::currentSession() != nullptr);
            // One pending piece of work with a session and none without: an agent that was not
            // started must not queue a send.
            EXPECT_EQ(c.session ? 1u : 0u, runPending()) << "the start sends the saved sessions";
            ASSERT_EQ(before + (c.session ? 1 : 0), reports().size());
            if (c.session) {
                EXPECT_NE(std::string::npos, reports().back().find(reportKey("KEY")));
                EXPECT_EQ(server.baseURL() + "/report", TallyAnalytics::serverURL());
            }
            // The exception report is registered only with a started session.
            const psException failure = {"std::runtime_error", "bad data"};
            // Called in the rows without a session too, where it has to pass quietly though there
            // is nothing to record into.
            application._notifyException(&failure);
            if (c.session) {
                ASSERT_EQ(1u, TallySession::currentSession()->errors().size());
                const TallySession::ErrorEntry& error = TallySession::currentSession()->errors()[0];
                EXPECT_EQ("Application Exception", error.id);
                EXPECT_EQ("Unhandled Exception", error.message);
                // The type name and the reason are joined by a colon and a space, while the id and
                // the message above are fixed texts.
                EXPECT_EQ("std::runtime_error: bad data", error.exception);
            }
        }
    }
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

TEST_F(AnalyticsAdapterTest, EventsTimedEventsAndErrorsReachTheAgentAndItsReport)
{
    ASSERT_TRUE(writeBundle(fullBundle()));
    ServiceApplication application;
    ASSERT_EQ(1, ps_startApplication(&application));
    runPending();
    psAnalytics* analytics = application.analytics();
    ASSERT_NE(nullptr, analytics);
    const std::shared_ptr<TallySession> session = TallySession::currentSession();
    ASSERT_NE(nullptr, session);

    analytics->logEvent("Main Menu");
    analytics->logEventWithParameter("Game Won", "Lives", "3");
    {
        // Both lists end with this block, but the session is compared after it, so the recorded
        // events need parameters of their own.
        psAnalyticsParams list;
        list.append({"Autoplay", "false"});
        list.append({"Aiming Mode", "Reticle"});
        list.append({"Autoplay", "true"});  // a later pair of a key wins
        // A pair with a null key or a null value is dropped whole. Of the five pairs appended, two
        // keys remain: "Autoplay" with "true" and "Aiming Mode" with "Reticle".
        list.append({nullptr, "lost"});
        list.append({"Lost", nullptr});
        analytics->logEventWithParameters("Profile Settings", list);
        // An empty list is not the same as no list: the event then has a parameter set with
        // nothing in it, as the "Nothing Set" and "Stage Map" rows expect.
        psAnalyticsParams none;
        analytics->logEventWithParameters("Nothing Set", none);
        // The parameters come only with the end call, and they must appear on the event that this
        // call began.
        analytics->logTimedEvent("Play Level");
        analytics->endTimedEventWithParameters("Play Level", list);
        analytics->logTimedEvent("Loading");
        analytics->endTimedEvent("Loading");
        analytics->logTimedEvent("Stage Map");
        analytics->endTimedEventWithParameters("Stage Map", none);
    }
    analytics->logEvent(nullptr);  // no name: the agent refuses it
    const psException failure = {"std::bad_alloc", "out of memory"};
    application._notifyException(&failure);

    const struct {
        const char* name;
        bool timed;
        bool ended;
        bool hasParameters;
        TallyAnalytics::Parameters parameters;
    } expected[] = {
        {"Main Menu", false, false, false, {}},
        {"Game Won", false, false, true, params({{"Lives", "3"}})},
        {"Profile Settings", false, false, true, params({{"Autoplay", "true"}, {"Aiming Mode", "Reticle"}})},
        {"Nothing Set", false, false, true, {}},
        {"Play Level", true, true, true, params({{"Autoplay", "true"}, {"Aiming Mode", "Reticle"}})},
        {"Loading", true, true, false, {}},
        {"Stage Map", true, true, true, {}},
    };
    // The exact count of seven shows that the null name left no entry, and that a timed event's
    // begin and end share one entry.
    ASSERT_EQ(std::size(expected), session->eventLog().size());
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const TallyEvent* event = findEvent(*session, e.name);
        ASSERT_NE(nullptr, event);
        EXPECT_EQ(e.timed, event->timed());
        EXPECT_EQ(e.ended, event->ended().has_value());
        // Stops here on a mismatch, because the comparison below reads through the optional.
        ASSERT_EQ(e.hasParameters, event->parameters().has_value());
        if (e.hasParameters) {
            EXPECT_EQ(e.parameters, *event->parameters());
        }
    }
    ASSERT_EQ(1u, session->errors().size());
    EXPECT_EQ("std::bad_alloc: out of memory", session->errors()[0].exception);

    now += 3;
    ps_applicationWillTerminate();  // the agent sends its last report on this thread
    EXPECT_EQ(nullptr, TallySession::currentSession());
    // The first report is the one the start sent, the second the one sent at termination; no
    // runPending() is needed for it.
    ASSERT_EQ(2u, reports().size());
    const std::string report = reports().back();
    for (const char* text : {"KEY", "Profile Settings", "Aiming Mode", "Reticle", "Application Exception",
             "Unhandled Exception", "out of memory"})
        EXPECT_NE(std::string::npos, report.find(text)) << text;
}

// A call from another thread must copy its texts and wait: nothing touches the session until the
// application's own thread runs a frame.
TEST_F(AnalyticsAdapterTest, CallsFromOtherThreadsRunAtTheNextFrameWithTheirOwnTexts)
{
    ASSERT_TRUE(writeBundle(fullBundle()));
    ServiceApplication application;
    ASSERT_EQ(1, ps_startApplication(&application));
    runPending();
    const std::shared_ptr<TallySession> session = TallySession::currentSession();
    ASSERT_NE(nullptr, session);
    psAnalytics* analytics = application.analytics();

    std::thread writer([analytics] {
        // Writable arrays on the thread's stack: they are overwritten below and gone once the
        // thread ends, so a kept pointer would show up as a wrong name.
        char name[32] = "Profile Settings";
        char value[32] = "Shot Beam";
        analytics->logEventWithParameter(name, "Aiming Mode", value);
        analytics->logTimedEvent("Save");
        // The caller's texts change as soon as the call returns.
        std::strcpy(name, "Overwritten");
        std::strcpy(value, "Overwritten");
    });
    // Joining first makes the emptiness check below free of a race: both calls have returned by
    // then, and still nothing is recorded.
    writer.join();
    EXPECT_TRUE(session->eventLog().empty()) << "the writer thread recorded into the session";

    // One frame runs both waiting calls, in the order in which they were made.
    ps_tickApplication(&application);
    ASSERT_EQ(2u, session->eventLog().size());
    EXPECT_EQ("Profile Settings", session->eventLog()[0].name());
    EXPECT_EQ(params({{"Aiming Mode", "Shot Beam"}}), *session->eventLog()[0].parameters());
    EXPECT_EQ("Save", session->eventLog()[1].name());
    EXPECT_TRUE(session->eventLog()[1].timed());

    // What was handed over during the last frame still reaches the last report.
    std::thread([analytics] { analytics->logEvent("Last Words"); }).join();
    const size_t before = reports().size();
    // No frame runs between the thread's call and this one, so the termination itself must take in
    // the waiting event before it builds the report.
    ps_applicationWillTerminate();
    ASSERT_EQ(before + 1, reports().size());
    EXPECT_NE(std::string::npos, reports().back().find("Last Words"));
}

// The key starts the session and the address only decides about sending, so events are still
// recorded when the address is empty.
TEST_F(AnalyticsAdapterTest, WithoutAReportAddressNothingLeavesTheMachine)
{
    ServiceBundle bundle = fullBundle();
    bundle.analyticsURL = "";
    ASSERT_TRUE(writeBundle(bundle));
    ServiceApplication application;
    ASSERT_EQ(1, ps_startApplication(&application));
    ASSERT_NE(nullptr, TallySession::currentSession()) << "the session is still kept";
    application.analytics()->logEvent("Main Menu");
    runPending();
    // Walks through the start, the pause and the termination, the moments at which a configured
    // agent reports, and drains the queue after each so that a wrongly queued send would surface.
    now += 2;
    ps_applicationWillResignActive();
    runPending();
    now += 20;
    ps_applicationWillTerminate();
    runPending();
    EXPECT_EQ("", TallyAnalytics::serverURL());
    EXPECT_TRUE(reports().empty());
    // Wider than the check above: no request of any kind may have reached the server.
    EXPECT_TRUE(server.seen().empty());
}

}  // namespace

// The game server's events as it reports them: a timed "Play Level" started
// at the level's load and ended with its figures, a mode event with pairs.
TEST_F(AnalyticsAdapterTest, TheGamesEventsReachTheAgentThroughTheRoute)
{
    ASSERT_TRUE(writeBundle(fullBundle()));
    ServiceApplication application;
    ASSERT_EQ(1, ps_startApplication(&application));
    runPending();
    const std::shared_ptr<TallySession> session = TallySession::currentSession();
    ASSERT_NE(nullptr, session);

    ps_reportAnalytics(PS_ANALYTICS_TIMED_BEGIN, "Play Level", nullptr, 0);
    // Keys and values alternate, and the count handed over is of pairs, not of texts: these six
    // texts go in as 3.
    const char* const level[] = {"MapPath", "temple", "Stage", "2", "Attempts", "1"};
    ps_reportAnalytics(PS_ANALYTICS_TIMED_END, "Play Level", level, 3);
    const char* const mode[] = {"New Game", "true", "Difficulty", "Easy"};
    ps_reportAnalytics(PS_ANALYTICS_EVENT, "Game Mode( Adventure )", mode, 2);
    ps_reportAnalytics(PS_ANALYTICS_EVENT, "Main Menu", nullptr, 0);
    runPending();

    const TallyEvent* play = findEvent(*session, "Play Level");
    ASSERT_NE(nullptr, play);
    EXPECT_TRUE(play->timed());
    EXPECT_TRUE(play->ended().has_value());
    ASSERT_TRUE(play->parameters().has_value());
    EXPECT_EQ(params({{"MapPath", "temple"}, {"Stage", "2"}, {"Attempts", "1"}}), *play->parameters());
    const TallyEvent* game = findEvent(*session, "Game Mode( Adventure )");
    ASSERT_NE(nullptr, game);
    ASSERT_TRUE(game->parameters().has_value());
    EXPECT_EQ(params({{"New Game", "true"}, {"Difficulty", "Easy"}}), *game->parameters());
    const TallyEvent* menu = findEvent(*session, "Main Menu");
    ASSERT_NE(nullptr, menu);
    // A null array with a count of zero means no parameters at all, unlike the empty
    // psAnalyticsParams list, which leaves an empty set.
    EXPECT_FALSE(menu->parameters().has_value());
    ps_applicationWillTerminate();
}
