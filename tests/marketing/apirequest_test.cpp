/*
 * Sends real HTTP requests through MQAPIRequest to a loopback server and checks the query, the
 * delegate calls, the log and the request registry. The fixture registers one route per kind of
 * answer, points the process-wide MQConfiguration at that server and at its own run loop, and sets
 * fixed device facts so that the query can be predicted. Answers reach RecordingDelegate only
 * while a test runs the loop, so each test that looks at an outcome sends first and then waits.
 * Configuration, session, opt-out status and registry are static and outlive a test, which is why
 * SetUp sets them anew and TearDown cancels what is left.
 */
#include "marketing/mqapirequest.h"
#include "marketing/mqconfiguration.h"
#include "marketing/mqglobalidentifier.h"
#include "platform/crypto/digest.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/sharedstore.h"
#include "platform/net/urlerror.h"
#include "tests/marketing/marketinghome.h"
#include "tests/platform/net/loopbackserver.h"

#include <chrono>
#include <thread>

namespace {

// Records what reaches the delegate, in order.
class RecordingDelegate : public MQAPIRequestDelegate {
public:
    // Holds "loaded", "succeed" or "fail <domain> <code>", so one comparison checks both which
    // calls came and in what order.
    std::vector<std::string> events;
    // Stays empty when no success came and also when a success carried no response; events tells
    // the two apart.
    std::optional<MQValue> response;
    MQError error;

    void requestDidSucceedWithResponse(MQAPIRequest&, const std::optional<MQValue>& r) override
    {
        events.push_back("succeed");
        response = r;
    }
    void requestDidFailWithError(MQAPIRequest&, const MQError& e) override
    {
        events.push_back("fail " + e.domain + " " + std::to_string(e.code));
        error = e;
    }
    void requestDidFinishLoading(MQAPIRequest&) override { events.push_back("loaded"); }
    // "loaded" is not an outcome: success or failure still follows it, so a wait must not stop
    // there. A transport failure arrives without any "loaded" before it.
    bool done() const { return !events.empty() && events.back() != "loaded"; }
};

// Plain RFC 4648 base64 turned URL-safe, to check the signature independently.
std::string urlSafeBase64(const std::vector<uint8_t>& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // At most 4 unread bits are carried from one byte to the next, so the bits that older bytes
    // push out of the 32 have already been written.
    uint32_t buffer = 0;
    int bits = 0;
    for (uint8_t byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        // The count is lowered inside the shift, which takes the highest unread six bits: the
        // first byte brings 8 bits, is shifted by 2 and leaves 2 for the next round.
        while (bits >= 6)
            out += alphabet[(buffer >> (bits -= 6)) & 0x3F];
    }
    // Leftover bits are filled up with zeros and no '=' is added. A 20-byte SHA-1 has 160 bits: 26
    // full groups, then 4 bits shifted left by 2, 27 characters in all.
    if (bits > 0)
        out += alphabet[(buffer << (6 - bits)) & 0x3F];
    for (char& ch : out)
        ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
    return out;
}

class APIRequestTest : public MarketingHome {
protected:
    void SetUp() override
    {
        MarketingHome::SetUp();
        // Status and body are captured by value because the handlers run on after SetUp has
        // returned.
        auto json = [](int status, std::string body) {
            return [status, body](const httplib::Request&, httplib::Response& res) {
                res.status = status;
                if (!body.empty())
                    res.set_content(body, "application/json");
            };
        };
        httplib::Server& http = server.server();
        http.Get("/ok", json(200, "{\"response\":{\"k\":\"v\"}}"));
        http.Get("/null-error", json(200, "{\"error\":null,\"response\":{\"k\":1}}"));
        http.Get("/error", json(200, "{\"error\":\"x\"}"));
        http.Get("/null-response", json(200, "{\"response\":null}"));
        http.Get("/not-json", json(200, "<html>hello</html>"));
        http.Get("/array", json(200, "[{\"error\":\"x\"}]"));
        http.Get("/empty", json(200, ""));
        http.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
        // A redirect status without a Location header: there is nowhere to go, so the 302 itself
        // becomes the result.
        http.Get("/moved-nowhere", json(302, "{\"response\":{}}"));
        http.Get("/missing", json(404, "{\"response\":{\"k\":\"v\"}}"));
        http.Get("/broken", json(500, ""));
        // Sleeps well past the 0.3 s timeout that the transport test sets, so the client gives up
        // first.
        http.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("{\"response\":{}}", "application/json");
        });
        server.start();

