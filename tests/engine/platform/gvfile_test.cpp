/*
 * Runs documents in text form through gvFile and compares the resulting tree, flattened to one
 * line by gvDump, and the captured log with what is expected. The VALID and ERRORS tables hold the
 * small cases as data, while names, includes, nesting, writing and memory use have tests of their
 * own. The fixture's parse writes the text to a file and overwrites m_doc without deleting the
 * former document, so a test that parses again deletes it first. The round-trip test leaves m_doc
 * alone: reload works in memory on a local document.
 */
#include "engine/platform/gvfile.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/platform/log.h"
#include "tests/engine/platform/gvfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// The dump reads name=type:value, with a group as Type:Name(header values){body} and items joined
// by a space. The tag shows which type was chosen: "a = 5" must give u:5 but "b = -5" i:-5, so a
// wrong type fails even when the number is right.
struct ParseCase {
    const char* text;
    const char* dump;
};

// Both the parse test and the round-trip test run over this table, so an entry must load with
// result 1, log no error and survive being rewritten as text and as binary. A mixed array gets one
// type for all its elements: [ 1.5, 2 ] becomes f and [ 1i64, -2 ] becomes l.
const ParseCase VALID[] = {
    {"", ""},
    {"a = 5\r\nb = -5\nc = 5.0\nd = 5i64", "a=u:5 b=i:-5 c=f:5 d=l:5"},
    {"a = true\n\tb = FALSE  \r\n", "a=b:true b=b:false"},
    {"tiny = 0.000001234\nbig = -3.5e7\nexact = 0.1", "tiny=f:1.23400002e-06 big=f:-35000000 exact=f:0.100000001"},
    // An exponent belongs to the number and makes it a float.
    {"F = 1e5\nG = 2.5E-3\nH = -4e+2\nA = [ 1e5, 2 ]", "F=f:100000 G=f:0.00249999994 H=f:-400 A=f:[100000,2]"},
    {"a,=,5\nb\t=\t6", "a=u:5 b=u:6"},
    {"s = \"q\\\"b\\\\s\\tt\\n\\'x\\a\\v\\f\\r\\b\"", "s=s:\"q\"b\\s\tt\n'x\a\v\f\r\b\""},
    {"s = \"\"\nu = \"caf\xC3\xA9 \xE2\x82\xAC\"", "s=s:\"\" u=s:\"caf\xC3\xA9 \xE2\x82\xAC\""},
    {"t = T( \"MENU_PLAY\" )", "t=t:\"MENU_PLAY\""},
    {"f = ~data\\ui\\main.ui\nnone = ~", "f=file:data/ui/main.ui none=file:-"},
    {"a = LEFT | TOP", "a=id:\"LEFT | TOP\""},
    {"a = [ 1, 2 ]\nb = [ 1.5, 2 ]\nc = [ -1, 2 ]\nd = [ true, FALSE ]\ne = [ 1i64, -2 ]",
        "a=u:[1,2] b=f:[1.5,2] c=i:[-1,2] d=b:[true,false] e=l:[1,-2]"},
    {"a = [ 1, 2, 3]\nb = [ 1,2 ]", "a=u:[1,2,3] b=u:[1,2]"},
    // The count and the marks that choose the type, well past the value's first bytes.
    {"a = [ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -11 ]\nb = [ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11i64 ]\n"
     "c = [ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11.5 ]",
        "a=i:[1,2,3,4,5,6,7,8,9,10,-11] b=l:[1,2,3,4,5,6,7,8,9,10,11] c=f:[1,2,3,4,5,6,7,8,9,10,11.5]"},
    {"Dialog Main \"Title\" 3\n{\n   x = 1\n}", "Dialog:Main(s:\"Title\",u:3){x=u:1}"},
    {"Main 3", "Main(u:3){}"},
    {"G T( \"KEY\" )", "G(t:\"KEY\"){}"},
    {"G [ 1, 2 ] 7", "G(u:[1,2],u:7){}"},
    // A header's array ends at its own "]": the values after it are the header's.
    {"G [ 1, 2 ] [ 3, 4 ]\nH [ 1, 2 ] 5, 6", "G(u:[1,2],u:[3,4]){} H(u:[1,2],u:5,u:6){}"},
    {"// top\nG\n{\n   // inner\n   H\n   {\n      v = 1\n   }\n}\n/* note\nx = 2\n*/ end\ny = 3",
        "//top G(){//inner H(){v=u:1}} /*{x=u:2} y=u:3"},
    {"G\n{\n   w = 1\n   n = 2\n   W = 3\n}", "G(){w=u:3 n=u:2}"},
    {"global gA = 7\nuse = gA\nGlobal gB = \"s\"", "global gA=u:7 use=g:gA global gB=s:\"s\""},
    {"G\n{\n   global gOnly = 1\n}", "G(){global gOnly=u:1}"},
    {"\xEF\xBB\xBF"
     "a = 1",
        "a=u:1"},
    {"A\nB\n{\n}\nC 1", "A(){} B(){} C(u:1){}"},
    // Latin-1 letters are lead bytes with no continuation: the lines after them stay.
    {"s = \"caf\xE9\"\nt = \"\xFC\"\nu = 1", "s=s:\"caf\xE9\" t=s:\"\xFC\" u=u:1"},
    {"s = \"\xF0\x9F\"\nn = 2", "s=s:\"\xF0\x9F\" n=u:2"},
    {"G \"\xC3\"\nb = 2\nc = \"\xEF\xBB\"", "G(s:\"\xC3\"){} b=u:2 c=s:\"\xEF\xBB\""},
    {"G \"it's\" 1", "G(s:\"it's\",u:1){}"},
};

