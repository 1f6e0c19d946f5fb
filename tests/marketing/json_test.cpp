/*
 * Checks the JSON parser and writer against exact text: the output they give and the error trace
 * they leave. The parser turns text into an optional MQValue and the writer turns an MQValue back
 * into optional text, so roundTrip can join the two for inputs that succeed. Both are VXJsonBaseMQ
 * objects, which lets traceText flatten either one's errors into a single comparable string. The
 * error tables use a fresh object for each row, while the depth and formatting tests keep one
 * object and change its settings between calls, so the order of statements matters there.
 */
#include "marketing/vxjsonparsermq.h"
#include "marketing/vxjsonwritermq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Puts one "[code] message" line per error, in trace order, so that a missing, extra or misplaced
// error changes the text. An empty trace gives "".
std::string traceText(const VXJsonBaseMQ& json)
{
    std::string text;
    for (const MQError& error : json.errorTrace())
        text += "[" + std::to_string(error.code) + "] " + error.message + "\n";
    return text;
}

// Parses and writes back with sorted keys; "" when parsing fails.
std::string roundTrip(const std::string& input)
{
    VXJsonParserMQ parser;
    std::optional<MQValue> value = parser.objectWithString(input);
    if (!value)
        return "";
    VXJsonWriterMQ writer;
    // value_or's argument is built after stringWithObject has run, so traceText sees the trace of
    // this very write. A failed write gives a marked text instead of "", which keeps it apart from
    // a failed parse and shows the cause in the test output.
    return writer.stringWithObject(*value).value_or("<write failed: " + traceText(writer) + ">");
}

