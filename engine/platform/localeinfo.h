#pragma once

#include <cstddef>
#include <cstdint>

// Number and duration formatting of one language.
struct LocaleInfo {
    char key[64];
    char displayName[64];
    int32_t values[4];  // values[1] selects the thousands separator
    const char* unitLetters;  // seconds, minutes, hours, days
};

enum { LOCALE_COUNT = 14 };

const LocaleInfo& localeInfo(int index);
// The current language (ENGLISH, 0, until set).
int localeLanguage();
void localeSetLanguage(int index);
// → the first language whose key equals name without regard to case; 0 when none does.
int localeFindLanguage(const char* name);
// The current language's thousands separator as UTF-8 ("" for none).
const char* localeSeparator();

// value grouped by thousands with the separator, the sign in front; the text
// is cut to size - 1 bytes. → buffer.
char* localeFormatGrouped(int64_t value, const char* separator, char* buffer, size_t size);
// With minimumDigits > 0: zero-padded to that many digits, without separators.
char* localeFormatNumber(int32_t value, char* buffer, size_t size, unsigned minimumDigits);
char* localeFormatNumber64(int64_t value, char* buffer, size_t size);
char* localeFormatTime(float days, float hours, float minutes, float seconds, char* buffer, size_t size);
