/*
 * Checks the byte layout that TallyProtocolData gives to single values, by appending each to an
 * empty vector and comparing the result. Numbers are written high byte first, and strings and
 * short data start with a two-byte length that counts bytes. Times become whole milliseconds, cut
 * toward zero. The cases sit in tables: encoded() runs one append and hex() turns the bytes into
 * text that is easy to compare.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/tallyprotocoldata.h"

namespace {

using P = TallyProtocolData;
using Bytes = std::vector<uint8_t>;

// Gives two capital digits for each byte with single spaces between, so the bytes 0 and 22 read
// "00 16"; an empty vector gives an empty string.
std::string hex(const Bytes& b)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t c : b) {
        if (!s.empty())
            s += ' ';
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

template <typename F> Bytes encoded(F append)
{
    Bytes b;
    append(b);
    return b;
}

// Here n counts units, not bytes: 255 copies of a three-byte character make 765 bytes.
std::string repeat(const std::string& unit, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += unit;
    return s;
}

TEST(TallyProtocolData, ScalarsAreBigEndian)
{
    struct Case {
        const char* what;
        Bytes bytes;
        const char* expected;
    };
    // The time 1.9999 s is 1999.9 ms, cut to 1999, which is 07 CF. Half a millisecond before 1970
    // becomes 0, where rounding down would give -1 and eight FF bytes. A missing timestamp still
    // takes its eight bytes, so the fields after it keep their place. The non-ASCII string has two
    // characters but a length of 5, from two and three UTF-8 bytes.
    const Case cases[] = {
        {"boolean 1", encoded([](Bytes& b) { P::appendBoolean(true, b); }), "01"},
        {"byte -1", encoded([](Bytes& b) { P::appendByte(-1, b); }), "FF"},
        {"ushort 22", encoded([](Bytes& b) { P::appendUshort(22, b); }), "00 16"},
        {"ushort 0xABCD", encoded([](Bytes& b) { P::appendUshort(0xABCD, b); }), "AB CD"},
        {"int 1", encoded([](Bytes& b) { P::appendInt(1, b); }), "00 00 00 01"},
        {"int -2", encoded([](Bytes& b) { P::appendInt(-2, b); }), "FF FF FF FE"},
        {"long -1", encoded([](Bytes& b) { P::appendLong(-1, b); }), "FF FF FF FF FF FF FF FF"},
        {"long high word first", encoded([](Bytes& b) { P::appendLong(0x0102030405060708, b); }),
            "01 02 03 04 05 06 07 08"},
        {"float 1.5", encoded([](Bytes& b) { P::appendFloat(1.5f, b); }), "3F C0 00 00"},
        {"double -2", encoded([](Bytes& b) { P::appendDouble(-2.0, b); }), "C0 00 00 00 00 00 00 00"},
        {"timestamp 1.9999 s", encoded([](Bytes& b) { P::appendTimestamp(pf::Date {1.9999}, b); }),
            "00 00 00 00 00 00 07 CF"},
        {"timestamp 0.5 ms before 1970", encoded([](Bytes& b) { P::appendTimestamp(pf::Date {-0.0005}, b); }),
            "00 00 00 00 00 00 00 00"},
        {"missing timestamp", encoded([](Bytes& b) { P::appendTimestamp(std::nullopt, b); }),
            "00 00 00 00 00 00 00 00"},
        {"string", encoded([](Bytes& b) { P::appendString("ab", b); }), "00 02 61 62"},
        {"empty string", encoded([](Bytes& b) { P::appendString("", b); }), "00 00"},
        {"non-ASCII string", encoded([](Bytes& b) { P::appendString("\xC3\xA9\xE2\x82\xAC", b); }),
            "00 05 C3 A9 E2 82 AC"},
        {"short data", encoded([](Bytes& b) {
             P::appendShortData({1, 2, 3}, b);
         }),
            "00 03 01 02 03"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.bytes), c.expected) << c.what;
}

TEST(TallyProtocolData, StringsAreCutAt255Utf16UnitsOnACodePointBoundary)
{
    const std::string pair = "\xF0\x9F\x8E\xB1";  // one code point, two UTF-16 units
    struct Case {
        const char* what;
        std::string text;
        size_t expectedBytes;
        std::string expectedText;
    };
    // The limit counts UTF-16 units while the length prefix counts UTF-8 bytes. After 254 letters
    // the pair would fill units 255 and 256, so it is dropped whole and 254 bytes remain. After
    // 253 letters it fits exactly, giving 253 + 4 = 257 bytes, and the "b" is lost. The malformed
    // byte grows to three, making 5 in all. That literal is split because "b" would otherwise be
    // read as part of the hex escape.
    const Case cases[] = {
        {"255 ASCII kept", repeat("a", 255), 255, repeat("a", 255)},
        {"256 ASCII lose the last", repeat("a", 256), 255, repeat("a", 255)},
        {"255 two-byte characters", repeat("\xC3\xA9", 255), 510, repeat("\xC3\xA9", 255)},
        {"300 three-byte characters", repeat("\xE2\x82\xAC", 300), 765, repeat("\xE2\x82\xAC", 255)},
        {"a pair straddling the limit is left out", repeat("a", 254) + pair, 254, repeat("a", 254)},
        {"a pair ending at the limit is kept", repeat("a", 253) + pair + "b", 257, repeat("a", 253) + pair},
        {"malformed bytes become U+FFFD",
            std::string("a\xFF"
                        "b"),
            5,
            "a\xEF\xBF\xBD"
            "b"},
    };
    for (const Case& c : cases) {
        Bytes b;
        P::appendString(c.text, b);
        ASSERT_GE(b.size(), 2u) << c.what;
        // Puts the prefix together by hand, high byte first: 765 arrives as 02 FD, which is 2 *
        // 256 + 253.
        EXPECT_EQ(size_t(b[0]) << 8 | b[1], c.expectedBytes) << c.what;
        EXPECT_EQ(std::string(b.begin() + 2, b.end()), c.expectedText) << c.what;
    }
}

TEST(TallyProtocolData, IntervalsAreTruncatedMilliseconds)
{
    // The result is second minus first: 1500.7 ms is cut to 1500, and the reverse order gives
    // -1500, not -1501. A missing date on either side gives 0.
    EXPECT_EQ(P::timeIntervalFrom(pf::Date {10}, pf::Date {11.5007}), 1500);
    EXPECT_EQ(P::timeIntervalFrom(pf::Date {11.5007}, pf::Date {10}), -1500);
    EXPECT_EQ(P::timeIntervalFrom(std::nullopt, pf::Date {10}), 0);
    EXPECT_EQ(P::timeIntervalFrom(pf::Date {10}, std::nullopt), 0);
    // The product is far beyond 64 bits and must stop at the largest value, since converting such
    // a double directly is undefined.
    EXPECT_EQ(P::millisecondsFromSeconds(1e300), INT64_MAX);
}

}  // namespace
