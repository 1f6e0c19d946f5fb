/*
 * Makes numbers, UUIDs and unique texts from OpenSSL's random bytes. All of them go through fill,
 * which ends the process when it cannot deliver.
 */
#include "platform/crypto/random.h"

#include "platform/crypto/libcrypto.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace pf {

void Random::fill(uint8_t* bytes, int count)
{
    // Without the generator there is no safe fallback for identifiers.
    const LibCrypto* crypto = libCrypto();
    if (!crypto || crypto->randBytes(bytes, count) != 1)
        std::abort();
}

uint32_t Random::uint32()
{
    uint8_t b[4];
    fill(b, 4);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
        b[3];
}

std::string Random::uuidString()
{
    uint8_t b[16];
    fill(b, 16);
    // Byte 6 gets the version in its high half and byte 8 the variant in its top two bits: 0xFF
    // becomes 0x4F and 0xBF.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
        b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string Random::globallyUniqueString()
{
    static std::atomic<unsigned long> counter {0};
    char host[256] = "localhost";
    // The length is one short, so the array's last byte stays zero and ends even a truncated name.
    gethostname(host, sizeof host - 1);
    char tail[64];
    std::snprintf(tail, sizeof tail, "-%ld-%lu", static_cast<long>(getpid()), ++counter);
    return uuidString() + "-" + host + tail;
}

}  // namespace pf
