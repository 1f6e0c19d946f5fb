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
#include <string>

#include "game/server/gameserver_zarvo.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

// Back from the offer at the start, a look at the Players screen, then the
// adventure, whose offer this time is taken.
const char kScript[] = R"(StateNode Title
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
   Trigger "Cancel"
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

TEST(ProgramRecoveredProfiles, ADamagedListStillOffersEveryWholeProfileAndTheSavedGame)
{
    std::string home = (fs::temp_directory_path() / "recoverhome-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&home[0]));
    const fs::path root(home);

    // A player with a game left in the middle of the adventure.
    const ProgramRun first = runProgram("-iphone -autoplay -fixedstep -frames 2500", home);
    ASSERT_EQ(0, first.exitCode) << first.output;
    const fs::path save = root / "savegames" / "adventure_zarvo_2" / "1.sav";
    ASSERT_TRUE(fs::exists(save)) << first.output;
    std::string before;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(save.c_str(), &before));

    // A second whole player without a save, and the list cut in half.
    fs::copy_file(root / "profiles" / "1.gvf", root / "profiles" / "2.gvf");
    const fs::path list = root / "profiles.gvf";
    const std::string whole = readText(list);
    ASSERT_GT(whole.size(), 16u);
    std::ofstream(list, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);

    const fs::path script = root / "recover.gvf";
    std::ofstream(script) << kScript;
    const fs::path pictures = root / "pictures";
    fs::create_directory(pictures);
    const ProgramRun second = runProgram("-iphone -autoplay -autoplay-script '" + script.string() +
            "' -fixedstep -frames 1500 -screenshots '" + pictures.string() + "'",
        home);
    ASSERT_EQ(0, second.exitCode) << second.output;
    const std::string& log = second.output;
    EXPECT_NE(std::string::npos, log.find("\"" + list.string() + "\" is damaged; kept as")) << log;
    EXPECT_TRUE(fs::exists(list.string() + ".damaged"));
    EXPECT_NE(std::string::npos, log.find("the list was rebuilt from 2 profile file(s)")) << log;

    // The offer at the start, the Players screen, then the adventure's offer
    // taken and the game back where it stood.
    size_t at = log.find("gameClientLocal_Zarvo: ResumeGame");
    ASSERT_NE(std::string::npos, at) << "the start offers the saved game: " << log;
    for (const char* step : {"gameClientLocal_Zarvo: ContinueGame", "gameClientLocal_Zarvo: Profile_Manage",
             "gameClientLocal_Zarvo: ContinueGame", "gameClientLocal_Zarvo: TransToContinueGame",
             "gameClientLocal_Zarvo: GameResume"}) {
        at = log.find(step, at + 1);
        ASSERT_NE(std::string::npos, at) << step << " in " << log;
    }
    EXPECT_EQ(std::string::npos, log.find("Failed to load saved game")) << log;
    EXPECT_TRUE(countPictures(pictures, "_profiles.png") > 0);
    EXPECT_TRUE(countPictures(pictures, "_continue.png") > 0);

    // Both players are in the list written again, under their own Ids.
    const fs::path text = root / "profiles.txt";
    const std::string convert = std::string("'") + GVF_TOOL + "' text '" + list.string() + "' '" + text.string() + "'";
    ASSERT_EQ(0, std::system(convert.c_str()));
    std::string rebuilt = readText(text);
    rebuilt.erase(std::remove(rebuilt.begin(), rebuilt.end(), '\r'), rebuilt.end());
    EXPECT_NE(std::string::npos, rebuilt.find("Name = T( \"Player\" )\n   Id = 1\n")) << rebuilt;
    EXPECT_NE(std::string::npos, rebuilt.find("Name = T( \"Player 2\" )\n   Id = 2\n")) << rebuilt;

    std::string after;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(save.c_str(), &after));
    EXPECT_EQ(before, after) << "the resumed game stands where the saved one stood";
    EXPECT_FALSE(fs::exists(root / "savegames" / "adventure_zarvo_2" / "2.sav")) << "the second player had no game";
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace
