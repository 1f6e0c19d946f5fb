/*
 * Asks the system resolver for a host's IPv4 addresses and turns each into dotted text, leaving
 * the list empty on failure.
 */
#include "platform/net/hostresolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

namespace pf {

bool HostResolver::resolveIPv4(const std::string& host, std::vector<std::string>& addresses)
{
    addresses.clear();
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Naming one socket type keeps an address from being listed once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0)
        return false;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        char text[INET_ADDRSTRLEN];
        // The AF_INET hint is what makes this cast valid.
        const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            addresses.push_back(text);
    }
    freeaddrinfo(list);
    return !addresses.empty();
}

}  // namespace pf
