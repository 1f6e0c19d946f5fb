// The game's own keys, on top of the engine client's: Escape pauses a level
// and lets it go on, the way a player's click on the heads-up display's Menu
// and on the menu's Continue do.
#include <cstring>

#include "engine/input/inpcontext.h"
#include "engine/state/state.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uicontrol.h"
#include "engine/ui/uidialog.h"
#include "game/client/gameclientlocal_zarvo.h"

namespace {

void declareGameContext();

// Bound with the client at its start, after the engine client's own keys
// (its parent); every dialog's keys are bound later and come first, so a
// menu or a question that takes Escape keeps it.
inpContext s_gameContext(1, "gameClientLocal_Zarvo", "enClientLocal", declareGameContext);

// Acts on the press: the menu it opens must not take the release as well.
int onPauseKey(int, inpListener* listener, inpItem*, int value)
{
    gameClientLocal_Zarvo* client = dynamic_cast<gameClientLocal_Zarvo*>(listener);
    return (value != 0 && client) ? client->onPauseKey() : 0;
}

void declareGameContext()
{
    inpContext::addAction(&s_gameContext, "PauseGame", "Pause Game", onPauseKey, "Keyboard.Escape", 1);
}

bool named(const State* state, const char* name)
{
    return state && state->name() && std::strcmp(state->name(), name) == 0;
}

}  // namespace

inpContext* gameClientLocal_Zarvo::getInputContext()
{
    return &s_gameContext;
}

int gameClientLocal_Zarvo::onPauseKey()
{
    StateMachine* m = machine();
    const State* state = m ? m->getCurrentState(1) : nullptr;
    if (!inGame || !state)
        return 0;
    if (named(state, "Client_Play")) {
        // As the Menu button: not while it is off, nor twice for one pause.
        Object* button = m_gameDialog ? Object::find(m_gameDialog, &uiControl::s_type, "...Button_Menu", 0) : nullptr;
        if (menuOpen || suspended || (button && !static_cast<uiControl*>(button)->isEnabled()))
            return 1;
        return onEvent("Command", "Menu") ? 1 : 0;
    }
    // The in-game menu and the pause screen go on with their Continue.
    if (named(state, "GameMenu") || named(state, "GamePaused"))
        return onEvent("Command", "Continue") ? 1 : 0;
    return 0;
}
