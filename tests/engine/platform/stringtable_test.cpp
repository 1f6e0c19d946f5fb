/*
 * Tests the table that turns keys into UTF-32 texts and is filled by add, by a GVF file or by
 * failed lookups. A key that translate does not find is shown as its own text and becomes an
 * entry, so lookups can raise the count and a repeated miss stays silent. translateVariable goes
 * one step further: it reads a key from a variables document and translates that key. Log lines
 * are compared in full, so the tests set the thread name to T before the calls that log and reset
 * it afterwards.
 */
#include "engine/platform/stringtable.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/common/str.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "tests/engine/platform/gvffixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// Five groups of which load keeps two, the first PLAY and the accented one. ONLY_KEY has no text,
// the second PLAY repeats a key, and NUMBER is followed by a number instead of a text. Accented
// letters are written as UTF-8 bytes.
const char* const kStrings = "// texts\r\n"
                             "String \"PLAY\" \"Play\"\r\n"
                             "String \"CAF\xC3\x89\" \"Caf\xC3\xA9 cr\xC3\xA8me\"\r\n"
                             "Other \"ONLY_KEY\"\r\n"
                             "String \"PLAY\" \"Second play\"\r\n"
                             "String \"NUMBER\" 5\r\n";

TEST(StringTableTest, MissingKeysShowAsThemselvesAndWarnOnce)
{
    StringTable table(7, 4);
    LogCapture capture;
    logSetThreadName("T");
    EXPECT_EQ(U"MENU_QUIT", wide(table.translate("MENU_QUIT")));
    uint32_t* key = nullptr;
    // The conversion allocates the key, which the caller has to give back to MEM_MAIN.
    strToUtf32(&key, "MENU_QUIT");
    EXPECT_EQ(U"MENU_QUIT", wide(table.translate(key))) << "the UTF-32 form finds the same entry";
    memFree(MEM_MAIN, key);
    // Null and empty keys give an empty text, without a warning or a new entry: the log below has
    // one line and the count stays 1.
    EXPECT_EQ(U"", wide(table.translate(static_cast<const char*>(nullptr))));
    EXPECT_EQ(U"", wide(table.translate("")));
    logSetThreadName(nullptr);
    EXPECT_EQ(std::vector<std::string> {"[ T ] [ Warning ] StringTable::translate( MENU_QUIT ): Value not found."},
        capture.lines());
    EXPECT_EQ(1, table.count());
}

TEST(StringTableTest, FirstValueOfAKeyStays)
{
    // Small sizes, which the 22 entries of this test outgrow: A and B, then 20 from the loop.
    StringTable table(3, 2);
    const int first = table.add("A", "first");
    // Adding a known key returns the same value as the first add and keeps the first text.
    EXPECT_EQ(first, table.add("A", "second"));
    EXPECT_EQ(U"first", wide(table.translate("A")));
    table.add("B", nullptr);
    EXPECT_EQ(U"B", wide(table.translate("B"))) << "a key without text stands for itself";
    for (int i = 0; i < 20; ++i)
        table.add(("K" + std::to_string(i)).c_str(), ("v" + std::to_string(i)).c_str());
    EXPECT_EQ(22, table.count()) << "the pool grows past its first size";
    EXPECT_EQ(U"v19", wide(table.translate("K19")));
}

TEST(StringTableTest, KeysAreMatchedByCodePoints)
{
    StringTable table(97, 128);
    table.add("CAF\xC3\x89", "Caf\xC3\xA9");
    uint32_t* key = nullptr;
    strToUtf32(&key, "CAF\xC3\x89");
    EXPECT_EQ(U"Caf\u00e9", wide(table.translate(key)));
    memFree(MEM_MAIN, key);
    // The next lookup misses, since its first three letters are lower case, and would otherwise
    // log a warning.
    table.setWarnings(false);
    EXPECT_EQ(U"caf\u00c9", wide(table.translate("caf\xC3\x89"))) << "case matters";
}

