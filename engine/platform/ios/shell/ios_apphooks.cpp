// The one place where the program's hook tables are installed.
#include "engine/platform/ios/shell/ios_apphooks.h"

#include <string>

#include "engine/client/enclientlocalfull.h"
#include "engine/client/statedialog.h"
#include "engine/gfx/gfxdrivermodule.h"
#include "engine/gfx_gles1/gfxdriver_ogl_es1.h"
#include "engine/input/inpsubsystem.h"
#include "engine/platform/displayhooks.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/ios/shell/ios_input.h"
#include "engine/platform/log.h"
#include "engine/scene/objeffectitem.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uiframe.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextentry.h"
#include "engine/ui/uiview.h"

namespace {

enum { MAX_APP_HOOKS = 8 };

// Only the first count entries are in use; they stay in the order of registration, which is also
// the order of installing and reporting.
struct AppHooks {
    iOS_AppHooks hooks[MAX_APP_HOOKS];
    int count = 0;
};

// Filled by static registrars, so made on first use.
AppHooks& appHooks()
{
    // Built at the first call, so a registrar that runs before this file's own globals are set up
    // still finds a valid table.
    static AppHooks s_hooks;
    return s_hooks;
}

// The other engine tables are checked by asking their owner for the pointer; this one is
// remembered by a flag set right after the query is handed over.
bool s_detailQueryInstalled = false;

void installEngineHooks()
{
    // The interface's control, background, transition, tooltip, menu,
    // keypad, display and display-change tables; the views' dialog table.
    uiHierarchy::s_linkEngine();
    uiDialog::s_installViewHooks();
    // Graphics driver; input devices and managers.
    gfxDriverOGL_ES1_install();
    iOS_installInput();
    // The effects' detail level comes from the client's profile.
    objEffectItem::s_setDetailLevelQuery(enClientLocalFull::s_detailLevel);
    s_detailQueryInstalled = true;
}

const iOS_HookTable engineTable(const char* name, bool installed)
{
    return iOS_HookTable{name, installed};
}

}  // namespace

// Copies the entry; with eight entries held, a ninth is refused with false and nothing changes.
bool iOS_addAppHooks(const iOS_AppHooks& hooks)
{
    AppHooks& all = appHooks();
    if (all.count == MAX_APP_HOOKS)
        return false;
    all.hooks[all.count++] = hooks;
    return true;
}

// The engine's tables go in first, so an application's install function runs after them. An entry
// without an install function is skipped here but still reported by iOS_hookTables().
void iOS_installHooks()
{
    installEngineHooks();
    const AppHooks& all = appHooks();
    for (int i = 0; i < all.count; ++i)
        if (all.hooks[i].install)
            all.hooks[i].install();
}

// Returns the number of tables there are, not the number written: with a null array or a small max
// the counting goes on, so a caller can compare the result with max to see whether the list was
// cut.
int iOS_hookTables(iOS_HookTable* tables, int max)
{
    // The controls row needs more than a table: its setEnabled must be filled too. The null test
    // comes first, so an absent table is not dereferenced.
    const iOS_HookTable engine[] = {
        engineTable("controls", uiDialog::s_controlHooks() && uiDialog::s_controlHooks()->setEnabled),
        engineTable("views", uiView::s_getDialogHooks() != nullptr),
        engineTable("backgrounds", uiFrame::s_getBackgroundHooks() != nullptr),
        engineTable("tooltips", uiFrame::s_getTooltipHooks() != nullptr),
        engineTable("dialog transitions", StateDialog::s_getTransitionHooks() != nullptr),
        engineTable("keypad", uiTextEntry::s_keypad() != nullptr),
        engineTable("display", DisplayHooks::s_get() != nullptr),
        engineTable("display change", uiHierarchy::s_getFrameWatch() != nullptr),
        engineTable("graphics driver", gfxDriverModule::s_platformDriver() != nullptr),
        engineTable("input devices", inpSubsystem::s_getCreateDevices() != nullptr),
        engineTable("input managers", inpSubsystem::s_getManagerHook() != nullptr),
        engineTable("detail level", s_detailQueryInstalled),
    };
    int n = 0;
    for (const iOS_HookTable& table : engine) {
        if (n < max && tables)
            tables[n] = table;
        ++n;
    }
    const AppHooks& all = appHooks();
    for (int i = 0; i < all.count; ++i) {
        // An entry that gives no installed function counts as not installed.
        if (n < max && tables)
            tables[n] = iOS_HookTable{all.hooks[i].name, all.hooks[i].installed && all.hooks[i].installed()};
        ++n;
    }
    return n;
}

// Logs one error for each missing table, then one line naming those in place, and returns the
// number missing. The 12 engine rows and at most 8 application entries make 20, so 32 places hold
// them all.
int iOS_checkHooks()
{
    enum { MAX_TABLES = 32 };
    iOS_HookTable tables[MAX_TABLES];
    const int count = iOS_hookTables(tables, MAX_TABLES);
    std::string names;
    int missing = 0;
    for (int i = 0; i < count && i < MAX_TABLES; ++i) {
        if (!tables[i].installed) {
            logError("iOS_checkHooks(): The hook table ^R%s^^ is not installed.\f", tables[i].name);
            ++missing;
            continue;
        }
        names += names.empty() ? "" : ", ";
        names += tables[i].name;
    }
    logInfo("iOS_checkHooks(): hook tables: %s\f", names.c_str());
    return missing;
}
