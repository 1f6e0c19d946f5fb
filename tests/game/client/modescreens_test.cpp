// The stage map of the adventure and the map selection of the map games,
// loaded from dialog files and driven as the client drives them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/input/inptouchevent.h"
#include "engine/platform/file.h"
#include "engine/platform/memorymanager.h"
#include "engine/ui/uitogglebutton.h"
#include "game/client/uimapselect.h"
#include "game/client/uistagemap.h"
#include "game/shared/gamedatablock.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/ui/uicontrolfixture.h"

namespace {

// Counts the selection changes a control reports.
struct Listener : uiControlListener {
    // Other kinds of event, and a null one, are answered with 1 as well but leave the count alone,
    // so the tests can compare it with the number of choices made.
    int onControlEvent(uiControlEvent* event) override
    {
        if (event && event->kind == UI_EVENT_VALUE_CHANGED)
            ++changes;
        return 1;
    }
    int changes = 0;
};

// Level l sits at x = 100 * l within its group, so level 2 is at 200. The scroll targets expected
// by the tests are worked out from these places.
std::string levelButtons(int count, const std::string& effects)
{
    std::string out;
    for (int l = 1; l <= count; ++l)
        out += "uiRadioButton Level_" + std::to_string(l) + "\n{\nValue = " + std::to_string(l) +
            "\nWidth = 40.0\nHeight = 40.0\nPosition = [ " + std::to_string(100 * l) + ".0, 50.0, 0.0 ]\n" + effects +
            "}\n";
    return out;
}

// Stages of 400 units side by side on a frame of width frameWidth; stage 3
// has no name and no levels. The effects go on the map and on every level.
std::string stageMapFile(float frameWidth, const std::string& levelEffects = "", const std::string& mapEffects = "")
{
    // Group n starts at 400 * (n - 1). Stage 1 gets three levels, stage 2 two and stage 3 none, so
    // a test can tell the stages apart by their counts and meet an empty one.
    std::string stages, groups;
    for (int n = 1; n <= 3; ++n) {
        stages += "uiRadioButton Stage_" + std::to_string(n) + "\n{\nValue = " + std::to_string(n) + "\n}\n";
        groups += "uiRadioGroup LevelSelect_" + std::to_string(n) + "\n{\nPosition = [ " +
            std::to_string(400 * (n - 1)) + ".0, 0.0, 0.0 ]\n" +
            (n < 3 ? levelButtons(n == 1 ? 3 : 2, levelEffects) : "") + "}\n";
    }
    // The map is 500 wide, so its frame can move between 500 - frameWidth and 0: a frame of 1200
    // gives -700 to 0, a frame of 400 gives no room at all.
    return "uiStageMap StageMap\n{\nWidth = 500.0\nHeight = 300.0\n" + mapEffects +
        "StageName_1 = \"Stage %d: Temple\"\nStageName_2 = \"Stage %d: Cavern\"\n"
        "uiFrame MapFrame\n{\nWidth = " +
        std::to_string(frameWidth) + "\nHeight = 300.0\nuiRadioGroup StageSelect\n{\n" + stages + "}\n" + groups +
        "}\n"
        "uiButton Button_Start\n{\nCommand = \"Start\"\n}\n"
        "uiButton Button_Cancel\n{\nCommand = \"Quit\"\n}\n"
        "uiButton Button_Quit\n{\nCommand = \"Quit\"\n}\n"
        "}\n";
}

class StageMapTest : public ControlTest {
protected:
    // Call it once per test, as m_root keeps a single root for TearDown to delete. The root is
    // kept even when it is not a stage map; the caller then gets null but the object is still
    // freed.
    uiStageMap* loadMap(float frameWidth)
    {
        LogCapture log;
        Object* root = load(writeFile("stagemap.ui", stageMapFile(frameWidth)));
        m_root = root;
        // Copied out because the capture ends with this function, while the tests look for the
        // warnings later.
        warnings = log.plain;
        return root && root->getType()->isA(&uiStageMap::s_type) ? static_cast<uiStageMap*>(root) : nullptr;
    }
    void TearDown() override
    {
        // Deleting null does nothing, so a test whose file failed to load, or that loaded none,
        // can still tear down.
        delete m_root;
        ControlTest::TearDown();
    }
    Object* m_root = nullptr;
    std::string warnings;
};

}  // namespace

