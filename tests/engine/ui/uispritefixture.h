#pragma once

#include <string>

#include "engine/ui/uibackground.h"
#include "engine/ui/uiprogressbar.h"
#include "engine/ui/uisprite.h"
#include "tests/engine/ui/uicontrolfixture.h"

// Sprite art the test writes: "sheet.spr" on a 64 x 16 image whose column
// 4..7 is transparent, with animations "Idle" (sub-animation "Walk":
// five 8 x 16 frames at x = 0, 8, ...; "Blink": two 8 x 8 frames) and "Run"
// ("Dash": four 16 x 8 frames); the first sub-animation is the default one; "panel.spr" on a 40 x 40 image of 10 x 10
// cells whose centre cell has one transparent texel (15, 15), with
// animations "Nine" (the nine pieces), "Strip" (Left and Right 20 x 10,
// Center 10 x 10), "CenterOnly" and "Plain" (one sub-animation "Fill");
// "buttons.spr" on the sheet, with "Controller" ("A", "DPad_Up", 8 x 16)
// and "Keyboard" ("Space", 16 x 16).
class SpriteWidgetTest : public ControlTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A dialog of the body, shown; its widgets have had one frame.
    uiDialog* show(const std::string& body) { return showDialog("D", "   Width = 960.0\n   Height = 640.0\n" + body); }
    // The nodes one render of the hierarchy draws, as "kind:Name".
    std::string drawn();
    void frames(int n, float dt)
    {
        for (int i = 0; i < n; ++i)
            h->update(dt);
    }

    std::string m_sheet;  // sprite file paths, for "Sprite = ~path"
    std::string m_panel;
    std::string m_buttons;
};
