/*
 * Checks small helpers shared across the engine: UTF-8 and Latin-1 conversion, C escaping, 4x4
 * matrix multiplication, an ordered map and a scratch buffer that grows on request. The UTF-8
 * tests go through decode and encode, which copy the engine's result into a standard container and
 * free the engine's memory to MEM_MAIN before they return.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/lazyalloc.h"
#include "engine/common/mat4.h"
#include "engine/common/qz3_map.h"
#include "engine/common/str.h"

namespace {

// The end is found by strLengthWide, so a zero code point terminates the result and is left out of
// the vector.
std::vector<uint32_t> decode(const char* text)
{
    uint32_t* wide = nullptr;
    EXPECT_EQ(strToUtf32(&wide, text), 1);
    std::vector<uint32_t> out(wide, wide + strLengthWide(wide));
    memFree(MEM_MAIN, wide);
    return out;
}

// Takes the vector by value because strToUtf8 gets only a pointer: the terminating zero is added
// to this copy, not to the caller's data.
std::string encode(std::vector<uint32_t> codePoints)
{
    codePoints.push_back(0);
    char* text = strToUtf8(codePoints.data());
    std::string out(text);
    memFree(MEM_MAIN, text);
    return out;
}

// Exactly sized heap copy, so the sanitizer sees a read past the terminator.
std::vector<uint32_t> decodeExact(const std::string& bytes)
{
    char* copy = strCopy(bytes.c_str());
    std::vector<uint32_t> out = decode(copy);
    memFree(MEM_MAIN, copy);
    return out;
}

}  // namespace

TEST(Utf8, DecodesEachSequenceLength)
{
    // Payload bits are joined six at a time: E2 82 AC gives 2 << 12 | 2 << 6 | 0x2C = 0x20AC.
    // Five- and six-byte forms are decoded too, up to 0x7FFFFFFF, and a stray 0x81 yields its low
    // six bits, 1.
    struct Case {
        std::string bytes;
        std::vector<uint32_t> codePoints;
    } cases[] = {
        {"a\xC3\xA9", {0x61, 0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xF8\x88\x80\x80\x80", {0x200000}},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", {0x7FFFFFFF}},
        {"\x81z", {0x01, 'z'}},  // stray continuation byte
        {"\xE2\x82", {0x80 | 0x02}},  // cut by the terminator: no read past it
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeExact(c.bytes), c.codePoints) << "bytes of length " << c.bytes.size();
}

TEST(Utf8, EncodesBackToTheSameBytes)
{
    const std::string samples[] = {"a\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFD\xBF\xBF\xBF\xBF\xBF"};
    for (const std::string& s : samples)
        EXPECT_EQ(encode(decode(s.c_str())), s);
    // These are the edges between lengths: 0x7F is the last one-byte code point, 0x80 and 0x7FF
    // are the first and last of two bytes, and 0x800 is the first of three.
    EXPECT_EQ(encode({0x7F, 0x80, 0x7FF, 0x800}), "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80");
}

TEST(Utf8, Latin1ConvertsAndRespectsTheBufferSize)
{
    char* text = strLatin1ToUtf8("caf\xE9");
    EXPECT_STREQ(text, "caf\xC3\xA9");
    memFree(MEM_MAIN, text);

    char buffer[8];
    // The fill makes a write past the given size visible at buffer[4].
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(strLatin1ToUtf8Buffer(buffer, 4, "ab\xE9"), 2u) << "the two-byte character leaves no room";
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(buffer[4], 'x');
    // Five bytes hold a, b, the two-byte character and the terminator; the returned 4 leaves the
    // terminator out.
    EXPECT_EQ(strLatin1ToUtf8Buffer(buffer, 5, "ab\xE9"), 4u);
    EXPECT_STREQ(buffer, "ab\xC3\xA9");
}

TEST(Str, EscapeWritesCEscapes)
{
    // The literal is split so that the compiler does not take the 7 into the hex escape. The
    // output has the same hazard: byte 1 needs all three octal digits, or the 7 would be read as
    // part of it.
    char* text = strEscape("a\"b\\c\n\t\x01"
                           "7");
    EXPECT_STREQ(text, "a\\\"b\\\\c\\n\\t\\0017");
    memFree(MEM_MAIN, text);

    const uint32_t wide[] = {0x20AC, 'x', 0};
    uint32_t* copy = strCopyWide(wide);
    EXPECT_EQ(memcmp(copy, wide, sizeof(wide)), 0);
    memFree(MEM_MAIN, copy);
}

TEST(Mat4, MultipliesColumnMajorAndAllowsAliasing)
{
    // a: translation (1, 2, 3); b: scale 2 with translation (4, 0, 0).
    const float a[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    const float b[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 4, 0, 0, 1};
    // b applies first, then a: x is 4 + 1 = 5, while 2 and 3 stay unscaled. The opposite order
    // would give 6, 4, 6.
    const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 2, 3, 1};
    float out[16];
    mat4Multiply(out, a, b);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << "element " << i;

    float intoA[16], intoB[16];
    memcpy(intoA, a, sizeof(a));
    memcpy(intoB, b, sizeof(b));
    // The output overlaps an input here, so an element stored before the inputs are fully read
    // would spoil later sums.
    mat4Multiply(intoA, intoA, b);
    mat4Multiply(intoB, a, intoB);
    EXPECT_EQ(memcmp(intoA, out, sizeof(out)), 0);
    EXPECT_EQ(memcmp(intoB, out, sizeof(out)), 0);
}

TEST(Qz3Map, KeepsKeysInTextThenNumberOrder)
{
    qz3_map<qz3_mapKey, int> map;
    map.findOrInsert({"b.cpp", 1}) = 10;
    map.findOrInsert({"A.cpp", 9}) = 20;
    map.findOrInsert({"a.cpp", 2}) = 30;
    map.findOrInsert({nullptr, 5}) = 40;
    EXPECT_EQ(map.findOrInsert({"B.CPP", 1}), 10) << "case-insensitive text";
    EXPECT_EQ(map.findOrInsert({"c.cpp", 1}), 0) << "new values start zeroed";
    std::vector<std::pair<std::string, int>> order;
    for (auto* n = map.first(); n; n = n->next)
        order.emplace_back(n->key.text ? n->key.text : "", n->key.number);
    // Null text sorts first. Case is ignored in the ordering as well, so the number alone places
    // a.cpp 2 before A.cpp 9.
    const std::vector<std::pair<std::string, int>> expected = {
        {"", 5}, {"a.cpp", 2}, {"A.cpp", 9}, {"b.cpp", 1}, {"c.cpp", 1}};
    EXPECT_EQ(order, expected);
}

TEST(LazyAlloc, GrowsOnlyWhenAskedForAsMuchOrMore)
{
    LazyAlloc<MEM_MAIN> scratch;
    void* first = scratch.get(64);
    EXPECT_EQ(scratch.capacity(), 64u);
    EXPECT_EQ(scratch.get(10), first);
    EXPECT_EQ(scratch.capacity(), 64u);
    // The capacity becomes exactly the 100 requested. The pointer from the first call must not be
    // used after growth.
    scratch.get(100);
    EXPECT_EQ(scratch.capacity(), 100u);
}
