// A group header's values are known by their place, and in the text form its
// arrays are read as unsigned 32-bit numbers (or bools): text that would be
// read as other numbers is refused, and neither writer writes a header that
// reads back other than it is.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/str.h"
#include "tests/engine/platform/gvfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

class GvfHeaderTest : public GvfTest {
public:
    void SetUp() override
    {
        GvfTest::SetUp();
        newDocument();
    }
    void TearDown() override
    {
        memDelete(MEM_GVF, m_doc);
        GvfTest::TearDown();
    }

    // A document holding the group G with no values yet.
    void newDocument()
    {
        memDelete(MEM_GVF, m_doc);
        m_doc = memNew(MEM_GVF, gvFile)(writeFile("doc.gvf", "G\n{\n}\n").c_str());
        ASSERT_EQ(1, m_doc->load(1));
        m_group = gvFile::findGroup(m_doc->root(), nullptr, "G");
        ASSERT_NE(nullptr, m_group);
    }

    template <class T> void addArray(int type, const std::vector<T>& elements)
    {
        gvValue* v = gvFile::newValue();
        v->name = -1;
        v->type = type;
        v->count = static_cast<uint32_t>(elements.size());
        v->data.ptr = memAlloc(MEM_MAIN, sizeof(T) * elements.size());
        memcpy(v->data.ptr, elements.data(), sizeof(T) * elements.size());
        m_doc->addHeaderValue(m_group, v);
    }
    void addScalar(int type, uint32_t word)
    {
        gvValue* v = gvFile::newValue();
        v->name = -1;
        v->type = type;
        v->count = 1;
        v->data.u = word;
        m_doc->addHeaderValue(m_group, v);
    }
    void addFloat(float f)
    {
        uint32_t word;
        memcpy(&word, &f, sizeof(word));
        addScalar(GVT_FLOAT, word);
    }
    void addText(const char* key)
    {
        gvValue* v = gvFile::newValue();
        v->name = -1;
        v->type = GVT_TEXT;
        v->count = 1;
        v->data.text = strCopy(key);
        m_doc->addHeaderValue(m_group, v);
    }

    // The document written in one form and read back: its picture, or
    // "refused" when it was not written; the log in *log.
    std::string roundTrip(int binary, std::string* log)
    {
        LogCapture capture;
        unsigned char* data = nullptr;
        size_t size = 0;
        const int written = m_doc->saveToMemory(binary, &data, &size);
        std::string picture = "refused";
        if (written == gvFile::RESULT_WRITTEN) {
            gvFile back(nullptr);
            picture = back.loadBuffer(data, size, 1) == 1 ? gvDump(back.root()->group) : "not read";
        }
        memFree(MEM_MAIN, data);
        *log = capture.plain;
        return picture;
    }

    gvFile* m_doc = nullptr;
    gvGroupLink* m_group = nullptr;
};

TEST_F(GvfHeaderTest, HeaderArraysOfSignedOrFractionalNumbersAreRefusedWithTheirLine)
{
    const std::string refused =
        "(1): Invalid syntax, an array in a group header holds whole numbers from 0 up (or true and false) only.";
    const struct {
        const char* text;
        const char* dump;
        bool refused;
    } cases[] = {
        {"G [ -1, -2 ]\n", "G(){}", true},
        {"G [ 1.5, 2.5 ]\n", "G(){}", true},
        {"G [ 1e3, 2 ]\n", "G(){}", true},
        {"G [ 5i64, 6 ]\n", "G(){}", true},
        {"G 1 [ 0, 4294967295 ] -3 2.5 [ true, false ] [ 7, 8 ]\n",
            "G(u:1,u:[0,4294967295],i:-3,f:2.5,b:[true,false],u:[7,8]){}", false},
        // The header's array ends at its own "]": what follows is no part of it.
        {"G [ 1, 2 ] -3\n", "G(u:[1,2],i:-3){}", false},
        {"G [ 1, 2 ]\n{\n   a = [ -1, 2.5 ]\n}\n", "G(u:[1,2]){a=f:[-1,2.5]}", false},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        gvFile doc(writeFile("read.gvf", c.text).c_str());
        EXPECT_EQ(c.refused ? 0 : 1, doc.load(1)) << c.text;
        EXPECT_EQ(c.dump, gvDump(doc.root()->group)) << c.text;
        if (c.refused) {
            EXPECT_NE(std::string::npos, capture.plain.find(pathOf("read.gvf") + refused)) << capture.plain;
            EXPECT_EQ(capture.plain.find("GVFile"), capture.plain.rfind("GVFile")) << "one report: " << capture.plain;
        } else {
            EXPECT_EQ("", capture.plain) << c.text;
        }
    }
}

