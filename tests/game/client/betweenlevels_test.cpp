// What is drawn between two levels, frame by frame: the play field and its
// heads-up display belong to a level that is loaded and shown, and never
// stand under the stage map, the help or the screens between levels, where
// the fades let them show through.
#include "tests/game/client/gameclientfixture.h"
#include "tests/game/program/filebytes.h"

#include <set>
#include <string>
#include <vector>

#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gegameshooter.h"
#include "game/server/gameserver_zarvo.h"
#include "game/shared/gamedatablock.h"

namespace {

// The client's screens on which no level is shown.
const std::set<std::string> kWithoutLevel = {
    "StageMap_Adventure", "PlayNextLevel", "StartGame", "InstructionsNG", "Client_LoadLevel"};

class BetweenLevelsTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeServerScript(levelStates());
        // Every frame is looked at: one with the heads-up display under the
        // stage map, or on a screen without a level, is kept in faults.
        onFrame = [this] { look(); };
    }

    // The dialog is on the screen and drawn.
    bool drawn(const char* dialog) const
    {
        Object* found = Object::find(hierarchy(), &uiDialog::s_type, (std::string("...") + dialog).c_str(), 0);
        return found && static_cast<uiDialog*>(found)->isVisible();
    }

    void look()
    {
        ++frames;
        if (!drawn("GameUI"))
            return;
        if (drawn("StageMapAdventure"))
            faults.push_back("frame " + std::to_string(frames) + ": under the stage map in " + clientState());
        else if (kWithoutLevel.count(clientState()))
            faults.push_back("frame " + std::to_string(frames) + ": without a level in " + clientState());
    }

    // A second on the stage map, then Play, into the level it offers.
    void fromTheStageMap()
    {
        ASSERT_TRUE(runUntil("StageMap_Adventure")) << clientState();
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(runUntil("StageMap_Adventure", 1)) << clientState();
        command("Start");
        inPlay();
    }

    void inPlay()
    {
        ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
        frame();
        EXPECT_TRUE(drawn("GameUI")) << "the level is shown, at level " << server()->progress().level;
    }

    // The shipped fades of the field on a game dialog with a bar above the
    // field and a level label in it.
    void writeFadingGameDialog() const
    {
        copyData("data/effects/hide_map.ofx");
        copyData("data/effects/show_map.ofx");
        writeGameDialog("   objEffectMap ShowMap\n   {\n      Effect = ~data/effects/show_map.ofx\n   }\n"
                        "   objEffectMap HideMap\n   {\n      Effect = ~data/effects/hide_map.ofx\n   }\n"
                        "   uiFrame Bar\n   {\n      uiTextWidget Text_Stage\n      {\n      }\n   }\n");
    }

    uiWidget* gameWidget(const char* path) const
    {
        uiDialog* game = client()->gameDialog();
        return game ? static_cast<uiWidget*>(Object::find(game, &uiWidget::s_type, path, 0)) : nullptr;
    }

    std::string levelLabel() const
    {
        auto* label = static_cast<uiTextWidget*>(gameWidget("...Text_Stage"));
        std::string text;
        for (const uint32_t* c = label ? label->displayText() : nullptr; c && *c; ++c)
            text += static_cast<char>(*c);
        return text;
    }

    std::string faultText() const
    {
        std::string text = std::to_string(faults.size()) + " frames:";
        for (size_t i = 0; i < faults.size() && i < 5; ++i)
            text += "\n  " + faults[i];
        return text;
    }

    int frames = 0;
    std::vector<std::string> faults;
};

}  // namespace

// Won, the next level after the stage map; lost, the level again; left from
// the in-game menu for the map, the level again from there.
TEST_F(BetweenLevelsTest, TheHeadsUpDisplayShowsOnlyWithALevelShown)
{
    enterAdventure("Easy");
    command("Start");
    ASSERT_NO_FATAL_FAILURE(inPlay());

    server()->_gotoState("Server_LevelComplete");
    ASSERT_TRUE(runUntil("Client_LevelComplete")) << clientState();
    EXPECT_TRUE(drawn("GameUI")) << "the result stands over its level";
    command("OK");
    ASSERT_NO_FATAL_FAILURE(fromTheStageMap());
    EXPECT_EQ(2, server()->progress().level);

    server()->score().lives = 2;
    server()->_gotoState("Server_LevelFoul");
    ASSERT_TRUE(runUntil("Client_LevelLost")) << clientState();
    command("Continue");
    ASSERT_TRUE(runUntil("Client_LoadLevel")) << clientState();
    ASSERT_NO_FATAL_FAILURE(inPlay());

    command("Menu");
    ASSERT_TRUE(runUntil("GameMenu")) << clientState();
    command("QuitLevel");
    ASSERT_NO_FATAL_FAILURE(fromTheStageMap());

    EXPECT_TRUE(faults.empty()) << faultText();
    onFrame = nullptr;
}

