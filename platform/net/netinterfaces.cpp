/*
 * Walks the system's interface list afresh for each question and stops at the first entry that
 * fits. An IPv4 address on an interface that is up and not loopback counts as a Wi-Fi connection;
 * the hardware address comes from the first such interface whose address is 6 bytes long.
 */
#include "platform/net/netinterfaces.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdio>

namespace pf {

// The null check belongs here because callers read ifa_addr->sa_family right after this returns
// true.
static bool isExternal(const ifaddrs* entry)
{
    return entry->ifa_addr && (entry->ifa_flags & IFF_UP) && !(entry->ifa_flags & IFF_LOOPBACK);
}

bool NetInterfaces::wifiAddressPresent()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool present = false;
    for (const ifaddrs* entry = list; entry && !present; entry = entry->ifa_next)
        present = isExternal(entry) && entry->ifa_addr->sa_family == AF_INET;
    freeifaddrs(list);
    return present;
}

std::optional<std::string> NetInterfaces::wifiMACAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::string> mac;
    for (const ifaddrs* entry = list; entry && !mac; entry = entry->ifa_next) {
        if (!isExternal(entry) || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const sockaddr_ll* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen != 6)
            continue;
        // Two digits for each of the 6 bytes, plus the terminating zero.
        char text[13];
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", link->sll_addr[0], link->sll_addr[1],
            link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
        mac = std::string(text);
    }
    freeifaddrs(list);
    return mac;
}

NetInterfaces::ConnectionType NetInterfaces::connectionType()
{
    return wifiAddressPresent() ? kWiFi : kNone;
}

}  // namespace pf
