/*
 * Checks an iterator that reads, writes and walks the groups of a key/value document. A test
 * writes text to a file, opens an iterator on its path, calls load, and then asks for values or
 * enters groups relative to the group the iterator stands on. Value calls answer 1 for a value
 * read, 2 for one written, 17 when the default was handed out, and 0 when nothing was done. Writes
 * change the document in memory, where gvDump shows them, and reach the file through save.
 */
#include "engine/platform/gvfileiter.h"

#include <cstring>
#include <string>

#include "engine/common/str.h"
#include "tests/engine/platform/gvfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// A converter of the words "red", "green", "blue" to 0, 1, 2.
const char* const COLOURS[] = {"red", "green", "blue"};

// Matches the whole word, case included. On an unknown word or null it returns 0 and leaves the
// target untouched.
int colourRead(void* value, const char* text)
{
    for (int i = 0; i < 3; ++i)
        if (text && strcmp(text, COLOURS[i]) == 0) {
            *static_cast<int*>(value) = i;
            return 1;
        }
    return 0;
}
// Returns a fresh copy instead of the literal in the table, and null for an index outside 0 to 2.
char* colourWrite(const void* value)
{
    const int i = *static_cast<const int*>(value);
    return (i >= 0 && i < 3) ? strCopy(COLOURS[i]) : nullptr;
}
void colourCopy(void* target, const void* source)
{
    *static_cast<int*>(target) = *static_cast<const int*>(source);
}
// The category comes from the caller, and colourFree must get the same one to give the block back
// where it was taken.
void* colourAlloc(MemoryCategory category)
{
    return memAlloc(category, sizeof(int));
}
void colourFree(MemoryCategory category, void* value)
{
    memFree(category, value);
}

// The address of this table serves as the identity of the type: a converted value in a document
// points back at it.
const gvCustomType COLOUR = {"Colour", colourRead, colourWrite, colourCopy, colourAlloc, colourFree};

// Keeps just the low byte of each code point, so it suits ASCII expectations. A null pointer and
// an empty text both give "".
std::string wide(const uint32_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

}  // namespace

class GvFileIterTest : public GvfTest {
protected:
    // Writes the file and returns its path; the document itself is not read until the test calls
    // load on an iterator.
    std::string load(const std::string& text, const std::string& name = "doc.gvf") { return writeFile(name, text); }
};

TEST_F(GvFileIterTest, NumericReadsConvertAcceptedTypes)
{
    // One value of each kind: a plain 5 is a uint32, 5i64 an int64, and r refers to the global gN.
    const std::string path = load("u = 5\nl = 5i64\nf = 2.75\nb = true\nn = -2.75\ns = \"x\"\nglobal gN = 9\nr = gN");
    GVFileIter it(path.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, it.load(1));
    // A -1 in the value column is the default passed to each call, expected together with 17.
    // Conversion is not symmetric: the int64 5 reads as int32, but the uint32 5 does not read as
    // int64. Floats are cut towards zero, so 2.75 gives 2 and -2.75 gives -2.
    const struct {
        const char* name;
        char accessor;  // i int32, u uint32, f float, l int64
        int result;
        double value;
    } cases[] = {
        {"u", 'i', 1, 5},
        {"u", 'f', 1, 5},
        {"u", 'l', 17, -1},
        {"l", 'l', 1, 5},
        {"l", 'i', 1, 5},
        {"l", 'u', 1, 5},
        {"l", 'f', 17, -1},
        {"f", 'i', 1, 2},
        {"n", 'i', 1, -2},
        {"f", 'f', 1, 2.75},
        {"b", 'i', 17, -1},
        {"s", 'u', 17, -1},
        {"r", 'i', 1, 9},
        {"missing", 'f', 17, -1},
    };
    for (const auto& c : cases) {
        double got = 0;
        int result = 0;
        if (c.accessor == 'i') {
            // Left unset, so the call itself has to store either the value or the default.
            int32_t v;
            result = it.valueInt32(c.name, &v, -1);
            got = v;
        } else if (c.accessor == 'u') {
            uint32_t v;
            result = it.valueUInt32(c.name, &v, uint32_t(-1));
            // The default -1 is 4294967295 as a uint32; it is mapped back so that one column of
            // expected values fits all accessors.
            got = v == uint32_t(-1) ? -1.0 : double(v);
        } else if (c.accessor == 'f') {
            float v;
            result = it.valueFloat(c.name, &v, -1.0f);
            got = v;
        } else {
            int64_t v;
            result = it.valueInt64(c.name, &v, -1);
            got = double(v);
        }
        EXPECT_EQ(c.result, result) << c.name << " as " << c.accessor;
        EXPECT_EQ(c.value, got) << c.name << " as " << c.accessor;
    }
    bool flag = false;
    // The document spells the name "b", so this also shows that value names compare without case.
    EXPECT_EQ(1, it.valueBool("B", &flag, false));
    EXPECT_TRUE(flag);
}