        MQConfiguration::setApiBaseURL(server.baseURL());
        MQConfiguration::setBundleIdentifier("com.example.game");
        MQConfiguration::setBundleVersion(std::string("2.0.7"));
        MQConfiguration::setRunLoop(&loop);
        // Shorter than the 20 s the tests wait, so a hanging request shows up as a recorded
        // timeout and not just as a wait that ran out.
        MQConfiguration::setRequestTimeout(10.0);
        MQDeviceFacts facts;
        facts.deviceIdentifier = std::string(40, 'd');
        facts.hardware = "x86_64";
        facts.systemName = "Linux";
        facts.systemVersion = "6.1.0";
        facts.idiom = 1;
        facts.connection = 2;
        // One language more than the query carries: the signed query test expects only the first
        // five.
        facts.languages = {"en", "fr", "de", "es", "it", "nl"};
        MQConfiguration::setDeviceFacts(facts);
        // The session is static, so one set by an earlier test would otherwise turn up in this
        // test's query and signature.
        MQAPIRequest::setSession(std::nullopt);
    }

    void TearDown() override
    {
        // A copy, because cancelling takes a request out of the registry and would disturb a loop
        // over the registry itself.
        const MQAPIRequest::Registry left = MQAPIRequest::allRequests();
        for (const auto& request : left)
            request->cancel();
        // The loop belongs to this fixture, so the static configuration must not keep a pointer to
        // it.
        MQConfiguration::setRunLoop(nullptr);
        MQConfiguration::setDeviceFacts(std::nullopt);
        MarketingHome::TearDown();
    }

    // The space in the token shows that the query is escaped on the wire while the signature
    // covers the plain text. The request is in the registry as soon as it is created, before any
    // send.
    std::shared_ptr<MQAPIRequest> makeRequest(const std::string& path, MQAPIRequestDelegate* delegate)
    {
        std::shared_ptr<MQAPIRequest> request = MQAPIRequest::requestForApp("tok en", "s3cret");
        // Takes the whole URL, base included. The base is read on each call, so a test can change
        // it between requests.
        request->setUrlPath(MQConfiguration::apiBaseURL() + path);
        request->setDelegate(delegate);
        return request;
    }

    // The only local pointer to the request is gone after send(); the registry keeps it alive
    // until it ends. The delegate has to outlive the wait. A failed ASSERT leaves just this
    // helper, and the calling test goes on.
    void sendAndWait(const std::string& path, RecordingDelegate& delegate)
    {
        makeRequest(path, &delegate)->send();
        ASSERT_TRUE(loop.runUntil([&] { return delegate.done(); }, 20.0)) << path;
    }

    LoopbackServer server;
    pf::RunLoop loop;
};

