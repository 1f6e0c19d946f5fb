// Two players in the running program: a player made on the players screen
// is offered their own game, not the previous player's; a player linked to
// Game Center under a name another player holds keeps a name of their own,
// is told it, and the next start finds nothing damaged.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

// A script's nodes start again after their last step: this one holds the
// screen for the rest of the run.
const Step kStay = {"Command", "Stay", 100000.0};

ProgramRun runScript(const ProgramScratch& scratch, const std::string& script, int frames)
{
    const fs::path file = scratch.root / "script.gvf";
    std::ofstream(file, std::ios::trunc) << script;
    return runProgram(
        "-autoplay-script '" + file.string() + "' -fixedstep -frames " + std::to_string(frames), scratch.home.string());
}

// The screens the client went through, in order.
std::vector<std::string> screens(const std::string& log)
{
    std::vector<std::string> seen;
    const std::regex line("gameClientLocal_Zarvo: ([A-Za-z_]+)\n");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        seen.push_back((*it)[1]);
    return seen;
}

// The first of the two screens that comes after the screen named after.
std::string firstOf(
    const std::vector<std::string>& seen, const std::string& after, const std::string& a, const std::string& b)
{
    auto at = std::find(seen.begin(), seen.end(), after);
    for (; at != seen.end(); ++at)
        if (*at == a || *at == b)
            return *at;
    return "neither";
}

// The players' names in the list file, in order.
std::vector<std::string> listedNames(const fs::path& home, const fs::path& scratch)
{
    const fs::path text = scratch / "profiles.txt";
    const std::string convert = std::string("'") + GVF_TOOL + "' text '" + (home / "profiles.gvf").string() + "' '" +
        text.string() + "' > /dev/null 2>&1";
    std::vector<std::string> names;
    if (std::system(convert.c_str()) != 0)
        return names;
    const std::string all = readText(text);
    const std::regex name("Name = (?:T\\( )?\"([^\"]*)\"");
    for (std::sregex_iterator it(all.begin(), all.end(), name), end; it != end; ++it)
        names.push_back((*it)[1]);
    return names;
}

TEST(ProgramPlayersSwitch, APlayerMadeOnThePlayersScreenIsOfferedTheirOwnGame)
{
    ProgramScratch scratch("zarvo2-players-" + std::to_string(getpid()));
    // "Player" leaves an adventure in play.
    const ProgramRun first = runProgram("-autoplay -fixedstep -frames 3000", scratch.home.string());
    ASSERT_EQ(0, first.exitCode) << tail(first.output);
    const fs::path firstSave = scratch.home / "savegames" / "adventure_zarvo_2" / "1.sav";
    ASSERT_TRUE(fs::exists(firstSave)) << tail(first.output);
    const std::string firstSaveBytes = readText(firstSave);

    // Back out of the start's offer, make a player (Create, Confirm,
    // Confirm), then Adventure.
    const std::string script = node("Title", {{"Trigger", "Start", 1.0}}) +
        node("ContinueGame", {{"Command", "Back", 1.0}, {"Command", "Back", 1.0}}) +
        node("MainMenu", {{"Trigger", "Profiles", 1.0}, {"Trigger", "Adventure", 1.0}, kStay}) +
        node("Profile_Manage", {{"Command", "Create", 1.0}, {"Command", "Confirm", 1.0}}) +
        node("Profile_Create", {{"Command", "Confirm", 1.0}}) + node("ModeSelect", {{"Trigger", "Adventure", 1.0}}) +
        node("DifficultySelect", {{"Command", "Back", 1.0}});
    const ProgramRun run = runScript(scratch, script, 1500);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    const std::vector<std::string> seen = screens(run.output);
    ASSERT_TRUE(reachedInOrder(seen,
        {"ContinueGame", "MainMenu", "Profile_Manage", "Profile_Create", "Profile_Manage", "MainMenu", "ModeSelect"}));
    EXPECT_EQ("DifficultySelect", firstOf(seen, "Profile_Create", "DifficultySelect", "ContinueGame"))
        << "the new player was offered the first player's game";
    EXPECT_EQ(firstSaveBytes, readText(firstSave));
    EXPECT_TRUE(fs::exists(scratch.home / "profiles" / "2.gvf"));
}

TEST(ProgramPlayersSwitch, LinkingGameCenterUnderAnotherPlayersNameKeepsTheOwnNameAndTellsIt)
{
    ProgramScratch scratch("zarvo2-gclink-" + std::to_string(getpid()));
    // The local Game Center's player is called after the login name.
    const char* const user = getenv("USER");
    const std::string savedUser = user ? user : "";
    setenv("USER", "Player", 1);
    // The first start makes "Player"; a second player is made and linked.
    const std::string script = node("Title", {{"Trigger", "Start", 1.0}}) +
        node("MainMenu", {{"Trigger", "Profiles", 1.0}, {"Command", "EnableGameCenter", 1.0}, kStay}) +
        node("Profile_Manage", {{"Command", "Create", 1.0}, {"Command", "Confirm", 1.0}}) +
        node("Profile_Create", {{"Command", "Confirm", 1.0}}) + node("GameCenter_Profile", {{"Command", "Link", 1.0}}) +
        node("GameCenter_Named", {{"Command", "OK", 1.5}});
    const ProgramRun run = runScript(scratch, script, 1500);
    const std::vector<std::string> named = listedNames(scratch.home, scratch.root);
    const ProgramRun again = runProgram("-fixedstep -frames 200", scratch.home.string());
    if (user)
        setenv("USER", savedUser.c_str(), 1);
    else
        unsetenv("USER");
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    EXPECT_TRUE(reachedInOrder(screens(run.output), {"Profile_Create", "GameCenter_Profile", "GameCenter_Named"}));
    EXPECT_NE(std::string::npos, run.output.find("this one plays as \"Player 2\"")) << tail(run.output);
    EXPECT_EQ((std::vector<std::string> {"Player", "Player 2"}), named);
    EXPECT_NE(std::string::npos, readText(scratch.home / "profiles" / "2.gvf").find("local.Player"))
        << "the second player is not linked";

    ASSERT_EQ(0, again.exitCode) << tail(again.output);
    EXPECT_EQ(std::string::npos, again.output.find("of an earlier player")) << tail(again.output);
    EXPECT_EQ(std::string::npos, again.output.find("the player is told")) << tail(again.output);
    EXPECT_EQ((std::vector<std::string> {"Player", "Player 2"}), listedNames(scratch.home, scratch.root));
}

}  // namespace
