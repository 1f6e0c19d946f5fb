#include "engine/platform/gvnametable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/platform/gvfixture.h"

namespace {

int internText(gvNameTable& t, const std::string& name)
{
    return t.intern(name.data(), name.size(), gvNameTable::hash(name.data(), name.size()));
}

int findText(const gvNameTable& t, const std::string& name)
{
    return t.find(name.data(), name.size(), gvNameTable::hash(name.data(), name.size()));
}

// count names, every longEvery-th too long to live inside its entry.
std::vector<std::string> someNames(int count, int longEvery)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(i % longEvery ? "Name" + std::to_string(i) : std::string(30, 'x') + std::to_string(i));
    return names;
}

std::vector<int> internAll(gvNameTable& t, const std::vector<std::string>& names)
{
    std::vector<int> ids;
    for (const std::string& n : names)
        ids.push_back(internText(t, n));
    return ids;
}

std::vector<size_t> scrambled(size_t n, unsigned seed)
{
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    return order;
}

TEST(GvNameTable, NamesStayFoundWhileOthersAroundThemGo)
{
    gvNameTable table;
    // Enough names to grow the index several times, half of them long
    // enough to need a block of their own.
    const std::vector<std::string> names = someNames(5000, 2);
    const std::vector<int> ids = internAll(table, names);
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_LE(0, ids[i]) << names[i];
    EXPECT_EQ(names.size(), std::set<int>(ids.begin(), ids.end()).size()) << "one id a name";

    // Dropping names in a scrambled order shifts later names of a probe run
    // back: every name still held is found, every dropped one is gone.
    const std::vector<size_t> order = scrambled(names.size(), 7);
    std::vector<bool> dropped(names.size(), false);
    for (size_t k = 0; k < order.size() / 2; ++k) {
        table.drop(ids[order[k]], 1);
        dropped[order[k]] = true;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(dropped[i] ? -1 : ids[i], findText(table, names[i])) << names[i];
        EXPECT_EQ(dropped[i], table.text(ids[i]) == nullptr) << names[i];
    }

    // Dropped ids are given out again, and a new name reads back as itself.
    const int again = internText(table, "Fresh");
    EXPECT_TRUE(std::find(ids.begin(), ids.end(), again) != ids.end()) << "a freed id is reused";
    EXPECT_STREQ("Fresh", table.text(again));
}

TEST(GvNameTable, EveryIdFreedComesBackBeforeTheTableGrows)
{
    // All names of a large document go at once and a larger one follows:
    // each freed id is handed out once, then new ones, none twice.
    gvNameTable table;
    std::vector<int> first;
    for (int i = 0; i < 3000; ++i)
        first.push_back(internText(table, "Old" + std::to_string(i)));
    for (int id : first)
        table.drop(id, 1);
    std::set<int> seen;
    for (int i = 0; i < 4500; ++i) {
        const std::string name = "New" + std::to_string(i);
        const int id = internText(table, name);
        ASSERT_LE(0, id) << name;
        EXPECT_TRUE(seen.insert(id).second) << name << " took an id already in use";
        EXPECT_EQ(i < 3000, std::find(first.begin(), first.end(), id) != first.end()) << name;
    }
    for (int i = 0; i < 4500; ++i)
        EXPECT_STREQ(("New" + std::to_string(i)).c_str(), table.text(findText(table, "new" + std::to_string(i))));
}

TEST(GvNameTable, CaseIsIgnoredAndTheFirstSpellingKeptUntilTheLastReference)
{
    gvNameTable table;
    const int first = internText(table, "Width");
    EXPECT_EQ(first, internText(table, "WIDTH"));
    EXPECT_EQ(first, findText(table, "width"));
    EXPECT_STREQ("Width", table.text(first));
    EXPECT_EQ(-1, findText(table, "Widt"));
    table.drop(first, 1);
    EXPECT_STREQ("Width", table.text(first)) << "one reference is left";
    table.retain(first, 2);
    table.drop(first, 3);
    EXPECT_EQ(-1, findText(table, "width"));
    const int second = internText(table, "wIDTH");
    EXPECT_STREQ("wIDTH", table.text(second));

    // Longer names are cut to the longest a name may be.
    const std::string longName(300, 'q');
    const int cut = internText(table, longName);
    EXPECT_EQ(gvNameTable::LONGEST, strlen(table.text(cut)));
    EXPECT_EQ(cut, findText(table, longName.substr(0, gvNameTable::LONGEST)));
}