TEST_F(GvFileIterTest, ArraysMatchCountOrSpreadAScalar)
{
    const std::string path = load("a = [ 1.5, 2.5, 3.5 ]\ns = 1.5\nb = [ true, false ]");
    GVFileIter it(path.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, it.load(1));
    float three[3] = {};
    EXPECT_EQ(1, it.valueFloatArray("a", 3, three, nullptr));
    EXPECT_EQ(2.5f, three[1]);
    const float defs[2] = {9, 8};
    float two[2] = {};
    // Three stored values do not fit a request for two, so the defaults are taken as a whole and
    // no part of the array is used.
    EXPECT_EQ(17, it.valueFloatArray("a", 2, two, defs));
    EXPECT_EQ(9, two[0]);
    EXPECT_EQ(8, two[1]);
    float four[4] = {};
    // A scalar counts for any length here: 1.5 is repeated into all four elements.
    EXPECT_EQ(1, it.valueFloatArray("s", 4, four, nullptr));
    EXPECT_EQ(1.5f, four[3]);
    int32_t ints[3] = {7, 7, 7};
    // Each element is converted like a single value, so 3.5 becomes 3.
    EXPECT_EQ(1, it.valueInt32Array("a", 3, ints, nullptr));
    EXPECT_EQ(3, ints[2]);
    // The array still holds 1, 2, 3 from the call above, so the zeros must have been written by
    // this one.
    EXPECT_EQ(17, it.valueInt32Array("missing", 3, ints, nullptr));
    EXPECT_EQ(0, ints[0]) << "no default array gives zeros";
    bool flags[2] = {false, true};
    EXPECT_EQ(1, it.valueBoolArray("b", 2, flags, nullptr));
    EXPECT_TRUE(flags[0]);
    EXPECT_FALSE(flags[1]);
}

TEST_F(GvFileIterTest, TextsStringsBuffersAndFiles)
{
    const std::string path = load("t = T( \"KEY\" )\ns = \"plain\"\nlong = \"abcde\"\nf = ~gfx/ball.png");
    GVFileIter it(path.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, it.load(1));
    char* s = nullptr;
    // A T( ) entry is a text key and not a string, so valueString falls back to its default. The
    // single byte E9 comes out as the two bytes C3 A9.
    EXPECT_EQ(17, it.valueString("t", &s, "d\xE9"));
    EXPECT_STREQ("d\xC3\xA9", s) << "the default is Latin-1 made UTF-8";
    // The string was allocated for the caller, who frees it before the pointer is used for the
    // next result.
    memFree(MEM_MAIN, s);
    EXPECT_EQ(1, it.valueString("s", &s, nullptr));
    EXPECT_STREQ("plain", s);
    memFree(MEM_MAIN, s);
    uint32_t* t = nullptr;
    EXPECT_EQ(1, it.valueText("t", &t, nullptr));
    EXPECT_EQ("KEY", wide(t));
    memFree(MEM_MAIN, t);
    // The other direction is accepted: a plain string can be read as text.
    EXPECT_EQ(1, it.valueText("s", &t, nullptr));
    EXPECT_EQ("plain", wide(t));
    memFree(MEM_MAIN, t);
    EXPECT_EQ(17, it.valueText("none", &t, nullptr));
    EXPECT_EQ("", wide(t));
    memFree(MEM_MAIN, t);
    char buffer[4];
    // Four bytes hold three characters and the terminator. The cut string still counts as read.
    EXPECT_EQ(1, it.valueStringBuffer("long", buffer, sizeof(buffer), nullptr));
    EXPECT_STREQ("abc", buffer);
    int32_t file = 0;
    // The "~" marks a file value in the text and is not part of the path behind the handle.
    EXPECT_EQ(1, it.valueFile("f", &file, nullptr));
    EXPECT_STREQ("gfx/ball.png", File::getPath(file));
    // A quoted string is not taken for a file, even though it could be a path. With no default the
    // handle becomes -1.
    EXPECT_EQ(17, it.valueFile("s", &file, nullptr));
    EXPECT_EQ(-1, file);
}