TEST_F(StageMapTest, FindsItsStagesAndLevelsInItsOwnFile)
{
    uiStageMap* map = loadMap(1200.0f);
    ASSERT_NE(nullptr, map);
    ASSERT_EQ(3, map->stageCount());
    EXPECT_EQ(3, map->levelCount(1));
    EXPECT_EQ(2, map->levelCount(2));
    EXPECT_EQ(0, map->levelCount(3));
    EXPECT_EQ("Stage %d: Cavern", map->stageName(2));
    // A stage without a name or levels still counts, and is named in the log.
    EXPECT_EQ("", map->stageName(3));
    EXPECT_NE(std::string::npos, warnings.find("StageName_3")) << warnings;
    EXPECT_NE(std::string::npos, warnings.find("No levels found on stage 3")) << warnings;
    // It starts on stage 1, level 1.
    EXPECT_EQ(1, map->getSelectedStage());
    EXPECT_EQ(1, map->getSelectedLevel());
}

TEST_F(StageMapTest, ReportsAChoiceOfTheGroupsOnlyWhenThePlayerMakesIt)
{
    uiStageMap* map = loadMap(1200.0f);
    ASSERT_NE(nullptr, map);
    Listener listener;
    map->setListener(&listener);
    // Difficulty 0, stage 2, level 2. The listener is already set here, so a report caused by the
    // placing itself would be counted.
    map->beginSelect(0, 2, 2);
    EXPECT_EQ(0, listener.changes) << "the client's own placing is no choice";
    EXPECT_EQ(2, map->getSelectedStage());
    EXPECT_EQ(2, map->getSelectedLevel());

    // The player picks level 3 of stage 1: stage group and level groups follow.
    find<uiRadioGroup>(map, "MapFrame.LevelSelect_1")->setValue(3);
    // One choice is one report, although it also moves the stage group from 2 to 1 and clears the
    // level group of stage 2.
    EXPECT_EQ(1, listener.changes);
    EXPECT_EQ(1, map->getSelectedStage());
    EXPECT_EQ(3, map->getSelectedLevel());
    // -1 is the value of a group with nothing chosen; without the clearing, two stages would show
    // a chosen level at once.
    EXPECT_EQ(-1, find<uiRadioGroup>(map, "MapFrame.LevelSelect_2")->value());
    EXPECT_EQ(1, map->currentStage());
    EXPECT_EQ(3, map->currentLevel());
}

TEST_F(StageMapTest, ScrollsToTheChosenLevelAndStopsThere)
{
    uiStageMap* map = loadMap(1200.0f);
    ASSERT_NE(nullptr, map);
    // Stage 2 level 2 sits at 400 + 200: centred in 500 is -350, within [-700, 0].
    map->_scrollTo(2, 2, true);
    // Half the map's width less the level's place: 250 - 600 = -350. The last argument, true,
    // places the map at once, so no update is needed before the check.
    EXPECT_FLOAT_EQ(-350.0f, map->position());
    // Back to stage 1 level 1 (x 100): the target clamps to 0 and is reached
    // in 0.75 s, exactly.
    map->_scrollTo(1, 1, false);
    // Centring x 100 would ask for 250 - 100 = 150, which is past the start, so the target becomes
    // 0.
    EXPECT_FLOAT_EQ(0.0f, map->scrollTarget());
    // 45 steps of 1/60 s are 0.75 s on paper, but the rounded steps may add up to slightly less.
    // The exact check therefore waits for one more step, and this one allows a rest of up to 30
    // units.
    for (int i = 0; i < 45; ++i)
        map->preUpdate(1.0f / 60.0f);
    EXPECT_GT(map->position(), -30.0f) << "most of the way after 0.75 s";
    map->preUpdate(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(0.0f, map->position());
    for (int i = 0; i < 10; ++i)
        map->preUpdate(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(0.0f, map->position()) << "no overshoot";
}

TEST_F(StageMapTest, AFrameNoWiderThanTheMapNeverScrolls)
{
    // The frame is 100 units narrower than the map. Stage 2, level 2 would ask for -350 as before,
    // but there is nothing to scroll and the position stays 0.
    uiStageMap* map = loadMap(400.0f);
    ASSERT_NE(nullptr, map);
    map->_scrollTo(2, 2, true);
    EXPECT_FLOAT_EQ(0.0f, map->position());
}

TEST_F(StageMapTest, SelectingOffersCancelAndStartWhileReadyOffersStartAndQuit)
{
    uiStageMap* map = loadMap(1200.0f);
    ASSERT_NE(nullptr, map);
    map->beginSelect(0, 1, 1);
    // In the test's file Button_Cancel and Button_Quit send the same command, so what tells the
    // two states apart is which of them is visible.
    EXPECT_TRUE(find<uiWidget>(map, "Button_Cancel")->isVisible());
    EXPECT_FALSE(find<uiWidget>(map, "Button_Quit")->isVisible());
    map->showReady();
    EXPECT_EQ(uiStageMap::READY, map->state());
    EXPECT_FALSE(find<uiWidget>(map, "Button_Cancel")->isVisible());
    EXPECT_TRUE(find<uiWidget>(map, "Button_Quit")->isVisible());
    EXPECT_TRUE(find<uiWidget>(map, "Button_Start")->isVisible());
}

namespace {

class MapSelectTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // From here on files are looked up below the test's own directory.
        File::setRoot(m_dir.c_str(), nullptr);
    }
    // Level files for maps first..last of a folder.
    void levels(const char* folder, int first, int last)
    {
        std::filesystem::create_directories(m_dir + "/data/levels/" + folder);
        for (int map = first; map <= last; ++map)
            writeFile(std::string("data/levels/") + folder + "/level_" + std::to_string(map) + "_1.lvl", "\n");
    }
};

}  // namespace

