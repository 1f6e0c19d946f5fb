#pragma once

#include <optional>
#include <string>

namespace pf {

// Facts about the machine's network interfaces. The first interface that is
// up and not loopback plays the role of the wireless interface.
class NetInterfaces {
public:
    enum ConnectionType { kNone = 0, kCellular = 1, kWiFi = 2 };

    static bool wifiAddressPresent();
    // Hardware address as 12 lowercase hex digits.
    static std::optional<std::string> wifiMACAddress();
    // This machine has no cellular link: Wi-Fi when an address is present.
    static ConnectionType connectionType();
};

}  // namespace pf
