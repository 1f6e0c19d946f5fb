// The choice of a game: the challenge on offer, the map selection of the
// gauntlet, survival and practice, and the stage map of the adventure and
// the challenge, whose choices reach the server as the stage to play.
#include "game/client/gameclientlocal_zarvo_modes.h"

#include <strings.h>

#include "engine/client/statedialog.h"
#include "engine/runtime/profile.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uitextwidget.h"
#include "engine/ui/uiwidget.h"
#include "game/client/gameclientlocal_zarvo.h"
#include "game/client/gegamelevel.h"
#include "game/client/uimapselect.h"
#include "game/client/uistagemap.h"
#include "game/profile/zarvogamemode.h"
#include "game/profile/zarvoprofile.h"
#include "game/shared/gamemessage.h"
#include "game/shared/gamemode.h"

namespace {

typedef gameClientLocal_Zarvo Client;

// The one place both controls report their choices to.
struct SelectionListener : uiControlListener {
    int onControlEvent(uiControlEvent* event) override
    {
        return event ? gameModeScreens::s_onSelection(event->sender) : 0;
    }
};

SelectionListener g_listener;
uiMapSelect* g_mapSelect = nullptr;
uiStageMap* g_stageMap = nullptr;
int g_newGameMode = -1;

Zarvo_Profile* settingsOf(Client* client)
{
    return dynamic_cast<Zarvo_Profile*>(client->getAppProfile());
}

uiDialog* dialogOf(State* state)
{
    return (state && state->isA(StateDialog::s_typeName)) ? static_cast<StateDialog*>(state)->dialog() : nullptr;
}

int init_mapSelectCb(State* state, StateMachine*, void* owner, int*, const char** argument)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    client->inGame = false;
    static const struct {
        const char* name;
        int kind;
        int record;
        const char* title;
    } kKinds[] = {{"Survival", 2, Zarvo_Profile::RK_SURVIVAL, "MAPSELECT_TITLE_SURVIVAL"},
        {"Gauntlet", 1, Zarvo_Profile::RK_GAUNTLET, "MAPSELECT_TITLE_GAUNTLET"},
        {"Practice", 3, Zarvo_Profile::RK_PRACTICE, "MAPSELECT_TITLE_PRACTICE"}};
    const char* text = argument ? *argument : nullptr;
    uiDialog* dialog = dialogOf(state);
    for (const auto& kind : kKinds) {
        if (!text || strcasecmp(text, kind.name) != 0 || !dialog)
            continue;
        // The screen names the game it chooses a map for.
        if (Object* title = Object::find(dialog, &uiTextWidget::s_type, "Title", 0))
            static_cast<uiTextWidget*>(title)->setTranslatedText(kind.title);
        uiMapSelect* select = static_cast<uiMapSelect*>(Object::find(dialog, &uiMapSelect::s_type, "...SelectMap", 0));
        g_mapSelect = select;
        if (!select)
            break;
        select->setClient(client);
        select->setListener(&g_listener);
        const int mode = client->modeOfKind(kind.kind);
        select->setMode(mode);
        Zarvo_Profile* settings = settingsOf(client);
        Zarvo1_LevelRecords* record = settings
            ? dynamic_cast<Zarvo1_LevelRecords*>(settings->modeRecord(gameModeLevelSet(mode), kind.record))
            : nullptr;
        select->selectMap(record ? record->m_lastStage : select->firstMap());
    }
    client->showGameDialog(false);
    if (geGameLevel* level = client->gameLevel())
        level->unloadLevel();
    client->playMusicPlaylist("Menu", "Music");
    return 1;
}

// Leaving a map selection: back to the choice of game, the menu beneath it.
int update_toModeSelectCb(State*, StateMachine* machine, void*, int* status, const char**)
{
    machine->queueSetState("MainMenu", status);
    machine->queuePushState("ModeSelect", status);
    return 1;
}

