// The menu's state callbacks on the road into a game: the main menu, the
// choice of mode and difficulty, the first profile, and the in-game menu
// and pause.
#include "game/client/gameclientlocal_zarvo.h"
#include "game/client/gameclientlocal_zarvo_gamecenter.h"
#include "game/client/gameclientlocal_zarvo_modes.h"

#include <utility>

#include "engine/client/statedialog.h"
#include "engine/platform/application.h"
#include "engine/platform/ios/ios_platform.h"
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
#include "game/client/gameapplication_zarvo.h"
#include "game/profile/zarvo1profile.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemessage.h"
#include "game/shared/gamemode.h"
#include "game/shared/gameservices.h"

namespace {

typedef gameClientLocal_Zarvo Client;

// Play time, in seconds, after which the player is asked to rate the game.
const float kRatePlaySeconds = 10800.0f;

int init_gamePausedCb(State*, StateMachine* machine, void* owner, int* status, const char** argument);
int trigger_gameUnpauseCb(State*, StateMachine*, void* owner, int*, const char**);
bool canSave(Client* client);
void leaveAfterSave(Client* client, StateMachine* machine, int* status, const char* next);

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

// More games opens the marketing page, else the panel's own page: with
// neither it, and rating which opens the same page, cannot act, and looks it.
bool canOpenGamesPage(Client* client)
{
    return ps_marketingEnabled() || client->moreGames().url[0];
}

int init_mainMenuCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    client->playMusicPlaylist("Menu", "Music");
    Profile* profile = client->getProfile();
    const int selected = client->setProfile(profile ? profile : firstEnabledProfile(client), 1);
    StateDialog* dialogState = stateDialog(state);
    gameCenterPanel::s_refresh(client, dialogState ? dialogState->dialog() : nullptr);
    if (selected)
        ps_marketingMainMenu();
    if (dialogState)
        dialogState->setCommandEnabled("MoreGames", canOpenGamesPage(client) ? 1 : 0);
    return enClientLocalFull::s_init3rdPartyCb(state, machine, owner, status, argument);
}

// The page shows the current player's name.
int init_statisticsCb(State*, StateMachine*, void* owner, int*, const char**)
{
    if (Client* client = Client::s_client(owner))
        client->setProfile(client->getProfile(), 0);
    return 1;
}

// A player with three hours of play is asked once to rate the game; the
// flag is saved at once so that a crash or quit does not ask again.
bool offerRating(Client* client, StateMachine* machine, int* status)
{
    Profile* profile = client->getProfile();
    Zarvo1_Profile* settings = dynamic_cast<Zarvo1_Profile*>(client->getAppProfile());
    if (!profile || !settings || settings->m_rateAppShown || settings->m_stats.playTime < kRatePlaySeconds)
        return false;
    // One question at a time: another already on its way goes first.
    if (machine->isTransitionPending())
        return false;
    if (!machine->queuePushState("Dialog_RateApp", status))
        return false;
    settings->m_rateAppShown = true;
    profile->saveSettings();
    return true;
}

int update_mainMenuCb(State* state, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (client && client->getProfile()) {
        StateDialog* dialogState = stateDialog(state);
        gameCenterPanel::s_refresh(client, dialogState ? dialogState->dialog() : nullptr);
        if (*status == S_UPDATE)
            offerRating(client, machine, status);
        return 0;
    }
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

int init_rateAppCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    if (StateDialog* dialogState = stateDialog(state))
        dialogState->setCommandEnabled("Rate", client && canOpenGamesPage(client) ? 1 : 0);
    return 1;
}

// Rating opens the game's page the way the menu's "MoreGames" does, then
// the prompt closes.
int command_rateAppCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    StateFunction moreGames = nullptr;
    if (State::s_findFunction(&moreGames, "enClientLocal::invoke_3rdPartyMoreGamesURL") && moreGames)
        moreGames(state, machine, owner, status, argument);
    machine->queuePopState(status);
    return 1;
}

