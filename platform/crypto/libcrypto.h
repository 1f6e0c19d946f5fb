#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace pf {

// The few OpenSSL functions the digests and the random values use. The
// library is opened by the first of them, not at start-up: most runs of the
// game never ask for one.
struct LibCrypto {
    decltype(&::EVP_Digest) digest = nullptr;
    decltype(&::EVP_md5) md5 = nullptr;
    decltype(&::EVP_sha1) sha1 = nullptr;
    decltype(&::RAND_bytes) randBytes = nullptr;
};

// → the functions, or null when the library does not load (*problem then
// says why).
const LibCrypto* libCrypto(const char** problem = nullptr);

}  // namespace pf
