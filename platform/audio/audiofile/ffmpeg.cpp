/*
 * Opens the three FFmpeg libraries by versioned name and fills the function table from them,
 * giving up at the first one that fails.
 */
#include "platform/audio/audiofile/ffmpeg.h"

#include "platform/libraryloader.h"

namespace pau {

namespace {

#define PAU_STRING(x) #x
// PAU_STRING is a separate macro so that the version constant is expanded before it becomes text:
// major 61 gives "libavcodec.so.61".
#define PAU_SONAME(library, major) "lib" #library ".so." PAU_STRING(major)

// The libraries of the version the service was built against, all opened
// before any function is looked up.
bool load(FFmpeg& functions, std::string& problem)
{
    struct Library {
        const char* soname;
        void* handle;
    };
    Library avutil {PAU_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), nullptr};
    Library avcodec {PAU_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), nullptr};
    Library avformat {PAU_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), nullptr};
    for (Library* library : {&avutil, &avcodec, &avformat}) {
        library->handle = pf::openLibrary(library->soname, problem);
        if (!library->handle)
            return false;
    }
// Each row adds one && term, so lookups follow the list's order and stop at the first failure.
#define PAU_FFMPEG_RESOLVE(lib, fn) &&pf::resolve(lib.handle, lib.soname, #fn, functions.fn, problem)
    return true PAU_FFMPEG_FUNCTIONS(PAU_FFMPEG_RESOLVE);
#undef PAU_FFMPEG_RESOLVE
}

}  // namespace

const FFmpeg* ffmpeg(const char** problem)
{
    return pf::loadedOnce<FFmpeg, load>(problem);
}

}  // namespace pau
