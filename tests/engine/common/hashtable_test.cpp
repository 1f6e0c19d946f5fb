/*
 * Checks the name hash and the hash table built on it: lookup rules, duplicate keys, vacant nodes,
 * node ids, clearing and growth. Small tables make the cases predictable, since one bucket forces
 * all keys into one chain and a pool of a few nodes shows whether nodes are reused. The last test
 * mixes these operations on thousands of keys and follows the entry count throughout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common/hashtable.h"

namespace {

typedef HashTable<const char*, MEM_MAIN> Table;

// The table's values are plain pointers and are compared by address, so A and B only need to be
// two distinct objects.
const char A[] = "a";
const char B[] = "b";

// Counts destructor calls in a static, which a test has to set to zero before it relies on the
// number.
struct Tracked {
    static int destroyed;
    virtual ~Tracked() { ++destroyed; }
};
int Tracked::destroyed = 0;

}  // namespace

TEST(HashName, FollowsTheEngineRule)
{
    // Each step multiplies by 33 and adds the next byte: "ab" gives 97 * 33 + 98 = 3299. Letters
    // are folded to lower case and "/" to the backslash, 92. Byte 0xE9 counts as 233 - 256 = -23,
    // so the last key wraps round to 3201 - 23 = 3178.
    struct Case {
        const char* key;
        uint32_t hash;
    } cases[] = {
        {"", 0u},
        {"a", 97u},
        {"A", 97u},
        {"ab", 97u * 33u + 98u},
        {"/", 92u},
        {"\\", 92u},
        {"\xE9", static_cast<uint32_t>(-23)},  // high bytes count as signed
        {"a\xE9", 97u * 33u + static_cast<uint32_t>(-23)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hashName(c.key), c.hash) << "key \"" << c.key << "\"";
}

// The hash folds separators but the key comparison does not. Both spellings land in the same
// bucket, and the lookup still misses.
TEST(HashTable, MatchesCaseButNotSeparatorSpellings)
{
    Table table(13, 8);
    table.insert("Data/Scripts/X.gvf", A);
    EXPECT_EQ(table.find("data/scripts/x.GVF"), A);
    EXPECT_EQ(table.find("data\\scripts\\x.gvf"), nullptr);
    EXPECT_EQ(table.bucketOf("data\\scripts\\x.gvf"), table.bucketOf("Data/Scripts/X.gvf"));
    EXPECT_EQ(table.remove("DATA/SCRIPTS/x.gvf"), A);
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.remove("DATA/SCRIPTS/x.gvf"), nullptr);
}

TEST(HashTable, CutsLongKeysTo255Bytes)
{
    Table table(13, 8);
    const std::string key(300, 'k');
    table.insert(key.c_str(), A);
    // The stored key has 255 characters while the lookup compares all 300, so the entry is counted
    // but cannot be reached by the key it was inserted with.
    EXPECT_EQ(table.find(key.c_str()), nullptr);
    EXPECT_EQ(table.remove(key.c_str()), nullptr);
    EXPECT_EQ(table.count(), 1);
}

TEST(HashTable, DuplicateKeysReachTheFirstInsertedFirst)
{
    Table table(1, 8);
    table.insert("key", A);
    table.insert("KEY", B);
    EXPECT_EQ(table.find("key"), A);
    EXPECT_EQ(table.remove("key"), A);
    EXPECT_EQ(table.find("key"), B);
}

TEST(HashTable, NullValueNodeIsTakenByTheNextInsertOfItsBucket)
{
    Table table(1, 8);
    // A node without a value counts as free, so "second" takes it over, key included, and gets the
    // same index.
    const int vacant = table.insert("first", nullptr);
    EXPECT_EQ(table.insert("second", A), vacant);
    EXPECT_EQ(table.find("second"), A);
    EXPECT_EQ(table.find("first"), nullptr);
}

TEST(HashTable, KeyInsertedWithNullValueIsRemovedAndUncounted)
{
    Table table(1, 8);
    table.insert("vacant", nullptr);
    EXPECT_EQ(table.count(), 1);
    // Null is also the answer for a key that is not there, so only the count shows that something
    // was removed.
    EXPECT_EQ(table.remove("VACANT"), nullptr);
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.pool().used(), 0) << "its node went back to the pool";
}

TEST(HashTable, PoolIndexIsTheEntryIdAndClearReturnsEveryNode)
{
    Table table(7, 4);
    // A pool of four hands out its indices from the top, 3 and then 2. After the clear, four
    // inserts fit exactly, so an unchanged total proves that the old nodes are used again.
    EXPECT_EQ(table.insert("w", A), 3);
    EXPECT_EQ(table.insert("x", A), 2);
    const int y = table.insert("y", B);
    EXPECT_EQ(table.nodeAt(y)->key, std::string("y"));
    table.clear(0);
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.pool().used(), 0);
    EXPECT_EQ(table.nodeAt(y), nullptr);
    for (const char* key : {"w", "x", "y"})
        EXPECT_EQ(table.find(key), nullptr) << key;
    for (const char* key : {"x", "z", "w", "v"})
        EXPECT_GE(table.insert(key, B), 0) << key;
    EXPECT_EQ(table.pool().total(), 4) << "reused, not grown";
    EXPECT_EQ(table.find("z"), B);
    EXPECT_EQ(table.find("y"), nullptr);
}

TEST(HashTable, WithoutGrowthTheFourthInsertFails)
{
    Table table(5, 3);
    for (const char* key : {"a", "b", "c"})
        EXPECT_GE(table.insert(key, A), 0) << key;
    EXPECT_EQ(table.insert("d", A), -1);
    EXPECT_EQ(table.count(), 3);
}

TEST(HashTable, ClearCanDeleteItsValues)
{
    Tracked::destroyed = 0;
    {
        HashTable<Tracked*, MEM_MAIN> table(5, 4);
        table.insert("a", new Tracked);
        table.insert("b", new Tracked);
        table.clear(1);
        // Checked inside the block, before the table's own destructor runs, so the two deletions
        // must come from clear(1).
        EXPECT_EQ(Tracked::destroyed, 2);
    }
    HashTable<char*, MEM_MAIN> blocks(5, 4);
    blocks.insert("a", static_cast<char*>(memAlloc(MEM_MAIN, 16)));
    blocks.clear(1);  // a leak here fails the sanitizer run
    EXPECT_EQ(blocks.count(), 0);
}

// A table made for a few entries that takes many keeps finding, removing and
// ordering them as before, with chains kept short by growing its buckets.
TEST(HashTable, GrowsWithItsContents)
{
    Table table(3, 4);
    // All strings are built before the first insert, because the table is given pointers into them
    // and a growing vector could move them.
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i)
        keys.push_back("Data/Set" + std::to_string(i % 37) + "/Item" + std::to_string(i));
    std::vector<int> ids;
    for (const std::string& k : keys)
        ids.push_back(table.insert(k.c_str(), k.c_str()));
    // The same key twice: the first one inserted stays the one found.
    table.insert("data/set0/item0", B);
    EXPECT_EQ(table.count(), 5001);
    EXPECT_GE(table.bucketCount(), 5001 / 2);
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(table.find(keys[i].c_str()), keys[i].c_str()) << keys[i];
        // The id handed out by insert must survive the growth of the buckets, since callers use it
        // to get back to the node.
        ASSERT_EQ(table.findNode(keys[i].c_str())->poolIndex, ids[i]) << keys[i];
    }
    EXPECT_EQ(table.remove("DATA/SET0/ITEM0"), keys[0].c_str());
    EXPECT_EQ(table.find("data/set0/item0"), B);
    for (size_t i = 1; i < keys.size(); i += 2)
        EXPECT_EQ(table.remove(keys[i].c_str()), keys[i].c_str());
    for (size_t i = 1; i < keys.size(); ++i)
        ASSERT_EQ(table.find(keys[i].c_str()), i % 2 ? nullptr : keys[i].c_str()) << keys[i];
    // Every odd index is gone, 2500 keys, and so is the first key. What remains is 2499 even keys
    // and the duplicate B.
    EXPECT_EQ(table.count(), 5001 - 1 - 2500);

    // Removing by node reaches the same chains, and only once.
    for (size_t i = 2; i < keys.size(); i += 4) {
        // Starts at 2 and steps by 4, which removes 1250 more and leaves the multiples of 4. No
        // insert comes between the two removals, so the second one meets the same freed node and
        // must return null.
        Table::Node* node = table.nodeAt(ids[i]);
        ASSERT_NE(node, nullptr) << keys[i];
        EXPECT_EQ(table.removeNode(node), keys[i].c_str()) << keys[i];
        EXPECT_EQ(table.removeNode(node), nullptr) << keys[i];
    }
    for (size_t i = 2; i < keys.size(); i += 2)
        ASSERT_EQ(table.find(keys[i].c_str()), i % 4 == 2 ? nullptr : keys[i].c_str()) << keys[i];
    EXPECT_EQ(table.count(), 5001 - 1 - 2500 - 1250);
}
