/*
 * Tests the analytics agent end to end against a local HTTP server: what it sends, when it sends,
 * and which saved sessions remain afterwards. The fixture catches the agent's sending threads in a
 * list, and a test runs them with runPending, so nothing is posted from them until the test says
 * so. The server's handler stores each post and can be held at a gate, which keeps a send in
 * flight while the test acts. parse takes a stored body apart, and its session records are
 * compared byte for byte with those the session classes hold.
 */
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "analytics/tallyanalytics.h"
#include "analytics/tallyfilecache.h"
#include "analytics/tallyhttpresponse.h"
#include "analytics/tallyimagecache.h"
#include "analytics/tallysession.h"
#include "analyticsfixture.h"
#include "platform/app/alert.h"
#include "platform/app/backgroundtasks.h"
#include "platform/foundation/appnotices.h"
#include "platform/foundation/sharedstore.h"
#include "tests/platform/net/loopbackserver.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What a report says about the sessions it carries; the device fields
// between are skipped, their bytes are checked by the report tests.
struct Report {
    // True when every field up to the session records fits into the body. The checksum is judged
    // apart, in crcRight, so a test can tell a bad layout from bad bytes.
    bool wellFormed = false;
    bool crcRight = false;
    uint16_t adRequest = 0;
    std::string apiKey;
    // The number the report claims. parse does not compare it with the records, so tests check
    // both.
    uint16_t count = 0;
    Bytes records;
};

// Reads big-endian fields from the front of a body up to end. The first read past the end sets ok_
// to false for good, and each read after that gives 0 or empty, so parse can read straight through
// and ask ok() once at the end. It keeps a reference to the bytes, which must outlive it.
class Reader {
public:
    Reader(const Bytes& b, size_t end) : b_(b), end_(end) { }
    uint64_t number(int n)
    {
        if (!ok_ || at_ + n > end_)
            return ok_ = false, 0;
        uint64_t v = 0;
        // The most significant byte comes first: 01 02 gives 1, then 1 << 8 | 2 = 258.
        for (int i = 0; i < n; ++i)
            v = v << 8 | b_[at_++];
        return v;
    }
    Bytes block(size_t n)
    {
        if (!ok_ || at_ + n > end_)
            return ok_ = false, Bytes();
        at_ += n;
        return Bytes(b_.begin() + std::ptrdiff_t(at_ - n), b_.begin() + std::ptrdiff_t(at_));
    }
    std::string text()
    {
        // A length that cannot be read comes back as 0, and block then returns empty because ok_
        // is already false.
        const Bytes t = block(size_t(number(2)));
        return std::string(t.begin(), t.end());
    }
    Bytes rest() { return block(end_ - at_); }
    bool ok() const { return ok_; }

private:
    const Bytes& b_;
    size_t end_, at_ = 0;
    bool ok_ = true;
};

Report parse(const std::string& body)
{
    Report r;
    const Bytes b(body.begin(), body.end());
    // Too short to hold even the checksum: the report stays at its defaults, not well formed.
    if (b.size() < 4)
        return r;
    // The last four bytes are the CRC-32 of everything before them, high byte first. The reader
    // gets the same end, so the checksum is never taken for part of the records.
    const size_t end = b.size() - 4;
    const uint32_t trailer =
        uint32_t(b[end]) << 24 | uint32_t(b[end + 1]) << 16 | uint32_t(b[end + 2]) << 8 | b[end + 3];
    r.crcRight = uint32_t(crc32(crc32(0L, Z_NULL, 0), b.data(), uInt(end))) == trailer;
    Reader in(b, end);
    in.number(2);  // report version
    r.adRequest = uint16_t(in.number(2));
    if (r.adRequest == 3)
        in.block(4);
    in.number(8);
    // Testing ok() as well ends the loop at the first failed read instead of running through a
    // count taken from broken bytes.
    for (uint64_t n = in.number(2); n > 0 && in.ok(); --n)
        in.block(9);
    in.block(2 + 2 + 8);  // device kind, agent version, time
    r.apiKey = in.text();
    in.text();  // application version
    for (uint64_t n = in.number(2); n > 0 && in.ok(); --n) {
        const uint64_t kind = in.number(2);
        // Both branches step over a two-byte length and that many bytes. Kind 3 is followed by one
        // more byte, and missing it would shift every field after it.
        if (kind == 2 || kind == 4)
            in.block(size_t(in.number(2)));
        else
            in.text();
        if (kind == 3)
            in.number(1);
    }
    in.block(16);  // initial and session start times
    for (uint64_t n = in.number(2); n > 0 && in.ok(); --n)
        in.text(), in.text();
    r.count = uint16_t(in.number(2));
    // Whatever is left before the checksum, undivided; tests compare it with joined().
    r.records = in.rest();
    r.wellFormed = in.ok();
    return r;
}

