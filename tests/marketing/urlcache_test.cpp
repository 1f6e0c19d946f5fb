/*
 * Exercises SDURLCacheMQ through its public calls and through the files it leaves behind. The
 * fixture swaps the cache's clock for a variable, and the tests build their caches on one shared
 * directory, so a new instance there starts with empty memory and must find its entries on disk.
 * Disk writes may still be pending when a store returns, so tests wait for the disk operations
 * before they look at files or usage. Several tests damage or shrink that directory between
 * instances, then compare the index (cacheInfo.plist) with the usage the cache reports.
 */
#include "marketing/sdurlcachemq.h"
#include "platform/foundation/keyedarchive.h"
#include "platform/foundation/runloop.h"
#include "tests/marketing/marketingservice.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const double kNow = 1700000000;  // a fixed present

// Formats in UTC, as HTTP dates require. The cast drops fractions of a second, so callers keep to
// whole offsets such as kNow + 900 to get the same instant back after parsing.
std::string httpDate(double seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    struct tm fields;
    gmtime_r(&t, &fields);
    // The text takes 29 characters and a terminator. strftime leaves the buffer's contents
    // unspecified when the result does not fit, so keep the room if the format grows.
    char text[64];
    strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &fields);
    return text;
}

// The response URL is the same for all callers. Entries are told apart by the URL of the request
// they are stored under, not by this one.
pf::CachedURLResponse response(
    long status, std::vector<std::pair<std::string, std::string>> headers, std::string body = "body")
{
    pf::CachedURLResponse cached;
    cached.response.statusCode = status;
    cached.response.url = "http://example.test/";
    cached.response.headers = std::move(headers);
    cached.data = std::move(body);
    return cached;
}

pf::URLRequest request(const std::string& url)
{
    pf::URLRequest r;
    r.url = url;
    return r;
}

class URLCacheTest : public MarketingService {
protected:
    void SetUp() override
    {
        MarketingService::SetUp();
        clock = kNow;
        // The callback reads the member at the time of the call, so a test moves time just by
        // assigning clock. It captures this, so TearDown has to remove it before the fixture is
        // destroyed.
        SDURLCacheMQ::setClock([this] { return clock; });
        // Only the name is set here; the directory is not created. The disabled-instance test
        // relies on that when it checks that the path does not exist.
        path = home() + "/Caches/SDURLCache";
    }
    void TearDown() override
    {
        SDURLCacheMQ::setClock(nullptr);
        MarketingService::TearDown();
    }

    // Memory capacity is fixed at 1 MiB and only the disk capacity varies, 10 MiB unless a test
    // wants eviction. Two calls give two independent instances over the same directory, which is
    // how tests imitate a restart.
    std::unique_ptr<SDURLCacheMQ> makeCache(uint64_t diskCapacity = 10 * 1024 * 1024)
    {
        return std::unique_ptr<SDURLCacheMQ>(new SDURLCacheMQ(1024 * 1024, diskCapacity, path, &loop));
    }

    // Stores a response that goes to disk, and waits for the write.
    void storeOnDisk(SDURLCacheMQ& cache, const std::string& url, const std::string& body)
    {
        // The Etag alone qualifies the response for disk, as the tagged 404 row further down
        // shows, so no Date or lifetime is needed here.
        cache.storeCachedResponse(response(200, {{"Etag", "\"x\""}}, body), request(url));
        cache.waitForDiskOperations();
    }

    // Checks the index against itself and against the reported usage: entries of 400 and 500 bytes
    // need a diskUsage of 900 in the index and 900 from currentDiskUsage. It does not look at the
    // entry files.
    static void expectConsistent(SDURLCacheMQ& cache)
    {
        const pf::Value info = cache.diskCacheInfo();
        int64_t sum = 0;
        for (const auto& size : info.find("sizes")->asDictionary()) {
            sum += size.second.asInt();
            EXPECT_TRUE(info.find("accesses")->find(size.first)) << size.first;
        }
        // The loop proves that each size has an access time; equal counts then make the two key
        // sets identical. Without this line an access time left behind by a removed entry would go
        // unnoticed.
        EXPECT_EQ(info.find("accesses")->asDictionary().size(), info.find("sizes")->asDictionary().size());
        EXPECT_EQ(info.find("diskUsage")->asInt(), sum);
        EXPECT_EQ(static_cast<uint64_t>(sum), cache.currentDiskUsage());
    }

    // Seconds since the Unix epoch, as seen by the cache. Raising it between stores gives entries
    // distinct access times.
    double clock = kNow;
    std::string path;
};

