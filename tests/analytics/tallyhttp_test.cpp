/*
 * Sends real requests to a loopback HTTP server and checks the response values that come back:
 * status, success flag, body, headers, error and description. The fixture registers its routes and
 * then starts the server, and the tests build their addresses from server.baseURL(). The last
 * three tests send nothing: they build responses by hand and save and reload them, compare
 * descriptions, or compare assembled URL strings. The names of saved files come from the fixture's
 * settable clock `now`, so the disk test sets it before each save.
 */
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "analytics/tallyhttpeater.h"
#include "analytics/tallyhttpresponse.h"
#include "analyticsfixture.h"
#include "platform/foundation/keyedarchive.h"
#include "platform/net/urlerror.h"
#include "tests/platform/net/loopbackserver.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string text(const std::optional<Bytes>& b)
{
    return b ? std::string(b->begin(), b->end()) : "<none>";
}

class TallyHTTPTest : public AnalyticsTest {
protected:
    void SetUp() override
    {
        AnalyticsTest::SetUp();
        auto& s = server.server();
        for (int status : {200, 204, 399, 404, 500}) {
            // The handler captures status by value because it runs later, when a request arrives
            // and the loop variable is gone.
            s.Get("/status/" + std::to_string(status), [status](const httplib::Request&, httplib::Response& res) {
                res.status = status;
                // A 204 answer carries no content, so this route sets only the header. The client
                // is still expected to report a body that is present but empty.
                if (status != 204)
                    res.set_content("body " + std::to_string(status), "text/plain");
                res.set_header("X-Tally", "yes");
            });
        }
        // This route sets no X-Tally header, so finding that header in the "/moved" case shows
        // that the headers also come from the final answer.
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/status/200"); });
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // Longer than the 1 s limit of the time-out case, so the client gives up before this
            // answer is sent.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            res.set_content("late", "text/plain");
        });
        // Echoes the content type, a bar and the body, so one string comparison in the test covers
        // both the header and the payload.
        s.Post("/report", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
        });
        server.start();
    }
    LoopbackServer server;
};

TEST_F(TallyHTTPTest, StatusesBodiesAndHeaders)
{
    struct Case {
        const char* path;
        int32_t status;
        bool success;
        const char* body;
    };
    const Case cases[] = {
        {"/status/200", 200, true, "body 200"}, {"/status/204", 204, true, ""}, {"/status/399", 399, true, "body 399"},
        {"/status/404", 404, false, "body 404"}, {"/status/500", 500, false, "body 500"},
        {"/moved", 200, true, "body 200"},  // followed; only the final answer is kept
    };
    // A 404 or 500 is an answer, not a failure to get one: isError() is true but error() stays
    // empty. Only failures without any HTTP answer fill in error().
    for (const Case& c : cases) {
        const TallyHTTPResponse r = TallyHTTPEater::get(server.baseURL() + c.path);
        EXPECT_EQ(r.statusCode(), c.status) << c.path;
        EXPECT_EQ(r.isSuccess(), c.success) << c.path;
        EXPECT_EQ(r.isError(), !c.success) << c.path;
        EXPECT_EQ(text(r.body()), c.body) << c.path;
        EXPECT_FALSE(r.error().has_value()) << c.path;
        // Has to stop the test when it fails, since the next line dereferences the headers.
        ASSERT_TRUE(r.headers().has_value()) << c.path;
        EXPECT_EQ(r.headers()->at("X-Tally"), "yes") << c.path;
    }
}

TEST_F(TallyHTTPTest, SuccessIsTwoHundredUpToThreeNinetyNine)
{
    // Takes both sides of each limit: 199 and 200, 399 and 400. An unfollowed 302 counts as
    // success, while 0, the status of a request that got no answer, and -1 do not.
    for (int32_t status : {0, 100, 199, 200, 302, 399, 400, 503, -1}) {
        const TallyHTTPResponse r(std::nullopt, status, std::nullopt, std::nullopt);
        EXPECT_EQ(r.isSuccess(), status >= 200 && status < 400) << status;
    }
}