TEST(JsonParser, DocumentsParseAndWriteBack)
{
    struct Case {
        const char* input;
        const char* written;
    };
    static const Case cases[] = {
        {"[]", "[]"},
        {"{}", "{}"},
        {" \t\n[1]\r\n ", "[1]"},
        {"[true,false,null]", "[true,false,null]"},
        {"{\"a\":{\"b\":[[],{}]},\"c\":\"d\"}", "{\"a\":{\"b\":[[],{}]},\"c\":\"d\"}"},
        {"{\"k\":1,\"k\":2}", "{\"k\":2}"},
        {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", "[\"\\\"\\\\/\\b\\f\\n\\r\\t\"]"},
        {"[\"\\u00e9\"]", "[\"\xC3\xA9\"]"},
        {"[\"\\ud83d\\ude00\"]", "[\"\xF0\x9F\x98\x80\"]"},
        {"[\"\\u0001\"]", "[\"\\u0001\"]"},
        {"[\"caf\xC3\xA9\"]", "[\"caf\xC3\xA9\"]"},
        {"[\"\"]", "[\"\"]"},
        {"[9223372036854775807]", "[9223372036854775807]"},
        {"[-9223372036854775807]", "[-9223372036854775807]"},
        {"[9223372036854775808]", "[9223372036854775808]"},
        {"[-9223372036854775808]", "[-9223372036854775808]"},
        {"[20000000000000000000]", "[20000000000000000000]"},
        {"[-0]", "[0]"},
        {"[1.5]", "[1.5]"},
        {"[1.50e2]", "[150]"},
        {"[2.5E-3]", "[0.0025]"},
        {"[1e127]",
            "[1"
            "0000000000"
            "0000000000"
            "0000000000"
            "0000000000"
            "0000000000"
            "0000000000"
            "0000000000"
            "0000000000"
            "0000000000"
            "0000000000"
            "0000000000"
            "0000000000"
            "0000000]"},
    };
    // No row expects "", so a parse failure can't pass for a good result.
    for (const Case& c : cases)
        EXPECT_EQ(roundTrip(c.input), c.written) << "input: " << c.input;
}

// Looks at the parsed values themselves, because written text can't tell the kinds apart: in the
// test above, 1.50e2 comes back as 150, just as an integer would.
TEST(JsonParser, NumbersKeepTheirKind)
{
    VXJsonParserMQ parser;
    std::optional<MQValue> value = parser.objectWithString("[9223372036854775807, 9223372036854775808, -0, 1.5, true]");
    ASSERT_TRUE(value) << traceText(parser);
    const MQValue::Array& items = value->items();
    // Stops the test here when the count is off, since the lines below index up to items[4].
    ASSERT_EQ(items.size(), 5u);
    EXPECT_TRUE(items[0].isInteger());
    EXPECT_EQ(items[0].integerValue(), INT64_MAX);
    // One more than INT64_MAX doesn't fit int64_t, so the number becomes a decimal. It equals 2 to
    // the power 63, which a double holds exactly.
    EXPECT_TRUE(items[1].isDecimal());
    EXPECT_DOUBLE_EQ(items[1].doubleValue(), 9223372036854775808.0);
    // Minus zero counts as an integer and so loses its sign, which is why it is written back as 0.
    EXPECT_TRUE(items[2].isInteger());
    EXPECT_EQ(items[2].integerValue(), 0);
    EXPECT_TRUE(items[3].isDecimal());
    EXPECT_DOUBLE_EQ(items[3].doubleValue(), 1.5);
    EXPECT_TRUE(items[4].isBool());
}

TEST(JsonParser, ErrorsLeaveTheirTrace)
{
    struct Case {
        const char* input;
        const char* trace;  // every error of the trace, innermost first
    };
    // A trace grows outwards: the place that fails reports first, then the enclosing steps add
    // their own context. For [-] the number reports code 2 and the array adds code 3. For [1,] the
    // array finds the fault itself, so there is just one line. In an object the added line names
    // the key, as in the row that ends with "for key: a". 1e128 fails here while 1e127 passes in
    // the round trip, which pins the largest power of ten accepted.
    static const Case cases[] = {
        {"1", "[4] Valid fragment, but not JSON\n"},
        {"\"s\"", "[4] Valid fragment, but not JSON\n"},
        {"true", "[4] Valid fragment, but not JSON\n"},
        {"", "[11] Unexpected end of string\n"},
        {"[1]x", "[10] Garbage after JSON\n"},
        {"[1,]", "[9] Trailing comma disallowed in array\n"},
        {"{\"a\":1,}", "[9] Trailing comma disallowed in object\n"},
        {"[1 2]", "[3] Expected ',' or ']' while parsing array\n"},
        {"{\"a\":1 \"b\":2}", "[3] Expected ',' or '}' while parsing object\n"},
        {"{\"a\" 1}", "[3] Expected ':' separating key and value\n"},
        {"{1:2}", "[3] Object key string expected\n"},
        {"{\"a\":}", "[3] Unrecognised leading character\n[3] Object value expected for key: a\n"},
        {"[-]", "[2] No digits after initial minus\n[3] Expected value while parsing array\n"},
        {"[01]", "[2] Leading 0 disallowed in number\n[3] Expected value while parsing array\n"},
        {"[1.]", "[2] No digits after decimal point\n[3] Expected value while parsing array\n"},
        {"[1e+]", "[2] No digits after exponent\n[3] Expected value while parsing array\n"},
        {"[+1]", "[2] Leading + disallowed in number\n[3] Expected value while parsing array\n"},
        {"[.5]", "[3] Unrecognised leading character\n[3] Expected value while parsing array\n"},
        {"[1e128]", "[2] Failed creating decimal instance\n[3] Expected value while parsing array\n"},
        {"[tru]", "[3] Expected 'true'\n[3] Expected value while parsing array\n"},
        {"[fals]", "[3] Expected 'false'\n[3] Expected value while parsing array\n"},
        {"[nul]", "[3] Expected 'null'\n[3] Expected value while parsing array\n"},
        {"[\"a\tb\"]", "[5] Unescaped control character '0x9'\n[3] Expected value while parsing array\n"},
        {"[\"\\x\"]", "[8] Illegal escape sequence '0x78'\n[3] Expected value while parsing array\n"},
        // The end of input inside a string reads as a control byte, unless it
        // comes right after a complete escape.
        {"[\"abc", "[5] Unescaped control character '0x0'\n[3] Expected value while parsing array\n"},
        {"[\"\\", "[8] Illegal escape sequence '0x0'\n[3] Expected value while parsing array\n"},
        {"[\"\\n", "[11] Unexpected EOF while parsing string\n[3] Expected value while parsing array\n"},
        {"[\"\\u12g4\"]",
            "[6] Missing hex digit in quad\n[6] Missing hex quad\n[6] Broken unicode character\n"
            "[3] Expected value while parsing array\n"},
        {"[\"\\udc00\"]",
            "[6] Invalid high character in surrogate pair\n[6] Broken unicode character\n"
            "[3] Expected value while parsing array\n"},
        {"[\"\\ud83dx\"]",
            "[6] Missing low character in surrogate pair\n[6] Broken unicode character\n"
            "[3] Expected value while parsing array\n"},
        {"[\"\\ud83d\\u0041\"]",
            "[6] Invalid low surrogate char\n[6] Broken unicode character\n[3] Expected value while parsing array\n"},
        {"[\"\xC3\x28\"]", "[6] Invalid UTF-8 in string\n[3] Expected value while parsing array\n"},
        {"[", "[11] End of input while parsing array\n"},
        {"{", "[11] End of input while parsing object\n"},
        {"[1, ", "[11] End of input while parsing array\n"},
        {"{\"a\":1 ", "[11] End of input while parsing object\n"},
        // Only the very first test of a container comes before its whitespace.
        {"[ ", "[11] Unexpected end of string\n[3] Expected value while parsing array\n"},
        {"{ ", "[3] Object key string expected\n"},
    };
    for (const Case& c : cases) {
        VXJsonParserMQ parser;
        // Receives the outermost error, the same one that ends the trace.
        MQError last;
        EXPECT_FALSE(parser.objectWithString(c.input, &last)) << "input: " << c.input;
        EXPECT_EQ(traceText(parser), c.trace) << "input: " << c.input;
        // back() on an empty vector is undefined, so an empty trace has to end the test before the
        // next line.
        ASSERT_FALSE(parser.errorTrace().empty()) << "input: " << c.input;
        EXPECT_EQ(last.message, parser.errorTrace().back().message) << "input: " << c.input;
    }
}

// Follows the same errors through the out parameter. `underlying` leads inwards from the outermost
// error, the reverse of the order in errorTrace(): here "Expected value while parsing array", then
// "Broken unicode character", then "Missing hex quad".
TEST(JsonParser, ErrorsChainToThePreviousOne)
{
    VXJsonParserMQ parser;
    MQError last;
    ASSERT_FALSE(parser.objectWithString("[\"\\u12g4\"]", &last));
    // Asserted, not just expected, because the next line dereferences it.
    ASSERT_TRUE(last.underlying);
    EXPECT_EQ(last.underlying->message, "Broken unicode character");
    ASSERT_TRUE(last.underlying->underlying);
    EXPECT_EQ(last.underlying->underlying->message, "Missing hex quad");
    // A later call starts a fresh trace.
    EXPECT_TRUE(parser.objectWithString("[]"));
    // The failed call left four errors, so an empty trace shows that they were dropped and not
    // merely added to.
    EXPECT_TRUE(parser.errorTrace().empty());
}

TEST(JsonParser, MissingInputAndDepthLimit)
{
    // One parser serves the whole test. A depth limit stays in force until the next setMaxDepth,
    // so moving a block changes what it checks.
    VXJsonParserMQ parser;
    // A null pointer is reported with its own code 12, unlike the empty string, which gives code
    // 11 in the table above.
    EXPECT_FALSE(parser.objectWithString(nullptr));
    EXPECT_EQ(traceText(parser), "[12] Input was 'nil'\n");

    // The limit counts containers, not values: [[1]] has two arrays and passes with a limit of 2
    // although a number lies inside, while a third array is refused.
    parser.setMaxDepth(2);
    EXPECT_TRUE(parser.objectWithString("[[1]]"));
    EXPECT_FALSE(parser.objectWithString("[[[1]]]"));
    // front() is the innermost error, the depth failure itself. Errors added by the enclosing
    // arrays would come after it.
    EXPECT_EQ(parser.errorTrace().front().code, 7);
    EXPECT_EQ(parser.errorTrace().front().message, "Nested too deep");

    // Zero lifts the configured limit: the same 600 levels parse with 0 and fail with 512.
    parser.setMaxDepth(0);
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    EXPECT_TRUE(parser.objectWithString(deep)) << traceText(parser);
    parser.setMaxDepth(512);
    EXPECT_FALSE(parser.objectWithString(deep));

    // No limit still stops short of exhausting the stack.
    for (unsigned limit : {0u, 1000000u}) {
        // Neither setting forbids 200000 levels, as 0 means no limit and 1000000 lies above it.
        // The refusal therefore has to come from a bound that the parser keeps regardless of the
        // setting.
        parser.setMaxDepth(limit);
        const std::string hostile = std::string(200000, '[') + std::string(200000, ']');
        EXPECT_FALSE(parser.objectWithString(hostile)) << limit;
        ASSERT_FALSE(parser.errorTrace().empty());
        EXPECT_EQ(parser.errorTrace().front().message, "Nested too deep") << limit;
    }
}

TEST(JsonWriter, SortedAndIndented)
{
    MQValue object = MQValue::object();
    // "b" goes in before "a" so that insertion order and sorted order give different text.
    object.set("b", MQValue::integer(1));
    object.set("a", MQValue::array({MQValue::integer(1), MQValue::integer(2)}));

    VXJsonWriterMQ writer;
    EXPECT_EQ(writer.stringWithObject(object), "{\"b\":1,\"a\":[1,2]}");
    writer.setSortKeys(true);
    EXPECT_EQ(writer.stringWithObject(object), "{\"a\":[1,2],\"b\":1}");
    // Settings add up: key sorting stays on from above, so "a" still comes first. Readable output
    // indents by two spaces per level and puts spaces around the colon, while an empty array stays
    // "[]" on one line.
    writer.setHumanReadable(true);
    EXPECT_EQ(writer.stringWithObject(object), "{\n  \"a\" : [\n    1,\n    2\n  ],\n  \"b\" : 1\n}");
    EXPECT_EQ(writer.stringWithObject(MQValue::array({MQValue::integer(1), MQValue::integer(2)})), "[\n  1,\n  2\n]");
    EXPECT_EQ(writer.stringWithObject(MQValue::array()), "[]");
    writer.setMaxDepth(0);
    EXPECT_EQ(writer.stringWithObject(MQValue::array({MQValue::array()})), "[\n  []\n]");

    // A value nested past what the stack can take is refused, not recursed into.
    MQValue deep = MQValue::array();
    // Builds the nest from the inside out: each pass wraps the previous value in a new array, so
    // 5000 passes give 5001 levels. Moving avoids copying the whole nest on each pass. The limit
    // is still 0 from above, so the refusal doesn't come from the setting.
    for (int i = 0; i < 5000; ++i) {
        MQValue outer = MQValue::array();
        outer.append(std::move(deep));
        deep = std::move(outer);
    }
    EXPECT_FALSE(writer.stringWithObject(deep));
    EXPECT_EQ(writer.errorTrace().front().message, "Nested too deep");
}

TEST(JsonWriter, ScalarsAndEscapes)
{
    VXJsonWriterMQ writer;
    MQValue array = MQValue::array({MQValue("a/b"), MQValue("\x01"), MQValue::boolean(false), MQValue::null(),
        MQValue::decimal(0.25), MQValue::integer(-7)});
    EXPECT_EQ(writer.stringWithObject(array), "[\"a/b\",\"\\u0001\",false,null,0.25,-7]");
}

TEST(JsonWriter, Errors)
{
    struct Case {
        MQValue value;
        const char* trace;
    };
    MQValue nanInObject = MQValue::object();
    nanInObject.set("x", MQValue::decimal(std::nan("")));
    // Three nested arrays, one more than the limit of 2 set in the loop below.
    MQValue tooDeep = MQValue::array({MQValue::array({MQValue::array()})});
    // Innermost error first, as with the parser. The outermost is code 4 in each row, whatever the
    // cause. An object adds a line that names the key of the bad value, while an array adds none.
    const Case cases[] = {
        {MQValue("text"), "[4] Not valid type for JSON\n"},
        {MQValue::integer(1), "[4] Not valid type for JSON\n"},
        {MQValue::array({MQValue::decimal(std::nan(""))}),
            "[1] NaN is not a valid number in JSON\n[4] Not valid type for JSON\n"},
        {MQValue::array({MQValue::decimal(-std::numeric_limits<double>::infinity())}),
            "[1] Infinity is not a valid number in JSON\n[4] Not valid type for JSON\n"},
        {nanInObject,
            "[1] NaN is not a valid number in JSON\n[1] Unsupported value for key x in object\n"
            "[4] Not valid type for JSON\n"},
        {tooDeep, "[7] Nested too deep\n[4] Not valid type for JSON\n"},
    };
    for (const Case& c : cases) {
        VXJsonWriterMQ writer;
        // Tight enough to refuse tooDeep, yet it leaves room for the other rows, which nest one
        // container at most.
        writer.setMaxDepth(2);
        MQError last;
        EXPECT_FALSE(writer.stringWithObject(c.value, &last)) << c.trace;
        EXPECT_EQ(traceText(writer), c.trace);
        EXPECT_EQ(last.code, 4);
    }
}

}  // namespace
