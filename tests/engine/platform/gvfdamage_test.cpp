// Damaged text documents: a file cut short inside a group, bytes that are
// no text, stray braces, numbers too big for their type, and values a field
// cannot take are reported with the file and line instead of silently read
// as something else.
#include <cfloat>
#include <cmath>
#include <string>

#include "engine/platform/gvfileiter.h"
#include "tests/engine/platform/gvfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

class GvfDamageTest : public GvfTest {
protected:
    // → the load result; the log in *log.
    int loadText(const std::string& text, std::string* log)
    {
        LogCapture capture;
        GVFileIter it(writeFile("doc.gvf", text).c_str(), GVFileIter::READ);
        const int result = it.load(1);
        *log = capture.plain;
        return result;
    }
};

TEST_F(GvfDamageTest, TextEndingInsideAGroupFailsToLoad)
{
    const struct {
        const char* text;
        int opened;  // line of the "{" reported, 0 for a whole document
    } cases[] = {
        {"Graphics\n{\n   Width = 640\n", 2},
        {"A\n{\n   B\n   {\n      x = 1\n", 4},
        {"A\n{\n   B\n   {\n   }\n   y = 2\n", 2},
        {"A\n{\n   x = 1\n}\nB\n{\n}\n", 0},
        {"A\n", 0},
    };
    for (const auto& c : cases) {
        std::string log;
        const int result = loadText(c.text, &log);
        if (c.opened == 0) {
            EXPECT_EQ(1, result) << c.text;
            EXPECT_EQ(std::string::npos, log.find("ends inside")) << log;
            continue;
        }
        EXPECT_NE(1, result) << c.text;
        const std::string expected = pathOf("doc.gvf") + "(";
        EXPECT_NE(std::string::npos, log.find(expected)) << log;
        EXPECT_NE(std::string::npos, log.find("ends inside the group opened on line " + std::to_string(c.opened)))
            << c.text << log;
        EXPECT_EQ(log.find("ends inside"), log.rfind("ends inside")) << "reported once: " << log;
    }
}

// A zero-filled or otherwise broken file must not load as a whole (empty)
// document: its owner would take it for settings that are all defaults.
TEST_F(GvfDamageTest, GarbageIsRefusedWithItsLine)
{
    const std::string prefs = "Graphics\n{\n   Width = 640\n}\n";
    const struct {
        std::string text;
        int result;
        int line;
        const char* message;
    } cases[] = {
        {std::string(177, '\0'), 0, 1, "Invalid syntax, NUL byte in the text."},
        {prefs + std::string(64, '\0'), 0, 5, "Invalid syntax, NUL byte in the text."},
        {std::string("Graphics\n{\n   Width = 6\0"
                     "40\n}\n",
             29),
            0, 3, "Invalid syntax, NUL byte in the text."},
        {"}}}}{{{", 0, 1, "Invalid syntax, unexpected '}' found."},
        {prefs + "}\n", 0, 5, "Invalid syntax, unexpected '}' found."},
        // Bare words read as a group with nothing in it: kept, but pointed out.
        {"hello world", 1, 1, "Group \"hello world\" has neither header values nor a body."},
        {"hello\n", 1, 1, "Group \"hello\" has neither header values nor a body."},
    };
    for (const auto& c : cases) {
        std::string log;
        EXPECT_EQ(c.result, loadText(c.text, &log)) << c.text;
        const std::string where = pathOf("doc.gvf") + "(" + std::to_string(c.line) + "): ";
        EXPECT_NE(std::string::npos, log.find(where + c.message)) << c.text << "\n" << log;
    }
}

