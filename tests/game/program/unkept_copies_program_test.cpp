// A damaged file of which no copy can be kept (the documents folder takes no
// new file) is the player's only one: the game starts all the same, tells
// the player it was damaged, writes nothing over it, and does so again at
// the next start.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

class ProgramUnkeptCopies : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(s_folder.make("unkeptcopies", 1500));
        ASSERT_TRUE(fs::exists(s_folder.whole / "profiles" / "1.gvf"));
        ASSERT_TRUE(fs::exists(s_folder.whole / "profiles.gvf"));
        // Root writes anywhere: the program then runs as nobody, to whom the
        // folder is as closed as it is to a player without the right.
        ASSERT_FALSE(s_folder.program.empty()) << "setpriv runs the program as nobody";
    }

    static void TearDownTestSuite() { s_folder.remove(); }

    // A copy of the whole folder; damage() spoils it before the folder is
    // closed to new files.
    template <typename Damage> fs::path closedHome(const std::string& name, Damage damage)
    {
        const fs::path home = s_folder.base / name;
        fs::copy(s_folder.whole, home, fs::copy_options::recursive);
        damage(home);
        fs::create_directory(s_folder.base / (name + "-pictures"));
        fs::permissions(s_folder.base / (name + "-pictures"), fs::perms::all, fs::perm_options::add);
        // Everything reads, nothing takes a new file.
        const fs::perms reads = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
        const fs::perms searches = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home))
            fs::permissions(entry.path(), entry.is_directory() ? reads | searches : reads);
        fs::permissions(home, reads | searches);
        return home;
    }

    // A start to the title, which comes about 130 frames in; the notices
    // are on the screen from the first frame. With pictures when asked.
    ProgramRun start(const fs::path& home, bool pictures = false)
    {
        return runProgram("-iphone -fixedstep -nodraw -frames 200" +
                (pictures ? " -screenshots '" + home.string() + "-pictures'" : ""),
            home.string(), kProgramTimeout, s_folder.program.string());
    }

    static PlayersFolder s_folder;
};

PlayersFolder ProgramUnkeptCopies::s_folder;

TEST_F(ProgramUnkeptCopies, ADamagedListIsToldAsDamagedNotMissing)
{
    const std::string garbage = "}}} not a list {{\n\xff\xfe\n";
    const fs::path home = closedHome("list", [&](const fs::path& h) { writeText(h / "profiles.gvf", garbage); });
    for (const char* when : {"first start", "next start"}) {
        SCOPED_TRACE(when);
        const ProgramRun run = start(home);
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos,
            run.output.find("the player is told: \"The list of players was damaged and no copy of it could be kept; "
                            "it is left as it is. Players found again from their own files: 1.\""))
            << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("The list of players was missing")) << run.output;
        EXPECT_EQ(garbage, readText(home / "profiles.gvf")) << "the only copy is not written over";
        EXPECT_FALSE(fs::exists(home / "profiles.gvf.damaged"));
    }
}

TEST_F(ProgramUnkeptCopies, DamagedSettingsStartTheGameOnTheDefaults)
{
    const std::string cut = "Graphics\r\n{\r\n   Driver = \r\n";
    const fs::path home = closedHome("settings", [&](const fs::path& h) { writeText(h / s_folder.settingsName, cut); });
    for (const char* when : {"first start", "next start"}) {
        SCOPED_TRACE(when);
        const ProgramRun run = start(home, true);
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("Failed to load preferences")) << run.output;
        EXPECT_NE(std::string::npos, run.output.find("gameClientLocal_Zarvo: Title")) << run.output;
        EXPECT_NE(std::string::npos,
            run.output.find("the player is told: \"The settings were damaged and no copy of them could be kept; they "
                            "are left as they are and the defaults are used. Your players and progress are kept.\""))
            << run.output;
        EXPECT_EQ(cut, readText(home / s_folder.settingsName)) << "the only copy is not written over";
        EXPECT_FALSE(fs::exists(home / (s_folder.settingsName + ".damaged")));
    }
    EXPECT_GE(countPictures(home.string() + "-pictures", "_savegame_notice.png"), 1);
}

}  // namespace
