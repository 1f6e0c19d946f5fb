// A damaged profile list costs no player anything: the next start finds the
// profiles again from their own files, offers them all on the Players screen,
// and offers the saved game of the one who had it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "game/server/gameserver_zarvo.h"
#include "tests/engine/runtime/profilelisttext.h"
#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

// Back from the offer at the start, a look at the Players screen (left
// with onPlayers), then the adventure, whose offer this time is taken; the
// run ends where the game is back and waits for the player to play on.
std::string recoverScript(const char* onPlayers)
{
    return node("GameResume", {{"Command", "Close", 0.5}}) + std::string(R"(StateNode Title
{
   Trigger "Start"
   {
      Delay = [ 0.5, 0.5 ]
   }
}
StateNode ContinueGame
{
   Trigger "Back"
   {
      Delay = [ 1.0, 1.0 ]
   }
   Trigger "Continue"
   {
      Delay = [ 1.0, 1.0 ]
   }
}
StateNode MainMenu
{
   Trigger "Profiles"
   {
      Delay = [ 0.5, 0.5 ]
   }
   Trigger "Adventure"
   {
      Delay = [ 0.5, 0.5 ]
   }
}
StateNode Profile_Manage
{
   Trigger ")") +
        onPlayers + R"("
   {
      Delay = [ 1.0, 1.0 ]
   }
}
StateNode ModeSelect
{
   Trigger "Adventure"
   {
      Delay = [ 0.5, 0.5 ]
   }
}
)";
}

// The offer at the start, the Players screen, then the adventure's offer
// taken and the game back where it stood.
void expectResumedAfterThePlayersScreen(const std::string& log)
{
    size_t at = log.find("gameClientLocal_Zarvo: ResumeGame");
    ASSERT_NE(std::string::npos, at) << "the start offers the saved game: " << log;
    for (const char* step : {"gameClientLocal_Zarvo: ContinueGame", "gameClientLocal_Zarvo: Profile_Manage",
             "gameClientLocal_Zarvo: ContinueGame", "gameClientLocal_Zarvo: TransToContinueGame",
             "gameClientLocal_Zarvo: GameResume"}) {
        at = log.find(step, at + 1);
        ASSERT_NE(std::string::npos, at) << step << " in " << log;
    }
    EXPECT_EQ(std::string::npos, log.find("Failed to load saved game")) << log;
}

// The list as GVF text, without carriage returns.
std::string listAsText(const fs::path& list, const fs::path& text)
{
    const std::string convert = std::string("'") + GVF_TOOL + "' text '" + list.string() + "' '" + text.string() + "'";
    if (std::system(convert.c_str()) != 0)
        return {};
    std::string listed = readText(text);
    listed.erase(std::remove(listed.begin(), listed.end(), '\r'), listed.end());
    return listed;
}

TEST(ProgramRecoveredProfiles, ADamagedListStillOffersEveryWholeProfileAndTheSavedGame)
{
    std::string home = (fs::temp_directory_path() / "recoverhome-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&home[0]));
    const fs::path root(home);

    // A player with a game left in the middle of the adventure.
    ASSERT_FALSE(copyOfPlayedHome(2500, root).empty());
    writeSoundOff(root);
    const fs::path save = root / "savegames" / "adventure_zarvo_2" / "1.sav";
    ASSERT_TRUE(fs::exists(save));
    std::string before;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(save.c_str(), &before));

    // A second whole player without a save, and the list cut in half.
    fs::copy_file(root / "profiles" / "1.gvf", root / "profiles" / "2.gvf");
    const fs::path list = root / "profiles.gvf";
    const std::string whole = readText(list);
    ASSERT_GT(whole.size(), 16u);
    std::ofstream(list, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);

    const fs::path script = root / "recover.gvf";
    std::ofstream(script) << recoverScript("Cancel");
    const fs::path pictures = root / "pictures";
    fs::create_directory(pictures);
    const ProgramRun second = runProgram("-iphone -autoplay -autoplay-script '" + script.string() +
            "' -fixedstep -nodraw -frames 1500 -screenshots '" + pictures.string() + "'",
        home);
    ASSERT_EQ(0, second.exitCode) << second.output;
    const std::string& log = second.output;
    EXPECT_NE(std::string::npos, log.find("\"" + list.string() + "\" is damaged; kept as")) << log;
    EXPECT_TRUE(fs::exists(list.string() + ".damaged"));
    EXPECT_NE(std::string::npos, log.find("the list was rebuilt from 2 profile file(s)")) << log;

    expectResumedAfterThePlayersScreen(log);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(countPictures(pictures, "_profiles.png") > 0);
    EXPECT_TRUE(countPictures(pictures, "_continue.png") > 0);

    // Both players are in the list written again, under their own Ids.
    const std::string rebuilt = listAsText(list, root / "profiles.txt");
    EXPECT_NE(std::string::npos, rebuilt.find("Name = T( \"Player\" )\n   Id = 1\n")) << rebuilt;
    EXPECT_NE(std::string::npos, rebuilt.find("Name = T( \"Player 2\" )\n   Id = 2\n")) << rebuilt;

    std::string after;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(save.c_str(), &after));
    EXPECT_EQ(before, after) << "the resumed game stands where the saved one stood";
    EXPECT_FALSE(fs::exists(root / "savegames" / "adventure_zarvo_2" / "2.sav")) << "the second player had no game";
    std::error_code ec;
    fs::remove_all(home, ec);
}

