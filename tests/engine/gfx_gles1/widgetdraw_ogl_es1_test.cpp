// Widgets of a dialog file drawn through this driver: the sprite, frame-list
// and texture paths end in pixels of the art's own colours.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/runtime/objsubsystem.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uiprogressbar.h"
#include "engine/ui/uiframe.h"
#include "engine/ui/uiview.h"
#include "tests/engine/gfx_gles1/glesfixture.h"

namespace {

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
        if (IsSkipped() || HasFatalFailure())
            return;
        objects = memNew(MEM_OBJECT, objSubsystem)();
        ASSERT_EQ(1, objects->initialize());
        uiBackground::s_installHooks();
    }
    void TearDown() override
    {
        if (root)
            root->destroy();
        root = nullptr;
        uiFrame::s_setBackgroundHooks(nullptr);
        if (objects) {
            objects->shutdown();
            memDelete(MEM_OBJECT, objects);
        }
        GlesTest::TearDown();
    }

    std::string writeText(const std::string& name, const std::string& text) const
    {
        const std::string path = dir + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, f);
        if (f) {
            fputs(text.c_str(), f);
            fclose(f);
        }
        return path;
    }

    objSubsystem* objects = nullptr;
    uiView* root = nullptr;
};

std::string frameOf(const std::string& name, float l, float t, float r, float b)
{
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
            const int c = x / 10, r = y / 10;
            const uint8_t* colour = c > 2 || r > 2 ? kYellow : c == 1 && r == 1 ? kBlue : c != 1 && r != 1 ? kRed : kGreen;
            panel.insert(panel.end(), colour, colour + 4);
        }
    const char* names[9] = {"TopLeft", "Top", "TopRight", "Left", "Center", "Right", "BotLeft", "Bot", "BotRight"};
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += frameOf(names[i], (i % 3) * 0.25f, (i / 3) * 0.25f, (i % 3 + 1) * 0.25f, (i / 3 + 1) * 0.25f);
    const std::string panelSpr = writeText(
        "panel.spr", "Material_0 = ~" + writeImage("panel.tga", 40, 40, panel) + "\nAnim Nine\n{\n" + nine + "}\n");
    const std::string ballSpr = writeText("ball.spr", "Material_0 = ~" + writeImage("ball.tga", 16, 16, kYellow) +
                                                          "\nAnim Main\n{\n" + frameOf("Still", 0, 0, 1, 1) + "}\n");
    const std::string barSpr = writeText("bar.spr", "Material_0 = ~" + writeImage("bar.tga", 4, 4, kCyan) +
                                                        "\nAnim Main\n{\n" + frameOf("Still", 0, 0, 1, 1) + "}\n");
    const std::string ui = writeText(
        "screen.ui", "uiView Screen\n{\n   Width = 320.0\n   Height = 480.0\n"
                     "   LogicalWidth = -1.0\n   LogicalHeight = -1.0\n"
                     "   uiFrame Holder\n   {\n      Position = [ 40.0, 40.0, 0.0 ]\n"
                     "      uiBackground Panel\n      {\n         Sprite = ~" + panelSpr +
                     "\n         Width = 100.0\n         Height = 60.0\n      }\n   }\n"
                     "   uiSprite Ball\n   {\n      Sprite = ~" + ballSpr +
                     "\n      Position = [ 200.0, 40.0, 0.0 ]\n   }\n"
                     "   uiProgressBar Bar\n   {\n      Position = [ 20.0, 300.0, 0.0 ]\n      Width = 200.0\n"
                     "      Height = 20.0\n      uiSprite Progress\n      {\n         Sprite = ~" + barSpr +
                     "\n         Height = 20.0\n      }\n   }\n}\n");
    root = static_cast<uiView*>(Object::load(ui.c_str(), nullptr, 0, nullptr));
    ASSERT_NE(nullptr, root);
    static_cast<uiProgressBar*>(Object::find(root, &uiProgressBar::s_type, "Bar", 1))->setValue(25);

    ASSERT_EQ(1, root->attachSceneNodes(-1));
    const int32_t top = root->getSceneNode();
    ASSERT_NE(-1, top);
    control.addSceneRoot(top);
    for (int i = 0; i < 3; ++i) {
        root->update(1.0f / 60.0f);
        ASSERT_EQ(1, gfx.update());
    }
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
    root = nullptr;
}

}  // namespace