// Puts the records end to end with nothing between them, as a report carries them, so a comparison
// also checks their order.
Bytes joined(const std::vector<Bytes>& records)
{
    Bytes all;
    for (const Bytes& r : records)
        all.insert(all.end(), r.begin(), r.end());
    return all;
}

// The agent against a report server on 127.0.0.1. Sending threads are
// caught and run by the test, one after another, so every step is known.
class TallyAgentTest : public AnalyticsTest {
protected:
    void SetUp() override
    {
        AnalyticsTest::SetUp();
        pf::SharedStore::resetAll();
        TallyFileCache::dropInstance();
        TallyImageCache::dropInstance();
        // The post is stored and counted before the wait, so a test can see a report whose answer
        // is still held back. The wait releases the lock, which lets reports() and openGate() in.
        // The status is read only after the gate opens.
        server.server().Post("/report", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(gate);
            received.push_back(Post {req.get_header_value("Content-Type"), req.body});
            ++arrived;
            gateChanged.notify_all();
            gateChanged.wait(lock, [this] { return gateOpen; });
            res.status = status;
        });
        server.start();
        TallySession::setBundleVersion("2.0.7");
        pa::Alert::setHandler([this](const std::string& title, const std::string& message, const std::string& button) {
            alerts.push_back(title + "|" + message + "|" + button);
        });
        TallyUtil::setLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            lines.push_back(line);
        });
        TallyUtil::setDebugLogEnabled(true);
        freshProcess();
    }
    void TearDown() override
    {
        // Opened first, since a send waiting for its answer would keep runPending from returning.
        // Tasks left over run now, while the server and the log sink are still in place.
        openGate();
        runPending();
        pa::Alert::setHandler(nullptr);
        pa::BackgroundTasks::setSupported(true);
        TallyFileCache::dropInstance();
        TallyImageCache::dropInstance();
        pf::SharedStore::resetAll();
        AnalyticsTest::TearDown();
    }

    // The agent as a new launch finds it; files on disk stay.
    void freshProcess()
    {
        // The reset comes before the settings, so it cannot undo the server addresses and the
        // thread starter given below.
        TallyAnalytics::resetProcessState();
        TallyAutoIncrement::instance().resetAll();
        TallySession::setCurrentSession(nullptr);
        TallyAnalytics::setDefaultServerURLs(server.baseURL() + "/report", server.baseURL() + "/secure");
        TallyAnalytics::setThreadStarter([this](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(pendingMutex);
            pending.push_back(std::move(task));
        });
    }

    std::vector<std::function<void()>> takePending()
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        // The list is empty after the move, so each task is handed out once.
        return std::move(pending);
    }

    // Runs the sending threads started so far, each on a thread of its own.
    size_t runPending()
    {
        // Taken out before they run, so the lock is free while a task works. A task that starts
        // another thread adds it to the list for the next call, and the returned number does not
        // include it.
        const std::vector<std::function<void()>> tasks = takePending();
        for (const auto& task : tasks)
            std::thread(task).join();
        return tasks.size();
    }

    // Ended sessions in the saved list, as earlier launches leave them.
    std::vector<Bytes> seedSavedSessions(int n)
    {
        // Leftovers of earlier passes go first, so the list returned holds this call's n sessions
        // and no others.
        std::remove(TallySession::currentSessionFilePath().c_str());
        TallySession::setSavedSessions({});
        for (int i = 0; i < n; ++i) {
            auto s = TallySession::createActiveTallySession("KEY");
            s->recordEvent("earlier " + std::to_string(i), std::nullopt);
            // Gives each session a time span of its own. The clock stays moved when this returns,
            // by n seconds in all.
            now += 1;
            s->endSessionAndSend(false, true);
        }
        return *TallySession::savedSessions();
    }

    struct Post {
        std::string contentType, body;
    };
    std::vector<Post> reports()
    {
        std::lock_guard<std::mutex> lock(gate);
        return received;
    }

    // Holds the answer to every post from now on. A send that will reach the server needs a thread
    // of the test's own while the gate is closed, because runPending joins its threads and would
    // not return.
    void closeGate()
    {
        std::lock_guard<std::mutex> lock(gate);
        gateOpen = false;
    }
    void openGate()
    {
        std::lock_guard<std::mutex> lock(gate);
        gateOpen = true;
        gateChanged.notify_all();
    }
    // n counts all posts since the fixture was set up, not those since the last call.
    void waitForArrivals(int n)
    {
        std::unique_lock<std::mutex> lock(gate);
        gateChanged.wait(lock, [&] { return arrived >= n; });
    }

    size_t linesSaying(const std::string& text)
    {
        // Counts lines equal to the whole text, not lines that contain it.
        std::lock_guard<std::mutex> lock(logMutex);
        return size_t(std::count(lines.begin(), lines.end(), text));
    }

    // Atomic because the test sets it while a server thread may read it.
    std::atomic<int> status {200};
    // Guards gateOpen, arrived and received, which the server's threads and the test share.
    std::mutex gate;
    std::condition_variable gateChanged;
    bool gateOpen = true;
    int arrived = 0;
    std::vector<Post> received;
    std::mutex pendingMutex;
    std::vector<std::function<void()>> pending;
    std::vector<std::string> alerts;
    // Guards lines, since the agent logs from sending threads as well as from the test's own.
    std::mutex logMutex;
    std::vector<std::string> lines;
    LoopbackServer server;  // last: stops before the gate it waits on goes
};

