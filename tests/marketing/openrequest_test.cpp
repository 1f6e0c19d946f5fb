/*
 * Drives the publisher open request against a loopback server, from sending to the end of its
 * asset prefetch. A test sets its routes, calls start(), sends the request and pumps the run loop
 * until a counter in its Listener moves. A good answer sets the session, is stored in a file and
 * queues the assets it lists; the request stays registered while they download. The server's
 * handlers run on other threads than the test, so state they share needs a lock.
 */
#include "marketing/mqglobalidentifier.h"
#include "marketing/mqpublisheropenrequest.h"
#include "marketing/mqstringutil.h"
#include "marketing/openudidmq.h"
#include "marketing/sdurlcachemq.h"
#include "platform/foundation/keyedarchive.h"
#include "tests/marketing/marketingservice.h"

#include <condition_variable>
#include <fstream>
#include <set>

namespace {

// Counts callbacks instead of setting flags, so that a callback delivered twice can show up in the
// checks.
class Listener : public MQPublisherOpenRequestDelegate {
public:
    int succeeded = 0, finishedPrefetching = 0, failed = 0;
    void requestDidSucceedWithResponse(MQAPIRequest&, const std::optional<MQValue>&) override { ++succeeded; }
    void requestDidFailWithError(MQAPIRequest&, const MQError&) override { ++failed; }
    void requestFinishedPrefetching(MQAPIRequest&) override { ++finishedPrefetching; }
};

class OpenRequestTest : public MarketingService {
protected:
    void SetUp() override
    {
        MarketingService::SetUp();
        MQPublisherOpenRequest::installURLCache();
        // A cache of this test's own, so no other test's entries answer.
        pf::URLCache::setShared(
            std::make_shared<SDURLCacheMQ>(1024 * 1024, 10 * 1024 * 1024, SDURLCacheMQ::defaultCachePath(), &loop));
    }
    void TearDown() override
    {
        // The base cancels leftover requests while the shared cache is still in place. The cache
        // was given a pointer to the fixture's loop, so it is let go here, before that member is
        // destroyed.
        MarketingService::TearDown();
        pf::URLCache::setShared(nullptr);
    }

    // "$BASE" in the body becomes the server's address.
    void answerOpenWith(const std::string& body)
    {
        // The body is captured by value because the handler outlives this call. The address is
        // filled in when a request arrives, since routes are set before start() and the server's
        // address is used only after it.
        server.server().Get("/v3/publisher/open/", [this, body](const httplib::Request&, httplib::Response& res) {
            std::string text = body;
            // Replaces one marker per turn until none is left; 5 is the length of "$BASE".
            for (size_t at; (at = text.find("$BASE")) != std::string::npos;)
                text.replace(at, 5, server.baseURL());
            res.set_content(text, "application/json");
        });
    }

    void serveAssets()
    {
        for (const char* path : {"/a.png", "/b.png", "/c.png"})
            server.server().Get(path, [](const httplib::Request&, httplib::Response& res) {
                // Lets the assets be cached for an hour, so that a second activation within a test
                // can do without downloading them again.
                res.set_header("Cache-Control", "max-age=3600");
                res.set_content("PNG", "image/png");
            });
    }

    // The request gets a plain pointer to the listener, so the listener has to live as long as
    // callbacks can arrive.
    std::shared_ptr<MQPublisherOpenRequest> open(Listener& listener)
    {
        std::shared_ptr<MQPublisherOpenRequest> request = MQPublisherOpenRequest::requestForApp("tok", "sec");
        request->setDelegate(&listener);
        request->send();
        return request;
    }