TEST(StringTableTest, LoadTakesKeyAndTextOfEveryGroup)
{
    GvfWorld world;
    ASSERT_TRUE(world.write("strings.gvf", kStrings));
    StringTable table(97, 128);
    LogCapture capture;
    ASSERT_EQ(1, table.load("strings.gvf"));
    EXPECT_EQ(2, table.count()) << "a group without text, or with a number, adds nothing";
    EXPECT_EQ(U"Play", wide(table.translate("PLAY"))) << "the first of two groups wins";
    EXPECT_EQ(U"Caf\u00e9 cr\u00e8me", wide(table.translate("CAF\xC3\x89")));

    // Drops what the first load may have logged, so that the comparison below sees the failed load
    // alone.
    capture.clear();
    logSetThreadName("T");
    EXPECT_EQ(0, table.load("missing.gvf"));
    logSetThreadName(nullptr);
    EXPECT_EQ(std::vector<std::string> {"[ T ] [ Error ] StringTable::load( missing.gvf ): File not found."},
        capture.lines());
}

TEST(StringTableTest, VariablesNameTheKeyToTranslate)
{
    GvfWorld world;
    // Title wraps its key in T( ) and Plain is a bare string; both must lead to a key. Empty holds
    // a key of no characters and is reported just like a variable that does not exist.
    ASSERT_TRUE(world.write("vars.gvf", "Title = T( \"PLAY\" )\r\nPlain = \"NUMBER\"\r\nEmpty = T( \"\" )\r\n"));
    StringTable table(97, 128);
    table.add("PLAY", "Play");
    table.add("NUMBER", "Number");
    EXPECT_EQ(U"", wide(table.translateVariable("Title"))) << "no variables document yet";

    // The table owns the cursor from here on, so the test does not delete it.
    table.setVariables(memNew(MEM_GVF, GVFileIter)("vars.gvf", GVFileIter::READ));
    LogCapture capture;
    logSetThreadName("T");
    EXPECT_EQ(U"Play", wide(table.translateVariable("Title")));
    EXPECT_EQ(U"Number", wide(table.translateVariable("Plain")));
    EXPECT_EQ(U"", wide(table.translateVariable("Missing")));
    EXPECT_EQ(U"", wide(table.translateVariable("Empty")));
    logSetThreadName(nullptr);
    EXPECT_EQ((std::vector<std::string> {
                  "[ T ] [ Warning ] StringTable::translateVariable( Missing ): Variable not found.",
                  "[ T ] [ Warning ] StringTable::translateVariable( Empty ): Variable not found.",
              }),
        capture.lines());
    // Replacing the document deletes the old cursor (ASan would report it).
    table.setVariables(memNew(MEM_GVF, GVFileIter)("vars.gvf", GVFileIter::READ));
}

TEST(StringTableTest, ThreadsMayAddMissingKeysTogether)
{
    StringTable table(97, 128);
    table.setWarnings(false);
    const int kKeys = 400;
    std::vector<std::thread> threads;
    // One counter per thread, so the threads need no lock to count; the sums are compared after
    // the joins.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&table, &wrong, t] {
            for (int i = 0; i < kKeys; ++i) {
                // Each thread walks the keys with its own stride t + 1, so the threads meet the
                // same missing keys in different orders. Strides 1 and 3 reach all 400 keys,
                // stride 2 reaches the 200 even ones twice, and stride 4 reaches 100 keys four
                // times. With i = 399 and t = 3 the index is 1596 % 400 = 396.
                const std::string key = "KEY_" + std::to_string((i * (t + 1)) % kKeys);
                if (wide(table.translate(key.c_str())) != wide(key.c_str()))
                    ++wrong[t];
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(std::vector<int>(4, 0), wrong);
    EXPECT_EQ(kKeys, table.count()) << "every key once, none lost";
}

}  // namespace