TEST(GvNameTable, CaseIsIgnoredAtEveryPlaceOfANameAndOnlyForLetters)
{
    // Names are looked up a word at a time: a letter anywhere in a name of
    // any length may differ in case, while the bytes beside the capitals
    // ('@' '[' against '`' '{') and bytes past 127 (0xC1 against 0xE1) stay themselves.
    gvNameTable table;
    for (size_t n = 1; n <= 40; ++n) {
        std::string name;
        for (size_t i = 0; i < n; ++i)
            name += static_cast<char>((i % 2 ? 'a' : 'A') + (i * 7) % 26);
        std::string other = name;
        for (char& ch : other)
            ch = static_cast<char>(ch ^ 0x20);
        const int id = internText(table, name);
        EXPECT_EQ(id, findText(table, other)) << name;
        for (size_t at : {size_t(0), n / 2, n - 1}) {
            for (const char* pair : {"@`", "[{", "\xc1\xe1"}) {
                std::string a = name, b = name;
                a[at] = pair[0];
                b[at] = pair[1];
                const int ida = internText(table, a);
                EXPECT_NE(ida, internText(table, b)) << a << " " << b;
                EXPECT_EQ(ida, findText(table, a));
            }
        }
    }
}

TEST(GvNameTable, NamesOfEveryLengthKeepTheirSpellingBesideTheirNeighbours)
{
    // Short names live inside their entry and longer ones in a block of
    // their own; a name written past its room would spoil a neighbour. The
    // second round takes the freed ids back in reverse, so each entry is
    // written after the one above it.
    gvNameTable table;
    std::vector<std::string> names;
    for (size_t n = 1; n <= gvNameTable::LONGEST; ++n) {
        std::string name(n, static_cast<char>('a' + n % 26));
        name[0] = 'N';
        names.push_back(name);
    }
    for (int round = 0; round < 2; ++round) {
        std::vector<int> ids;
        for (const std::string& name : names) {
            bool created = false;
            ids.push_back(
                table.intern(name.data(), name.size(), gvNameTable::hash(name.data(), name.size()), &created));
            EXPECT_TRUE(created) << name.size();
        }
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_STREQ(names[i].c_str(), table.text(ids[i])) << round << " " << names[i].size();
            std::string other = names[i];
            other[0] = 'n';
            bool created = true;
            EXPECT_EQ(ids[i],
                table.intern(other.data(), other.size(), gvNameTable::hash(other.data(), other.size()), &created));
            EXPECT_FALSE(created) << names[i].size();
        }
        for (size_t i = 0; i < names.size(); ++i) {
            table.drop(ids[i], 2);
            EXPECT_EQ(nullptr, table.text(ids[i])) << names[i].size();
            EXPECT_EQ(-1, findText(table, names[i])) << names[i].size();
        }
    }
}

TEST(GvNameTable, NamesDroppedTogetherGoAtOnceAndTheOthersStayFound)
{
    // A clear drops names many at a time and settles the table once. Few
    // names against a large index leave it one by one, many in one pass;
    // names new to the table before the settling may make the index grow.
    const struct {
        size_t dropped;
        int newBefore;
    } CASES[] = {{3, 0}, {2500, 0}, {2500, 4000}, {5000, 10}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::to_string(c.dropped) + " dropped, " + std::to_string(c.newBefore) + " new");
        gvNameTable table;
        const std::vector<std::string> names = someNames(5000, 3);
        const std::vector<int> ids = internAll(table, names);
        const std::vector<size_t> order = scrambled(names.size(), 11);
        // Every name but the first dropped one holds a second reference.
        for (size_t i = 1; i < names.size(); ++i)
            table.retain(ids[order[i]], 1);
        table.dropLater(ids[order[0]], 1);
        std::vector<bool> dropped(names.size(), false);
        dropped[order[0]] = true;
        for (size_t k = 1; k < c.dropped; ++k) {
            table.dropLater(ids[order[k]], 2);
            dropped[order[k]] = true;
        }
        for (size_t k = c.dropped; k < names.size(); ++k)
            table.dropLater(ids[order[k]], 1);  // one reference is left

        // Gone at once, before the table is settled.
        for (size_t i = 0; i < names.size(); ++i) {
            ASSERT_EQ(dropped[i] ? -1 : ids[i], findText(table, names[i])) << names[i];
            ASSERT_EQ(dropped[i], table.text(ids[i]) == nullptr) << names[i];
        }
        // A dropped name brought back is a name of its own, spelled anew.
        std::string back = names[order[0]];
        back[0] = static_cast<char>(back[0] ^ 0x20);
        const int backId = internText(table, back);
        std::set<int> taken(ids.begin(), ids.end());
        for (int i = 0; i < c.newBefore; ++i) {
            const int id = internText(table, "New" + std::to_string(i));
            ASSERT_LE(0, id);
            EXPECT_TRUE(!taken.count(id) || dropped[std::find(ids.begin(), ids.end(), id) - ids.begin()]);
        }
        table.purge();

        for (size_t i = 0; i < names.size(); ++i) {
            if (i == order[0])
                continue;
            ASSERT_EQ(dropped[i] ? -1 : ids[i], findText(table, names[i])) << names[i];
            // A freed id may have gone to a new name already.
            const char* text = table.text(ids[i]);
            ASSERT_EQ(dropped[i], !text || names[i] != text) << names[i];
        }
        EXPECT_EQ(backId, findText(table, names[order[0]]));
        EXPECT_STREQ(back.c_str(), table.text(backId));
        for (int i = 0; i < c.newBefore; ++i)
            ASSERT_STREQ(("New" + std::to_string(i)).c_str(), table.text(findText(table, "new" + std::to_string(i))));

        // Every id freed comes back, each once, before new ones.
        std::set<int> freed;
        for (size_t i = 0; i < names.size(); ++i)
            if (dropped[i] && table.text(ids[i]) == nullptr)
                freed.insert(ids[i]);
        std::set<int> given;
        for (size_t i = 0; i < freed.size(); ++i) {
            const int id = internText(table, "Later" + std::to_string(i));
            EXPECT_TRUE(given.insert(id).second) << id << " given twice";
        }
        EXPECT_EQ(freed, given);
    }
}

