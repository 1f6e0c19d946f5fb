/*
 * Takes the host out of a base URL and resolves it to IPv4 addresses on a detached thread, so the
 * caller never waits; the outcome goes only to the log.
 */
#include "marketing/mqnetworkutil.h"

#include "marketing/mqlog.h"
#include "platform/net/hostresolver.h"

#include <thread>
#include <vector>

MQNetworkUtil& MQNetworkUtil::sharedInstance()
{
    static MQNetworkUtil instance;
    return instance;
}

void MQNetworkUtil::checkDNSResolutionForURLPath(const std::string& baseURL)
{
    // The URL is captured by value, as the caller's string may be gone before the thread reads it.
    std::thread([this, baseURL] { _backgroundCheckDNSResolutionForURLPath(baseURL); }).detach();
}

// The host stops before any port or path, so a base URL with a port still
// resolves its host.
std::string MQNetworkUtil::hostOf(const std::string& baseURL)
{
    const size_t scheme = baseURL.find("://");
    const std::string rest = scheme == std::string::npos ? baseURL : baseURL.substr(scheme + 3);
    // "host:8080/v3" leaves "host"; with neither mark present the whole rest is kept.
    return rest.substr(0, rest.find_first_of(":/"));
}

void MQNetworkUtil::_backgroundCheckDNSResolutionForURLPath(const std::string& baseURL)
{
    const std::string host = hostOf(baseURL);
    std::vector<std::string> addresses;
    if (!pf::HostResolver::resolveIPv4(host, addresses)) {
        MQLog::plain("Could not resolve " + host);
        return;
    }
    for (const std::string& address : addresses)
        MQLog::plain("Resolved " + host + " -> " + address);
}
