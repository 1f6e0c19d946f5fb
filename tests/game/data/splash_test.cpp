// The title says "Tap to start": a tap anywhere on it reaches a control that
// sends "Start", the visible button included.
#include "engine/ui/uidialog.h"
#include "engine/ui/uitriggercontrol.h"
#include "tests/game/data/dialogfixture.h"

#include <cstring>

namespace {

class TitleTest : public DataTest { };

TEST_F(TitleTest, ATapAnywhereOnTheTitleStarts)
{
    uiDialog* title = showDialog("data/scripts/interface/splash.ui");
    ASSERT_NE(nullptr, title);
    frame(1.0f);
    const float points[][2] = {{20, 20}, {1000, 20}, {512, 260}, {512, 640}, {30, 740}, {1000, 750}};
    for (const auto& p : points) {
        uiWidget* control = title->getControlAt(p[0], p[1], 1, 1);
        uiTriggerControl* trigger = dynamic_cast<uiTriggerControl*>(control);
        ASSERT_NE(nullptr, trigger) << p[0] << ", " << p[1];
        ASSERT_NE(nullptr, trigger->command());
        EXPECT_STREQ("Start", trigger->command()) << p[0] << ", " << p[1];
    }
}

}  // namespace
