#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analytics/tallyerror.h"

namespace pf {
struct URLResponse;
}

// The outcome of one exchange: status, headers, body and the failure, if
// any. Statuses from 200 to 399 count as success.
class TallyHTTPResponse {
public:
    using Bytes = std::vector<uint8_t>;
    using Headers = std::map<std::string, std::string>;

    // From what the connection delivered; no response means no body, status
    // 0 and no headers.
    TallyHTTPResponse(const pf::URLResponse* response, const Bytes& body, std::optional<TallyError> error);
    TallyHTTPResponse(
        std::optional<Bytes> body, int32_t statusCode, std::optional<Headers> headers, std::optional<TallyError> error);

    bool isSuccess() const { return statusCode_ >= 200 && statusCode_ < 400; }
    bool isError() const { return !isSuccess(); }
    // "status:%d error:%@ body:%@"
    std::string description() const;

    // Writes the response to filePath(now in whole seconds); false when the
    // file could not be written.
    bool saveToDisk() const;
    // A saved response ("file://" URL or plain path); status 0 when nothing
    // readable is there.
    static TallyHTTPResponse readFromURL(const std::string& url);
    static std::string filePath(int32_t n);  // "<documents>/tallyResponse<n>"

    const std::optional<Bytes>& body() const { return body_; }
    int32_t statusCode() const { return statusCode_; }
    const std::optional<TallyError>& error() const { return error_; }
    const std::optional<Headers>& headers() const { return headers_; }

private:
    std::optional<Bytes> body_;
    int32_t statusCode_ = 0;
    std::optional<TallyError> error_;
    std::optional<Headers> headers_;
};
