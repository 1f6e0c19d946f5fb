#include "platform/audio/audiofile/ffmpeg.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace pau {

namespace {

#define PAU_STRING(x) #x
#define PAU_SONAME(library, major) "lib" #library ".so." PAU_STRING(major)

struct Loaded {
  FFmpeg functions;
  bool complete = false;
  std::string problem;
};

// The libraries of the version the service was built against; they stay
// loaded to the process's end.
void load(Loaded& loaded) {
  struct Library {
    const char* soname;
    void* handle;
  };
  Library avutil{PAU_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), nullptr};
  Library avcodec{PAU_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), nullptr};
  Library avformat{PAU_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), nullptr};
  for (Library* library : {&avutil, &avcodec, &avformat}) {
    library->handle = dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
    if (!library->handle) {
      const char* error = dlerror();
      loaded.problem = error ? error : std::string(library->soname) + " does not load";
      return;
    }
  }
#define PAU_FFMPEG_RESOLVE(lib, fn)                                                   \
  loaded.functions.fn = reinterpret_cast<decltype(&::fn)>(dlsym(lib.handle, #fn));     \
  if (!loaded.functions.fn) {                                                         \
    loaded.problem = std::string(lib.soname) + " has no " #fn;                        \
    return;                                                                           \
  }
  PAU_FFMPEG_FUNCTIONS(PAU_FFMPEG_RESOLVE)
#undef PAU_FFMPEG_RESOLVE
  loaded.complete = true;
}

}  // namespace

const FFmpeg* ffmpeg(const char** problem) {
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [] { load(loaded); });
  if (problem) *problem = loaded.problem.c_str();
  return loaded.complete ? &loaded.functions : nullptr;
}

}  // namespace pau