// The first time the menu shows with a profile whose adventure was left
// in the middle, it offers to go on with it. The offer goes before the
// menu's own update, so the rating prompt, which waits for a frame with
// nothing queued, comes only once the offer is closed.
int update_mainMenuResumeCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    Client* client = Client::s_client(owner);
    if (client && *status == S_UPDATE && !client->resumeOffered && client->getProfile() &&
        !machine->isTransitionPending()) {
        client->resumeOffered = true;
        const int mode = client->modeOfKind(0);
        if (client->testSaveGame(mode) == 1) {
            client->gameMode = mode;
            client->difficulty = client->savedGame().difficulty;
            machine->queuePushState("ResumeGame", status);
            return 1;
        }
    }
    return update_mainMenuCb(state, machine, owner, status, argument);
}

// The offer stands where the choice of game stands under the question:
// back from the question, it goes too.
int update_resumeGameCb(State*, StateMachine* machine, void*, int* status, const char**)
{
    if (stateIsTransition(*status) || machine->isTransitionPending())
        return 1;
    machine->queuePopState(status);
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
        : client                                      ? static_cast<Object*>(client->hierarchy())
                                                      : nullptr;
    if (!client || !ui)
        return 1;
    const Client::SavedGame& saved = client->savedGame();
    const bool adventure = gameModeIsAdventure(saved.mode);
    // One prompt serves every mode: its title names the saved game's, the
    // challenge apart from the adventure it is played in.
    if (gameModeValid(saved.mode) && dialogState && dialogState->dialog()) {
        static const char* const kTitles[GMK_COUNT] = {
            "CONTINUE_TITLE", "CONTINUE_TITLE_GAUNTLET", "CONTINUE_TITLE_SURVIVAL", "CONTINUE_TITLE_PRACTICE"};
        if (uiTextWidget* title = textIn(dialogState->dialog(), "Title"))
            title->setTranslatedText(gameModeIsChallenge(saved.mode, saved.difficulty)
                    ? "CONTINUE_TITLE_CHALLENGE"
                    : kTitles[gameModeKindOf(saved.mode)]);
    }
    if (!adventure)
        setPhrase(
            textIn(ui, "...Text_Level_Name"), "PHRASE_STAGE_2", saved.stage - 25 * gameModeLevelSet(saved.mode), 0);
    else
        setPhrase(textIn(ui, "...Text_Level_Name"), "PHRASE_STAGE", saved.stage, saved.level);
    if (uiTextWidget* score = textIn(ui, "...Text_Score")) {
        char number[64];
        score->setTextf("%s", localeFormatNumber64(saved.score, number, sizeof(number)));
    }
    Object* dialog = dialogState ? dialogState->dialog() : nullptr;
    if (uiDialog* difficulty = dialog
            ? static_cast<uiDialog*>(Object::find(dialog, &uiDialog::s_type, "...DifficultySelect", 0))
            : nullptr) {
        static const char* const kEffects[4] = {"DiffEasy", "DiffNormal", "DiffExpert", "DiffChallenge"};
        difficulty->stopEffectTag("Difficulty", 0);
        if (adventure && saved.difficulty >= 0 && saved.difficulty <= 3)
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
    Client::s_send(MSG_LOAD_GAME, mode);
    // Every screen pushed under the question goes (the menus it was asked
    // from, or the map): the continued game's screens begin afresh.
    for (int depth = machine->stackDepth(); depth > 0; --depth)
        machine->queuePopState(status);
    client->resuming = true;
    static const char* const kTransitions[GMK_COUNT] = {
        "MainMenuTransToAdventure", "MainMenuTransToGauntlet", "MainMenuTransToSurvival", "MainMenuTransToPractice"};
    machine->queueSetState(kTransitions[gameModeValid(mode) ? gameModeKindOf(mode) : GMK_ADVENTURE], status);
    return 1;
}

// The loaded game's records are bound by now. One saved between two levels
// goes on from its stage map, whose "Start" plays the next level; one saved
// in play waits here for the server to take it to its level.
int update_transToContinueGameCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    const gameProgress* progress = client ? client->progress() : nullptr;
    if (!progress || !(progress->playFlags & PF_NO_CHECKPOINT) || *status != S_UPDATE)
        return 0;
    static const char* const kStageMaps[GMK_COUNT] = {
        "StageMap_Adventure", "StageMap_Gauntlet", "StageMap_Survival", "StageMap_Practice"};
    const int mode = client->gameMode;
    const int kind = gameModeValid(mode) ? gameModeKindOf(mode) : GMK_ADVENTURE;
    client->resuming = false;
    client->suspended = false;
    // Nothing stands paused on a stage map.
    Client::s_post(MSG_UNPAUSE);
    machine->queueSetState(
        gameModeIsChallenge(mode, client->difficulty) ? "StageMap_Challenge" : kStageMaps[kind], status);
    return 1;
}