    // Four entries but three different assets: a.png is listed twice to show that a repeated
    // address is downloaded once.
    std::string precacheAnswer() const
    {
        const std::string base = "$BASE";
        return "{\"response\":{\"session\":\"s1\",\"precache\":[\"" + base + "/a.png\",\"" + base + "/b.png\",\"" +
            base + "/c.png\",\"" + base + "/a.png\"]}}";
    }
};

TEST_F(OpenRequestTest, QueryIsSignedWithTheOpenParameters)
{
    answerOpenWith("{\"response\":{}}");
    start();
    // The answer carries no session, so "prev" still holds in the second round of the loop.
    MQAPIRequest::setSession(std::string("prev"));
    for (bool optedOut : {false, true}) {
        MQAPIRequest::setOptOutStatus(optedOut);
        Listener listener;
        std::shared_ptr<MQPublisherOpenRequest> request = open(listener);
        ASSERT_TRUE(pumpUntil([&] { return listener.succeeded == 1; }));
        const auto query = lastQuery("/v3/publisher/open/");
        EXPECT_EQ(query.count("device"), optedOut ? 0u : 1u);
        EXPECT_EQ(query.count("d_custom"), 0u);
        // Has to hold before the next line dereferences the result of find().
        ASSERT_EQ(query.count("d_odid"), 1u);
        EXPECT_EQ(query.find("d_odid")->second, OpenUDIDMQ::value());
        if (optedOut) {
            EXPECT_EQ(query.count("d_mac"), 0u);
        }
        EXPECT_EQ(query.find("token")->second, "tok");
        EXPECT_EQ(query.find("session")->second, "prev");
        // The nonce differs from request to request, so it is read back from the query and the
        // signature recomputed from it: token, session, global identifier, nonce and secret,
        // joined by colons in that order.
        const std::string nonce = query.find("nonce")->second;
        EXPECT_EQ(query.find("signature")->second,
            MQStringUtil::b64DigestForString("tok:prev:" + MQGlobalIdentifierString() + ":" + nonce + ":sec"));
    }
}

TEST_F(OpenRequestTest, CustomIdentifierIsSent)
{
    answerOpenWith("{\"response\":{}}");
    start();
    Listener listener;
    // Doesn't use open(), because the identifier has to be set before send().
    std::shared_ptr<MQPublisherOpenRequest> request = MQPublisherOpenRequest::requestForApp("tok", "sec");
    request->setCustomUDID("player-7");
    request->setDelegate(&listener);
    request->send();
    ASSERT_TRUE(pumpUntil([&] { return listener.succeeded == 1; }));
    EXPECT_EQ(lastQuery("/v3/publisher/open/").find("d_custom")->second, "player-7");
}

TEST_F(OpenRequestTest, AnswerSetsSessionAndPrefetchesEachAssetOnce)
{
    answerOpenWith(precacheAnswer());
    serveAssets();
    start();
    Listener listener;
    std::shared_ptr<MQPublisherOpenRequest> request = open(listener);
    // Waits for the last step, the end of prefetching, so the answer, the session and the
    // downloads can all be checked afterwards.
    ASSERT_TRUE(pumpUntil([&] { return listener.finishedPrefetching == 1; }));
    EXPECT_EQ(listener.succeeded, 1);
    EXPECT_FALSE(registered(request.get()));
    EXPECT_EQ(MQAPIRequest::session(), "s1");
    for (const char* path : {"/a.png", "/b.png", "/c.png"})
        EXPECT_EQ(hits(path), 1u) << path;

    pf::Value stored;
    ASSERT_TRUE(pf::KeyedArchive::readFile(MQURLPrefetchOperation::getCachePlistFile(), stored));
    // The file keeps the list as the service sent it, with all four entries; duplicates are
    // dropped when the downloads are queued. The keys lie at the top level, so what is stored is
    // the content of "response", not the whole answer.
    EXPECT_EQ(stored.find("precache")->asArray().size(), 4u);
    EXPECT_EQ(stored.find("session")->asString(), "s1");

    // The next activation signs with the new session and finds the assets cached.
    Listener again;
    std::shared_ptr<MQPublisherOpenRequest> second = open(again);
    ASSERT_TRUE(pumpUntil([&] { return again.finishedPrefetching == 1; }));
    EXPECT_EQ(lastQuery("/v3/publisher/open/").find("session")->second, "s1");
    EXPECT_NE(lastQuery("/v3/publisher/open/").find("nonce")->second, "");
    // The counts are totals since the server started, so 1 means that the second activation
    // fetched nothing.
    for (const char* path : {"/a.png", "/b.png", "/c.png"})
        EXPECT_EQ(hits(path), 1u) << path;
}

TEST_F(OpenRequestTest, AtMostTwoDownloadsRunAtOnce)
{
    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0, peak = 0;
    bool released = false;
    answerOpenWith(precacheAnswer());
    for (const char* path : {"/a.png", "/b.png", "/c.png"})
        server.server().Get(path, [&](const httplib::Request&, httplib::Response& res) {
            // Each download is held here until the test releases it. Without a limit in the client
            // the third would arrive as well and push the peak to 3.
            std::unique_lock<std::mutex> lock(mutex);
            peak = std::max(peak, ++inFlight);
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            --inFlight;
            res.set_content("PNG", "image/png");
        });
    start();
    Listener listener;
    std::shared_ptr<MQPublisherOpenRequest> request = open(listener);
    // Takes the lock for one look at a time, so the handlers can get in between turns of the loop.
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return inFlight == 2;
    }));
    // Two operations are running and the third is waiting. The list has four entries, so the
    // duplicate was never queued.
    EXPECT_EQ(request->prefetchOperations().operationCount(), 3u);
    EXPECT_TRUE(registered(request.get()));
    {
        // The flag changes under the same mutex that the handlers wait with, so none can miss the
        // wake-up. The third download finds it already set and goes straight through.
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(pumpUntil([&] { return listener.finishedPrefetching == 1; }));
    EXPECT_EQ(peak, 2);
    EXPECT_FALSE(registered(request.get()));
}