namespace {

// Try again after a lost level: the field fades to black, and the bar above
// it and the shooter on it fade with it, frame by frame.
TEST_F(BetweenLevelsTest, TheBarAndTheShooterFadeWithTheField)
{
    writeFadingGameDialog();
    enterAdventure("Easy");
    command("Start");
    ASSERT_NO_FATAL_FAILURE(inPlay());
    uiWidget* field = gameWidget("...GameFrame");
    uiWidget* bar = gameWidget("...Bar");
    geGameShooter* shooter = client()->shooter();
    ASSERT_TRUE(field && bar && shooter);
    EXPECT_FLOAT_EQ(1.0f, bar->currentColour()[3]);
    EXPECT_FLOAT_EQ(1.0f, shooter->bodyColour()[3]);

    server()->score().lives = 2;
    server()->_gotoState("Server_LevelFoul");
    ASSERT_TRUE(runUntil("Client_LevelLost")) << clientState();
    command("Continue");
    ASSERT_TRUE(runUntil("Client_HideLevel")) << clientState();
    float darkest = 1.0f;
    int frames = 0;
    while (clientState() == "Client_HideLevel" && client()->levelHiding && frames < 600) {
        const float lit = field->currentColour()[3];
        EXPECT_NEAR(lit, bar->currentColour()[3], 1e-4) << "frame " << frames;
        EXPECT_NEAR(lit, shooter->bodyColour()[3], 1e-4) << "frame " << frames;
        darkest = std::min(darkest, lit);
        ASSERT_TRUE(frame());
        ++frames;
    }
    EXPECT_LT(darkest, 0.2f) << "the field faded over " << frames << " frames";
    ASSERT_NO_FATAL_FAILURE(inPlay());
    EXPECT_FLOAT_EQ(1.0f, bar->currentColour()[3]) << "the next attempt's bar is lit again";
    onFrame = nullptr;
}

// The dialogs that end a level, with the way out the shipped ones take and a
// dimming over the field like theirs.
struct LevelEnd {
    const char* file;
    const char* dialog;
    std::vector<std::string> commands;
    const char* server;  // the server state that asks for it
    const char* state;
    const char* answer;
    const char* after;  // the client state once the level is gone
};

// The dialog's "TransOut" effect file as the shipped dialog names it.
std::string shippedTransOut(const std::string& file)
{
    const std::string ui = readFileBytes(std::string(ZARVO_SOURCE_DIR) + "/data/scripts/interface/" + file);
    const char* const space = " \t\r\n\f\v";
    const std::string group = "objEffectMap TransOut", effect = "Effect = ~";
    for (size_t at = ui.find(group); at != std::string::npos; at = ui.find(group, at + 1)) {
        size_t i = ui.find_first_not_of(space, at + group.size());
        if (i == std::string::npos || ui[i] != '{')
            continue;
        i = ui.find_first_not_of(space, i + 1);
        if (i == std::string::npos || ui.compare(i, effect.size(), effect) != 0)
            continue;
        i += effect.size();
        const std::string name = ui.substr(i, ui.find_first_of(space, i) - i);
        if (!name.empty())
            return name;
    }
    return std::string();
}

class LevelEndFadeTest : public BetweenLevelsTest, public ::testing::WithParamInterface<LevelEnd> { };

// Answered, a level's last dialog leaves and the field fades to black: the
// field's brightness under the dialog's dimming never rises on the way.
TEST_P(LevelEndFadeTest, TheDimmedFieldGoesToBlackWithoutLightingUp)
{
    const LevelEnd& end = GetParam();
    // The shipped dimming lets this much of the field through.
    const float kDimmed = 0.22f;
    const std::string transOut = shippedTransOut(end.file);
    ASSERT_FALSE(transOut.empty()) << end.file;
    copyData(transOut);
    writeDialog(end.file, end.dialog, end.commands,
        "   objEffectMap TransOut\n   {\n      Effect = ~" + transOut + "\n   }\n   uiFrame Dim\n   {\n   }\n");
    writeFadingGameDialog();
    enterAdventure("Easy");
    command("Start");
    ASSERT_NO_FATAL_FAILURE(inPlay());
    uiWidget* field = gameWidget("...GameFrame");
    ASSERT_NE(nullptr, field);

    server()->score().lives = 2;
    server()->_gotoState(end.server);
    ASSERT_TRUE(runUntil(end.state)) << clientState();
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(frame());
    command(end.answer);
    // Every frame from the answer until the field is gone (the answer may
    // wait for the loss's save).
    std::vector<float> lit;
    bool gone = false;
    onFrame = [&] {
        gone = gone || !drawn("GameUI");
        if (gone)
            return;
        Object* found =
            Object::find(hierarchy(), &uiWidget::s_type, (std::string("...") + end.dialog + ".Dim").c_str(), 0);
        const uiWidget* dim = found && drawn(end.dialog) ? static_cast<uiWidget*>(found) : nullptr;
        const float dimming = dim ? (1.0f - kDimmed) * dim->currentColour()[3] : 0.0f;
        lit.push_back(field->currentColour()[3] * (1.0f - dimming));
    };
    ASSERT_TRUE(runUntil(end.after, 3000)) << clientState();
    onFrame = nullptr;
    ASSERT_GE(lit.size(), 10u) << "the field was gone at once";
    EXPECT_NEAR(kDimmed, lit.front(), 1e-3) << "the answer came with the field dimmed";
    for (size_t i = 1; i < lit.size(); ++i)
        ASSERT_LE(lit[i], lit[i - 1] + 1e-4) << "the field lit up at frame " << i << " of " << lit.size();
    EXPECT_LT(lit.back(), 0.02f) << "faded out before it went";
}

INSTANTIATE_TEST_SUITE_P(Answers, LevelEndFadeTest,
    ::testing::Values(LevelEnd {"levellost.ui", "LevelLost", {"Continue", "Quit"}, "Server_LevelFoul",
                          "Client_LevelLost", "Continue", "Client_LoadLevel"},
        LevelEnd {"levelcomplete.ui", "LevelComplete", {"OK"}, "Server_LevelComplete", "Client_LevelComplete", "OK",
            "StageMap_Adventure"}),
    [](const ::testing::TestParamInfo<LevelEnd>& info) { return std::string(info.param.dialog); });

// The bar names the level just played while its result and the screens
// after it show, and the next level once that level shows.
TEST_F(BetweenLevelsTest, TheLevelLabelTurnsWhenTheNextLevelShows)
{
    writeFadingGameDialog();
    enterAdventure("Easy");
    command("Start");
    ASSERT_NO_FATAL_FAILURE(inPlay());
    EXPECT_EQ("1-1", levelLabel());
    server()->_gotoState("Server_LevelComplete");
    ASSERT_TRUE(runUntil("Client_LevelComplete")) << clientState();
    command("OK");
    std::vector<std::string> early;
    bool nextShown = false;
    onFrame = [&] {
        look();
        nextShown = nextShown || clientState() == "Client_LevelIntro" || clientState() == "Client_Play";
        const gameProgress& progress = server()->progress();
        if (!nextShown && levelLabel() != "1-1")
            early.push_back(clientState() + " at " + std::to_string(progress.stage) + "-" +
                std::to_string(progress.level) + " reads " + levelLabel());
    };
    ASSERT_TRUE(runUntil("StageMap_Adventure")) << clientState();
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(runUntil("StageMap_Adventure", 1)) << clientState();
    EXPECT_EQ("1-1", levelLabel()) << "on the map between the levels";
    command("Start");
    ASSERT_NO_FATAL_FAILURE(inPlay());
    EXPECT_EQ("1-2", levelLabel());
    EXPECT_TRUE(early.empty()) << (early.empty() ? "" : early.front());
    onFrame = nullptr;
}

}  // namespace
