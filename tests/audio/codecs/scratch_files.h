#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace codectest {

// A path in one scratch folder per test program, removed when it exits.
inline std::string scratchFile(const std::string& name) {
  static std::string dir;
  if (dir.empty()) {
    char pattern[] = "/tmp/audio_codec_testXXXXXX";
    const char* made = mkdtemp(pattern);
    dir = made ? made : "/tmp";
    std::atexit([] { std::system(("rm -rf '" + dir + "'").c_str()); });
  }
  return dir + "/" + name;
}

inline void saveBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace codectest
