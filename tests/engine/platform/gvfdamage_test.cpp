// Damaged text documents: a file cut short inside a group, numbers too big
// for their type, and values a field cannot take are reported with the file
// and line instead of silently read as something else.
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
        {"A\n{\n   /* note\n   x = 1\n", 2},
        {"A\n{\n   x = 1\n}\nB\n{\n}\n", 0},
        {"A\n{\n}\n/* a note never closed\nx = 1\n", 0},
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
    const std::string path = writeFile("doc.gvf", "Group\n{\n   DetailLevel = 99999999999\n   Volume = \"loud\"\n"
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
        {3, "Value 'DetailLevel' is out of its field's range"}, {4, "Value 'Volume' has the wrong type"},
        {5, "Value 'Mute' has the wrong type"},                 {6, "Value 'Name' is not a string"},
        {7, "Value 'Scale' is out of its field's range"},
    };
    for (const auto& r : reports)
        EXPECT_NE(std::string::npos, capture.plain.find(path + "(" + std::to_string(r.line) + "): " + r.text))
            << r.text << "\n" << capture.plain;
    EXPECT_EQ(std::string::npos, capture.plain.find("Fine")) << capture.plain;
    EXPECT_EQ(std::string::npos, capture.plain.find("Missing")) << "a missing value is no fault";
}

}  // namespace
