/*
 * Checks the dialogs shown at the end of a level: the text of their labels, the order of the
 * reveal and the records a score is measured against. ResultTest runs an engine with three players
 * and fills one set of records, which open() binds to a dialog; a test adjusts the records, opens
 * a dialog and runs frames of 0.26 seconds, each moving the reveal on to its next step.
 * ResultFlowTest swaps in a client that passes events to a state machine, to follow a press of OK
 * into the level flow. AccuracyTest repeats one check per language.
 */
#include "game/client/uidialogresult.h"

#include <cstring>
#include <memory>

#include "engine/client/enclientlocalfull.h"
#include "engine/client/statedialog.h"
#include "engine/platform/preferences.h"
#include "engine/runtime/enclientlocal.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enginewindow.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uibutton.h"
#include "game/profile/zarvo1profile.h"
#include "game/profile/zarvogamemode.h"
#include "tests/game/data/dialogfixture.h"

namespace {

// Widens byte by byte, so it suits plain ASCII names only, and adds the terminating zero. Callers
// pass data() of a temporary, which lives until the call has returned.
std::vector<uint32_t> wideName(const char* text)
{
    std::vector<uint32_t> out(text, text + strlen(text));
    out.push_back(0);
    return out;
}

// The player's client as the engine runs it, without a machine or input of
// its own: the profile it selects is its current one.
class tsPlayerClient : public enClientLocalFull {
public:
    using enClientLocalFull::enClientLocalFull;
    int startupCheck() override { return 1; }
    int secondHook() override { return 1; }
    const char* getStatsDialogFile() override { return ""; }
    int _menuLoaded() override { return 1; }
    int loadCachedData() override { return 1; }
    int setState(const char*) override { return 1; }
    int pushState(const char*) override { return 1; }
    int popState() override { return 1; }
    int onEvent(const char*, const char*) override { return 0; }
    int onObjectEvent(const char*, Object*) override { return 0; }
    int loadStateMachine(const char*) override { return 1; }

protected:
    int _initialize() override { return 1; }
    int _update() override { return 1; }
    int _shutdown() override { return 1; }
};

// The result dialogs of client 0 of a running engine. Its list holds the
// current player, another player and a disabled one, each with a record of
// the level played (stage 1 level 2 of the first difficulty).
class ResultTest : public DataTest {
protected:
    // Runs before SetUp, so the host and the client factory are in place when DataTest::SetUp is
    // called.
    ResultTest()
    {
        m_host = &m_engine;
        m_makeClient = [](int id) -> enClientLocal* { return memNew(MEM_MAIN, tsPlayerClient)(id); };
    }

    void SetUp() override
    {
        DataTest::SetUp();
        // An ASSERT that fails inside DataTest::SetUp returns only from that function, so the
        // failure has to be asked for here before the engine is used.
        ASSERT_FALSE(HasFatalFailure());
        m_mine = addPlayer("Ivy", true);
        m_other = addPlayer("Bo", true);
        Zarvo1_Profile* disabled = addPlayer("Cy", false);
        ASSERT_TRUE(m_mine && m_other && disabled);
        *levelRecord(disabled) = 9000;
        // Selecting a player saves the preferences: they go to the test's folder.
        ASSERT_EQ(1, Preferences::open(writeFile("game.prefs.gvf", "Sound\n{\n   Enable = true\n}\n").c_str(), 0));
        ASSERT_EQ(1, Preferences::load(0));
        ASSERT_EQ(1, player()->selectProfile(wideName("Ivy").data(), 1));
        // Against the level score of 5000, Ivy's 4000 is beaten and Bo's 6000 is not: by default a
        // personal best, but no new record.
        setRecords(4000, 6000);
        gameLevelStats& s = r.score.levelStats;
        s.levelScore = 5000;
        s.shotsFired = 40;
        s.accuracy = 100.0f;
        s.accuracyBonus = 1000;
        s.coinsCollected = 3;
        s.gemsCollected = 2;
        s.bestCombo = 4;
        s.bestChain = 6;
    }