struct ErrorCase {
    const char* text;
    int line;
    const char* message;
};

const ErrorCase ERRORS[] = {
    {"a=5", 1, "Invalid syntax, expected: \"name = value\""},
    {"\n\n1a = 5", 3, "Invalid value name."},
    {"ok = 1\nglobal gx =", 2, "Invalid syntax, expected: \"global name = value\""},
    {"a = -.", 1, "Invalid syntax, expected: \"name = float\""},
    {"a = -x", 1, "Invalid syntax, expected: \"name = int\""},
    {"a = -i64", 1, "Invalid syntax, expected: \"name = xxxi64\""},
    {"a = \"abc", 1, "Invalid syntax, missing ( \" ) before end of line."},
    {"a = T( KEY )", 1, "Invalid syntax, expected: \"name = T( \"string\" )\""},
    {"a = [ 1 ]", 1, "Invalid syntax, expected: \"name = [ value, value, ... ]\""},
    {"a = [1, 2]", 1, "Invalid syntax, expected: \"name = [ value, value, ... ]\""},
    {"a = [ 1,, 2 ]", 1, "Invalid syntax, expected: \"name = [ value, value, ... ]\""},
    // On a value line every comma left counts, also those after the "]": the
    // array ends short, or reads on past its "]" and is never closed.
    {"a = [ 1, 2], 3", 1, "Invalid syntax, expected: \"name = [ value, value, ... ]\""},
    {"a = [ 1, 2 ], 3", 1, "Invalid syntax, expected: \"name = [ value, value, ... ]\""},
    {"a = [ 1, 2 ] // x, y", 1, "Invalid syntax, expected: \"name = [ uint32, uint32, ... ]\""},
    {"G [ 1, 2", 1, "Invalid syntax, expected: \"name = [ value, value, ... ]\""},
    {"a = [ x, y ]", 1, "Arrays of non-numerical values not yet implemented."},
    {"a = [ true, 5 ]", 1, "Invalid syntax, expected: \"name = [ bool, bool, ... ]\""},
    // The first element makes a bool array when it holds "true" or "false" in exactly that case.
    {"a = [ TRUE, true ]", 1, "Arrays of non-numerical values not yet implemented."},
    {"a = [ 0false, true ]", 1, "Invalid syntax, expected: \"name = [ bool, bool, ... ]\""},
    {"a = [ 1, x ]", 1, "Invalid syntax, expected: \"name = [ uint32, uint32, ... ]\""},
    {"a = [ -1, x ]", 1, "Invalid syntax, expected: \"name = [ int32, int32, ... ]\""},
    {"a = [ 1.5, x ]", 1, "Invalid syntax, expected: \"name = [ float32, float32, ... ]\""},
    {"a = [ 1i64, x ]", 1, "Invalid syntax, expected: \"name = [ int64, int64, ... ]\""},
    {"x = 1\n*/", 2, "Invalid syntax, unexpected '*/' found."},
    {"1G\n{\n   a = 1\n}", 1, "Invalid group name \"1G\"."},
    {"1T Name", 1, "Invalid group type \"1T\"."},
    {"G\n, ,\nH", 2, "Invalid group name \"\"."},
    // Only the very next line may open a body: after a blank line a "{" is a header of its own.
    {"G\n\n{\nx = 1\n}", 3, "Invalid group name \"{\"."},
    // A "{" on the header line is refused with its line; the body lines then
    // belong to the parent, and the "}" closes nothing. What follows it is still read.
    {"G {\nx = 1\n}\nkept = 2", 1, "Invalid syntax, '{' must stand alone on its line."},
    {"G {\nx = 1\n}\nkept = 2", 3, "Invalid syntax, unexpected '}' found."},
    {"a = 1\n}}}}{{{", 2, "Invalid syntax, unexpected '}' found."},
    {"\n#no/such/file.gvf", 2, "Include 'no/such/file.gvf' could not be read or found."},
    {"global gDup = 1\nglobal gDup = 2", 2, "Global variable 'gDup' already exists and will not be replaced."},
    {"s = \"a\\qb\"", 1, "Invalid escape character in value"},
    // A quote inside a bare word would be saved as a string that never ends.
    {"G a\"b c\"", 1, "Invalid syntax, expected: \"name = \"string\"\""},
    {"f = ~a\"b c\"", 1, "Invalid syntax, expected: \"name = \"string\"\""},
    {"G 0a'b x=y'", 1, "Invalid syntax, expected: \"name = \"string\"\""},
};

}  // namespace