// "Start" on the map of a gauntlet, survival or practice game. The new game
// is saved as soon as it plays, over the mode's saved game: one the player
// was not asked about on the way here (the map came up after "Exit level")
// is offered first.
int command_startMapGameCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    const int mode = client->gameMode;
    if (!client->isGameLoaded() && !gameModeScreens::s_newGameChosen(mode) && client->testSaveGame(mode) == 1) {
        machine->queuePushState("StageMap_ContinueGame", status);
        return 1;
    }
    gameModeScreens::s_setNewGameChosen(-1);
    client->startNextLevel(machine);
    return 1;
}

// "New game" asked on the map: the player chose the map's game over the
// saved one.
int command_newMapGameCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    machine->queuePopState(status);
    if (Client* client = Client::s_client(owner))
        client->startNextLevel(machine);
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
    else if (client)
        client->showGameDialog(true);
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
    gameModeScreens::s_setNewGameChosen(-1);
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

// Leaving a pushed screen for another one pushed in its place. The screen
// left is popped, and the status must say so: reported as the push queued
// last, it would stay drawn as if only covered, answering nothing, over
// whatever came after it.
void popThenPush(StateMachine* machine, int* status, const char* name)
{
    machine->queuePopState(status);
    if (name && *name)
        machine->queuePushState(name, status);
    if (status)
        *status = S_POP;
}

int command_newGameCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    if (!gameModeValid(client->gameMode)) {
        machine->queuePopState(status);
        return 1;
    }
    static const char* const kTransitions[GMK_COUNT] = {
        nullptr, "MainMenuTransToGauntlet", "MainMenuTransToSurvival", "MainMenuTransToPractice"};
    const int kind = gameModeKindOf(client->gameMode);
    // Answered here, the question is not asked again on the map.
    gameModeScreens::s_setNewGameChosen(client->gameMode);
    if (kind == GMK_ADVENTURE) {
        popThenPush(machine, status, "DifficultySelect");
        return 1;
    }
    machine->queuePopState(status);
    client->_selectDifficulty(client->difficulty, kTransitions[kind]);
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
        // Without "Exit level" the shorter panel leaves no empty slot.
        const bool adventure = gameModeIsAdventure(client->gameMode);
        const std::pair<const char*, bool> shown[] = {
            {"...Button_Exit_Level", !adventure}, {"...Panel", !adventure}, {"...Panel_NoExit", adventure}};
        for (const auto& [name, visible] : shown)
            if (Object* widget = Object::find(dialog, &uiWidget::s_type, name, 0))
                static_cast<uiWidget*>(widget)->setVisible(visible ? 1 : 0);
        // A visitor's game is not kept: for them the button only quits.
        if (Object* caption = Object::find(dialog, &uiTextWidget::s_type, "...SaveQuit.Caption", 0))
            static_cast<uiTextWidget*>(caption)->setTranslatedText(canSave(client) ? "MENU_SAVE_QUIT" : "MENU_QUIT");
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
int init_gameMenu_QuitGameCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    client->quitting = true;
    client->saveResult = 0;
    // A visitor's game (web play) is not kept: the program ends at once.
    if (!canSave(client)) {
        client->savePending = false;
        leaveAfterSave(client, machine, status, nullptr);
        return 1;
    }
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
    // The music goes on muffled behind the pause screen.
    snd3dSubsystem::setGroupLowpass(snd3dSubsystem::s_groupMusic, 600.0f);
    if (argument && *argument && **argument)
        machine->queuePushState(*argument, status);
    return 1;
}

