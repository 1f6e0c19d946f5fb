// Every shipped map keeps its chains' balls whole on the screen and clear of
// the heads-up bar, in the tablet's and the phone's layout; the check finds
// the faults it is for, and measures with the game's own layouts and bar.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform/ios/ios_platform.h"
#include "engine/ui/uidialog.h"
#include "game/client/gameapplication_zarvo_ios.h"
#include "tests/game/data/dialogfixture.h"
#include "tests/game/data/mapview.h"

namespace fs = std::filesystem;

namespace {

// The faults carry no newline of their own, so each gets one here.
std::string faultLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// A map folder of one path through the given field points, with its balls'
// largest scale.
class MapFolder {
public:
    // Points are in field units with y downwards. The folder is named by process id alone, so two
    // MapFolders alive at once would share it. Both streams close when the constructor returns, so
    // the files are complete before mapViewFaults reads them.
    MapFolder(const std::vector<std::pair<float, float>>& points, float maxScale)
        : m_dir(fs::temp_directory_path() / ("zarvo2-mapview-" + std::to_string(getpid())))
    {
        fs::create_directories(m_dir);
        std::ofstream rules(m_dir / "rules.gvf");
        // MinScale has no effect on the check: rulesPaths starts at 1 and keeps the largest scale,
        // so 0.8 is passed over and a maxScale of 1.2 makes the radius 1.2 times as large.
        rules << "MapId = 99\nPath_1\n{\n\tFile = \"p.obj\"\n\tMinScale = 0.8\n\tMaxScale = " << maxScale << "\n}\n";
        std::ofstream path(m_dir / "p.obj");
        std::string order = "l";
        for (size_t i = 0; i < points.size(); ++i) {
            // Path files keep y upwards.
            path << "v " << points[i].first << " " << -points[i].second << " 0\n";
            // The indices in the "l" line count from 1, so three points give "l 1 2 3".
            order += " " + std::to_string(i + 1);
        }
        path << order << "\n";
    }
    ~MapFolder() { fs::remove_all(m_dir); }
    std::string dir() const { return m_dir.string(); }

private:
    fs::path m_dir;
};

}  // namespace

TEST(MapViewTest, EveryShippedMapKeepsItsBallsInViewAndClearOfTheBar)
{
    const fs::path maps = fs::path(ZARVO_SOURCE_DIR) / "data/levels/maps";
    int count = 0;
    for (const fs::directory_entry& folder : fs::directory_iterator(maps)) {
        // Folders without a rules file are not counted as maps.
        if (!fs::exists(folder.path() / "rules.gvf"))
            continue;
        ++count;
        const std::vector<std::string> faults = mapViewFaults(folder.path().string());
        EXPECT_TRUE(faults.empty()) << faultLines(faults);
    }
    // Without the count, a folder of maps that was empty would pass unnoticed. Adding or removing
    // a map means changing this number.
    EXPECT_EQ(25, count) << "map folders under " << maps;
}

TEST(MapViewTest, FindsABallOffTheScreenUnderTheBarOrComingInAlongTheTop)
{
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> points;
        float maxScale;
        // One entry for each fault, in the order pathFaults is run: the tablet's layout, then the
        // phone's. Each is only a part of the message, so distances can be left out.
        std::vector<std::string> faults;  // what each fault says, in order
    };
    // Distances count from the first point, off the screen at x -60. For the row at y 590, 460
    // units reach (400, 200) and 385 more reach (400, 585), hence 845. For the row at y 80, the
    // chain is on the screen from 60 units, turns at 660 and is clear of the phone's bar 8 units
    // lower, at 668, a run of 608. At scale 1.2 the larger balls clear the bar only at y 91, so
    // the row at y 90 runs 661 - 60 = 601.
    const Case cases[] = {
        {"a loop well inside", {{-60, 200}, {400, 200}, {700, 300}, {400, 420}, {200, 350}}, 1.0f, {}},
        {"a turn beyond the right edge", {{-60, 200}, {810, 220}, {400, 400}}, 1.0f,
            {"(tablet): a ball at 845 units, centre (785, 219), leaves the screen"}},
        {"a bottom row at y 590", {{-60, 200}, {400, 200}, {400, 590}, {700, 590}}, 1.0f,
            {"(tablet): a ball at 845 units, centre (400, 585), leaves the screen"}},
        {"a turn into the bar", {{100, 650}, {100, 300}, {200, 40}, {300, 300}}, 1.0f,
            {"(tablet): a ball", "(phone): a ball"}},
        // The phone's bar covers more of the field than the tablet's.
        {"a row at y 80", {{-60, 80}, {600, 80}, {600, 400}}, 1.0f,
            {"(phone): its chain runs 608 units on the screen before its balls are whole and clear of the bar, at "
             "(600, 88)"}},
        {"a row at y 90", {{-60, 90}, {600, 90}, {600, 400}}, 1.0f, {}},
        {"a row at y 90 whose balls grow to 1.2", {{-60, 90}, {600, 90}, {600, 400}}, 1.2f,
            {"(phone): its chain runs 601 units on the screen before its balls are whole and clear of the bar, at "
             "(600, 91)"}},
        {"a chain coming down through the bar", {{100, -60}, {100, 400}, {600, 400}}, 1.0f, {}},
        {"a chain that never comes in", {{-60, 30}, {900, 30}}, 1.0f,
            {"(tablet): its balls are never whole on the screen", "(phone): its balls are never whole"}},
    };
    for (const Case& c : cases) {
        // Destroyed at the end of each pass, so the next case starts without this one's files.
        const MapFolder folder(c.points, c.maxScale);
        const std::vector<std::string> faults = mapViewFaults(folder.dir());
        // Must stop the test on a mismatch, since the loop below indexes c.faults by the faults
        // found.
        ASSERT_EQ(c.faults.size(), faults.size()) << c.what << ":\n" << faultLines(faults);
        for (size_t i = 0; i < faults.size(); ++i)
            EXPECT_NE(std::string::npos, faults[i].find(c.faults[i])) << c.what << ": " << faults[i];
    }
}