TEST_F(MapSelectTest, MovesAmongTheTwentyFiveMapsOfTheModesLevelSetAndWraps)
{
    // The cases follow three blocks of 25 maps: modes 1 and 2 use 1 to 25, mode 6 uses 26 to 50,
    // and modes 10 and 11 use 51 to 75. A step past either end of a block comes back at its other
    // end.
    struct Case {
        int mode, from, direction, expected;
    } cases[] = {
        {1, 25, 1, 1},
        {1, 1, -1, 25},
        {2, 7, 1, 8},
        {6, 26, -1, 50},
        {6, 50, 1, 26},
        {10, 75, 1, 51},
        {11, 51, -1, 75},
    };
    for (const Case& c : cases) {
        // A new control for each case, so neither the map nor the count of the case before carries
        // over.
        uiMapSelect select;
        Listener listener;
        select.setListener(&listener);
        select.setMode(c.mode);
        select.selectMap(c.from);
        ASSERT_EQ(c.from, select.currentMap()) << "mode " << c.mode;
        if (c.direction > 0)
            select.nextMap();
        else
            select.previousMap();
        EXPECT_EQ(c.expected, select.currentMap()) << "mode " << c.mode << " from " << c.from;
        // The listener is set before the mode, so the three reports span setMode, selectMap and
        // the step.
        EXPECT_EQ(3, listener.changes) << "every change is reported";
    }
    // A remembered map of another level set starts at the set's first map.
    uiMapSelect select;
    select.setMode(9);
    select.selectMap(12);
    // Mode 9 browses 51 to 75; 12 lies outside, so the first map, 51, is taken.
    EXPECT_EQ(51, select.currentMap());
}

TEST_F(MapSelectTest, EveryMapOfTheShippedLevelSetHasItsLevel)
{
    // The game browses level set 2: a gap would leave the preview without a map.
    const std::string root = std::string(ZARVO_TEST_SOURCE_DIR) + "/data/levels/";
    for (const char* folder : {"gauntlet_zarvo_2", "survival_zarvo_2", "practice_zarvo_2"})
        for (int map = 51; map <= 75; ++map)
            EXPECT_TRUE(std::filesystem::exists(root + folder + "/level_" + std::to_string(map) + "_1.lvl"))
                << folder << " " << map;
}

TEST_F(MapSelectTest, TheAdventureHasNoMapsToChoose)
{
    uiMapSelect select;
    // Chosen before the mode is set, so the 7 found at the end shows that neither setMode(8) nor
    // nextMap has touched it.
    select.selectMap(7);
    select.setMode(8);
    // A first map of 0 stands for a mode without maps, and stepping then does nothing.
    EXPECT_EQ(0, select.firstMap());
    select.nextMap();
    EXPECT_EQ(7, select.currentMap());
    // Without a profile every map counts as reached.
    EXPECT_TRUE(select.isUnlocked(60));
}

namespace {

// The map on the screen, taking a finger: a frame of 1200 in a map of 500.
class StageMapDragTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        std::string body = stageMapFile(1200.0f);
        dialog = showDialog("D", body, "uiDialog");
        ASSERT_NE(nullptr, dialog);
        map = find<uiStageMap>(dialog, "StageMap");
        ASSERT_NE(nullptr, map);
        frame();
    }
    // Sends one event with one finger and then runs one frame, so the map has dealt with it before
    // the test looks.
    void post(int action, int phase, float x, float y, float fromX, float fromY)
    {
        inpTouchEvent* event = memNew(MEM_MAIN, inpTouchEvent)();
        event->action = action;
        inpTouchPoint* p = event->addPoint();
        p->phase = phase;
        p->tapCount = 1;
        p->x = x;
        p->y = y;
        // The place before the move travels with the event, so the caller has to hand in where the
        // finger last was.
        p->previousX = fromX;
        p->previousY = fromY;
        // The same identity in each event makes down, move and up belong to one finger.
        p->identity = reinterpret_cast<void*>(static_cast<intptr_t>(7));
        touch->instance->onTouches(0, 0, event);
        h->update(1.0f / 60.0f);
    }
    // A press has no earlier place, so it gives its own. The comma operator runs post first and
    // stores the place afterwards; move depends on that order, or it would report its new place as
    // the old one.
    void down(float x, float y) { post(1, 1, x, y, x, y), last[0] = x, last[1] = y; }
    void move(float x, float y) { post(4, 3, x, y, last[0], last[1]), last[0] = x, last[1] = y; }
    // The last place is not stored, since the next press sets it anew.
    void up(float x, float y) { post(2, 4, x, y, last[0], last[1]); }

    uiDialog* dialog = nullptr;
    uiStageMap* map = nullptr;
    float last[2] = {0.0f, 0.0f};
};

}  // namespace

