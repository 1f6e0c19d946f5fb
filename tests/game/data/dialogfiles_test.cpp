/*
 * Checks the shipped dialog files against what the game expects of them. Each is shown and taken
 * through its transitions, the names the client uses are followed to dialogs of the right class,
 * and the text keys are looked up in both languages. The first two tests work on dialogs loaded by
 * the engine. The last one reads the files as plain text and picks the keys out with regular
 * expressions, so it depends on how those files are written. Because a search that finds nothing
 * would pass unnoticed, several counts are checked for a minimum.
 */
#include <filesystem>
#include <fstream>
#include <map>
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes parts of its own <regex> for uninitialised when optimising.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <set>
#include <sstream>

#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/memorymanager.h"
#include "game/client/uidialoggame.h"
#include "game/client/uidialogresult.h"
#include "tests/game/data/dialogfixture.h"

namespace {

// Reads a whole file, named relative to the source directory. A file that cannot be opened gives
// an empty string and no error, so callers have to notice that nothing was found.
std::string readSource(const std::string& relative)
{
    std::ifstream in(DataTest::sourceDirPath() + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Collects the first group of every match, so the pattern must have one. A key named several times
// appears once.
std::set<std::string> captures(const std::string& text, const std::regex& pattern)
{
    std::set<std::string> out;
    // The iterator left without arguments is the end mark that a finished search compares equal
    // to.
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        out.insert((*it)[1].str());
    return out;
}

}  // namespace

TEST_F(DataTest, EveryDialogFileLoadsShowsAndRunsItsTransitionsWithoutErrors)
{
    const std::vector<std::string> files = dialogFiles();
    // Without this an empty list would skip the loop and pass.
    ASSERT_GE(files.size(), 8u) << "title, menu, stage start, HUD, pause, won, lost, game over at least";
    for (const std::string& path : files) {
        // A new capture for each file, made before the dialog loads, so a message is reported
        // under the file that caused it.
        ErrorCapture log;
        uiDialog* dialog = showDialog(path);
        ASSERT_NE(nullptr, dialog) << path << ": " << log.text();
        EXPECT_TRUE(dialog->getType()->isA(&uiDialog::s_type)) << path;
        dialog->playEffect("TransIn", "Transition");
        // Thirty frames of a thirtieth make one second for each transition. One that runs longer
        // is still counted below and fails.
        for (int i = 0; i < 30; ++i)
            frame(1.0f / 30.0f);
        dialog->playEffect("TransOut", "Transition");
        for (int i = 0; i < 30; ++i)
            frame(1.0f / 30.0f);
        EXPECT_EQ(0, dialog->countEffectTag("Transition", 1)) << path << ": transitions end";
        EXPECT_TRUE(log.errors.empty()) << path << ": " << log.text();
        EXPECT_TRUE(log.warnings.empty()) << path << ": " << log.warningText();
        // Hidden before the next file is shown, so the dialogs do not pile up.
        h->hideDialog(path.c_str());
        frame();
    }
}

TEST_F(DataTest, TheGameClientsDialogNamesLeadToDialogsOfTheirClasses)
{
    // The names below are looked up among the globals this file defines, so it stays loaded until
    // the last lookup is done.
    GVFileIter* globals = memNew(MEM_GVF, GVFileIter)("data/scripts/interface/dialogs.gvf", GVFileIter::READ);
    ASSERT_EQ(1, globals->load(0));
    const struct {
        const char* global;
        const objType* type;
    } cases[] = {
        {"GAME_UI", &uiDialogGame::s_type},
        {"DIALOG_LEVEL_COMPLETE", &uiDialogLevelComplete::s_type},
        {"DIALOG_PRACTICE_COMPLETE", &uiDialogLevelComplete::s_type},
        {"DIALOG_BONUS_COMPLETE", &uiDialogBonusComplete::s_type},
        {"DIALOG_SURVIVAL_COMPLETE", &uiDialogSurvivalComplete::s_type},
        {"DIALOG_LIVES_BONUS", &uiDialogLivesBonus::s_type},
        {"DIALOG_STAGEMAP_ADVENTURE_ZARVO", &uiDialog::s_type},
        {"DIALOG_STAGEMAP_CHALLENGE_ZARVO", &uiDialog::s_type},
        {"DIALOG_NEW_ACHIEVEMENT", &uiDialog::s_type},
        {"DIALOG_SPLASH", &uiDialog::s_type},
        {"DIALOG_MAIN_MENU", &uiDialog::s_type},
        {"DIALOG_LEVEL_INTRO", &uiDialog::s_type},
        {"DIALOG_PAUSE", &uiDialog::s_type},
        {"DIALOG_LEVEL_LOST", &uiDialog::s_type},
        {"DIALOG_GAME_OVER", &uiDialog::s_type},
    };
    for (const auto& c : cases) {
        // A global holds a file's number, not its path; File::getPath turns the number into the
        // path. Both steps are checked so that a failure names the global.
        const int32_t* file = static_cast<const int32_t*>(gvFile::globalValuePtr(c.global));
        ASSERT_NE(nullptr, file) << c.global;
        const char* path = File::getPath(*file);
        ASSERT_NE(nullptr, path) << c.global;
        uiDialog* dialog = loadDialog(path);
        ASSERT_NE(nullptr, dialog) << c.global << " " << path;
        // isA also accepts derived classes, so a row with uiDialog asks only for some dialog,
        // while the others demand the class whose code the client relies on.
        EXPECT_TRUE(dialog->getType()->isA(c.type)) << c.global << " is a " << dialog->getType()->name();
    }
    memDelete(MEM_GVF, globals);
}

TEST_F(DataTest, EveryTextTheDialogsShowIsTranslatedIntoEveryLanguage)
{
    // Keys the dialogs' code formats besides the keys the files name.
    std::set<std::string> keys = {"PHRASE_STAGE", "PHRASE_BONUS", "PHRASE_BONUS_2", "PHRASE_OBEST", "PHRASE_PBEST",
        "PHRASE_COMPLETE", "GAMEWIN_NEXT_MEDIUM", "GAMEWIN_NEXT_HARD", "GAMEWIN_NEXT_CHALLENGE"};
    // The word boundary and the equals sign keep this to the property itself: a widget named
    // Text_Loading does not match, nor does a property whose name merely ends in Text.
    const std::regex text("\\bText\\s*=\\s*\"([^\"]+)\"");
    for (const std::string& path : dialogFiles())
        for (const std::string& key : captures(readSource(path), text))
            keys.insert(key);
    // The result dialogs show the map names the levels' rules give.
    const std::regex mapName("MapName\\s*=\\s*T\\(\\s*\"([^\"]+)\"");
    size_t mapNames = 0;
    // The walk gives full paths while readSource puts the source directory in front itself. That
    // prefix and its slash are cut off: with a source directory of /src,
    // /src/data/levels/a/rules.gvf becomes data/levels/a/rules.gvf.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sourceDirPath() + "/data/levels"))
        if (entry.path().filename() == "rules.gvf")
            for (const std::string& key :
                captures(readSource(entry.path().string().substr(sourceDirPath().size() + 1)), mapName)) {
                keys.insert(key);
                ++mapNames;
            }
    // Guards against a changed layout or spelling of the rules, which would leave these keys
    // unchecked.
    EXPECT_GT(mapNames, 0u) << "the shipped maps name themselves";
    // The stage maps caption each stage with a key of its own, the result
    // dialogs draw a proverb, the rank screens name the player's rank.
    const struct {
        const char* file;
        // One group that captures the key. The T( around it is optional in the last two patterns,
        // so both spellings are found.
        std::regex value;
    } data[] = {
        {"data/scripts/interface/stagemap_adventure.ui", std::regex("StageName_\\d+\\s*=\\s*\"([^\"]+)\"")},
        {"data/scripts/interface/stagemap_challenge.ui", std::regex("StageName_\\d+\\s*=\\s*\"([^\"]+)\"")},
        {"data/scripts/game/proverbs.gvf", std::regex("\nProverb_\\w+\\s+(?:T\\(\\s*)?\"([^\"]+)\"")},
        {"data/scripts/game/ranks.gvf", std::regex("\\bRank\\s*=\\s*(?:T\\(\\s*)?\"([^\"]+)\"")},
    };
    for (const auto& d : data) {
        const std::set<std::string> named = captures(readSource(d.file), d.value);
        EXPECT_FALSE(named.empty()) << d.file;
        keys.insert(named.begin(), named.end());
    }
    // The first string is the key and the second its text. The text may be empty, so a key with an
    // empty text still counts as present below.
    const std::regex entry("String\\s+\"([^\"]+)\"\\s+\"([^\"]*)\"");
    std::map<std::string, std::string> texts[2];
    const char* const languages[2] = {"english", "french"};
    for (int l = 0; l < 2; ++l) {
        const std::string file = readSource(std::string("data/locale/") + languages[l] + "/strings.gvf");
        for (std::sregex_iterator it(file.begin(), file.end(), entry), end; it != end; ++it)
            texts[l][(*it)[1].str()] = (*it)[2].str();
        for (const std::string& key : keys)
            EXPECT_TRUE(texts[l].count(key)) << languages[l] << " has no text for " << key;
    }
    // A French text copied from the English one is English left in French,
    // but for the words both languages write alike and the software's names
    // of the credits.
    const std::set<std::string> alike = {"Bonus", "Combo", "Score", "Menu", "Menus", "Options", "Version", "Game Center"};
    // Two letters in a row make a word. Texts of digits, signs or single letters are rightly the
    // same in both languages and are passed over.
    const std::regex word("[A-Za-z]{2}");
    for (const std::string& key : keys) {
        const auto english = texts[0].find(key), french = texts[1].find(key);
        // A key missing from either language has been reported above and is skipped here. The
        // rfind from position 0 asks whether the key starts with the prefix.
        if (english != texts[0].end() && french != texts[1].end() && english->second == french->second &&
            std::regex_search(english->second, word) && !alike.count(english->second) &&
            key.rfind("CREDITS_TOOLS_", 0) != 0)
            ADD_FAILURE() << key << " reads \"" << french->second << "\" in French as in English";
    }
    // One word for one action: How to play names an action by the word the
    // Controls page gives it ("Swap: right click, ..." and "Swap").
    const struct {
        const char* help;
        const char* control;
    } sameWord[] = {{"HELP_3", "CONTROLS_SWAP"}};
    for (int l = 0; l < 2; ++l)
        for (const auto& w : sameWord) {
            const std::string help = texts[l][w.help], word = texts[l][w.control];
            const size_t colon = help.find(':');
            // The action is what stands before the colon: "Swap : click" gives "Swap ", trimmed to
            // "Swap". A help text without a colon gives an empty name, which does not match the
            // control's word.
            std::string named = help.substr(0, colon == std::string::npos ? 0 : colon);
            while (!named.empty() && named.back() == ' ')
                named.pop_back();  // French sets a space before the colon
            EXPECT_EQ(word, named) << languages[l] << ": " << w.help << " \"" << help << "\" and " << w.control;
        }
}
