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
#include "engine/runtime/appprofile.h"
#include "engine/runtime/enenginelink.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enpartlink.h"
#include "engine/runtime/enserver.h"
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

// The program's hook tables, a row per setter, installed top to bottom.
// Rows without an install are set by the row above them.
const iOS_AppHooks kEngineHooks[] = {
    // The engine's message routes, and the parts it makes in its own order.
    {"engine routes", [] { enEngineLink::s_setRoutes(Engine::s_routes()); }, enEngineLink::s_hasRoutes},
    {"engine input", [] { inpSubsystem::s_linkEngine(); }, [] { return enPartLink::s_input() != nullptr; }},
    {"engine objects", objSubsystem::s_link, [] { return enPartLink::s_objects() != nullptr; }},
    // Autoplay wraps the profile table, so it comes right after it.
    {"engine profiles", ProfileList::s_link, [] { return enPartLink::s_profiles() != nullptr; }},
    {"autoplay runners", enAutoplay::s_link, enAutoplay::s_linked},
    {"autoplay switch", [] { AppProfile::s_setAutoplaySwitch(enClientLocalFull::s_autoplaySwitch); },
        [] { return AppProfile::s_getAutoplaySwitch() == enClientLocalFull::s_autoplaySwitch; }},
    // The state machines' object-state tables, built when the engine starts,
    // and the server states' way to their server.
    {"object-state tables", objState::s_link, State::s_hasObjectStateTableHooks},
    {"state server", enServer::s_link, enServer::s_linked},
    // Game Center: the machine's user, with a file in the documents folder.
    {"game center", ps_initGameCenter, [] { return ps_getGameCenterManager() != nullptr; }},
    // The UI hierarchy and its scenes, with the interface's tables in their
    // order: the controls' before the menus', which copy them.
    {"engine hierarchy", [] { uiHierarchy::s_linkEngine(); }, [] { return enPartLink::s_hierarchy() != nullptr; }},
    {"engine scene", nullptr, [] { return enPartLink::s_scene() != nullptr; }},
    {"controls", nullptr, [] { return uiDialog::s_controlHooks() && uiDialog::s_controlHooks()->setEnabled; }},
    {"backgrounds", nullptr, [] { return uiFrame::s_getBackgroundHooks() != nullptr; }},
    {"tooltips", nullptr, [] { return uiFrame::s_getTooltipHooks() != nullptr; }},
    {"display", nullptr, [] { return DisplayHooks::s_get() != nullptr; }},
    {"display change", nullptr, [] { return uiHierarchy::s_getFrameWatch() != nullptr; }},
    // The views' dialog table and the dialogs' transitions.
    {"views", uiDialog::s_installViewHooks, [] { return uiView::s_getDialogHooks() != nullptr; }},
    {"dialog transitions", StateDialog::s_installTransitionHooks,
        [] { return StateDialog::s_getTransitionHooks() != nullptr; }},
    {"keypad", iOS_installKeypad, [] { return uiTextEntry::s_keypad() != nullptr; }},
    // Graphics and sound drivers; input devices and managers.
    {"graphics driver", gfxDriverOGL_ES1_install, [] { return gfxDriverModule::s_platformDriver() != nullptr; }},
    {"sound driver", snd3dDriverAUD::s_link, snd3dDriverModule::hasEntryPoints},
    {"input devices", iOS_installInput, [] { return inpSubsystem::s_getCreateDevices() != nullptr; }},
    {"input managers", nullptr, [] { return inpSubsystem::s_getManagerHook() != nullptr; }},
    // The effects' detail level comes from the client's profile.
    {"detail level", [] { objEffectItem::s_setDetailLevelQuery(enClientLocalFull::s_detailLevel); },
        [] { return objEffectItem::s_detailLevelQuery() != nullptr; }},
};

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
    for (const iOS_AppHooks& row : kEngineHooks)
        if (row.install)
            row.install();
    const AppHooks& all = appHooks();
    for (int i = 0; i < all.count; ++i)
        if (all.hooks[i].install)
            all.hooks[i].install();
}

int iOS_hookTables(iOS_HookTable* tables, int max)
{
    int n = 0;
    const auto report = [&](const iOS_AppHooks& row) {
        if (n < max && tables)
            tables[n] = iOS_HookTable {row.name, row.installed && row.installed()};
        ++n;
    };
    for (const iOS_AppHooks& row : kEngineHooks)
        report(row);
    const AppHooks& all = appHooks();
    for (int i = 0; i < all.count; ++i)
        report(all.hooks[i]);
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
