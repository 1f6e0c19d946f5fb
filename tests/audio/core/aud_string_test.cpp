/*
 * Pins down the string helpers with literal inputs and exact results: comparison, bounded copy and
 * append, search, overlapping moves, formatted output, pool duplication and in-place conversion
 * between bytes and wide units. Each test builds its own buffers, so they can run in any order.
 * Where a test must show which bytes a call left alone, the buffer is first filled with a marker
 * that the call would not write.
 */
#include "audio/core/aud_string.h"

#include <gtest/gtest.h>

#include <cstring>

#include "audio/core/aud_global.h"

namespace {

// Reduces a result to -1, 0 or 1, so the table fixes the direction of a difference but not its
// size.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

TEST(AudString, ComparisonsTable)
{
    // The bytes \xC4 and \xE4 differ by 0x20, just as 'A' and 'a' do, so their row shows that
    // folding leaves bytes outside ASCII alone.
    struct Case {
        const char* a;
        const char* b;
        int n;  // -1: unbounded
        bool fold;
        int want;  // sign of the result
    } cases[] = {
        {"abc", "abc", -1, false, 0},
        {"abc", "abd", -1, false, -1},
        {"abd", "abc", -1, false, 1},
        {"ab", "abc", -1, false, -1},
        {"ABC", "abc", -1, false, -1},
        {"ABC", "abc", -1, true, 0},
        {"\xC4", "\xE4", -1, true, -1},
        {"abcX", "abcY", 3, false, 0},
        {"ABcX", "abCY", 3, true, 0},
        {"ab", "abc", 3, true, -1},
        {"x", "y", 0, false, 0},
    };
    for (const Case& c : cases) {
        // A negative n picks the unbounded functions. Zero goes to the bounded ones, which must
        // call "x" and "y" equal because nothing is compared.
        int got = c.fold ? (c.n < 0 ? AUD_stricmp(c.a, c.b) : AUD_strnicmp(c.a, c.b, c.n))
                         : (c.n < 0 ? AUD_strcmp(c.a, c.b) : AUD_strncmp(c.a, c.b, c.n));
        EXPECT_EQ(c.want, sign(got)) << '"' << c.a << "\" vs \"" << c.b << "\" n=" << c.n << " fold=" << c.fold;
    }
    EXPECT_EQ('c' - 'a', AUD_strcmp("c", "a")) << "the byte difference itself";
    EXPECT_EQ(-1, AUD_memcmp("\x01", "\x02", 1));
    EXPECT_EQ(0, AUD_memcmp("ab\0x", "ab\0x", 4)) << "memcmp does not stop at zero bytes";
}

TEST(AudString, BoundedCopiesAndAppends)
{
    char dest[32];
    memset(dest, '#', sizeof(dest));
    AUD_strncpy(dest, "0123456789", 4);
    EXPECT_EQ(0, memcmp(dest, "0123#", 5)) << "n ran out first: no terminator";
    memset(dest, '#', sizeof(dest));
    AUD_strncpy(dest, "0123456789", 20);
    // Ten digits and the terminator fill indexes 0 to 10. The marker at index 11 must survive,
    // where the standard strncpy would write zeros up to 20.
    EXPECT_EQ(0, memcmp(dest, "0123456789\0#", 12)) << "stops after the terminator, no padding";

    strcpy(dest, "x");
    AUD_strncat(dest, "abcdef", 3);
    EXPECT_STREQ("xabc", dest);
    AUD_strncat(dest, "yz", 5);
    EXPECT_STREQ("xabcyz", dest);
    AUD_strncat(dest, "q", 0);
    EXPECT_STREQ("xabcyz", dest);
    AUD_strcat(dest, "!");
    EXPECT_STREQ("xabcyz!", dest);
    EXPECT_STREQ("XABCYZ!", AUD_strupr(dest));
    EXPECT_EQ(7, AUD_strlen(dest));
}

TEST(AudString, SearchSkipAndMove)
{
    const char* text = "find the needle here";
    EXPECT_EQ(text + 9, AUD_strstr(text, "needle"));
    EXPECT_EQ(text, AUD_strstr(text, ""));
    EXPECT_EQ(nullptr, AUD_strstr(text, "hay"));
    EXPECT_STREQ("\rx", AUD_skipWhitespace(" \t\n\rx")) << "carriage returns are not skipped";

    char buf[] = "abcdefgh";
    // The target overlaps the source from above: an ascending byte copy would reread bytes it had
    // just written and give "abababah".
    AUD_memmove(buf + 2, buf, 5);
    EXPECT_STREQ("ababcdeh", buf);
    char buf2[] = "abcdefgh";
    AUD_memmove(buf2, buf2 + 2, 5);
    EXPECT_STREQ("cdefgfgh", buf2);
}

TEST(AudString, SnprintfAlwaysTerminates)
{
    char buf[8];
    // The result is the full length of 11, although only seven characters and the terminator fit.
    EXPECT_EQ(11, AUD_snprintf(buf, sizeof(buf), "%s", "hello world"));
    EXPECT_STREQ("hello w", buf);
}

TEST(AudString, DupUsesThePool)
{
    char* copy = AUD_strdup("tag name");
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("tag name", copy);
    AUD_Free(copy);
}

TEST(AudString, WideTexts)
{
    const AUD_WCHAR upper[] = {'A', 'B', 0xC4, 0};
    const AUD_WCHAR lower[] = {'a', 'b', 0xC4, 0};
    const AUD_WCHAR other[] = {'a', 'b', 0xE4, 0};
    EXPECT_EQ(3, AUD_strlenW(upper));
    EXPECT_EQ(0, AUD_strnicmpW(upper, lower, 8));
    EXPECT_LT(AUD_strnicmpW(upper, other, 8), 0) << "only A-Z fold";
    EXPECT_EQ(0, AUD_strnicmpW(upper, other, 2));

    AUD_WCHAR copy[8];
    for (AUD_WCHAR& c : copy)
        c = 0xFFFF;
    AUD_strncpyW(copy, upper, 8);
    EXPECT_EQ(0, copy[3]);
    EXPECT_EQ(0xFFFF, copy[4]);

    char buf[8] = "abc";
    EXPECT_EQ(nullptr, AUD_widenInPlace(buf, 7)) << "needs 2 * 3 + 2 bytes";
    AUD_WCHAR* wide = AUD_widenInPlace(buf, 8);
    ASSERT_NE(nullptr, wide);
    const AUD_WCHAR expectWide[] = {'a', 'b', 'c', 0};
    EXPECT_EQ(0, memcmp(wide, expectWide, sizeof(expectWide)));
    EXPECT_STREQ("abc", AUD_narrowInPlace(wide));

    // The low byte of 0x4100 is zero, so narrowing that unit ends the string before 'i'.
    AUD_WCHAR mixed[] = {'h', 0x4100, 'i', 0};
    EXPECT_STREQ("h", AUD_narrowInPlace(mixed)) << "stops at the first unit whose low byte is zero";
    EXPECT_EQ(nullptr, AUD_narrowInPlace(nullptr));
    EXPECT_EQ(nullptr, AUD_widenInPlace(nullptr, 10));
}

}  // namespace