TEST_F(TallyAgentTest, StartReportsTheSavedSessionsAndDeletesThemOnlyWhenDelivered)
{
    struct Case {
        const char* what;
        int status;
        bool serverUp;
        bool deleted;
    };
    // Only the 2xx answers count as delivered. A redirect, an error or no server at all must leave
    // the saved sessions for a later start.
    const Case cases[] = {
        {"200", 200, true, true},
        {"204", 204, true, true},
        {"302 not followed", 302, true, false},
        {"404", 404, true, false},
        {"500", 500, true, false},
        {"server down", 200, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshProcess();
        // Otherwise the mark of an earlier successful case would still be there when sentSession()
        // is checked below.
        std::remove(TallySession::sessionSentFilePath().c_str());
        const std::vector<Bytes> saved = seedSavedSessions(2);
        status = c.status;
        if (!c.serverUp)
            TallyAnalytics::setServerURL(
                "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()) + "/report");
        // Posts add up over the cases: "404" starts with 3 and must end with 4, while "server
        // down" starts with 5 and stays there.
        const size_t before = reports().size();

        // The blanks inside the key go as well as those around it: the report must carry "KEY".
        TallyAnalytics::startSession(" K E Y ");
        EXPECT_EQ(runPending(), 1u);

        const auto seen = reports();
        ASSERT_EQ(seen.size(), before + (c.serverUp ? 1 : 0));
        if (c.serverUp) {
            const Post& post = seen.back();
            EXPECT_EQ(post.contentType, "application/octet-stream");
            const Report r = parse(post.body);
            ASSERT_TRUE(r.wellFormed);
            EXPECT_TRUE(r.crcRight);
            EXPECT_EQ(r.apiKey, "KEY");
            EXPECT_EQ(r.adRequest, 0);
            EXPECT_EQ(r.count, 2);
            EXPECT_EQ(r.records, joined(saved));  // the new session itself is not in it
        }
        // After a failure the list is compared whole, so it must be neither shortened nor given
        // the new session.
        EXPECT_EQ(*TallySession::savedSessions(), c.deleted ? std::vector<Bytes>() : saved);
        EXPECT_EQ(TallySession::sentSession(), c.deleted);
        // An answer such as 404 also leaves this false, although the server was reached.
        EXPECT_EQ(TallySession::currentSession()->internetAvailable(), c.deleted);
    }
}

// Follows one session by the clock: start at 0 s, pause at 2, resume at 12, end at 13. It is
// reported at the pause and again at the end, and only the send of the next start takes it out of
// the saved list.
TEST_F(TallyAgentTest, PauseResumeAndTerminateReportTheSessionWhichTheNextStartDeliversAgain)
{
    TallyAnalytics::startSession("KEY");
    ASSERT_EQ(runPending(), 1u);
    ASSERT_EQ(reports().size(), 1u);
    // Nothing was saved before, yet a start still reports, with no sessions in it.
    EXPECT_EQ(parse(reports()[0].body).count, 0);
    const auto session = TallySession::currentSession();
    ASSERT_NE(session, nullptr);

    TallyAnalytics::logEvent("level");
    TallyAnalytics::logEvent("shot", TallyAnalytics::Parameters {{"colour", "red"}});
    TallyAnalytics::logEvent("play", true);
    const std::runtime_error failure("bad data");
    TallyAnalytics::logError("Application Exception", "Unhandled Exception", &failure);
    EXPECT_EQ(session->eventLog().size(), 3u);
    EXPECT_EQ(session->errors().size(), 1u);

    now += 2;
    const size_t tasks = pa::BackgroundTasks::activeCount();
    pf::AppNotices::postWillResignActive();
    EXPECT_EQ(pa::BackgroundTasks::activeCount(), tasks + 1);
    // Taken after the pause and before the send runs: these are the bytes the report has to carry.
    const Bytes paused = session->data();
    // Entry 2 is the timed event "play", still open when the pause came.
    EXPECT_TRUE(session->eventLog()[2].automaticallyEnded());
    ASSERT_EQ(runPending(), 1u);
    EXPECT_EQ(pa::BackgroundTasks::activeCount(), tasks);  // the send ended its task
    ASSERT_EQ(reports().size(), 2u);
    Report r = parse(reports()[1].body);
    ASSERT_TRUE(r.wellFormed);
    EXPECT_TRUE(r.crcRight);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.records, paused);
    EXPECT_TRUE(TallySession::savedSessions()->empty());  // a short send deletes nothing

    now += 10;  // exactly the continue time: still the same session
    pf::AppNotices::postDidBecomeActive();
    EXPECT_EQ(TallySession::currentSession(), session);
    // Resumed 10 s after the pause, so 10 * 1000 ms.
    EXPECT_EQ(session->totalPauseIntervalMillis(), 10000);
    EXPECT_EQ(runPending(), 0u);
    TallyAnalytics::endTimedEvent("play", std::nullopt);

    now += 1;
    pf::AppNotices::postWillTerminate();  // sends on this thread
    EXPECT_EQ(runPending(), 0u);
    EXPECT_EQ(TallySession::currentSession(), nullptr);
    // The session is saved even though its last report was answered with 200, which is why the
    // next launch sends it once more.
    const std::vector<Bytes> saved = *TallySession::savedSessions();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(reports().size(), 3u);
    r = parse(reports()[2].body);
    EXPECT_TRUE(r.crcRight);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.records, saved[0]);
    EXPECT_NO_THROW(TallyAnalytics::logEvent("after the end"));
    pf::AppNotices::postWillTerminate();  // a second notice finds nothing to end
    EXPECT_EQ(reports().size(), 3u);

    // The next launch delivers the ended session and then deletes it.
    freshProcess();
    TallyAnalytics::startSession("KEY");
    ASSERT_EQ(runPending(), 1u);
    ASSERT_EQ(reports().size(), 4u);
    r = parse(reports()[3].body);
    EXPECT_TRUE(r.crcRight);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.records, saved[0]);
    EXPECT_TRUE(TallySession::savedSessions()->empty());
}

