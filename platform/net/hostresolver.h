#pragma once

#include <string>
#include <vector>

namespace pf {

// Synchronous name resolution.
class HostResolver {
public:
    // The host's IPv4 addresses in dotted form; false when it cannot be resolved.
    static bool resolveIPv4(const std::string& host, std::vector<std::string>& addresses);
};

}  // namespace pf