TEST_F(StageMapDragTest, AFingerDragsTheMapOnlyOnceItHasMovedAndItSpringsBackPastAnEnd)
{
    down(300.0f, 100.0f);
    move(296.0f, 100.0f);
    EXPECT_FALSE(map->isDragging()) << "within 5 units a press is still a tap";
    move(250.0f, 100.0f);
    EXPECT_TRUE(map->isDragging());
    move(150.0f, 100.0f);
    // Counted from 250, where the drag took hold, and not from the press at 300: 150 - 250 = -100.
    EXPECT_FLOAT_EQ(-100.0f, map->position());
    // Past the start the map follows less and less of the finger.
    move(350.0f, 100.0f);
    // The finger goes 200 to the right and the map follows in full, from -100 to 100. The damping
    // depends on where a move begins, and -100 still lies within the range.
    EXPECT_FLOAT_EQ(100.0f, map->position());
    move(450.0f, 100.0f);
    // This move begins 100 units past the start, so it counts by 0.75 - 100/500 = 0.55: the
    // finger's 100 units become 55 and the map stands at 155.
    EXPECT_FLOAT_EQ(100.0f + 100.0f * (0.75f - 100.0f / 500.0f), map->position());
    up(450.0f, 100.0f);
    EXPECT_FALSE(map->isDragging());
    const float released = map->position();
    for (int i = 0; i < 30; ++i)
        h->update(1.0f / 60.0f);
    // A fifth of 155 is 31, so after 30 frames less than that may be left.
    EXPECT_LT(map->position(), released * 0.2f) << "half a second springs most of the way back";
    for (int i = 0; i < 150; ++i)
        h->update(1.0f / 60.0f);
    // Three seconds after the release in all. The check allows half a unit because the spring
    // closes in on 0 and need not land on it exactly.
    EXPECT_NEAR(0.0f, map->position(), 0.5f);
}

TEST_F(StageMapDragTest, OutsideSelectingTheMapTakesNoFinger)
{
    // The same kind of drag moves a map that has just been loaded; after showReady the whole 200
    // units of the finger leave it at 0.
    map->showReady();
    down(300.0f, 100.0f);
    move(200.0f, 100.0f);
    move(100.0f, 100.0f);
    EXPECT_FALSE(map->isDragging());
    EXPECT_FLOAT_EQ(0.0f, map->position());
    up(100.0f, 100.0f);
}

namespace {

// Between levels: the map on the screen walks from the level just played to
// the game's progress. The effects run until the test stops them.
class StageMapWalkTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // AdvanceLevel goes on the levels and StageComplete on the map itself, which is why the
        // tests look for the running effect in two different places.
        dialog = showDialog("D", stageMapFile(1200.0f, alias("AdvanceLevel"), alias("StageComplete")), "uiDialog");
        ASSERT_NE(nullptr, dialog);
        map = find<uiStageMap>(dialog, "StageMap");
        ASSERT_NE(nullptr, map);
        // Handed over once by address: walk() changes the struct later and the map follows, so it
        // has to stay alive as long as the map is used.
        map->setProgress(&progress);
    }
    // The order makes the walk: the map is first shown at the old place with the progress still
    // there, and then the progress moves ahead and the map is told to catch up. With both set to
    // the new place at once there would be nothing to walk.
    void walk(int fromStage, int fromLevel, int toStage, int toLevel)
    {
        progress.stage = fromStage;
        progress.level = fromLevel;
        map->showPosition(0, fromStage, fromLevel);
        progress.stage = toStage;
        progress.level = toLevel;
        map->advanceToProgress();
    }
    // Frames until the state changes, at most two seconds; → the frames run.
    int runWhile(int state)
    {
        int frames = 0;
        while (map->state() == state && frames < 120) {
            h->update(1.0f / 60.0f);
            ++frames;
        }
        // 0 when the map was not in that state to begin with, and 120 when it never left it; the
        // limit turns a stuck map into a failed check on the state instead of an endless loop.
        return frames;
    }
    uiWidget* level(int stage, int n)
    {
        // The names are those written by stageMapFile and levelButtons; both numbers count from 1.
        const std::string path = "MapFrame.LevelSelect_" + std::to_string(stage) + ".Level_" + std::to_string(n);
        return find<uiWidget>(map, path.c_str());
    }

    gameProgress progress = {};
    uiDialog* dialog = nullptr;
    uiStageMap* map = nullptr;
};

}  // namespace

