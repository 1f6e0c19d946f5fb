/*
 * Checks that pf::KeyedArchive turns a pf::Value tree into bytes and back without loss, and that
 * it refuses bad input. The sample tree is the common subject: it is round-tripped in memory, cut
 * short at each length and saved to a file. Hand-built byte lists fix the layout and supply the
 * damaged cases. The last test has two threads save to and load from one path.
 */
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/keyedarchive.h"
#include "temphome.h"

namespace {

using Bytes = std::vector<uint8_t>;

pf::Value sample()
{
    pf::Value v;
    v["null"] = pf::Value();
    v["yes"] = true;
    v["no"] = false;
    v["int"] = int64_t(-1234567890123);
    // 3.25 and the half second in the date below are exact in binary, so the round trip can be
    // compared with plain equality.
    v["real"] = 3.25;
    v["text"] = "Grüße \xF0\x9F\x8E\xB1";
    v["empty"] = "";
    v["data"] = Bytes {0, 1, 0xFF};
    v["date"] = pf::Date {1338000000.5};
    pf::Value list;
    list.array() = {1, "two", pf::Value(pf::Value::Array {})};
    v["list"] = list;
    v["nested"]["inner"] = 7;
    return v;
}

TEST(KeyedArchive, RoundTripsEveryKindOfValue)
{
    const pf::Value v = sample();
    pf::Value back;
    ASSERT_TRUE(pf::KeyedArchive::decode(pf::KeyedArchive::encode(v), back));
    EXPECT_EQ(back, v);
    EXPECT_EQ(back.find("date")->type(), pf::Value::Type::Date);  // not folded into a real
}

TEST(KeyedArchive, WritesTheDocumentedLayout)
{
    pf::Value v;
    v["a"] = int64_t(1);
    // Numbers are stored with the most significant byte first, so a count of 1 is 0, 0, 0, 1. A
    // key has a length but no tag, whereas a value starts with its tag, here 3.
    const Bytes expected = {'Z', 'K', 'A', 'R', 0, 1,  // magic, version
        9, 0, 0, 0, 1,  // dictionary of 1
        0, 0, 0, 1, 'a',  // key
        3, 0, 0, 0, 0, 0, 0, 0, 1};  // int64 1
    EXPECT_EQ(pf::KeyedArchive::encode(v), expected);
}

TEST(KeyedArchive, RefusesEveryTruncation)
{
    const Bytes whole = pf::KeyedArchive::encode(sample());
    // Tries each proper prefix, from no bytes to one byte short. The output must keep its earlier
    // value on failure, so decode may not hand over a partly read tree.
    for (size_t n = 0; n < whole.size(); ++n) {
        pf::Value out = "untouched";
        EXPECT_FALSE(pf::KeyedArchive::decode(Bytes(whole.begin(), whole.begin() + n), out)) << n;
        EXPECT_EQ(out.asString(), "untouched") << n;
    }
}

TEST(KeyedArchive, RefusesDamagedInput)
{
    const Bytes head = {'Z', 'K', 'A', 'R', 0, 1};
    auto with = [&](Bytes body) {
        Bytes b = head;
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    Bytes deep = head;
    // Each round opens an array (tag 8) with a count of 1, so 100 arrays sit inside one another
    // around a final value of tag 0. Only the depth is wrong with it.
    for (int i = 0; i < 100; ++i)
        deep.insert(deep.end(), {8, 0, 0, 0, 1});
    deep.push_back(0);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The text claims 9 bytes but has 1, and the array claims 0xFFFFFFFF elements with a single
    // byte behind it, so a count must not be believed before the input bears it out. The duplicate
    // case holds two entries, both with the one-letter key 'k'.
    const Case cases[] = {
        {"bad magic", {'Z', 'K', 'A', 'X', 0, 1, 0}},
        {"other version", {'Z', 'K', 'A', 'R', 0, 2, 0}},
        {"unknown tag", with({42})},
        {"trailing byte", with({0, 0})},
        {"text longer than input", with({5, 0, 0, 0, 9, 'a'})},
        {"huge array count", with({8, 0xFF, 0xFF, 0xFF, 0xFF, 0})},
        {"duplicate key", with({9, 0, 0, 0, 2, 0, 0, 0, 1, 'k', 0, 0, 0, 0, 1, 'k', 0})},
        {"nesting too deep", deep},
    };
    for (const Case& c : cases) {
        pf::Value out;
        EXPECT_FALSE(pf::KeyedArchive::decode(c.bytes, out)) << c.what;
    }
}

class KeyedArchiveFile : public TempHome { };

TEST_F(KeyedArchiveFile, WritesAndReadsFilesAndRefusesMissingOnes)
{
    const std::string path = home() + "/a.archive";
    pf::Value back;
    EXPECT_FALSE(pf::KeyedArchive::readFile(path, back));
    ASSERT_TRUE(pf::KeyedArchive::writeFile(path, sample()));
    ASSERT_TRUE(pf::KeyedArchive::readFile(path, back));
    EXPECT_EQ(back, sample());
    // The parent folders are missing, and writeFile reports failure instead of creating them.
    EXPECT_FALSE(pf::KeyedArchive::writeFile(home() + "/no/such/folder/a.archive", sample()));
}

TEST_F(KeyedArchiveFile, ThreadsSavingOneFileNeverLeaveItTorn)
{
    const std::string path = home() + "/shared.archive";
    // The two values differ in length and in content, so a mixture of both writes equals neither.
    const pf::Value values[2] = {pf::Value(Bytes(20000, 0xAA)), pf::Value(Bytes(30000, 0x55))};
    int torn[2] = {0, 0};
    auto writer = [&](int which) {
        for (int i = 0; i < 100; ++i) {
            pf::KeyedArchive::writeFile(path, values[which]);
            pf::Value back;
            // Reading back the other thread's value is fine as long as it is whole. A failed read
            // counts as torn too, so the file may not be absent or half written while it is being
            // replaced.
            if (!pf::KeyedArchive::readFile(path, back) || (back != values[0] && back != values[1]))
                ++torn[which];
        }
    };
    // Each thread counts in its own slot of torn, and the sum is taken only after both joins, so
    // no lock is needed.
    std::thread a(writer, 0), b(writer, 1);
    a.join();
    b.join();
    EXPECT_EQ(torn[0] + torn[1], 0);
}

}  // namespace