TEST_F(APIRequestTest, QueryIsSignedAndComplete)
{
    RecordingDelegate delegate;
    std::shared_ptr<MQAPIRequest> request = makeRequest("/ok", &delegate);
    MQValue extra = MQValue::object();
    extra.set("placement_id", MQValue("mq main"));
    // Tries to override a built-in parameter; the expected query still has the real token.
    extra.set("token", MQValue("replaced"));
    request->setAdditionalParameters(extra);
    const std::string url = request->URL();
    // Every request draws its own nonce, so a URL built a second time would differ from the first.
    EXPECT_EQ(request->URL(), url) << "built once";
    EXPECT_EQ(url.rfind(server.baseURL() + "/ok?device=", 0), 0u) << url;
    request->send();
    ASSERT_TRUE(loop.runUntil([&] { return delegate.done(); }, 20.0));

    const std::vector<LoopbackServer::Seen> seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/ok");
    EXPECT_TRUE(seen[0].body.empty());
    // The secret only ever travels inside the signature.
    for (const auto& header : seen[0].headers)
        EXPECT_EQ(header.second.find("s3cret"), std::string::npos) << header.first;
    std::map<std::string, std::string> query;
    for (const auto& param : seen[0].params) {
        // The server keeps repeated parameters, which the map below would merge, so repeats have
        // to be caught here.
        EXPECT_EQ(query.count(param.first), 0u) << "repeated " << param.first;
        query[param.first] = param.second;
    }
    const std::string gid = MQGlobalIdentifierString();
    const std::map<std::string, std::string> expected = {
        {"device", std::string(40, 'd')},
        {"placement_id", "mq main"},
        {"token", "tok en"},
        {"app", "com.example.game"},
        {"hardware", "x86_64"},
        {"os", "Linux 6.1.0"},
        {"idiom", "1"},
        {"app_version", "2.0.7"},
        {"connection", "2"},
        {"sdk-ios", "1.11.0"},
        {"languages", "en,fr,de,es,it"},
        {"session", ""},
        {"gid", gid},
    };
    for (const auto& entry : expected)
        EXPECT_EQ(query[entry.first], entry.second) << entry.first;
    // 13 expected entries and two that vary with each request make 15; an unplanned extra
    // parameter fails here.
    ASSERT_EQ(query.size(), expected.size() + 2) << "nonce and signature besides";
    const std::string nonce = query["nonce"];
    EXPECT_EQ(nonce.size(), 27u);
    // The signed text is token, session, gid, nonce and secret joined by colons. No session is
    // set, so two colons meet after the token.
    EXPECT_EQ(query["signature"], urlSafeBase64(pf::Digest::sha1("tok en::" + gid + ":" + nonce + ":s3cret")));
    EXPECT_EQ(delegate.events, (std::vector<std::string> {"loaded", "succeed"}));
}

TEST_F(APIRequestTest, OptOutBundleAndSessionShapeTheQuery)
{
    // Opting out removes "device" altogether instead of sending it with no value.
    MQAPIRequest::setOptOutStatus(true);
    // A missing bundle version is sent as "NA", so the parameter itself is still there.
    MQConfiguration::setBundleVersion(std::nullopt);
    MQAPIRequest::setSession(std::string("s1"));
    std::shared_ptr<MQAPIRequest> request = makeRequest("/ok", nullptr);
    // Parameters can be built and signed without sending. This is a reference into the request,
    // which must stay alive while it is used.
    const MQValue& parameters = request->signedParameters();
    EXPECT_EQ(parameters.find("device"), nullptr);
    EXPECT_EQ(parameters.find("app_version")->text(), "NA");
    EXPECT_EQ(parameters.find("session")->text(), "s1");
    // The same text as in the signed query test, now with "s1" between the first two colons.
    const std::string signed_ =
        "tok en:s1:" + MQGlobalIdentifierString() + ":" + parameters.find("nonce")->text() + ":s3cret";
    EXPECT_EQ(parameters.find("signature")->text(), urlSafeBase64(pf::Digest::sha1(signed_)));

    // A second request has its own nonce and signature.
    std::shared_ptr<MQAPIRequest> other = makeRequest("/ok", nullptr);
    EXPECT_NE(other->signedParameters().find("nonce")->text(), parameters.find("nonce")->text());
    EXPECT_NE(other->signedParameters().find("signature")->text(), parameters.find("signature")->text());
}