// Shows that the report depends on the pause setting alone. A background task is begun only when
// there is a report to send and the system supports tasks; without that support the report goes
// out all the same.
TEST_F(TallyAgentTest, PauseReportNeedsReportsOnPauseButNoBackgroundTask)
{
    struct Case {
        bool reportsOnPause, backgroundTasks;
        size_t threads, tasksBegun;
    };
    const Case cases[] = {{true, true, 1, 1}, {true, false, 1, 0}, {false, true, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "on pause " << c.reportsOnPause << ", tasks " << c.backgroundTasks);
        freshProcess();
        pa::BackgroundTasks::setSupported(c.backgroundTasks);
        TallyAnalytics::setSessionReportsOnPauseEnabled(c.reportsOnPause);
        TallyAnalytics::startSession("KEY");
        // Runs the start's own send now, so the counts below show only what the pause causes.
        runPending();
        const size_t reported = reports().size();
        const size_t tasks = pa::BackgroundTasks::activeCount();
        TallyAnalytics::pauseSession();
        EXPECT_EQ(pa::BackgroundTasks::activeCount(), tasks + c.tasksBegun);
        if (c.tasksBegun) {
            // The task is gone before its send runs. The send must still go out, and the last
            // check shows that its end does not lower the count a second time.
            pa::BackgroundTasks::expireAll();  // the system's time ran out before the send
            EXPECT_EQ(pa::BackgroundTasks::activeCount(), tasks);
        }
        EXPECT_EQ(runPending(), c.threads);
        EXPECT_EQ(reports().size(), reported + c.threads);
        EXPECT_EQ(pa::BackgroundTasks::activeCount(), tasks);
    }
}

