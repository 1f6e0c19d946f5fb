/*
 * Puts a UI hierarchy on top of the driver's test screen and takes it down again. SetUp brings up
 * the object subsystem and installs the UI class hooks; a test then calls makeHierarchy, which
 * loads a generated root view and binds the touch device to the hierarchy. TearDown undoes this in
 * reverse order and copes with a setup that stopped early.
 */
#include "tests/engine/gfx_gles1/glesuifixture.h"

#include "engine/scene/objsubsystem.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uicontrol.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiview.h"

void GlesUiTest::SetUp()
{
    GlesTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    objects = memNew(MEM_OBJECT, objSubsystem)();
    ASSERT_EQ(1, objects->initialize());
    uiBackground::s_installHooks();
    uiControl::s_installHooks();
    uiDialog::s_installViewHooks();
    uiDialog::s_sharedContext()->declare();
}

void GlesUiTest::makeHierarchy(int viewWidth, int viewHeight)
{
    h = new uiHierarchy();
    h->attachSceneNodes(-1);
    const float screen[2] = {WIDTH, HEIGHT};  // portrait pixels, as the window reports them
    h->setScreenSize(screen);
    const std::string root = writeText("root.ui",
        "uiHierarchy Root\n{\n   uiView Content\n   {\n      Width = " + std::to_string(viewWidth) +
            ".0\n      Height = " + std::to_string(viewHeight) +
            ".0\n      LogicalWidth = -1.0\n      LogicalHeight = -1.0\n   }\n}\n");
    ASSERT_EQ(1, Object::loadRoot(h, root.c_str()));
    h->attachSceneNodes(-1);
    touch.feed(h, uiHierarchy::s_cursorContext());
}

void GlesUiTest::TearDown()
{
    // Null when no hierarchy was made. The scene root and the touch bindings go before the
    // hierarchy they refer to.
    if (h) {
        control.removeSceneRoot(h->getSceneNode());
        touch.instance->unbindAll();
        h->destroy();
    }
    h = nullptr;
    // These hooks are static and would outlast the test; the next SetUp installs them anew.
    uiDialog::s_setControlHooks(nullptr);
    uiView::s_setDialogHooks(nullptr);
    uiFrame::s_setBackgroundHooks(nullptr);
    if (objects) {
        objects->shutdown();
        memDelete(MEM_OBJECT, objects);
    }
    objects = nullptr;
    GlesTest::TearDown();
}
