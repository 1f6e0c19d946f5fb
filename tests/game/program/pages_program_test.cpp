// Pages drawn as a player sees them: a page that takes the place of another
// shows nothing of the screens under it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

struct PageArea {
    int left, top, right, bottom;
};

// The mean difference of the three colours over an area of two pictures of one size.
double pageDifference(const ProgramPicture& a, const ProgramPicture& b, const PageArea& area)
{
    double sum = 0.0;
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const uint32_t p = a.pixels[static_cast<size_t>(y) * a.width + x];
            const uint32_t q = b.pixels[static_cast<size_t>(y) * b.width + x];
            for (int shift = 0; shift <= 16; shift += 8)
                sum += std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF));
            count += 3;
        }
    return count ? sum / count : 0.0;
}

ProgramPicture pagePicture(const fs::path& folder, const char* dialog)
{
    ProgramPicture out;
    const fs::path shot = dialogShot(folder, {dialog});
    EXPECT_FALSE(shot.empty()) << "no picture of " << dialog;
    if (!shot.empty()) {
        EXPECT_TRUE(readProgramPicture(shot, &out)) << shot;
    }
    return out;
}

}  // namespace

// "Delete this player?" takes the players' page's place; the main menu, which
// lies under both, must not show around the question.
TEST(ProgramPages, TheDeleteQuestionIsAPlayersPageNotAnOverlayOnTheMainMenu)
{
    const ProgramScratch scratch("zarvo2-pages-" + std::to_string(getpid()));
    const fs::path script = scratch.root / "script.gvf";
    std::ofstream(script) << node("Title", {{"Trigger", "Start", 1.0}}) +
            node("MainMenu", {{"Trigger", "Profiles", 1.0}, {"Command", "Nothing", 100000.0}}) +
            node("Profile_Manage", {{"Trigger", "Delete", 1.0}, {"Command", "Nothing", 100000.0}}) +
            node("Profile_Delete", {{"Command", "Close", 0.5}});
    const ProgramRun run = runProgram("-autoplay-script '" + script.string() +
            "' -fixedstep -nodraw -frames 900 -screenshots '" + scratch.shots.string() + "'",
        scratch.home.string());
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_TRUE(reachedInOrder(programScreens(run.output), {"MainMenu", "Profile_Manage", "Profile_Delete"}));

    const ProgramPicture menu = pagePicture(scratch.shots, "mainmenu");
    const ProgramPicture players = pagePicture(scratch.shots, "profiles");
    const ProgramPicture question = pagePicture(scratch.shots, "profile_delete");
    ASSERT_TRUE(menu.width == 1024 && players.width == 1024 && question.width == 1024);
    // The main menu's "More games" button, where the players' page shows its backdrop.
    const PageArea button = {800, 706, 990, 746};
    ASSERT_GT(pageDifference(menu, players, button), 20.0) << "the area tells the two pages apart";
    EXPECT_LT(pageDifference(question, players, button), 6.0) << "the main menu shows around the question";
}