TEST_F(StageMapWalkTest, TheNextLevelLightsUpAndThenTheMapIsReady)
{
    walk(1, 1, 1, 2);
    EXPECT_EQ(uiStageMap::ADVANCE, map->state());
    EXPECT_EQ(1, map->currentLevel()) << "the cursor starts on the level just played";
    runWhile(uiStageMap::ADVANCE);
    ASSERT_EQ(uiStageMap::ADVANCE_LEVEL, map->state());
    EXPECT_EQ(2, map->currentLevel());
    EXPECT_EQ(2, map->getSelectedLevel());
    // The effect runs on the level reached, and the one just left gets none.
    EXPECT_EQ(1, level(1, 2)->countEffectTag("StageMap", 0));
    EXPECT_EQ(0, level(1, 1)->countEffectTag("StageMap", 0));
    // It waits for the effect, however long it runs.
    for (int i = 0; i < 90; ++i)
        h->update(1.0f / 60.0f);
    EXPECT_EQ(uiStageMap::ADVANCE_LEVEL, map->state());
    // Stopping the effect by hand stands for its end; the next update finds it gone and lets the
    // map go on to READY.
    level(1, 2)->stopEffectTag("StageMap", 1);
    h->update(1.0f / 60.0f);
    EXPECT_EQ(uiStageMap::READY, map->state());
    EXPECT_EQ(1, map->currentStage());
    EXPECT_EQ(2, map->currentLevel());
    EXPECT_TRUE(find<uiWidget>(map, "Button_Start")->isVisible());
    EXPECT_TRUE(find<uiWidget>(map, "Button_Quit")->isVisible());
}

TEST_F(StageMapWalkTest, AFinishedStageIsMarkedThenTheMapScrollsToTheNextStage)
{
    walk(1, 3, 2, 1);
    h->update(1.0f / 60.0f);
    // Level 3 is the last of stage 1, so the first update goes from ADVANCE to STAGE_COMPLETE.
    // From there the way is SCROLL_TO_STAGE, ADVANCE_LEVEL and READY, and two of those steps wait
    // for an effect to end.
    ASSERT_EQ(uiStageMap::STAGE_COMPLETE, map->state());
    EXPECT_EQ(1, map->countEffectTag("StageMap", 0));
    EXPECT_EQ(1, map->currentStage()) << "the cursor stays until the stage's effect ends";
    for (int i = 0; i < 60; ++i)
        h->update(1.0f / 60.0f);
    EXPECT_EQ(uiStageMap::STAGE_COMPLETE, map->state());
    map->stopEffectTag("StageMap", 1);
    h->update(1.0f / 60.0f);
    ASSERT_EQ(uiStageMap::SCROLL_TO_STAGE, map->state());
    // Stage 2 level 1 sits at 400 + 100: centred in 500 is -250.
    EXPECT_FLOAT_EQ(-250.0f, map->scrollTarget());
    const int frames = runWhile(uiStageMap::SCROLL_TO_STAGE);
    // 0.75 s at 60 frames a second is 45; the two frames of leeway cover rounding and the frame in
    // which the state changes.
    EXPECT_NEAR(45, frames, 2) << "the scroll takes three quarters of a second";
    ASSERT_EQ(uiStageMap::ADVANCE_LEVEL, map->state());
    // Compared exactly: the scroll has to end on its target before the level's effect begins.
    EXPECT_FLOAT_EQ(-250.0f, map->position());
    EXPECT_EQ(2, map->currentStage());
    EXPECT_EQ(1, map->getSelectedLevel());
    EXPECT_EQ(1, level(2, 1)->countEffectTag("StageMap", 0));
    level(2, 1)->stopEffectTag("StageMap", 1);
    h->update(1.0f / 60.0f);
    EXPECT_EQ(uiStageMap::READY, map->state());
}

TEST_F(StageMapWalkTest, ABackwardMoveOrNoMoveEndsReadyAtTheProgress)
{
    // A lost level sends the player back to where the game stands.
    walk(1, 3, 1, 3);
    runWhile(uiStageMap::ADVANCE);
    // Old and new place are the same, so the map goes from ADVANCE straight to READY, without the
    // effect that marks a new level.
    EXPECT_EQ(uiStageMap::READY, map->state());
    EXPECT_EQ(3, map->currentLevel());
    EXPECT_EQ(0, level(1, 3)->countEffectTag("StageMap", 0));
}

