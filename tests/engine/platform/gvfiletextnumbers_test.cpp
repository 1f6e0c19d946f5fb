#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/platform/gvfilenumbers.h"
#include "tests/engine/platform/gvfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// A number of a value line is typed by its text (a "." or an exponent makes
// a float, else "i64" an int64, else a leading "-" an int32, else a uint32) and read by
// that type's reader; short forms take a quicker road, which must land on
// the same type and the same bits for every text.
std::string randomNumber(std::mt19937& random)
{
    static const char* const TAILS[] = {"", "", "", "", ".", ".5", "i64", "i6", "x", "e5", "e-3", ".1.2", "-", "f"};
    std::uniform_int_distribution<int> length(1, 18), digit(0, 9), coin(0, 3), tail(0, 13);
    std::string text = coin(random) == 0 ? "-" : "";
    const int digits = length(random);
    // Only after a sign may the point come first: ".5" is a word, not a number.
    const int first = text.empty() ? 1 : 0;
    const int point = coin(random) ? std::uniform_int_distribution<int>(first, digits)(random) : -1;
    for (int i = 0; i < digits; ++i) {
        if (i == point)
            text += '.';
        text += static_cast<char>('0' + digit(random));
    }
    return text + (coin(random) ? "" : TAILS[tail(random)]);
}

struct Expected {
    int type;
    uint64_t bits;
};

Expected readByType(const std::string& text)
{
    const char* p = text.data();
    const size_t n = text.size();
    Expected e = {GVT_UINT32, 0};
    if (text.find('.') != std::string::npos || gvHasExponent(p, n)) {
        float f = 0;
        bool fits = true;
        e.type = gvReadClampedFloat(p, n, &f, &fits) ? GVT_FLOAT : -1;
        memcpy(&e.bits, &f, sizeof(f));
    } else if (text.find("i64") != std::string::npos) {
        int64_t v = 0;
        bool fits = true;
        e.type = gvReadClampedInt64(p, n, &v, &fits) ? GVT_INT64 : -1;
        e.bits = static_cast<uint64_t>(v);
    } else if (text[0] == '-') {
        int32_t v = 0;
        bool fits = true;
        e.type = gvReadClampedInt32(p, n, &v, &fits) ? GVT_INT32 : -1;
        e.bits = static_cast<uint32_t>(v);
    } else {
        uint32_t v = 0;
        bool fits = true;
        e.type = gvReadClampedUint32(p, n, &v, &fits) ? GVT_UINT32 : -1;
        e.bits = v;
    }
    return e;
}

uint64_t bitsOf(const gvValue* v)
{
    if (v->type == GVT_INT64)
        return static_cast<uint64_t>(*v->data.i64);
    return v->data.u;
}

TEST_F(GvfTest, NumbersReadAsTheirTypesReaderReadsThem)
{
    std::mt19937 random(34);
    std::vector<std::string> numbers = {"0", "-0", "7", "-7", "999999999", "-999999999", "1000000000", "-2147483648",
        "4294967295", "4294967296", "0.75", "-0.75", "5.", "-.5", "-", "-.", "123456789012345.",
        "1234567890.1234567890", "0.1234567891", "3.4e38"};
    for (int i = 0; i < 20000; ++i)
        numbers.push_back(randomNumber(random));
    std::string text;
    for (size_t i = 0; i < numbers.size(); ++i)
        text += "v" + std::to_string(i) + " = " + numbers[i] + "\n";

    LogCapture log;  // out-of-range numbers are reported; they are not the point here
    gvFile doc(nullptr);
    doc.loadBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 1);
    const gvValue* node = doc.root()->group->values.head;
    for (size_t i = 0; i < numbers.size(); ++i) {
        const Expected want = readByType(numbers[i]);
        const std::string name = "v" + std::to_string(i);
        const gvValue* got = node && name == gvFile::nameOf(node->name) ? node : nullptr;
        if (want.type < 0) {
            EXPECT_EQ(nullptr, got) << numbers[i] << " should not read";
            continue;
        }
        ASSERT_NE(nullptr, got) << numbers[i] << " was not read";
        EXPECT_EQ(want.type, got->type) << numbers[i];
        EXPECT_EQ(want.bits, bitsOf(got)) << numbers[i];
        node = node->next;
    }
    EXPECT_EQ(nullptr, node);
}

}  // namespace
