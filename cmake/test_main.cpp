// Entry point of every test program: gives the tests a headless platform and
// the source and build folders, unless the caller's environment says otherwise.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  // The software GL driver's worker threads (rasteriser, shader-cache writer)
  // are never joined before exit, and LeakSanitizer's tracer can crash on
  // them; rasterising on the calling thread leaves none behind.
  setenv("LP_NUM_THREADS", "0", 0);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  setenv("ZARVO_SOURCE_DIR", ZARVO_SOURCE_DIR, 0);
  setenv("ZARVO_BINARY_DIR", ZARVO_BINARY_DIR, 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