TEST_F(APIRequestTest, AnswersReachTheDelegate)
{
    MQValue kv = MQValue::object();
    kv.set("k", MQValue("v"));
    MQValue k1 = MQValue::object();
    k1.set("k", MQValue::integer(1));
    const std::string sdk = kMQSDKErrorDomain;
    const std::string http = kMQHTTPErrorDomain;
    const std::string url = pf::URLError::kDomain;
    struct Case {
        std::string path;
        std::vector<std::string> events;
        std::optional<MQValue> response;
    };
    // The status is judged before the body: /missing fails although its body holds a usable
    // response. In a 200 body, only an object with a non-null "error" fails; null, an array, plain
    // HTML or no body at all count as success, without a response where none can be read.
    const Case cases[] = {
        {"/ok", {"loaded", "succeed"}, kv},
        {"/null-error", {"loaded", "succeed"}, k1},
        {"/error", {"loaded", "fail " + sdk + " 0"}, std::nullopt},
        {"/null-response", {"loaded", "succeed"}, std::nullopt},
        {"/not-json", {"loaded", "succeed"}, std::nullopt},
        {"/array", {"loaded", "succeed"}, std::nullopt},
        {"/empty", {"loaded", "succeed"}, std::nullopt},
        {"/moved", {"loaded", "succeed"}, kv},
        {"/moved-nowhere", {"loaded", "fail " + http + " 302"}, std::nullopt},
        {"/missing", {"loaded", "fail " + http + " 404"}, std::nullopt},
        {"/broken", {"loaded", "fail " + http + " 500"}, std::nullopt},
    };
    for (const Case& c : cases) {
        RecordingDelegate delegate;
        sendAndWait(c.path, delegate);
        EXPECT_EQ(delegate.events, c.events) << c.path;
        // Compares presence first, so that the values below are only read when both exist.
        EXPECT_EQ(delegate.response.has_value(), c.response.has_value()) << c.path;
        if (delegate.response && c.response) {
            EXPECT_EQ(*delegate.response, *c.response) << c.path;
        }
        // A finished request has already left the registry, whether it succeeded or failed.
        EXPECT_TRUE(MQAPIRequest::allRequests().empty()) << c.path;
    }
    RecordingDelegate failed;
    sendAndWait("/error", failed);
    EXPECT_EQ(failed.error.message,
        "Marquee received an error response from the API. Please check your token and secret values and try "
        "again.");
}