// A list that still reads but whose names or Ids a flipped bit (or a hand)
// spoiled. Three players, the third, remembered as the current one, with a
// game in the middle of the adventure. Whatever the damage, the list is kept
// aside and told, every player has a name of its own and its own file, the
// remembered player is chosen again, on the Players screen too, and its game
// is offered and goes on; the other players' files are untouched.
class ProgramSpoiledList : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string pattern = (fs::temp_directory_path() / "spoiledlist-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        s_base = pattern;
        const fs::path home = copyOfPlayedHome(2500, s_base / "whole");
        ASSERT_FALSE(home.empty());
        writeSoundOff(home);
        const fs::path saves = home / "savegames" / "adventure_zarvo_2";
        ASSERT_TRUE(fs::exists(saves / "1.sav"));
        fs::rename(saves / "1.sav", saves / "3.sav");
        for (const char* copy : {"2.gvf", "3.gvf", "4.gvf"})
            fs::copy_file(home / "profiles" / "1.gvf", home / "profiles" / copy);
        for (const auto& entry : fs::directory_iterator(home))
            if (entry.path().filename().string().find(".prefs.gvf") != std::string::npos)
                s_prefs = entry.path().filename();
        ASSERT_FALSE(s_prefs.empty());
        ASSERT_NE(std::string::npos, readText(home / s_prefs).find("Profile = \"Player\"\r\n"));
        fs::remove(home / "game.html");
    }

    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(s_base, ec);
    }

    static fs::path s_base;
    static fs::path s_prefs;
};

fs::path ProgramSpoiledList::s_base;
fs::path ProgramSpoiledList::s_prefs;

