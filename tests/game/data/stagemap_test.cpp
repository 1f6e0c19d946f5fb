// The stage maps and the levels they lead to: each level of a stage is
// played on a map of the theme whose picture the stage shows and whose land
// its caption names, the labels under the map name the level's own map, and
// one adventure played through visits every map of the level set.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/application.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/stringtable.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uisprite.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/uistagemap.h"
#include "tests/game/data/dialogfixture.h"
#include "tests/game/data/stringentries.h"

namespace {

struct StageMapFile {
    const char* dialog;
    const char* levels;  // the level folder its difficulties name
    int difficulty;
};

const StageMapFile kStageMaps[] = {
    {"data/scripts/interface/stagemap_adventure.ui", "adventure_zarvo_2", 0},
    {"data/scripts/interface/stagemap_challenge.ui", "challenge_zarvo_2", 3},
};

struct LevelFile {
    int stage;
    int level;
    std::string map;  // the map's folder, "data/levels/maps/temple"
};

std::vector<LevelFile> levelFiles(const char* folder)
{
    std::vector<LevelFile> out;
    const std::filesystem::path dir = std::filesystem::path(DataTest::sourceDirPath()) / "data/levels" / folder;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        LevelFile l = {};
        char end = 0;
        if (sscanf(entry.path().filename().string().c_str(), "level_%d_%d.lv%c", &l.stage, &l.level, &end) != 3 ||
            end != 'l')
            continue;
        const std::string path = std::string("data/levels/") + folder + "/" + entry.path().filename().string();
        GVFileIter file(path.c_str(), GVFileIter::READ);
        EXPECT_EQ(1, file.load(0)) << path;
        int32_t id = -1;
        EXPECT_EQ(GVFileIter::READ, file.valueFile("MapPath", &id, nullptr)) << path;
        const char* map = File::getPath(id);
        l.map = map ? map : "";
        out.push_back(l);
    }
    return out;
}

std::string utf8(const uint32_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

// The key of the map's own name, as its rules file gives it to the server.
std::string mapKey(const std::string& map)
{
    GVFileIter rules((map + "/rules.gvf").c_str(), GVFileIter::READ);
    if (rules.load(0) != 1)
        return "(no rules)";
    uint32_t* text = nullptr;
    rules.valueText("MapName", &text, "");
    const std::string key = utf8(text);
    if (text)
        memFree(MEM_MAIN, text);
    return key;
}

// The map's own name in the player's language.
std::string mapName(const std::string& map)
{
    const std::string key = mapKey(map);
    const uint32_t* translated = Application::stringTable()->translate(key.c_str());
    return translated ? utf8(translated) : key;
}

// The picture file of a stage, as the stage map's file names it.
std::string stagePicture(const char* dialog, int stage)
{
    GVFileIter file(dialog, GVFileIter::READ);
    if (file.load(0) != 1 || file.beginGroup("uiDialog", "StageMapDialog") != GVFileIter::READ ||
        file.beginGroup("uiStageMap", "StageMap") != GVFileIter::READ ||
        file.beginGroup("uiFrame", "MapFrame") != GVFileIter::READ)
        return "(no map frame)";
    char name[32];
    snprintf(name, sizeof(name), "Map_%d", stage);
    int32_t id = -1;
    if (file.beginGroup("uiSprite", name) != GVFileIter::READ ||
        file.valueFile("Sprite", &id, nullptr) != GVFileIter::READ)
        return "(no picture)";
    const char* path = File::getPath(id);
    return path ? path : "";
}

struct Box {
    float x0, y0, x1, y1;
    bool meets(const Box& o) const { return o.x0 < x1 && x0 < o.x1 && o.y0 < y1 && y0 < o.y1; }
};

std::string str(const Box& b)
{
    return "[" + std::to_string(b.x0) + ", " + std::to_string(b.y0) + " .. " + std::to_string(b.x1) + ", " +
        std::to_string(b.y1) + "]";
}

// A rectangle of the widget's own space on the screen.
Box onScreen(uiWidget* widget, float x0, float y0, float x1, float y1)
{
    float m[16];
    widget->getMatrixToAncestor(widget->getHierarchy(), m);
    Box out = {1e9f, 1e9f, -1e9f, -1e9f};
    for (int corner = 0; corner < 4; ++corner) {
        const float x = corner & 1 ? x1 : x0, y = corner & 2 ? y1 : y0;
        const float dx = m[0] * x + m[4] * y + m[12], dy = m[1] * x + m[5] * y + m[13];
        out = {std::min(out.x0, dx), std::min(out.y0, dy), std::max(out.x1, dx), std::max(out.y1, dy)};
    }
    return out;
}

std::string caption(uiStageMap* map, int stage)
{
    char text[128];
    snprintf(
        text, sizeof(text), utf8(Application::stringTable()->translate(map->stageName(stage).c_str())).c_str(), stage);
    return text;
}

class StageMapTest : public DataTest {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        measureArt();
    }

    uiStageMap* show(const char* dialog)
    {
        uiDialog* shown = showDialog(dialog);
        return shown ? static_cast<uiStageMap*>(Object::find(shown, &uiStageMap::s_type, "StageMap", 0)) : nullptr;
    }

    // The map reading the game's place from the records, as between levels.
    uiStageMap* showWith(const char* dialog, LevelRecords* records)
    {
        uiStageMap* map = show(dialog);
        if (map) {
            map->setProgress(&records->progress);
            map->setLevelScript(&records->script);
        }
        return map;
    }

    void hide(const char* dialog, uiStageMap* map)
    {
        map->setProgress(nullptr);
        map->setLevelScript(nullptr);
        h->hideDialog(dialog);
        frame();
    }

    // Where a widget's own rectangle of the given width lies across the screen.
    static void span(uiWidget* widget, float width, float* x0, float* x1)
    {
        float m[16];
        widget->getMatrixToAncestor(widget->getHierarchy(), m);
        *x0 = m[12];
        *x1 = m[0] * width + m[12];
    }
};