TEST_F(TallyAgentTest, APauseLongerThanTheContinueTimeStartsANewSession)
{
    struct Case {
        int32_t continueSeconds;
        double pause;
        bool newSession;
    };
    const Case cases[] = {{10, 10.0, false}, {10, 10.0015, true}, {0, 0.0, false}, {0, 0.0015, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.continueSeconds << " s, pause " << c.pause);
        freshProcess();
        TallyAnalytics::setSessionReportsOnPauseEnabled(false);
        // The setter is skipped when the case uses the default, so that the default itself is
        // tested too.
        if (c.continueSeconds != TallyAnalytics::kDefaultSessionContinueSeconds)
            TallyAnalytics::setSessionContinueSeconds(c.continueSeconds);
        TallyAnalytics::startSession("KEY");
        runPending();
        const auto old = TallySession::currentSession();
        TallyAnalytics::logError("e", "first", static_cast<const std::exception*>(nullptr));
        TallyAnalytics::pauseSession();
        now += c.pause;
        TallyAnalytics::resumeSession();

        const auto current = TallySession::currentSession();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current != old, c.newSession);
        const std::vector<Bytes> saved = *TallySession::savedSessions();
        // The old session is looked up by its bytes: it must be in the saved list exactly once
        // when a new one took over, and not at all while it is still running.
        EXPECT_EQ(std::count(saved.begin(), saved.end(), old->data()), c.newSession ? 1 : 0);
        // The number of posts so far is also the index of the next one, which is read below.
        const size_t reported = reports().size();
        EXPECT_EQ(runPending(), c.newSession ? 1u : 0u);  // a new session sends the saved ones
        if (c.newSession) {
            EXPECT_EQ(parse(reports().at(reported).body).records, joined(saved));
        }
        TallyAnalytics::logError("e", "second", static_cast<const std::exception*>(nullptr));
        // The numbering starts again with a new session.
        EXPECT_EQ(current->errors().back().sequence, c.newSession ? 1 : 2);
    }
}

