#pragma once

#include <string>

namespace pf {

// The device's own identifier, as the phone's platform gives one: 40
// lower-case hexadecimal digits, the same on every call and in every run.
// Derived (SHA-1 with a fixed prefix) from the machine id, so the machine id
// itself never leaves the machine; "" when the machine has none.
class DeviceIdentifier {
public:
    static std::string uniqueIdentifier();
    // Tests pin the answer; "" reads the machine again.
    static void override(const std::string& identifier);
};

}  // namespace pf
