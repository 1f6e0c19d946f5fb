/*
 * Sends a signed request to the marketing service and hands the outcome to a delegate. The
 * parameters are signed and cached when the URL is first needed; send() then starts a connection
 * whose callbacks gather the body. A finished load is checked by HTTP status, parsed, and passed
 * to didSucceedWithResponse() or didFailWithError(), which call the delegate and then finish(). A
 * static registry keeps a reference to each entered request until finish() removes it. The session
 * and the opt-out status are shared by all requests.
 */
#include "marketing/mqapirequest.h"

#include "marketing/mqconfiguration.h"
#include "marketing/mqglobalidentifier.h"
#include "marketing/mqlog.h"
#include "marketing/mqnetworkutil.h"
#include "marketing/mqquerycomponents.h"
#include "marketing/mqstringutil.h"
#include "marketing/vxjsonparsermq.h"
#include "platform/foundation/sharedstore.h"
#include "platform/foundation/userdefaults.h"
#include "platform/net/urlconnection.h"

#include <algorithm>
#include <mutex>

const char* const kMQHTTPErrorDomain = "com.zarvo.marketing.http";

static const char* const kSessionStoreName = "com.zarvo.marketing.session";
static const char* const kOptOutKey = "MarqueeOptOutStatus";
static const size_t kMaxLanguages = 5;

namespace {

std::mutex& sessionMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Unset means the store has not been read yet; an empty string means it was read or written and
// there is no session. Access it with sessionMutex() held.
std::optional<std::string>& cachedSession()
{
    static std::optional<std::string> session;
    return session;
}

// Joins at most limit parts with commas and no trailing one: with a limit of 5, seven languages
// give the first five, and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, size_t limit)
{
    std::string text;
    for (size_t i = 0; i < parts.size() && i < limit; ++i)
        text += (i ? "," : "") + parts[i];
    return text;
}

}  // namespace

MQAPIRequest::MQAPIRequest(const std::string& token, const std::string& secret) : m_token(token), m_secret(secret)
{
    initializeOnce();
}

MQAPIRequest::~MQAPIRequest() = default;

// Has the API and media hosts looked up once per process, however many requests are constructed;
// call_once also makes constructors on other threads wait for the first pass.
void MQAPIRequest::initializeOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        MQNetworkUtil& network = MQNetworkUtil::sharedInstance();
        network.checkDNSResolutionForURLPath(MQConfiguration::apiBaseURL());
        network.checkDNSResolutionForURLPath(MQConfiguration::mediaBaseURL());
    });
}

MQAPIRequest::Registry& MQAPIRequest::registry()
{
    static Registry requests;
    return requests;
}

const MQAPIRequest::Registry& MQAPIRequest::allRequests()
{
    return registry();
}

// The registry owns what it lists, so a request stays alive while its connection runs even if the
// caller drops its own pointer.
void MQAPIRequest::enterRegistry(const std::shared_ptr<MQAPIRequest>& request)
{
    registry().push_back(request);
}

std::shared_ptr<MQAPIRequest> MQAPIRequest::requestForApp(const std::string& token, const std::string& secret)
{
    return create<MQAPIRequest>(token, secret);
}

// Returns an owning pointer, so the request outlives its removal from the registry while the
// caller uses it. With equal hash codes the earliest entry wins.
std::shared_ptr<MQAPIRequest> MQAPIRequest::requestWithHashCode(int32_t hashCode)
{
    for (const std::shared_ptr<MQAPIRequest>& request : registry())
        if (request->hashCode() == hashCode)
            return request;
    return nullptr;
}

bool MQAPIRequest::cancelRequestWithHashCode(int32_t hashCode)
{
    std::shared_ptr<MQAPIRequest> request = requestWithHashCode(hashCode);
    if (!request)
        return false;
    request->cancel();
    return true;
}

void MQAPIRequest::cancelAllRequestsWithDelegate(const MQAPIRequestDelegate* delegate)
{
    if (!delegate)
        return;
    // cancel() erases from the registry through finish(), which would invalidate the iterator of a
    // loop running over it. The matches are therefore copied first, and the copies also keep each
    // request alive during its cancel().
    Registry matching;
    for (const std::shared_ptr<MQAPIRequest>& request : registry())
        if (request->delegate() == delegate)
            matching.push_back(request);
    for (const std::shared_ptr<MQAPIRequest>& request : matching)
        request->cancel();
}

