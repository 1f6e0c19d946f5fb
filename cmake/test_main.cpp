// Entry point of every test program: gives the tests a headless platform and
// the source and build folders, unless the caller's environment says otherwise.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gl/sanitizeroptions.h"

// Many test programs draw through the GL driver in process.
extern "C" const char* __asan_default_options()
{
    return PLATFORM_GL_ASAN_OPTIONS;
}

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    // The software GL driver's worker threads (rasteriser, shader-cache writer)
    // are never joined before exit; rasterising on the calling thread leaves
    // none behind when the leak check runs.
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    setenv("ZARVO_SOURCE_DIR", ZARVO_SOURCE_DIR, 0);
    setenv("ZARVO_BINARY_DIR", ZARVO_BINARY_DIR, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