TEST_F(StageMapDragTest, ThePointerNearAnEdgeScrollsTheMapThatWayWhileSelecting)
{
    h->setPointerMode(1);
    map->beginSelect(0, 1, 1);
    ASSERT_FLOAT_EQ(0.0f, map->position());
    // Within a tenth of the width of the right edge: the map moves left,
    // reaching full speed over the delay.
    map->onEdgeScroll(480.0f, 100.0f);
    // The edge zone begins at 450, so 480 is inside it. After 15 frames, a quarter of a second,
    // the speed is still building up; after 30 it has reached its full -500.
    for (int i = 0; i < 15; ++i)
        h->update(1.0f / 60.0f);
    EXPECT_GT(map->edgeSpeed(), -500.0f);
    EXPECT_LT(map->edgeSpeed(), -100.0f);
    for (int i = 0; i < 15; ++i)
        h->update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(-500.0f, map->edgeSpeed());
    const float moved = map->position();
    // Half a second at full speed would cover 250 units. The build-up costs part of that, so the
    // map has to stay short of -250.
    EXPECT_LT(moved, -100.0f);
    EXPECT_GT(moved, -250.0f);
    // It stops at the end of the frame.
    for (int i = 0; i < 120; ++i)
        h->update(1.0f / 60.0f);
    // Two seconds at 500 a second would carry it 1000 units, but the range ends at 500 - 1200 =
    // -700.
    EXPECT_FLOAT_EQ(-700.0f, map->position());
    // Away from the edges, or below the map, the scroll slows to a stop.
    map->onEdgeScroll(10.0f, 400.0f);
    // x 10 alone would be in the left edge zone; y 400 is below the map's height of 300 and rules
    // it out. 31 frames are one more than the half second, so rounding cannot leave a rest of
    // speed.
    for (int i = 0; i < 31; ++i)
        h->update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(0.0f, map->edgeSpeed());
    // The left edge brings it back; outside selecting the edges do nothing.
    map->onEdgeScroll(20.0f, 100.0f);
    for (int i = 0; i < 31; ++i)
        h->update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(500.0f, map->edgeSpeed());
    map->showReady();
    map->onEdgeScroll(480.0f, 100.0f);
    for (int i = 0; i < 5; ++i)
        h->update(1.0f / 60.0f);
    // The slow-down above was given 31 frames; here five have to be enough, so leaving the
    // selection cuts the speed instead of letting it run out.
    EXPECT_FLOAT_EQ(0.0f, map->edgeSpeed());
}