std::string MQAPIRequest::base64SignatureWithString(const std::string& text)
{
    return MQStringUtil::b64DigestForString(text);
}

std::string MQAPIRequest::session()
{
    std::lock_guard<std::mutex> lock(sessionMutex());
    // The store is read on the first call only. A missing store or text is cached as an empty
    // string too, so later calls do not look again.
    if (!cachedSession()) {
        std::shared_ptr<pf::SharedStore> store = pf::SharedStore::find(kSessionStoreName);
        cachedSession() = store ? store->text().value_or(std::string()) : std::string();
    }
    return *cachedSession();
}

void MQAPIRequest::setSession(const std::optional<std::string>& session)
{
    std::lock_guard<std::mutex> lock(sessionMutex());
    // Skips the write when the value is already cached. Before the first read nothing is cached,
    // so the store is written regardless. A nullopt session is stored as an empty string.
    if (session && cachedSession() && *session == *cachedSession())
        return;
    const std::string value = session.value_or(std::string());
    pf::SharedStore::open(kSessionStoreName)->setText(value);
    cachedSession() = value;
}

bool MQAPIRequest::optOutStatus()
{
    // A player with no stored choice counts as not opted out.
    const std::optional<pf::Value> stored = pf::UserDefaults::standard().object(kOptOutKey);
    return stored && stored->asBool(false);
}

void MQAPIRequest::setOptOutStatus(bool optedOut)
{
    pf::UserDefaults::standard().setObject(kOptOutKey, pf::Value(optedOut));
    pf::UserDefaults::standard().synchronize();
}

// Builds the parameters once per request. Each build draws a new nonce and thus a new signature,
// so the cached set keeps repeated calls consistent with each other.
const MQValue& MQAPIRequest::signedParameters()
{
    if (m_signedParameters)
        return *m_signedParameters;
    const MQDeviceFacts facts = MQConfiguration::deviceFacts();
    const std::string nonce = MQStringUtil::uuid();
    const std::string currentSession = session();
    const std::string gid = MQGlobalIdentifierString();
    // The digest covers token, session, gid, nonce and secret, joined by colons in this order. The
    // session and gid are read once into locals so that the values signed here are the same ones
    // sent below, even if setSession() runs in between.
    const std::string signature =
        base64SignatureWithString(m_token + ":" + currentSession + ":" + gid + ":" + nonce + ":" + m_secret);

    MQValue parameters = MQValue::object();
    // Opting out leaves out this identifier. The status is read when the parameters are built, so
    // a later change does not affect a request that already has them.
    if (!optOutStatus())
        parameters.set("device", MQValue(facts.deviceIdentifier));
    const MQValue additional = additionalParameters();
    for (const MQMember& member : additional.members())
        parameters.set(member.key, member.value);
    parameters.set("token", MQValue(m_token));
    parameters.set("signature", MQValue(signature));
    parameters.set("nonce", MQValue(nonce));
    parameters.set("app", MQValue(MQConfiguration::bundleIdentifier()));
    parameters.set("hardware", MQValue(facts.hardware));
    parameters.set("os", MQValue(facts.systemName + " " + facts.systemVersion));
    parameters.set("idiom", MQValue::integer(facts.idiom));
    parameters.set("app_version", MQValue(MQConfiguration::bundleVersion().value_or("NA")));
    parameters.set("connection", MQValue::integer(facts.connection));
    parameters.set("sdk-ios", MQValue(kMQSDKVersion));
    parameters.set("languages", MQValue(joined(facts.languages, kMaxLanguages)));
    parameters.set("session", MQValue(currentSession));
    parameters.set("gid", MQValue(gid));
    m_signedParameters = std::move(parameters);
    return *m_signedParameters;
}

std::string MQAPIRequest::signedParameterString()
{
    return MQQueryComponents::stringFromQueryComponents(signedParameters()).value_or("(null)");
}

const std::string& MQAPIRequest::URL()
{
    // Cached as well, so the address logged by send() is the one requested.
    if (m_URL.empty())
        m_URL = urlPath() + "?" + signedParameterString();
    return m_URL;
}

