#include <cstring>
#include <memory>
#include <string>

#include "tests/engine/platform/gvfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// How a line is told apart: a value line holds "=" outside quotes, and a
// line left inside an open double quote is an error; the quotes and the sign
// may fall anywhere in a line of any length, and nothing past the line's end
// may count.
struct LineCase {
    std::string text;
    const char* dump;
    const char* error;  // null: none
};

const LineCase LINES[] = {
    {"G \"a=b\"", "G(s:\"a=b\"){}", nullptr},
    {"s = \"a\\\"b\"", "s=s:\"a\"b\"", nullptr},
    {"s = \"a\\\\\"", "s=s:\"a\\\"", nullptr},
    {"x ,= 1", "x=u:1", nullptr},
    {"a = 1\n\"", "a=u:1", "missing ( \" ) before end of line."},
    {"a = 1   \n\"b\" = 2", "a=u:1", "Invalid value name."},
    {"longer_name_here = \"0123456789abcdef0123", "", "missing ( \" ) before end of line."},
    {"longer_name_here = 0123456789abcdef0123 \"", "", "missing ( \" ) before end of line."},
    {"G \"x\" \"it's = \\\"q\\\"\"", "G(s:\"x\",s:\"it's = \"q\"\"){}", nullptr},
    {"global g = 1\nh = g", "global g=u:1 h=g:g", nullptr},
    // Across the scan's 16-byte blocks: a backslash on byte 15 hides the
    // quote on byte 16, and a quote opened in one block covers the next.
    {"G \"0123456789ab\\\"=b\"", "G(s:\"0123456789ab\"=b\"){}", nullptr},
    {"G \"0123456789abcdefghij=klmnopqrstuvwxyz\" 2", "G(s:\"0123456789abcdefghij=klmnopqrstuvwxyz\",u:2){}", nullptr},
    {"G 'xxxxxxxxxxxxxxxxxxxx=y'", "G(){}", "name = \"string\""},
    // The same further on: a backslash on byte 63 hides the quote on byte 64,
    // and a second line that runs past byte 64 of the text is read whole.
    {"G \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\\\"=b\"",
        "G(s:\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"=b\"){}", nullptr},
    {"a = 1\nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn = \"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq\"",
        "a=u:1 nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn=s:\"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq\"", nullptr},
    {"a = 1\nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn = \"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq\\\"", "a=u:1",
        "missing ( \" ) before end of line."},
};

// The text is handed over in a heap block of exactly its size, so a read
// past its end is a fault the sanitizer sees.
void expectReads(const LineCase& c)
{
    LogCapture log;
    {
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[c.text.size()]);
        memcpy(bytes.get(), c.text.data(), c.text.size());
        gvFile doc(nullptr);
        const int result = doc.loadBuffer(bytes.get(), c.text.size(), 1);
        EXPECT_EQ(c.error ? 0 : 1, result) << c.text;
        EXPECT_EQ(c.dump, gvDump(doc.root()->group)) << c.text;
    }
    if (c.error)
        EXPECT_NE(std::string::npos, log.plain.find(c.error)) << c.text << "\n" << log.plain;
    else
        EXPECT_EQ(std::string::npos, log.plain.find("rror")) << c.text << "\n" << log.plain;
    gvFile::destroyTables();  // a case's globals
    gvFile::createTables();
}

TEST_F(GvfTest, LinesAreToldApartWhereverTheirQuotesAndSignFall)
{
    for (const LineCase& c : LINES)
        expectReads(c);
}

// Lines are read where they lie in the caller's bytes: a short name at the
// very end, an array or a text that runs to the end must not be read past
// it, and the bytes a line ends with (blanks, a CR, a NUL byte, no line feed
// at all) must not reach a token.
const LineCase IN_PLACE[] = {
    {"x = y", "x=id:\"y\"", nullptr},
    {"a = 1\nb", "a=u:1 b(){}", nullptr},
    {"G 1 Hi", "G(u:1,id:\"Hi\"){}", nullptr},
    {"a = 1\nW g", "a=u:1 W:g(){}", nullptr},
    {"v = [ 1, 2", "", "name = [ value, value, ... ]"},
    {"v = [ 1.5, -2 ]", "v=f:[1.5,-2]", nullptr},
    {"v = [ 1, 2 ], i", "", "uint32, uint32"},
    {"w = [ 1, 2i6", "", "name = [ value, value, ... ]"},
    {"w = [ 1, 2i64", "", "name = [ value, value, ... ]"},
    {"w = [ 1, 2i64]", "w=l:[1,2]", nullptr},
    {"t = T( \"K\" )", "t=t:\"K\"", nullptr},
    {"t = T( K )", "", "T( \"string\" )"},
    {"s = \"a b\" \t\r", "s=s:\"a b\"", nullptr},
    {"a = LEFT | TOP  \r\nb = 2\r\n", "a=id:\"LEFT | TOP\" b=u:2", nullptr},
    // A NUL byte is no text: its line is refused, the next read.
    {std::string("a = 12\0xyz\nb = 2", 16), "b=u:2", "(1): Invalid syntax, NUL byte in the text."},
    {std::string("a = q\0\"\nb = 2", 13), "b=u:2", "(1): Invalid syntax, NUL byte in the text."},
    {std::string("b = 2\n\0", 7), "b=u:2", "(2): Invalid syntax, NUL byte in the text."},
    {"// note  ", "//note", nullptr},
    {"/", "", "Invalid group name"},
    {"a = ", "", "name = value"},
    {"a =", "", "name = value"},
    {"G\n{\n  k = 0.75\n}", "G(){k=f:0.75}", nullptr},
    {"G\n{", "G(){}", "a \"}\" is missing"},
    {"a = 1\n\"", "a=u:1", "missing ( \" )"},
};

TEST_F(GvfTest, LinesAreReadWhereTheyLieAndNeverPastTheText)
{
    for (const LineCase& c : IN_PLACE)
        expectReads(c);
}

}  // namespace