    enClientLocalFull* player() const { return static_cast<enClientLocalFull*>(m_engine.engine()->getClient(0)); }

    // Returns the new player's settings, or null when the profile could not be added or has no
    // cell for the level's record. SetUp asserts on the result, which is why setRecords can write
    // through levelRecord without a check.
    Zarvo1_Profile* addPlayer(const char* name, bool enabled)
    {
        Zarvo1_Profile* settings = new Zarvo1_Profile();
        settings->createChildren();
        settings->m_enabled = enabled;
        Profile* profile = m_engine.addProfile(-1, settings);
        if (!profile)
            return nullptr;
        profile->setProfileName(wideName(name).data());
        return levelRecord(settings) ? settings : nullptr;
    }

    // Points into the settings themselves, so a write through the result changes the player's
    // record. The mode m_levelSet * 4 is the adventure of the player's level set.
    static int32_t* levelRecord(Zarvo1_Profile* settings)
    {
        Z1_Adventure_Difficulty* table = settings->stageTableFor(settings->m_levelSet * 4, 0);
        return table ? table->cell(&Z1_Adventure_Difficulty::Stage::record, 1, 2) : nullptr;
    }

    void setRecords(int32_t mine, int32_t other)
    {
        *levelRecord(m_mine) = mine;
        *levelRecord(m_other) = other;
    }

    // Binds the records and client 0 before resetAnimation starts the dialog over, so no frame
    // runs on half the data. No frame is run here either: the labels are filled by the caller's
    // first one. Returns null when the dialog cannot be shown.
    uiDialogResult* open(const char* file)
    {
        uiDialogResult* dialog =
            static_cast<uiDialogResult*>(showDialog(std::string("data/scripts/interface/") + file));
        if (!dialog)
            return nullptr;
        dialog->setGameData(DB_LEVEL_SCRIPT, &r.script);
        dialog->setGameData(DB_PROGRESS, &r.progress);
        dialog->setGameData(DB_SCORE, &r.score);
        dialog->setClientId(0);
        dialog->resetAnimation();
        return dialog;
    }
    // Which of the labels are shown, in the order given.
    static std::string showing(Object* dialog, const std::vector<const char*>& labels)
    {
        // path + 3 drops the leading dots, so each path must start with three of them: "...Record"
        // is listed as Record.
        std::string out;
        for (const char* path : labels)
            if (visible(dialog, path))
                out += (out.empty() ? "" : " ") + std::string(path + 3);
        return out;
    }

    LevelRecords r;
    Zarvo1_Profile* m_mine = nullptr;
    Zarvo1_Profile* m_other = nullptr;

private:
    tsEngineHost m_engine;
};

const std::vector<const char*> kLevelLabels = {"...Level_Score", "...Record", "...Shots_Fired.Value",
    "...Accuracy.Value", "...Accuracy.Perfect", "...Accuracy_Bonus.Value", "...Coins_Collected.Value",
    "...Gems_Collected.Value", "...Max_Combo.Value", "...Max_Chain.Value"};

}  // namespace

