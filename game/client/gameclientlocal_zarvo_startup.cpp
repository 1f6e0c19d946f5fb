#include "game/client/gameclientlocal_zarvo.h"

#include "engine/client/statedialog.h"
#include "engine/platform/application.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/stringtable.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"

namespace {

const char* const kStringsFile = "data/scripts/game/strings.gvf";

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

int gameClientLocal_Zarvo::_menuLoaded()
{
    uiHierarchy* ui = hierarchy();
    if (!ui)
        return 0;
    if (Object* splash = Object::find(ui, &uiDialog::s_type, "...Splash", 0))
        static_cast<uiDialog*>(splash)->enableControl("Start");
    return 1;
}
