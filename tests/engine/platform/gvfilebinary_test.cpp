/*
 * Checks the binary form of documents: the bytes the writer puts out, and how the reader takes
 * data that is well formed, cut short, altered or out of range. le32 and MAGIC build bytes by
 * hand, binaryOf makes them from text, and loadBytes and saveBytes move them through gvFile in
 * memory. Results are judged by the dumped tree, the captured log and, in some tests, a second
 * load of what was saved. Documents are local variables, so their scope decides when their names
 * are given back.
 */
#include <string>

#include "engine/platform/gvfile.h"
#include "tests/engine/platform/gvfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

typedef std::string Bytes;

// The data itself tells loadBuffer which form it has, so binaryOf can pass text through the same
// helper.
int loadBytes(gvFile& doc, const Bytes& bytes)
{
    return doc.loadBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 1);
}

Bytes saveBytes(gvFile& doc, int binary)
{
    unsigned char* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(2, doc.saveToMemory(binary, &data, &size));
    Bytes out(reinterpret_cast<char*>(data), size);
    memFree(MEM_MAIN, data);
    return out;
}

Bytes binaryOf(const std::string& text)
{
    gvFile doc(nullptr);
    EXPECT_EQ(1, loadBytes(doc, text)) << text;
    return saveBytes(doc, 1);
}

