/*
 * Checks MD5 and SHA-1 against known digests, and random identifiers by their form. Digests arrive
 * as raw bytes, which hex turns into lowercase text for comparison. Random values cannot be known
 * ahead, so the test checks layout and that two calls differ.
 */
#include "platform/crypto/digest.h"
#include "platform/crypto/random.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    // Two digits and the terminating zero; the padding keeps 0x0a as "0a".
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        out += pair;
    }
    return out;
}

TEST(Digest, KnownVectors)
{
    struct Case {
        std::string input;
        const char* md5;
        const char* sha1;
    };
    // The explicit length keeps the zero byte, where a plain literal would end at "a".
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b", "4a3dec2d1f8245280855c42db0ee4239f917fdb8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(pf::Digest::md5(c.input)), c.md5) << "input of " << c.input.size() << " bytes";
        EXPECT_EQ(hex(pf::Digest::sha1(c.input)), c.sha1) << "input of " << c.input.size() << " bytes";
    }
}

TEST(Random, UuidTextsAreVersionFourAndFresh)
{
    const std::string a = pf::Random::uuidString();
    ASSERT_EQ(a.size(), 36u);
    for (size_t dash : {8u, 13u, 18u, 23u})
        EXPECT_EQ(a[dash], '-') << a;
    EXPECT_EQ(a[14], '4') << a;
    // The version 4 layout allows only these four digits here.
    EXPECT_NE(std::string("89AB").find(a[19]), std::string::npos) << a;
    EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << a;
    EXPECT_NE(pf::Random::uuidString(), a);
    EXPECT_NE(pf::Random::globallyUniqueString(), pf::Random::globallyUniqueString());
}

}  // namespace
