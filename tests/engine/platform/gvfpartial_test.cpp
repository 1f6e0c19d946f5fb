// A binary document read partly, as the loader of a player's own file asks:
// what was read whole before the damage is kept, the group the damage falls
// in and a value under a name that is no name are left out, a group under
// such a name is kept without it, and a reader that does not ask stays
// strict.
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/gvfileiter.h"
#include "tests/engine/platform/gvfixture.h"
#include "tests/engine/platform/gvfnames.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// Volume 777 and Score 123456 are bytes found nowhere else in the file.
const std::string kVolume = "   Volume = 777\n";
const std::string kStage1 = "   Stage_1\n   {\n      Wins = [ 3, 3 ]\n   }\n";
const std::string kStage2 = "   Stage_2\n   {\n      Wins = [ 4, 4 ]\n   }\n";
const std::string kLast = "   Last\n   {\n      Score = 123456\n   }\n";

std::string settings(const std::string& body)
{
    return "Settings\n{\n" + body + "}\n";
}

class GvfPartialTest : public GvfTest {
protected:
    // The text's document, dumped; its binary form in *binary when given.
    static std::string dumpOf(const std::string& text, std::string* binary = nullptr)
    {
        gvFile document(nullptr);
        EXPECT_EQ(gvFile::RESULT_LOADED,
            document.loadBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 1))
            << text;
        if (binary) {
            unsigned char* data = nullptr;
            size_t size = 0;
            EXPECT_EQ(gvFile::RESULT_WRITTEN, document.saveToMemory(1, &data, &size));
            binary->assign(reinterpret_cast<const char*>(data), size);
            memFree(MEM_MAIN, data);
        }
        MutexLock lock(document.mutex());
        return gvDump(document.root()->group);
    }

    // Loads bytes from a file as a reader does; → the result, with the
    // document dumped and its report.
    int load(const std::string& bytes, bool partly, std::string* dump, gvFile::PartReport* report,
        std::string* twice = nullptr)
    {
        GVFileIter it(writeFile("doc.gvf", bytes).c_str(), GVFileIter::READ);
        it.document()->setReadPartly(partly);
        LogCapture log;
        const int result = it.load(1);
        MutexLock lock(it.document()->mutex());
        *dump = gvDump(it.document()->root()->group);
        *report = it.document()->partReport();
        if (twice)
            *twice = it.document()->namesHeldTwice();
        return result;
    }

    // Bytes a strict read refuses and a partial read loads; → the partial
    // read's document dumped, and its report.
    void loadOnlyPartly(const std::string& bytes, std::string* dump, gvFile::PartReport* report)
    {
        EXPECT_NE(gvFile::RESULT_LOADED, load(bytes, false, dump, report)) << "strict unless asked";
        EXPECT_EQ(gvFile::RESULT_LOADED, load(bytes, true, dump, report));
    }
};