int trigger_gameUnpauseCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    Client::s_post(MSG_UNPAUSE);
    snd3dSubsystem::setGroupLowpass(snd3dSubsystem::s_groupMusic, 0.0f);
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
    snd3dSubsystem::setGroupLowpass(snd3dSubsystem::s_groupMusic, 0.0f);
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

// ---- options, cheats and help ----

void cheatCommand(State* state, Client* client)
{
    StateDialog* dialogState = stateDialog(state);
    if (!dialogState)
        return;
    Profile* profile = client ? client->getProfile() : nullptr;
    const int cheater = profile && profile->isCheater() ? 1 : 0;
    dialogState->setCommandVisible("TheCheat", cheater);
    dialogState->setCommandEnabled("TheCheat", cheater);
}

int init_optionsCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    cheatCommand(state, Client::s_client(owner));
    return 1;
}

int update_optionsCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    cheatCommand(state, Client::s_client(owner));
    return State::update_defaultCb(state, machine, owner, status, argument);
}

int init_gameOptionsCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    if (client)
        musicBack(client);
    cheatCommand(state, client);
    return 1;
}

int term_gameOptionsCb(State*, StateMachine*, void*, int*, const char**)
{
    snd3dSubsystem::setGroupVolume(snd3dSubsystem::s_groupMusic, 0.0f, 0.5f);
    return 1;
}

int command_pushArgumentCb(State*, StateMachine* machine, void*, int* status, const char** argument)
{
    if (argument && *argument && **argument)
        machine->queuePushState(*argument, status);
    return 1;
}

int command_enableCheatsCb(State*, StateMachine* machine, void* owner, int* status, const char** argument)
{
    Client* client = Client::s_client(owner);
    if (AppProfile* settings = client ? client->getAppProfile() : nullptr)
        settings->m_cheater = true;
    // The question goes; the switches open in its place.
    popThenPush(machine, status, argument ? *argument : nullptr);
    return 1;
}

void showButtons(State* state, bool doNotShow, bool start)
{
    StateDialog* dialogState = stateDialog(state);
    uiDialog* dialog = dialogState ? dialogState->dialog() : nullptr;
    const struct {
        const char* path;
        bool shown;
    } buttons[] = {{"...Button_DoNotShow", doNotShow}, {"...Button_Continue", !start}, {"...Button_Start", start}};
    for (const auto& b : buttons)
        if (Object* widget = dialog ? Object::find(dialog, &uiWidget::s_type, b.path, 0) : nullptr)
            static_cast<uiWidget*>(widget)->setVisible(b.shown ? 1 : 0);
}

int init_instructionsCb(State* state, StateMachine*, void*, int*, const char**)
{
    showButtons(state, false, false);
    return 1;
}

int init_instructionsStartGameCb(State* state, StateMachine*, void*, int*, const char**)
{
    showButtons(state, true, true);
    return 1;
}

// The help before a game shows until it is answered. Without its dialog it
// can be neither seen nor answered: the game starts as "Play" would start it.
int trigger_instructionsShownCb(State* state, StateMachine* machine, void*, int* status, const char** argument)
{
    StateDialog* dialogState = stateDialog(state);
    if ((!dialogState || !dialogState->dialog()) && argument && *argument && **argument)
        machine->queueSetState(*argument, status);
    return 1;
}

int command_doNotShowCb(State*, StateMachine* machine, void* owner, int* status, const char** argument)
{
    if (Client* client = Client::s_client(owner))
        client->setProfileInt("DontShowHelp", 1);
    if (argument && *argument && **argument)
        machine->queueSetState(*argument, status);
    return 1;
}