// The map's theme: the first word of its folder ("temple" of "temple_dusk").
std::string mapTheme(const std::string& map)
{
    const std::string folder = map.substr(map.rfind('/') + 1);
    return folder.substr(0, folder.find('_'));
}

std::string upperCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

int32_t mapNumber(const std::string& map)
{
    GVFileIter rules((map + "/rules.gvf").c_str(), GVFileIter::READ);
    int32_t id = -1;
    if (rules.load(0) == 1)
        rules.valueInt32("MapId", &id, -1);
    return id;
}

// Every "String" of a language's strings file.
std::map<std::string, std::string> localeStrings(const char* language)
{
    std::ifstream in(DataTest::sourceDirPath() + "/data/locale/" + language + "/strings.gvf");
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::string> out;
    for (const auto& entry : stringEntries(file))
        out[entry.first] = entry.second;
    return out;
}

TEST_F(StageMapTest, EveryLevelIsPlayedOnAMapOfTheThemeItsStageShowsAndNames)
{
    for (const StageMapFile& file : kStageMaps) {
        uiStageMap* map = show(file.dialog);
        ASSERT_NE(nullptr, map) << file.dialog;
        const std::vector<LevelFile> levels = levelFiles(file.levels);
        ASSERT_FALSE(levels.empty()) << file.levels;
        int onMap = 0;
        for (int stage = 1; stage <= map->stageCount(); ++stage)
            onMap += map->levelCount(stage);
        EXPECT_EQ(onMap, static_cast<int>(levels.size())) << file.dialog << ": a button for every level file";
        for (const LevelFile& l : levels) {
            const std::string where = std::string(file.levels) + " " + std::to_string(l.stage) + "-" +
                std::to_string(l.level) + " on " + l.map;
            EXPECT_LE(l.level, map->levelCount(l.stage)) << where << ": the level has its button";
            ASSERT_FALSE(mapName(l.map).empty()) << where;
            EXPECT_EQ("STAGE_CAPTION_" + upperCase(mapTheme(l.map)), map->stageName(l.stage))
                << where << ": the stage's caption \"" << caption(map, l.stage) << "\" names its land";
            EXPECT_NE(std::string::npos, stagePicture(file.dialog, l.stage).find("bg_" + mapTheme(l.map) + "_small"))
                << where << ": the stage's picture is " << stagePicture(file.dialog, l.stage);
        }
        h->hideDialog(file.dialog);
        frame();
    }
}