TEST_F(ResultTest, LevelCompleteFillsItsLabelsThenRevealsThemOneByOneWithTheirHighlights)
{
    uiDialogResult* dialog = open("levelcomplete.ui");
    ASSERT_NE(nullptr, dialog);
    static const char32_t kProverb[] = U"PROVERB_17";
    dialog->setProverb(reinterpret_cast<const uint32_t*>(kProverb));
    frame(0.0f);
    EXPECT_TRUE(dialog->populated());
    EXPECT_EQ("Stage 1-2", shown(dialog, "...Level_Name"));
    EXPECT_EQ("Crystal Cavern", shown(dialog, "...Map_Name")) << "the map's key, translated";
    EXPECT_EQ("The path is long, but it has an end, and so does the chain.", shown(dialog, "...Proverb"))
        << "the proverb's key, translated";
    const struct {
        const char* path;
        const char* text;
    } labels[] = {{"...Level_Score", "5,000"}, {"...Record", "Personal best!"}, {"...Shots_Fired.Value", "40"},
        {"...Accuracy.Value", "100%"}, {"...Accuracy_Bonus.Value", "1,000"}, {"...Coins_Collected.Value", "3"},
        {"...Gems_Collected.Value", "2"}, {"...Max_Combo.Value", "4"}, {"...Max_Chain.Value", "6"}};
    for (const auto& l : labels)
        EXPECT_EQ(l.text, shown(dialog, l.path)) << l.path;
    EXPECT_EQ("", showing(dialog, kLevelLabels)) << "everything waits for its turn";
    EXPECT_TRUE(visible(dialog, "...Proverb"));

    // A label shows one step after its pop began; the record and the perfect
    // mark show with the pop of their step.
    const char* expected[] = {
        "Record",
        "Level_Score Record",
        "Level_Score Record Shots_Fired.Value Accuracy.Perfect",
        "Level_Score Record Shots_Fired.Value Accuracy.Value Accuracy.Perfect",
    };
    // Frame 1 starts the pop of Level_Score and shows Record; frame 2 shows Level_Score and starts
    // Shots_Fired; frame 3 shows Shots_Fired and, with the accuracy's pop, the perfect mark; frame
    // 4 shows the accuracy and starts the bonus, whose effect is checked after the loop.
    for (const char* e : expected) {
        frame(0.26f);
        EXPECT_EQ(e, showing(dialog, kLevelLabels)) << "step " << dialog->step();
    }
    EXPECT_EQ(1, find<uiWidget>(dialog, "...Accuracy_Bonus.Value")->isEffectPlaying("Psys", 1));

    dialog->revealAll();
    frame(0.01f);
    EXPECT_EQ("Level_Score Record Shots_Fired.Value Accuracy.Value Accuracy.Perfect Accuracy_Bonus.Value "
              "Coins_Collected.Value Gems_Collected.Value Max_Combo.Value Max_Chain.Value",
        showing(dialog, kLevelLabels))
        << "OK reveals every label on the next frame";
    EXPECT_EQ(0, find<uiWidget>(dialog, "...Accuracy_Bonus.Value")->countEffectTag("StatPop", 0))
        << "and ends the pops";
}

TEST_F(ResultTest, RecordsAndPerfectAccuracyShowOnlyWhenEarned)
{
    // The level score is 5000; the disabled player's 9000 never counts.
    const struct {
        // The record shows when 5000 is above the player's own best, and its text says new record
        // only when the other player's best is beaten too: 4000 and 4500 give a new record, 4000
        // and 5000 a personal best. The text is filled in even where the label stays hidden.
        int mode;
        int32_t mine, other;
        float accuracy;
        const char* recordText;
        bool record, perfect;
    } cases[] = {
        {0, 4000, 4500, 100.0f, "New record!", true, true},
        {0, 5000, 5000, 99.9f, "Personal best!", false, false},  // equal to both bests beats neither
        {0, 4000, 5000, 100.0f, "Personal best!", true, true},
        {1, 10, 10, 100.0f, "Personal best!", false, true},  // gauntlet keeps no records
    };
    for (const auto& c : cases) {
        setRecords(c.mine, c.other);
        r.progress.gameMode = c.mode;
        r.score.levelStats.accuracy = c.accuracy;
        uiDialogResult* dialog = open("levelcomplete.ui");
        ASSERT_NE(nullptr, dialog);
        // Enough steps to pass the turns of both marks, so one still hidden was not earned rather
        // than not reached.
        for (int i = 0; i < 12; ++i)
            frame(0.26f);
        const std::string which =
            "mode " + std::to_string(c.mode) + " bests " + std::to_string(c.mine) + ", " + std::to_string(c.other);
        EXPECT_EQ(c.recordText, shown(dialog, "...Record")) << which;
        EXPECT_EQ(c.record, visible(dialog, "...Record")) << which;
        EXPECT_EQ(c.perfect, visible(dialog, "...Accuracy.Perfect")) << "accuracy " << c.accuracy;
        // The next case loads the dialog afresh, and the fixture's list must not keep an entry for
        // one already unloaded.
        h->unloadDialog("data/scripts/interface/levelcomplete.ui");
        loaded.pop_back();
    }
}

