/*
 * Compares digest, escaping and query helpers with fixed texts. The two classes follow different
 * rules that must not be mixed: MQStringUtil writes a space as %20 and leaves a plus alone when
 * decoding, while MQQueryComponents uses a plus for a space in both directions. For a repeated
 * key, the first keeps the last value and the second gathers the values in an array.
 */
#include "marketing/mqquerycomponents.h"
#include "marketing/mqstringutil.h"

#include <gtest/gtest.h>

namespace {

TEST(MQStringUtil, DigestsAndBase64)
{
    EXPECT_EQ(MQStringUtil::hexDigestForString("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Non-ASCII text is digested over all of its UTF-8 bytes.
    EXPECT_EQ(MQStringUtil::hexDigestForString("\xC3\xA9"), "bf15be717ac1b080b4f1c456692825891ff5073d");
    // Would fail if only the first byte of the character were digested.
    EXPECT_NE(MQStringUtil::hexDigestForString("\xC3\xA9"), MQStringUtil::hexDigestForString("\xC3"));

    struct Case {
        std::vector<uint8_t> bytes;
        const char* encoded;
    };
    // No padding is written, so one byte gives two characters, two give three and three give four.
    // The 0xFB and 0xFF rows bring out '-' and '_', which stand in for '+' and '/'.
    const Case cases[] = {
        {{}, ""},
        {{0x00}, "AA"},
        {{0xFB, 0xFF}, "-_8"},
        {{0xFB, 0xFF, 0xBF}, "-_-_"},
        {{'f', 'o', 'o', 'b'}, "Zm9vYg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MQStringUtil::base64EncodedStringForData(c.bytes), c.encoded) << "expected " << c.encoded;
    EXPECT_EQ(MQStringUtil::hexEncodedStringForData({0x00, 0xAB, 0x0F}), "00ab0f");
    // 20 digest bytes give 27 characters.
    EXPECT_EQ(MQStringUtil::b64DigestForString("abc"), "qZk-NkcGgWq6PiVxeFDCbJzQ2J0");
}

TEST(MQStringUtil, UuidIsFreshAndUrlSafe)
{
    const std::string a = MQStringUtil::uuid();
    const std::string b = MQStringUtil::uuid();
    EXPECT_NE(a, b);
    for (const std::string& id : {a, b}) {
        // The length of unpadded Base64 for 20 bytes: 160 bits at 6 per character, rounded up.
        ASSERT_EQ(id.size(), 27u) << id;
        EXPECT_EQ(
            id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos)
            << id;
    }
}

TEST(MQStringUtil, Escaping)
{
    EXPECT_EQ(MQStringUtil::stringByUrlEncodingString("a b&c/d"), "a%20b%26c%2Fd");
    EXPECT_EQ(MQStringUtil::stringByUrlEncodingString("!*'();:@&=+$,/?%#[]~-._\xC3\xA9"),
        "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D~-._%C3%A9");
    EXPECT_EQ(MQStringUtil::stringByUrlDecodingString("a%20b+c%C3%A9"), "a b+c\xC3\xA9");
    // Decoding gives no value for an escape cut short, for digits that aren't hex, and for bytes
    // that aren't valid UTF-8, such as a lone 0xC3.
    EXPECT_FALSE(MQStringUtil::stringByUrlDecodingString("a%2"));
    EXPECT_FALSE(MQStringUtil::stringByUrlDecodingString("%zz"));
    EXPECT_FALSE(MQStringUtil::stringByUrlDecodingString("%C3"));

    EXPECT_EQ(MQStringUtil::stringByHtmlEscapingString("<a href='x'>\xE2\x82\xAC</a>"),
        "&lt;a href=&apos;x&apos;&gt;&euro;&lt;/a&gt;");
    // A character with a named entity uses it, while é gets its decimal code, 233.
    EXPECT_EQ(MQStringUtil::stringByHtmlEscapingString("\xC3\xA9 & \"\xC5\x92\""), "&#233; &amp; &quot;&OElig;&quot;");
    // Outside the BMP: one reference per surrogate.
    EXPECT_EQ(MQStringUtil::stringByHtmlEscapingString("\xF0\x9F\x98\x80"), "&#55357;&#56832;");
    EXPECT_EQ(MQStringUtil::stringByHtmlEscapingString(""), "");
}

TEST(MQStringUtil, QueryFromAndToDictionary)
{
    MQValue query = MQValue::object();
    query.set("name", MQValue("a b/c"));
    query.set("n", MQValue::integer(5));
    query.set("flag", MQValue::boolean(true));
    query.set("none", MQValue::null());
    EXPECT_EQ(MQStringUtil::stringWithQuery(query), "name=a%20b%2Fc&n=5&flag=1&none=");
    // Differs from the line above only for null, which becomes escaped text instead of nothing.
    EXPECT_EQ(MQStringUtil::stringWithQueryQuirky(query), "name=a%20b%2Fc&n=5&flag=1&none=%3Cnull%3E");
    EXPECT_EQ(MQStringUtil::stringWithQuery(MQValue::object()), "");

    // Both '&' and ';' separate pairs. The later a=3 replaces a=1, while empty pieces, c=1=2 with
    // its second '=' and the undecodable %zz are dropped.
    MQValue parsed = MQStringUtil::dictionaryWithQueryString(std::string("a=1;b=%20&c=1=2&&;a=3;bad=%zz"));
    MQValue expected = MQValue::object();
    expected.set("a", MQValue("3"));
    expected.set("b", MQValue(" "));
    EXPECT_EQ(parsed, expected) << parsed.description();
    EXPECT_EQ(MQStringUtil::dictionaryWithQueryString(std::nullopt), MQValue::object());
}

TEST(MQQueryComponents, EncodeAndDecode)
{
    EXPECT_EQ(MQQueryComponents::stringByEncodingURLFormat("iPhone OS 5.1"), "iPhone+OS+5.1");
    // The separators & = / ? pass through unescaped, so this suits a whole query and not a single
    // value that contains them.
    EXPECT_EQ(MQQueryComponents::stringByEncodingURLFormat("a&b=c/d?e f%\xC3\xA9"), "a&b=c/d?e+f%25%C3%A9");
    EXPECT_EQ(MQQueryComponents::stringByDecodingURLFormat("x+y%2B"), "x y+");

    MQValue single = MQValue::object();
    single.set("os", MQValue("iPhone OS 5.1"));
    EXPECT_EQ(MQQueryComponents::stringFromQueryComponents(single), "os=iPhone+OS+5.1");
    MQValue repeated = MQValue::object();
    repeated.set("a", MQValue::array({MQValue("1"), MQValue("2")}));
    repeated.set("b", MQValue::integer(3));
    EXPECT_EQ(MQQueryComponents::stringFromQueryComponents(repeated), "a=1&a=2&b=3");
    // An empty object gives no value here, whereas stringWithQuery gives "".
    EXPECT_FALSE(MQQueryComponents::stringFromQueryComponents(MQValue::object()));

    // The three values of "a" are gathered in order even though other keys come between them. A
    // key without '=' is dropped, and d=1=2 keeps just "1", where dictionaryWithQueryString drops
    // such a pair whole.
    MQValue parsed = MQQueryComponents::dictionaryFromQueryComponents("a=1&a=2&b=x+y&c&a=3&d=1=2");
    MQValue expected = MQValue::object();
    expected.set("a", MQValue::array({MQValue("1"), MQValue("2"), MQValue("3")}));
    expected.set("b", MQValue("x y"));
    expected.set("d", MQValue("1"));
    EXPECT_EQ(parsed, expected) << parsed.description();
    // Takes only the part between '?' and '#'.
    EXPECT_EQ(MQQueryComponents::queryComponents("http://h/p?k=v+w#frag"), [] {
        MQValue v = MQValue::object();
        v.set("k", MQValue("v w"));
        return v;
    }());
}

}  // namespace
