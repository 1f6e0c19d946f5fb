#include "platform/crypto/libcrypto.h"

#include <openssl/opensslv.h>

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace pf {

namespace {

#define PF_STRING(x) #x
#define PF_SONAME(major) "libcrypto.so." PF_STRING(major)

// The major version built against; kept loaded to the process's end.
const char* const kLibrary = PF_SONAME(OPENSSL_SHLIB_VERSION);

struct Loaded {
  LibCrypto functions;
  bool complete = false;
  std::string problem;
};

void load(Loaded& loaded) {
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = dlerror();
    loaded.problem = error ? error : std::string(kLibrary) + " does not load";
    return;
  }
#define PF_CRYPTO_RESOLVE(field, name)                                                      \
  loaded.functions.field = reinterpret_cast<decltype(loaded.functions.field)>(dlsym(library, #name)); \
  if (!loaded.functions.field) {                                                            \
    loaded.problem = std::string(kLibrary) + " has no " #name;                              \
    return;                                                                                 \
  }
  PF_CRYPTO_RESOLVE(digest, EVP_Digest)
  PF_CRYPTO_RESOLVE(md5, EVP_md5)
  PF_CRYPTO_RESOLVE(sha1, EVP_sha1)
  PF_CRYPTO_RESOLVE(randBytes, RAND_bytes)
#undef PF_CRYPTO_RESOLVE
  loaded.complete = true;
}

}  // namespace

const LibCrypto* libCrypto(const char** problem) {
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [] { load(loaded); });
  if (problem) *problem = loaded.problem.c_str();
  return loaded.complete ? &loaded.functions : nullptr;
}

}  // namespace pf
