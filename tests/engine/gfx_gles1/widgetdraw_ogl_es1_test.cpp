// Widgets of a dialog file drawn through this driver: the sprite, frame-list
// and texture paths end in pixels of the art's own colours.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/scene/objsubsystem.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uiframe.h"
#include "engine/ui/uiprogressbar.h"
#include "engine/ui/uisprite.h"
#include "engine/ui/uiview.h"
#include "tests/engine/gfx_gles1/glesfixture.h"

namespace {

// Loads whole view trees from dialog text, attaches them to the scene and reads the screen back.
// The first test makes its own small images in flat colours, so each probed pixel tells which cell
// of which image was drawn there. The second uses the art in the data archive and judges the
// picture by its spread of colours and by average ball colours. In both, the view is loaded,
// attached and made a scene root before the updates, and is taken off the scene before it is
// destroyed.
const uint8_t kRed[4] = {255, 0, 0, 255};
const uint8_t kGreen[4] = {0, 255, 0, 255};
const uint8_t kBlue[4] = {0, 0, 255, 255};
const uint8_t kYellow[4] = {255, 255, 0, 255};
const uint8_t kCyan[4] = {0, 255, 255, 255};

class GlesWidgets : public GlesTest {
protected:
    void SetUp() override
    {
        GlesTest::SetUp();
        // The object subsystem is only made when the driver is usable, so TearDown must cope with
        // a null pointer.
        if (IsSkipped() || HasFatalFailure())
            return;
        objects = memNew(MEM_OBJECT, objSubsystem)();
        ASSERT_EQ(1, objects->initialize());
        uiBackground::s_installHooks();
    }
    void TearDown() override
    {
        // The order matters: the widgets go while the object subsystem still runs, and the driver
        // fixture goes last. TearDown also runs after a skipped SetUp or a failed assertion, hence
        // the null tests.
        if (root)
            root->destroy();
        root = nullptr;
        uiFrame::s_setBackgroundHooks(nullptr);
        if (objects) {
            objects->shutdown();
            // Must name the same heap as the memNew in SetUp.
            memDelete(MEM_OBJECT, objects);
        }
        GlesTest::TearDown();
    }

    objSubsystem* objects = nullptr;
    uiView* root = nullptr;
};

std::string frameOf(const std::string& name, float l, float t, float r, float b)
{
    // snprintf cuts off what does not fit, so a much longer name would lose the closing braces.
    // The names used here and four short numbers fit well. The return makes a std::string copy of
    // the local buffer.
    char text[160];
    snprintf(text, sizeof(text), "SubAnim %s\n{\nFrame\n{\nMaterial = 0\nRect = [ %g, %g, %g, %g ]\n}\n}\n",
        name.c_str(), l, t, r, b);
    return text;
}

TEST_F(GlesWidgets, ADialogsSpritesPanelAndBarReachTheScreen)
{
    // A 40 x 40 panel image: 10 x 10 cells, corners red, edges green, centre blue.
    std::vector<uint8_t> panel;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // The fourth row and column belong to no cell. They are yellow so that sampling past
            // the nine cells would show as a colour the panel never uses.
            const int c = x / 10, r = y / 10;
            const uint8_t* colour = c > 2 || r > 2 ? kYellow
                : c == 1 && r == 1                 ? kBlue
                : c != 1 && r != 1                 ? kRed
                                                   : kGreen;
            panel.insert(panel.end(), colour, colour + 4);
        }
    const char* names[9] = {"TopLeft", "Top", "TopRight", "Left", "Center", "Right", "BotLeft", "Bot", "BotRight"};
    std::string nine;
    // Cells are quarters of the image, taken row by row. For i = 5, "Right", the column is 2 and
    // the row 1, giving the rectangle 0.5, 0.25, 0.75, 0.5, which is pixels 20 to 30 across and 10
    // to 20 down: a green edge.
    for (int i = 0; i < 9; ++i)
        nine += frameOf(names[i], (i % 3) * 0.25f, (i / 3) * 0.25f, (i % 3 + 1) * 0.25f, (i / 3 + 1) * 0.25f);
    const std::string panelSpr = writeText(
        "panel.spr", "Material_0 = ~" + writeImage("panel.tga", 40, 40, panel) + "\nAnim Nine\n{\n" + nine + "}\n");
    const std::string ballSpr = writeText("ball.spr",
        "Material_0 = ~" + writeImage("ball.tga", 16, 16, kYellow) + "\nAnim Main\n{\n" + frameOf("Still", 0, 0, 1, 1) +
            "}\n");
    const std::string barSpr = writeText("bar.spr",
        "Material_0 = ~" + writeImage("bar.tga", 4, 4, kCyan) + "\nAnim Main\n{\n" + frameOf("Still", 0, 0, 1, 1) +
            "}\n");
    // Ball is given no size and so shows its image's 16 x 16, while the 4 x 4 bar image has to be
    // stretched to fill its part of the bar.
    const std::string ui = writeText("screen.ui",
        "uiView Screen\n{\n   Width = 320.0\n   Height = 480.0\n"
        "   LogicalWidth = -1.0\n   LogicalHeight = -1.0\n"
        "   uiFrame Holder\n   {\n      Position = [ 40.0, 40.0, 0.0 ]\n"
        "      uiBackground Panel\n      {\n         Sprite = ~" +
            panelSpr +
            "\n         Width = 100.0\n         Height = 60.0\n      }\n   }\n"
            "   uiSprite Ball\n   {\n      Sprite = ~" +
            ballSpr +
            "\n      Position = [ 200.0, 40.0, 0.0 ]\n   }\n"
            "   uiProgressBar Bar\n   {\n      Position = [ 20.0, 300.0, 0.0 ]\n      Width = 200.0\n"
            "      Height = 20.0\n      uiSprite Progress\n      {\n         Sprite = ~" +
            barSpr + "\n         Height = 20.0\n      }\n   }\n}\n");
    root = static_cast<uiView*>(Object::load(ui.c_str(), nullptr, 0, nullptr));
    ASSERT_NE(nullptr, root);
    // A quarter of the 200-point bar is 50, so the fill should run from x = 20 to 70; the probes
    // at 45 and 100 lie on either side of that end.
    static_cast<uiProgressBar*>(Object::find(root, &uiProgressBar::s_type, "Bar", 1))->setValue(25);

