// The splash while the menus load, and the title it leaves behind.
#include "tests/game/client/gameclientfixture.h"

#include "engine/runtime/object.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiprogressbar.h"

namespace {

class StartupTest : public GameClientTest {
protected:
    // The dialog is written here and start() is left to the test, so the splash file is in place
    // before the client runs.
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeDialog("splash.ui", "Splash", {"Start"},
            "   uiTextWidget Text_Loading\n   {\n   }\n"
            "   uiProgressBar Progress\n   {\n      Range = 1.0\n   }\n");
    }

    // Searches the live hierarchy on each call and keeps nothing, so it finds the splash that is
    // up at that moment. It returns null both when there is no splash and when the splash has no
    // such widget.
    template <class T> T* inSplash(const char* name) const
    {
        Object* splash = Object::find(hierarchy(), &uiDialog::s_type, "...Splash", 0);
        return splash ? static_cast<T*>(Object::find(splash, &T::s_type, name, 0)) : nullptr;
    }
};

TEST_F(StartupTest, TheBarFollowsTheLoadAndTheTitleShowsNoLoadingOnceTheMenusAreIn)
{
    start();
    ASSERT_TRUE(runUntil("StartupProgress"));
    uiProgressBar* bar = inSplash<uiProgressBar>("...Progress");
    ASSERT_NE(nullptr, bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(inSplash<uiWidget>("...Text_Loading")->isVisible());
    // The bar's Range is 1.0, so a progress of 0.5 gives a target of 0.5.
    client()->setProgress(0.5f);
    EXPECT_FLOAT_EQ(0.5f, bar->moveTarget());

    // The title shows the splash anew: Start, but no loading any more.
    ASSERT_TRUE(runUntil("Title"));
    // Looked up again and not through bar, which belongs to the splash shown while loading. The
    // widgets must still exist here, only hidden.
    ASSERT_NE(nullptr, inSplash<uiProgressBar>("...Progress"));
    EXPECT_FALSE(inSplash<uiProgressBar>("...Progress")->isVisible());
    EXPECT_FALSE(inSplash<uiWidget>("...Text_Loading")->isVisible());
    EXPECT_TRUE(inSplash<uiWidget>("...Start")->isVisible());
}

}  // namespace
