// The menu's state callbacks on the road into a game: the main menu, the
// choice of mode and difficulty, the first profile, and the in-game menu
// and pause.
#include "game/client/gameclientlocal_zarvo.h"

#include "engine/client/statedialog.h"
#include "engine/platform/application.h"
#include "engine/platform/localeinfo.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "engine/scene/objeffectbase.h"
#include "engine/snd3d/snd3dsubsystem.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "engine/ui/uiwidget.h"
#include "game/server/gamemessage.h"

namespace {

typedef gameClientLocal_Zarvo Client;

int init_gamePausedCb(State*, StateMachine* machine, void* owner, int* status, const char** argument);
int trigger_gameUnpauseCb(State*, StateMachine*, void* owner, int*, const char**);

StateDialog* stateDialog(State* state)
{
    return (state && state->isA(StateDialog::s_typeName)) ? static_cast<StateDialog*>(state) : nullptr;
}

// The first profile of the list whose settings are enabled, or null.
Profile* firstEnabledProfile(Client* client)
{
    ProfileList* list = client->getProfileList();
    for (const ObjectNode* node = list ? list->firstChildNode() : nullptr; node; node = node->next) {
        if (!node->child || !node->child->getType()->isA(&Profile::s_type))
            continue;
        Profile* profile = static_cast<Profile*>(node->child);
        if (profile->getSettings() && profile->getSettings()->m_enabled)
            return profile;
    }
    return nullptr;
}

// The music back at the profile's volume, over half a second.
void musicBack(Client* client)
{
    if (AppProfile* settings = client->getAppProfile())
        snd3dSubsystem::setGroupVolume(snd3dSubsystem::s_groupMusic, settings->m_musicVolume, 0.5f);
}

int init_mainMenuCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    client->playMusicPlaylist("Menu", "Music");
    Profile* profile = client->getProfile();
    client->setProfile(profile ? profile : firstEnabledProfile(client), 1);
    return 1;
}

int update_mainMenuCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    // Only while the menu runs: a transition already under way goes first.
    if (!client || client->getProfile() || *status != S_UPDATE)
        return 0;
    if (Profile* profile = firstEnabledProfile(client)) {
        client->setProfile(profile, 1);
        return 0;
    }
    machine->queuePushState("Profile_Empty", status);
    return 1;
}

// The first time the menu shows with a profile whose adventure was left
// in the middle, it offers to go on with it.
int update_mainMenuResumeCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    Client* client = Client::s_client(owner);
    const int result = update_mainMenuCb(state, machine, owner, status, argument);
    if (!client || result || *status != S_UPDATE || client->resumeOffered || !client->getProfile())
        return result;
    client->resumeOffered = true;
    const int mode = client->modeOfKind(0);
    if (client->testSaveGame(mode) != 1)
        return result;
    client->gameMode = mode;
    client->difficulty = client->savedGame().difficulty;
    machine->queuePushState("ResumeGame", status);
    return 1;
}

// ---- continuing a saved game ----

void setPhrase(uiTextWidget* text, const char* key, int first, int second)
{
    StringTable* strings = Application::stringTable();
    const uint32_t* format = strings ? strings->translate(key) : nullptr;
    if (text && format)
        text->setTextfW(format, first, second);
}

uiTextWidget* textIn(Object* root, const char* path)
{
    return root ? static_cast<uiTextWidget*>(Object::find(root, &uiTextWidget::s_type, path, 0)) : nullptr;
}

