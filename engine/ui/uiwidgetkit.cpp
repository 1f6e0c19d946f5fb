/*
 * Connects the engine's display hooks and the display-change dialog to the window class, and keeps
 * a list of widget types linked into the program. Two constant tables hold the window functions,
 * one for each receiver. A single install function passes on their addresses and then lets the
 * menu, tooltip and dialog code install hooks of their own.
 */
#include "engine/ui/uiwidgetkit.h"

#include "engine/platform/displayhooks.h"
#include "engine/ui/ios_textentry_config.h"
#include "engine/ui/uidialogdisplaychange.h"
#include "engine/ui/uientryfilters.h"
#include "engine/ui/uiflowlayout.h"
#include "engine/ui/uigrid.h"
#include "engine/ui/uilist.h"
#include "engine/ui/uimenu.h"
#include "engine/ui/uiscrollbar.h"
#include "engine/ui/uiscrollframe.h"
#include "engine/ui/uiscrollframe_zoom.h"
#include "engine/ui/uitabview.h"
#include "engine/ui/uitogglebutton.h"
#include "engine/ui/uitooltip.h"
#include "engine/ui/uitreeview.h"
#include "platform/window/window.h"

namespace {

// Stays at namespace scope because its address is handed over, so the pointer remains valid after
// the install function returns.
const uiDialogDisplayChange::Display kDisplay = {pw::Window::displayChangeCount, pw::Window::revertDisplayChange,
    uiDialogDisplayChange::s_dialogPath, uiDialogDisplayChange::s_holdEngineClient};

// Flattens the window's modes into width, height pairs. The limit counts modes, not ints, so the
// buffer needs room for 2 * max ints: 800x600 and 1024x768 with max 8 fill four ints and return 2.
// Modes past the limit are dropped silently.
int displayModes(int* sizes, int max)
{
    int n = 0;
    for (const pw::Window::DisplaySize& mode : pw::Window::displayModes()) {
        // Tested before the write, so a max of zero touches nothing and returns 0.
        if (n >= max)
            break;
        sizes[2 * n] = mode.width;
        sizes[2 * n + 1] = mode.height;
        ++n;
    }
    return n;
}

const DisplayHooks kWindowDisplay = {
    pw::Window::isFullscreen, pw::Window::setFullscreen, displayModes, pw::Window::setResolution};

}  // namespace

void uiWidgetKit::s_installHooks()
{
    // The options' full-screen switch and resolution list act on the window.
    DisplayHooks::s_install(&kWindowDisplay);
    DisplayHooks::s_installCurrentSize(pw::Window::windowSize);
    // Each address taken here is a reference the linker must resolve, which pulls in the object
    // file defining that type even from a static library. A new widget that only data names needs
    // an entry too.
    objType::s_keepLinked({&uiToggleButton::s_type, &uiRadioButton::s_type, &uiRadioGroup::s_type,
        &uiFlowLayout::s_type, &uiTooltip::s_type, &uiScrollBar::s_type, &uiScrollButton::s_type,
        &uiScrollFrame::s_type, &uiScrollFrame_Zoom::s_type, &uiList::s_type, &uiListItem::s_type, &uiMenu::s_type,
        &uiMenuItem::s_type, &uiSubMenu::s_type, &uiMenuButton::s_type, &uiPulldownMenu::s_type, &uiTabView::s_type,
        &uiTabViewButton::s_type, &uiTabViewFrame::s_type, &uiTreeView::s_type, &uiTreeViewItem::s_type,
        &uiGrid::s_type, &uiGraph::s_type, &uiLineGraphData::s_type, &uiTextEntry::s_type, &uiFloatEntry::s_type,
        &uiIntegerEntry::s_type, &uiProfileEntry::s_type, &iOS_TextEntry_Config::s_type});
    uiMenu::s_installHooks();
    uiTooltip::s_installHooks();
    uiDialogDisplayChange::s_installHooks(&kDisplay);
}
