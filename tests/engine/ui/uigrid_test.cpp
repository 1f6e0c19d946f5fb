/*
 * Checks which lines uiGrid draws for a position, cell size and anchor, what its labels read, and
 * how uiGraph drives a grid of its own. GridTest::load() writes a grid file, loads it and keeps
 * the result for TearDown() to destroy. The line segments hold the vertical lines first and the
 * horizontal ones after them, and an alpha of 0 marks a line outside the area.
 */
#include "engine/ui/uigrid.h"

#include <string>

#include "engine/ui/uitextwidget.h"
#include "tests/engine/ui/uitextfixture.h"

namespace {

// A grid loaded from a file with the given lines in its block.
class GridTest : public UiTest {
protected:
    uiGrid* load(const std::string& body)
    {
        // A new file each time: documents are cached by path.
        const std::string path = writeFile("grid" + std::to_string(++m_files) + ".ui",
            "uiGrid G\n{\n   Width = 100.0\n   Height = 50.0\n" + body + "}\n");
        // Replaces the pointer without destroying the grid before it, so a test that loads twice
        // destroys the first one itself.
        grid = static_cast<uiGrid*>(Object::load(path.c_str(), nullptr, 0, nullptr));
        return grid;
    }
    void TearDown() override
    {
        if (grid)
            grid->destroy();
        UiTest::TearDown();
    }
    // The x of each vertical line, "-" for a hidden one.
    std::string verticals() const
    {
        std::string out;
        for (int i = 0; i < grid->verticalCount(); ++i) {
            const gfxLineSegment& s = grid->segments()[i];
            out += (i ? " " : "") + (s.fromColour[3] == 0 ? std::string("-") : std::to_string(int(s.from[0])));
        }
        return out;
    }
    uiGrid* grid = nullptr;
    int m_files = 0;
};

}  // namespace

TEST_F(GridTest, LinesFollowThePositionThroughTheArea)
{
    const struct {
        const char* body;
        const char* lines;
    } cases[] = {
        {"", "0 10 20 30 40 50 60 70 80 90 100 -"},
        {"   Position = [ 25.0, 0.0, 0.0 ]\n", "- 5 15 25 35 45 55 65 75 85 95 -"},
        {"   Position = [ -25.0, 0.0, 0.0 ]\n", "5 15 25 35 45 55 65 75 85 95 - -"},
        {"   AnchorHorz = RIGHT\n", "100 90 80 70 60 50 40 30 20 10 0 -"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(nullptr, load(c.body));
        grid->update(0.0f);
        EXPECT_EQ(12, grid->verticalCount()) << c.body;
        EXPECT_EQ(c.lines, verticals()) << c.body;
        grid->destroy();
        // Cleared so that TearDown() does not destroy it again.
        grid = nullptr;
    }
    ASSERT_NE(nullptr, load(""));
    grid->update(0.0f);
    ASSERT_EQ(7, grid->horizontalCount());
    EXPECT_EQ(0.0f, grid->segments()[12 + 6].fromColour[3]) << "the line at 60 lies outside";
    EXPECT_EQ(50.0f, grid->segments()[12 + 5].from[1]);
}

TEST_F(GridTest, SmallCellsFadeEveryOtherLineAndLabelsReadPositionTimesScale)
{
    ASSERT_NE(nullptr,
        load("   Position = [ 25.0, 0.0, 0.0 ]\n   Scale = [ 2.0, 1.0, 1.0 ]\n"
             "   Label = [ true, false ]\n   Precision = [ 1, 0 ]\n"));
    grid->update(0.0f);
    EXPECT_EQ("60.0", utf8Of(grid->verticalLabel(1)->displayText())) << "(25 + 5) x 2";
    EXPECT_EQ(0, grid->verticalLabel(0)->isVisible()) << "the line at -5 is outside";
    EXPECT_EQ(nullptr, grid->horizontalLabel(0));

    grid->setCellSize(4.0f, 10.0f);
    grid->update(0.0f);
    EXPECT_FLOAT_EQ(1.0f, grid->segments()[2].fromColour[3]);
    EXPECT_FLOAT_EQ(0.6f, grid->segments()[3].fromColour[3]) << "odd lines fade by (4 - 1) / 5";
    EXPECT_EQ(0, grid->verticalLabel(3)->isVisible()) << "and lose their label";
}

TEST_F(GridTest, AGraphMovesItsGridOneSampleWidthPerSample)
{
    const std::string path = writeFile("graph.ui", "uiGraph Graph\n{\n   Width = 300.0\n   Height = 100.0\n}\n");
    uiGraph* graph = static_cast<uiGraph*>(Object::load(path.c_str(), nullptr, 0, nullptr));
    ASSERT_NE(nullptr, graph);
    graph->update(0.05f);
    EXPECT_FLOAT_EQ(0.0f, graph->grid()->position()[0]) << "no whole sample yet";
    // Time adds up across updates: 0.05 + 0.06 passes the 0.1 of one sample.
    graph->update(0.06f);
    EXPECT_FLOAT_EQ(1.0f, graph->grid()->position()[0]);
    EXPECT_FLOAT_EQ(100.0f, graph->grid()->cellSize()[0]) << "300 x 10 / 30";
    EXPECT_FLOAT_EQ(0.1f, graph->grid()->scale()[0]) << "labels read seconds";
    // The graph is not in the fixture's pointer, so it is destroyed here.
    graph->destroy();
}
