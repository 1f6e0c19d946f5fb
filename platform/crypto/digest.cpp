#include "platform/crypto/digest.h"

#include "platform/crypto/libcrypto.h"

namespace pf {

// Without the library there is no digest: the result is empty, as for a
// digest that fails.
static std::vector<uint8_t> evpDigest(bool sha1, const void* data, size_t length)
{
    const LibCrypto* crypto = libCrypto();
    if (!crypto)
        return std::vector<uint8_t>();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const EVP_MD* type = sha1 ? crypto->sha1() : crypto->md5();
    if (crypto->digest(data, length, out, &size, type, nullptr) != 1)
        return std::vector<uint8_t>();
    return std::vector<uint8_t>(out, out + size);
}

std::vector<uint8_t> Digest::md5(const void* data, size_t length)
{
    return evpDigest(false, data, length);
}

std::vector<uint8_t> Digest::sha1(const void* data, size_t length)
{
    return evpDigest(true, data, length);
}

}  // namespace pf