int init_continueGameCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    StateDialog* dialogState = stateDialog(state);
    // The prompt's own texts first: the heads-up display has a score too.
    Object* ui = dialogState && dialogState->dialog() ? static_cast<Object*>(dialogState->dialog())
                                                      : client ? static_cast<Object*>(client->hierarchy()) : nullptr;
    if (!client || !ui)
        return 1;
    const Client::SavedGame& saved = client->savedGame();
    const int kind = saved.mode % 4;
    const int set = saved.mode / 4;
    if (kind != 0)
        setPhrase(textIn(ui, "...Text_Level_Name"), "PHRASE_STAGE_2", saved.stage - 25 * set, 0);
    else
        setPhrase(textIn(ui, "...Text_Level_Name"), "PHRASE_STAGE", saved.stage, saved.level);
    if (uiTextWidget* score = textIn(ui, "...Text_Score")) {
        char number[64];
        score->setTextf("%s", localeFormatNumber64(saved.score, number, sizeof(number)));
    }
    Object* dialog = dialogState ? dialogState->dialog() : nullptr;
    if (uiDialog* difficulty = dialog ? static_cast<uiDialog*>(Object::find(dialog, &uiDialog::s_type,
                                                                            "...DifficultySelect", 0))
                                      : nullptr) {
        static const char* const kEffects[4] = {"DiffEasy", "DiffNormal", "DiffExpert", "DiffChallenge"};
        difficulty->stopEffectTag("Difficulty", 0);
        if (kind == 0 && saved.difficulty >= 0 && saved.difficulty <= 3)
            difficulty->playEffect(kEffects[saved.difficulty], "Difficulty");
    }
    return 1;
}

int command_continueGameCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    const int mode = client->gameMode;
    client->difficulty = client->savedGame().difficulty;
    if (Engine* engine = Engine::s_instance())
        engine->createServer(mode);
    client->_initGameClient(mode);
    client->resuming = true;
    Client::s_send(MSG_LOAD_GAME, mode);
    machine->queuePopState(status);
    machine->queuePopState(status);
    static const char* const kTransitions[4] = {"MainMenuTransToAdventure", "MainMenuTransToGauntlet",
                                                "MainMenuTransToSurvival", "MainMenuTransToPractice"};
    machine->queueSetState(kTransitions[mode % 4], status);
    return 1;
}

int command_popTwiceCb(State*, StateMachine* machine, void*, int* status, const char**)
{
    machine->queuePopState(status);
    machine->queuePopState(status);
    return 0;
}

// The resumed game's level comes in behind the continue prompt.
int init_gamePausedContinueCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    Client* client = Client::s_client(owner);
    if (client && !client->_loadLevel())
        *status = S_ERROR;
    return init_gamePausedCb(state, machine, owner, status, argument);
}

int trigger_gameResumeCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    trigger_gameUnpauseCb(state, machine, owner, status, argument);
    if (Client* client = Client::s_client(owner))
        client->_showLevel(true, true);
    return 1;
}

int init_modeSelectCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    StateDialog* dialogState = stateDialog(state);
    uiDialog* dialog = dialogState ? dialogState->dialog() : nullptr;
    if (client && dialog) {
        static const char* const kSetEffects[3] = {"Zarvo", "ZarvoKT", "Zarvo2"};
        const int set = client->levelSet();
        for (int i = 0; i < 3; ++i) {
            if (i != set)
                dialog->stopEffect(kSetEffects[i], 0);
            else if (!dialog->isEffectPlaying(kSetEffects[i], 0))
                dialog->playEffect(kSetEffects[i], nullptr);
        }
    }
    if (dialogState)
        for (const char* command : {"Survival", "Practice", "Gauntlet", "LevelSetSelect"})
            dialogState->setCommandEnabled(command, 1);
    return 1;
}

int playMode(void* owner, StateMachine* machine, int* status, int kind, int setDifficulty)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    client->gameMode = client->modeOfKind(kind);
    if (setDifficulty)
        client->difficulty = 2;
    if (client->testSaveGame(client->gameMode) != 1) {
        machine->queuePushState("SaveGameCorruptTest", status);
        return 1;
    }
    client->difficulty = client->savedGame().difficulty;
    machine->queuePushState("ContinueGame", status);
    return 1;
}

int command_playAdventureCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    return playMode(owner, machine, status, 0, 0);
}

int command_playGauntletCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    return playMode(owner, machine, status, 1, 1);
}

