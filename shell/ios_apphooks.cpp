// The one place where the program's hook tables are installed.
#include "shell/ios_apphooks.h"

#include <string>

#include "engine/client/enautoplay.h"
#include "engine/client/enclientlocalfull.h"
#include "engine/client/statedialog.h"
#include "engine/gfx/gfxdrivermodule.h"
#include "engine/gfx_gles1/gfxdriver_ogl_es1.h"
#include "engine/input/inpsubsystem.h"
#include "engine/platform/displayhooks.h"
#include "engine/platform/log.h"
#include "engine/runtime/enenginelink.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enpartlink.h"
#include "engine/runtime/gamecenterlocal.h"
#include "engine/runtime/objstate.h"
#include "engine/runtime/profilelist.h"
#include "engine/scene/objeffectitem.h"
#include "engine/scene/objsubsystem.h"
#include "engine/snd3d/snd3ddrivermodule.h"
#include "engine/snd3d_aud/snd3ddriveraud.h"
#include "engine/state/state.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uiframe.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextentry.h"
#include "engine/ui/uiview.h"
#include "shell/ios_input.h"

namespace {

enum { MAX_APP_HOOKS = 8 };

struct AppHooks {
    iOS_AppHooks hooks[MAX_APP_HOOKS];
    int count = 0;
};

// Filled by static registrars, so made on first use.
AppHooks& appHooks()
{
    static AppHooks s_hooks;
    return s_hooks;
}

void installEngineHooks()
{
    // The engine's message routes, and the parts it makes in its own order:
    // input, objects, profiles, the UI hierarchy and its scenes.
    enEngineLink::s_setRoutes(Engine::s_routes());
    inpSubsystem::s_linkEngine();
    objSubsystem::s_link();
    ProfileList::s_link();
    enAutoplay::s_link();
    // The state machines' object-state tables, built when the engine starts.
    objState::s_link();
    // Game Center: the machine's user, with a file in the documents folder.
    ps_initGameCenter();
    // The interface's control, background, transition, tooltip, menu,
    // display and display-change tables; the views' dialog table; the keypad.
    uiHierarchy::s_linkEngine();
    StateDialog::s_installTransitionHooks();
    uiDialog::s_installViewHooks();
    iOS_installKeypad();
    // Graphics and sound drivers; input devices and managers.
    gfxDriverOGL_ES1_install();
    snd3dDriverAUD::s_link();
    iOS_installInput();
    // The effects' detail level comes from the client's profile.
    objEffectItem::s_setDetailLevelQuery(enClientLocalFull::s_detailLevel);
}

const iOS_HookTable engineTable(const char* name, bool installed)
{
    return iOS_HookTable{name, installed};
}

}  // namespace

bool iOS_addAppHooks(const iOS_AppHooks& hooks)
{
    AppHooks& all = appHooks();
    if (all.count == MAX_APP_HOOKS)
        return false;
    all.hooks[all.count++] = hooks;
    return true;
}

void iOS_installHooks()
{
    installEngineHooks();
    const AppHooks& all = appHooks();
    for (int i = 0; i < all.count; ++i)
        if (all.hooks[i].install)
            all.hooks[i].install();
}

int iOS_hookTables(iOS_HookTable* tables, int max)
{
    const iOS_HookTable engine[] = {
        engineTable("engine routes", enEngineLink::s_hasRoutes()),
        engineTable("engine input", enPartLink::s_input() != nullptr),
        engineTable("engine objects", enPartLink::s_objects() != nullptr),
        engineTable("engine profiles", enPartLink::s_profiles() != nullptr),
        engineTable("autoplay runners", enAutoplay::s_linked()),
        engineTable("engine hierarchy", enPartLink::s_hierarchy() != nullptr),
        engineTable("engine scene", enPartLink::s_scene() != nullptr),
        engineTable("object-state tables", State::s_hasObjectStateTableHooks()),
        engineTable("game center", ps_getGameCenterManager() != nullptr),
        engineTable("sound driver", snd3dDriverModule::hasEntryPoints()),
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
        engineTable("detail level", objEffectItem::s_detailLevelQuery() != nullptr),
    };
    int n = 0;
    for (const iOS_HookTable& table : engine) {
        if (n < max && tables)
            tables[n] = table;
        ++n;
    }
    const AppHooks& all = appHooks();
    for (int i = 0; i < all.count; ++i) {
        if (n < max && tables)
            tables[n] = iOS_HookTable{all.hooks[i].name, all.hooks[i].installed && all.hooks[i].installed()};
        ++n;
    }
    return n;
}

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
