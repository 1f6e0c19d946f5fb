// The toolkit's newer widgets driven through a real UI hierarchy with touch
// and keyboard input and drawn by this driver: the pixels change where the
// widgets draw.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/common/str.h"
#include "engine/input/inpcontext.h"
#include "engine/input/inpdevice.h"
#include "engine/input/inpdeviceinstance.h"
#include "engine/platform/file.h"
#include "engine/scene/objsubsystem.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uicontrol.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uigrid.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiscrollbar.h"
#include "engine/ui/uitextentry.h"
#include "engine/ui/uitextwidget.h"
#include "engine/ui/uiview.h"
#include "engine/ui/uiwidgetkit.h"
#include "tests/engine/gfx_gles1/glesuifixture.h"
#include "tests/engine/ui/uikeyboardfixture.h"

namespace {

// Writes dialogs as text files, drives them with touch and key input, and checks both the widgets'
// own state and the pixels on the screen. SetUp attaches the hierarchy to the scene once; show
// then loads a dialog into it and renders, so the picture is current when show returns. Input
// posted later is followed by another draw before pixels are read, because draw is what steps the
// hierarchy and then the renderer. Both tests find their widgets by type and name in the loaded
// dialog.
const uint8_t kRed[4] = {255, 0, 0, 255};

// A 320 x 480 hierarchy on the driver's screen with the whole toolkit.
class GlesUiKit : public GlesUiTest {
protected:
    void SetUp() override
    {
        GlesUiTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // tested here before the hierarchy is built.
        if (IsSkipped() || HasFatalFailure())
            return;
        uiWidgetKit::s_installHooks();
        uiTextEntry::s_setKeypad(nullptr);
        makeHierarchy(WIDTH, HEIGHT);
        control.addSceneRoot(h->getSceneNode());
    }
    uiDialog* show(const std::string& body)
    {
        // The count of earlier dialogs names the file, d0.ui and then d1.ui, so a second call does
        // not overwrite the first. The stored path both loads and shows the dialog. After a failed
        // load the frames are still drawn and null is returned, which the callers must check.
        paths.push_back(writeText("d" + std::to_string(paths.size()) + ".ui", "uiDialog D\n{\n" + body + "}\n"));
        uiDialog* dialog = h->loadDialog(paths.back().c_str());
        if (dialog)
            h->showDialog(paths.back().c_str());
        draw();
        return dialog;
    }
    void draw()
    {
        for (int i = 0; i < 2; ++i) {
            h->update(1.0f / 60.0f);
            // A failure here leaves only draw; the caller carries on.
            ASSERT_EQ(1, gfx.update());
        }
    }
    std::string redSprite()
    {
        return writeText("red.spr",
            "Material_0 = ~" + writeImage("red.tga", 4, 4, kRed) +
                "\nAnim Main\n{\nSubAnim Still\n{\nFrame\n{\nMaterial = 0\n"
                "Rect = [ 0, 0, 1, 1 ]\n}\n}\n}\n");
    }
    // Lit pixels (any channel above 100) in the rectangle.
    int lit(int left, int top, int right, int bottom)
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                // Right and bottom are exclusive: (20, 40, 300, 80) covers 280 x 40 pixels. A
                // pixel counts once, however many of its channels are lit.
                const std::array<int, 4> p = pixel(x, y);
                n += (p[0] > 100 || p[1] > 100 || p[2] > 100) ? 1 : 0;
            }
        return n;
    }

    std::vector<std::string> paths;
};

}  // namespace

