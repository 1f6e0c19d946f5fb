/*
 * Drives pf::URLConnection against a loopback HTTP server and checks which delegate events arrive,
 * in what order and with what content. The fixture registers the handlers and starts the server; a
 * test then starts a connection and pumps the run loop, through which the events reach a Recorder,
 * until that has seen a finish or a failure. Further tests cover cancelling, destroying and
 * restarting a connection, while the synchronous call at the end needs no loop.
 */
#include "platform/foundation/runloop.h"
#include "platform/net/urlconnection.h"
#include "platform/net/urlconnectiondelegate.h"
#include "tests/platform/net/loopbackserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

// Records every event as one line, in order.
class Recorder : public pf::URLConnectionDelegate {
public:
    std::vector<std::string> events;
    pf::URLResponse response;
    std::string body;
    pf::URLError error;
    bool cancelOnResponse = false;

    void connectionDidReceiveResponse(pf::URLConnection& connection, const pf::URLResponse& r) override
    {
        // The event is logged before a possible cancel, so a recorder that cancels here still
        // shows the response as its last entry.
        events.push_back("response " + std::to_string(r.statusCode));
        response = r;
        if (cancelOnResponse)
            connection.cancel();
    }
    void connectionDidReceiveData(pf::URLConnection&, const std::string& bytes) override
    {
        events.push_back("data");
        // Appends, so the body is complete even if it comes in pieces, though each piece would add
        // another "data" event.
        body += bytes;
    }
    void connectionDidFinishLoading(pf::URLConnection&) override { events.push_back("finish"); }
    void connectionDidFailWithError(pf::URLConnection&, const pf::URLError& e) override
    {
        events.push_back("fail " + std::to_string(e.code));
        error = e;
    }
    // A failure carries its code, as in "fail 7", so only the prefix is compared; rfind with
    // position 0 matches at the start of the string alone.
    bool done() const { return !events.empty() && (events.back() == "finish" || events.back().rfind("fail", 0) == 0); }
};

class URLConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.server().Get("/ok",
            [](const httplib::Request&, httplib::Response& res) { res.set_content("{\"a\":1}", "application/json"); });
        server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // Sets no content, so the exchange has a status but no body to deliver.
        server.server().Get("/broken", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
        server.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
        server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("late", "text/plain");
        });
        server.server().Post("/post", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("got " + req.body, "text/plain");
        });
        server.start();
    }

    // Sends and pumps the loop until the delegate has heard the end.
    void run(pf::URLRequest request, Recorder& recorder)
    {
        // The connection lives only for this call, and the recorder must outlive it. A failed
        // ASSERT below leaves just this helper, so the calling test carries on with its own
        // checks.
        pf::URLConnection connection(std::move(request), &recorder, loop);
        connection.start();
        ASSERT_TRUE(loop.runUntil([&] { return recorder.done(); }, 20.0)) << request.url;
    }

    pf::URLRequest request(const std::string& path)
    {
        pf::URLRequest r;
        r.url = server.baseURL() + path;
        r.timeoutSeconds = 10.0;
        return r;
    }

    LoopbackServer server;
    pf::RunLoop loop;
};