class GvFileTest : public GvfTest {
protected:
    // Parses text as a document of its own; → the load result.
    int parse(const std::string& text, const std::string& name = "doc.gvf")
    {
        // The file has to exist before load reads it. Its name turns up in the log in front of the
        // line number, so the ERRORS test depends on the default "doc.gvf".
        m_doc = memNew(MEM_GVF, gvFile)(writeFile(name, text).c_str());
        return m_doc->load(1);
    }

    void TearDown() override
    {
        memDelete(MEM_GVF, m_doc);
        GvfTest::TearDown();
    }

    std::string dump() { return gvDump(m_doc->root()->group); }

    // A test that deletes the document without parsing again has to set this back to null, or
    // TearDown would delete it a second time.
    gvFile* m_doc = nullptr;
};

TEST_F(GvFileTest, ParsesEveryValueTypeAndGroupShape)
{
    for (const ParseCase& c : VALID) {
        // Frees the document of the previous case before parse overwrites the pointer, which is
        // still null in the first round.
        memDelete(MEM_GVF, m_doc);
        LogCapture log;
        EXPECT_EQ(1, parse(c.text)) << c.text << "\n" << log.plain;
        EXPECT_EQ(c.dump, dump()) << c.text;
        // Leaving off the first letter matches both "Error" and "error".
        EXPECT_EQ(std::string::npos, log.plain.find("rror")) << c.text << "\n" << log.plain;
    }
}

TEST_F(GvFileTest, ReportsEachSyntaxErrorWithItsLine)
{
    for (const ErrorCase& c : ERRORS) {
        memDelete(MEM_GVF, m_doc);
        LogCapture log;
        const int result = parse(c.text);
        const std::string where = "doc.gvf(" + std::to_string(c.line) + "): ";
        EXPECT_NE(std::string::npos, log.plain.find(where + c.message)) << c.text << "\nlog: " << log.plain;
        // A document with syntax errors still counts as loaded, unlike a missing file; only the
        // result 0 tells of the errors.
        EXPECT_TRUE(m_doc->isLoaded()) << c.text;
        // Picks out the entry with the bad escape. Its value is kept without the backslash, "a\qb"
        // becoming aqb, so the tree is checked there and the result left open; the other entries
        // must return 0.
        if (strstr(c.message, "escape"))
            EXPECT_EQ("s=s:\"aqb\"", dump()) << "the string stays";
        else
            EXPECT_EQ(0, result) << c.text;
    }
}