TEST_F(GvFileIterTest, DefaultsModeNeverLooks)
{
    const std::string path = load("v = 5\ns = \"x\"");
    GVFileIter it(path.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, it.load(1));
    // The document is loaded and holds v = 5, so getting 3 below shows that this mode ignores it.
    it.setMode(GVFileIter::DEFAULTS);
    int32_t v = 0;
    EXPECT_EQ(17, it.valueInt32("v", &v, 3));
    EXPECT_EQ(3, v);
    char buffer[8];
    EXPECT_EQ(17, it.valueStringBuffer("s", buffer, sizeof(buffer), "dflt"));
    EXPECT_STREQ("dflt", buffer);
    it.setMode(5);
    EXPECT_EQ(0, it.valueInt32("v", &v, 3)) << "an unknown mode does nothing";
}

TEST_F(GvFileIterTest, WritesRetypeInPlaceAndSaveInBothForms)
{
    const std::string path = load("a = \"text\"\nb = 1\nGroup\n{\n   c = 2\n}");
    {
        GVFileIter it(path.c_str(), GVFileIter::READ);
        ASSERT_EQ(1, it.load(1));
        it.setMode(GVFileIter::WRITE);
        int32_t a = -4;
        // The string becomes an int32 but keeps its position, so "a" still comes first in the
        // dump.
        EXPECT_EQ(2, it.valueInt32("a", &a, 0));
        // Needs nine significant digits to come back unchanged, which makes it a good probe of the
        // text form.
        float tiny = 1e-7f;
        EXPECT_EQ(2, it.valueFloat("tiny", &tiny, 0));
        // 1 << 40 is 1099511627776, too large for 32 bits. The cast is needed because the same
        // parameter serves as the output when reading.
        const int64_t big[2] = {1LL << 40, -1};
        EXPECT_EQ(2, it.valueInt64Array("big", 2, const_cast<int64_t*>(big), nullptr));
        uint32_t* text = nullptr;
        strToUtf32(&text, "caf\xC3\xA9");
        EXPECT_EQ(2, it.valueText("t", &text, nullptr));
        // Freed before the dump is taken, so the document must hold its own copy of the text.
        memFree(MEM_MAIN, text);
        int colour = 2;
        EXPECT_EQ(2, it.valueCustom("colour", &COLOUR, &colour, nullptr));
        // Write mode enters an existing group and creates a missing one: Group is reused with its
        // c = 2, while Typed:Child is new inside it.
        EXPECT_EQ(2, it.beginGroup("Group"));
        EXPECT_EQ(2, it.beginGroup("Typed", "Child"));
        EXPECT_EQ(2, it.endGroup());
        EXPECT_EQ(2, it.endGroup());
        // Changed values stay in place, and new ones follow in the order they were written. The
        // colour shows as custom because it is still held in converted form.
        EXPECT_EQ("a=i:-4 b=u:1 Group(){c=u:2 Typed:Child(){}} tiny=f:1.00000001e-07 big=l:[1099511627776,-1] "
                  "t=t:\"caf\xC3\xA9\" colour=id:<custom>",
            gvDump(it.document()->root()->group));
        EXPECT_EQ(2, it.save(0));
    }
    // The writing iterator is gone, so the document can be dropped and the next load has to rely
    // on the saved file.
    m_cache->garbageCollect(0);
    // Pass 0 reads the text form and then saves with 1, which leaves the binary form in the file
    // for pass 1.
    for (int binary = 0; binary < 2; ++binary) {
        GVFileIter it(path.c_str(), GVFileIter::READ);
        ASSERT_EQ(1, it.load(1)) << binary;
        float tiny = 0;
        EXPECT_EQ(1, it.valueFloat("tiny", &tiny, 0));
        EXPECT_EQ(1e-7f, tiny) << "floats survive the text form exactly";
        // The value went out as the word "blue" through colourWrite and returns to 2 through
        // colourRead.
        int colour = -1;
        EXPECT_EQ(1, it.valueCustom("colour", &COLOUR, &colour, nullptr));
        EXPECT_EQ(2, colour);
        int64_t big[2] = {};
        EXPECT_EQ(1, it.valueInt64Array("big", 2, big, nullptr));
        EXPECT_EQ(1LL << 40, big[0]);
        // Groups are looked for in the current group and not in deeper ones. The failed call
        // leaves the iterator at the root, so Group can be entered next.
        EXPECT_EQ(0, it.beginGroup("Typed", "Child")) << "not at the root";
        EXPECT_EQ(1, it.beginGroup("Group"));
        EXPECT_EQ(1, it.beginGroup("Typed", "Child"));
        if (!binary) {
            it.toRoot();
            EXPECT_EQ(2, it.save(1));
        }
        m_cache->garbageCollect(0);
    }
}