// Braces open and close groups only on lines of their own; a brace inside a
// line, an array never closed, or a float spelled as no finite number is no
// document: refused with the line, the rest still read.
TEST_F(GvfDamageTest, GarbageInsideALineIsRefusedWithItsLine)
{
    const std::string array = "Invalid syntax, expected: \"name = [ value, value, ... ]\"";
    const struct {
        const char* text;
        int line;
        std::string message;
    } cases[] = {
        {"x }}}}{{{", 1, "Invalid syntax, '}' must stand alone on its line."},
        {"x = }}}}{{{", 1, "Invalid syntax, '}' must stand alone on its line."},
        {"a = LEFT } TOP", 1, "Invalid syntax, '}' must stand alone on its line."},
        {"G {", 1, "Invalid syntax, '{' must stand alone on its line."},
        {"ok = 1\nhello world {\n   x = 1\n", 2, "Invalid syntax, '{' must stand alone on its line."},
        {"G \"in quotes {}\" x{", 1, "Invalid syntax, '{' must stand alone on its line."},
        {"f = ~data/{x}.png", 1, "Invalid syntax, '{' must stand alone on its line."},
        {"G\n{ x = 1\n}", 2, "Invalid syntax, '{' must stand alone on its line."},
        {"G\n{\n   x = 1\n}}}}{{{", 4, "Invalid syntax, '}' must stand alone on its line."},
        {"A = [ 1, 2", 1, array},
        {"A = [ 1.5, 2.5,", 1, array},
        {"A = [ 1, 2 ], 3", 1, array},
        {"G [ 1, 2", 1, array},
        {"a = -nan.0", 1, "Invalid syntax, expected: \"name = float\""},
        {"a = -inf.0", 1, "Invalid syntax, expected: \"name = float\""},
        {"a = [ 1.5, -nan.0 ]", 1, "Invalid syntax, expected: \"name = [ float32, float32, ... ]\""},
    };
    for (const auto& c : cases) {
        std::string log;
        EXPECT_EQ(0, loadText(c.text, &log)) << c.text;
        const std::string where = pathOf("doc.gvf") + "(" + std::to_string(c.line) + "): ";
        EXPECT_NE(std::string::npos, log.find(where + c.message)) << c.text << "\n" << log;
    }
    // Braces in quoted text are text; a file of nothing is an empty document.
    const char* const whole[] = {"s = \"{x}\"\nG \"}\" T( \"{KEY}\" )\n{\n}\n", "", "\xEF\xBB\xBF", "// only a note\n"};
    for (const char* text : whole) {
        std::string log;
        EXPECT_EQ(1, loadText(text, &log)) << text;
        EXPECT_EQ("", log) << text;
    }
}

