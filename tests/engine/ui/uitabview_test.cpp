/*
 * Checks which tab is current, which page is visible and which events a change of tab posts.
 * show() writes a dialog with a bar of three buttons, two pages and a nested tab view, and hands
 * back the outer view. Touches are posted first and take effect when frame() runs.
 * takeControlTrace() returns the events gathered so far and starts afresh, so a test calls it once
 * before acting, to drop what showing the dialog caused.
 */
#include "engine/ui/uitabview.h"

#include <algorithm>

#include "tests/engine/ui/uicontrolfixture.h"

namespace {

typedef std::vector<std::string> Trace;

// frame is the name of the page the button opens, which need not be the button's own name. Buttons
// are 50 wide, so those at 0, 60 and 120 cover 0 to 50, 60 to 110 and 120 to 170.
std::string tab(const char* name, const char* frame, float x)
{
    return std::string("         uiTabViewButton ") + name + "\n         {\n            Frame = \"" + frame +
        "\"\n            Position = [ " + std::to_string(x) +
        ", 0.0, 0.0 ]\n            Width = 50.0\n"
        "            Height = 30.0\n         }\n";
}

std::string page(const char* name)
{
    return std::string("      uiTabViewFrame ") + name +
        "\n      {\n         Width = 200.0\n         Height = 100.0\n"
        "      }\n";
}

// "Tabs" with a button bar (Sound, Video naming "Screen", Lost naming
// nothing) and two pages; "Inner", a nested tab view, holds its own button.
class TabViewTest : public ControlTest {
protected:
    // A null defaultTab leaves the property out altogether. The dialog's name depends on it too,
    // so one test can show both kinds. The result is null when the dialog could not be shown,
    // which callers have to check.
    uiTabView* show(const char* defaultTab)
    {
        std::string body = "   uiTabView Tabs\n   {\n" +
            (defaultTab ? std::string("      DefaultTab = \"") + defaultTab + "\"\n" : std::string()) +
            "      uiFrame Bar\n      {\n" + tab("Sound", "Sound", 0) + tab("Video", "Screen", 60) +
            tab("Lost", "Nowhere", 120) + "      }\n" + page("Sound") + page("Screen") +
            "      uiTabView Inner\n      {\n         Position = [ 0.0, 300.0, 0.0 ]\n" + tab("Deep", "Sound", 0) +
            "      }\n   }\n";
        uiDialog* d = showDialog(defaultTab ? "Named" : "Plain", body);
        return d ? find<uiTabView>(d, "Tabs") : nullptr;
    }
    // From the tab view, "Sound" leads to the page; the button of that name is reached as
    // "Bar.Sound".
    static int visible(uiTabView* t, const char* path) { return find<uiWidget>(t, path)->isVisible(); }
};

}  // namespace

TEST_F(TabViewTest, TheFirstButtonOrTheDefaultTabIsChosenFirst)
{
    uiTabView* plain = show(nullptr);
    ASSERT_NE(nullptr, plain);
    ASSERT_NE(nullptr, plain->currentTab());
    EXPECT_STREQ("Sound", plain->currentTab()->getName()) << "depth first, no name";
    EXPECT_EQ(1, plain->currentTab()->isToggled());
    EXPECT_EQ(1, visible(plain, "Sound"));
    EXPECT_EQ(0, visible(plain, "Screen"));
    uiTabView* inner = find<uiTabView>(plain, "Inner");
    EXPECT_STREQ("Deep", inner->currentTab()->getName()) << "the nested view chose its own";

    // "screen" is no button's name; only the Frame of Video matches it.
    uiTabView* named = show("screen");
    ASSERT_NE(nullptr, named);
    EXPECT_STREQ("Video", named->currentTab()->getName()) << "matched by its Frame, in any case";
    EXPECT_EQ(1, visible(named, "Screen"));
    EXPECT_EQ(0, visible(named, "Sound"));
}

TEST_F(TabViewTest, ClicksSwitchPagesAndTheCurrentTabStaysOn)
{
    uiTabView* tabs = show(nullptr);
    ASSERT_NE(nullptr, tabs);
    takeControlTrace();
    // (80, 10) lies on Video, and both touch events are handled in the one frame that follows.
    touch->post(1, {{1, 1, 80, 10}});
    touch->post(2, {{1, 4, 80, 10}});
    frame();
    EXPECT_STREQ("Video", tabs->currentTab()->getName());
    EXPECT_EQ(0, find<uiTabViewButton>(tabs, "Bar.Sound")->isToggled());
    EXPECT_EQ(1, visible(tabs, "Screen"));
    EXPECT_EQ(0, visible(tabs, "Sound"));
    // The order matters: the button reports its new value, then the view, and the selection comes
    // last.
    EXPECT_EQ((Trace {"ValueChanged:Video", "ValueChanged:Tabs", "Selected:Video"}), takeControlTrace());

    // The same spot again: Video is already current, and a plain toggle would switch it off here.
    touch->post(1, {{2, 1, 80, 10}});
    touch->post(2, {{2, 4, 80, 10}});
    frame();
    EXPECT_EQ(1, tabs->currentTab()->isToggled()) << "a click on the current tab keeps it on";
    EXPECT_EQ((Trace {"ValueChanged:Video", "Selected:Video"}), takeControlTrace()) << "and the view posts nothing";

    // (140, 10) lies on Lost. The old page is hidden even though there is none to take its place.
    touch->post(1, {{3, 1, 140, 10}});
    touch->post(2, {{3, 4, 140, 10}});
    frame();
    EXPECT_STREQ("Lost", tabs->currentTab()->getName());
    EXPECT_EQ(nullptr, tabs->shownPage()) << "its Frame names nothing";
    EXPECT_EQ(0, visible(tabs, "Screen"));
}

TEST_F(TabViewTest, ReattachedItShowsItsPageAgain)
{
    uiTabView* tabs = show(nullptr);
    ASSERT_NE(nullptr, tabs);
    // The parent is kept because the view cannot be asked for it once it has been removed.
    Object* holder = tabs->getParent();
    takeControlTrace();
    holder->removeChild(tabs);
    holder->addChild(tabs, nullptr);
    frame();
    const Trace trace = takeControlTrace();
    // Only the presence of the view's event is checked; others may come with it, in whatever
    // order.
    EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(), "ValueChanged:Tabs"));
    EXPECT_STREQ("Sound", tabs->currentTab()->getName());
    EXPECT_EQ(1, tabs->currentTab()->isToggled());
    EXPECT_EQ(1, visible(tabs, "Sound"));
}
