#include "platform/crypto/digest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

bool mapped(const char* library)
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(library) != std::string::npos;
}

// libcrypto is opened by the first digest or random value, not at start-up.
// The test runs in a process of its own (and first of this file's program),
// as the library stays once loaded.
TEST(CryptoLoading, TheLibraryOpensWithTheFirstDigest)
{
    ASSERT_FALSE(mapped("libcrypto")) << "mapped before any digest";
    const std::vector<uint8_t> digest = pf::Digest::sha1(std::string("abc"));
    const std::vector<uint8_t> expected = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e, 0x25, 0x71, 0x78,
        0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    EXPECT_EQ(expected, digest);
    EXPECT_TRUE(mapped("libcrypto"));
}

}  // namespace