TEST_F(TallyAgentTest, OnlyOneSendRunsAtATime)
{
    closeGate();
    TallyAnalytics::startSession("KEY");
    std::vector<std::function<void()>> start = takePending();
    ASSERT_EQ(start.size(), 1u);
    // Started here and not by runPending, which would wait for a send that the closed gate holds
    // back.
    std::thread first(start[0]);
    // Only once the post has arrived is it certain that this send holds the network lock. Without
    // the wait, the send below could take it first.
    waitForArrivals(1);

    const size_t tasks = pa::BackgroundTasks::activeCount();
    TallyAnalytics::pauseSession();
    EXPECT_EQ(runPending(), 1u);  // returns at once
    // A second skipped send, this time on the test's own thread, so the log line is expected
    // twice.
    TallySession::sendSessionsToServerForEndOfSession();
    EXPECT_EQ(linesSaying("Could not acquire network lock. Skipping"), 2u);
    EXPECT_EQ(pa::BackgroundTasks::activeCount(), tasks);  // a skipped send still ends the task

    openGate();
    first.join();
    EXPECT_EQ(reports().size(), 1u);
    // The start's send had no saved sessions to carry, and the skipped ones log no such line.
    EXPECT_EQ(linesSaying("TallyAnalytics: Sent 0 session(s)."), 1u);
}

// A successful send may delete only the sessions it carried. Clearing the whole list would lose
// one that was added while the answer was on its way.
TEST_F(TallyAgentTest, ASessionSavedWhileAFullSendIsInFlightSurvivesItsSuccess)
{
    const std::vector<Bytes> earlier = seedSavedSessions(1);
    closeGate();
    TallyAnalytics::startSession("KEY");
    std::vector<std::function<void()>> start = takePending();
    ASSERT_EQ(start.size(), 1u);
    std::thread first(start[0]);
    waitForArrivals(1);
    const auto current = TallySession::currentSession();
    // The report has already reached the server at this point, so this session cannot be in it.
    TallySession::addToSavedSessions(*current);  // as a long absence saves it
    openGate();
    first.join();
    EXPECT_EQ(parse(reports().back().body).records, joined(earlier));
    // The earlier session is gone and the one added during the send is left.
    EXPECT_EQ(*TallySession::savedSessions(), std::vector<Bytes> {current->data()});
}

// With a stored response set, its status alone decides whether the saved sessions are deleted: 200
// deletes them, 500 keeps them, and the server gets no post in either pass.
TEST_F(TallyAgentTest, ASavedResponseDecidesInsteadOfTheService)
{
    for (int32_t stored : {200, 500}) {
        SCOPED_TRACE(stored);
        freshProcess();
        const std::vector<Bytes> saved = seedSavedSessions(1);
        ASSERT_TRUE(TallyHTTPResponse(std::nullopt, stored, std::nullopt, std::nullopt).saveToDisk());
        // The path is built from the clock's whole seconds, so now must not change between saving
        // the response and this line.
        TallyAnalytics::setSavedResponseURL("file://" + TallyHTTPResponse::filePath(int32_t(now)));
        TallyAnalytics::startSession("KEY");
        runPending();
        EXPECT_TRUE(reports().empty());
        EXPECT_EQ(*TallySession::savedSessions(), stored == 200 ? std::vector<Bytes>() : saved);
        // Gives the next pass another second and with it another file path.
        now += 1;
    }
}

