#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pf {

// The status line and headers of the last response of an exchange.
struct URLResponse {
    long statusCode = 0;
    std::string url;  // after any redirects
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (any case), or "".
    std::string header(const std::string& name) const;
};

}  // namespace pf
