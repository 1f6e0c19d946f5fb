#pragma once

#include <string>

namespace pf {

// Why an exchange ended without a response.
struct URLError {
    enum Code {
        kUnknown = -1,
        kCancelled = -999,
        kBadURL = -1000,
        kTimedOut = -1001,
        kCannotFindHost = -1003,
        kCannotConnectToHost = -1004,
        kNetworkConnectionLost = -1005,
    };
    static const char* const kDomain;  // "pf.url"

    int code = kUnknown;
    std::string message;
};

}  // namespace pf