// A tester's switch: the profile's cheat that opens the challenge.
int command_unlockChallengeCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    Zarvo_Profile* settings = client ? settingsOf(client) : nullptr;
    if (!settings)
        return 1;
    settings->m_unlockChallenge = true;
    if (Profile* profile = client->getProfile())
        profile->saveSettings();
    gameModeScreens::s_showChallenge(client, state);
    return 1;
}

// The dialog's own enabling of the state's commands comes after the init:
// the challenge's button follows the profile every step.
int update_difficultyScreenCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    if (Client* client = Client::s_client(owner))
        gameModeScreens::s_showChallenge(client, state);
    return State::update_defaultCb(state, machine, owner, status, argument);
}

// The challenge is the adventure at difficulty 3, only once it is open: a
// stale press of its hidden button starts nothing.
int command_playChallengeCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    Client* client = Client::s_client(owner);
    if (client && gameModeScreens::s_challengeOpen(client))
        client->_selectDifficulty(3, argument ? *argument : nullptr);
    return 1;
}

const StateFunctionRegistrar g_callbacks[] = {
    {"gameClientLocal_Zarvo::init_mapSelectCb", init_mapSelectCb},
    {"gameClientLocal_Zarvo::command_unlockChallengeCb", command_unlockChallengeCb},
    {"gameClientLocal_Zarvo::update_difficultyScreenCb", update_difficultyScreenCb},
    {"gameClientLocal_Zarvo::command_playChallengeCb", command_playChallengeCb},
    {"gameClientLocal_Zarvo::update_toModeSelectCb", update_toModeSelectCb},
};

}  // namespace

bool gameModeScreens::s_challengeOpen(Client* client)
{
    Zarvo_Profile* settings = settingsOf(client);
    if (!settings)
        return false;
    if (settings->m_unlockChallenge)
        return true;
    Zarvo1_Challenge* record =
        dynamic_cast<Zarvo1_Challenge*>(settings->modeRecord(client->levelSet(), Zarvo_Profile::RK_CHALLENGE));
    return record && record->m_unlock;
}

void gameModeScreens::s_showChallenge(Client* client, State* state)
{
    if (!state || !state->isA(StateDialog::s_typeName))
        return;
    // A locked challenge is not offered at all, nor its completion.
    StateDialog* dialog = static_cast<StateDialog*>(state);
    const int open = s_challengeOpen(client) ? 1 : 0;
    dialog->setCommandEnabled("Challenge", open);
    dialog->setCommandVisible("Challenge", open);
    if (uiDialog* shown = dialog->dialog())
        if (Object* label = Object::find(shown, &uiWidget::s_type, "...Completed_Challenge", 0))
            static_cast<uiWidget*>(label)->setVisible(open);
}

int gameModeScreens::s_onSelection(uiWidget* sender)
{
    if (!sender)
        return 0;
    if (sender == g_stageMap) {
        const int stage = g_stageMap->getSelectedStage(), level = g_stageMap->getSelectedLevel();
        if (g_stageMap->state() == uiStageMap::SELECT && stage != -1 && level != -1)
            Client::s_send(MSG_SET_STAGE, stage, level);
        return 1;
    }
    if (sender == g_mapSelect) {
        Client::s_send(MSG_SET_STAGE, g_mapSelect->currentMap(), 1);
        return 0;
    }
    return 0;
}

// The start of an adventure: the stage and level the records say, on the
// stage map. The server hears of it only from a new game, after its
// difficulty: a game being continued has its level from its save.
void gameModeScreens::s_bindStageMap(Client* client, uiDialog* dialog)
{
    if (!s_attachStageMap(client, dialog))
        return;
    const int difficulty = client->difficulty;
    int stage = 1, level = 1;
    s_startPosition(client, &stage, &level);
    if (stage < 1 || stage > g_stageMap->stageCount())
        stage = 1;
    if (level < 1 || level > g_stageMap->levelCount(stage))
        level = 1;
    g_stageMap->beginSelect(difficulty, stage, level);
}