    ASSERT_EQ(1, root->attachSceneNodes(-1));
    const int32_t top = root->getSceneNode();
    ASSERT_NE(-1, top);
    control.addSceneRoot(top);
    for (int i = 0; i < 3; ++i) {
        root->update(1.0f / 60.0f);
        ASSERT_EQ(1, gfx.update());
    }
    // The expected places put the centre's top-left at Holder's (40, 40) with 10-point borders
    // around it. The panel then spans 30 to 130 across and 30 to 90 down, which is the 100 x 60
    // asked for, and x = 135 is already outside.
    const struct {
        int x, y;
        const char* rgb;
        const char* what;
    } probes[] = {
        {35, 35, "255 0 0", "top-left corner, outside the centre"},
        {90, 35, "0 255 0", "top edge, stretched"},
        {35, 70, "0 255 0", "left edge"},
        {90, 70, "0 0 255", "centre"},
        {125, 85, "255 0 0", "bottom-right corner"},
        {135, 70, "0 0 0", "beside the panel: borders lie within its size"},
        {208, 48, "255 255 0", "the sprite"},
        {220, 48, "0 0 0", "beside the sprite"},
        {45, 310, "0 255 255", "the bar's first quarter"},
        {100, 310, "0 0 0", "the rest of the bar"},
    };
    for (const auto& p : probes)
        EXPECT_EQ(p.rgb, rgb(p.x, p.y)) << p.what;

    control.removeSceneRoot(top);
    root->destroy();
    // Cleared so that TearDown does not destroy the view a second time.
    root = nullptr;
}

