/*
 * Checks how pf::Value::asInt converts each kind of number, including reals that no int64_t can
 * hold, where a plain C++ cast would be undefined.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "platform/foundation/value.h"

namespace {

// Numbers read from archives may be anything a damaged file holds.
TEST(Value, NumbersConvertAmongThemselvesAndOutOfRangeRealsSaturate)
{
    struct Case {
        const char* what;
        pf::Value value;
        int64_t asInt;
    };
    const Case cases[] = {
        {"true", true, 1},
        {"integer", int64_t(-5), -5},
        {"real truncates toward zero", -2.9, -2},
        {"huge real", 1e300, INT64_MAX},
        {"huge negative real", -1e300, INT64_MIN},
        {"infinity", std::numeric_limits<double>::infinity(), INT64_MAX},
        {"not a number", std::nan(""), 0},
        {"text is no number", "12", 99},
    };
    // 99 is the fallback for values that are not numbers, so only the text returns it; NaN still
    // counts as a real and gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(c.value.asInt(99), c.asInt) << c.what;
}

}  // namespace