TEST_F(GlesUiKit, ADraggedScrollThumbIsDrawnWhereItsValueIs)
{
    // The bar spans x = 20 to 300 and each button takes 20 at its end, so the track runs from 40
    // to 280. The red mark is only 20 wide, so a probe must hit the start of the thumb rather than
    // just any part of it.
    uiDialog* dialog = show(
        "   uiScrollBar Bar\n   {\n      Position = [ 20.0, 100.0, 0.0 ]\n      Width = 280.0\n      Height = 20.0\n"
        "      Range = [ 0.0, 100.0 ]\n      uiButton dec\n      {\n         Width = 20.0\n         Height = 20.0\n"
        "      }\n      uiButton inc\n      {\n         Width = 20.0\n         Height = 20.0\n      }\n"
        "      uiScrollButton Thumb\n      {\n         Width = 20.0\n         Height = 20.0\n"
        "         uiSprite Mark\n         {\n            Sprite = ~" +
        redSprite() + "\n            Width = 20.0\n            Height = 20.0\n         }\n      }\n   }\n");
    ASSERT_NE(nullptr, dialog);
    uiScrollBar* bar = static_cast<uiScrollBar*>(Object::find(dialog, &uiScrollBar::s_type, "Bar", 1));
    ASSERT_NE(nullptr, bar);
    bar->setPage(20);
    draw();
    EXPECT_EQ("255 0 0", rgb(50, 110)) << "the thumb starts after the dec button";
    // The thumb (52 long over a 240-point track) dragged by 120 points.
    touch.post(1, 1, 50, 110);
    touch.post(4, 3, 170, 110);
    touch.post(2, 4, 170, 110);
    draw();
    // 120 of the track's 240 points is half of it, hence 50 in a range of 0 to 100.
    EXPECT_NEAR(50.0f, bar->value(), 0.5f);
    EXPECT_EQ("0 0 0", rgb(50, 110)) << "gone from its old place";
    EXPECT_EQ("255 0 0", rgb(170, 110)) << "drawn where the finger left it";
}

TEST_F(GlesUiKit, TypedTextAppearsInTheEntryAndTheGridDrawsItsLines)
{
    ASSERT_EQ(1, File::loadArchive(ZARVO_BINARY_DIR "/game/data.qzz", 0));
    uiDialog* dialog = show("   uiTextEntry Name\n   {\n      Position = [ 20.0, 40.0, 0.0 ]\n      Width = 280.0\n"
                            "      Height = 40.0\n   }\n"
                            "   uiGrid Lines\n   {\n      Position = [ 0.0, 0.0, 0.0 ]\n      Width = 100.0\n"
                            "      Height = 50.0\n      GridColor = [ 1.0, 0.0, 0.0, 1.0 ]\n   }\n");
    ASSERT_NE(nullptr, dialog);
    uiTextEntry* entry = static_cast<uiTextEntry*>(Object::find(dialog, &uiTextEntry::s_type, "Name", 1));
    ASSERT_NE(nullptr, entry);
    int font = -1;
    ASSERT_EQ(1, File::registerPath("data/fonts/body.font", &font));
    entry->textWidget()->setFontName(font);
    draw();
    // The grid reaches down to y = 50 and so crosses the top of the entry; its red lines are
    // counted here too, and comparing with this baseline cancels them out.
    const int before = lit(20, 40, 300, 80);

    touch.post(1, 1, 100, 60);
    touch.post(2, 4, 100, 60);
    ASSERT_EQ(1, entry->hasFocus()) << "a tap gives the entry focus";
    tsKeyboard keys;
    keys.bind(entry, entry->getInputContext());
    keys.type("Zoe 42");
    draw();
    // The UTF-8 copy belongs to the caller and goes back to the heap it is freed from below.
    char* typed = strToUtf8(entry->text());
    EXPECT_STREQ("Zoe 42", typed);
    memFree(MEM_MAIN, typed);
    EXPECT_GT(lit(20, 40, 300, 80), before + 50) << "the glyphs are drawn in the entry";
    // This part can be tested against zero because the grid ends at x = 100.
    EXPECT_EQ(0, lit(200, 40, 300, 80)) << "a short text stays at the left";

    // Grid lines every 10 points from the dialog's origin, red.
    uiGrid* grid = static_cast<uiGrid*>(Object::find(dialog, &uiGrid::s_type, "Lines", 1));
    ASSERT_NE(nullptr, grid);
    // Lines start at 0, so index 3 is the one at x = 30.
    ASSERT_FLOAT_EQ(30.0f, grid->segments()[3].from[0]);
    int red = 0;
    // The line may land on the pixel column at either side of 30, so the brightest of three
    // counts.
    for (int x = 29; x <= 31; ++x)
        red = std::max(red, pixel(x, 25)[0]);
    EXPECT_GT(red, 150) << "a vertical line at x = 30";
    EXPECT_EQ("0 0 0", rgb(35, 25)) << "between two lines";
}
