/*
 * Gives the device a stable text id by hashing the machine id, unless an override has pinned
 * another text. The pinned text is the shared state, touched only under the mutex. Nothing is
 * cached, so each unpinned call reads the file and hashes again.
 */
#include "platform/crypto/deviceidentifier.h"

#include <cstdio>
#include <fstream>
#include <mutex>

#include "platform/crypto/digest.h"

namespace pf {

namespace {

std::mutex& overrideMutex()
{
    static std::mutex m;
    return m;
}

std::string& pinned()
{
    static std::string id;
    return id;
}

std::string machineId()
{
    // The first file whose first line is not empty wins; getline drops the newline, so it never
    // enters the hash.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string id;
        if (in && std::getline(in, id) && !id.empty())
            return id;
    }
    return std::string();
}

}  // namespace

std::string DeviceIdentifier::uniqueIdentifier()
{
    {
        std::lock_guard<std::mutex> lock(overrideMutex());
        if (!pinned().empty())
            return pinned();
    }
    const std::string id = machineId();
    if (id.empty())
        return std::string();
    const std::vector<uint8_t> digest = Digest::sha1("zarvo2 device " + id);
    std::string hex;
    // Two digits and the terminating zero: byte 0x0A becomes "0a".
    char pair[3];
    for (uint8_t b : digest) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

void DeviceIdentifier::override(const std::string& identifier)
{
    std::lock_guard<std::mutex> lock(overrideMutex());
    pinned() = identifier;
}

}  // namespace pf