// Lowest byte first: 300, or 0x12C, becomes 2C 01 00 00. The brace list keeps zero bytes, whereas
// a plain string literal would be cut at the first one.
Bytes le32(uint32_t v)
{
    return Bytes {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// The seven bytes are \x01, "GVF" and "002"; the escape ends after 01 because G is no hex digit.
// The byte that follows them in a document is the width of its element counts.
const Bytes MAGIC("\x01GVF002", 7);

}  // namespace

typedef GvfTest GvFileBinaryTest;

TEST_F(GvFileBinaryTest, WritesTheDocumentedLayout)
{
    // After the magic come the count width 1 and a table of two names, G as index 0 and a as index
    // 1. \x11 opens a group by name and type index, with ~0u for none. Each \x13 is a value with
    // name index, type, count and data: the header value 5 has no name, a = 1 has index 1. \x12
    // closes the group, and the line comment leaves no bytes.
    const Bytes expected = MAGIC + "\x01" + le32(2) + le32(1) + "G" + le32(1) + "a" + le32(~0u) + le32(~0u) + "\x11" +
        le32(0) + le32(~0u) + "\x13" + le32(~0u) + "\x02\x01" + le32(5) + "\x13" + le32(1) + "\x02\x01" + le32(1) +
        "\x12";
    EXPECT_EQ(expected, binaryOf("// dropped\nG 5\n{\n   a = 1\n}"));
}

TEST_F(GvFileBinaryTest, CountWidthFollowsTheLargestArray)
{
    // The width must hold the largest count in the document: 255 still fits one byte, 300 needs
    // two, and 70000 is above 65535 and takes four.
    const struct {
        int elements;
        char width;
    } cases[] = {{1, 1}, {255, 1}, {300, 2}, {70000, 4}};
    for (const auto& c : cases) {
        // A single element is written as a plain value, because the text reader refuses an array
        // such as [ 1 ].
        std::string text = c.elements == 1 ? "a = 7" : "a = [ 1";
        for (int i = 1; i < c.elements; ++i)
            text += ", 2";
        if (c.elements > 1)
            text += " ]";
        const Bytes bytes = binaryOf(text);
        ASSERT_GT(bytes.size(), 8u);
        EXPECT_EQ(c.width, bytes[7]) << c.elements << " elements";
        gvFile back(nullptr);
        ASSERT_EQ(1, loadBytes(back, bytes));
        EXPECT_EQ(uint32_t(c.elements), gvFile::findValue(back.root(), "a", 0, nullptr)->count);
    }
}

TEST_F(GvFileBinaryTest, ForeignMagicFailsAndIsNotReadAsText)
{
    LogCapture log;
    gvFile doc(nullptr);
    // Apart from the last digit of the magic this is an empty document in good form: width 1, no
    // names, and a root without name or type. The magic alone must make it fail.
    EXPECT_EQ(0, loadBytes(doc, Bytes("\x01GVF001\x01", 8) + le32(0) + le32(~0u) + le32(~0u)));
    EXPECT_EQ("", gvDump(doc.root()->group));
    EXPECT_NE(std::string::npos, log.plain.find("File is corrupt."));
}

TEST_F(GvFileBinaryTest, IdentifierNamingARegisteredGlobalBecomesAReference)
{
    // No gLater is registered yet, so the value is saved as an identifier. It becomes a reference
    // only on reading, while the document globals is alive and has registered the name.
    const Bytes bytes = binaryOf("v = gLater");
    gvFile globals(nullptr);
    ASSERT_EQ(1, loadBytes(globals, "global gLater = 3"));
    gvFile doc(nullptr);
    ASSERT_EQ(1, loadBytes(doc, bytes));
    EXPECT_EQ("v=g:gLater", gvDump(doc.root()->group));
}

TEST_F(GvFileBinaryTest, FileWithoutRegisteredPathReadsBackAsNone)
{
    gvFile doc(nullptr);
    gvValue* v = gvFile::newValue();
    // intern takes a reference to the name on behalf of the value, and addValue hands the value to
    // doc, so the test frees neither.
    v->name = gvFile::intern("f");
    v->type = GVT_FILE;
    v->data.fileId = 4000;  // no path registered under it
    doc.addValue(doc.root(), v);
    const Bytes bytes = saveBytes(doc, 1);
    EXPECT_NE(std::string::npos, bytes.find(Bytes("\x08\x01", 2) + le32(0)));
    gvFile back(nullptr);
    ASSERT_EQ(1, loadBytes(back, bytes));
    EXPECT_EQ(-1, gvFile::findValue(back.root(), "f", 0, nullptr)->data.fileId);
}

TEST_F(GvFileBinaryTest, DuplicateNamedValueIsReplacedInPlace)
{
    // The records give a = 1, b = 2 and then a again, as type 1 with all bits set, which is -1.
    // The third takes the place of the first, so a still comes before b, and the load returns 1 in
    // spite of the logged message.
    const Bytes bytes = MAGIC + "\x01" + le32(2) + le32(1) + "a" + le32(1) + "b" + le32(~0u) + le32(~0u) + "\x13" +
        le32(0) + "\x02\x01" + le32(1) + "\x13" + le32(1) + "\x02\x01" + le32(2) + "\x13" + le32(0) + "\x01\x01" +
        le32(~0u);
    LogCapture log;
    gvFile doc(nullptr);
    EXPECT_EQ(1, loadBytes(doc, bytes));
    EXPECT_EQ("a=i:-1 b=u:2", gvDump(doc.root()->group));
    EXPECT_NE(std::string::npos, log.plain.find("Value 'a' already exists in group, replacing."));
}

// The reader holds the names of its table while it reads and counts the
// references it hands out; every name must end with exactly the references
// its holders have, also when a replaced value gives its reference back
// before the reader has counted it.
TEST_F(GvFileBinaryTest, NamesLiveExactlyAsLongAsTheirHolders)
{
    const auto name = [](const std::string& text) { return le32(uint32_t(text.size())) + text; };
    // Names: 0 G, 1 a, 2 H, 3 unused.
    const Bytes bytes = MAGIC + "\x01" + le32(4) + name("G") + name("a") + name("H") + name("unused") + le32(~0u) +
        le32(~0u) +
        // G { a = 1, then a = an identifier the text form cannot hold, dropped with it }
        "\x11" + le32(0) + le32(~0u) + "\x13" + le32(1) + "\x02\x01" + le32(1) + "\x13" + le32(1) + "\x09" +
        name("\"") + "\x12" +
        // H { a = 3 }
        "\x11" + le32(2) + le32(~0u) + "\x13" + le32(1) + "\x02\x01" + le32(3) + "\x12";
    LogCapture log;
    {
        gvFile doc(nullptr);
        EXPECT_EQ(1, loadBytes(doc, bytes));
        // The refused identifier takes the value it was to replace down with it, so G is empty,
        // while H must still hold the name a.
        EXPECT_EQ("G(){} H(){a=u:3}", gvDump(doc.root()->group));
        gvGroupLink* h = gvFile::findGroup(doc.root(), nullptr, "H");
        ASSERT_NE(nullptr, h);
        const gvValue* a = gvFile::findValue(h, "a", 0, nullptr);
        ASSERT_NE(nullptr, a);
        EXPECT_STREQ("a", gvFile::nameOf(a->name));
        EXPECT_EQ(a->name, gvFile::findName("A"));
        EXPECT_EQ(-1, gvFile::findName("unused"));
        {
            // Takes the same names again and gives them back at the end of this block; one release
            // too many would take them away from doc.
            gvFile second(nullptr);
            EXPECT_EQ(1, loadBytes(second, bytes));
        }
        EXPECT_STREQ("a", gvFile::nameOf(a->name)) << "the first document still holds it";
        EXPECT_NE(-1, gvFile::findName("G"));
    }
    for (const char* gone : {"G", "a", "H"})
        EXPECT_EQ(-1, gvFile::findName(gone)) << gone;
}

// A missing include fails the load without calling the file corrupt, and the
// records after it are still read.
TEST_F(GvFileBinaryTest, MissingIncludeInAGroupFailsButReadingGoesOn)
{
    const std::string missing = pathOf("missing.gvf");
    const Bytes bytes = MAGIC + "\x01" + le32(2) + le32(1) + "G" + le32(1) + "v" + le32(~0u) + le32(~0u) + "\x11" +
        le32(0) + le32(~0u) + "\x14" + le32(uint32_t(missing.size())) + missing + "\x12" + "\x13" + le32(1) +
        "\x02\x01" + le32(7);
    LogCapture log;
    gvFile doc(nullptr);
    EXPECT_EQ(0, loadBytes(doc, bytes));
    EXPECT_EQ("G(){} v=u:7", gvDump(doc.root()->group));
    EXPECT_EQ(std::string::npos, log.plain.find("corrupt")) << log.plain;
}

// Names longer than a table key are cut to it, so they are found and freed
// under the key they were stored with.
TEST_F(GvFileBinaryTest, OverlongNamesAreCutToTheKeySize)
{
    const std::string longName(300, 'n');
    const Bytes bytes = MAGIC + "\x01" + le32(1) + le32(300) + longName + le32(~0u) + le32(~0u) + "\x13" + le32(0) +
        "\x02\x01" + le32(7);
    // Each document dies at the end of its round. A name freed under another key than the one it
    // was stored with would be left behind and show up in the check after the loop.
    for (int pass = 0; pass < 2; ++pass) {
        gvFile doc(nullptr);
        ASSERT_EQ(1, loadBytes(doc, bytes));
        const gvValue* v = gvFile::findValue(doc.root(), longName.c_str(), 0, nullptr);
        ASSERT_NE(nullptr, v) << "pass " << pass;
        EXPECT_EQ(255u, strlen(gvFile::nameOf(v->name)));
    }
    // Takes one reference to the cut name and gives it back. Had either round left a reference
    // behind, the name would outlive this release.
    const int id = gvFile::intern(longName.substr(0, 255).c_str());
    EXPECT_EQ(1, id >= 0);
    gvFile::releaseName(id);
    EXPECT_EQ(-1, gvFile::findName(longName.c_str())) << "the last reference removed the name";
}

// A name the text form cannot hold would make a converted file that no longer
// loads: refused as the text reader refuses it.
TEST_F(GvFileBinaryTest, NamesTheTextFormCannotHoldAreRefused)
{
    const auto table = [](const std::string& name) { return le32(1) + le32(uint32_t(name.size())) + name; };
    const Bytes root = le32(~0u) + le32(~0u);
    const struct {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"value name with a space", MAGIC + "\x01" + table("a b") + root + "\x13" + le32(0) + "\x02\x01" + le32(1),
            "Invalid value name."},
        {"value name starting with a digit",
            MAGIC + "\x01" + table("1x") + root + "\x13" + le32(0) + "\x02\x01" + le32(1), "Invalid value name."},
        {"value named like a boolean", MAGIC + "\x01" + table("TRUE") + root + "\x13" + le32(0) + "\x02\x01" + le32(1),
            "Invalid value name."},
        {"global name with a line feed",
            MAGIC + "\x01" + table("g\nh") + root + "\x15" + le32(0) + "\x02\x01" + le32(1) + "\x00",
            "Invalid value name."},
        {"group name with a brace", MAGIC + "\x01" + table("G{") + root + "\x11" + le32(0) + le32(~0u) + "\x12\x12",
            "Invalid group name \"G{\"."},
        {"group without a name", MAGIC + "\x01" + le32(0) + root + "\x11" + le32(~0u) + le32(~0u) + "\x12\x12",
            "Invalid group name \"\"."},
        {"group type with a dash",
            MAGIC + "\x01" + le32(2) + le32(1) + "G" + le32(3) + "T-1" + root + "\x11" + le32(0) + le32(1) + "\x12\x12",
            "Invalid group type \"T-1\"."},
    };
    for (const auto& c : cases) {
        LogCapture log;
        gvFile doc(nullptr);
        EXPECT_EQ(0, loadBytes(doc, c.bytes)) << c.what;
        // Corrupt data returns 0 as well, so the message is what shows that the name was refused.
        EXPECT_NE(std::string::npos, log.plain.find(c.message)) << c.what << "\n" << log.plain;
    }
}

