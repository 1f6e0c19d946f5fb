/*
 * Runs MQURLLoader against a live local HTTP server whose routes redirect to one another, and
 * checks how a load ends, which URL is handed to the opener and how many requests were made. The
 * fixture puts a recorder in place of the URL opener, so no link is really opened. A load begins
 * with open() and makes progress while the loop is pumped, until the delegate hears of success or
 * failure. The URL helpers tested last need neither server nor loop.
 */
#include "marketing/mqurlloader.h"
#include "platform/app/urlopener.h"
#include "tests/marketing/marketingservice.h"

namespace {

// Counts calls instead of setting flags, so a loader that reports twice shows up as 2. The URL is
// the loader's target at the moment of the report, which after redirects is no longer the one it
// was given.
class Outcome : public MQURLLoaderDelegate {
public:
    int finished = 0, failed = 0;
    std::string url;
    void loaderFinished(MQURLLoader& loader) override
    {
        ++finished;
        url = loader.targetURL();
    }
    void loaderFailed(MQURLLoader& loader) override
    {
        ++failed;
        url = loader.targetURL();
    }
    bool done() const { return finished + failed > 0; }
};

class URLLoaderTest : public MarketingService {
protected:
    void SetUp() override
    {
        MarketingService::SetUp();
        pa::UrlOpener::setHandler([this](const std::string& url) { opened.push_back(url); });
        httplib::Server& http = server.server();
        auto hop = [](std::string to) {
            return [to](const httplib::Request&, httplib::Response& res) { res.set_redirect(to); };
        };
        http.Get("/r1", hop("/r2"));
        http.Get("/r2", hop("r3"));  // relative to the current folder
        http.Get("/r3", hop("/page?x=1"));
        http.Get(
            "/page", [](const httplib::Request&, httplib::Response& res) { res.set_content("<html/>", "text/html"); });
        http.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // Enters a cycle: /ping leads to /loop1, which alternates with /loop2 for ever unless the
        // loader gives up.
        http.Get("/ping", hop("/loop1"));
        http.Get("/loop1", hop("/loop2"));
        http.Get("/loop2", hop("/loop1"));
        http.Get("/to-file", hop("file:///etc/passwd"));
        start();
        // Names under .invalid never resolve, so a load that tried to fetch this link could not
        // succeed.
        store = "http://store.invalid/app/id42";
        http.Get("/to-store", hop(store));
        MQConfiguration::setAppStoreHost("store.invalid");
    }
    void TearDown() override
    {
        // A test that stopped early may leave a loader whose delegate was a local variable, now
        // gone. Invalidated loaders no longer report to it.
        for (const auto& loader : MQURLLoader::allLoaders())
            loader->invalidate();
        MQConfiguration::setAppStoreHost("");
        pa::UrlOpener::setHandler(nullptr);
        MarketingService::TearDown();
    }

    // The outcome must outlive the load, since the loader gets only its address. By the time it
    // returns, the loader must have left the global list; the returned pointer keeps it alive for
    // further checks.
    std::shared_ptr<MQURLLoader> follow(const std::string& path, Outcome& outcome, bool opens = true)
    {
        std::shared_ptr<MQURLLoader> loader = MQURLLoader::create();
        loader->setTargetURL(server.baseURL() + path);
        loader->setDelegate(&outcome);
        loader->setOpensFinalURLOnDevice(opens);
        loader->open();
        EXPECT_TRUE(pumpUntil([&] { return outcome.done(); })) << path;
        EXPECT_TRUE(MQURLLoader::allLoaders().empty()) << path;
        return loader;
    }

    std::vector<std::string> opened;
    std::string store;
};

TEST_F(URLLoaderTest, FollowsRedirectsAndOpensTheFinalURL)
{
    Outcome outcome;
    follow("/r1", outcome);
    EXPECT_EQ(outcome.finished, 1);
    EXPECT_EQ(outcome.url, server.baseURL() + "/page?x=1");
    EXPECT_EQ(opened, std::vector<std::string> {server.baseURL() + "/page?x=1"});
    // One hit: the redirect chain ends with a single fetch of the page.
    EXPECT_EQ(hits("/page"), 1u);
}

TEST_F(URLLoaderTest, StoreLinkStopsTheFetchAndIsOpened)
{
    Outcome outcome;
    follow("/to-store", outcome);
    EXPECT_EQ(outcome.finished, 1);
    EXPECT_EQ(opened, std::vector<std::string> {store});
}

TEST_F(URLLoaderTest, RedirectLoopEndsAtTheTenthRequest)
{
    Outcome outcome;
    std::shared_ptr<MQURLLoader> loader = follow("/ping", outcome);
    EXPECT_EQ(outcome.finished, 1);
    EXPECT_EQ(loader->totalRedirects(), MQURLLoader::kMaxRedirects);
    // Nine requests went out; the tenth was refused.
    EXPECT_EQ(hits("/ping") + hits("/loop1") + hits("/loop2"), 9u);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], outcome.url);
}

