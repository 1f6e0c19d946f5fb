/*
 * Builds and checks URL text, sends requests over pf::URLConnection and turns each outcome into a
 * TallyHTTPResponse. get and post pass their text through urlFromText and hand the result to
 * sendMethod, which runs the calling thread's run loop until a TallyConnectionDelegate on the
 * stack reports that it is done. A bad URL takes a short cut to an error response, and a hidden
 * load returns without any response.
 */
#include "analytics/tallyhttpeater.h"

#include <cctype>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "analytics/tallyconnectiondelegate.h"
#include "analytics/tallyutil.h"
#include "platform/foundation/runloop.h"
#include "platform/net/urlconnection.h"
#include "platform/net/urlerror.h"

namespace {

// Long enough to stand for "the distant future": the wait ends through the
// delegate, which the request's own time-out always reaches.
const double kDistantFuture = 1e9;
// A request without a sensible time-out of its own gets the platform's.
const int32_t kPlatformTimeout = 60;

// Takes an unsigned char because std::isalnum is undefined for the negative values a plain char
// may hold. A "%" passes here; urlFromText checks the two digits after it.
bool isURLCharacter(unsigned char c)
{
    return std::isalnum(c) || std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr;
}

// Stands in for the hidden web view: the load runs on the main thread's run
// loop, nobody hears how it ended, and it is kept to the end of the process.
void loadInHiddenView(const pf::URLRequest& request)
{
    static std::mutex mutex;
    static std::vector<std::unique_ptr<pf::URLConnection>> loads;
    auto load = [request] {
        // The null delegate is what leaves the outcome unreported.
        auto connection = std::make_unique<pf::URLConnection>(request, nullptr, pf::RunLoop::main());
        connection->start();
        std::lock_guard<std::mutex> lock(mutex);
        loads.push_back(std::move(connection));
    };
    // On the main thread, queueing the task and waiting would block the very loop that has to run
    // it, so the load starts directly.
    if (pf::RunLoop::isMainThread()) {
        load();
        return;
    }
    struct Handover {
        std::mutex mutex;
        std::condition_variable cv;
        bool ran = false;
    };
    // Shared by the waiter and the task: the waiter may wake and return while the task is still
    // releasing the mutex, which must not vanish under it.
    auto handover = std::make_shared<Handover>();
    pf::RunLoop::main().perform([handover, load] {
        load();
        std::lock_guard<std::mutex> lock(handover->mutex);
        handover->ran = true;
        handover->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(handover->mutex);
    // Waits until the load has been started, not until it has finished. The flag covers a task
    // that ran before this wait began.
    handover->cv.wait(lock, [&] { return handover->ran; });
}

}  // namespace

// Checks the scheme's syntax, the permitted characters and the percent escapes, and returns the
// text unchanged. The scheme is what precedes the first colon: a letter, then letters, digits,
// "+", "-" or ".". Host and port get no check of their own, so "mailto:x" passes too.
std::optional<std::string> TallyHTTPEater::urlFromText(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = text[i];
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        if (!isURLCharacter(c))
            return std::nullopt;
        // Both hex digits must lie inside the text: in "x:%4" the "%" is at 2 and 2 + 2 reaches
        // the size 4, so it is refused, while "x:%41" passes.
        if (c == '%' &&
            (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2]))))
            return std::nullopt;
    }
    return text;
}

TallyHTTPResponse TallyHTTPEater::get(const std::string& url, const std::optional<Headers>& headerFields)
{
    // Dereferencing is valid because sendMethod answers nullopt only when useWebView is true.
    return *sendMethod("GET", urlFromText(url), std::nullopt, headerFields, kDefaultTimeout, false);
}

TallyHTTPResponse TallyHTTPEater::post(
    const std::string& url, const Bytes& body, const std::optional<Headers>& headerFields)
{
    return *sendMethod("POST", urlFromText(url), body, headerFields, kDefaultTimeout, false);
}

std::optional<TallyHTTPResponse> TallyHTTPEater::sendMethod(const std::string& method,
    const std::optional<std::string>& url, const std::optional<Bytes>& body, const std::optional<Headers>& headerFields,
    int32_t timeoutSeconds, bool useWebView)
{
    TallyUtil::log("TallyAnalytics: %s: %s", method.c_str(), url ? url->c_str() : "(null)");
    if (!url) {
        // No connection can be made: fail at once instead of waiting forever.
        pf::URLError bad;
        bad.code = pf::URLError::kBadURL;
        bad.message = "unsupported URL";
        TallyHTTPResponse response(nullptr, Bytes(), TallyConnectionDelegate::errorFrom(bad));
        TallyUtil::log("TallyAnalytics: HTTP Response[%s]", response.description().c_str());
        return response;
    }
    pf::URLRequest request;
    request.url = *url;
    request.cachePolicy = pf::URLRequest::CachePolicy::ReloadIgnoringCache;
    // Zero and negative time-outs are replaced by 60 seconds, so the request carries a positive
    // limit.
    request.timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : kPlatformTimeout;
    if (headerFields)
        for (const auto& field : *headerFields)
            request.headers.push_back(field);
    request.method = method;
    if (body)
        request.body.assign(body->begin(), body->end());
    if (useWebView) {
        loadInHiddenView(request);
        return std::nullopt;
    }
    TallyConnectionDelegate delegate;
    pf::RunLoop& loop = pf::RunLoop::current();
    {
        // The inner scope destroys the connection before the delegate it points to, and before the
        // results are read from that delegate.
        pf::URLConnection connection(request, &delegate, loop);
        connection.start();
        loop.runUntil([&] { return delegate.isDone(); }, kDistantFuture);
    }
    // Without a response the null pointer makes the constructor drop the body and keep only the
    // error.
    TallyHTTPResponse response(
        delegate.response() ? &*delegate.response() : nullptr, delegate.body(), delegate.error());
    TallyUtil::log("TallyAnalytics: HTTP Response[%s]", response.description().c_str());
    return response;
}

std::string TallyHTTPEater::queryDictionaryToString(const pf::Value::Dictionary& query)
{
    std::string text;
    for (const auto& [key, value] : query) {
        // Empty text marks the first pair; even an empty key adds "=", so the test holds from the
        // second pair on.
        if (!text.empty())
            text += '&';
        text += key + "=" + TallyUtil::describe(value);
    }
    return text;
}

std::optional<std::string> TallyHTTPEater::urlWithProtocol(const std::optional<std::string>& protocol,
    const std::optional<std::string>& host, int32_t port, const std::optional<std::string>& path,
    const std::optional<pf::Value>& query)
{
    std::string text = (protocol ? *protocol : std::string("http")) + "://";
    if (host)
        text += *host;
    if (port != 0 && port != 80)
        text += ":" + std::to_string(port);
    if (path)
        text += "/" + *path;
    if (query) {
        text += "?";
        text += query->type() == pf::Value::Type::Dictionary ? queryDictionaryToString(query->asDictionary())
                                                             : TallyUtil::describe(*query);
    }
    // Query text goes in unescaped, so a space in a value fails this check and the answer is
    // nullopt.
    return urlFromText(text);
}