TEST_F(StageMapTest, TheLabelsNameTheStageAndMapWhereTheCursorStands)
{
    LevelRecords records;
    for (const StageMapFile& file : kStageMaps) {
        uiStageMap* map = showWith(file.dialog, &records);
        ASSERT_NE(nullptr, map) << file.dialog;
        uiTextWidget* stageName =
            static_cast<uiTextWidget*>(Object::find(map, &uiTextWidget::s_type, "...Text_StageName", 0));
        ASSERT_NE(nullptr, stageName);
        for (int stage = 1; stage <= map->stageCount(); ++stage) {
            char picture[32];
            snprintf(picture, sizeof(picture), "...MapFrame.Map_%d", stage);
            uiSprite* art = static_cast<uiSprite*>(Object::find(map, &uiSprite::s_type, picture, 0));
            ASSERT_NE(nullptr, art) << picture;
            for (int level = 1; level <= map->levelCount(stage); ++level) {
                // The game stands at this level: its record names its map.
                records.progress.stage = stage;
                records.progress.level = level;
                map->showPosition(file.difficulty, stage, level);
                for (int i = 0; i < 3; ++i)
                    frame(1.0f / 30.0f);
                const std::string where =
                    std::string(file.dialog) + " " + std::to_string(stage) + "-" + std::to_string(level);
                EXPECT_EQ(caption(map, stage), shown(map, "...Text_StageName")) << where;
                EXPECT_EQ("Crystal Cavern", shown(map, "...Text_MapName")) << where;
                // The caption lies under its own stage's picture.
                float px0, px1, cx0, cx1;
                span(art, art->frameSize()[0], &px0, &px1);
                span(stageName, stageName->textWidth(), &cx0, &cx1);
                EXPECT_TRUE(cx0 >= px0 && cx1 <= px1) << where << ": \"" << caption(map, stage) << "\" spans " << cx0
                                                      << ".." << cx1 << ", its picture " << px0 << ".." << px1;
            }
        }
        // On the walk to the next level the record already names the next
        // level's map: the cursor's level shows no map of another's.
        records.progress.stage = 1;
        records.progress.level = 2;
        map->showPosition(file.difficulty, 1, 1);
        frame(1.0f / 30.0f);
        EXPECT_EQ("", shown(map, "...Text_MapName")) << file.dialog << ": the cursor at 1-1, the game at 1-2";
        // A game continued in a bonus level that opens stage 2 shows the
        // level before it: the last of stage 1.
        map->showPosition(file.difficulty, 2, 0);
        frame(1.0f / 30.0f);
        EXPECT_EQ(1, map->currentStage()) << file.dialog;
        EXPECT_EQ(map->levelCount(1), map->currentLevel()) << file.dialog;
        EXPECT_EQ("Stage 1-" + std::to_string(map->levelCount(1)), shown(map, "...Text_StageNumber")) << file.dialog;
        hide(file.dialog, map);
    }
}

// The labels under the map follow the current stage across the screen; on
// no stage, wherever its picture stands, may one touch a button below.
TEST_F(StageMapTest, TheLabelsKeepClearOfTheButtonsOnEveryStage)
{
    // Text drawn this close to a button's art reads as touching it.
    const float kGap = 4.0f;
    LevelRecords records;
    for (const StageMapFile& file : kStageMaps) {
        uiStageMap* map = showWith(file.dialog, &records);
        ASSERT_NE(nullptr, map) << file.dialog;
        for (const LevelFile& l : levelFiles(file.levels)) {
            // The level's own place under it, as the server names it.
            const std::string key = mapKey(l.map);
            std::fill(std::begin(records.mapName), std::end(records.mapName), 0u);
            for (size_t i = 0; i < key.size() && i + 1 < std::size(records.mapName); ++i)
                records.mapName[i] = static_cast<unsigned char>(key[i]);
            records.progress.stage = l.stage;
            records.progress.level = l.level;
            const std::string where = std::string(file.dialog) + " " + std::to_string(l.stage) + "-" +
                std::to_string(l.level) + " (" + mapName(l.map) + ")";
            // Between two levels (Play and Quit) and while choosing (Play and Back).
            for (bool selecting : {false, true}) {
                if (selecting)
                    map->beginSelect(file.difficulty, l.stage, l.level);
                else
                    map->showPosition(file.difficulty, l.stage, l.level);
                for (int i = 0; i < 3; ++i)
                    frame(1.0f / 30.0f);
                EXPECT_EQ(mapName(l.map), shown(map, "...Text_MapName")) << where;
                for (const char* labelPath : {"...Text_StageName", "...Text_StageNumber", "...Text_MapName"}) {
                    uiTextWidget* label =
                        static_cast<uiTextWidget*>(Object::find(map, &uiTextWidget::s_type, labelPath, 0));
                    ASSERT_NE(nullptr, label) << labelPath;
                    ASSERT_GT(label->textWidth(), 0.0f) << where << " " << labelPath << " shows nothing";
                    Box text = onScreen(label, 0.0f, 0.0f, label->textWidth(), label->textHeight());
                    text = {text.x0 - kGap, text.y0 - kGap, text.x1 + kGap, text.y1 + kGap};
                    for (const char* buttonPath : {"...Button_Start", "...Button_Quit", "...Button_Cancel"}) {
                        if (!visible(map, buttonPath))
                            continue;
                        uiBackground* back = static_cast<uiBackground*>(
                            Object::find(map, &uiBackground::s_type, (std::string(buttonPath) + ".Back").c_str(), 0));
                        ASSERT_NE(nullptr, back) << buttonPath;
                        const float* b = back->bounds();
                        ASSERT_GT(b[2], b[0]) << buttonPath << " has no art";
                        const Box art = onScreen(back, b[0], b[1], b[2], b[3]);
                        EXPECT_FALSE(text.meets(art)) << where << (selecting ? " choosing: " : " between levels: ")
                                                      << labelPath << " \"" << shown(map, labelPath) << "\" "
                                                      << str(text) << " touches " << buttonPath << " " << str(art);
                    }
                }
            }
        }
        hide(file.dialog, map);
    }
}