TEST_F(URLLoaderTest, FailuresOpenNothing)
{
    struct Case {
        const char* path;
        bool opens;
        int finished, failed;
    } cases[] = {
        {"/missing", true, 0, 1}, {"/to-file", true, 0, 1},  // never hand a local file to the desktop
        {"/r1", false, 1, 0},  // a ping follows but opens nothing
    };
    // A new Outcome per row, but one shared list of opened URLs, so the single check after the
    // loop covers all the rows.
    for (const Case& c : cases) {
        Outcome outcome;
        follow(c.path, outcome, c.opens);
        EXPECT_EQ(outcome.finished, c.finished) << c.path;
        EXPECT_EQ(outcome.failed, c.failed) << c.path;
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(URLLoaderTest, TransportErrorFailsAndInvalidatedLoadersStaySilent)
{
    Outcome refused;
    std::shared_ptr<MQURLLoader> loader = MQURLLoader::create();
    // Nothing listens on this port, so the failure comes from the connection itself and not from
    // an HTTP status.
    loader->setTargetURL("http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()) + "/x");
    loader->setDelegate(&refused);
    loader->open();
    ASSERT_TRUE(pumpUntil([&] { return refused.done(); }));
    EXPECT_EQ(refused.failed, 1);

    Outcome silent, other;
    std::shared_ptr<MQURLLoader> a = MQURLLoader::create(), b = MQURLLoader::create();
    a->setTargetURL(server.baseURL() + "/r1");
    a->setDelegate(&silent);
    b->setTargetURL(server.baseURL() + "/page");
    b->setDelegate(&other);
    a->open();
    b->open();
    // Both loaders are already open here. Only the one reporting to silent may go, which leaves
    // one in the list.
    MQURLLoader::invalidateAllLoadersWithDelegate(&silent);
    EXPECT_EQ(MQURLLoader::allLoaders().size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return other.done(); }));
    // One more turn of the loop, so that a late report to silent would still be caught.
    loop.pump();
    EXPECT_FALSE(silent.done());
    EXPECT_EQ(opened, std::vector<std::string> {server.baseURL() + "/page"});
}

// A relative location replaces the last path segment and drops the base's query: /a/b?q with c
// gives /a/c. A bare query keeps the whole path, and a leading // keeps only the scheme.
TEST(URLLoaderURLs, ResolvesLocationsAndJudgesOpenableLinks)
{
    struct Case {
        const char* base;
        const char* location;
        const char* resolved;
    } cases[] = {
        {"http://h:8/a/b?q", "/c", "http://h:8/c"},
        {"http://h:8/a/b?q", "c", "http://h:8/a/c"},
        {"http://h/a/b", "?z", "http://h/a/b?z"},
        {"https://h/a", "//other/x", "https://other/x"},
        {"http://h/a", "https://x.y/z", "https://x.y/z"},
        {"http://h", "d", "http://h/d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MQURLLoader::resolveURL(c.base, c.location), c.resolved) << c.location;
    // User name and port are stripped and the case is lowered, so hosts can be compared as plain
    // text.
    EXPECT_EQ(MQURLLoader::hostOfURL("http://user@Apps.Example.com:80/x"), "apps.example.com");
    EXPECT_TRUE(MQURLLoader::canOpenURL("https://example.com/"));
    EXPECT_TRUE(MQURLLoader::canOpenURL("mailto:someone@example.com"));
    for (const char* bad : {"file:///etc/passwd", "mq://dismiss", "-x", "", "http://", "javascript:alert(1)"})
        EXPECT_FALSE(MQURLLoader::canOpenURL(bad)) << bad;
}

}  // namespace