// Text after a number or a value is reported with the line, as a number
// beyond its range is, and the value is kept as read without it.
TEST_F(GvfDamageTest, TextAfterANumberOrAValueIsReportedAndTheValueKept)
{
    const struct {
        const char* text;
        const char* report;
        const char* dump;
    } cases[] = {
        {"a = 0x10", "Number 0x10 has text after it; 0 is kept.", "a=u:0"},
        {"a = 12abc", "Number 12abc has text after it; 12 is kept.", "a=u:12"},
        {"a = -3px", "Number -3px has text after it; -3 is kept.", "a=i:-3"},
        {"a = 1.5f", "Number 1.5f has text after it; 1.5 is kept.", "a=f:1.5"},
        {"a = 0x1.8p3", "Number 0x1.8p3 has text after it; 0 is kept.", "a=f:0"},
        {"a = 5e", "Number 5e has text after it; 5 is kept.", "a=u:5"},
        {"a = 7i64x", "Number 7i64x has text after it; 7 is kept.", "a=l:7"},
        {"a = 99999999999x", "Number 99999999999x has text after it; 4294967295 is kept.", "a=u:4294967295"},
        {"a = [ 1, 2x ]", "Number 2x has text after it; 2 is kept.", "a=u:[1,2]"},
        {"G 5px", "Number 5px has text after it; 5 is kept.", "G(u:5){}"},
        {"a = 5 junk", "Text after the value is ignored: \"junk\".", "a=u:5"},
        {"a = true false", "Text after the value is ignored: \"false\".", "a=b:true"},
        {"a = \"s\"t", "Text after the value is ignored: \"t\".", "a=s:\"s\""},
        {"a = \"s\" t", "Text after the value is ignored: \"t\".", "a=s:\"s\""},
        {"a = [ 1, 2 ] // note", "Text after the value is ignored: \"// note\".", "a=u:[1,2]"},
        {"a = T( \"K\" ) x", "Text after the value is ignored: \"x\".", "a=t:\"K\""},
        {"global gTail = 1 x", "Text after the value is ignored: \"x\".", "global gTail=u:1"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        gvFile doc(writeFile("doc.gvf", c.text).c_str());
        EXPECT_EQ(1, doc.load(1)) << c.text;
        EXPECT_NE(std::string::npos, capture.plain.find(pathOf("doc.gvf") + "(1): " + c.report)) << c.text << "\n"
                                                                                                 << capture.plain;
        EXPECT_EQ(c.dump, gvDump(doc.root()->group)) << c.text;
    }
    // What the writer writes, and the blanks and commas around it, is no text after anything.
    const char* const clean =
        "a = 5,\nb = 5 ,\nc = [ 1, 2 ]\nd = [ 1,2 ]\ne = 1e5\nf = -4e+2\ng = 5i64\n"
        "h = T( \"K\" )\ni = \"s\"\nj = 3.40282347e+38\nk = [ 1.5, -2.0e-3 ]\nG 1 \"h\" [ 1, 2 ]\n";
    std::string log;
    EXPECT_EQ(1, loadText(clean, &log));
    EXPECT_EQ("", log);
}

// A float that is no finite number has no spelling in the text form. One a
// computation put into a named value is left out of either form (its
// setting reads back as its default), and a field never takes one.
TEST_F(GvfDamageTest, FloatsThatAreNoFiniteNumberAreLeftOutOfBothFormsAndNoFieldTakesThem)
{
    const std::string path =
        writeFile("doc.gvf", "G 1.5 2\n{\n   f = 0.5\n   a = [ 1.5, 2.5 ]\n   global gFloat = 0.5\n   k = 3\n}\n");
    GVFileIter it(path.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, it.load(1));
    ASSERT_EQ(1, it.beginGroup("G"));
    gvFile::findGlobal("gFloat")->data.f = -INFINITY;
    it.setMode(GVFileIter::WRITE);
    float f = INFINITY;
    float a[2] = {1.5f, NAN};
    it.valueFloat("f", &f, 0.0f);
    it.valueFloatArray("a", 2, a, nullptr);

    it.setMode(GVFileIter::READ);
    LogCapture read;
    float value = 0, values[2] = {};
    EXPECT_EQ(GVFileIter::DEFAULTS, it.valueFloat("f", &value, 0.7f));
    EXPECT_EQ(0.7f, value);
    EXPECT_EQ(GVFileIter::DEFAULTS, it.valueFloatArray("a", 2, values, nullptr));
    EXPECT_NE(std::string::npos, read.plain.find("Value 'f' is out of its field's range")) << read.plain;
    EXPECT_NE(std::string::npos, read.plain.find("Value 'a' is out of its field's range")) << read.plain;

    for (int binary = 0; binary < 2; ++binary) {
        LogCapture capture;
        unsigned char* data = nullptr;
        size_t size = 0;
        ASSERT_EQ(gvFile::RESULT_WRITTEN, it.document()->saveToMemory(binary, &data, &size));
        for (const char* report :
            {"Value 'f' is not a finite number; it is left out.", "Value 'a' is not a finite number; it is left out.",
                "Value 'gFloat' is not a finite number; it is left out."})
            EXPECT_NE(std::string::npos, capture.plain.find(path + ": " + report)) << binary << "\n" << capture.plain;
        gvFile back(nullptr);
        EXPECT_EQ(1, back.loadBuffer(data, size, 1)) << binary;
        EXPECT_EQ("G(f:1.5,u:2){k=u:3}", gvDump(back.root()->group)) << binary;
        memFree(MEM_MAIN, data);
    }
}

// A comment never closed, one bad line, or a brace in comment text: each
// is reported once with its own line (or not at all, for a comment), and
// the lines after it are read where they stand.
TEST_F(GvfDamageTest, CommentsAndBadLinesAreReportedOnceWithTheirLine)
{
    const struct {
        const char* text;
        int result;
        const char* report;  // "(line): message", or empty for a silent load
        const char* dump;
    } cases[] = {
        {"A\n{\n}\n/* a note never closed\nx = 1\n", 0, "(5): The comment opened on line 4 is never closed",
            "A(){} /*{x=u:1}"},
        {"A\n{\n   /* note\n   x = 1\n", 0, "(4): The comment opened on line 3 is never closed", "A(){/*{x=u:1}}"},
        {"A\n{\n   /* note\n}\nB = 1\n", 0, "(4): The comment opened on line 3 is never closed", "A(){/*{} B=u:1}"},
        {"/*\n   x = 1\n*/\ny = 2\n", 1, "", "/*{x=u:1} y=u:2"},
        {"/* a note { */\nx = 1\n", 1, "", "/*{} x=u:1"},
        {"/**/\nx = 1\n", 1, "", "/*{} x=u:1"},
        {"B = 2 // see {here}\n", 1, "(1): Text after the value is ignored: \"// see {here}\".", "B=u:2"},
        {"B = 2 /* { */\n", 1, "(1): Text after the value is ignored: \"/* { */\".", "B=u:2"},
        {"s = \"{\" // }\n", 1, "(1): Text after the value is ignored: \"// }\".", "s=s:\"{\""},
        {"x = 1 } // {\n", 0, "(1): Invalid syntax, '}' must stand alone on its line.", ""},
        {"a = x//{y}\n", 0, "(1): Invalid syntax, '{' must stand alone on its line.", ""},
        {"A\n{\n   x = [ 1, 2\n   y = 2\n   B\n   {\n      z = 1\n   }\n   w = 3\n}\nC = 4\n", 0,
            "(3): Invalid syntax, expected: \"name = [ value, value, ... ]\"", "A(){y=u:2 B(){z=u:1} w=u:3} C=u:4"},
        {"A\n{\n   B 'x'\n   {\n      z = 1\n   }\n   w = 3\n}\n", 0,
            "(3): Invalid syntax, expected: \"name = \"string\"\"", "A(){B(){z=u:1} w=u:3}"},
        {"A\n{\n   s = \"open\n   B\n   {\n   }\n}\nC = 4\n", 0,
            "(3): Invalid syntax, missing ( \" ) before end of line.", "A(){B(){}} C=u:4"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        gvFile doc(writeFile("doc.gvf", c.text).c_str());
        EXPECT_EQ(c.result, doc.load(1)) << c.text;
        if (c.dump[0]) {
            EXPECT_EQ(c.dump, gvDump(doc.root()->group)) << c.text;
        }
        const std::string where = pathOf("doc.gvf");
        size_t reports = 0;
        for (const std::string& line : capture.lines())
            reports += line.find(where + "(") != std::string::npos;
        if (!c.report[0]) {
            EXPECT_EQ("", capture.plain) << c.text;
            continue;
        }
        EXPECT_EQ(1u, reports) << c.text << "\n" << capture.plain;
        EXPECT_NE(std::string::npos, capture.plain.find(where + c.report)) << c.text << "\n" << capture.plain;
    }
}

// A stray "}" no longer ends the document: the value lines after it are
// still read.
TEST_F(GvfDamageTest, ValuesAfterAStrayBraceAreStillRead)
{
    LogCapture capture;
    GVFileIter it(writeFile("doc.gvf", "A\n{\n   x = 1\n}\n}\ny = 2\n").c_str(), GVFileIter::READ);
    EXPECT_EQ(0, it.load(1));
    int32_t y = 0;
    EXPECT_EQ(GVFileIter::READ, it.valueInt32("y", &y, 0)) << capture.plain;
    EXPECT_EQ(2, y);
}

// Arrays, 64-bit numbers and floats beyond their range are reported per
// number with the line, and kept at the edge instead of wrapping.
TEST_F(GvfDamageTest, ArrayWideAndFloatNumbersBeyondRangeAreReportedAndKeptAtTheEdge)
{
    const std::string path = writeFile("doc.gvf",
        "a = [ -2147483649, 4294967296 ]\n"
        "u = [ 1, 4294967296 ]\n"
        "w = 99999999999999999999i64\n"
        "n = -99999999999999999999i64\n"
        "l = [ 1i64, 99999999999999999999 ]\n"
        "f = 1e50\n"
        "g = [ 1.5, -1e50 ]\n"
        "ok = [ 2147483647, -2147483648 ]\n"
        "nan = -nan.5\n");
    LogCapture capture;
    GVFileIter it(path.c_str(), GVFileIter::READ);
    EXPECT_EQ(0, it.load(1)) << "-nan.5 is no number";
    const struct {
        int line;
        const char* text;
    } reports[] = {
        {1, "Number -2147483649 is out of range for 32 bits; -2147483648 is kept."},
        {1, "Number 4294967296 is out of range for 32 bits; 2147483647 is kept."},
        {2, "Number 4294967296 is out of range for 32 bits; 4294967295 is kept."},
        {3, "Number 99999999999999999999i64 is out of range for 64 bits; 9223372036854775807 is kept."},
        {4, "Number -99999999999999999999i64 is out of range for 64 bits; -9223372036854775808 is kept."},
        {5, "Number 99999999999999999999 is out of range for 64 bits; 9223372036854775807 is kept."},
        {6, "Number 1e50 is out of range for a float"},
        {7, "Number -1e50 is out of range for a float"},
        {9, "Invalid syntax, expected: \"name = float\""},
    };
    for (const auto& r : reports)
        EXPECT_NE(std::string::npos, capture.plain.find(path + "(" + std::to_string(r.line) + "): " + r.text))
            << r.text << "\n"
            << capture.plain;
    EXPECT_EQ(std::string::npos, capture.plain.find("(8)")) << "both 32-bit edges fit";

    int32_t a[2] = {};
    EXPECT_EQ(GVFileIter::READ, it.valueInt32Array("a", 2, a, nullptr));
    EXPECT_EQ(INT32_MIN, a[0]);
    EXPECT_EQ(INT32_MAX, a[1]) << "not the wrapped 0";
    uint32_t u[2] = {};
    EXPECT_EQ(GVFileIter::READ, it.valueUInt32Array("u", 2, u, nullptr));
    EXPECT_EQ(UINT32_MAX, u[1]);
    int64_t w = 0, n = 0, l[2] = {};
    EXPECT_EQ(GVFileIter::READ, it.valueInt64("w", &w, 0));
    EXPECT_EQ(INT64_MAX, w);
    EXPECT_EQ(GVFileIter::READ, it.valueInt64("n", &n, 0));
    EXPECT_EQ(INT64_MIN, n);
    EXPECT_EQ(GVFileIter::READ, it.valueInt64Array("l", 2, l, nullptr));
    EXPECT_EQ(INT64_MAX, l[1]);
    float f = 0, g[2] = {};
    EXPECT_EQ(GVFileIter::READ, it.valueFloat("f", &f, 0));
    EXPECT_EQ(FLT_MAX, f) << "an infinity would be written back as a word";
    EXPECT_EQ(GVFileIter::READ, it.valueFloatArray("g", 2, g, nullptr));
    EXPECT_EQ(-FLT_MAX, g[1]);
}

TEST_F(GvfDamageTest, NumbersBeyondTheirTypeAreReportedAndKeptAtItsEdge)
{
    const std::string path = writeFile("doc.gvf", "a = 5\nbig = 99999999999\nlow = -99999999999\nedge = 4294967295\n");
    LogCapture capture;
    GVFileIter it(path.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, it.load(1));
    EXPECT_NE(std::string::npos, capture.plain.find(path + "(2): Number 99999999999 is out of range")) << capture.plain;
    EXPECT_NE(std::string::npos, capture.plain.find(path + "(3): Number -99999999999 is out of range"))
        << capture.plain;
    EXPECT_EQ(std::string::npos, capture.plain.find("(4)")) << "the largest 32-bit number fits";
    uint32_t u = 0;
    EXPECT_EQ(GVFileIter::READ, it.valueUInt32("big", &u, 7));
    EXPECT_EQ(4294967295u, u) << "not the wrapped 1215752191";
    int32_t i = 0;
    EXPECT_EQ(GVFileIter::READ, it.valueInt32("low", &i, 7));
    EXPECT_EQ(INT32_MIN, i);
}

// A field that cannot take the stored value gets its default, and the log
// says which value, in which file and on which line.
TEST_F(GvfDamageTest, ValuesAFieldCannotTakeAreReportedWithFileAndLine)
{
    const std::string path = writeFile("doc.gvf",
        "Group\n{\n   DetailLevel = 99999999999\n   Volume = \"loud\"\n"
        "   Mute = 1\n   Name = 5\n   Scale = 1.0e20\n   Fine = 3\n}\n");
    GVFileIter it(path.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, it.load(1));
    ASSERT_EQ(1, it.beginGroup("Group"));
    LogCapture capture;
    int32_t detail = 0;
    EXPECT_EQ(GVFileIter::DEFAULTS, it.valueInt32("DetailLevel", &detail, 5));
    EXPECT_EQ(5, detail);
    float volume = 0;
    EXPECT_EQ(GVFileIter::DEFAULTS, it.valueFloat("Volume", &volume, 0.8f));
    EXPECT_EQ(0.8f, volume);
    bool mute = true;
    EXPECT_EQ(GVFileIter::DEFAULTS, it.valueBool("Mute", &mute, false));
    char* name = nullptr;
    EXPECT_EQ(GVFileIter::DEFAULTS, it.valueString("Name", &name, "Player"));
    memFree(MEM_MAIN, name);
    int32_t scale = 0;
    EXPECT_EQ(GVFileIter::DEFAULTS, it.valueInt32("Scale", &scale, 1));
    int32_t fine = 0;
    EXPECT_EQ(GVFileIter::READ, it.valueInt32("Fine", &fine, 1));
    EXPECT_EQ(3, fine);
    int32_t missing = 0;
    EXPECT_EQ(GVFileIter::DEFAULTS, it.valueInt32("Missing", &missing, 4));
    const struct {
        int line;
        const char* text;
    } reports[] = {
        {3, "Value 'DetailLevel' is out of its field's range"},
        {4, "Value 'Volume' has the wrong type"},
        {5, "Value 'Mute' has the wrong type"},
        {6, "Value 'Name' is not a string"},
        {7, "Value 'Scale' is out of its field's range"},
    };
    for (const auto& r : reports)
        EXPECT_NE(std::string::npos, capture.plain.find(path + "(" + std::to_string(r.line) + "): " + r.text))
            << r.text << "\n"
            << capture.plain;
    EXPECT_EQ(std::string::npos, capture.plain.find("Fine")) << capture.plain;
    EXPECT_EQ(std::string::npos, capture.plain.find("Missing")) << "a missing value is no fault";
}

// A number that names something takes no float: 2.7 cut to 2 is another
// player. The plain read keeps cutting it, as every other field does.
TEST_F(GvfDamageTest, AWholeNumberReadTakesNoFloat)
{
    const std::string path = writeFile("ids.gvf", "Group\n{\n   Id = 2.7\n   Other = 3\n   Round = 2.0\n}\n");
    GVFileIter it(path.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, it.load(1));
    ASSERT_EQ(1, it.beginGroup("Group"));
    LogCapture capture;
    const struct {
        const char* name;
        int result;
        uint32_t value;
    } cases[] = {
        {"Id", GVFileIter::DEFAULTS, 9},
        {"Round", GVFileIter::DEFAULTS, 9},
        {"Other", GVFileIter::READ, 3},
        {"Missing", GVFileIter::DEFAULTS, 9},
    };
    for (const auto& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(c.result, it.valueWholeUInt32(c.name, &value, 9)) << c.name;
        EXPECT_EQ(c.value, value) << c.name;
    }
    EXPECT_NE(std::string::npos, capture.plain.find(path + "(3): Value 'Id' is a float where a whole number belongs"))
        << capture.plain;
    EXPECT_EQ(std::string::npos, capture.plain.find("Missing")) << capture.plain;
    uint32_t cut = 0;
    EXPECT_EQ(GVFileIter::READ, it.valueUInt32("Id", &cut, 9));
    EXPECT_EQ(2u, cut);
}

}  // namespace