class GvNameParseTest : public GvfTest {
protected:
    static gvFile* load(const std::string& text)
    {
        gvFile* doc = memNew(MEM_GVF, gvFile)(nullptr);
        EXPECT_EQ(1, doc->loadBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 1)) << text;
        return doc;
    }
};

TEST_F(GvNameParseTest, ANameIsSpelledAsTheTextFirstBringsIt)
{
    // Group names and plain value names spelled differently in one text,
    // in either order and with many other group names between them.
    std::string filler;
    for (int i = 0; i < 40; ++i)
        filler += "F" + std::to_string(i) + "\n";
    const struct {
        std::string text;
        const char* spelling;
    } CASES[] = {
        {"Width\nWIDTH = 1\n", "Width"},
        {"wIdth = 1\n" + filler + "Width\n", "wIdth"},
        {"Width\n" + filler + "WIDTH = 1\n", "Width"},
        {"Shape wIDTH\nglobal WIDTH = 2\n", "wIDTH"},
    };
    for (const auto& c : CASES) {
        gvFile* doc = load(c.text);
        const int id = gvFile::findName("width");
        ASSERT_LE(0, id) << c.text;
        EXPECT_STREQ(c.spelling, gvFile::nameOf(id)) << c.text;
        memDelete(MEM_GVF, doc);
        gvFile::destroyTables();  // the global of the last case
        gvFile::createTables();
    }
}

TEST_F(GvNameParseTest, ParsesOnTwoThreadsShareTheNames)
{
    // Long enough that each parse lets the name lock go and takes it again
    // many times, with names both threads use and names of its own.
    auto text = [](int thread) {
        std::string t;
        for (int i = 0; i < 3000; ++i)
            t += "Item T" + std::to_string(thread) + "_" + std::to_string(i) + "\n{\n   shared = " + std::to_string(i) +
                "\n   Inner C" + std::to_string(i % 50) + "\n}\n";
        return t;
    };
    auto run = [&](int thread, int* failures) {
        const std::string own = text(thread);
        for (int round = 0; round < 5; ++round) {
            gvFile doc(nullptr);
            if (doc.loadBuffer(reinterpret_cast<const unsigned char*>(own.data()), own.size(), 1) != 1)
                ++*failures;
            gvGroupLink* last = gvFile::findGroup(doc.root(), "Item", ("T" + std::to_string(thread) + "_2999").c_str());
            const gvValue* v = last ? gvFile::findValue(last, "shared", 0, nullptr) : nullptr;
            if (!v || v->data.u != 2999)
                ++*failures;
        }
    };
    int failures[2] = {0, 0};
    std::thread other(run, 1, &failures[1]);
    run(0, &failures[0]);
    other.join();
    EXPECT_EQ(0, failures[0]);
    EXPECT_EQ(0, failures[1]);
    for (const char* name : {"shared", "Item", "T0_0", "T1_2999", "C49"})
        EXPECT_EQ(-1, gvFile::findName(name)) << name;
}

}  // namespace
