#include "platform/crypto/digest.h"

#include <openssl/evp.h>

namespace pf {

static std::vector<uint8_t> evpDigest(const EVP_MD* type, const void* data, size_t length) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data, length, out, &size, type, nullptr) != 1) return std::vector<uint8_t>();
  return std::vector<uint8_t>(out, out + size);
}

std::vector<uint8_t> Digest::md5(const void* data, size_t length) { return evpDigest(EVP_md5(), data, length); }

std::vector<uint8_t> Digest::sha1(const void* data, size_t length) { return evpDigest(EVP_sha1(), data, length); }

}  // namespace pf