// Whatever a writer writes as a header reads back as it was; a header it
// cannot write so is not written at all (the old file stays), as a value
// left out would hand its place to the next.
TEST_F(GvfHeaderTest, WritersWriteOnlyHeadersThatReadBackAsTheyAre)
{
    const std::string notWritten = "; the document is not written.";
    const struct {
        const char* what;
        std::function<void(GvfHeaderTest&)> fill;
        const char* binary;  // picture read back from the binary form, or "refused"
        const char* text;  // the same from the text form
        const char* report;  // why a form refused it
    } cases[] = {
        {"a negative element",
            [](GvfHeaderTest& t) {
                t.addArray<int32_t>(GVT_INT32, {-1, 2});
            },
            "G(i:[-1,2]){}", "refused", "Header value 0 of group \"G\" is an array with a number below 0"},
        {"a float array",
            [](GvfHeaderTest& t) {
                t.addArray<float>(GVT_FLOAT, {1.5f, -2.0f});
            },
            "G(f:[1.5,-2]){}", "refused", "Header value 0 of group \"G\" is an array the text form reads back"},
        {"a 64-bit array",
            [](GvfHeaderTest& t) {
                t.addScalar(GVT_UINT32, 4);
                t.addArray<int64_t>(GVT_INT64, {5, 6});
            },
            "G(u:4,l:[5,6]){}", "refused", "Header value 1 of group \"G\" is an array the text form reads back"},
        {"a text before another value",
            [](GvfHeaderTest& t) {
                t.addText("KEY");
                t.addScalar(GVT_UINT32, 3);
            },
            "G(t:\"KEY\",u:3){}", "refused", "Header value 0 of group \"G\" is a text, which the text form"},
        {"a float that is no number",
            [](GvfHeaderTest& t) {
                t.addFloat(NAN);
                t.addScalar(GVT_UINT32, 2);
            },
            "refused", "refused", "Header value 0 of group \"G\" is not a finite number"},
        // Whole numbers from 0 up read back as the same numbers, as a scalar int32 does.
        {"whole numbers from 0 up",
            [](GvfHeaderTest& t) {
                t.addArray<int32_t>(GVT_INT32, {0, 7});
                t.addArray<uint32_t>(GVT_UINT32, {4000000000u, 1});
                t.addArray<uint8_t>(GVT_BOOL, {1, 0});
                t.addScalar(GVT_INT32, static_cast<uint32_t>(-3));
                t.addFloat(2.5f);
                t.addText("KEY");
            },
            "G(i:[0,7],u:[4000000000,1],b:[true,false],i:-3,f:2.5,t:\"KEY\"){}",
            "G(u:[0,7],u:[4000000000,1],b:[true,false],i:-3,f:2.5,t:\"KEY\"){}", ""},
    };
    for (const auto& c : cases) {
        newDocument();
        c.fill(*this);
        std::string binaryLog, textLog;
        EXPECT_EQ(c.binary, roundTrip(1, &binaryLog)) << c.what << "\n" << binaryLog;
        EXPECT_EQ(c.text, roundTrip(0, &textLog)) << c.what << "\n" << textLog;
        const std::string expected = pathOf("doc.gvf") + ": " + c.report;
        for (const std::string* log : {&binaryLog, &textLog}) {
            const bool refused = (log == &binaryLog ? c.binary : c.text) == std::string("refused");
            EXPECT_EQ(refused, log->find(expected) != std::string::npos) << c.what << "\n" << *log;
            EXPECT_EQ(refused, log->find(notWritten) != std::string::npos) << c.what << "\n" << *log;
        }
    }
}

}  // namespace