TEST_F(TallyHTTPTest, ReportPostFromAThreadOfItsOwn)
{
    // The zero bytes would cut the report short if it were handled as a C string, and 0xFF is not
    // valid UTF-8, so the body has to travel as raw bytes.
    const Bytes report {0x00, 0x16, 0xFF, 0x00, 'x'};
    // As the sender does: a detached thread that waits on its own run loop.
    std::promise<std::optional<TallyHTTPResponse>> answer;
    // The lambda borrows answer, server and report by reference, so the test must wait at get()
    // for the thread's result before those objects go out of scope.
    std::thread([&] {
        answer.set_value(TallyHTTPEater::sendMethod("POST", server.baseURL() + "/report", report,
            TallyHTTPEater::Headers {{"Content-Type", "application/octet-stream"}}, 5, false));
    }).detach();
    const std::optional<TallyHTTPResponse> r = answer.get_future().get();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statusCode(), 200);
    // The iterator constructor keeps the embedded zero bytes; building the string from a char
    // pointer would stop at the first byte.
    const std::string expected = "application/octet-stream|" + std::string(report.begin(), report.end());
    EXPECT_EQ(text(r->body()), expected);
    const auto seen = server.seen();
    // Exactly one request means the report was neither repeated nor preceded by another. The check
    // also guards the index below.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
}

TEST_F(TallyHTTPTest, FailuresHaveStatusZeroAndTheError)
{
    struct Case {
        const char* what;
        std::string url;
        int32_t timeout;
        int code;
    };
    // One case for each stage of failure: the server answers too late, nothing listens on the
    // port, and the text gives no usable URL at all. Each has a timeout in seconds and the error
    // code expected for it.
    const Case cases[] = {
        {"time-out", server.baseURL() + "/slow", 1, pf::URLError::kTimedOut},
        {"refused", "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()) + "/x", 5,
            pf::URLError::kCannotConnectToHost},
        {"no URL", "not a url", 5, pf::URLError::kBadURL},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        // Even the unusable URL yields a response holding the error, not an empty optional, so
        // callers find all three failures in the same place.
        const std::optional<TallyHTTPResponse> r = TallyHTTPEater::sendMethod(
            "GET", TallyHTTPEater::urlFromText(c.url), std::nullopt, std::nullopt, c.timeout, false);
        ASSERT_TRUE(r.has_value()) << c.what;
        // Allows two seconds beyond the timeout: 3 s for the time-out case and 7 s for the others.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(c.timeout + 2)) << c.what;
        EXPECT_EQ(r->statusCode(), 0) << c.what;
        EXPECT_FALSE(r->isSuccess()) << c.what;
        EXPECT_FALSE(r->body().has_value()) << c.what;
        EXPECT_FALSE(r->headers().has_value()) << c.what;
        ASSERT_TRUE(r->error().has_value()) << c.what;
        EXPECT_EQ(r->error()->code, c.code) << c.what;
        EXPECT_EQ(r->description(), "status:0 error:" + r->error()->localizedDescription + " body:(null)") << c.what;
    }
}

TEST_F(TallyHTTPTest, SavedResponsesReadBack)
{
    // filePath() puts the whole seconds of the clock in the file name, so this value fixes where
    // the response lands.
    now = 1338000000.0;
    const TallyHTTPResponse full(Bytes {'o', 'k'}, 201, TallyHTTPResponse::Headers {{"A", "1"}}, std::nullopt);
    ASSERT_TRUE(full.saveToDisk());
    const std::string path = TallyHTTPResponse::filePath(1338000000);
    EXPECT_EQ(path, home() + "/tallyResponse1338000000");
    // readFromURL() takes a file URL here and a bare path further down; both forms must work.
    TallyHTTPResponse back = TallyHTTPResponse::readFromURL("file://" + path);
    EXPECT_EQ(back.statusCode(), 201);
    EXPECT_EQ(text(back.body()), "ok");
    EXPECT_EQ(back.headers(), full.headers());
    EXPECT_TRUE(back.isSuccess());

    // One second later means another file name, so the second save leaves the first file alone.
    now += 1;
    ASSERT_TRUE(TallyHTTPResponse(std::nullopt, 404, std::nullopt, std::nullopt).saveToDisk());
    pf::Value saved;
    ASSERT_TRUE(pf::KeyedArchive::readFile(TallyHTTPResponse::filePath(1338000001), saved));
    // Only the status is written: a missing body, header set or error adds no key to the archive,
    // and reading it back gives empty optionals again.
    EXPECT_EQ(saved, pf::Value(pf::Value::Dictionary {{"statusCode", 404}}));
    back = TallyHTTPResponse::readFromURL(TallyHTTPResponse::filePath(1338000001));
    EXPECT_EQ(back.statusCode(), 404);
    EXPECT_FALSE(back.body().has_value());
    EXPECT_FALSE(back.headers().has_value());

    // The first path has no file, and the second gets one whose few bytes do not make up a
    // response. Both must read as status 0 without success.
    for (const std::string& bad : {home() + "/missing", path + "x"}) {
        if (bad != home() + "/missing") {
            FILE* f = fopen(bad.c_str(), "wb");
            fputs("ZKAR\x00\x01", f);
            fclose(f);
        }
        back = TallyHTTPResponse::readFromURL(bad);
        EXPECT_EQ(back.statusCode(), 0) << bad;
        EXPECT_FALSE(back.isSuccess()) << bad;
    }
    pf::Value huge;
    huge["statusCode"] = int64_t(1) << 40;  // no status fits: read as none
    ASSERT_TRUE(pf::KeyedArchive::writeFile(path, huge));
    EXPECT_EQ(TallyHTTPResponse::readFromURL(path).statusCode(), 0);
}