// All three spellings name the same second. The second one pads the day with a space and carries
// no zone, and the third has a two-digit year, where 94 must be read as 1994.
TEST(SDURLCacheDates, ParsesTheThreeHttpFormsAndRefusesOthers)
{
    const double expected = 784111777;  // 1994-11-06 08:49:37 UTC
    EXPECT_EQ(SDURLCacheMQ::dateFromHttpDateString("Sun, 06 Nov 1994 08:49:37 GMT"), expected);
    EXPECT_EQ(SDURLCacheMQ::dateFromHttpDateString("Sun Nov  6 08:49:37 1994"), expected);
    EXPECT_EQ(SDURLCacheMQ::dateFromHttpDateString("Sunday, 06-Nov-94 08:49:37 GMT"), expected);
    // The refused dates include well-formed ones with impossible values: 31 Feb must not roll over
    // into March, nor hour 25 into the next day. Text after a complete date spoils it too.
    for (const char* bad : {"", "yesterday", "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
             "Sun, 06 Nov 1994 08:49:37 GMT trailing"})
        EXPECT_FALSE(SDURLCacheMQ::dateFromHttpDateString(bad)) << bad;
}

// The rows set the precedence: no-store beats max-age=600, an unreadable max-age gives way to
// Expires, and with no hints at all the lifetime is 3600 s. A 302 without Expires and a 404 get no
// expiration, whatever else they carry.
TEST_F(URLCacheTest, ExpirationFollowsTheHeaderRules)
{
    const std::string date = httpDate(kNow);
    // The Last-Modified row grants a tenth of the document's age: 864000 s old gives about 86400
    // s. The factor is written double(0.1f) because the float lies slightly above 0.1, which adds
    // about 0.0013 s here, far more than the tolerance below.
    struct Case {
        const char* name;
        long status;
        std::vector<std::pair<std::string, std::string>> headers;
        // An empty value means the headers must yield no expiration, which differs from one that
        // lies in the past.
        std::optional<double> expiresIn;  // seconds from now
    } cases[] = {
        {"max-age", 200, {{"Date", date}, {"Cache-Control", "max-age=600"}}, 600},
        {"max-age spaced", 200, {{"Date", date}, {"Cache-Control", "Public, MAX-AGE = 120"}}, 120},
        {"max-age 0", 200, {{"Date", date}, {"Cache-Control", "max-age=0"}}, std::nullopt},
        {"no-store", 200, {{"Date", date}, {"Cache-Control", "no-store, max-age=600"}}, std::nullopt},
        {"pragma", 200, {{"Date", date}, {"Pragma", "no-cache"}}, std::nullopt},
        {"bad max-age falls to Expires", 200,
            {{"Date", date}, {"Cache-Control", "private, max-age=abc"}, {"Expires", httpDate(kNow + 900)}}, 900},
        {"Expires past", 200, {{"Date", date}, {"Expires", httpDate(kNow - 10)}}, std::nullopt},
        {"Expires unparsable", 200, {{"Date", date}, {"Expires", "0"}}, std::nullopt},
        {"Last-Modified", 200, {{"Date", date}, {"Last-Modified", httpDate(kNow - 864000)}}, 864000 * double(0.1f)},
        {"nothing", 200, {{"Date", date}}, 3600},
        {"302 without Expires", 302, {{"Date", date}, {"Last-Modified", httpDate(kNow - 864000)}}, std::nullopt},
        {"404", 404, {{"Date", date}, {"Cache-Control", "max-age=600"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        pf::URLResponse r;
        r.headers = c.headers;
        const std::optional<double> expires = SDURLCacheMQ::expirationDateFromHeaders(r, c.status);
        // Has to be fatal: the next lines dereference both optionals and need them to be filled or
        // empty together.
        ASSERT_EQ(expires.has_value(), c.expiresIn.has_value()) << c.name;
        if (expires) {
            // Near 1.7e9 neighbouring doubles lie about 2.4e-7 apart, so the subtraction cannot be
            // expected to be exact; 1e-6 leaves room for a few such steps.
            EXPECT_NEAR(*expires - kNow, *c.expiresIn, 1e-6) << c.name;
        }
    }
}

// A lifetime of 600 s earns a place on disk and 120 s does not, unless an entity tag comes with
// it. A tag also admits a 404, but a request that ignores the cache keeps even a tagged response
// off the disk.
TEST_F(URLCacheTest, DiskTakesOnlyLongLivedOrTaggedResponses)
{
    const std::string date = httpDate(kNow);
    struct Case {
        const char* name;
        long status;
        std::vector<std::pair<std::string, std::string>> headers;
        pf::URLRequest::CachePolicy policy;
        bool onDisk;
    } cases[] = {
        {"fresh 600 s", 200, {{"Date", date}, {"Cache-Control", "max-age=600"}},
            pf::URLRequest::CachePolicy::UseProtocol, true},
        {"fresh 120 s", 200, {{"Date", date}, {"Cache-Control", "max-age=120"}},
            pf::URLRequest::CachePolicy::UseProtocol, false},
        {"120 s with Etag", 200, {{"Date", date}, {"Cache-Control", "max-age=120"}, {"ETag", "\"v\""}},
            pf::URLRequest::CachePolicy::UseProtocol, true},
        {"404 with Etag", 404, {{"Etag", "\"v\""}}, pf::URLRequest::CachePolicy::UseProtocol, true},
        {"404", 404, {{"Date", date}}, pf::URLRequest::CachePolicy::UseProtocol, false},
        {"reload ignoring cache", 200, {{"Etag", "\"v\""}}, pf::URLRequest::CachePolicy::ReloadIgnoringCache, false},
    };
    std::unique_ptr<SDURLCacheMQ> cache = makeCache();
    int n = 0;
    for (const Case& c : cases) {
        // A fresh URL per row, so a file written for an earlier row cannot be mistaken for this
        // one's.
        pf::URLRequest r = request("http://example.test/" + std::to_string(n++));
        r.cachePolicy = c.policy;
        cache->storeCachedResponse(response(c.status, c.headers), r);
        cache->waitForDiskOperations();
        // Looks for the entry file itself, so a copy held in memory does not count. The wait above
        // makes a missing file mean refused rather than not yet written.
        EXPECT_EQ(fs::exists(path + "/" + SDURLCacheMQ::cacheKeyForURL(r.url)), c.onDisk) << c.name;
    }
}

TEST_F(URLCacheTest, EntriesOutliveTheInstanceAndFragmentsShareOne)
{
    const std::string url = "http://example.test/asset.png";
    // "V2_" and the MD5 of the URL text (computed apart with Python's hashlib).
    EXPECT_EQ(SDURLCacheMQ::cacheKeyForURL(url), "V2_8d90b2e1c025f3718dbeb99c39989c16");
    {
        std::unique_ptr<SDURLCacheMQ> cache = makeCache();
        // Stored under #top, then asked for under #other and #again: all three must lead to the
        // one entry, so the fragment may not take part in the key.
        cache->storeCachedResponse(
            response(200, {{"Etag", "\"1\""}, {"X-Kind", "png"}}, "PNGDATA"), request(url + "#top"));
        cache->waitForDiskOperations();
    }
    // The first instance is gone by now, so its memory cannot answer and the hits below have to
    // come from disk.
    std::unique_ptr<SDURLCacheMQ> cache = makeCache();
    EXPECT_TRUE(cache->isCached(url + "#other"));
    std::optional<pf::CachedURLResponse> found = cache->cachedResponseForRequest(request(url + "#again"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->data, "PNGDATA");
    EXPECT_EQ(found->response.statusCode, 200);
    // Stored as X-Kind and asked for as x-kind: the header must survive the trip to disk, and its
    // lookup must ignore case.
    EXPECT_EQ(found->response.header("x-kind"), "png");
    EXPECT_FALSE(cache->cachedResponseForRequest(request("http://example.test/other")));
    expectConsistent(*cache);
}

TEST_F(URLCacheTest, ReplacingAnEntryCountsItsBytesOnce)
{
    std::unique_ptr<SDURLCacheMQ> cache = makeCache();
    storeOnDisk(*cache, "http://example.test/a", std::string(1000, 'a'));
    storeOnDisk(*cache, "http://example.test/a", std::string(1000, 'b'));
    // Usage counts the whole entry file, headers included, not just the 1000 body bytes. Adding
    // the second write without taking off the first would report about twice the file's size.
    EXPECT_EQ(
        cache->currentDiskUsage(), fs::file_size(path + "/" + SDURLCacheMQ::cacheKeyForURL("http://example.test/a")));
    expectConsistent(*cache);
}

TEST_F(URLCacheTest, EvictsLeastRecentlyAccessedUntilUnderCapacity)
{
    std::unique_ptr<SDURLCacheMQ> cache = makeCache(10 * 1024 * 1024);
    for (int i = 0; i < 4; ++i) {
        // Gives the entries access times kNow to kNow + 3, so entry 0 starts out as the oldest.
        clock = kNow + i;
        storeOnDisk(*cache, "http://example.test/" + std::to_string(i), std::string(1000, 'x'));
    }
    // URLs and bodies have equal lengths, so the four entries weigh the same and a quarter of the
    // total is one entry.
    const uint64_t entry = cache->currentDiskUsage() / 4;
    // Reading entry 0 from disk makes it the most recent.
    {
        // Room for two and a half entries. After entry 0 is read at kNow + 10 the order from
        // oldest is 1, 2, 3, 0; dropping 1 leaves three, still too many, and dropping 2 leaves
        // two, which fit. So 0 and 3 stay.
        std::unique_ptr<SDURLCacheMQ> reader = makeCache(entry * 2 + entry / 2);
        clock = kNow + 10;
        ASSERT_TRUE(reader->cachedResponseForRequest(request("http://example.test/0")));
        reader->balanceDiskUsage();
        EXPECT_TRUE(reader->isCached("http://example.test/0"));
        EXPECT_FALSE(reader->isCached("http://example.test/1"));
        EXPECT_FALSE(reader->isCached("http://example.test/2"));
        EXPECT_TRUE(reader->isCached("http://example.test/3"));
        EXPECT_LE(reader->currentDiskUsage(), entry * 2 + entry / 2);
        expectConsistent(*reader);
    }
    // What was written is what the next instance finds.
    std::unique_ptr<SDURLCacheMQ> after = makeCache();
    EXPECT_EQ(after->currentDiskUsage(), 2 * entry);
}

TEST_F(URLCacheTest, MaintenanceOnTheLoopEvictsAndSaves)
{
    // Room for the body, not for its entry file.
    std::unique_ptr<SDURLCacheMQ> cache = makeCache(100);
    double loopTime = 0;
    // Set before the store so that the maintenance timer is started on this hand-moved time. The
    // callback refers to a local variable, so it must be removed again before the test returns.
    loop.setClock([&] { return loopTime; });
    storeOnDisk(*cache, "http://example.test/a", "aaaa");
    EXPECT_TRUE(cache->hasMaintenanceTimer());
    EXPECT_GT(cache->currentDiskUsage(), 100u);  // a write never evicts by itself
    loopTime = 5.0;
    // At 5.0 on the hand-moved clock the timer is due, so one pump is enough and the test needs no
    // real delay.
    loop.pump();
    cache->waitForDiskOperations();
    EXPECT_EQ(cache->currentDiskUsage(), 0u);
    pf::Value saved;
    // Reads the index file directly, to show that the eviction was saved and not merely noted in
    // memory.
    ASSERT_TRUE(pf::KeyedArchive::readFile(path + "/cacheInfo.plist", saved));
    EXPECT_EQ(saved.find("diskUsage")->asInt(), 0);
    loop.setClock(nullptr);
}

TEST_F(URLCacheTest, DamagedIndexKeepsEntriesAndNeverReachesOutside)
{
    {
        std::unique_ptr<SDURLCacheMQ> cache = makeCache();
        storeOnDisk(*cache, "http://example.test/a", "first");
        storeOnDisk(*cache, "http://example.test/b", "second");
    }
    const std::string victim = home() + "/victim.txt";
    std::ofstream(victim) << "keep me";
    struct Case {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"garbage", [&] { std::ofstream(path + "/cacheInfo.plist", std::ios::trunc) << "not an archive"; }},
        {"missing", [&] { fs::remove(path + "/cacheInfo.plist"); }},
        {"hostile keys",
            [&] {
                // This index names neither a nor b, though their files are present, so the cache
                // has to recover both from the directory.
                pf::Value::Dictionary accesses, sizes;
                accesses["../victim.txt"] = pf::Value(pf::Date {0});
                sizes["../victim.txt"] = pf::Value(int64_t(1) << 40);
                accesses[SDURLCacheMQ::cacheKeyForURL("http://example.test/gone")] = pf::Value(pf::Date {0});
                // A well-formed key whose entry file does not exist.
                sizes[SDURLCacheMQ::cacheKeyForURL("http://example.test/gone")] = pf::Value(int64_t(777));
                pf::Value::Dictionary info;
                // Claims 2^40 bytes against a capacity of 2^20. A cache that believed the figure
                // would evict the real entries when it balances, and the checks for a and b would
                // fail.
                info["diskUsage"] = pf::Value(int64_t(1) << 40);
                info["accesses"] = pf::Value(accesses);
                info["sizes"] = pf::Value(sizes);
                ASSERT_TRUE(pf::KeyedArchive::writeFile(path + "/cacheInfo.plist", pf::Value(info)));
            }},
    };
    // The cases run one after another on the same directory, so a and b must survive one round to
    // be there for the next.
    for (const Case& c : cases) {
        c.damage();
        std::unique_ptr<SDURLCacheMQ> cache = makeCache(1024 * 1024);
        std::optional<pf::CachedURLResponse> found = cache->cachedResponseForRequest(request("http://example.test/b"));
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->data, "second") << c.name;
        EXPECT_TRUE(cache->isCached("http://example.test/a")) << c.name;
        cache->balanceDiskUsage();
        cache->removeCachedResponseForCachedKeys({"../victim.txt"});
        EXPECT_TRUE(fs::exists(victim)) << c.name;
        EXPECT_TRUE(cache->isCached("http://example.test/a")) << c.name;
        expectConsistent(*cache);
    }
}

TEST_F(URLCacheTest, DamagedEntryIsDroppedNotServed)
{
    std::unique_ptr<SDURLCacheMQ> writer = makeCache();
    storeOnDisk(*writer, "http://example.test/a", "payload");
    // Ends the writer before its file is overwritten; the lookup below goes to a new instance,
    // which has no copy of the payload in memory.
    writer.reset();
    std::ofstream(path + "/" + SDURLCacheMQ::cacheKeyForURL("http://example.test/a"), std::ios::trunc) << "junk";
    std::unique_ptr<SDURLCacheMQ> cache = makeCache();
    // The lookup comes first because it is what reads the junk; the two checks after it then
    // expect the entry to have left the index and the usage total.
    EXPECT_FALSE(cache->cachedResponseForRequest(request("http://example.test/a")));
    EXPECT_FALSE(cache->isCached("http://example.test/a"));
    EXPECT_EQ(cache->currentDiskUsage(), 0u);
}

TEST_F(URLCacheTest, RemovalsKeepIndexAndFilesTogether)
{
    std::unique_ptr<SDURLCacheMQ> cache = makeCache();
    storeOnDisk(*cache, "http://example.test/a", "a");
    storeOnDisk(*cache, "http://example.test/b", "b");
    // Removal must drop the fragment just as storing does, or #x would miss the entry for a.
    cache->removeCachedResponseForRequest(request("http://example.test/a#x"));
    EXPECT_FALSE(cache->isCached("http://example.test/a"));
    EXPECT_TRUE(cache->isCached("http://example.test/b"));
    expectConsistent(*cache);
    cache->removeAllCachedResponses();
    EXPECT_FALSE(fs::exists(path));
    // This same instance stored b, so the miss also shows that its memory copy went with the
    // directory.
    EXPECT_FALSE(cache->cachedResponseForRequest(request("http://example.test/b")));
    EXPECT_EQ(cache->currentDiskUsage(), 0u);
}

TEST_F(URLCacheTest, DisabledInstanceWritesNothing)
{
    SDURLCacheMQ cache(1024 * 1024, 1024 * 1024, path, &loop, true);
    // The tag would send this response to disk on an enabled instance, so only the last
    // constructor argument can keep it off.
    cache.storeCachedResponse(response(200, {{"Etag", "\"v\""}}), request("http://example.test/a"));
    EXPECT_TRUE(cache.cachedResponseForRequest(request("http://example.test/a")));  // memory still serves
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(URLCacheTest, LoadsPreferringTheCacheAskTheServerOnce)
{
    int served = 0;
    server.server().Get("/asset", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_header("Cache-Control", "max-age=600");
        res.set_content("ASSET", "text/plain");
    });
    start();
    // Takes the fixed time away, since this test talks to a live HTTP server.
    SDURLCacheMQ::setClock(nullptr);
    // The test keeps its own reference, so the cache is still there to wait on and to unshare
    // after the loads.
    std::shared_ptr<SDURLCacheMQ> cache(makeCache().release());
    pf::URLCache::setShared(cache);
    pf::URLRequest r = request(server.baseURL() + "/asset");
    r.cachePolicy = pf::URLRequest::CachePolicy::ReturnCacheElseLoad;
    for (int i = 0; i < 3; ++i) {
        pf::URLResponse answer;
        std::string body;
        pf::URLError error;
        ASSERT_TRUE(pf::URLCache::loadSynchronously(r, answer, body, error));
        EXPECT_EQ(body, "ASSET");
    }
    cache->waitForDiskOperations();
    // The cache points at the fixture's loop, so it must not stay shared once this test is over.
    pf::URLCache::setShared(nullptr);
    EXPECT_EQ(served, 1);
    // A new instance has nothing in memory, so a hit here can only come from the file.
    EXPECT_TRUE(makeCache()->isCached(r.url));  // and it reached the disk
}

}  // namespace
