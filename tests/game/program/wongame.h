#pragma once

// A won adventure's end played from a save at the start of its last level,
// and what the player's file holds of it afterwards.
#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"
#include "tests/game/program/stopsweep.h"

#include <filesystem>
#include <fstream>
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes parts of its own <regex> for uninitialised when optimising.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>
#include <vector>

namespace wonGame {

// A saved game continued, played, and its end's screens each answered after
// a look (the Victory after victoryDelay seconds): the game is finished, not
// played on at Medium.
inline std::string gameNodes(double victoryDelay)
{
    return node("ContinueGame", {{"Trigger", "Continue", 0.5}}) + node("GameResume", {{"Command", "Continue", 0.5}}) +
        node("GamePaused", {{"Command", "Continue", 0.5}}) + node("Client_LevelComplete", {{"Trigger", "OK", 0.5}}) +
        node("Client_LevelLost", {{"Trigger", "Continue", 0.5}}) +
        node("Client_GameWin", {{"Trigger", "Done", victoryDelay}}) +
        node("Client_GameWin_LivesBonus", {{"Trigger", "OK", 0.5}}) + node("Client_RankUp", {{"Trigger", "OK", 0.5}}) +
        node("Client_HighScoreNew", {{"Trigger", "OK", 0.5}}) + node("Client_HighScores", {{"Trigger", "OK", 0.5}}) +
        node("Dialog_RateApp", {{"Trigger", "NoThanks", 0.5}}) + node("SaveGameError", {{"Trigger", "OK", 0.5}});
}

// The saved game from the title to its end. Nothing starts a new game: back
// on the main menu, the program quits, as the end of its frames would.
inline std::string endingScript(double victoryDelay)
{
    return node("Title", {{"Trigger", "Start", 0.5}}) + gameNodes(victoryDelay) +
        node("MainMenu", {{"Trigger", "Quit", 0.5}});
}

// The same from the title into the Easy adventure, which stands on its last
// level.
inline std::string startingScript()
{
    return node("Title", {{"Trigger", "Start", 0.5}}) + node("MainMenu", {{"Trigger", "Adventure", 0.5}}) +
        node("ModeSelect", {{"Trigger", "Adventure", 0.5}}) + node("DifficultySelect", {{"Trigger", "Easy", 0.5}}) +
        node("StageMap_Adventure", {{"Trigger", "...Button_Start", 0.5}}) + gameNodes(0.5);
}

// What the player's file holds of the won game.
struct WonGame {
    long won = -1;  // games won at Easy in the second level set
    long bonusTaken = 0;  // the won game's lives bonus went into the total
    long total = -1;  // the player's total score
    std::vector<long long> entries;  // the adventure's own high scores, not 0
};

// Of the player's file as GVF text.
inline WonGame wonGameIn(const std::string& player)
{
    WonGame game;
    std::smatch m;
    if (std::regex_search(player, m, std::regex("General\\s*\\{[^}]*S11 = (\\d+)")))
        game.won = std::stol(m[1]);
    if (std::regex_search(player, m, std::regex("General\\s*\\{[^}]*S1 = (\\d+)")))
        game.total = std::stol(m[1]);
    game.bonusTaken = std::regex_search(player, std::regex("WonGameBonus = true")) ? 1 : 0;
    if (std::regex_search(player, m, std::regex("Zarvo1_Adventure_Zarvo2[^}]*Score = \\[([^\\]]*)\\]"))) {
        const std::string scores = m[1];
        const std::regex number("(\\d+)i64");
        for (std::sregex_iterator it(scores.begin(), scores.end(), number), end; it != end; ++it)
            if (std::stoll((*it)[1]) != 0)
                game.entries.push_back(std::stoll((*it)[1]));
    }
    return game;
}

inline WonGame wonGameOf(const std::filesystem::path& scratch, const std::filesystem::path& home)
{
    return wonGameIn(programProfileText(home, scratch));
}

inline std::filesystem::path adventureSaveOf(const std::filesystem::path& home)
{
    return home / "savegames" / "adventure_zarvo_2" / "1.sav";
}

// The program from a documents folder with the script, headless, for the
// frames; stopped at the write-th write of the player's files when asked, run
// as the program given.
inline ProgramRun runEndingScript(const std::filesystem::path& home, const std::filesystem::path& script, int frames,
    int write = 0, const std::string& program = ZARVO2_PROGRAM)
{
    return stoppingAt(write, [&] {
        return runProgram(
            "-iphone -autoplay-script '" + script.string() + "' -fixedstep -nodraw -frames " + std::to_string(frames),
            home.string(), kProgramStallSeconds, program);
    });
}

// Easy's lives bonus for the five lives a game of levels won at their first
// match keeps: more than the level's own points, so a bonus counted twice
// cannot hide in a total that lost the points of play replayed after a stop.
constexpr long kLivesBonus = 5 * 50000;

// The player left the last level of Easy for the stage map; levels end at
// their first match.
inline void writePlayerOnTheLastLevel(const std::filesystem::path& home)
{
    writeOnePlayer(home,
        "   DontShowHelp = true\n   Cheats\n   {\n      SuperEasyMode = true\n   }\n" +
            adventureRecord("      HighScores\n      {\n         LastPlayedStage = 4\n         LastPlayedLevel = 6\n"
                            "      }\n      ProgressStage_Easy = 4\n      MaxUnlockedStage_Easy = 4\n"
                            "      Resume = true\n"));
}

}  // namespace wonGame
