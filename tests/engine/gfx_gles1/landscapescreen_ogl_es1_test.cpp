// A landscape interface on the portrait surface, turned a quarter as the
// shell turns the tablet: the hierarchy, the driver's projection and the
// touch conversion have to agree on where every widget is.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/input/inpcontext.h"
#include "engine/input/inpdevice.h"
#include "engine/input/inpdeviceinstance.h"
#include "engine/input/inptouchevent.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/scene/objsubsystem.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uibutton.h"
#include "engine/ui/uicontrol.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uiframe.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiview.h"
#include "platform/gl/pngfile.h"
#include "tests/engine/gfx_gles1/glesuifixture.h"

namespace {

const uint8_t kRed[4] = {255, 0, 0, 255};
const uint8_t kGreen[4] = {0, 255, 0, 255};

// The picture as a viewer sees it (HEIGHT x WIDTH, landscape) of a
// HEIGHT x WIDTH view: a red strip along its bottom edge and a green
// button in the right half.
class LandscapeScreen : public GlesUiTest {
protected:
    enum { VIEW_W = HEIGHT, VIEW_H = WIDTH };

    void SetUp() override
    {
        GlesUiTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ps_setScreenRotation(90.0f);
        makeHierarchy(VIEW_W, VIEW_H);

        const std::string red = sprite("red", kRed), green = sprite("green", kGreen);
        dialogPath = writeText("screen.ui",
            "uiDialog Screen\n{\n   Width = " + std::to_string(VIEW_W) + ".0\n   Height = " + std::to_string(VIEW_H) +
                ".0\n   uiSprite Strip\n   {\n      Sprite = ~" + red + "\n      Position = [ 0.0, " +
                std::to_string(VIEW_H - 20) + ".0, 0.0 ]\n      Width = " + std::to_string(VIEW_W) +
                ".0\n      Height = 20.0\n   }\n"
                "   uiSprite Face\n   {\n      Sprite = ~" +
                green +
                "\n      Position = [ 340.0, 120.0, 0.0 ]\n      Width = 80.0\n      Height = 60.0\n   }\n"
                "   uiButton Go\n   {\n      Position = [ 340.0, 120.0, 0.0 ]\n      Width = 80.0\n"
                "      Height = 60.0\n   }\n}\n");
        dialog = h->loadDialog(dialogPath.c_str());
        ASSERT_NE(nullptr, dialog);
        ASSERT_EQ(1, h->showDialog(dialogPath.c_str()));
        control.addSceneRoot(h->getSceneNode());
        for (int i = 0; i < 3; ++i) {
            h->update(1.0f / 60.0f);
            ASSERT_EQ(1, gfx.update());
        }
    }

    std::string sprite(const std::string& name, const uint8_t* colour) const
    {
        return writeText(name + ".spr",
            "Material_0 = ~" + writeImage(name + ".tga", 8, 8, colour) +
                "\nAnim Main\n{\nSubAnim Still\n{\nFrame\n{\nMaterial = 0\n"
                "Rect = [ 0, 0, 1, 1 ]\n}\n}\n}\n");
    }
    // The frame as the screenshot and the window show it.
    void picture()
    {
        glFinish();
        pg::readFramebuffer(0, 0, WIDTH, HEIGHT, ps_getScreenRotation(), &shot, &shotW, &shotH);
    }
    bool is(int x, int y, const uint8_t* colour) const
    {
        const uint8_t* p = &shot[(size_t(y) * size_t(shotW) + size_t(x)) * 4];
        return p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2];
    }

    std::string dialogPath;
    uiDialog* dialog = nullptr;
    std::vector<uint8_t> shot;
    int shotW = 0, shotH = 0;
};

TEST_F(LandscapeScreen, TheViewFillsTheTurnedFrame)
{
    picture();
    ASSERT_EQ(VIEW_W, shotW);
    ASSERT_EQ(VIEW_H, shotH);
    // The strip laid out on the view's last 20 rows is the frame's last 20
    // rows, edge to edge; nothing of it shows above.
    for (int x : {1, VIEW_W / 2, VIEW_W - 2}) {
        for (int y : {VIEW_H - 19, VIEW_H - 1})
            EXPECT_TRUE(is(x, y, kRed)) << x << ", " << y;
        EXPECT_FALSE(is(x, VIEW_H - 22, kRed)) << x;
    }
    // The button's face where it was laid out.
    EXPECT_TRUE(is(342, 122, kGreen));
    EXPECT_TRUE(is(418, 178, kGreen));
    EXPECT_FALSE(is(336, 150, kGreen));
    EXPECT_FALSE(is(380, 184, kGreen));
}

TEST_F(LandscapeScreen, ATouchAtTheDrawnButtonsCentrePressesIt)
{
    picture();
    // Centre of the green pixels, in the picture.
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < shotH; ++y)
        for (int x = 0; x < shotW; ++x)
            if (is(x, y, kGreen)) {
                sx += x;
                sy += y;
                ++n;
            }
    ASSERT_GT(n, 0) << "the button is not drawn";
    const float cx = float(sx) / float(n), cy = float(sy) / float(n);
    // The shell hands a touch over at the same fraction of the portrait
    // screen's pixel size.
    const float tx = cx / float(shotW) * WIDTH, ty = cy / float(shotH) * HEIGHT;
    uiButton* go = static_cast<uiButton*>(Object::find(dialog, &uiButton::s_type, "Go", 1));
    ASSERT_NE(nullptr, go);
    touch.post(1, inpTouchPoint::BEGAN, tx, ty);
    EXPECT_EQ(1, go->isPressed()) << "touch at " << cx << ", " << cy;
    touch.post(2, inpTouchPoint::ENDED, tx, ty);
    EXPECT_EQ(0, go->isPressed());

    // A touch on the strip at the bottom of the frame does not press it.
    touch.post(1, inpTouchPoint::BEGAN, WIDTH / 2.0f, HEIGHT - 4.0f);
    EXPECT_EQ(0, go->isPressed());
    touch.post(2, inpTouchPoint::ENDED, WIDTH / 2.0f, HEIGHT - 4.0f);
}

}  // namespace