// A map is opened in the map games by playing one of its levels: one
// adventure played through, every level of every stage in turn, must visit
// each of the 25 maps, and each map game's level N must be on map N. Each
// map tells itself apart by its name in every language.
TEST_F(StageMapTest, OneAdventurePlayedThroughVisitsEveryMapOfTheLevelSet)
{
    const int kFirst = 51, kMaps = 25;
    std::map<int32_t, std::string> visited;
    for (const LevelFile& l : levelFiles("adventure_zarvo_2")) {
        const int32_t id = mapNumber(l.map);
        const std::string where = std::to_string(l.stage) + "-" + std::to_string(l.level) + " on " + l.map;
        EXPECT_TRUE(id >= kFirst && id < kFirst + kMaps) << where << ": map " << id;
        const auto [at, added] = visited.emplace(id, l.map);
        EXPECT_TRUE(added) << where << ": map " << id << " is " << at->second << "'s too";
    }
    EXPECT_EQ(size_t(kMaps), visited.size());
    for (const char* game : {"survival_zarvo_2", "gauntlet_zarvo_2", "practice_zarvo_2"}) {
        std::set<int> numbers;
        for (const LevelFile& l : levelFiles(game)) {
            numbers.insert(l.stage);
            EXPECT_EQ(l.stage, mapNumber(l.map)) << game << " level " << l.stage << " on " << l.map;
            const auto same = visited.find(l.stage);
            if (same != visited.end()) {
                EXPECT_EQ(same->second, l.map) << game << " level " << l.stage;
            }
        }
        EXPECT_EQ(size_t(kMaps), numbers.size()) << game;
    }
    std::set<std::string> keys;
    for (const auto& [id, map] : visited)
        keys.insert(mapKey(map));
    EXPECT_EQ(size_t(kMaps), keys.size()) << "one name per map";
    for (const char* language : {"english", "french"}) {
        const std::map<std::string, std::string> texts = localeStrings(language);
        std::set<std::string> names;
        for (const std::string& key : keys) {
            const auto text = texts.find(key);
            ASSERT_NE(texts.end(), text) << language << " names no " << key;
            EXPECT_TRUE(names.insert(text->second).second) << language << ": two maps are called " << text->second;
        }
    }
}

}  // namespace

namespace {

// The screen the fixture's hierarchy stands for.
const float kScreen[2] = {1024.0f, 768.0f};
// The icons the art step draws are this many units square; a sprite stands
// with its top left corner at its position.
const float kIconSize = 48.0f;

// The middle of a scroll arrow on the screen, read from the dialog's file:
// the map's place in the dialog plus the arrow's place in the map.
bool arrowCentre(const char* dialog, const char* arrow, float* x, float* y)
{
    GVFileIter file(dialog, GVFileIter::READ);
    float map[3] = {0, 0, 0}, at[3] = {0, 0, 0};
    if (file.load(0) != 1 || file.beginGroup("uiDialog", "StageMapDialog") != GVFileIter::READ ||
        file.beginGroup("uiStageMap", "StageMap") != GVFileIter::READ ||
        file.valueFloatArray("Position", 3, map, nullptr) != GVFileIter::READ ||
        file.beginGroup("uiSprite", arrow) != GVFileIter::READ ||
        file.valueFloatArray("Position", 3, at, nullptr) != GVFileIter::READ)
        return false;
    *x = map[0] + at[0] + kIconSize * 0.5f;
    *y = map[1] + at[1] + kIconSize * 0.5f;
    return true;
}

}  // namespace