TEST_F(URLConnectionTest, DeliversStatusBodyAndEnd)
{
    struct Case {
        const char* path;
        std::vector<std::string> events;
        const char* body;
    };
    // An HTTP error status is still a completed exchange: 404 and 500 end in "finish", not "fail".
    // The empty body of /broken yields no "data" event, and /moved reports only the final 200,
    // without an event for the redirect.
    const Case cases[] = {
        {"/ok", {"response 200", "data", "finish"}, "{\"a\":1}"},
        {"/missing", {"response 404", "data", "finish"}, "not here"},
        {"/broken", {"response 500", "finish"}, ""},
        {"/moved", {"response 200", "data", "finish"}, "{\"a\":1}"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        run(request(c.path), recorder);
        EXPECT_EQ(recorder.events, c.events) << c.path;
        EXPECT_EQ(recorder.body, c.body) << c.path;
    }
}

TEST_F(URLConnectionTest, RedirectsCanBeLeftToTheCaller)
{
    Recorder followed;
    run(request("/moved"), followed);
    // The response carries the address finally reached, not the one requested.
    EXPECT_EQ(followed.response.url, server.baseURL() + "/ok");

    pf::URLRequest hop = request("/moved");
    hop.followRedirects = false;
    Recorder single;
    run(hop, single);
    EXPECT_EQ(single.response.statusCode, 302);
    // The header is looked up in lower case, and its value stays as the server sent it, relative
    // and not resolved against the base URL.
    EXPECT_EQ(single.response.header("location"), "/ok");
}

TEST_F(URLConnectionTest, TransportFailures)
{
    pf::URLRequest slow = request("/slow");
    // The handler sleeps 1.5 s before answering, so a 0.3 s limit runs out well before any
    // response.
    slow.timeoutSeconds = 0.3;
    pf::URLRequest refused;
    refused.url = "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()) + "/x";
    pf::URLRequest bad;
    bad.url = "nope://what";
    struct Case {
        pf::URLRequest request;
        int code;
    };
    const Case cases[] = {
        {slow, pf::URLError::kTimedOut},
        {refused, pf::URLError::kCannotConnectToHost},
        {bad, pf::URLError::kBadURL},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        run(c.request, recorder);
        // The failure must be the sole event: no response or data may come before it.
        EXPECT_EQ(recorder.events, std::vector<std::string> {"fail " + std::to_string(c.code)}) << c.request.url;
        EXPECT_FALSE(recorder.error.message.empty());
    }
}

TEST_F(URLConnectionTest, NothingArrivesAfterCancelOrDestruction)
{
    Recorder cancelled;
    pf::URLConnection connection(request("/ok"), &cancelled, loop);
    connection.start();
    // The loop has not run since start(), so whatever the exchange delivers through it would come
    // after the cancel.
    connection.cancel();

    Recorder destroyed;
    auto gone = std::make_unique<pf::URLConnection>(request("/ok"), &destroyed, loop);
    gone->start();
    // Destroys the connection while its exchange may still be under way; the recorder outlives it,
    // so a late event would be seen in its list.
    gone.reset();

    Recorder midway;
    midway.cancelOnResponse = true;
    pf::URLConnection stopped(request("/ok"), &midway, loop);
    stopped.start();

    // The third exchange tells when the loopback answers have come back.
    loop.runUntil([&] { return !midway.events.empty(); }, 20.0);
    // The condition is never true, so this pumps for the full 0.2 s and gives stray events from
    // all three connections time to show up.
    loop.runUntil([] { return false; }, 0.2);
    EXPECT_TRUE(cancelled.events.empty());
    EXPECT_TRUE(destroyed.events.empty());
    // The body of /ok would have added "data" and "finish"; cancelling from inside the response
    // callback must hold back both.
    EXPECT_EQ(midway.events, std::vector<std::string> {"response 200"});
}

TEST_F(URLConnectionTest, StartsOnce)
{
    Recorder recorder;
    pf::URLConnection connection(request("/ok"), &recorder, loop);
    connection.start();
    connection.start();
    loop.runUntil([&] { return recorder.done(); }, 20.0);
    // Keeps pumping after the first end, as a second exchange would report later.
    loop.runUntil([] { return false; }, 0.2);
    // Three events are response, data and finish of one exchange; a repeated start would add more
    // here or a second request on the server.
    EXPECT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(URLConnectionTest, SynchronousPostCarriesBodyAndHeaders)
{
    pf::URLRequest post = request("/post");
    post.method = "POST";
    // The length is given because the text begins with a zero byte, where a plain C string would
    // end: 2 control bytes and the 6 letters of "report" make 8.
    post.body = std::string("\x00\x01report", 8);
    post.headers.emplace_back("Content-Type", "application/octet-stream");
    pf::URLResponse response;
    std::string body;
    pf::URLError error;
    ASSERT_TRUE(pf::URLConnection::sendSynchronousRequest(post, response, body, error)) << error.message;
    EXPECT_EQ(response.statusCode, 200);
    // Comparing whole std::strings includes the zero byte, so a body cut at it on the way out or
    // back would fail here.
    EXPECT_EQ(body, "got " + post.body);
    const std::vector<LoopbackServer::Seen> seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    auto type = seen[0].headers.find("Content-Type");
    ASSERT_NE(type, seen[0].headers.end());
    EXPECT_EQ(type->second, "application/octet-stream");
}

}  // namespace