// Values the text form cannot hold as bare words are dropped, so the
// converted document loads again (found by fuzzing).
TEST_F(GvFileBinaryTest, ValuesTheTextFormCannotHoldAreDropped)
{
    // Holds everything up to the value itself: the single name v, the root and the start of a
    // value record. Each case continues with the type byte.
    const Bytes head = MAGIC + "\x01" + le32(1) + le32(1) + "v" + le32(~0u) + le32(~0u) + "\x13" + le32(0);
    const auto text = [](const std::string& t) { return le32(uint32_t(t.size())) + t; };
    // As bare words in text these would be read as something else or fail: TRUE as a boolean, "-x"
    // as a broken integer, "[x" as an array. In the last case the first element, 0x3F800000, is an
    // ordinary 1.0; one element that is not finite drops the whole array.
    const struct {
        const char* what;
        Bytes value;
        const char* message;
    } cases[] = {
        {"file path with a line feed", "\x08\x01" + text("d\nta/a.ofx"), "Invalid file path"},
        {"file path with a space", "\x08\x01" + text("a b.ofx"), "Invalid file path"},
        {"file path with a quote", "\x08\x01" + text("a\"b"), "Invalid file path"},
        {"identifier opening an array", "\x09" + text("[x"), "Invalid value"},
        {"identifier read as a boolean", "\x09" + text("TRUE"), "Invalid value"},
        {"identifier read as a number", "\x09" + text("-x"), "Invalid value"},
        {"empty identifier", "\x09" + text(""), "Invalid value"},
        {"identifier with a quote", "\x09" + text("a\"b"), "Invalid value"},
        {"identifier with a brace", "\x09" + text("a}b"), "Invalid value"},
        {"file path with a brace", "\x08\x01" + text("a{b"), "Invalid file path"},
        // The text form has no spelling for a float that is no finite number.
        {"NaN", "\x03\x01" + le32(0x7FC00000), "Value 'v' is not a finite number; it is dropped."},
        {"infinity", "\x03\x01" + le32(0x7F800000), "Value 'v' is not a finite number; it is dropped."},
        {"array holding minus infinity", "\x03\x02" + le32(0x3F800000) + le32(0xFF800000),
            "Value 'v' is not a finite number; it is dropped."},
    };
    for (const auto& c : cases) {
        LogCapture log;
        gvFile doc(nullptr);
        loadBytes(doc, head + c.value + "\x12");
        EXPECT_NE(std::string::npos, log.plain.find(c.message)) << c.what << "\n" << log.plain;
        EXPECT_EQ("", gvDump(doc.root()->group)) << c.what;
        gvFile back(nullptr);
        EXPECT_EQ(1, loadBytes(back, saveBytes(doc, 0))) << c.what;
    }
}