TEST_F(APIRequestTest, TransportFailuresReachTheDelegate)
{
    // 0.3 s against the 1.5 s that /slow sleeps.
    MQConfiguration::setRequestTimeout(0.3);
    RecordingDelegate slow;
    sendAndWait("/slow", slow);
    EXPECT_EQ(slow.events, std::vector<std::string> {"fail pf.url " + std::to_string(pf::URLError::kTimedOut)});

    // Nothing listens on this port, so the connection is refused before any HTTP exchange; again
    // no "loaded" is expected.
    MQConfiguration::setApiBaseURL("http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()));
    RecordingDelegate refused;
    sendAndWait("/ok", refused);
    EXPECT_EQ(
        refused.events, std::vector<std::string> {"fail pf.url " + std::to_string(pf::URLError::kCannotConnectToHost)});
    EXPECT_TRUE(MQAPIRequest::allRequests().empty());
}

TEST_F(APIRequestTest, LogLinesCarryTheClientPrefix)
{
    RecordingDelegate delegate;
    std::shared_ptr<MQAPIRequest> request = makeRequest("/missing", &delegate);
    request->send();
    ASSERT_TRUE(loop.runUntil([&] { return delegate.done(); }, 20.0));
    std::vector<std::string> lines;
    // Lines about name resolution are left out, because the comparison below covers only what the
    // request itself logs.
    for (const std::string& line : log())
        if (line.rfind("Resolved", 0) != 0 && line.rfind("Could not resolve", 0) != 0)
            lines.push_back(line);
    // Compared letter by letter, spelling included. "Request finished!" means that loading ended,
    // so it comes before the failure line too.
    EXPECT_EQ(lines,
        (std::vector<std::string> {
            "[Marquee-1.11.0] Sending request: " + request->URL(),
            "[Marquee-1.11.0] Request recieved HTTP response: 404",
            "[Marquee-1.11.0] Request finished!",
            "[Marquee-1.11.0] Request failed with error: HTTP status 404",
        }));
}

TEST_F(APIRequestTest, SentAtMostOnce)
{
    RecordingDelegate delegate;
    std::shared_ptr<MQAPIRequest> request = makeRequest("/ok", &delegate);
    request->send();
    // A repeated send is ignored while the request runs, and the one after the wait shows the same
    // for a finished request.
    request->send();
    ASSERT_TRUE(loop.runUntil([&] { return delegate.done(); }, 20.0));
    request->send();
    // The condition never holds, so the loop runs the full 0.3 s and gives a stray second request
    // time to show.
    loop.runUntil([] { return false; }, 0.3);
    EXPECT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(delegate.events, (std::vector<std::string> {"loaded", "succeed"}));

    // A cancelled request reports nothing.
    RecordingDelegate cancelled;
    std::shared_ptr<MQAPIRequest> dropped = makeRequest("/ok", &cancelled);
    dropped->send();
    // Cancelled before the loop has run again, so no callback can have been delivered yet.
    dropped->cancel();
    // A later exchange shows when loopback answers have had time to arrive.
    RecordingDelegate later;
    makeRequest("/ok", &later)->send();
    ASSERT_TRUE(loop.runUntil([&] { return later.done(); }, 20.0));
    loop.runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(cancelled.events.empty());
    EXPECT_TRUE(MQAPIRequest::allRequests().empty());
}

TEST_F(APIRequestTest, RegistryLookupAndCancel)
{
    RecordingDelegate mine;
    RecordingDelegate theirs;
    std::vector<std::shared_ptr<MQAPIRequest>> mineRequests;
    for (int i = 0; i < 3; ++i)
        mineRequests.push_back(makeRequest("/ok", &mine));
    std::shared_ptr<MQAPIRequest> other = makeRequest("/ok", &theirs);
    std::shared_ptr<MQAPIRequest> orphan = makeRequest("/ok", nullptr);
    // Gives one request a known code for the lookups below.
    other->setHashCode(42);

    // A null delegate matches nothing, not even the orphan whose own delegate is null; all 3 + 1 +
    // 1 requests stay.
    MQAPIRequest::cancelAllRequestsWithDelegate(nullptr);
    EXPECT_EQ(MQAPIRequest::allRequests().size(), 5u);
    MQAPIRequest::cancelAllRequestsWithDelegate(&mine);
    EXPECT_EQ(MQAPIRequest::allRequests().size(), 2u);

    EXPECT_EQ(MQAPIRequest::requestWithHashCode(7), nullptr);
    // The result tells whether a request with that code was found.
    EXPECT_FALSE(MQAPIRequest::cancelRequestWithHashCode(7));
    EXPECT_EQ(MQAPIRequest::requestWithHashCode(42), other);
    EXPECT_TRUE(MQAPIRequest::cancelRequestWithHashCode(42));
    EXPECT_EQ(MQAPIRequest::allRequests().size(), 1u);
    EXPECT_EQ(MQAPIRequest::allRequests()[0], orphan);
}

TEST_F(APIRequestTest, SessionIsSharedAndWrittenOnlyWhenChanged)
{
    EXPECT_EQ(MQAPIRequest::session(), "");
    MQAPIRequest::setSession(std::string("s1"));
    EXPECT_EQ(MQAPIRequest::session(), "s1");
    std::shared_ptr<pf::SharedStore> store = pf::SharedStore::find("com.zarvo.marketing.session");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->text(), "s1");
    EXPECT_FALSE(store->persistent());

    // Changes the store without going through setSession. Setting "s1" again then leaves this text
    // alone, which shows that the new value is compared with the one held in memory and not with
    // the store.
    store->setText("changed behind our back");
    MQAPIRequest::setSession(std::string("s1"));
    EXPECT_EQ(store->text(), "changed behind our back");
    // Clearing differs from the held "s1", so this time the store is written.
    MQAPIRequest::setSession(std::nullopt);
    EXPECT_EQ(MQAPIRequest::session(), "");
    EXPECT_EQ(store->text(), "");
}

TEST_F(APIRequestTest, OptOutStatusIsAStoredDefault)
{
    EXPECT_FALSE(MQAPIRequest::optOutStatus());
    MQAPIRequest::setOptOutStatus(true);
    // With the caches reset, the status has to come back from where it was stored.
    resetCaches();
    EXPECT_TRUE(MQAPIRequest::optOutStatus());
}

}  // namespace