TEST_F(GvfPartialTest, WhatReadsWholeIsKeptOnlyWhenAskedFor)
{
    std::string whole;
    dumpOf(settings(kVolume + kStage1 + kStage2 + kLast), &whole);
    const size_t score = whole.find(std::string("\x40\xE2\x01\0", 4));
    const size_t volume = whole.find(std::string("\x09\x03\0\0", 4));
    ASSERT_NE(std::string::npos, score);
    ASSERT_NE(std::string::npos, volume);
    struct Case {
        const char* what;
        std::string bytes;
        std::string kept;  // the text of what is kept
        uint32_t dropped;
        bool cut;
    };
    const Case cases[] = {
        {"cut inside the last group", whole.substr(0, score + 2), settings(kVolume + kStage1 + kStage2), 1, true},
        {"cut inside the top group's own value", whole.substr(0, volume + 1), settings(""), 0, true},
        {"a value name that is no name", withTableName(whole, "Volume", "Vol`me"), settings(kStage1 + kStage2 + kLast),
            1, false},
        {"a name every group's value shares", withTableName(whole, "Wins", "[ins"),
            settings(kVolume + "   Stage_1\n   {\n   }\n" + "   Stage_2\n   {\n   }\n" + kLast), 2, false},
        {"an end marker before the data's end", whole + "\x12\x13junk", settings(kVolume + kStage1 + kStage2 + kLast),
            0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dump;
        gvFile::PartReport report = {};
        loadOnlyPartly(c.bytes, &dump, &report);
        EXPECT_EQ(dumpOf(c.kept), dump);
        EXPECT_EQ(c.dropped, report.dropped);
        EXPECT_EQ(c.cut ? 1 : 0, report.cut);
        EXPECT_EQ(0, report.classLost);
        EXPECT_EQ(1, report.asked);
    }
}

// A group may name the class of what it holds: when that name is no longer
// a name, the group is kept without it for the loader to tell, the top group
// and one inside it alike.
TEST_F(GvfPartialTest, AGroupWhoseNameIsDamagedIsKeptWithoutIt)
{
    std::string whole;
    const std::string expected = dumpOf(settings(kVolume + kStage1 + kStage2), &whole);
    const struct Case {
        const char* name;
        const char* damaged;
    } cases[] = {{"Settings", "[ettings"}, {"Stage_1", "St`ge_1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dump;
        gvFile::PartReport report = {};
        EXPECT_EQ(gvFile::RESULT_LOADED, load(withTableName(whole, c.name, c.damaged), true, &dump, &report));
        EXPECT_EQ(1, report.classLost);
        EXPECT_EQ(0u, report.dropped);
        std::string nameless = expected;
        nameless.erase(nameless.find(std::string(c.name) + "("), strlen(c.name));
        EXPECT_EQ(nameless, dump);
    }
}

// One flipped bit in any length of the name table, or in its count, would
// throw away every record after it: the names are found again by their
// letters, every record is kept, and the load says the table was mended.
// A reader that does not ask is not mended for.
TEST_F(GvfPartialTest, AFlippedBitInANameTableLengthKeepsEveryRecord)
{
    std::string whole;
    const std::string expected = dumpOf(settings(kVolume + kStage1 + kStage2 + kLast), &whole);
    const std::vector<size_t> fields = nameTableLengthFields(whole);
    ASSERT_EQ(8u, fields.size()) << "the count and seven names";
    for (size_t field = 0; field < fields.size(); ++field) {
        for (int bit = 0; bit < 32; ++bit) {
            SCOPED_TRACE((field ? "length of name " + std::to_string(field - 1) : std::string("count")) + " bit " +
                std::to_string(bit));
            const std::string damaged = withBitFlipped(whole, fields[field], bit);
            std::string dump;
            gvFile::PartReport report = {};
            EXPECT_EQ(gvFile::RESULT_LOADED, load(damaged, true, &dump, &report));
            EXPECT_EQ(expected, dump);
            EXPECT_EQ(1, report.namesMended);
            EXPECT_EQ(0u, report.dropped);
            EXPECT_EQ(0, report.cut);
            load(damaged, false, &dump, &report);
            EXPECT_EQ(0, report.namesMended) << "strict unless asked";
        }
    }
}

// A flipped bit that lengthens the table's last name ends the table inside
// the document's body, at bytes that read as a body of its own: a nameless
// group's start, then an end marker (an int64 of -1 closing a group). The
// read stopped there with every record unread and said nothing. A body that
// stops before the data does is damage: a strict read fails, and a partial
// one finds the names by their letters, which lead to a body read whole.
TEST_F(GvfPartialTest, ATableEndingInsideTheBodyIsFoundByTheNamesLetters)
{
    const std::string minusOne = "   Last\n   {\n      Score = -1i64\n   }\n";
    std::string whole, expected;
    size_t lastField = 0;
    // The padding that puts the int64's bytes just where the lengthened table ends.
    for (size_t pad = 0; pad < 128 && lastField == 0; ++pad) {
        expected = dumpOf(settings("   Pad = \"" + std::string(pad, 'x') + "\"\n" + minusOne), &whole);
        const std::vector<size_t> fields = nameTableLengthFields(whole);
        ASSERT_GE(fields.size(), 2u);
        const size_t last = fields.back();
        const size_t length = static_cast<unsigned char>(whole[last]);
        const size_t end = last + 4 + length + 128;
        if (length < 128 && end + 9 <= whole.size() && whole.compare(end, 9, std::string(8, '\xFF') + "\x12") == 0)
            lastField = last;
    }
    ASSERT_NE(0u, lastField) << "no padding lines the bytes up";
    const std::string damaged = withBitFlipped(whole, lastField, 7);
    std::string dump;
    gvFile::PartReport report = {};
    EXPECT_EQ(gvFile::RESULT_FAILED, load(damaged, false, &dump, &report)) << "strict: the body stopped short";
    EXPECT_EQ(gvFile::RESULT_LOADED, load(damaged, true, &dump, &report));
    EXPECT_EQ(expected, dump);
    EXPECT_EQ(1, report.namesMended);
    EXPECT_EQ(0, report.cut);
}

// The letters find one wrong length, or a wrong count; more than that is not
// guessed at: the damage is told as before, by a table that does not read, a
// document cut where the records stop making sense, or records left out.
TEST_F(GvfPartialTest, TwoDamagedNameTableLengthsAreNotGuessed)
{
    std::string whole;
    dumpOf(settings(kVolume + kStage1 + kStage2 + kLast), &whole);
    const std::vector<size_t> fields = nameTableLengthFields(whole);
    ASSERT_EQ(8u, fields.size());
    const struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"two lengths", withBitFlipped(withBitFlipped(whole, fields[2], 0), fields[5], 1)},
        {"a length and the count", withBitFlipped(withBitFlipped(whole, fields[0], 2), fields[3], 4)},
        {"a length, and a name that is no name",
            withBitFlipped(withTableName(whole, "Volume", "Vol`me"), fields[4], 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dump;
        gvFile::PartReport report = {};
        const int result = load(c.bytes, true, &dump, &report);
        EXPECT_TRUE(result == gvFile::RESULT_FAILED || report.cut || report.dropped) << result << "\n" << dump;
        EXPECT_EQ(0, report.namesMended);
    }
}

// A table that holds a name twice (ignoring case) reads whole, and says so.
TEST_F(GvfPartialTest, NamesHeldTwiceAreTold)
{
    std::string whole;
    dumpOf(settings(kStage1 + kStage2), &whole);
    std::string dump, twice;
    gvFile::PartReport report = {};
    EXPECT_EQ(gvFile::RESULT_LOADED, load(whole, true, &dump, &report, &twice));
    EXPECT_EQ("", twice);
    EXPECT_EQ(gvFile::RESULT_LOADED, load(withTableName(whole, "Stage_2", "STAGE_1"), true, &dump, &report, &twice));
    EXPECT_EQ("Stage_1\n", twice);
    EXPECT_EQ(0u, report.dropped);
}

}  // namespace

namespace {

// The index of name in a binary file's name table, as its four bytes.
std::string indexBytes(const std::string& bytes, const std::string& name)
{
    const std::vector<size_t> fields = nameTableLengthFields(bytes);
    for (size_t i = 1; i < fields.size(); ++i)
        if (bytes.compare(fields[i] + 4, name.size(), name) == 0 &&
            static_cast<unsigned char>(bytes[fields[i]]) == name.size())
            return std::string({static_cast<char>(i - 1), 0, 0, 0});
    return std::string();
}

std::string withByteBitFlipped(std::string bytes, size_t at, int bit)
{
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
    return bytes;
}

}  // namespace

// One flipped bit where a record's own length still reads costs at most
// that record: the document's own header is read as it must be, a record
// byte as the record that follows it, a value under a damaged name index or
// type is left out, and a group under a damaged name index keeps what it
// holds without the name. Each is reported; a strict read refuses each.
TEST_F(GvfPartialTest, AFlippedBitInARecordCostsOnlyThatRecord)
{
    std::string whole;
    const std::string expected = dumpOf(settings(kVolume + kStage1 + kStage2 + kLast), &whole);
    const std::vector<size_t> fields = nameTableLengthFields(whole);
    const size_t body = fields.back() + 4 + static_cast<unsigned char>(whole[fields.back()]);
    const size_t volume = whole.find(std::string("\x09\x03\0\0", 4)) - 7;  // its record byte
    const size_t stage = whole.find("\x11" + indexBytes(whole, "Stage_1") + std::string(4, '\xFF'));
    ASSERT_EQ(0x13, whole[volume]);
    ASSERT_NE(std::string::npos, stage);
    std::string nameless = expected;
    nameless.erase(nameless.find("Stage_1("), strlen("Stage_1"));
    const struct Case {
        const char* what;
        std::string bytes;
        std::string kept;  // dumped
        uint32_t dropped, mended;
        uint8_t classLost;
    } cases[] = {
        {"the document's own name index", withByteBitFlipped(whole, body, 0), expected, 0, 1, 0},
        {"the document's own type index", withByteBitFlipped(whole, body + 7, 7), expected, 0, 1, 0},
        {"a value's name index", withByteBitFlipped(whole, volume + 2, 2), dumpOf(settings(kStage1 + kStage2 + kLast)),
            1, 0, 0},
        {"a value's type byte", withByteBitFlipped(whole, volume + 5, 7), dumpOf(settings(kStage1 + kStage2 + kLast)),
            1, 0, 0},
        {"a value's record byte read as an end", withByteBitFlipped(whole, volume, 0), expected, 0, 1, 0},
        {"a value's record byte read as no record", withByteBitFlipped(whole, volume, 5), expected, 0, 1, 0},
        {"a group's record byte read as a value's", withByteBitFlipped(whole, stage, 1), expected, 0, 1, 0},
        {"a group's name index", withByteBitFlipped(whole, stage + 2, 3), nameless, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dump;
        gvFile::PartReport report = {};
        loadOnlyPartly(c.bytes, &dump, &report);
        EXPECT_EQ(c.kept, dump);
        EXPECT_EQ(c.dropped, report.dropped);
        EXPECT_EQ(c.mended, report.mended);
        EXPECT_EQ(c.classLost, report.classLost);
        EXPECT_EQ(0, report.cut);
    }
}
