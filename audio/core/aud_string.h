#ifndef AUD_STRING_H
#define AUD_STRING_H

// Text and memory routines with the same behaviour on every platform:
// ASCII-only case folding, 16-bit texts for wide names.

#include <cstdint>

typedef uint16_t AUD_WCHAR;

int AUD_strlen(const char* text);
char* AUD_strcpy(char* dest, const char* src);
char* AUD_strncpy(char* dest, const char* src, int n);
char* AUD_strcat(char* dest, const char* src);
char* AUD_strncat(char* dest, const char* src, int n);
char* AUD_strupr(char* text);
int AUD_strcmp(const char* a, const char* b);
int AUD_strncmp(const char* a, const char* b, int n);
int AUD_stricmp(const char* a, const char* b);
int AUD_strnicmp(const char* a, const char* b, int n);
char* AUD_strstr(const char* text, const char* pattern);
int AUD_memcmp(const void* a, const void* b, int n);
void* AUD_memmove(void* dest, const void* src, int n);
char* AUD_strdup(const char* text);
const char* AUD_skipWhitespace(const char* text);
int AUD_snprintf(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));

int AUD_strlenW(const AUD_WCHAR* text);
AUD_WCHAR* AUD_strncpyW(AUD_WCHAR* dest, const AUD_WCHAR* src, int n);
int AUD_strnicmpW(const AUD_WCHAR* a, const AUD_WCHAR* b, int n);
// UTF-16 to 8-bit in the same buffer, keeping each unit's low byte.
char* AUD_narrowInPlace(AUD_WCHAR* text);
// 8-bit to UTF-16 in the same buffer; null when 2 * length + 2 bytes do not fit.
AUD_WCHAR* AUD_widenInPlace(char* buffer, int capacity);

#endif