TEST_F(StageMapTest, TheControllerStepsThroughStagesOrLevelsAndRepeatsWhileHeld)
{
    uiStageMap* map = loadMap(1200.0f);
    ASSERT_NE(nullptr, map);
    Listener listener;
    map->setListener(&listener);
    // The adventure moves by stage; the challenge by level, on into the
    // next stage; both wrap over the three stages.
    struct Case {
        // Difficulties 0 and 1 step by stage and land on level 1: from 2,2 back gives 1,1.
        // Difficulty 3 steps by level: back from 2,1 gives 1,3, the last level of the stage
        // before. Stage 3 has no levels and is entered at level 1 from either side.
        int difficulty, stage, level, direction, expectedStage, expectedLevel;
    } cases[] = {
        {0, 1, 1, 1, 2, 1},
        {0, 2, 1, 1, 3, 1},
        {0, 3, 1, 1, 1, 1},
        {0, 1, 1, -1, 3, 1},
        {1, 2, 2, -1, 1, 1},
        {3, 1, 2, 1, 1, 3},
        {3, 1, 3, 1, 2, 1},
        {3, 2, 1, -1, 1, 3},
        {3, 1, 1, -1, 3, 1},
        {3, 2, 2, 1, 3, 1},
    };
    for (const Case& c : cases) {
        // Placing the map is not reported, so the count after the loop holds the moves of the pad
        // alone.
        map->beginSelect(c.difficulty, c.stage, c.level);
        if (c.direction > 0)
            uiStageMap::s_onNextLevel(0, map, nullptr, 1);
        else
            uiStageMap::s_onPrevLevel(0, map, nullptr, 1);
        // The handler notes that the pad is held, and the move itself comes with the next update.
        map->preUpdate(0.1f);
        EXPECT_EQ(c.expectedStage, map->currentStage()) << c.difficulty << ": " << c.stage << "," << c.level;
        EXPECT_EQ(c.expectedLevel, map->currentLevel()) << c.difficulty << ": " << c.stage << "," << c.level;
        EXPECT_EQ(c.expectedStage, map->getSelectedStage());
        // Releases the pad and runs an update, so that the next case begins with nothing held.
        uiStageMap::s_onNextLevel(0, map, nullptr, 0);
        map->preUpdate(0.1f);
    }
    // Ten cases with one move each; a repeat within the 0.1 s steps would push the count higher.
    EXPECT_EQ(10, listener.changes) << "each move is a choice";

    // Held for a second: one move at once, then one every quarter second.
    listener.changes = 0;
    map->beginSelect(0, 1, 1);
    uiStageMap::s_onNextLevel(0, map, nullptr, 1);
    // Ten steps of 0.1 s. A move can fall only on a step, so the quarter second between repeats is
    // stretched to whole steps, and three moves fit into the second.
    for (int i = 0; i < 10; ++i)
        map->preUpdate(0.1f);
    EXPECT_EQ(3, listener.changes);
    uiStageMap::s_onNextLevel(0, map, nullptr, 0);
    for (int i = 0; i < 10; ++i)
        map->preUpdate(0.1f);
    EXPECT_EQ(3, listener.changes) << "a released pad stops";

    // The stick counts only beyond three quarters.
    map->beginSelect(0, 1, 1);
    // The return value tells whether the stick was taken: 0 for a push of 0.5, 1 for one of 0.9.
    EXPECT_EQ(0, uiStageMap::s_onSelectLevel(0, map, nullptr, 0.5f, 0.0f));
    map->preUpdate(0.1f);
    EXPECT_EQ(1, map->currentStage());
    EXPECT_EQ(1, uiStageMap::s_onSelectLevel(0, map, nullptr, -0.9f, 0.0f));
    map->preUpdate(0.1f);
    // Left from stage 1 wraps round to stage 3, as with the pad.
    EXPECT_EQ(3, map->currentStage());
    // Centres the stick, so that the check below starts with nothing held.
    uiStageMap::s_onSelectLevel(0, map, nullptr, 0.0f, 0.0f);

    // Only while selecting.
    map->showReady();
    // In READY the press has no effect and the map stays on stage 3.
    uiStageMap::s_onNextLevel(0, map, nullptr, 1);
    map->preUpdate(0.1f);
    EXPECT_EQ(3, map->currentStage());
}

TEST_F(ControlTest, AHeldPadMovesTheMapSelectionOneMapPerFinishedCrossFade)
{
    writeFile("map.ui", "uiFrame Preview\n{\n}\n");
    gameLevelScript script = {};
    // The script's map path is the test's directory, where map.ui has just been written; snprintf
    // cuts a path that is too long and still ends it with a zero.
    snprintf(script.mapPath, sizeof(script.mapPath), "%s", m_dir.c_str());
    uiDialog* dialog = showDialog("M",
        "uiMapSelect Select\n{\nuiFrame Level_Preview\n{\n" + alias("Fade_Out") + alias("Fade_In") +
            "uiFrame Thumbnail\n{\n}\n}\nuiButton Button_Start\n{\nCommand = \"Start\"\n}\n}\n",
        "uiDialog");
    ASSERT_NE(nullptr, dialog);
    uiMapSelect* select = find<uiMapSelect>(dialog, "Select");
    ASSERT_NE(nullptr, select);
    // The fades run on this frame, so this is where the test stops them to stand for their end.
    uiWidget* fade = find<uiWidget>(select, "Level_Preview");
    // The script is a local handed over by address, so it has to outlive the updates below.
    select->setLevelScript(&script);
    select->setMode(9);
    h->update(1.0f / 60.0f);
    ASSERT_EQ(uiMapSelect::IDLE, select->transition()) << "the first preview comes without a fade";
    // The Preview frame of map.ui now hangs below the Thumbnail, which shows that the file was
    // loaded into it.
    EXPECT_NE(nullptr, find<uiWidget>(select, "Level_Preview.Thumbnail.Preview"));

    uiMapSelect::s_onNextLevel(0, select, nullptr, 1);
    // The pad is held for half a second, yet only one step is made: from 51 to 52. The next one
    // has to wait until both fades are through.
    for (int i = 0; i < 30; ++i)
        h->update(1.0f / 60.0f);
    EXPECT_EQ(52, select->currentMap()) << "one map, then the fade out runs";
    EXPECT_EQ(uiMapSelect::FADING_OUT, select->transition());
    fade->stopEffectTag("MapSelect", 1);
    h->update(1.0f / 60.0f);
    // The end of the fade out starts the fade in, still for map 52; the held pad gets its next
    // step when that one has ended too.
    EXPECT_EQ(uiMapSelect::FADING_IN, select->transition());
    EXPECT_EQ(52, select->currentMap());
    fade->stopEffectTag("MapSelect", 1);
    h->update(1.0f / 60.0f);
    EXPECT_EQ(53, select->currentMap()) << "still held: the next map once the fade in ended";
    // The pad's left moves back, and a released pad leaves the map.
    uiMapSelect::s_onPrevLevel(0, select, nullptr, 1);
    // Pressed and released with no update in between, so no step back to 52 is made.
    uiMapSelect::s_onPrevLevel(0, select, nullptr, 0);
    // Three rounds are enough to end the fade out and the fade in of map 53 and to come to rest.
    for (int i = 0; i < 3; ++i) {
        fade->stopEffectTag("MapSelect", 1);
        h->update(1.0f / 60.0f);
    }
    EXPECT_EQ(53, select->currentMap());
    EXPECT_EQ(uiMapSelect::IDLE, select->transition());
}