TEST_F(GvFileIterTest, GroupsByTypeAndName)
{
    const std::string path = load("Dialog Main\n{\n   x = 1\n}");
    GVFileIter it(path.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, it.load(1));
    EXPECT_EQ(0, it.beginGroup("Main")) << "an untyped name does not find a typed group";
    // Type and name both compare without case, while the getters return the document's own
    // spelling.
    EXPECT_EQ(1, it.beginGroup("dialog", "MAIN"));
    EXPECT_STREQ("Main", it.groupName());
    EXPECT_STREQ("Dialog", it.groupType());
    EXPECT_EQ(1, it.endGroup());
    EXPECT_EQ(0, it.endGroup()) << "already at the root";
    it.setMode(GVFileIter::WRITE);
    // The typed Main does not match here either, so write mode creates an untyped one.
    EXPECT_EQ(2, it.beginGroup("Main"));
    EXPECT_EQ(2, it.endGroup());
    LogCapture log;
    // A space makes the type invalid and a leading digit makes the name invalid. Nothing is
    // created in either case, and addGroup logs under the name of beginGroup.
    EXPECT_EQ(0, it.beginGroup("Bad Type", "X"));
    EXPECT_EQ(0, it.addGroup("1x"));
    EXPECT_NE(std::string::npos, log.plain.find("GVFileIter: beginGroup: Invalid group type \"Bad Type\"."));
    EXPECT_NE(std::string::npos, log.plain.find("GVFileIter: beginGroup: Invalid group name \"1x\"."));
    // Unlike beginGroup, this appends a group even though an untyped Main exists, which gives the
    // second Main in the dump.
    EXPECT_EQ(2, it.addGroup("Main"));
    it.toRoot();
    EXPECT_EQ("Dialog:Main(){x=u:1} Main(){} Main(){}", gvDump(it.document()->root()->group));
}

TEST_F(GvFileIterTest, HeaderValuesAppendPastTheEnd)
{
    const std::string path = load("G \"one\" CENTER\n");
    GVFileIter it(path.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, it.load(1));
    ASSERT_EQ(1, it.beginGroup("G"));
    char buffer[16];
    // Header values are numbered from 0, so 1 is the second one.
    EXPECT_EQ(1, it.indexedStringBuffer(1, buffer, sizeof(buffer), nullptr));
    EXPECT_STREQ("CENTER", buffer) << "identifiers read as text";
    char* s = nullptr;
    // The category chosen here must be named again when the string is freed.
    EXPECT_EQ(1, it.indexedString(0, &s, nullptr, MEM_TEMPORARY));
    EXPECT_STREQ("one", s);
    memFree(MEM_TEMPORARY, s);
    bool flag = true;
    EXPECT_EQ(17, it.indexedBool(5, &flag, false));
    EXPECT_FALSE(flag);
    it.setMode(GVFileIter::WRITE);
    flag = true;
    // The header holds two values, so index 3 would leave a gap at 2. The value is appended as the
    // third instead, and no filler is added.
    EXPECT_EQ(2, it.indexedBool(3, &flag, false));
    it.toRoot();
    EXPECT_EQ("G(s:\"one\",id:\"CENTER\",b:true){}", gvDump(it.document()->root()->group));
}

