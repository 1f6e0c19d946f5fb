#pragma once

// What every fuzz target provides besides LLVMFuzzerTestOneInput: the inputs
// it starts from, made here in code so no binary file is kept in the tree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FuzzSeed {
    std::string name;
    std::string bytes;
};

void fuzzSeeds(std::vector<FuzzSeed>& seeds);

// The source tree: $ZARVO_SOURCE_DIR, else the one this build was made from.
std::string fuzzSourceDir();
// Source-tree file (e.g. "data/levels/..."), empty when missing.
std::string fuzzReadSourceFile(const std::string& relative);
// Every regular file under a source-tree folder whose name ends in suffix.
void fuzzAddSourceFiles(std::vector<FuzzSeed>& seeds, const std::string& folder, const std::string& suffix);

// Writes bytes into path, aborting when it cannot (a harness fault, not a finding).
void fuzzWriteFile(const std::string& path, const uint8_t* data, size_t size);
// A scratch file holding bytes, for parsers that only open paths; removed at exit.
const char* fuzzScratchFile(const uint8_t* data, size_t size, const char* suffix = "");

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
