#pragma once

#include <string>

// Warms name resolution for the service's hosts on background threads.
class MQNetworkUtil {
public:
    static MQNetworkUtil& sharedInstance();

    // Starts the check on a new thread and returns at once.
    void checkDNSResolutionForURLPath(const std::string& baseURL);
    // Resolves the base URL's host and logs each IPv4 address, or the failure.
    void _backgroundCheckDNSResolutionForURLPath(const std::string& baseURL);

private:
    MQNetworkUtil() = default;
    static std::string hostOf(const std::string& baseURL);
};