// The pointer brought to a scroll arrow and clicked there: the map moves one
// stage that way and stays, whatever stage it stood at; the stage chosen
// stays chosen.
TEST_F(StageMapTest, AClickOnAScrollArrowMovesOneStage)
{
    for (const StageMapFile& file : kStageMaps) {
        uiStageMap* map = show(file.dialog);
        ASSERT_NE(nullptr, map) << file.dialog;
        ASSERT_GE(map->stageCount(), 3) << file.dialog;
        const char* const arrows[2] = {"Scroll_Left", "Scroll_Right"};
        map->beginSelect(file.difficulty, 2, 1);
        for (int i = 0; i < 30; ++i)
            frame(1.0f / 30.0f);
        ASSERT_EQ(2, map->stageInView()) << file.dialog;
        // A desktop's pointer: the map scrolls while it rests near an edge.
        h->setPointerMode(1);
        // Right from stage 2 to the last stage, then left back to the first.
        struct Click {
            int arrow;
            int stage;  // where the map then stands
        };
        std::vector<Click> clicks;
        for (int stage = 3; stage <= map->stageCount(); ++stage)
            clicks.push_back({1, stage});
        for (int stage = map->stageCount() - 1; stage >= 1; --stage)
            clicks.push_back({0, stage});
        for (const Click& click : clicks) {
            const std::string where = std::string(file.dialog) + (click.arrow ? " right" : " left") + " to stage " +
                std::to_string(click.stage);
            ASSERT_TRUE(visible(map, click.arrow ? "...Scroll_Right" : "...Scroll_Left")) << where;
            float x = 0.0f, y = 0.0f;
            ASSERT_TRUE(arrowCentre(file.dialog, arrows[click.arrow], &x, &y)) << where;
            // The pointer comes to the arrow a while before the click and
            // stays, a hand on the mouse moving it a little now and then; the
            // mouse reports its fraction of the screen.
            auto rest = [&](int frames) {
                for (int i = 0; i < frames; ++i) {
                    if (i % 5 == 0)
                        uiStageMap::s_onMove(0, map, nullptr, (x + i % 2) / kScreen[0], y / kScreen[1]);
                    frame(1.0f / 30.0f);
                }
            };
            rest(15);
            tap(x, y);
            rest(60);
            EXPECT_EQ(click.stage, map->stageInView()) << where;
            EXPECT_FALSE(map->scrolling()) << where << ": it stopped there";
            EXPECT_EQ(2, map->getSelectedStage()) << where << ": the choice stays";
        }
        h->hideDialog(file.dialog);
        frame();
    }
}

// The keys' stops: the map itself only while it lets the player choose the
// level (its Left and Right do nothing else, and its Return is Play's), so
// between levels, in a continued game and back from a level the screen
// opens on Play and Tab goes between Play and Quit, each chosen once.
TEST_F(StageMapTest, TheKeysStopAtTheMapOnlyWhileItLetsThePlayerChoose)
{
    auto stops = [](uiDialog* dialog) {
        std::vector<std::string> names;
        for (uiWidget* c : keyStops(dialog))
            names.push_back(c->getName());
        return names;
    };
    const std::vector<std::string> choosing = {"StageMap", "Button_Start", "Button_Cancel"};
    const std::vector<std::string> shown = {"Button_Start", "Button_Quit"};
    LevelRecords records;
    for (const StageMapFile& file : kStageMaps) {
        uiStageMap* map = showWith(file.dialog, &records);
        ASSERT_NE(nullptr, map) << file.dialog;
        uiDialog* dialog = map->dialog();
        ASSERT_NE(nullptr, dialog);
        const struct {
            const char* when;
            std::function<void()> enter;
            const std::vector<std::string>& stops;
        } cases[] = {
            {"choosing", [&] { map->beginSelect(file.difficulty, 1, 1); }, choosing},
            {"on the walk to the next level", [&] { map->advanceToProgress(); }, shown},
            {"chosen again", [&] { map->beginSelect(file.difficulty, 1, 1); }, choosing},
            {"a continued game", [&] { map->showPosition(file.difficulty, 1, 2); }, shown},
            {"back from a level", [&] { map->showReady(); }, shown},
        };
        for (const auto& c : cases) {
            c.enter();
            frame(0.1f);
            EXPECT_EQ(c.stops, stops(dialog)) << file.dialog << ", " << c.when;
        }
        hide(file.dialog, map);
    }
}
