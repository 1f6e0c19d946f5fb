#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pf {

// What one HTTP exchange asks for.
struct URLRequest {
    enum class CachePolicy { UseProtocol, ReloadIgnoringCache, ReturnCacheElseLoad };

    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeoutSeconds = 60.0;
    CachePolicy cachePolicy = CachePolicy::UseProtocol;
    // Off: a 3xx answer is delivered as it is, so the caller can take each hop.
    bool followRedirects = true;
};

}  // namespace pf