TEST_F(GvFileBinaryTest, HostileCountsAndLengthsAreRefused)
{
    const Bytes root = le32(~0u) + le32(~0u);
    // Some sizes are chosen so that 32-bit arithmetic would hide them: 0x40000000 elements of four
    // bytes make 2^32, which wraps to 0, and adding 0xFFFFFFF0 to an offset gives a smaller one.
    // ~0u is -1 when the name count is read as signed.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"name count beyond the data", MAGIC + "\x01" + le32(0x7FFFFFFF)},
        {"negative name count", MAGIC + "\x01" + le32(~0u)},
        {"name length beyond the data", MAGIC + "\x01" + le32(1) + le32(0xFFFFFFF0u) + "abc"},
        {"array count beyond the data",
            MAGIC + "\x04" + le32(0) + root + "\x13" + le32(~0u) + "\x01" + le32(0x40000000)},
        {"string length beyond the data",
            MAGIC + "\x01" + le32(0) + root + "\x13" + le32(~0u) + "\x05\x01" + le32(1000) + "x"},
        {"name index outside the table", MAGIC + "\x01" + le32(0) + root + "\x13" + le32(3) + "\x02\x01" + le32(1)},
        {"unknown record", MAGIC + "\x01" + le32(0) + root + "\x33"},
        {"unknown scalar type", MAGIC + "\x01" + le32(0) + root + "\x13" + le32(~0u) + "\x0A\x01"},
        // Type bytes whose low bits name a known type.
        {"unknown array type", MAGIC + "\x01" + le32(0) + root + "\x13" + le32(~0u) + "\x21\x02" + le32(1) + le32(2)},
        {"unknown type over a string array", MAGIC + "\x01" + le32(0) + root + "\x13" + le32(~0u) + "\x25\x02"},
        {"group without its end", MAGIC + "\x01" + le32(0) + root + "\x11" + root},
        {"global without a name", MAGIC + "\x01" + le32(0) + root + "\x15" + le32(~0u) + "\x02\x01" + le32(1) + "\x00"},
        {"global without its flag",
            MAGIC + "\x01" + le32(1) + le32(1) + "g" + root + "\x15" + le32(0) + "\x02\x01" + le32(1)},
    };
    for (const auto& c : cases) {
        LogCapture log;
        gvFile doc(nullptr);
        EXPECT_EQ(0, loadBytes(doc, c.bytes)) << c.what;
        EXPECT_NE(std::string::npos, log.plain.find("File is corrupt.")) << c.what;
    }
}

