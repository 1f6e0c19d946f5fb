#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pf {

// Message digests over OpenSSL, for callers that must not include it.
class Digest {
public:
    static std::vector<uint8_t> md5(const void* data, size_t length);
    static std::vector<uint8_t> sha1(const void* data, size_t length);
    static std::vector<uint8_t> md5(const std::string& bytes) { return md5(bytes.data(), bytes.size()); }
    static std::vector<uint8_t> sha1(const std::string& bytes) { return sha1(bytes.data(), bytes.size()); }
};

}  // namespace pf
