// The Players screen played by keys alone in a window: it opens with the
// current player's row chosen, which shows; the arrow keys step the rows and
// go on to the buttons; a player is chosen, made (the name typed in its
// field) and deleted without the mouse, and the delete and restore questions
// open on their harmless answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/game/program/keyswindow.h"
#include "tests/game/program/playerfiles.h"

namespace {

namespace fs = std::filesystem;

typedef std::vector<int> Rect;

int areaOf(const Rect& r, const ProgramPicture& p)
{
    return (r[2] - r[0]) * (r[3] - r[1]) * p.width / 1024 * p.height / 768;
}

// A player's file as text, by the gvf tool; empty when there is none.
std::string fileText(const fs::path& file, const fs::path& scratch)
{
    const fs::path text = scratch / (file.filename().string() + ".txt");
    const std::string convert =
        std::string("'") + GVF_TOOL + "' text '" + file.string() + "' '" + text.string() + "' > /dev/null 2>&1";
    std::string out = std::system(convert.c_str()) == 0 ? readText(text) : std::string();
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return out;
}

// The Players screen's rows, a new player's name field and a question's
// frame.
const Rect kRows = {330, 198, 735, 369}, kEntry = {340, 335, 690, 395};
const Rect kQuestion = {276, 260, 748, 630};

}  // namespace

// The chosen row's bar pulses: two pictures alike come only a frame or two
// apart, so the run keeps the clock's pace.
class KeysPlayersProgram : public KeysWindowTest {
protected:
    KeysPlayersProgram() { frames = kKeysPacedFrames; }

    // From the main menu: Adventure, Options, Players.
    bool openPlayers() { return window().pressTo({"Tab", "Tab", "Return"}, "Profile_Manage"); }
};

