/*
 * Answers with the link-layer address of a named interface, taken from the system's interface list
 * unless an answer has been pinned. The pin is one process-wide record guarded by its own mutex;
 * linkAddress consults it first and releases the lock before it asks the system.
 */
#include "platform/net/hardwareaddress.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include <mutex>

namespace pf {

const char* const HardwareAddress::kPrimaryInterface = "en0";

namespace {

// active is separate from address so that "no address" can be pinned too.
struct Override {
    std::mutex mutex;
    bool active = false;
    std::optional<std::vector<uint8_t>> address;
};

Override& pinned()
{
    static Override o;
    return o;
}

bool matches(const ifaddrs* entry, const std::string& name)
{
    // getifaddrs lists an interface once per address, and an entry may have none; the AF_PACKET
    // entries carry the hardware address.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
        return false;
    const sockaddr_ll* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    if (link->sll_hatype != ARPHRD_ETHER)
        return false;
    // An interface asked for by its real name need not be up.
    if (name != HardwareAddress::kPrimaryInterface)
        return name == entry->ifa_name;
    return (entry->ifa_flags & IFF_UP) && !(entry->ifa_flags & IFF_LOOPBACK);
}

}  // namespace

std::optional<std::vector<uint8_t>> HardwareAddress::linkAddress(const std::string& interfaceName)
{
    {
        std::lock_guard<std::mutex> lock(pinned().mutex);
        if (pinned().active)
            return pinned().address;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::vector<uint8_t>> address;
    for (const ifaddrs* entry = list; entry && !address; entry = entry->ifa_next) {
        if (!matches(entry, interfaceName))
            continue;
        const sockaddr_ll* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // An Ethernet length of 6 gives 6 bytes; the cap keeps a longer one inside sll_addr.
        const size_t length = link->sll_halen < sizeof link->sll_addr ? link->sll_halen : sizeof link->sll_addr;
        address = std::vector<uint8_t>(link->sll_addr, link->sll_addr + length);
    }
    freeifaddrs(list);
    return address;
}

void HardwareAddress::override(const std::optional<std::vector<uint8_t>>& address)
{
    std::lock_guard<std::mutex> lock(pinned().mutex);
    pinned().active = true;
    pinned().address = address;
}

void HardwareAddress::reset()
{
    std::lock_guard<std::mutex> lock(pinned().mutex);
    pinned().active = false;
    pinned().address.reset();
}

}  // namespace pf