namespace {

// The stage map with its two scroll arrows and their shipped fades.
class StageMapArrowsTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        std::string arrows;
        // Both arrows get both effects, so either one can go out and come back.
        for (const char* name : {"Scroll_Left", "Scroll_Right"}) {
            arrows += std::string("uiFrame ") + name + "\n{\n";
            for (const char* fx : {"Hide", "Unhide"}) {
                // The effects come from the project's own data, so the test runs with the real
                // length of the fades.
                const std::string shipped = std::string(ZARVO_TEST_SOURCE_DIR) + "/data/effects/arrow_" +
                    (fx[0] == 'H' ? "hide" : "unhide") + ".ofx";
                std::ifstream in(shipped);
                std::stringstream text;
                text << in.rdbuf();
                // A file that cannot be opened also reads as empty text, so this names the missing
                // one.
                ASSERT_FALSE(text.str().empty()) << shipped;
                arrows += std::string("objEffectMap ") + fx + "\n{\nEffect = ~" +
                    writeFile(std::string("arrow_") + fx + ".ofx", text.str()) + "\n}\n";
            }
            arrows += "}\n";
        }
        // The arrows go in through the map's effects argument, which makes them children of the
        // map next to its frame, so they do not scroll with it.
        dialog = showDialog("D", stageMapFile(1200.0f, "", arrows), "uiDialog");
        ASSERT_NE(nullptr, dialog);
        map = find<uiStageMap>(dialog, "StageMap");
        left = find<uiWidget>(map, "Scroll_Left");
        right = find<uiWidget>(map, "Scroll_Right");
        // Stops here if a widget is missing, as the test uses the pointers without a further
        // check.
        ASSERT_TRUE(map && left && right);
    }
    void run(int frames)
    {
        for (int i = 0; i < frames; ++i)
            h->update(1.0f / 60.0f);
    }

    uiDialog* dialog = nullptr;
    uiStageMap* map = nullptr;
    uiWidget* left = nullptr;
    uiWidget* right = nullptr;
};

}  // namespace

TEST_F(StageMapArrowsTest, AnArrowFadesOutAtItsEndOfTheMapAndFadesInWhenTheMapCanScrollThatWay)
{
    // Stage 1, level 1 puts the map at 0, its left end: there is nothing more to see that way, but
    // 700 units to the right.
    map->beginSelect(0, 1, 1);
    run(1);
    // At the left end: the left arrow is on its way out, the right one stays.
    EXPECT_TRUE(left->isVisible());
    // One frame in, the fade has begun and not ended, so the arrow is still visible; it is hidden
    // when the effect is over and not when it starts.
    EXPECT_EQ(1, left->countEffectTag("ScrollArrows", 0));
    EXPECT_TRUE(left->isEffectPlaying("Hide", 0));
    EXPECT_TRUE(right->isVisible());
    EXPECT_FALSE(right->isEffectPlaying("Hide", 0));
    run(30);
    EXPECT_FALSE(left->isVisible()) << "gone once its fade has ended";
    EXPECT_TRUE(right->isVisible());

    // In the middle both arrows show; the left one fades in.
    map->_scrollTo(2, 2, true);
    // The map now stands at -350, halfway between -700 and 0, so it can scroll both ways.
    run(1);
    EXPECT_TRUE(left->isVisible());
    EXPECT_TRUE(left->isEffectPlaying("Unhide", 0));
    run(30);
    EXPECT_TRUE(left->isVisible());
    // The fade in has to end by itself and leave no effect behind, with the arrow still showing.
    EXPECT_EQ(0, left->countEffectTag("ScrollArrows", 1));

    // Outside the choice neither arrow shows.
    map->showReady();
    // The map has not moved and could scroll both ways, so it is the end of the selection that
    // hides both arrows.
    run(30);
    EXPECT_FALSE(left->isVisible());
    EXPECT_FALSE(right->isVisible());
}
