// The stage map of the adventure and the map selection of the map games,
// loaded from dialog files and driven as the client drives them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/input/inptouchevent.h"
#include "engine/platform/file.h"
#include "engine/platform/memorymanager.h"
#include "engine/ui/uitogglebutton.h"
#include "game/client/uimapselect.h"
#include "game/client/uistagemap.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/ui/uicontrolfixture.h"

namespace {

// Counts the selection changes a control reports.
struct Listener : uiControlListener {
    int onControlEvent(uiControlEvent* event) override
    {
        if (event && event->kind == UI_EVENT_VALUE_CHANGED)
            ++changes;
        return 1;
    }
    int changes = 0;
};

std::string levelButtons(int count)
{
    std::string out;
    for (int l = 1; l <= count; ++l)
        out += "uiRadioButton Level_" + std::to_string(l) + "\n{\nValue = " + std::to_string(l) +
               "\nWidth = 40.0\nHeight = 40.0\nPosition = [ " + std::to_string(100 * l) + ".0, 50.0, 0.0 ]\n}\n";
    return out;
}

// Stages of 400 units side by side on a frame of width frameWidth; stage 3
// has no name and no levels.
std::string stageMapFile(float frameWidth)
{
    std::string stages, groups;
    for (int n = 1; n <= 3; ++n) {
        stages += "uiRadioButton Stage_" + std::to_string(n) + "\n{\nValue = " + std::to_string(n) + "\n}\n";
        groups += "uiRadioGroup LevelSelect_" + std::to_string(n) + "\n{\nPosition = [ " +
                  std::to_string(400 * (n - 1)) + ".0, 0.0, 0.0 ]\n" + (n < 3 ? levelButtons(n == 1 ? 3 : 2) : "") +
                  "}\n";
    }
    return "uiStageMap StageMap\n{\nWidth = 500.0\nHeight = 300.0\n"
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
    uiStageMap* loadMap(float frameWidth)
    {
        LogCapture log;
        Object* root = load(writeFile("stagemap.ui", stageMapFile(frameWidth)));
        m_root = root;
        warnings = log.plain;
        return root && root->getType()->isA(&uiStageMap::s_type) ? static_cast<uiStageMap*>(root) : nullptr;
    }
    void TearDown() override
    {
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
    map->beginSelect(0, 2, 2);
    EXPECT_EQ(0, listener.changes) << "the client's own placing is no choice";
    EXPECT_EQ(2, map->getSelectedStage());
    EXPECT_EQ(2, map->getSelectedLevel());

    // The player picks level 3 of stage 1: stage group and level groups follow.
    find<uiRadioGroup>(map, "MapFrame.LevelSelect_1")->setValue(3);
    EXPECT_EQ(1, listener.changes);
    EXPECT_EQ(1, map->getSelectedStage());
    EXPECT_EQ(3, map->getSelectedLevel());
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
    EXPECT_FLOAT_EQ(-350.0f, map->position());
    // Back to stage 1 level 1 (x 100): the target clamps to 0 and is reached
    // in 0.75 s, exactly.
    map->_scrollTo(1, 1, false);
    EXPECT_FLOAT_EQ(0.0f, map->scrollTarget());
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

TEST_F(MapSelectTest, MovesAmongTheMapsOfTheLevelSetThatHaveLevelsAndWraps)
{
    // Level set 1, whose levels are not shipped: only the test's maps exist.
    levels("gauntlet_zarvo_kt", 26, 28);
    levels("practice", 1, 2);
    uiMapSelect select;
    Listener listener;
    select.setListener(&listener);
    select.setMode(5);
    EXPECT_EQ(26, select.currentMap());
    EXPECT_EQ(28, select.lastMap());
    select.nextMap();
    select.nextMap();
    EXPECT_EQ(28, select.currentMap());
    select.nextMap();
    EXPECT_EQ(26, select.currentMap());
    select.previousMap();
    EXPECT_EQ(28, select.currentMap());
    EXPECT_EQ(5, listener.changes) << "every change is reported";
    // A remembered map without levels starts at the first map.
    select.selectMap(45);
    EXPECT_EQ(26, select.currentMap());

    // Practice of level set 0 numbers its maps from 1.
    select.setMode(3);
    EXPECT_EQ(1, select.currentMap());
    select.previousMap();
    EXPECT_EQ(2, select.currentMap());
}

TEST_F(MapSelectTest, TheAdventureHasNoMapsToChoose)
{
    uiMapSelect select;
    select.selectMap(7);
    select.setMode(8);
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
    void post(int action, int phase, float x, float y, float fromX, float fromY)
    {
        inpTouchEvent* event = memNew(MEM_MAIN, inpTouchEvent)();
        event->action = action;
        inpTouchPoint* p = event->addPoint();
        p->phase = phase;
        p->tapCount = 1;
        p->x = x;
        p->y = y;
        p->previousX = fromX;
        p->previousY = fromY;
        p->identity = reinterpret_cast<void*>(static_cast<intptr_t>(7));
        touch->instance->onTouches(0, 0, event);
        h->update(1.0f / 60.0f);
    }
    void down(float x, float y) { post(1, 1, x, y, x, y), last[0] = x, last[1] = y; }
    void move(float x, float y) { post(4, 3, x, y, last[0], last[1]), last[0] = x, last[1] = y; }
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
    EXPECT_FLOAT_EQ(-100.0f, map->position());
    // Past the start the map follows less and less of the finger.
    move(350.0f, 100.0f);
    EXPECT_FLOAT_EQ(100.0f, map->position());
    move(450.0f, 100.0f);
    EXPECT_FLOAT_EQ(100.0f + 100.0f * (0.75f - 100.0f / 500.0f), map->position());
    up(450.0f, 100.0f);
    EXPECT_FALSE(map->isDragging());
    const float released = map->position();
    for (int i = 0; i < 30; ++i)
        h->update(1.0f / 60.0f);
    EXPECT_LT(map->position(), released * 0.2f) << "half a second springs most of the way back";
    for (int i = 0; i < 150; ++i)
        h->update(1.0f / 60.0f);
    EXPECT_NEAR(0.0f, map->position(), 0.5f);
}

TEST_F(StageMapDragTest, OutsideSelectingTheMapTakesNoFinger)
{
    map->showReady();
    down(300.0f, 100.0f);
    move(200.0f, 100.0f);
    move(100.0f, 100.0f);
    EXPECT_FALSE(map->isDragging());
    EXPECT_FLOAT_EQ(0.0f, map->position());
    up(100.0f, 100.0f);
}
