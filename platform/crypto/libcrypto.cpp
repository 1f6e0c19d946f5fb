/*
 * Opens OpenSSL's crypto library at run time and looks up the four functions by name, stopping at
 * the first that fails.
 */
#include "platform/crypto/libcrypto.h"

#include "platform/libraryloader.h"

#include <openssl/opensslv.h>

namespace pf {

namespace {

// The # operator does not expand its argument, so PF_SONAME expands the version first: 3 gives
// "libcrypto.so.3".
#define PF_STRING(x) #x
#define PF_SONAME(major) "libcrypto.so." PF_STRING(major)

// The major version built against.
const char* const kLibrary = PF_SONAME(OPENSSL_SHLIB_VERSION);

bool load(LibCrypto& functions, std::string& problem)
{
    void* library = openLibrary(kLibrary, problem);
    auto has = [&](const char* name, auto& field) { return resolve(library, kLibrary, name, field, problem); };
    return library && has("EVP_Digest", functions.digest) && has("EVP_md5", functions.md5) &&
        has("EVP_sha1", functions.sha1) && has("RAND_bytes", functions.randBytes);
}

}  // namespace

const LibCrypto* libCrypto(const char** problem)
{
    return loadedOnce<LibCrypto, load>(problem);
}

}  // namespace pf
