/*
 * Checks how the language code is derived from the environment and how the code selects a folder
 * name. For one table row at a time, LanguageEnvironment sets the three variables, the code is
 * read and spelled out by codeText, and the destructor puts the old values back before the next
 * row.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/platform/ios/ios_platform.h"

namespace {

// Sets LANGUAGE, LC_ALL and LANG for one case and restores them after.
class LanguageEnvironment {
public:
    // A null argument removes the variable and an empty text sets it to nothing; the table needs
    // both.
    LanguageEnvironment(const char* language, const char* all, const char* lang)
    {
        const char* values[3] = {language, all, lang};
        for (int i = 0; i < 3; ++i) {
            const char* old = std::getenv(kNames[i]);
            // Kept apart from the text, because an unset variable and an empty one must be
            // restored differently.
            m_had[i] = old != nullptr;
            m_old[i] = old ? old : "";
            if (values[i])
                setenv(kNames[i], values[i], 1);
            else
                unsetenv(kNames[i]);
        }
    }
    ~LanguageEnvironment()
    {
        for (int i = 0; i < 3; ++i) {
            if (m_had[i])
                setenv(kNames[i], m_old[i].c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[3] = {"LANGUAGE", "LC_ALL", "LANG"};
    bool m_had[3];
    std::string m_old[3];
};

// Reads the highest byte first: 0x66722020 gives "fr" and two spaces.
std::string codeText(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char>((code >> shift) & 0xFF);
    return text;
}

// LANGUAGE goes before LC_ALL, and LC_ALL before LANG, with an empty value passed over. Russian
// keeps its own code but gets the English folder, while "C", "POSIX" and malformed values give
// four spaces.
TEST(PlatformLanguageTest, CodeComesFromTheFirstSetLanguageVariable)
{
    const struct {
        const char* language;
        const char* all;
        const char* lang;
        const char* code;
        const char* folder;
    } cases[] = {
        {nullptr, nullptr, "fr_FR.UTF-8", "fr  ", "french"},
        {nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", "de  ", "german"},
        {"pt_BR:pt", "de_DE.UTF-8", "fr_FR.UTF-8", "pt  ", "portuguese"},
        {"", nullptr, "NL_nl", "nl  ", "dutch"},
        {nullptr, nullptr, "en_US.UTF-8", "en  ", "english"},
        {nullptr, nullptr, "zh_TW", "zh  ", "tchinese"},
        {nullptr, nullptr, "ru_RU", "ru  ", "english"},
        {nullptr, nullptr, "C", "    ", "english"},
        {nullptr, "POSIX", nullptr, "    ", "english"},
        {nullptr, nullptr, "C.UTF-8", "    ", "english"},
        {nullptr, nullptr, "x", "    ", "english"},
        {nullptr, nullptr, "1a", "    ", "english"},
        {nullptr, nullptr, nullptr, "    ", "english"},
    };
    for (const auto& c : cases) {
        LanguageEnvironment environment(c.language, c.all, c.lang);
        const uint32_t code = ps_getLanguageCode();
        EXPECT_EQ(c.code, codeText(code)) << (c.lang ? c.lang : "-");
        EXPECT_STREQ(c.folder, ps_getLanguageFolderName(code)) << (c.lang ? c.lang : "-");
    }
}

}  // namespace
