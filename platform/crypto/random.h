#pragma once

#include <cstdint>
#include <string>

namespace pf {

// Cryptographic random values for identifiers and nonces.
class Random {
public:
    static uint32_t uint32();
    // A fresh version-4 UUID in canonical upper-case form,
    // "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX".
    static std::string uuidString();
    // A text unique to this call in this process and on this host.
    static std::string globallyUniqueString();

private:
    static void fill(uint8_t* bytes, int count);
};

}  // namespace pf