int command_muteToggleCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    StateDialog* dialogState = stateDialog(state);
    uiDialog* dialog = dialogState ? dialogState->dialog() : nullptr;
    AppProfile* settings = client ? client->getAppProfile() : nullptr;
    Object* label = dialog ? Object::find(dialog, &uiTextWidget::s_type, "...Button_Mute.Text", 0) : nullptr;
    if (!settings || !label)
        return 1;
    settings->setMute(!settings->m_mute);
    static_cast<uiTextWidget*>(label)->setTranslatedText(settings->m_mute ? "Turn Sound On" : "Turn Sound Off");
    return 1;
}

// The web game's menu: the in-game menu with the sound switch's label.
int init_gameMenuWebCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    init_gameMenuCb(state, machine, owner, status, argument);
    Client* client = Client::s_client(owner);
    StateDialog* dialogState = stateDialog(state);
    uiDialog* dialog = dialogState ? dialogState->dialog() : nullptr;
    AppProfile* settings = client ? client->getAppProfile() : nullptr;
    Object* label = dialog ? Object::find(dialog, &uiTextWidget::s_type, "...Button_Mute.Text", 0) : nullptr;
    if (settings && label)
        static_cast<uiTextWidget*>(label)->setTranslatedText(settings->m_mute ? "Turn Sound On" : "Turn Sound Off");
    return 1;
}

// A game from a web page: a temporary player when there is none, the
// adventure at Medium.
int command_playWebCb(State*, StateMachine* machine, void* owner, int* status, const char** argument)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    if (!client->getProfile()) {
        static const uint32_t kTemp[] = {'T', 'E', 'M', 'P', 0};
        ProfileList* list = client->getProfileList();
        if (Profile* temp = list ? list->createTemporaryProfile(kTemp) : nullptr)
            client->setProfile(temp, 1);
    }
    client->gameMode = client->modeOfKind(0);
    client->difficulty = 1;
    if (argument && *argument)
        machine->queueSetState(*argument, status);
    if (gameApplication_Zarvo* app = dynamic_cast<gameApplication_Zarvo*>(Application::instance()))
        app->onWebPlay();
    return 1;
}

// Leaving a menu page: in a game the way out is the main menu.
int signOut(void* owner, StateMachine* machine, int* status, int pops, const char* setFirst)
{
    Client* client = Client::s_client(owner);
    if (client && client->inGame) {
        machine->queueSetState("TransToMainMenu", status);
        return 1;
    }
    if (setFirst)
        machine->queueSetState(setFirst, status);
    for (int i = 0; i < pops; ++i)
        machine->queuePopState(status);
    return 1;
}

int command_signOutOptions(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    return signOut(owner, machine, status, 2, nullptr);
}

int command_signOutCheats(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    return signOut(owner, machine, status, 3, nullptr);
}

int command_signOutInstructions(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    signOut(owner, machine, status, 1, "HelpOptions");
    Client* client = Client::s_client(owner);
    return client && client->inGame ? 1 : 0;
}

int command_signOutCredits(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    signOut(owner, machine, status, 2, nullptr);
    return 0;
}

int command_signOutHelpOptions(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    signOut(owner, machine, status, 1, nullptr);
    return 0;
}

int command_signOutLeaderboards(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    machine->queueSetState(client && client->inGame ? "TransToMainMenu" : "MainMenu", status);
    return 0;
}

// ---- saving and quitting ----

// A visitor's temporary player (web play) keeps nothing.
bool canSave(Client* client)
{
    return client && client->getProfile() && !client->getProfile()->m_temporary;
}

// → 1 when the game's save there cannot be read (another user's): the
// game is not saved over it.
bool saveUnreadable(Client* client)
{
    return client && gameServices::s_saveGameUnreadable(client->index(), client->gameMode);
}

// What leaving keeps of the game.
const char* quitHint(Client* client)
{
    if (!canSave(client))
        return "QUIT_HINT_VISITOR";
    return saveUnreadable(client) ? "QUIT_HINT_UNREADABLE" : "QUIT_HINT";
}

// The game goes; quitting also ends the program.
void leaveAfterSave(Client* client, StateMachine* machine, int* status, const char* next)
{
    if (client->quitting) {
        client->inGame = false;
        client->enClientLocalFull::onCommand("Quit");
        return;
    }
    if (!client->menuOpen)
        machine->queuePopState(status);
    if (next && *next)
        machine->queueSetState(next, status);
}

