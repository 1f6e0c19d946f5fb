/*
 * Holds the number readers to the results of sscanf, over chosen edge cases and random decimals,
 * and checks that they stop at the length they are given. scanWithLibrary supplies the expected
 * values and expectSameAsLibrary compares both success and result for the integer and float
 * readers.
 */
#include "engine/platform/gvfilenumbers.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

// The text reader's numbers must come out exactly as the C library's
// scanners read them, which stored documents were written against.

namespace {

struct Scanned {
    // Set from the %d scan alone; it stands for the three integer formats, which accept the same
    // decimal shapes.
    bool ok;
    int32_t i;
    uint32_t u;
    long long ll;
    float f;
};

Scanned scanWithLibrary(const std::string& text)
{
    // Zeroed first, since a scan that fails stores nothing.
    Scanned s = {};
    s.ok = sscanf(text.c_str(), "%d", &s.i) == 1;
    sscanf(text.c_str(), "%u", &s.u);
    sscanf(text.c_str(), "%lld", &s.ll);
    sscanf(text.c_str(), "%f", &s.f);
    return s;
}

void expectSameAsLibrary(const std::string& text)
{
    const Scanned want = scanWithLibrary(text);
    int32_t i = 0;
    uint32_t u = 0;
    int64_t ll = 0;
    EXPECT_EQ(gvReadInt32(text.data(), text.size(), &i), want.ok) << text;
    EXPECT_EQ(gvReadUint32(text.data(), text.size(), &u), want.ok) << text;
    EXPECT_EQ(gvReadInt64(text.data(), text.size(), &ll), want.ok) << text;
    if (want.ok) {
        EXPECT_EQ(i, want.i) << text;
        EXPECT_EQ(u, want.u) << text;
        EXPECT_EQ(ll, want.ll) << text;
    }
    float f = 0.0f, wantF = 0.0f;
    const bool wantFloat = sscanf(text.c_str(), "%f", &wantF) == 1;
    ASSERT_EQ(gvReadFloat(text.data(), text.size(), &f), wantFloat) << text;
    if (wantFloat) {
        // Compared as bits because NaN is unequal to itself and -0.0 equals 0.0, so a plain
        // comparison would fail the one and miss the other.
        uint32_t got, expected;
        memcpy(&got, &f, 4);
        memcpy(&expected, &wantF, 4);
        EXPECT_EQ(got, expected) << text << " read as " << f << " instead of " << wantF;
    }
}

TEST(GvfNumbers, EdgeCasesReadAsTheLibraryReadsThem)
{
    // Several texts read differently by type: "0x10" is 0 as a decimal integer but 16 as a float,
    // and "7abc" stops after the 7. 16777217 is 2^24 + 1, the first whole number a float cannot
    // hold, so it tests rounding.
    const char* const cases[] = {"0", "-0", "+7", "42", "-42", "2147483647", "2147483648", "-2147483648", "-2147483649",
        "4294967295", "4294967296", "-1", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "18446744073709551615", "18446744073709551616", "99999999999999999999999",
        "-99999999999999999999999", "12345678901i64", "-5i64", "7abc", "3.75", "-0.0", "0.1", "0.3", "16777217",
        "16777217.0", "1.00000005960464477539", "0.75", ".5", "-.5", "5.", "1.5e3", "1e-3", "-2E+2", "1e", "0x1p3",
        "0x10", "-inf", "nan", "1.2.3", "-", ".", "-.", "+", "", "abc", "3.4028235e38", "3.5e38", "1e-46",
        "123456789012345.5", "0.0000000001", "0.00000000001", "1234567.8901234567"};
    for (const char* text : cases)
        expectSameAsLibrary(text);
}

TEST(GvfNumbers, RandomDecimalsRoundAsTheLibraryRoundsThem)
{
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937_64 random(20261212);
    for (int n = 0; n < 200000; ++n) {
        // Up to 8 digits before the point and 11 after it. Both may be 0, which gives "." or "-.",
        // and then the two readers must agree on failing.
        const int whole = static_cast<int>(random() % 9);
        const int fraction = static_cast<int>(random() % 12);
        std::string text = random() % 2 ? "-" : "";
        for (int i = 0; i < whole; ++i)
            text += static_cast<char>('0' + random() % 10);
        text += '.';
        for (int i = 0; i < fraction; ++i)
            text += static_cast<char>('0' + random() % 10);
        float f = 0.0f, want = 0.0f;
        const bool ok = sscanf(text.c_str(), "%f", &want) == 1;
        ASSERT_EQ(gvReadFloat(text.data(), text.size(), &f), ok) << text;
        if (ok) {
            ASSERT_EQ(0, memcmp(&f, &want, 4)) << text;
        }
    }
}

TEST(GvfNumbers, OnlyTheGivenBytesAreRead)
{
    const char text[] = "12345";
    int32_t i = 0;
    float f = 0.0f;
    // More digits follow in memory, so 12 shows that the length ends the number and not the
    // terminator.
    ASSERT_TRUE(gvReadInt32(text, 2, &i));
    EXPECT_EQ(i, 12);
    // Three bytes are "2.5"; reading further would give 2.5999.
    ASSERT_TRUE(gvReadFloat("2.5999", 3, &f));
    EXPECT_EQ(f, 2.5f);
    EXPECT_FALSE(gvReadInt32(text, 0, &i));
}

}  // namespace