TEST_F(GvFileTest, ValueErrorsSkipOnlyTheirLine)
{
    LogCapture log;
    EXPECT_EQ(0, parse("a = 1\nb=2\nc = [ 1 ]\nd = 4"));
    EXPECT_EQ("a=u:1 d=u:4", dump());
}

TEST_F(GvFileTest, ReplacementThatFailsDropsTheValue)
{
    LogCapture log;
    // V names the same value as v, because names compare without regard to case. When "-x" turns
    // out to be no number, the old value is not restored, so only k remains.
    EXPECT_EQ(0, parse("G\n{\n   v = 1\n   k = 2\n   V = -x\n}"));
    EXPECT_EQ("G(){k=u:2}", dump());
    EXPECT_NE(std::string::npos, log.plain.find("Value 'V' already exists in group, replacing."));
}

TEST_F(GvFileTest, NamesLiveExactlyAsLongAsTheirDocument)
{
    LogCapture log;
    // Repeated names, a replacement, a replacement that fails and a value
    // that fails each hold or give back their references.
    EXPECT_EQ(0,
        parse("H\n{\n   v = 0\n}\nG\n{\n   w = 1\n   w = 2\n   v = 1\n   V = -x\n   bad = [ 1 ]\n"
              "   v = 3\n}"));
    EXPECT_EQ("H(){v=u:0} G(){w=u:2 v=u:3}", dump());
    // findName gives an id of 0 or more for a known name and -1 otherwise. "h" and "W" also show
    // that it ignores case.
    for (const char* name : {"G", "h", "W", "v"})
        EXPECT_LE(0, gvFile::findName(name)) << name;
    EXPECT_EQ(-1, gvFile::findName("bad")) << "a dropped value keeps no name";
    memDelete(MEM_GVF, m_doc);
    m_doc = nullptr;
    for (const char* name : {"G", "H", "w", "v"})
        EXPECT_EQ(-1, gvFile::findName(name)) << name;

    // More distinct names than a parse keeps at hand at once.
    std::string many;
    // Each group brings a new name and a replacement, since W overwrites w. The last one, with i =
    // 9999, ends up with w = 10000.
    for (int i = 0; i < 10000; ++i)
        many += "N" + std::to_string(i) + "\n{\n   w = 0\n   W = " + std::to_string(i + 1) + "\n}\n";
    ASSERT_EQ(1, parse(many));
    const gvValue* last = gvFile::findValue(gvFile::findGroup(m_doc->root(), nullptr, "N9999"), "w", 0, nullptr);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(10000u, last->data.u);
    memDelete(MEM_GVF, m_doc);
    m_doc = nullptr;
    for (const char* name : {"N0", "N5000", "N9999", "w"})
        EXPECT_EQ(-1, gvFile::findName(name)) << name;
}

TEST_F(GvFileTest, EmptyAndMissingFiles)
{
    EXPECT_EQ(1, parse(""));
    EXPECT_TRUE(m_doc->isLoaded());
    gvFile missing(pathOf("nothing.gvf").c_str());
    // A missing file has a result of its own, 17, and is not marked as loaded; a document without
    // a path returns 0.
    EXPECT_EQ(17, missing.load(1));
    EXPECT_FALSE(missing.isLoaded());
    gvFile unnamed(nullptr);
    EXPECT_EQ(0, unnamed.load(1));
}