TEST_F(ProgramSpoiledList, EveryPlayerKeepsANameOfItsOwnItsFileAndItsGame)
{
    using Entry = ListedPlayer;
    const std::vector<Entry> players = {{"Player", 1}, {"Player 2", 2}, {"Player 3", 3}};
    struct Case {
        const char* what;
        std::vector<Entry> listed;  // written in the binary form, then spoiled
        std::string flipIn;  // the text to flip a bit in ("" to write the list as text)
        size_t flipAt;
        unsigned char bit;
        std::vector<unsigned> files;  // the players' files left there
        const char* remembered;
        std::vector<Entry> expected;
        std::string told;
    };
    const std::string renamed = "Names in the list of players were damaged; the list is kept as "
                                "profiles.gvf.damaged. Players named again: ";
    const std::string kept = ". Every player's progress is kept.";
    const Case cases[] = {
        {"the key Name flipped", players, std::string("\x04\0\0\0Name", 8), 5, 0x02, {1, 2, 3}, "Player 3", players,
            renamed + "Player, Player 2, Player 3" + kept},
        {"Player 3 flipped into Player 2", players, "Player 3", 7, 0x01, {1, 2, 3}, "Player 3", players,
            renamed + "Player 3" + kept},
        {"a name of 5000 characters", {{"Player", 1}, {"Player 2", 2}, {std::string(5000, 'x'), 3}}, "", 0, 0,
            {1, 2, 3}, "Player 3", players, renamed + "Player 3" + kept},
        {"a player's file gone and an unlisted one there", {{"Ann", 1}, {"Bob", 2}, {"Cy", 3}}, "", 0, 0, {1, 3, 4},
            "Cy", {{"Ann", 1}, {"Bob", 2}, {"Cy", 3}, {"Player", 4}},
            "The list of players did not match the players' files and is kept as profiles.gvf.damaged. Players "
            "found again from their own files: 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = c.what;  // the shell quotes it with apostrophes
        folder.erase(std::remove(folder.begin(), folder.end(), '\''), folder.end());
        const fs::path home = s_base / folder;
        fs::copy(s_base / "whole", home, fs::copy_options::recursive);
        for (unsigned id = 1; id <= 4; ++id)
            if (std::find(c.files.begin(), c.files.end(), id) == c.files.end())
                fs::remove(home / "profiles" / (std::to_string(id) + ".gvf"));
        // The preferences remember the player by Id (3 in every case) and
        // by name.
        std::string prefs = readText(home / s_prefs);
        prefs.replace(prefs.find("Profile = \"Player\""), 18, std::string("Profile = \"") + c.remembered + "\"");
        const size_t id = prefs.find("ProfileId = 1\r\n");
        ASSERT_NE(std::string::npos, id) << prefs;
        prefs.replace(id, 13, "ProfileId = 3");
        writeText(home / s_prefs, prefs);
        const fs::path list = home / "profiles.gvf";
        const fs::path text = home / "list.txt";
        writeText(text, profileListText(3, c.listed));
        if (c.flipIn.empty()) {
            writeText(list, profileListText(3, c.listed));
        } else {
            const std::string binary =
                std::string("'") + GVF_TOOL + "' binary '" + text.string() + "' '" + list.string() + "'";
            std::string bytes = std::system(binary.c_str()) == 0 ? readText(list) : std::string();
            const size_t at = bytes.find(c.flipIn);
            EXPECT_NE(std::string::npos, at) << "the list is written in the binary form and holds " << c.flipIn;
            if (at == std::string::npos)
                continue;
            bytes[at + c.flipAt] = static_cast<char>(bytes[at + c.flipAt] ^ c.bit);
            writeText(list, bytes);
        }
        const std::string spoiled = readText(list);
        // The players not chosen: their files stay as they are.
        std::map<unsigned, std::string> others;
        for (unsigned id : c.files)
            if (id != 3)
                others[id] = readText(home / "profiles" / (std::to_string(id) + ".gvf"));

        const fs::path script = home / "recover.gvf";
        writeText(script, recoverScript("Confirm"));
        const fs::path pictures = home.string() + "-pictures";
        fs::create_directory(pictures);
        const ProgramRun run = runProgram("-iphone -autoplay -autoplay-script '" + script.string() +
                "' -fixedstep -nodraw -frames 1500 -screenshots '" + pictures.string() + "'",
            home.string());
        EXPECT_EQ(0, run.exitCode) << run.output;
        if (run.exitCode != 0)
            continue;
        const std::string& log = run.output;
        EXPECT_EQ(spoiled, readText(list.string() + ".damaged")) << "the player's list is kept as it was";
        EXPECT_NE(std::string::npos, log.find("the player is told: \"" + c.told + "\"")) << log;
        EXPECT_EQ(1, countPictures(pictures, "_savegame_notice.png"));
        expectResumedAfterThePlayersScreen(log);
        EXPECT_EQ(std::string::npos, log.find("Failed to save current game")) << log;
        EXPECT_TRUE(countPictures(pictures, "_profiles.png") > 0);

        const std::string listed = listAsText(list, home / "listed.txt");
        EXPECT_EQ(c.expected.size(), countOf(listed, "Name = T(")) << listed;
        for (const Entry& e : c.expected)
            EXPECT_NE(std::string::npos,
                listed.find("Name = T( \"" + e.name + "\" )\n   Id = " + std::to_string(e.id) + "\n"))
                << listed;
        for (const auto& [id, bytes] : others)
            EXPECT_EQ(bytes, readText(home / "profiles" / (std::to_string(id) + ".gvf"))) << id << ".gvf";
        for (const auto& entry : fs::directory_iterator(home / "profiles"))
            EXPECT_EQ(std::string::npos, entry.path().string().find(".damaged")) << entry.path();
        EXPECT_FALSE(fs::exists(home / "profiles" / "5.gvf")) << "no fresh player";
    }
}

}  // namespace
