/*
 * Checks how language names are looked up and how numbers and durations are written in the chosen
 * language. Most tests select a language through localeFindLanguage and localeSetLanguage and then
 * format into a local buffer. The selection is shared state, so the fixture returns it to index 0
 * after each test.
 */
#include "engine/platform/localeinfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

class LocaleTest : public ::testing::Test {
protected:
    void TearDown() override { localeSetLanguage(0); }
};

TEST_F(LocaleTest, FindsLanguagesWithoutRegardToCase)
{
    // An unknown, empty or null name gives 0, the same index as English, so the result cannot tell
    // a failed lookup from a real match.
    const struct {
        const char* name;
        int index;
    } cases[] = {
        {"english", 0}, {"Dutch", 13}, {"TCHINESE", 7}, {"tchinese", 7}, {"klingon", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.index, localeFindLanguage(c.name)) << (c.name ? c.name : "null");
}

TEST_F(LocaleTest, NumbersAreGroupedWithTheLanguagesSeparator)
{
    // INT32_MIN has no positive counterpart in 32 bits, so simply negating it would overflow.
    // German expects no separator at all. The French one is the two-byte no-break space; its
    // literals are split because digits after \xA0 would be read as part of the escape.
    const struct {
        const char* language;
        int32_t value;
        const char* text;
    } cases[] = {
        {"english", 1234567, "1,234,567"},
        {"english", 1000, "1,000"},
        {"english", 999, "999"},
        {"english", 0, "0"},
        {"english", -1000, "-1,000"},
        {"english", -1234, "-1,234"},
        {"english", 1000000000, "1,000,000,000"},
        {"english", INT32_MIN, "-2,147,483,648"},
        {"italian", 1234567, "1.234.567"},
        {"german", 1234567, "1234567"},
        {"french", 1234567,
            "1\xC2\xA0"
            "234\xC2\xA0"
            "567"},
        {"french", -5000,
            "-5\xC2\xA0"
            "000"},
    };
    for (const auto& c : cases) {
        localeSetLanguage(localeFindLanguage(c.language));
        char buffer[64];
        EXPECT_STREQ(c.text, localeFormatNumber(c.value, buffer, sizeof(buffer), 0)) << c.language << " " << c.value;
    }
}

TEST_F(LocaleTest, LargeNumbersGroupEveryThousand)
{
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {
        {1000000000000LL, "1,000,000,000,000"},
        {-1000000000000LL, "-1,000,000,000,000"},
        {INT64_MAX, "9,223,372,036,854,775,807"},
        {INT64_MIN, "-9,223,372,036,854,775,808"},
        {12, "12"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        EXPECT_STREQ(c.text, localeFormatNumber64(c.value, buffer, sizeof(buffer))) << c.value;
    }
}

TEST_F(LocaleTest, MinimumDigitsPadWithoutSeparators)
{
    // A minimum digit count turns grouping off even when no padding is needed: 12345 with 3 digits
    // stays "12345".
    const struct {
        int32_t value;
        unsigned digits;
        const char* text;
    } cases[] = {{7, 3, "007"}, {-7, 3, "-007"}, {12345, 3, "12345"}, {1234567, 8, "01234567"}};
    for (const auto& c : cases) {
        char buffer[32];
        EXPECT_STREQ(c.text, localeFormatNumber(c.value, buffer, sizeof(buffer), c.digits)) << c.value;
    }
}

TEST_F(LocaleTest, TextIsCutToTheBuffer)
{
    // Room for five characters and the terminating zero, so "1,234,567" ends after "1,234".
    char buffer[6];
    EXPECT_STREQ("1,234", localeFormatNumber(1234567, buffer, sizeof(buffer), 0));
    EXPECT_STREQ("00000", localeFormatNumber(1, buffer, sizeof(buffer), 9)) << "nine digits cut to five";
    EXPECT_STREQ("1d:02", localeFormatTime(1, 2, 3, 4, buffer, sizeof(buffer)));
    localeSetLanguage(localeFindLanguage("french"));
    // Two bytes of text would fit, but the second would be only the first half of the separator,
    // so it is dropped. With four bytes the whole separator fits.
    char three[3];
    EXPECT_STREQ("1", localeFormatNumber(1234, three, sizeof(three), 0)) << "no half of the two-byte separator";
    char four[4];
    EXPECT_STREQ("1\xC2\xA0", localeFormatNumber(1234, four, sizeof(four), 0));
}

TEST_F(LocaleTest, DurationsUseTheLanguagesUnitLetters)
{
    // Leading units that are zero are left out, but those after the first one shown stay, with two
    // digits: 2 days give "2j:00h:00m:00s" in French.
    const struct {
        const char* language;
        float d, h, m, s;
        const char* text;
    } cases[] = {
        {"english", 0, 1, 5, 3, "1h:05m:03s"},
        {"english", 0, 0, 0, 42, "42s"},
        {"english", 0, 0, 2, 7, "2m:07s"},
        {"english", 3, 4, 5, 6, "3d:04h:05m:06s"},
        {"french", 2, 0, 0, 0, "2j:00h:00m:00s"},
        {"dutch", 0, 1, 0, 0, "1u:00m:00s"},
    };
    for (const auto& c : cases) {
        localeSetLanguage(localeFindLanguage(c.language));
        char buffer[64];
        EXPECT_STREQ(c.text, localeFormatTime(c.d, c.h, c.m, c.s, buffer, sizeof(buffer))) << c.language;
    }
}

}  // namespace
