#pragma once

#include "platform/net/urlerror.h"
#include "platform/net/urlrequest.h"
#include "platform/net/urlresponse.h"

#include <atomic>
#include <string>

namespace pf {

// One blocking HTTP exchange over libcurl. Runs on the calling thread; a
// set cancel flag stops it within about a second. The library is opened by
// the first exchange; when it cannot be, every exchange fails saying why.
class CurlTransfer {
public:
    struct Result {
        bool ok = false;
        URLResponse response;
        std::string body;
        URLError error;
    };

    static Result perform(const URLRequest& request, const std::atomic<bool>* cancelled);

private:
    static URLError errorFor(int curlCode, const char* detail);
};

}  // namespace pf