int command_quitGame(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    Client* client = Client::s_client(owner);
    if (client && client->inGame)
        return StateMachine::pushState(state, machine, owner, status, argument);
    machine->queueSetState("TransToMainMenu", status);
    return 1;
}

int attemptSave(State* state, StateMachine* machine, void* owner, int* status, const char** argument, const char* next)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    // The question said the game is not saved: there is nothing to wait for.
    if (canSave(client) && !saveUnreadable(client))
        return StateMachine::csPopPushState(state, machine, owner, status, argument);
    leaveAfterSave(client, machine, status, next);
    return 1;
}

int command_attemptSaveGameCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    return attemptSave(state, machine, owner, status, argument, "TransToMainMenu");
}

int command_attemptSaveGameQLCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    return attemptSave(state, machine, owner, status, argument, "RestartServer");
}

int command_forceQuitGameCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    if (Client* client = Client::s_client(owner))
        client->quitting = true;
    return command_attemptSaveGameCb(state, machine, owner, status, argument);
}

int command_saveGameStorageDeviceMissingCb(
    State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    if (Client* client = Client::s_client(owner)) {
        client->saveResult = 0;
        client->savePending = true;
    }
    machine->queuePopState(status);
    return StateMachine::csPopPushState(state, machine, owner, status, argument);
}

int init_saveGameCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    client->saveResult = 0;
    client->savePending = canSave(client);
    if (client->savePending)
        Client::s_post(MSG_SAVE_GAME_ASYNC, client->gameMode);
    return 1;
}

int update_saveGameCb(State*, StateMachine* machine, void* owner, int* status, const char** argument)
{
    Client* client = Client::s_client(owner);
    if (!client || client->savePending)
        return 0;
    if (client->saveResult != 0) {
        machine->queueSetState("SaveGameError", status);
        return 1;
    }
    leaveAfterSave(client, machine, status, argument ? *argument : nullptr);
    return 1;
}

// The cause the failed save names: a save there that cannot be read, or
// most likely the room on the device.
int init_saveGameErrorCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    StateDialog* dialogState = stateDialog(state);
    uiDialog* dialog = dialogState ? dialogState->dialog() : nullptr;
    if (uiTextWidget* hint = dialog ? textIn(dialog, "...Text_Hint") : nullptr)
        hint->setTranslatedText(
            client && client->saveResult == SAVE_UNREADABLE ? "SAVE_ERROR_UNREADABLE_HINT" : "SAVE_ERROR_HINT");
    return 1;
}

int command_saveGameErrorCb(State*, StateMachine* machine, void* owner, int* status, const char** argument)
{
    if (Client* client = Client::s_client(owner))
        leaveAfterSave(client, machine, status, argument ? *argument : nullptr);
    return 1;
}

int command_smDontQuitCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    if (Client* client = Client::s_client(owner))
        client->quitting = false;
    return StateMachine::popState(state, machine, owner, status, argument);
}

int command_gameDontQuitCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    if (Client* client = Client::s_client(owner))
        client->quitting = false;
    return command_gameUnpauseCb(state, machine, owner, status, argument);
}

// A visitor's game (web play), or one whose save cannot be read, is not
// saved: the question says so.
int init_quitGameCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    StateDialog* dialogState = stateDialog(state);
    uiDialog* dialog = dialogState ? dialogState->dialog() : nullptr;
    if (uiTextWidget* hint = dialog ? textIn(dialog, "...Text_Hint") : nullptr)
        hint->setTranslatedText(quitHint(Client::s_client(owner)));
    return 1;
}

// ---- leaving a game with its screens unwound ----

// The screens of a game left from its menu stay pushed under the one that
// leaves (the paused play, the menu, its options): set over them, the next
// screen would leave them drawn, answering nothing, under every later game.
// Such a leave starts the machine again, which ends each of them, and the
// machine begins again at the screen named here.
const char* g_beginAt = nullptr;