TEST_F(GvFileTest, IncludesLinkTheIncludedGroups)
{
    writeFile("base.gvf", "shared = 4\nStyle Button\n{\n   w = 10\n}");
    ASSERT_EQ(1, parse("#" + pathOf("base.gvf") + "\nown = 1"));
    EXPECT_EQ("#" + pathOf("base.gvf") + " own=u:1", dump());
    gvGroupLink* style = gvFile::findGroup(m_doc->root(), "Style", "button");
    ASSERT_NE(nullptr, style);
    EXPECT_EQ(-1, style->itemId) << "belongs to the included document";
    int fromInclude = 0;
    // The argument 1 lets the search go on into included documents, and fromInclude reports that
    // the hit came from one. With 0, as in the last check, the same value is not found.
    const gvValue* shared = gvFile::findValue(m_doc->root(), "SHARED", 1, &fromInclude);
    ASSERT_NE(nullptr, shared);
    EXPECT_EQ(4u, shared->data.u);
    EXPECT_EQ(1, fromInclude);
    EXPECT_EQ(nullptr, gvFile::findValue(m_doc->root(), "shared", 0, nullptr));
}

TEST_F(GvFileTest, CyclicIncludesFailInsteadOfRecursing)
{
    // These two files include each other, while self.gvf includes itself. That needs its own full
    // path, known only at run time, so SELF is replaced by the path just before the file is
    // written.
    writeFile("a.gvf", "#" + pathOf("b.gvf") + "\na = 1");
    writeFile("b.gvf", "#" + pathOf("a.gvf") + "\nb = 1");
    const struct {
        const char* file;
        const char* text;
    } cases[] = {{"self.gvf", "x = 1\n#SELF"}, {"a.gvf", nullptr}};
    for (const auto& c : cases) {
        LogCapture log;
        const int handle = m_cache->acquire(pathOf(c.file).c_str());
        gvFile* doc = m_cache->get(handle);
        ASSERT_NE(nullptr, doc);
        if (c.text) {
            std::string text = c.text;
            text.replace(text.find("SELF"), 4, pathOf(c.file));
            writeFile(c.file, text);
        }
        EXPECT_EQ(0, doc->load(1)) << c.file;
        EXPECT_NE(std::string::npos, log.plain.find("through a cycle")) << c.file << "\n" << log.plain;
        m_cache->release(handle);
    }
}

TEST_F(GvFileTest, NestingBeyondTheLimitIsRefused)
{
    std::string text;
    // Goes five levels past the limit. The groups are also left open, so it is the log text that
    // ties the failure to the depth.
    for (int i = 0; i < gvFile::MAX_DEPTH + 5; ++i)
        text += "G\n{\n";
    LogCapture log;
    EXPECT_EQ(0, parse(text));
    EXPECT_NE(std::string::npos, log.plain.find("nested too deeply"));
}

TEST_F(GvFileTest, TextWriterKeepsOrderLayoutAndValues)
{
    const char* text = "// header\r\nglobal gW = 2\r\nname = \"a\\tb\"\r\n"
                       "Dialog Main 3\r\n{\r\n   x = 1\r\n   Inner\r\n   {\r\n      f = [ 0.5, 1e-08 ]\r\n   }\r\n   y "
                       "= ~a/b.png\r\n}\r\n"
                       "Empty\r\n/*\r\nc = T( \"K\" )\r\n*/\r\nz = LEFT | TOP\r\n";
    ASSERT_EQ(1, parse(text));
    // The argument 0 selects the text form, and success is 2 here where load returns 1. The
    // document's own source file is overwritten.
    ASSERT_EQ(2, m_doc->save(0));
    const std::string written = readFile(pathOf("doc.gvf"));
    // Floats are written with up to nine significant digits, enough to restore a 32-bit float
    // exactly: 0.5 stays short, while 1e-08 shows its nearest float, 9.99999994e-09.
    const std::string expected =
        "\xEF\xBB\xBF// header\r\nglobal gW = 2\r\nname = \"a\\tb\"\r\n\r\n"
        "Dialog Main 3\r\n{\r\n   x = 1\r\n\r\n   Inner\r\n   {\r\n      f = [ 0.5, 9.99999994e-09 ]\r\n   }\r\n\r\n"
        "   y = ~a/b.png\r\n}\r\n\r\nEmpty\r\n{\r\n}\r\n\r\n/*\r\n   c = T( \"K\" )\r\n*/\r\n\r\nz = LEFT | TOP\r\n";
    EXPECT_EQ(expected, written);
}

