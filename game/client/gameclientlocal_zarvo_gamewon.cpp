// The end of a won game: the win is counted, the player continues at the
// next difficulty or finishes with the lives bonus, the rank and the
// high-score table.
#include "game/client/gameclientlocal_zarvo.h"

#include <cstdio>

#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/log.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gameclientflow.h"
#include "game/client/gameclientlocal_zarvo_modes.h"
#include "game/client/uistagemap.h"
#include "game/profile/zarvo1profile.h"
#include "game/profile/zarvogamemode.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemessage.h"
#include "game/shared/gamemode.h"
#include "game/shared/gameservices.h"

namespace {

typedef gameClientLocal_Zarvo Client;
using namespace gameClientFlow;

// Per level set and difficulty (Easy, Medium, Hard, challenge): the
// "General" statistic counting won games and the achievement for one.
const int kWonStatistic[3][4] = {{3, 4, 5, 6}, {7, 8, 9, 10}, {11, 12, 13, 14}};
const int kWonAchievement[3][4] = {{3, 7, 9, 10}, {12, 13, 14, 15}, {20, 21, 22, 23}};

// A game closed on its victory resumes from the save of its won last level
// and comes back here: its win counts once. → true, and the game marked
// counted, the first time.
bool firstWinOfGame(Zarvo1_Adventure* adventure, const gameProgress* progress, int difficulty)
{
    if (!adventure || !progress)
        return true;
    if (adventure->isWonGame(progress->gameNumber, difficulty)) {
        logInfo("gameClientLocal_Zarvo: game %d's win at difficulty %d was counted already.\f", progress->gameNumber,
            difficulty);
        return false;
    }
    adventure->m_wonGame = progress->gameNumber;
    adventure->m_wonGameDifficulty = difficulty;
    adventure->m_wonGameBonus = false;
    return true;
}

int init_gameOverWinCb(State*, StateMachine* machine, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 0;
    Zarvo1_Profile* settings = dynamic_cast<Zarvo1_Profile*>(client->getAppProfile());
    const int set = client->levelSet();
    const int difficulty = client->difficulty;
    bool unlocked = false;
    if (settings && set >= 0 && set < 3 && difficulty >= 0 && difficulty <= 3) {
        Zarvo1_Adventure* adventure =
            dynamic_cast<Zarvo1_Adventure*>(settings->modeRecord(set, Zarvo_Profile::RK_ADVENTURE));
        if (firstWinOfGame(adventure, client->progress(), difficulty)) {
            char key[8];
            snprintf(key, sizeof(key), "S%d", kWonStatistic[set][difficulty]);
            settings->changeStatistic("General", key, 1.0, 0);
        }
        awardAchievement(client, kWonAchievement[set][difficulty]);
        Zarvo1_Challenge* challenge =
            dynamic_cast<Zarvo1_Challenge*>(settings->modeRecord(set, Zarvo_Profile::RK_CHALLENGE));
        if (difficulty == 2 && challenge && !challenge->m_unlock) {
            challenge->m_unlock = true;
            machine->queuePushState("Client_GameWin_Challenge_Unlocked", nullptr);
            unlocked = true;
        }
        // The next game of each difficulty starts from the first stage, and
        // not at a level left earlier in the finished game.
        if (client->progress()) {
            if (adventure) {
                for (int32_t& stage : adventure->m_progressStage)
                    stage = 1;
                adventure->m_resume = false;
            }
            if (challenge)
                challenge->m_progressStage = 1;
        }
    }
    if (!unlocked)
        Client::s_send(MSG_GAME_WIN_CONTINUE);
    return 0;
}

int command_gameWin_ChallengeUnlockedCb(State*, StateMachine* machine, void*, int* status, const char**)
{
    Client::s_send(MSG_GAME_WIN_CONTINUE);
    machine->queuePopState(status);
    return 1;
}

// The next difficulty the player is offered, by the difficulty just won.
const char* const kNextDifficulty[3][2] = {{"DiffNormal", "GAMEWIN_NEXT_MEDIUM"}, {"DiffExpert", "GAMEWIN_NEXT_HARD"},
    {"DiffChallenge", "GAMEWIN_NEXT_CHALLENGE"}};

int init_gameWin_ContinueCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    uiDialog* dialog = dialogOf(state);
    if (!client || !dialog)
        return 1;
    dialog->stopEffectTag("GameWinDifficulty", 1);
    const int difficulty = client->difficulty;
    if (difficulty >= 0 && difficulty <= 2) {
        dialog->playEffect(kNextDifficulty[difficulty][0], "GameWinDifficulty");
        if (uiTextWidget* text = findText(dialog, "...Text_Next"))
            text->setTranslatedText(kNextDifficulty[difficulty][1]);
    }
    return 1;
}

// The stage map of the new difficulty (the challenge's after Hard) comes up
// at its first level, which the server is told; the player plays on from it.
int command_gameWin_ContinueCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    const bool wasChallenge = client->difficulty == 3;
    if (client->difficulty < 3)
        ++client->difficulty;
    Client::s_send(MSG_CONTINUE_DIFFICULTY, client->difficulty);
    uiDialog* previous = client->modeDialog(Client::DLG_STAGE_MAP);
    if (!previous || !gameModeScreens::s_stageMap()) {
        machine->queueSetState("Client_GameWin_Continue_HudExit", status);
        return 1;
    }
    const int set = gameModeLevelSet(client->gameMode);
    const char* global = Client::s_stageMapGlobal(set, client->difficulty == 3);
    if (!gvFile::globalValuePtr(global)) {
        gameServices::s_saveGameExists(client->index(), client->gameMode);
        machine->queueSetState("TransToMainMenu", status);
        return 0;
    }
    // Loaded before the old one goes: from Easy to Medium both are one file,
    // kept alive between.
    uiDialog* next = client->loadGlobalDialog(global);
    if (uiHierarchy* ui = client->hierarchy())
        if (const char* path = Client::s_globalPath(Client::s_stageMapGlobal(set, wasChallenge)))
            ui->unloadDialog(path);
    client->setModeDialog(Client::DLG_STAGE_MAP, next);
    uiStageMap* map = gameModeScreens::s_attachStageMap(client, next);
    if (!map) {
        logWarning("gameClientLocal_Zarvo::_initGameClient(): Invalid stage map type.\f");
        machine->queueSetState("TransToMainMenu", status);
        return 1;
    }
    map->beginSelect(client->difficulty, 1, 1);
    const int stage = map->getSelectedStage(), level = map->getSelectedLevel();
    Client::s_send(MSG_SET_STAGE, stage, level);
    logInfo("gameClientLocal_Zarvo::command_gameWin_ContinueCb(): the %s's stage map at stage %d, level %d.\f",
        client->difficulty == 3 ? "challenge" : "adventure", stage, level);
    machine->queueSetState("Client_GameWin_Continue_HudExit", status);
    return 1;
}

const StateFunctionRegistrar g_callbacks[] = {
    {"gameClientLocal_Zarvo::init_gameOverWinCb", init_gameOverWinCb},
    {"gameClientLocal_Zarvo::command_gameWin_ChallengeUnlockedCb", command_gameWin_ChallengeUnlockedCb},
    {"gameClientLocal_Zarvo::init_gameWin_ContinueCb", init_gameWin_ContinueCb},
    {"gameClientLocal_Zarvo::command_gameWin_ContinueCb", command_gameWin_ContinueCb},
};

}  // namespace

void gameClientFlow::linkGameWon()
{
    (void)g_callbacks;
}