int command_playSurvivalCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    return playMode(owner, machine, status, 2, 1);
}

int command_playPracticeCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    return playMode(owner, machine, status, 3, 1);
}

int selectDifficulty(void* owner, int difficulty, const char** argument)
{
    if (Client* client = Client::s_client(owner))
        client->_selectDifficulty(difficulty, argument ? *argument : nullptr);
    return 1;
}

int command_dsEasyCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    return selectDifficulty(owner, 0, argument);
}

int command_dsMediumCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    return selectDifficulty(owner, 1, argument);
}

int command_dsHardCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    return selectDifficulty(owner, 2, argument);
}

int command_playChallengeCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    return selectDifficulty(owner, 3, argument);
}

int command_newGameCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    machine->queuePopState(status);
    if (static_cast<unsigned>(client->gameMode) > 11)
        return 1;
    static const char* const kTransitions[4] = {nullptr, "MainMenuTransToGauntlet", "MainMenuTransToSurvival",
                                                "MainMenuTransToPractice"};
    const int kind = client->gameMode % 4;
    if (kind == 0)
        machine->queuePushState("DifficultySelect", status);
    else
        client->_selectDifficulty(client->difficulty, kTransitions[kind]);
    return 1;
}

// ---- the first profile ----

int command_profileCreateConfirmCb(State*, StateMachine* machine, void* owner, int* status, const char** argument)
{
    Client* client = Client::s_client(owner);
    ProfileList* list = client ? client->getProfileList() : nullptr;
    StringTable* strings = Application::stringTable();
    if (!list || !strings)
        return 0;
    // The name a player gets without typing one: there is no text entry yet.
    const uint32_t* name = strings->translate("DEFAULT_PROFILE");
    Profile* profile = list->findProfile(name);
    if (!profile)
        profile = list->createProfile(name);
    if (!profile)
        return 0;
    if (AppProfile* settings = profile->getSettings())
        settings->m_enabled = true;
    if (argument && *argument && **argument) {
        machine->queueSetState(*argument, status);
        client->selectProfile(profile->getProfileName(), 0);
    } else {
        client->setProfile(profile, 1);
        machine->queueSetState("Profile_EmptyConfigControls", status);
    }
    return 1;
}

// ---- in-game menu and pause ----

int init_gameMenuCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    client->menuOpen = true;
    StateDialog* dialogState = stateDialog(state);
    if (uiDialog* dialog = dialogState ? dialogState->dialog() : nullptr) {
        const int mode = client->gameMode;
        const bool adventure = mode == 0 || mode == 4 || mode == 8;
        if (Object* exit = Object::find(dialog, &uiWidget::s_type, "...Button_Exit_Level", 0))
            static_cast<uiWidget*>(exit)->setVisible(adventure ? 0 : 1);
    }
    return 1;
}

int update_gameMenuCb(State*, StateMachine*, void*, int*, const char**)
{
    return 0;
}

// The client's own handling of the command, so a state that binds the
// command it forwards is not asked again.
int command_gamePauseCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    Client* client = Client::s_client(owner);
    if (client && argument && *argument)
        client->onCommand(*argument);
    return 1;
}

// Quitting from the game: the game is saved, and the finished save ends
// the client.
int init_gameMenu_QuitGameCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    client->quitting = true;
    client->saveResult = 0;
    client->savePending = true;
    Client::s_post(MSG_SAVE_GAME_ASYNC, client->gameMode);
    return 1;
}

int init_gamePausedCb(State*, StateMachine* machine, void* owner, int* status, const char** argument)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    client->suspended = true;
    client->_showLevel(false, false);
    if (argument && *argument && **argument)
        machine->queuePushState(*argument, status);
    return 1;
}

int trigger_gameUnpauseCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    Client::s_post(MSG_UNPAUSE);
    if (!client)
        return 1;
    client->_showLevel(true, false);
    client->suspended = false;
    client->resumeRequested = false;
    client->menuOpen = false;
    client->quitting = false;
    return 1;
}