void gameModeScreens::s_startPosition(Client* client, int* stage, int* level)
{
    Zarvo_Profile* settings = settingsOf(client);
    if (!settings)
        return;
    const int set = client->levelSet();
    const int difficulty = client->difficulty;
    Zarvo1_Adventure* adventure =
        dynamic_cast<Zarvo1_Adventure*>(settings->modeRecord(set, Zarvo_Profile::RK_ADVENTURE));
    Zarvo1_Challenge* challenge =
        dynamic_cast<Zarvo1_Challenge*>(settings->modeRecord(set, Zarvo_Profile::RK_CHALLENGE));
    if (s_resumesAt(client)) {
        *stage = adventure->m_lastPlayedStage;
        *level = adventure->m_lastPlayedLevel;
    } else if (difficulty >= 0 && difficulty < 3) {
        if (adventure)
            *stage = adventure->m_progressStage[difficulty];
    } else if (Zarvo1_Challenge* record = challenge) {
        *stage = record->m_progressStage;
        if (*stage == record->m_maxUnlockedStage && record->stageTable()) {
            *level = 5;
            for (int l = 2; l <= 5; ++l) {
                const int32_t* cell = record->stageTable()->cell(&Z1_Adventure_Difficulty::Stage::record, *stage, l);
                if (cell && *cell < 0) {
                    *level = l - 1;
                    break;
                }
            }
        }
    }
    if (*stage < 1)
        *stage = 1;
    if (*level < 1)
        *level = 1;
}

bool gameModeScreens::s_resumesAt(Client* client)
{
    Zarvo_Profile* settings = settingsOf(client);
    const int set = client->levelSet();
    const Zarvo1_Adventure* adventure =
        settings ? dynamic_cast<Zarvo1_Adventure*>(settings->modeRecord(set, Zarvo_Profile::RK_ADVENTURE)) : nullptr;
    if (!adventure || !adventure->m_resume || adventure->m_lastPlayedStage < 1)
        return false;
    const int difficulty = client->difficulty;
    if (adventure->m_resumeDifficulty >= 0)
        return adventure->m_resumeDifficulty == difficulty;
    // A file of an earlier build does not say the difficulty. Every level
    // started moved its own difficulty's progress stage along with the
    // last-played level (and a won game set them all back to the first
    // stage): the point is this difficulty's only where its stage stands.
    const Zarvo1_Challenge* challenge =
        dynamic_cast<Zarvo1_Challenge*>(settings->modeRecord(set, Zarvo_Profile::RK_CHALLENGE));
    int reached = 0;
    if (difficulty >= 0 && difficulty < Zarvo1_Adventure::DIFFICULTIES)
        reached = adventure->m_progressStage[difficulty];
    else if (challenge && difficulty == 3)
        reached = challenge->m_progressStage;
    return adventure->m_lastPlayedStage == reached;
}

uiStageMap* gameModeScreens::s_attachStageMap(Client* client, uiDialog* dialog)
{
    g_stageMap = dialog ? static_cast<uiStageMap*>(Object::find(dialog, &uiStageMap::s_type, "StageMap", 0)) : nullptr;
    if (g_stageMap) {
        g_stageMap->setClient(client);
        g_stageMap->setListener(&g_listener);
    }
    return g_stageMap;
}

void gameModeScreens::s_setNewGameChosen(int mode)
{
    g_newGameMode = mode;
}

bool gameModeScreens::s_newGameChosen(int mode)
{
    return gameModeValid(mode) && mode == g_newGameMode;
}

void gameModeScreens::s_release()
{
    g_mapSelect = nullptr;
    g_stageMap = nullptr;
    g_newGameMode = -1;
}

uiStageMap* gameModeScreens::s_stageMap()
{
    return g_stageMap;
}

uiMapSelect* gameModeScreens::s_mapSelect()
{
    return g_mapSelect;
}

void gameModeScreens::s_link()
{
    (void)g_callbacks;
    objType::s_keepLinked({&uiMapSelect::s_type, &uiStageMap::s_type});
}