TEST_F(GvFileIterTest, IncludedGroupsReadButNeverWrite)
{
    const std::string base = load("shared = 3\nStyle Base\n{\n   w = 10\n}", "base.gvf");
    // A line of "#" and a path includes that file, whose values and groups then read as if they
    // stood here.
    const std::string path = load("#" + base + "\nOwn\n{\n   v = 1\n}");
    GVFileIter it(path.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, it.load(1));
    int32_t v = 0;
    EXPECT_EQ(1, it.valueInt32("shared", &v, 0));
    EXPECT_EQ(1, it.hasValue("shared"));
    EXPECT_EQ(1, it.beginGroup("Style", "Base"));
    EXPECT_EQ(1, it.valueInt32("w", &v, 0));
    EXPECT_EQ(10, v);
    EXPECT_EQ(1, it.endGroup());

    std::string seen;
    ASSERT_EQ(1, it.firstGroup());
    do
        seen += std::string(it.groupName()) + " ";
    while (it.nextGroup());
    // The last nextGroup answered 0; this call ends the walk and puts the iterator back on the
    // root.
    EXPECT_EQ(1, it.endGroupIteration());
    EXPECT_EQ("Base Own ", seen) << "included groups stand where the include does";
    EXPECT_EQ(nullptr, it.groupName()) << "back on the root";

    it.setMode(GVFileIter::WRITE);
    LogCapture log;
    EXPECT_EQ(0, it.beginGroup("Style", "Base"));
    EXPECT_NE(std::string::npos, log.plain.find("Cannot write group \"Base\", group exists in included file."));
    v = 4;
    // The included value is left alone: a value of the same name is added to this document, seen
    // as shared=i:4 at the end of the dump.
    EXPECT_EQ(2, it.valueInt32("shared", &v, 0));
    EXPECT_EQ("#" + base + " Own(){v=u:1} shared=i:4", gvDump(it.document()->root()->group));
    // Base is skipped now, so the walk starts at Own and has nothing after it.
    ASSERT_EQ(2, it.firstGroup());
    EXPECT_STREQ("Own", it.groupName());
    EXPECT_EQ(0, it.nextGroup()) << "a document being written shows only its own groups";
}

TEST_F(GvFileIterTest, NextGroupFromTheRootWalksTopLevelGroups)
{
    // A name alone on its line is a group without a body. C stands inside a block comment and must
    // not be counted.
    const std::string path = load("A\nB\n/*\nC\n*/\nD");
    GVFileIter it(path.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, it.load(1));
    EXPECT_EQ(1, it.hasGroups());
    std::string seen;
    // From the root the first call enters the first group, so no firstGroup is needed before the
    // loop.
    while (it.nextGroup())
        seen += it.groupName();
    EXPECT_EQ("ABD", seen) << "comment blocks are never shown";
}

TEST_F(GvFileIterTest, CustomValuesConvertOnFirstRead)
{
    const std::string path = load("c = green\nbad = purple");
    GVFileIter it(path.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, it.load(1));
    int colour = -1;
    const int def = 0;
    EXPECT_EQ(1, it.valueCustom("c", &COLOUR, &colour, &def));
    EXPECT_EQ(1, colour);
    // Looks into the document directly, past the iterator, to see what the read left behind.
    const gvValue* stored = gvFile::findValue(it.document()->root(), "c", 0, nullptr);
    EXPECT_EQ(&COLOUR, stored->custom) << "the document keeps the converted value";
    // colourRead refuses "purple", so the default is used and the stored value stays an
    // unconverted word.
    EXPECT_EQ(17, it.valueCustom("bad", &COLOUR, &colour, &def));
    EXPECT_EQ(0, colour);
    EXPECT_EQ(nullptr, gvFile::findValue(it.document()->root(), "bad", 0, nullptr)->custom);
}

TEST_F(GvFileIterTest, NoCacheNoDocument)
{
    // Without a cache the iterator has no document. Calls then answer 0 and not 17, and v keeps
    // its 7 because not even the default is stored.
    memDelete(MEM_GVF, m_cache);
    m_cache = nullptr;
    GVFileIter it("anything.gvf", GVFileIter::READ);
    int32_t v = 7;
    EXPECT_EQ(nullptr, it.document());
    EXPECT_EQ(0, it.load(1));
    EXPECT_EQ(0, it.valueInt32("v", &v, 1));
    EXPECT_EQ(7, v);
    EXPECT_EQ(0, it.beginGroup("G"));
    EXPECT_EQ(0, it.save(0));
}

TEST_F(GvFileIterTest, UnnamedDocumentsAreSeparate)
{
    // Neither a null path nor the handle -1 names a document, so each iterator gets one of its own
    // to write into.
    GVFileIter a(nullptr, GVFileIter::WRITE);
    GVFileIter b(int32_t(-1), GVFileIter::WRITE);
    ASSERT_NE(nullptr, a.document());
    EXPECT_NE(a.document(), b.document());
    EXPECT_EQ(0, a.save(0)) << "no path to write to";
}