TEST_F(ResultTest, OutsideTheAdventureTheCoinsShowWithTheGems)
{
    r.progress.gameMode = 5;
    r.progress.stage = 27;
    r.progress.levelCounter = 3;
    uiDialogResult* dialog = open("practicecomplete.ui");
    ASSERT_NE(nullptr, dialog);
    frame(0.0f);
    EXPECT_EQ("Stage 2-3", shown(dialog, "...Level_Name"));
    // Larger than any 32-bit value, so a 32-bit score cannot beat it.
    EXPECT_EQ(9999999999LL, dialog->overallBest());
    std::vector<int> steps;
    for (int i = 0; i < 6; ++i) {
        frame(0.26f);
        steps.push_back(dialog->step());
    }
    // Step 5 is missing because the coins have no turn of their own here and come with the gems at
    // step 6. Step 7 only starts the combo's pop, so Max_Combo is still hidden below.
    EXPECT_EQ((std::vector<int> {1, 2, 3, 4, 6, 7}), steps);
    EXPECT_TRUE(visible(dialog, "...Coins_Collected.Value"));
    EXPECT_TRUE(visible(dialog, "...Gems_Collected.Value"));
    EXPECT_FALSE(visible(dialog, "...Max_Combo.Value"));
}

TEST_F(ResultTest, BonusAndLivesBonusComputeTheirOwnFigures)
{
    gameLevelStats& s = r.score.levelStats;
    // The accuracy is counted from the shots: 10 - 2 - 1 leaves 7 of 10, or 70%. The 100 that
    // SetUp put in the accuracy field must not show.
    s.shotsFired = 10;
    s.shotsNoMatch = 2;
    s.shotsNoHit = 1;
    s.ballsDestroyed = 12;
    s.ballsSpawned = 30;
    uiDialogResult* bonus = open("bonuscomplete.ui");
    ASSERT_NE(nullptr, bonus);
    frame(0.0f);
    EXPECT_EQ("70%", shown(bonus, "...Accuracy.Value"));
    EXPECT_EQ("12 / 30", shown(bonus, "...Spheres_Destroyed.Value"));
    EXPECT_FALSE(visible(bonus, "...Record"));
    for (int i = 0; i < 10; ++i)
        frame(0.26f);
    EXPECT_TRUE(visible(bonus, "...Max_Chain.Value"));
    EXPECT_FALSE(visible(bonus, "...Record")) << "a bonus level sets no record";
    s.shotsFired = 0;
    EXPECT_EQ(0.0f, uiDialogBonusComplete::s_accuracy(&r.score)) << "no shots, no accuracy";

    // 3 lives at 5000 each make 15,000. The final score is the record's 250,000 as it stands; the
    // dialog adds no bonus to it.
    r.score.lives = 3;
    r.score.score = 250000;
    r.script.difficulty.livesBonus = 5000;
    uiDialogResult* lives = open("livesbonus.ui");
    ASSERT_NE(nullptr, lives);
    frame(0.0f);
    EXPECT_EQ("3", shown(lives, "...Lives_Remaining.Value"));
    EXPECT_EQ("5,000", shown(lives, "...Life_Bonus.Value"));
    EXPECT_EQ("15,000", shown(lives, "...Total_Bonus.Value"));
    EXPECT_EQ("250,000", shown(lives, "...Final_Score.Value"));
}