struct Forms {
    int result;
    std::string dump;
    std::string text;
    std::string binary;
};

// Loads bytes into a fresh document with fresh name and global tables, and
// writes it back in both forms.
Forms reload(const std::string& bytes)
{
    // Without this, a name or global left by an earlier document could change how this one reads.
    // No other document may be alive here, since its names live in the tables being destroyed.
    gvFile::destroyTables();
    gvFile::createTables();
    gvFile doc(nullptr);
    Forms out;
    out.result = doc.loadBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 1);
    out.dump = gvDump(doc.root()->group);
    for (int binary = 0; binary < 2; ++binary) {
        unsigned char* data = nullptr;
        size_t size = 0;
        // A fatal ASSERT returns without a value, so it cannot be used in a function that returns
        // one; hence EXPECT.
        EXPECT_EQ(2, doc.saveToMemory(binary, &data, &size));
        (binary ? out.binary : out.text).assign(reinterpret_cast<char*>(data), size);
        memFree(MEM_MAIN, data);
    }
    return out;
}

TEST_F(GvFileTest, EveryDocumentRoundTripsThroughBothForms)
{
    for (const ParseCase& c : VALID) {
        LogCapture log;
        const Forms source = reload(c.text);
        ASSERT_EQ(1, source.result) << c.text;
        // The source itself may log that message for a bare group such as "A". Searching from this
        // length on covers only what the rewritten text causes.
        const size_t sourceLog = log.plain.size();
        const Forms fromText = reload(source.text);
        // An empty group is written with its braces, not as a bare line.
        EXPECT_EQ(std::string::npos, log.plain.find("neither header values", sourceLog)) << source.text;
        EXPECT_EQ(source.dump, fromText.dump) << "text form of: " << c.text << "\n" << source.text;
        EXPECT_EQ(source.text, fromText.text) << c.text;
        const Forms fromBinary = reload(source.binary);
        EXPECT_EQ(1, fromBinary.result) << c.text;
        // The binary data is compared rather than the dump, because line comments have no record
        // in the binary form and are missing from this tree.
        EXPECT_EQ(source.binary, fromBinary.binary) << "binary form of: " << c.text;
        const Forms backToText = reload(fromBinary.text);
        EXPECT_EQ(fromBinary.dump, backToText.dump) << c.text;
        EXPECT_EQ(source.binary, backToText.binary) << "text → binary → text → binary: " << c.text;
        EXPECT_EQ(std::string::npos, log.plain.find("rror")) << c.text << "\n" << log.plain;
    }
}

TEST_F(GvFileTest, DocumentsGiveBackEveryByte)
{
    const MemoryCategory categories[] = {MEM_MAIN, MEM_TEMPORARY, MEM_GVF};
    auto inUse = [&] {
        size_t sum = 0;
        for (MemoryCategory c : categories)
            sum += memoryManager()->counters(c).bytesInUse;
        return sum;
    };
    writeFile("inc.gvf", "Shared\n{\n   k = \"v\"\n}");
    const std::string text = "#" + pathOf("inc.gvf") +
        "\n// c\nG 1 \"h\" T( \"K\" )\n{\n   a = [ 1, 2 ]\n   b = 5i64\n   a = [ 1.5, 2 ]\n"
        "   s = \"x\"\n   f = ~p.png\n   i = LEFT\n   /*\n   q = 1\n   */\n}";
    const size_t before = inUse();
    {
        LogCapture log;
        ASSERT_EQ(1, parse(text));
        // The load that follows reads the binary file written here over the tree already in m_doc,
        // so giving back a former tree is measured along with the final delete.
        EXPECT_EQ(2, m_doc->save(1));
        EXPECT_EQ(1, m_doc->load(1));
        EXPECT_EQ(2, m_doc->save(0));
        memDelete(MEM_GVF, m_doc);
        m_doc = nullptr;
        // Deleting the including document leaves the included one in the cache, where its memory
        // would still count in the second measurement.
        m_cache->garbageCollect(0);  // the included document
    }
    EXPECT_EQ(before, inUse());
}