// The entry state: the title at the start, else where a restart goes.
int update_beginMenusCb(State*, StateMachine* machine, void*, int* status, const char**)
{
    const char* next = g_beginAt ? g_beginAt : "Title";
    g_beginAt = nullptr;
    machine->queueSetState(next, status);
    return 1;
}

// The game's server is gone; the main menu follows, with whatever the game
// left pushed ended first.
int update_toMainMenuCb(State*, StateMachine* machine, void*, int* status, const char**)
{
    if (machine->stackDepth() > 0) {
        g_beginAt = "MainMenu";
        machine->reset();
        return 0;
    }
    machine->queueSetState("MainMenu", status);
    return 1;
}

// Leaving a level of a gauntlet, survival or practice game (saved first):
// the restarted menus begin a new game of that mode on its map selection.
int init_restartServerCb(State*, StateMachine*, void* owner, int*, const char**)
{
    static const char* const kBegin[GMK_COUNT] = {
        "MainMenuTransToAdventure", "MainMenuTransToGauntlet", "MainMenuTransToSurvival", "MainMenuTransToPractice"};
    Client* client = Client::s_client(owner);
    g_beginAt = client && gameModeValid(client->gameMode) ? kBegin[gameModeKindOf(client->gameMode)] : "MainMenu";
    return 1;
}

int command_returnZeroCb(State*, StateMachine*, void*, int*, const char**)
{
    return 0;
}

int returnOneCb(State*, StateMachine*, void*, int*, const char**)
{
    return 1;
}

