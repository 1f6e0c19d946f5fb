#include <string>

#include "tests/engine/platform/gvfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// How a line is told apart: a value line holds "=" outside quotes, and a
// line left inside an open double quote is an error; the quotes and the sign
// may fall anywhere in a line of any length, and nothing past the line's end
// may count.
struct LineCase {
    const char* text;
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
    {"G \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\\\"=b\"", "G(s:\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"=b\"){}", nullptr},
    {"a = 1\nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn = \"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq\"", "a=u:1 nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn=s:\"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq\"", nullptr},
    {"a = 1\nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn = \"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq\\\"", "a=u:1", "missing ( \" ) before end of line."},
};

TEST_F(GvfTest, LinesAreToldApartWhereverTheirQuotesAndSignFall)
{
    for (const LineCase& c : LINES) {
        LogCapture log;
        {
            gvFile doc(nullptr);
            const std::string text = c.text;
            const int result = doc.loadBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 1);
            EXPECT_EQ(c.error ? 0 : 1, result) << c.text;
            EXPECT_EQ(c.dump, gvDump(doc.root()->group)) << c.text;
        }
        if (c.error)
            EXPECT_NE(std::string::npos, log.plain.find(c.error)) << c.text << "\n" << log.plain;
        else
            EXPECT_EQ(std::string::npos, log.plain.find("rror")) << c.text << "\n" << log.plain;
        gvFile::destroyTables();  // the global of the last case
        gvFile::createTables();
    }
}

}  // namespace
