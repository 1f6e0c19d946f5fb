/*
 * Formats numbers and durations by the rules of the current language, which is an index into a
 * fixed table of languages. The setter and the lookups turn an index out of range or an unknown
 * name into entry 0, so the formatters need no error path. The number functions pass the current
 * separator to localeFormatGrouped(), which does the grouping and the cutting, while durations
 * take their unit letters straight from the table.
 */
#include "engine/platform/localeinfo.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// A row's position is its language index, so reordering rows changes what a stored index means. Of
// the four values only the second is read here, as the index into kSeparators; the letters run
// from seconds to days.
const LocaleInfo kLocales[LOCALE_COUNT] = {
    {"ENGLISH", "English", {0, 0, 0, 0}, "smhd"},
    {"FRENCH", "French", {1, 1, 1, 1}, "smhj"},
    {"ITALIAN", "Italian", {1, 2, 1, 1}, "smhg"},
    {"GERMAN", "German", {2, 3, 1, 1}, "SMST"},
    {"SPANISH", "Spanish", {1, 2, 1, 1}, "smhd"},
    {"JAPANESE", "Japanese", {3, 0, 0, 1}, "smhd"},
    {"KOREAN", "Korean", {4, 0, 0, 1}, "smhd"},
    {"TCHINESE", "Chinese (Traditional)", {1, 0, 0, 1}, "smhd"},
    {"PORTUGUESE", "Portuguese", {1, 2, 1, 1}, "smhd"},
    {"SCHINESE", "Chinese (Simplified)", {1, 0, 0, 1}, "smhd"},
    {"POLISH", "Polish", {4, 1, 1, 1}, "smhd"},
    {"RUSSIAN", "Russian", {2, 1, 1, 1}, "smhd"},
    {"SWEDISH", "Swedish", {1, 1, 1, 1}, "smtd"},
    {"DUTCH", "Dutch", {1, 1, 1, 1}, "smud"},
};

// By the second value of a language: ",", no-break space, ".", none.
const char* const kSeparators[4] = {",", "\xC2\xA0", ".", ""};

// Atomic, so one thread may set the language while others format.
std::atomic<int> s_language(0);

}  // namespace

const LocaleInfo& localeInfo(int index)
{
    return kLocales[index >= 0 && index < LOCALE_COUNT ? index : 0];
}

int localeLanguage()
{
    return s_language;
}

void localeSetLanguage(int index)
{
    s_language = index >= 0 && index < LOCALE_COUNT ? index : 0;
}

// Null and unknown names give 0, the same result as a match on the first row, so a caller can't
// tell them apart.
int localeFindLanguage(const char* name)
{
    if (!name)
        return 0;
    for (int i = 0; i < LOCALE_COUNT; ++i)
        if (strcasecmp(kLocales[i].key, name) == 0)
            return i;
    return 0;
}

// German has selector 3 and so no separator, while Italian has 2 and gets a point: 1234567 becomes
// 1.234.567.
const char* localeSeparator()
{
    const int selector = localeInfo(localeLanguage()).values[1];
    return kSeparators[selector >= 0 && selector < 4 ? selector : 0];
}

char* localeFormatGrouped(int64_t value, const char* separator, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return buffer;
    // The magnitude as unsigned, so the most negative value has one too.
    const uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char digits[24];
    const int count = std::snprintf(digits, sizeof(digits), "%llu", static_cast<unsigned long long>(magnitude));
    size_t out = 0;
    bool full = false;
    // Whole pieces only: a separator cut in two would leave half a UTF-8
    // character, and digits after a dropped separator would misread.
    const auto put = [&](const char* text) {
        const size_t length = std::strlen(text);
        // Once a piece does not fit, full stays set and all later pieces are dropped. The >= keeps
        // a byte for the terminator: 1234 with "," in 5 bytes gives "1,23".
        full = full || out + length >= size;
        if (full)
            return;
        std::memcpy(buffer + out, text, length);
        out += length;
    };
    if (value < 0)
        put("-");
    for (int i = 0; i < count; ++i) {
        // A separator goes in where the digits left are a multiple of three: with 7 digits, before
        // the second (6 left) and the fifth (3 left).
        if (i > 0 && (count - i) % 3 == 0)
            put(separator);
        const char digit[2] = {digits[i], 0};
        put(digit);
    }
    buffer[out] = 0;
    return buffer;
}

char* localeFormatNumber(int32_t value, char* buffer, size_t size, unsigned minimumDigits)
{
    if (!buffer || size == 0)
        return buffer;
    if (minimumDigits == 0)
        return localeFormatGrouped(value, localeSeparator(), buffer, size);
    // Widened before the sign is turned, since the lowest 32-bit value has no positive counterpart
    // in 32 bits. The sign is not counted as a digit: -42 with a minimum of 5 gives "-00042".
    const long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
    std::snprintf(buffer, size, "%s%0*lld", value < 0 ? "-" : "", static_cast<int>(minimumDigits), magnitude);
    return buffer;
}

char* localeFormatNumber64(int64_t value, char* buffer, size_t size)
{
    return localeFormatGrouped(value, localeSeparator(), buffer, size);
}

// The largest unit above zero chooses the layout and is not padded; those below it get two digits.
// In English 1 hour, 5 minutes and 9 seconds give "1h:05m:09s". Nothing is carried between units,
// so the caller passes the parts already split.
char* localeFormatTime(float days, float hours, float minutes, float seconds, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return buffer;
    const char* u = localeInfo(localeLanguage()).unitLetters;
    if (days > 0.0f)
        std::snprintf(
            buffer, size, "%01.0f%c:%02.0f%c:%02.0f%c:%02.0f%c", days, u[3], hours, u[2], minutes, u[1], seconds, u[0]);
    else if (hours > 0.0f)
        std::snprintf(buffer, size, "%01.0f%c:%02.0f%c:%02.0f%c", hours, u[2], minutes, u[1], seconds, u[0]);
    else if (minutes > 0.0f)
        std::snprintf(buffer, size, "%01.0f%c:%02.0f%c", minutes, u[1], seconds, u[0]);
    else
        std::snprintf(buffer, size, "%01.0f%c", seconds, u[0]);
    return buffer;
}