TEST(MapViewTest, AFolderWithoutPathsIsAFault)
{
    const fs::path dir = fs::temp_directory_path() / ("zarvo2-mapview-empty-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "rules.gvf") << "MapId = 99\nPath_1\n{\n\tFile = \"missing.obj\"\n}\n";
    const std::vector<std::string> faults = mapViewFaults(dir.string());
    fs::remove_all(dir);
    // The path is named, so there is no "names no path" fault, and a path that does not load is
    // skipped before the layouts are walked: one fault in all, not one for each layout.
    ASSERT_EQ(1u, faults.size()) << faultLines(faults);
    EXPECT_NE(std::string::npos, faults[0].find("missing.obj does not load"));
    // With no folder there are no rules to read, so the list of paths is empty, and that is itself
    // reported.
    EXPECT_FALSE(mapViewFaults((fs::temp_directory_path() / "zarvo2-no-such-map").string()).empty());
}

// The view rule's layouts are the program's: the piece scale and the field
// each device sets.
TEST(MapViewTest, TheLayoutsAreTheProgramsDevices)
{
    const std::vector<mapview::Layout>& layouts = mapview::rule().layouts;
    // Stops here on any other count, as layouts[0] and layouts[1] are read below.
    ASSERT_EQ(2u, layouts.size()) << "the view rule's layouts";
    EXPECT_EQ("tablet", layouts[0].name);
    EXPECT_EQ("phone", layouts[1].name);
    // getHierarchyFile is called below for the globals it sets, which later tests in the process
    // would otherwise inherit. Between here and the restore the checks are EXPECTs, because a
    // failed ASSERT would return without putting the values back.
    const float saved[] = {devicePieceScale, deviceTimeScale, deviceSpriteScale, deviceArtScale, devicePhysicsTimeScale,
        deviceFieldWidth, deviceFieldHeight};
    gameApplication_Zarvo_iOS application;
    ps_setDevice(false, false);
    application.getHierarchyFile();
    EXPECT_FLOAT_EQ(layouts[0].pieceScale, devicePieceScale) << "tablet";
    ps_setDevice(true, false);
    application.getHierarchyFile();
    EXPECT_FLOAT_EQ(layouts[1].pieceScale, devicePieceScale) << "phone";
    EXPECT_FLOAT_EQ(layouts[1].field[0], deviceFieldWidth) << "phone";
    EXPECT_FLOAT_EQ(layouts[1].field[1], deviceFieldHeight) << "phone";
    // The tablet's field fills the view.
    EXPECT_FLOAT_EQ(layouts[0].field[0], mapview::rule().view[0] / layouts[0].pieceScale) << "tablet";
    EXPECT_FLOAT_EQ(layouts[0].field[1], mapview::rule().view[1] / layouts[0].pieceScale) << "tablet";
    ps_setDevice(false, false);
    // The indices follow the order in which saved was filled; a value added there needs its own
    // line here.
    devicePieceScale = saved[0], deviceTimeScale = saved[1], deviceSpriteScale = saved[2], deviceArtScale = saved[3];
    devicePhysicsTimeScale = saved[4], deviceFieldWidth = saved[5], deviceFieldHeight = saved[6];
}

// The bar the view rule keeps balls clear of (the level tools' map check
// reads the same file) covers the heads-up display as the game lays it out,
// and not much more.
class MapViewBarTest : public DataTest { };

TEST_F(MapViewBarTest, TheBarIsTheHeadsUpDisplaysAsLaidOut)
{
    uiDialog* hud = showDialog("data/scripts/interface/game.ui");
    ASSERT_NE(nullptr, hud);
    // showDialog has run a frame of no length; this one lets a tenth of a second pass before the
    // bar is measured.
    frame(0.1f);
    auto* bar = static_cast<uiWidget*>(Object::find(hud, &uiWidget::s_type, "...Bar", 0));
    ASSERT_NE(nullptr, bar);
    float matrix[16], r[4];
    // With no ancestor named, the matrix leads out of all the bar's parents, so r is comparable
    // with the rule's view units.
    bar->getMatrixToAncestor(nullptr, matrix);
    const float* b = bar->bounds();
    const float local[4] = {b[0], b[1], b[2], b[3]};
    uiTransformRect(r, local, matrix);
    // An empty or flipped rectangle would make the comparisons below meaningless.
    ASSERT_LT(r[1], r[3]) << "the bar has a height";
    EXPECT_LE(mapview::rule().bar[0], r[0]);
    EXPECT_LE(mapview::rule().bar[1], r[1]);
    // Only the part of the bar inside the view counts, so a right edge beyond the view's width is
    // cut to it.
    EXPECT_GE(mapview::rule().bar[2], std::min(r[2], mapview::rule().view[0]));
    EXPECT_GE(mapview::rule().bar[3], r[3]) << "the bar reaches further down";
    // Together with the line above this allows 2 units of slack: a bar laid out down to 60 accepts
    // a rule of 60 to 62. A larger one would report balls that do not touch the bar.
    EXPECT_LE(mapview::rule().bar[3], r[3] + 2.0f) << "the check keeps balls further from the bar than it reaches";
}
