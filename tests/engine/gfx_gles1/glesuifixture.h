#pragma once

#include <string>

#include "tests/engine/gfx_gles1/glesfixture.h"
#include "tests/engine/gfx_gles1/glestouch.h"

class objSubsystem;
class uiHierarchy;

// The driver's screen with the object subsystem, the control and dialog
// classes installed and a UI hierarchy whose cursor context a touch device
// feeds; its root view is view width x view height, laid out one to one.
class GlesUiTest : public GlesTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the hierarchy over the screen (portrait pixels) with the view.
    void makeHierarchy(int viewWidth, int viewHeight);

    objSubsystem* objects = nullptr;
    uiHierarchy* h = nullptr;
    GlesTouchDevice touch {43};
};
