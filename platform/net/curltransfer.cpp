/*
 * Performs one HTTP exchange on the calling thread with a libcurl that is opened at run time. The
 * function table is loaded once for the process; each transfer then creates its own easy handle,
 * sets its options and blocks in easyPerform. Meanwhile libcurl calls the header, body and
 * progress callbacks, which reach the result and the cancel flag through one Collector on the
 * stack. A failed transfer has its curl code turned into a URLError, and the header list and
 * handle are freed on both outcomes.
 */
#include "platform/net/curltransfer.h"

#include "platform/libraryloader.h"

#include <curl/curl.h>

#include <cctype>

namespace pf {

namespace {

// Borrowed pointers: both targets must outlive easyPerform. A null cancelled means the transfer
// cannot be cancelled.
struct Collector {
    CurlTransfer::Result* result;
    const std::atomic<bool>* cancelled;
};

// libcurl hands over the body in chunks; returning anything but the full size would make it abort
// the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<Collector*>(user)->result->body.append(data, size * count);
    return size * count;
}

// Header values arrive with their line end: " text/html\r\n" becomes "text/html". The cast is
// needed because isspace is undefined for negative char values.
std::string trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// Each response of a redirect chain starts with its status line; only the
// last response's headers and body are kept.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    CurlTransfer::Result* result = static_cast<Collector*>(user)->result;
    const std::string line(data, size * count);
    if (line.compare(0, 5, "HTTP/") == 0) {
        result->response.headers.clear();
        result->body.clear();
        return size * count;
    }
    // Splitting at the first colon keeps later ones in the value: "Host: a:80" gives "a:80". The
    // blank line that ends the headers has no colon and is passed over.
    const size_t colon = line.find(':');
    if (colon != std::string::npos)
        result->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return size * count;
}

// A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which errorFor reports as
// kCancelled.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const std::atomic<bool>* cancelled = static_cast<Collector*>(user)->cancelled;
    return cancelled && cancelled->load() ? 1 : 0;
}

// The functions of the libcurl of the major version built against, opened
// by the first transfer.
struct Curl {
    // decltype takes only the signature from the header, so no libcurl symbol has to be linked.
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
};

const char* const kCurlLibrary = "libcurl.so.4";

bool load(Curl& c, std::string& problem)
{
    void* library = openLibrary(kCurlLibrary, problem);
    auto has = [&](const char* name, auto& field) { return resolve(library, kCurlLibrary, name, field, problem); };
    // The chain stops at the first failure, so resolve never gets a null handle and problem names
    // the first missing function.
    const bool complete = library && has("curl_global_init", c.globalInit) && has("curl_easy_init", c.easyInit) &&
        has("curl_easy_setopt", c.easySetopt) && has("curl_easy_perform", c.easyPerform) &&
        has("curl_easy_getinfo", c.easyGetinfo) && has("curl_easy_cleanup", c.easyCleanup) &&
        has("curl_easy_strerror", c.easyStrerror) && has("curl_slist_append", c.slistAppend) &&
        has("curl_slist_free_all", c.slistFreeAll);
    // Runs inside loadedOnce's call_once, so the global setup happens once, before the first easy
    // handle exists.
    if (complete)
        c.globalInit(CURL_GLOBAL_DEFAULT);
    return complete;
}

// → the functions, or null with *problem saying why.
const Curl* curl(const char** problem)
{
    return loadedOnce<Curl, load>(problem);
}

}  // namespace

URLError CurlTransfer::errorFor(int curlCode, const char* detail)
{
    URLError error;
    switch (curlCode) {
    case CURLE_ABORTED_BY_CALLBACK: error.code = URLError::kCancelled; break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: error.code = URLError::kBadURL; break;
    case CURLE_OPERATION_TIMEDOUT: error.code = URLError::kTimedOut; break;
    case CURLE_COULDNT_RESOLVE_HOST: error.code = URLError::kCannotFindHost; break;
    case CURLE_COULDNT_CONNECT: error.code = URLError::kCannotConnectToHost; break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: error.code = URLError::kNetworkConnectionLost; break;
    default: error.code = URLError::kUnknown; break;
    }
    const Curl* c = curl(nullptr);
    // The transfer's own text comes first; the general text for the code stands in when detail is
    // null or empty.
    error.message = detail && *detail ? detail : c ? c->easyStrerror(static_cast<CURLcode>(curlCode)) : "";
    return error;
}

CurlTransfer::Result CurlTransfer::perform(const URLRequest& request, const std::atomic<bool>* cancelled)
{
    Result result;
    const char* problem = nullptr;
    const Curl* c = ::pf::curl(&problem);
    if (!c) {
        result.error.message = problem;
        return result;
    }
    CURL* curl = c->easyInit();
    if (!curl) {
        result.error.message = "could not create a transfer";
        return result;
    }
    Collector collector {&result, cancelled};
    char detail[CURL_ERROR_SIZE] = "";
    curl_slist* headers = nullptr;
    for (const auto& header : request.headers)
        headers = c->slistAppend(headers, (header.first + ": " + header.second).c_str());

    c->easySetopt(curl, CURLOPT_URL, request.url.c_str());
    c->easySetopt(curl, CURLOPT_CUSTOMREQUEST, request.method == "GET" ? nullptr : request.method.c_str());
    // libcurl does not copy the body, so request must stay unchanged until easyPerform returns.
    // The explicit size lets the body contain zero bytes and gives an empty POST a length of 0.
    if (!request.body.empty() || request.method == "POST") {
        c->easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        c->easySetopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
    c->easySetopt(curl, CURLOPT_HTTPHEADER, headers);
    c->easySetopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    c->easySetopt(curl, CURLOPT_MAXREDIRS, 16L);
    // 2.5 seconds becomes 2500; libcurl takes 0 as no time limit.
    c->easySetopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSeconds * 1000.0));
    c->easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    c->easySetopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    c->easySetopt(curl, CURLOPT_ERRORBUFFER, detail);
    c->easySetopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    c->easySetopt(curl, CURLOPT_WRITEDATA, &collector);
    c->easySetopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    c->easySetopt(curl, CURLOPT_HEADERDATA, &collector);
    // libcurl calls the progress function only while NOPROGRESS is 0; otherwise the cancel flag
    // would go unread.
    c->easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    c->easySetopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    c->easySetopt(curl, CURLOPT_XFERINFODATA, &collector);

    const CURLcode code = c->easyPerform(curl);
    // Says only that the exchange completed: a 404 also sets ok, with the code in statusCode.
    if (code == CURLE_OK) {
        result.ok = true;
        c->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &result.response.statusCode);
        char* effective = nullptr;
        c->easyGetinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        result.response.url = effective ? effective : request.url;
    } else {
        // Drops a partly received body, so a failure never comes with half a document.
        result.body.clear();
        result.error = errorFor(code, detail);
    }
    c->slistFreeAll(headers);
    c->easyCleanup(curl);
    return result;
}

}  // namespace pf
