/*
 * Picks the player's language and loads its strings. The first preferred language becomes a packed
 * code, the code a folder name, and that name an archive or plain folder that is made the file
 * root before strings.gvf is read from it. When this load returns 0, ps_loadLanguage tries
 * English.
 */
#include <cctype>
#include <cstdio>
#include <string>

#include "engine/platform/application.h"
#include "engine/platform/file.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/localeinfo.h"
#include "engine/platform/log.h"
#include "engine/platform/stringtable.h"
#include "platform/app/preferredlanguages.h"

namespace {

const uint32_t kBlanks = 0x20202020u;

struct LanguageFolder {
    char letters[3];
    const char* folder;
};

const LanguageFolder kFolders[] = {
    {"de", "german"},
    {"es", "spanish"},
    {"fr", "french"},
    {"it", "italian"},
    {"ja", "japanese"},
    {"ko", "korean"},
    {"nl", "dutch"},
    {"pt", "portuguese"},
    {"sv", "swedish"},
    {"zh", "tchinese"},
};

uint32_t codeOf(char first, char second)
{
    // The letters fill the two high bytes and blanks the two low ones: "de" gives 0x64652020.
    return static_cast<uint32_t>(first) << 24 | static_cast<uint32_t>(second) << 16 | 0x2020u;
}

}  // namespace

uint32_t ps_getLanguageCode()
{
    const std::string language = pa::PreferredLanguages::first();
    // Only the first two characters count, in either case: "pt-BR" gives the code of "pt".
    // Anything shorter or not alphabetic gives four blanks, which match no folder and so lead to
    // English.
    if (language.size() < 2 || !std::isalpha(static_cast<unsigned char>(language[0])) ||
        !std::isalpha(static_cast<unsigned char>(language[1])))
        return kBlanks;
    return codeOf(static_cast<char>(std::tolower(static_cast<unsigned char>(language[0]))),
        static_cast<char>(std::tolower(static_cast<unsigned char>(language[1]))));
}

const char* ps_getLanguageFolderName(uint32_t code)
{
    for (const LanguageFolder& f : kFolders)
        if (codeOf(f.letters[0], f.letters[1]) == code)
            return f.folder;
    return "english";
}

int ps_loadLanguage()
{
    if (ps_loadLanguageFolder(ps_getLanguageFolderName(ps_getLanguageCode())))
        return 1;
    return ps_loadLanguageFolder("english");
}

int ps_loadLanguageFolder(const char* name)
{
    char archive[255];
    std::snprintf(archive, sizeof(archive), "locale/%s.qzz", name ? name : "");
    char folder[255];
    // An archive is preferred to a plain folder of the same name, and its own path then serves as
    // the root.
    if (File::loadArchive(archive, 1)) {
        logInfo("File::loadArchive( ^B%s^^ )\f", archive);
        std::snprintf(folder, sizeof(folder), "%s", archive);
    } else {
        std::snprintf(folder, sizeof(folder), "locale/%s", name ? name : "");
    }
    if (File::setRoot(folder, "strings.gvf") != 1)
        return 0;
    StringTable* table = Application::stringTable();
    if (!table || table->load("strings.gvf") != 1)
        return 0;
    // Switched last, so a failed load leaves the former locale in place.
    localeSetLanguage(localeFindLanguage(name));
    return 1;
}
