#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// Link-layer addresses of the machine's interfaces. Linux has no "en0": the
// name stands for the first interface that is up, not loopback and of
// Ethernet type, the one that plays the wireless interface elsewhere too.
class HardwareAddress {
public:
    static const char* const kPrimaryInterface;  // "en0"

    // The address bytes (as many as the interface's address length), or
    // nullopt when the interface list cannot be read or has no such interface.
    static std::optional<std::vector<uint8_t>> linkAddress(const std::string& interfaceName);

    // Tests pin what linkAddress answers; reset() reads the machine again.
    static void override(const std::optional<std::vector<uint8_t>>& address);
    static void reset();
};

}  // namespace pf