// Settings made before the start must show in the first session and in the one that follows a long
// pause. Calls made at the wrong time raise an alert and change nothing.
TEST_F(TallyAgentTest, SettingsReachEveryNewSessionAndMisusesOnlyAlert)
{
    EXPECT_NO_THROW(TallyAnalytics::logEvent("before start"));
    EXPECT_EQ(TallySession::currentSession(), nullptr);
    TallyAnalytics::setAppVersion("3.1");
    TallyAnalytics::setUserID("player");
    TallyAnalytics::setSessionReportsOnCloseEnabled(false);
    TallyAnalytics::startSession(" A B\tC ");
    runPending();
    const auto first = TallySession::currentSession();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->apiKey(), "AB\tC");  // only blanks go
    EXPECT_EQ(first->appVersion(), "3.1");
    EXPECT_EQ(first->userID(), "player");
    EXPECT_FALSE(first->age().has_value());
    EXPECT_FALSE(first->sessionReportsOnCloseEnabled());
    EXPECT_TRUE(first->sessionReportsOnPauseEnabled());
    EXPECT_TRUE(first->eventLoggingEnabled());
    EXPECT_TRUE(alerts.empty());

    // Both calls come too late: the alerts are their only effect, as the unchanged session, the
    // empty task list and the old version show below.
    TallyAnalytics::startSession("OTHER");
    TallyAnalytics::setAppVersion("9");
    EXPECT_EQ(alerts,
        (std::vector<std::string> {"|startSession has been called already. It should only be called once.|Cancel",
            "|TallyAnalytics: Please call setAppVersion before startSession.|Cancel"}));
    EXPECT_EQ(TallySession::currentSession(), first);
    EXPECT_EQ(runPending(), 0u);
    EXPECT_EQ(TallyAnalytics::appVersion(), std::optional<std::string>("3.1"));

    // Unlike the application version, these may be set while a session runs; the running session
    // takes the gender at once, and the next one has both.
    TallyAnalytics::setGender("f");
    TallyAnalytics::setAge(30);
    EXPECT_EQ(first->gender(), 0);
    TallyAnalytics::setSessionReportsOnPauseEnabled(false);
    pf::AppNotices::postWillResignActive();  // observed once: one pause, no report
    // Well past the continue time, so becoming active starts a second session, which has to be
    // given the same settings.
    now += 60;
    pf::AppNotices::postDidBecomeActive();
    const auto next = TallySession::currentSession();
    ASSERT_NE(next, first);
    EXPECT_EQ(next->userID(), "player");
    EXPECT_EQ(next->gender(), 0);
    EXPECT_TRUE(next->age().has_value());
    EXPECT_EQ(next->appVersion(), "3.1");
    EXPECT_FALSE(next->sessionReportsOnCloseEnabled());
    EXPECT_FALSE(next->sessionReportsOnPauseEnabled());
    // The first session is still in the list because the new session's send is only waiting in
    // pending and has not been run.
    EXPECT_EQ(TallySession::savedSessions()->size(), 1u);

    const std::string plain = server.baseURL() + "/report";
    // The address set here does not come back: switching secure transport on and off again selects
    // the default addresses given in freshProcess.
    TallyAnalytics::setServerURL("http://127.0.0.1:1/elsewhere");
    TallyAnalytics::setSecureTransportEnabled(true);
    EXPECT_EQ(TallyAnalytics::serverURL(), server.baseURL() + "/secure");
    TallyAnalytics::setSecureTransportEnabled(false);
    EXPECT_EQ(TallyAnalytics::serverURL(), plain);
    EXPECT_TRUE(TallyAnalytics::udidEnabled());
    EXPECT_TRUE(TallyAnalytics::sendUsageInfo());
    EXPECT_EQ(TallyAnalytics::getTallyAgentVersion(), "78");
}

// The thread starter throws as a system out of threads would. startSession has to swallow that,
// log it once and leave a working session behind.
TEST_F(TallyAgentTest, AFailureInsideNeverReachesTheCaller)
{
    TallyUtil::setShowErrorInLogEnabled(true);
    TallyAnalytics::setThreadStarter([](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    EXPECT_NO_THROW(TallyAnalytics::startSession("KEY"));
    EXPECT_EQ(linesSaying("Tally: Caught Exception in Tally Analytics Code"), 1u);
    // The agent still runs: the session exists and the notices are observed.
    const auto session = TallySession::currentSession();
    ASSERT_NE(session, nullptr);
    pf::AppNotices::postWillResignActive();
    // A pause time shows that the notice reached the agent, so its observers were in place despite
    // the failure.
    EXPECT_TRUE(session->pauseTime().has_value());
}

}  // namespace