TEST_F(ResultTest, TheBestsComeFromTheCurrentPlayerAndEveryEnabledPlayer)
{
    std::unique_ptr<ProfileList> list(new ProfileList());
    // One player per entry: enabled, and the record of stage 1 level 2 and of survival map 3.
    const struct {
        bool enabled;
        int32_t level, survival;
    } players[] = {{true, 4000, 700}, {true, 6000, 300}, {false, 9000, 900}, {true, -1, 0}};
    std::vector<Profile*> made;
    for (const auto& p : players) {
        Profile* profile = new Profile();
        list->addChild(profile, nullptr);
        Zarvo1_Profile* settings = new Zarvo1_Profile();
        settings->createChildren();
        settings->m_enabled = p.enabled;
        profile->setSettings(settings);
        // 8 is 2 * 4 + 0, the adventure of the third level set, and 1 the second difficulty. The
        // lookups below must pass the same pair to find these records.
        Z1_Adventure_Difficulty* table = settings->stageTableFor(8, 1);
        ASSERT_NE(nullptr, table);
        *table->cell(&Z1_Adventure_Difficulty::Stage::record, 1, 2) = p.level;
        auto* survival = dynamic_cast<Zarvo1_LevelRecords*>(settings->modeRecord(2, Zarvo_Profile::RK_SURVIVAL));
        ASSERT_NE(nullptr, survival);
        // Maps are counted from zero here, so index 2 is map 3, which the lookup below reaches
        // with stage 53.
        survival->m_recordScore[2] = static_cast<uint32_t>(p.survival);
        made.push_back(profile);
    }
    int64_t personal = 0, overall = 0;
    ASSERT_EQ(1, uiDialogResult::s_profileBests(made[0], list.get(), 8, 1, 1, 2, 0, &personal, &overall));
    EXPECT_EQ(4000, personal);
    EXPECT_EQ(6000, overall) << "a disabled player's record does not count";
    ASSERT_EQ(1, uiDialogResult::s_profileBests(made[3], list.get(), 8, 1, 1, 2, 0, &personal, &overall));
    EXPECT_EQ(-1, personal) << "a level never won has no record";
    // Mode 10 is 2 * 4 + 2, survival of the third set. The second player's own 300 is the personal
    // best, and the first player's 700 the overall one, since the 900 belongs to a disabled
    // player.
    ASSERT_EQ(1, uiDialogResult::s_profileBests(made[1], list.get(), 10, 2, 53, 1, 1, &personal, &overall));
    EXPECT_EQ(300, personal) << "survival map 3 of the third level set";
    EXPECT_EQ(700, overall);

    std::unique_ptr<Profile> bare(new Profile());
    EXPECT_EQ(0, uiDialogResult::s_profileBests(bare.get(), list.get(), 8, 1, 1, 2, 0, &personal, &overall))
        << "no game settings, no bests";
}

// ---- the OK button through a state machine ----

namespace {

std::vector<std::string> g_done;

// Notes the state's name, so the test can tell that the callback ran, how often and for which
// state.
int levelDone(State* state, StateMachine*, void*, int*, const char**)
{
    g_done.push_back(state ? state->name() : "-");
    return 1;
}

// Set only once the test's machine is initialized; while it is null, tsClient::onEvent returns 0.
StateMachine* g_machine = nullptr;

// The client side of the road, the running engine's client: hands a
// control's event to its machine, as the game's client does.
class tsClient : public tsPlayerClient {
public:
    using tsPlayerClient::tsPlayerClient;
    int onEvent(const char* type, const char* text) override
    {
        return g_machine ? g_machine->sendEvent(type, text, this) : 0;
    }
};

// The result dialogs with the engine running, its client showing them.
class ResultFlowTest : public ResultTest {
protected:
    ResultFlowTest()
    {
        // This body runs after ResultTest's constructor, so its factory replaces the one set
        // there. The static_cast in engineClient relies on it.
        m_makeClient = [](int id) -> enClientLocal* { return memNew(MEM_MAIN, tsClient)(id); };
    }
    tsClient* engineClient() const { return static_cast<tsClient*>(player()); }
};

}  // namespace