const StateFunctionRegistrar g_callbacks[] = {
    {"gameClientLocal_Zarvo::init_mainMenuCb", init_mainMenuCb},
    {"gameClientLocal_Zarvo::update_mainMenuCb", update_mainMenuResumeCb},
    {"gameClientLocal_Zarvo::init_rateAppCb", init_rateAppCb},
    {"gameClientLocal_Zarvo::command_rateAppCb", command_rateAppCb},
    {"gameClientLocal_Zarvo::update_resumeGameCb", update_resumeGameCb},
    {"gameClientLocal_Zarvo::init_continueGameCb", init_continueGameCb},
    {"gameClientLocal_Zarvo::command_continueGameCb", command_continueGameCb},
    {"gameClientLocal_Zarvo::command_signOutContinue", command_popTwiceCb},
    {"gameClientLocal_Zarvo::command_startMapGameCb", command_startMapGameCb},
    {"gameClientLocal_Zarvo::command_newMapGameCb", command_newMapGameCb},
    {"gameClientLocal_Zarvo::update_continueSavedGameCb", command_continueGameCb},
    {"gameClientLocal_Zarvo::update_transToContinueGameCb", update_transToContinueGameCb},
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
    {"gameClientLocal_Zarvo::command_newGameCb", command_newGameCb},
    {"gameClientLocal_Zarvo::command_saveGameCorruptNewGame", command_newGameCb},
    {"gameClientLocal_Zarvo::update_saveGameCorruptTestCb", command_newGameCb},
    {"gameClientLocal_Zarvo::init_gameMenuCb", init_gameMenuCb},
    {"gameClientLocal_Zarvo::update_gameMenuCb", update_gameMenuCb},
    {"gameClientLocal_Zarvo::command_gamePauseCb", command_gamePauseCb},
    {"gameClientLocal_Zarvo::init_gamePausedCb", init_gamePausedCb},
    {"gameClientLocal_Zarvo::init_gameMenu_QuitGameCb", init_gameMenu_QuitGameCb},
    {"gameClientLocal_Zarvo::trigger_gameUnpauseCb", trigger_gameUnpauseCb},
    {"gameClientLocal_Zarvo::command_gameUnpauseCb", command_gameUnpauseCb},
    {"gameClientLocal_Zarvo::command_quitLevelCb", command_quitLevelCb},
    {"gameClientLocal_Zarvo::update_highScoreTestCb", update_highScoreTestCb},
    {"gameClientLocal_Zarvo::init_optionsCb", init_optionsCb},
    {"gameClientLocal_Zarvo::init_statisticsCb", init_statisticsCb},
    {"gameClientLocal_Zarvo::update_optionsCb", update_optionsCb},
    {"gameClientLocal_Zarvo::init_gameOptionsCb", init_gameOptionsCb},
    {"gameClientLocal_Zarvo::term_gameOptionsCb", term_gameOptionsCb},
    {"gameClientLocal_Zarvo::init_cheatsCb", returnOneCb},
    {"gameClientLocal_Zarvo::command_enableCheatsDialogCb", command_pushArgumentCb},
    {"gameClientLocal_Zarvo::command_enableCheatsCb", command_enableCheatsCb},
    {"gameClientLocal_Zarvo::init_controlsCb", State::update_defaultCb},
    {"gameClientLocal_Zarvo::init_instructionsCb", init_instructionsCb},
    {"gameClientLocal_Zarvo::init_instructionsStartGameCb", init_instructionsStartGameCb},
    {"gameClientLocal_Zarvo::command_doNotShowCb", command_doNotShowCb},
    {"gameClientLocal_Zarvo::trigger_instructionsShownCb", trigger_instructionsShownCb},
    {"gameClientLocal_Zarvo::command_muteToggleCb", command_muteToggleCb},
    {"gameClientLocal_Zarvo::init_gameMenuWebCb", init_gameMenuWebCb},
    {"gameClientLocal_Zarvo::command_playWebCb", command_playWebCb},
    {"gameClientLocal_Zarvo::command_saveGameStorageDeviceMissingCb", command_saveGameStorageDeviceMissingCb},
    {"gameClientLocal_Zarvo::command_signOutOptions", command_signOutOptions},
    {"gameClientLocal_Zarvo::command_signOutEnableCheats", command_signOutCheats},
    {"gameClientLocal_Zarvo::command_signOutCheats", command_signOutCheats},
    {"gameClientLocal_Zarvo::command_signOutInstructions", command_signOutInstructions},
    {"gameClientLocal_Zarvo::command_signOutControls", command_signOutInstructions},
    {"gameClientLocal_Zarvo::command_signOutCredits", command_signOutCredits},
    {"gameClientLocal_Zarvo::command_signOutHelpOptions", command_signOutHelpOptions},
    {"gameClientLocal_Zarvo::command_signOutLeaderboards", command_signOutLeaderboards},
    {"gameClientLocal_Zarvo::command_signOutAchievements", command_signOutLeaderboards},
    {"gameClientLocal_Zarvo::command_quitGame", command_quitGame},
    {"gameClientLocal_Zarvo::command_attemptSaveGameCb", command_attemptSaveGameCb},
    {"gameClientLocal_Zarvo::command_attemptSaveGameQLCb", command_attemptSaveGameQLCb},
    {"gameClientLocal_Zarvo::command_forceQuitGameCb", command_forceQuitGameCb},
    {"gameClientLocal_Zarvo::init_saveGameCb", init_saveGameCb},
    {"gameClientLocal_Zarvo::update_saveGameCb", update_saveGameCb},
    {"gameClientLocal_Zarvo::command_saveGameErrorCb", command_saveGameErrorCb},
    {"gameClientLocal_Zarvo::command_smDontQuitCb", command_smDontQuitCb},
    {"gameClientLocal_Zarvo::command_gameDontQuitCb", command_gameDontQuitCb},
    {"gameClientLocal_Zarvo::init_quitGameCb", init_quitGameCb},
    {"gameClientLocal_Zarvo::init_saveGameErrorCb", init_saveGameErrorCb},
    {"gameClientLocal_Zarvo::update_beginMenusCb", update_beginMenusCb},
    {"gameClientLocal_Zarvo::update_toMainMenuCb", update_toMainMenuCb},
    {"gameClientLocal_Zarvo::init_restartServerCb", init_restartServerCb},
    {"gameClientLocal_Zarvo::command_selectStorageDeviceCb", returnOneCb},
    {"gameClientLocal_Zarvo::command_storageDeviceMissingCb", command_returnZeroCb},
};

}  // namespace

void gameClientLocal_Zarvo::s_linkMenu()
{
    (void)g_callbacks;
}
