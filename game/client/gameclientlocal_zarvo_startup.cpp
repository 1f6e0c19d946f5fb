#include "game/client/gameclientlocal_zarvo.h"

#include "engine/client/statedialog.h"
#include "engine/platform/application.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/stringtable.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiprogressbar.h"

namespace {

const char* const kStringsFile = "data/scripts/game/strings.gvf";

// Once the menus are in, the splash's loading caption and bar have done
// their work.
void hideLoading(Object* splash)
{
    for (const char* name : {"...Text_Loading", "...Progress"})
        if (Object* widget = splash ? Object::find(splash, &uiWidget::s_type, name, 0) : nullptr)
            static_cast<uiWidget*>(widget)->setVisible(0);
}

// The title shows the splash anew after loading.
int init_titleCb(State* state, StateMachine*, void*, int*, const char**)
{
    if (state && state->isA(StateDialog::s_typeName))
        hideLoading(static_cast<StateDialog*>(state)->dialog());
    return 1;
}

// A web game begins from the title once, when everything is in and before
// the menu picks a player.
int update_titleCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    gameClientLocal_Zarvo* client = gameClientLocal_Zarvo::s_client(owner);
    if (client && !client->webPlayBegun && !client->isLoading() && client->webPlayRequested()) {
        client->webPlayBegun = true;
        client->onEvent("Command", "PlayWeb");
        return 0;
    }
    return State::update_defaultCb(state, machine, owner, status, argument);
}

const StateFunctionRegistrar g_startupCallbacks[] = {
    {"gameClientLocal_Zarvo::init_titleCb", init_titleCb},
    {"gameClientLocal_Zarvo::update_titleCb", update_titleCb},
};

}  // namespace

int gameClientLocal_Zarvo::_initialize()
{
    if (!enClientLocalFull::_initialize())
        return 0;
    // The game's named texts replace the engine's variables document.
    if (StringTable* strings = Application::stringTable()) {
        GVFileIter* cursor = memNew(MEM_GVF, GVFileIter)(kStringsFile, GVFileIter::READ);
        if (cursor)
            strings->setVariables(cursor);
    }
    return 1;
}

int gameClientLocal_Zarvo::initStartup(State* state)
{
    if (!enClientLocalFull::initStartup(state))
        return 0;
    // "Start" waits for the main menu.
    if (state && state->isA(StateDialog::s_typeName))
        if (uiDialog* dialog = static_cast<StateDialog*>(state)->dialog())
            dialog->disableControl("Start");
    return 1;
}

int gameClientLocal_Zarvo::loadCachedData()
{
    // A thread that cannot start leaves the classes uninitialised; the play
    // field then draws nothing, but the menus go on.
    if (!m_cached.start())
        logWarning("gameClientLocal_Zarvo::loadCachedData(): The cached-data loader did not start.\f");
    if (hierarchy())
        m_achievementDialog = loadGlobalDialog("DIALOG_NEW_ACHIEVEMENT");
    return 1;
}

void gameClientLocal_Zarvo::setProgress(float fraction)
{
    uiHierarchy* ui = hierarchy();
    if (Object* bar = ui ? Object::find(ui, &uiProgressBar::s_type, "...Splash.Progress", 0) : nullptr)
        static_cast<uiProgressBar*>(bar)->lerpToValue(fraction);
}

int gameClientLocal_Zarvo::_menuLoaded()
{
    uiHierarchy* ui = hierarchy();
    if (!ui)
        return 0;
    if (Object* splash = Object::find(ui, &uiDialog::s_type, "...Splash", 0)) {
        static_cast<uiDialog*>(splash)->enableControl("Start");
        hideLoading(splash);
    }
    return 1;
}