TEST_F(ResultFlowTest, PressingOkSendsItsCommandToTheStateWhichRevealsAllAndContinuesTheLevelFlow)
{
    // Registered last, so it stands in for the game client's own callback of that name.
    const StateFunctionRegistrar levelDoneStandIn("gameClientLocal_Zarvo::command_levelCompleteDoneCb", levelDone);
    State::s_initialize();
    g_done.clear();
    ASSERT_NE(nullptr, engineClient());
    tsClient& client = *engineClient();
    // Kept to be put back at the end: the viewport set below is a local object and must not stay
    // with the client after the test returns.
    EngineViewport* shown = client.viewport();
    EngineViewport viewport = {};
    viewport.object = h;
    client.setViewport(&viewport);
    const std::string sm = writeFile("client.sm",
        "StateDialog LevelComplete\n{\n   EntryState = true\n"
        "   Dialog = ~data/scripts/interface/levelcomplete.ui\n"
        "   Command \"OK\", uiDialogLevelComplete::command_okCb\n}\n");
    StateMachine machine(&client);
    ASSERT_EQ(1, machine.initialize(sm.c_str()));
    g_machine = &machine;

    // The first update enters the entry state, which shows the dialog itself. open() is therefore
    // not used, and the records are bound by hand below.
    machine.update();
    StateDialog* state = static_cast<StateDialog*>(machine.getCurrentState(0));
    ASSERT_NE(nullptr, state);
    uiDialogResult* dialog = static_cast<uiDialogResult*>(state->dialog());
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(dialog->getType()->isA(&uiDialogLevelComplete::s_type));
    dialog->setGameData(DB_LEVEL_SCRIPT, &r.script);
    dialog->setGameData(DB_PROGRESS, &r.progress);
    dialog->setGameData(DB_SCORE, &r.score);
    dialog->resetAnimation();
    // Allows at most 30 frames, one second, for the trans-in. The frame moves the dialog on, and
    // the update lets the state notice the end.
    for (int i = 0; i < 30 && state->phase() != StateDialog::PHASE_RUNNING; ++i) {
        frame(1.0f / 30.0f);
        machine.update();
    }
    ASSERT_EQ(StateDialog::PHASE_RUNNING, state->phase()) << "the trans-in ends";
    EXPECT_LE(dialog->step(), 2) << "the reveal waited for the transition";

    uiButton* ok = find<uiButton>(dialog, "...OK");
    ASSERT_NE(nullptr, ok);
    float x = 0, y = 0;
    screenCentre(ok, &x, &y);
    // The press goes from the button through tsClient::onEvent and g_machine to the OK command,
    // which reveals the labels and leads to levelDone. A single entry in g_done means it ran once.
    tap(x, y);
    EXPECT_EQ((std::vector<std::string> {"LevelComplete"}), g_done) << "the level flow goes on";
    frame(0.01f);
    EXPECT_TRUE(visible(dialog, "...Max_Chain.Value")) << "and every statistic shows at once";

    // Cleared while the machine still exists, so that a later event cannot reach a destroyed one.
    g_machine = nullptr;
    client.setViewport(shown);
    State::s_terminate();
}

namespace {

// Each result's accuracy, 93.4 rounded, as the language writes a percentage.
class AccuracyTest : public ResultTest, public testing::WithParamInterface<const char*> {
protected:
    std::string language() const override { return GetParam(); }
    std::string accuracyShownBy(const char* file)
    {
        // The bonus dialog counts its own figure, so the shots are chosen to agree with the field:
        // (1000 - 60 - 6) / 1000 is 93.4% as well, and one expected text serves all four files.
        gameLevelStats& s = r.score.levelStats;
        s.accuracy = 93.4f;
        s.shotsFired = 1000;
        s.shotsNoMatch = 60;
        s.shotsNoHit = 6;
        uiDialogResult* dialog = open(file);
        // A text that matches no percentage makes a missing dialog fail the comparison readably.
        if (!dialog)
            return "(no dialog)";
        frame(0.0f);
        return shown(dialog, "...Accuracy.Value");
    }
};

}  // namespace

TEST_P(AccuracyTest, EveryResultWritesItsPercentageAsTheLanguageDoes)
{
    // French sets the sign apart with a no-break space.
    const std::string expected = std::string(GetParam()) == "french" ? "93\u00a0%" : "93%";
    for (const char* file : {"levelcomplete.ui", "practicecomplete.ui", "survivalcomplete.ui", "bonuscomplete.ui"})
        EXPECT_EQ(expected, accuracyShownBy(file)) << file;
}

// Only "french" is told apart in the test, so another language added here would be expected to
// write 93%.
INSTANTIATE_TEST_SUITE_P(Languages, AccuracyTest, testing::Values("english", "french"));