TEST_F(OpenRequestTest, AnswerWithoutAssetsStillEnds)
{
    answerOpenWith("{\"response\":{\"session\":\"s2\"}}");
    start();
    Listener listener;
    std::shared_ptr<MQPublisherOpenRequest> request = open(listener);
    // The end of prefetching is announced even with nothing to fetch; a caller waiting for it
    // would otherwise hang.
    ASSERT_TRUE(pumpUntil([&] { return listener.finishedPrefetching == 1; }));
    EXPECT_EQ(MQAPIRequest::session(), "s2");
    EXPECT_FALSE(registered(request.get()));
    pf::Value stored;
    ASSERT_TRUE(pf::KeyedArchive::readFile(MQURLPrefetchOperation::getCachePlistFile(), stored));
    EXPECT_EQ(stored.find("session")->asString(), "s2");
}

TEST_F(OpenRequestTest, StoredListIsQueuedAgainAndDamageIsHarmless)
{
    serveAssets();
    start();
    const std::string file = MQURLPrefetchOperation::getCachePlistFile();
    Listener listener;
    std::shared_ptr<MQPublisherOpenRequest> request = MQPublisherOpenRequest::requestForApp("tok", "sec");
    request->setDelegate(&listener);

    // An unreadable file has to count as an empty list: nothing is queued and nothing fails.
    std::ofstream(file, std::ios::trunc) << "damaged";
    request->downloadPrefetchURLs();
    EXPECT_EQ(request->prefetchOperations().operationCount(), 0u);

    pf::Value::Dictionary answer;
    // The number 5 is no address and must be passed over without losing the entry next to it.
    // Nothing is sent in this test, so the list comes from the file alone.
    answer["precache"] = pf::Value(pf::Value::Array {pf::Value(server.baseURL() + "/b.png"), pf::Value(int64_t(5))});
    ASSERT_TRUE(pf::KeyedArchive::writeFile(file, pf::Value(answer)));
    request->downloadPrefetchURLs();
    ASSERT_TRUE(pumpUntil([&] { return listener.finishedPrefetching == 1; }));
    EXPECT_EQ(hits("/b.png"), 1u);
}

TEST_F(OpenRequestTest, ServiceErrorFailsAndEnds)
{
    // The HTTP exchange itself succeeds; the "error" key in the body is what makes this a failure.
    answerOpenWith("{\"error\":\"bad token\"}");
    start();
    Listener listener;
    std::shared_ptr<MQPublisherOpenRequest> request = open(listener);
    ASSERT_TRUE(pumpUntil([&] { return listener.failed == 1; }));
    EXPECT_EQ(listener.succeeded, 0);
    EXPECT_FALSE(registered(request.get()));
}

}  // namespace