// The game's own generated art, read from the built data archive, drawn by
// the widgets of a dialog file: a backdrop, a stone panel, balls and a
// filled bar make a picture of many colours, none covering most of it.
TEST_F(GlesWidgets, TheShippedArtMakesAColourfulScreen)
{
    // The archive has to be loaded before the dialog, whose sprites are named by data/ paths.
    ASSERT_EQ(1, File::loadArchive(ZARVO_BINARY_DIR "/game/data.qzz", 0));
    auto sprite = [](const char* name, const char* path, const char* anim, const char* sub, float x, float y) {
        return std::string("   uiSprite ") + name + "\n   {\n      Sprite = ~" + path + "\n      Anim = \"" + anim +
            "\"\n      SubAnim = \"" + sub + "\"\n      FPS = 0.0\n      Position = [ " + std::to_string(x) + ", " +
            std::to_string(y) + ", 0.0 ]\n   }\n";
    };
    const std::string ui = writeText("art.ui",
        "uiView Screen\n{\n   Width = 320.0\n   Height = 480.0\n   LogicalWidth = -1.0\n   LogicalHeight = -1.0\n"
        "   uiSprite Backdrop\n   {\n      Sprite = ~data/sprites/backgrounds/bg_menu.spr\n"
        "      Anim = \"Background\"\n      SubAnim = \"Background\"\n      FPS = 0.0\n"
        "      Width = 320.0\n      Height = 480.0\n   }\n"
        "   uiFrame Box\n   {\n      Position = [ 60.0, 60.0, 0.0 ]\n      Width = 200.0\n      Height = 120.0\n"
        "      uiBackground Stone\n      {\n         Sprite = ~data/sprites/ui/panel.spr\n"
        "         Anim = \"Panel\"\n      }\n   }\n" +
            sprite("Red", "data/sprites/balls/ball_1.spr", "Ball", "Roll", 60, 260) +
            sprite("Blue", "data/sprites/balls/ball_3.spr", "Ball", "Roll", 120, 260) +
            sprite("Green", "data/sprites/balls/ball_4.spr", "Ball", "Roll", 180, 260) +
            "   uiProgressBar Bar\n   {\n      Position = [ 40.0, 400.0, 0.0 ]\n      Width = 240.0\n"
            "      Height = 24.0\n      Value = 60.0\n"
            "      uiBackground Groove\n      {\n         Sprite = ~data/sprites/ui/progress_back.spr\n"
            "         Anim = \"Back\"\n      }\n"
            "      uiBackground Progress\n      {\n         Sprite = ~data/sprites/ui/progress_fill.spr\n"
            "         Anim = \"Fill\"\n         Height = 24.0\n      }\n   }\n}\n");
    root = static_cast<uiView*>(Object::load(ui.c_str(), nullptr, 0, nullptr));
    ASSERT_NE(nullptr, root);
    ASSERT_EQ(1, root->attachSceneNodes(-1));
    control.addSceneRoot(root->getSceneNode());
    for (int i = 0; i < 3; ++i) {
        root->update(1.0f / 60.0f);
        ASSERT_EQ(1, gfx.update());
    }
    std::vector<uint8_t> frame(WIDTH * HEIGHT * 4);
    // One read serves both the colour count and the ball averages. OpenGL returns the bottom row
    // first.
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    std::map<uint32_t, int> colours;
    // Keeps the top four bits of each channel, so near shades fall together: 255, 128, 0 becomes
    // 0xF80. With 4096 possible keys, 200 different ones need real variety and not just slight
    // noise.
    for (size_t i = 0; i < frame.size(); i += 4)
        ++colours[(frame[i] >> 4) << 8 | (frame[i + 1] >> 4) << 4 | frame[i + 2] >> 4];
    int most = 0;
    for (const auto& c : colours)
        most = std::max(most, c.second);
    EXPECT_GE(colours.size(), 200u);
    EXPECT_LT(most, WIDTH * HEIGHT / 2) << "one colour covers most of the screen";

    // Each ball in its own colour: the mean of the middle of its frame.
    auto mean = [&](const char* name, int left, int top) {
        const uiSprite* ball = static_cast<uiSprite*>(Object::find(root, &uiSprite::s_type, name, 1));
        // A ball that is not found gets size 0, so no pixel is summed and the mean stays black,
        // which fails the comparisons below instead of crashing.
        const int w = ball ? static_cast<int>(ball->frameSize()[0]) : 0;
        const int h = ball ? static_cast<int>(ball->frameSize()[1]) : 0;
        std::array<int, 3> sum = {0, 0, 0};
        int n = 0;
        // Only the middle half each way is averaged, which keeps the backdrop around a round ball
        // out of the mean. A 32-point frame at top = 260 would give rows 268 to 283. Screen y
        // counts from the top, so row y is found at HEIGHT - 1 - y in the buffer.
        for (int y = top + h / 4; y < top + 3 * h / 4; ++y)
            for (int x = left + w / 4; x < left + 3 * w / 4; ++x, ++n)
                for (int c = 0; c < 3; ++c)
                    sum[c] += frame[((HEIGHT - 1 - y) * WIDTH + x) * 4 + c];
        return n ? std::array<int, 3> {sum[0] / n, sum[1] / n, sum[2] / n} : sum;
    };
    // The corners repeat the positions written into the dialog text above and must change with
    // them.
    const std::array<int, 3> red = mean("Red", 60, 260), blue = mean("Blue", 120, 260), green = mean("Green", 180, 260);
    EXPECT_GT(red[0], red[2] + 60);
    EXPECT_GT(blue[2], blue[0] + 60);
    EXPECT_GT(green[1], green[0] + 60);
    // Only the scene root is removed here; TearDown destroys the view.
    control.removeSceneRoot(root->getSceneNode());
}

}  // namespace