TEST_F(KeysPlayersProgram, PlayersAreChosenMadeAndDeletedByKeysAlone)
{
    // "Player" (the current one) and "Second".
    writeOnePlayer(scratch.home, "");
    writeText(scratch.home / "profiles.gvf",
        readText(scratch.home / "profiles.gvf") + "Profile\n{\n   Name = T( \"Second\" )\n   Id = 2\n}\n");
    fs::copy_file(scratch.home / "profiles" / "1.gvf", scratch.home / "profiles" / "2.gvf");
    ASSERT_EQ("", openAtMainMenu());

    // The main menu's welcome, and its chain: Adventure, Options, Players.
    const Rect welcome = {380, 335, 645, 385}, adventure = {352, 428, 672, 492};
    ProgramPicture menu;
    ASSERT_TRUE(window().steadyPicture({welcome, adventure}, &menu)) << log();
    ASSERT_TRUE(openPlayers()) << log();

    // The rows' bars (the chosen one grows to the right), and the buttons
    // "Play as" and "New player" below them.
    const Rect first = {330, 198, 735, 254}, second = {330, 255, 735, 312};
    const Rect playAs = {295, 513, 515, 587}, newPlayer = {509, 513, 729, 587};
    const std::vector<Rect> all = {first, second, playAs, newPlayer};
    std::vector<ProgramPicture> seen(1);
    auto step = [&](const char* key) {
        window().key(key);
        seen.emplace_back();
        return window().steadyPicture(all, &seen.back());
    };
    auto changed = [&](const Rect& r) {
        const ProgramPicture& now = seen.back();
        return KeysWindow::differingIn(seen[seen.size() - 2], now, {r}) > areaOf(r, now) / 20;
    };
    ASSERT_TRUE(window().steadyPicture(all, &seen.back())) << log();

    // Tab takes the choice from the list to "Play as": the current player's
    // row showed it, and stays selected without it.
    ASSERT_TRUE(step("Tab")) << log();
    EXPECT_TRUE(changed(first)) << "the screen opened with the current player's row chosen";
    EXPECT_TRUE(changed(playAs));
    ASSERT_TRUE(step("shift+Tab")) << log();
    EXPECT_TRUE(changed(first) && changed(playAs)) << "back on the list";
    // Down steps to the second row and stays in the list.
    ASSERT_TRUE(step("Down")) << log();
    ASSERT_TRUE(changed(first) && changed(second)) << "Down chooses the second player";
    EXPECT_FALSE(changed(playAs) || changed(newPlayer));
    // Below the last row Down goes on to a button, and Up comes back.
    ASSERT_TRUE(step("Down")) << log();
    EXPECT_TRUE(changed(second)) << "the row is no longer chosen";
    EXPECT_TRUE(changed(playAs) || changed(newPlayer)) << "a button is";
    EXPECT_FALSE(changed(first));
    ASSERT_TRUE(step("Up")) << log();
    EXPECT_TRUE(changed(second));

    // Play as the second player: the main menu welcomes them.
    ASSERT_TRUE(window().pressTo({"Tab", "Return"}, "MainMenu")) << log();
    ProgramPicture welcomed;
    ASSERT_TRUE(window().steadyPicture({welcome, adventure}, &welcomed)) << log();
    EXPECT_GT(KeysWindow::differingIn(menu, welcomed, {welcome}), areaOf(welcome, menu) / 20)
        << "the menu greets the second player";

    // A new player: the name field is chosen as its screen opens, the typed
    // name replaces the one offered, Return goes on to Confirm and presses it.
    // Each screen is let stand still first: keys reach a screen once it is in.
    ASSERT_TRUE(openPlayers()) << log();
    ASSERT_TRUE(window().steadyPicture(all, &seen.back())) << log();
    ASSERT_TRUE(window().pressTo({"Tab", "Tab", "Return"}, "Profile_Create")) << log();
    ProgramPicture entry;
    ASSERT_TRUE(window().steadyPicture({kEntry}, &entry)) << log();
    window().type("Kim");
    ASSERT_TRUE(window().pressTo({"Return", "Return"}, "Profile_Manage")) << "the keys left the name field\n" << log();
    const fs::path list = scratch.home / "profiles.gvf";
    EXPECT_TRUE(window().within([&] {
        return fileText(list, scratch.root).find("Name = T( \"Kim\" )\n   Id = 3") != std::string::npos;
    })) << fileText(list, scratch.root);

    // The new player is chosen; Delete is the third button after the list.
    // A question that loses something opens on its harmless answer: Return
    // on the delete question keeps the player, whose row stays.
    const Rect third = {330, 312, 735, 369};
    const std::vector<Rect> rows = {first, second, third};
    ProgramPicture listed, after, asked;
    ASSERT_TRUE(window().steadyPicture(rows, &listed)) << log();
    auto answer = [&](const std::vector<const char*>& keys, const char* question,
                      const std::vector<const char*>& answerKeys) {
        return window().pressTo(keys, question) && window().steadyPicture({kQuestion}, &asked) &&
            window().pressTo(answerKeys, "Profile_Manage") && window().steadyPicture(rows, &after);
    };
    ASSERT_TRUE(answer({"Tab", "Tab", "Tab", "Return"}, "Profile_Delete", {"Return"})) << log();
    EXPECT_LT(KeysWindow::differingIn(listed, after, {third}), areaOf(third, after) / 20)
        << "Return on the delete question deleted the player";
    // Left chooses Delete beside Cancel.
    ASSERT_TRUE(answer({"Tab", "Tab", "Tab", "Return"}, "Profile_Delete", {"Left", "Return"})) << log();
    const fs::path kim = scratch.home / "profiles" / "3.gvf";
    EXPECT_TRUE(window().within([&] {
        return fileText(kim, scratch.root).find("Enabled = false") != std::string::npos;
    })) << fileText(kim, scratch.root);
    const ProgramPicture deleted = after;
    EXPECT_GT(KeysWindow::differingIn(listed, deleted, {third}), areaOf(third, after) / 20) << "the row went";

    // The same name again asks whether to bring the player back; Return
    // there brings nothing back.
    ASSERT_TRUE(window().pressTo({"Tab", "Tab", "Return"}, "Profile_Create")) << log();
    ASSERT_TRUE(window().steadyPicture({kEntry}, &entry)) << log();
    window().type("Kim");
    ASSERT_TRUE(answer({"Return", "Return"}, "Profile_Restore", {"Return"})) << log();
    EXPECT_LT(KeysWindow::differingIn(deleted, after, {third}), areaOf(third, after) / 20)
        << "Return on the restore question brought the player back";
}