TEST_F(GvFileBinaryTest, NestingBeyondTheLimitIsRefused)
{
    Bytes bytes = MAGIC + "\x01" + le32(0) + le32(~0u) + le32(~0u);
    for (int i = 0; i < gvFile::MAX_DEPTH + 10; ++i)
        bytes += "\x11" + le32(~0u) + le32(~0u);
    LogCapture log;
    gvFile doc(nullptr);
    EXPECT_EQ(0, loadBytes(doc, bytes));
}

// Everything lives inside one top-level group, so the only prefixes that form a
// whole document are the empty root and the full data.
TEST_F(GvFileBinaryTest, EveryTruncationIsRefused)
{
    const Bytes full = binaryOf(
        "Doc\n{\n   global gT = 5\n   i = -3\n   f = [ 0.25, 8.5 ]\n   s = \"text\"\n   t = T( \"KEY\" )\n"
        "   p = ~x/y.png\n   l = 1234567890123i64\n   id = LEFT\n   Inner 1 \"h\"\n   {\n      b = true\n   }\n}");
    // The first \x11 byte is taken for the first group record, so nothing before it may contain
    // that value. The eleven names here are few enough; with seventeen, the name count itself
    // would be 0x11 and match too early.
    const size_t emptyRoot = full.find('\x11');
    ASSERT_NE(std::string::npos, emptyRoot);
    LogCapture log;
    for (size_t n = 4; n < full.size(); ++n) {  // shorter data is read as text
        // Clears what the previous prefix may have registered, such as the global gT. The document
        // of that round is already destroyed at this point.
        gvFile::destroyTables();
        gvFile::createTables();
        gvFile doc(nullptr);
        EXPECT_EQ(n == emptyRoot ? 1 : 0, loadBytes(doc, full.substr(0, n))) << "prefix of " << n << " bytes";
    }
}

// A flipped bit may still read; whatever reads must form a document that
// saves and loads again to the same tree.
TEST_F(GvFileBinaryTest, BitFlippedDocumentsStaySelfConsistent)
{
    // The source has no globals, as doc and again are alive together and registering a global
    // twice is reported as an error.
    const Bytes full =
        binaryOf("A 1 2.5\n{\n   v = [ 1, 2, 3 ]\n   s = \"abc\"\n   w = -7\n   B\n   {\n      x = 1i64\n   }\n}");
    LogCapture log;
    for (size_t i = 0; i < full.size(); ++i) {
        for (int bit : {0, 3, 7}) {
            Bytes flipped = full;
            // Bit 0 turns the name v (0x76) into w (0x77), for example. The table then holds w
            // twice and the data can still be read, with the later value replacing the earlier
            // one.
            flipped[i] = char(flipped[i] ^ (1 << bit));
            gvFile::destroyTables();
            gvFile::createTables();
            gvFile doc(nullptr);
            const int result = loadBytes(doc, flipped);
            // Bytes 4 to 6 are the "002" of the magic. For the other bytes either outcome is
            // accepted, and only documents that load are compared further.
            if (i >= 4 && i < 7) {
                EXPECT_EQ(0, result) << "a damaged version in the magic is refused; byte " << i << " bit " << bit;
            }
            if (result != 1)
                continue;
            gvFile again(nullptr);
            EXPECT_EQ(1, loadBytes(again, saveBytes(doc, 1))) << "byte " << i << " bit " << bit;
            EXPECT_EQ(gvDump(doc.root()->group), gvDump(again.root()->group)) << "byte " << i << " bit " << bit;
        }
    }
}