int command_gameUnpauseCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    machine->queuePopState(status);
    machine->queuePopState(status);
    if (Client* client = Client::s_client(owner)) {
        client->resumeRequested = true;
        musicBack(client);
    }
    return 1;
}

int command_quitLevelCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    command_gameUnpauseCb(state, machine, owner, status, argument);
    Client::s_post(MSG_HIGH_SCORE_DONE, 0);
    return 1;
}

// After a game: the server learns whether the score placed.
int update_highScoreTestCb(State*, StateMachine*, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (client && *status == S_UPDATE && !client->isReplyArmed())
        Client::s_post(MSG_HIGH_SCORE_DONE, client->newHighScoreRank != 0 ? 1 : 0);
    return 0;
}

const StateFunctionRegistrar g_callbacks[] = {
    {"gameClientLocal_Zarvo::init_mainMenuCb", init_mainMenuCb},
    {"gameClientLocal_Zarvo::update_mainMenuCb", update_mainMenuResumeCb},
    {"gameClientLocal_Zarvo::init_continueGameCb", init_continueGameCb},
    {"gameClientLocal_Zarvo::command_continueGameCb", command_continueGameCb},
    {"gameClientLocal_Zarvo::command_signOutContinue", command_popTwiceCb},
    {"gameClientLocal_Zarvo::command_signOutDifficultySelect", command_popTwiceCb},
    {"gameClientLocal_Zarvo::init_gamePausedContinueCb", init_gamePausedContinueCb},
    {"gameClientLocal_Zarvo::trigger_gameResumeCb", trigger_gameResumeCb},
    {"gameClientLocal_Zarvo::init_modeSelectCb", init_modeSelectCb},
    {"gameClientLocal_Zarvo::command_playAdventureCb", command_playAdventureCb},
    {"gameClientLocal_Zarvo::command_playGauntletCb", command_playGauntletCb},
    {"gameClientLocal_Zarvo::command_playSurvivalCb", command_playSurvivalCb},
    {"gameClientLocal_Zarvo::command_playPracticeCb", command_playPracticeCb},
    {"gameClientLocal_Zarvo::command_dsEasyCb", command_dsEasyCb},
    {"gameClientLocal_Zarvo::command_dsMediumCb", command_dsMediumCb},
    {"gameClientLocal_Zarvo::command_dsHardCb", command_dsHardCb},
    {"gameClientLocal_Zarvo::command_playChallengeCb", command_playChallengeCb},
    {"gameClientLocal_Zarvo::command_newGameCb", command_newGameCb},
    {"gameClientLocal_Zarvo::command_saveGameCorruptNewGame", command_newGameCb},
    {"gameClientLocal_Zarvo::update_saveGameCorruptTestCb", command_newGameCb},
    {"gameClientLocal_Zarvo::command_profileCreateConfirmCb", command_profileCreateConfirmCb},
    {"gameClientLocal_Zarvo::init_gameMenuCb", init_gameMenuCb},
    {"gameClientLocal_Zarvo::update_gameMenuCb", update_gameMenuCb},
    {"gameClientLocal_Zarvo::command_gamePauseCb", command_gamePauseCb},
    {"gameClientLocal_Zarvo::init_gamePausedCb", init_gamePausedCb},
    {"gameClientLocal_Zarvo::init_gameMenu_QuitGameCb", init_gameMenu_QuitGameCb},
    {"gameClientLocal_Zarvo::trigger_gameUnpauseCb", trigger_gameUnpauseCb},
    {"gameClientLocal_Zarvo::command_gameUnpauseCb", command_gameUnpauseCb},
    {"gameClientLocal_Zarvo::command_quitLevelCb", command_quitLevelCb},
    {"gameClientLocal_Zarvo::update_highScoreTestCb", update_highScoreTestCb},
};

}  // namespace

void gameClientLocal_Zarvo::s_linkMenu()
{
    (void)g_callbacks;
}