TEST_F(TallyHTTPTest, Descriptions)
{
    // Of these fields only the text "timed out" appears in the description; the code and the
    // domain do not.
    const TallyError error {-1001, "pf.url", "timed out", "", ""};
    struct Case {
        TallyHTTPResponse r;
        const char* text;
    };
    // A body that is not valid UTF-8, such as the single byte 0xFF, prints as (null), just like a
    // missing one.
    const Case cases[] = {
        {TallyHTTPResponse(Bytes {'h', 'i'}, 200, std::nullopt, std::nullopt), "status:200 error:(null) body:hi"},
        {TallyHTTPResponse(Bytes {0xFF}, 500, std::nullopt, error), "status:500 error:timed out body:(null)"},
        {TallyHTTPResponse(std::nullopt, 0, std::nullopt, std::nullopt), "status:0 error:(null) body:(null)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.r.description(), c.text);
}

TEST_F(TallyHTTPTest, BuildingURLs)
{
    using V = pf::Value;
    struct Case {
        std::optional<std::string> protocol, host;
        int32_t port;
        std::optional<std::string> path;
        std::optional<V> query;
        std::optional<std::string> url;
    };
    // A missing protocol means http. Ports 0 and 80 are left out, 80 even with https, while 443
    // and -1 are written as given. A dictionary query becomes key=value pairs joined by &, a text
    // query is used as it stands, and an empty dictionary still leaves the question mark. The
    // slash in "x/y" stays unescaped because it is legal in a query; the space in "two words" is
    // not, so that case has no URL.
    const Case cases[] = {
        {std::nullopt, "h.example", 80, "r", std::nullopt, "http://h.example/r"},
        {"https", "h.example", 80, std::nullopt, std::nullopt, "https://h.example"},
        {"https", "h.example", 0, "a/b", std::nullopt, "https://h.example/a/b"},
        {"http", "127.0.0.1", 8080, "r", std::optional<V>(std::in_place, V::Dictionary {{"k", "v"}}),
            "http://127.0.0.1:8080/r?k=v"},
        {"http", "h", 443, "r", std::optional<V>(std::in_place, V::Dictionary {{"a", 1}, {"b", "x/y"}}),
            "http://h:443/r?a=1&b=x/y"},
        {"http", "h", 0, "r", std::optional<V>(std::in_place, V::Dictionary {}), "http://h/r?"},
        {"http", "h", 0, "r", std::optional<V>(std::in_place, "plain"), "http://h/r?plain"},
        {"http", "h", 0, "r", std::optional<V>(std::in_place, V::Dictionary {{"k", "two words"}}),
            std::nullopt},  // nothing escaped: no URL
        {"http", "h", -1, std::nullopt, std::nullopt, "http://h:-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TallyHTTPEater::urlWithProtocol(c.protocol, c.host, c.port, c.path, c.query), c.url)
            << c.url.value_or("<none>");
}

}  // namespace