void MQAPIRequest::send()
{
    // A request is sent once. finish() cancels the connection but leaves m_connection set, so a
    // second send() does nothing, even after the request has ended; create a new request to try
    // again.
    if (m_connection)
        return;
    MQLog::client("Sending request: " + URL());
    pf::URLRequest request;
    request.url = URL();
    request.cachePolicy = pf::URLRequest::CachePolicy::ReloadIgnoringCache;
    request.timeoutSeconds = MQConfiguration::requestTimeout();
    m_connection.reset(new pf::URLConnection(request, this, MQConfiguration::runLoop()));
    m_connection->start();
}

// Ends the request without telling the delegate. The caller must hold its own reference, since
// finish() may release the last other one.
void MQAPIRequest::cancel()
{
    MQLog::client(std::string(className()) + " canceled!");
    finish();
}

// May drop the registry's reference; callers keep their own while they run.
void MQAPIRequest::finish()
{
    // The connection is stopped before the erase, because the erase may release the registry's
    // reference; no member is touched after it.
    if (m_connection)
        m_connection->cancel();
    Registry& requests = registry();
    requests.erase(std::remove_if(requests.begin(), requests.end(),
                       [this](const std::shared_ptr<MQAPIRequest>& r) { return r.get() == this; }),
        requests.end());
}

void MQAPIRequest::processRequestResponse(const std::optional<MQValue>& answer)
{
    // An "error" member that is present and not null decides the outcome, even when a "response"
    // comes with it. The delegate gets a general SDK error, and the service's own description goes
    // to the log only.
    const MQValue* error = answer ? answer->find("error") : nullptr;
    if (error && !error->isNull()) {
        MQLog::client("Error response: " + error->description());
        didFailWithError(MQMakeSDKError(0));
        return;
    }
    const MQValue* response = answer ? answer->find("response") : nullptr;
    // A missing or null "response" still counts as success, and the delegate receives nullopt.
    didSucceedWithResponse(response && !response->isNull() ? std::optional<MQValue>(*response) : std::nullopt);
}

void MQAPIRequest::didSucceedWithResponse(const std::optional<MQValue>& response)
{
    // Holds the request through the delegate call and finish(), as the delegate may cancel it and
    // so drop the registry's reference. shared_from_this() requires that a shared_ptr already owns
    // the request. The request is still registered while the delegate runs.
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    if (m_delegate)
        m_delegate->requestDidSucceedWithResponse(*this, response);
    finish();
}

void MQAPIRequest::didFailWithError(const MQError& error)
{
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    if (m_delegate)
        m_delegate->requestDidFailWithError(*this, error);
    finish();
}

void MQAPIRequest::connectionDidReceiveResponse(pf::URLConnection&, const pf::URLResponse& response)
{
    MQLog::client("Request recieved HTTP response: " + std::to_string(response.statusCode));
    m_statusCode = response.statusCode;
    // Starts the body afresh, so that data gathered before this response is not mixed with what
    // follows.
    m_connectionData.clear();
}

void MQAPIRequest::connectionDidReceiveData(pf::URLConnection&, const std::string& bytes)
{
    // The body may arrive in several pieces; it is parsed only after loading finishes.
    m_connectionData += bytes;
}

void MQAPIRequest::connectionDidFinishLoading(pf::URLConnection&)
{
    // The delegate is called up to twice below, first for the end of loading and then for the
    // outcome, and may cancel the request in the first call. This reference keeps the members
    // valid to the end.
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    MQLog::client("Request finished!");
    if (m_delegate)
        m_delegate->requestDidFinishLoading(*this);
    // An HTTP error is a failure whatever its body says.
    if (m_statusCode < 200 || m_statusCode > 299) {
        MQError error;
        error.domain = kMQHTTPErrorDomain;
        error.code = static_cast<int>(m_statusCode);
        error.message = "HTTP status " + std::to_string(m_statusCode);
        MQLog::client("Request failed with error: " + error.message);
        didFailWithError(error);
        return;
    }
    // Reached only with a status from 200 to 299; a 304 or 404, for example, has already gone to
    // the delegate as an error with that code.
    VXJsonParserMQ parser;
    processRequestResponse(parser.objectWithString(m_connectionData));
}

void MQAPIRequest::connectionDidFailWithError(pf::URLConnection&, const pf::URLError& error)
{
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    MQLog::client("Request failed with error: " + error.message);
    // Transport failures keep the connection's own domain and code, so a delegate can tell them
    // from HTTP status errors, which use kMQHTTPErrorDomain.
    MQError failure;
    failure.domain = pf::URLError::kDomain;
    failure.code = error.code;
    failure.message = error.message;
    didFailWithError(failure);
    finish();
}
