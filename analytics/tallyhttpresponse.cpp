/*
 * Holds the result of an exchange, describes it for the log and stores it as a keyed archive in
 * the documents folder. saveToDisk and readFromURL share the keys "statusCode", "body" and
 * "headers", so a change to one side needs the same change in the other. The error is not
 * archived, and a response read back has none.
 */
#include "analytics/tallyhttpresponse.h"

#include <cmath>
#include <cstdio>

#include "analytics/tallyutil.h"
#include "platform/foundation/folders.h"
#include "platform/foundation/keyedarchive.h"
#include "platform/net/urlresponse.h"

namespace {

using T = pf::Value::Type;

// Decodes each sequence to its code point. For C3 A9 the lead byte gives n = 2 and cp = 3, and the
// next byte makes it 3 << 6 | 0x29 = 0xE9, which is at least 0x80 and so accepted. An empty body
// counts as valid.
bool isUTF8(const std::vector<uint8_t>& b)
{
    for (size_t i = 0; i < b.size();) {
        const uint8_t c = b[i];
        size_t n;
        uint32_t cp, min;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0)
            n = 2, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0)
            n = 3, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0)
            n = 4, cp = c & 0x07, min = 0x10000;
        else
            return false;
        // A sequence cut off at the end fails before its missing bytes are read.
        if (i + n > b.size())
            return false;
        for (size_t k = 1; k < n; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (b[i + k] & 0x3F);
        }
        // Rejects overlong forms, such as C0 80 for 0, as well as values past the Unicode range
        // and surrogates.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

}  // namespace

TallyHTTPResponse::TallyHTTPResponse(
    const pf::URLResponse* response, const Bytes& body, std::optional<TallyError> error)
    : error_(std::move(error))
{
    // The error is already stored; body_ and headers_ stay unset, which differs from an empty body
    // or an empty header map.
    if (!response)
        return;
    body_ = body;
    statusCode_ = int32_t(response->statusCode);
    Headers headers;
    // Repeated fields fold into one, comma-separated, as a header dictionary holds them.
    for (const auto& [name, value] : response->headers) {
        // Two fields "A" with the values "1" and "2" end as "1, 2", in the order they arrived.
        auto it = headers.find(name);
        if (it == headers.end())
            headers[name] = value;
        else
            it->second += ", " + value;
    }
    headers_ = std::move(headers);
}

TallyHTTPResponse::TallyHTTPResponse(
    std::optional<Bytes> body, int32_t statusCode, std::optional<Headers> headers, std::optional<TallyError> error)
    : body_(std::move(body)), statusCode_(statusCode), error_(std::move(error)), headers_(std::move(headers))
{
}

std::string TallyHTTPResponse::description() const
{
    const std::string error = error_ ? error_->localizedDescription : "(null)";
    // An absent body and one that is not UTF-8 both print as "(null)"; an empty one prints as
    // nothing.
    const std::string body =
        body_ && isUTF8(*body_) ? std::string(body_->begin(), body_->end()) : std::string("(null)");
    return "status:" + std::to_string(statusCode_) + " error:" + error + " body:" + body;
}

std::string TallyHTTPResponse::filePath(int32_t n)
{
    // One trailing slash is dropped, so "/docs/" and 7 give "/docs/tallyResponse7".
    std::string dir = pf::Folders::documents();
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir + "/tallyResponse" + std::to_string(n);
}

bool TallyHTTPResponse::saveToDisk() const
{
    const double now = TallyUtil::now().seconds;
    // Converting a non-finite double to an integer is undefined, hence the 0. Whole seconds name
    // the file, so two saves within one second use the same path.
    const int32_t n = std::isfinite(now) ? int32_t(int64_t(now)) : 0;
    pf::Value v;
    v["statusCode"] = statusCode_;
    // An unset body or header map leaves its key out, so that reading gives back unset and not
    // empty.
    if (body_)
        v["body"] = *body_;
    if (headers_) {
        pf::Value& headers = v["headers"] = pf::Value::Dictionary();
        for (const auto& [name, value] : *headers_)
            headers[name] = value;
    }
    return pf::KeyedArchive::writeFile(filePath(n), v);
}

TallyHTTPResponse TallyHTTPResponse::readFromURL(const std::string& url)
{
    static const std::string kFileScheme = "file://";
    const std::string path =
        url.compare(0, kFileScheme.size(), kFileScheme) == 0 ? url.substr(kFileScheme.size()) : url;
    pf::Value v;
    // Status 0 makes isSuccess false, so a file that can't be read looks like a failed exchange.
    if (!pf::KeyedArchive::readFile(path, v) || v.type() != T::Dictionary)
        return TallyHTTPResponse(std::nullopt, 0, std::nullopt, std::nullopt);
    std::optional<Bytes> body;
    // A body of another type is treated as absent; headers that aren't strings are skipped one by
    // one below.
    if (const pf::Value* b = v.find("body"); b && b->type() == T::Data)
        body = b->asData();
    const pf::Value* status = v.find("statusCode");
    const int64_t code = status ? status->asInt() : 0;
    std::optional<Headers> headers;
    if (const pf::Value* h = v.find("headers"); h && h->type() == T::Dictionary) {
        headers.emplace();
        for (const auto& [name, value] : h->asDictionary())
            if (value.type() == T::String)
                (*headers)[name] = value.asString();
    }
    // A status beyond 32 bits is no status a server sent.
    const int32_t statusCode = code >= INT32_MIN && code <= INT32_MAX ? int32_t(code) : 0;
    return TallyHTTPResponse(std::move(body), statusCode, std::move(headers), std::nullopt);
}
