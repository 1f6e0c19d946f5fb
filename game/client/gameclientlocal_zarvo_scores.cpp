// The high-score and rank steps of the level flow: a finished game's score
// goes into the player's own table, a new rank is announced.
#include "game/client/gameclientlocal_zarvo.h"

#include "engine/client/statedialog.h"
#include "engine/platform/localeinfo.h"
#include "engine/runtime/gamecenterlocal.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uisprite.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gameclientflow.h"
#include "game/client/gameclientscores.h"
#include "game/profile/gamehighscores.h"
#include "game/profile/gamerank.h"
#include "game/profile/zarvo1profile.h"
#include "game/profile/zarvogamemode.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemessage.h"
#include "game/shared/gamemode.h"

namespace {

// State callbacks run the steps after a game or a level, each finding the client through the owner
// pointer and doing nothing much without one. The high-score test submits the score and leaves the
// result in the client's newHighScoreRank, which its update reads once the pushed screen has
// returned. The rank test compares the lifetime score with m_rankScore, and the rank-up screen
// moves m_rankScore forward, so the test must run before that screen. Changes to a player's
// settings are saved in the callback that makes them or that called for them.
typedef gameClientLocal_Zarvo Client;
using namespace gameClientFlow;

// A won game's high-score test ends it: marked with its entry, so the
// player's file that holds the entry says a save of the game is over.
void endWonGame(Client* client, const gameProgress* progress)
{
    // Settings of another type give null here, and the game is then left unmarked.
    Zarvo1_Profile* settings = dynamic_cast<Zarvo1_Profile*>(client->getAppProfile());
    const int set = client->levelSet();
    if (!settings || set < 0 || set > 2)
        return;
    // Changes the record in memory only; init_highScoreTestCb saves it together with the score
    // entry.
    if (auto* adventure = dynamic_cast<Zarvo1_Adventure*>(settings->modeRecord(set, Zarvo_Profile::RK_ADVENTURE)))
        adventure->endWonGame(progress->gameNumber, client->difficulty);
}

int init_highScoreTestCb(State*, StateMachine* machine, void* owner, int*, const char** argument)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    gameClientScores* scores = gameClientScores::s_of(client);
    const gameProgress* progress = client->progress();
    // Only the adventure modes submit a score here. Other modes skip to the save below.
    if (progress && gameModeIsAdventure(client->gameMode)) {
        client->bindCurrentProfile();
        endWonGame(client, progress);
        if (scores)
            client->newHighScoreRank = scores->highScores()->submitScore(client->index(), client->score(), progress);
        // The leaderboard depends on the level set alone, and the score is sent whatever place the
        // local table gave it.
        if (Profile* player = client->getProfile())
            if (client->score())
                player->submitScore(Zarvo1_Profile::s_leaderboard(client->levelSet()), client->score()->score);
    }
    // A push from an init is seen by the state's next step, which then
    // waits for the pushed state to return.
    if (progress && client->newHighScoreRank != 0 && argument && *argument)
        machine->queuePushState(*argument, nullptr);
    // Comes after both the mark and the submission, so one write carries the two. Saving between
    // them could leave a file with a finished game but no entry, or the reverse.
    if (Profile* player = client->getProfile())
        player->saveSettings();
    return 1;
}

int update_gameWinHighScoreTestCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    // Until onReturn says the pushed screen is done, the state stays here and queues nothing.
    if (!client || !onReturn(client, status))
        return 0;
    // A rank of 0 means the score earned no place, so the table is skipped and the flow goes to
    // the main menu.
    machine->queueSetState(client->newHighScoreRank != 0 ? "Client_HighScores" : "TransToMainMenu", status);
    return 0;
}

int init_highScoreNewCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    uiDialog* dialog = dialogOf(state);
    if (!client || !dialog || !client->score())
        return 1;
    if (uiTextWidget* text = findText(dialog, "...Final_Score.Text_HighScore")) {
        char number[32];
        localeFormatNumber64(client->score()->score, number, sizeof(number));
        text->showTextUtf8(number);
    }
    return 1;
}

int init_highScoresCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    fillHighScoreTable(client, dialogOf(state));
    if (uiDialog* dialog = dialogOf(state))
        if (uiWidget* button = findWidget(dialog, "...Button_Leaderboards")) {
            // The button needs both the service and a current player who belongs to it; otherwise
            // it is hidden.
            Profile* player = client->getProfile();
            button->setVisible(ps_isGameCenterAvailable() && player && ps_isGameCenterPlayer(player) ? 1 : 0);
        }
    return 1;
}

int command_highScoresCb(State*, StateMachine*, void* owner, int*, const char**)
{
    if (Client* client = Client::s_client(owner))
        client->_finishGame();
    return 1;
}

int command_highScoresClearCb(State* state, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    // Walks the whole list without testing m_enabled, so players hidden by a deletion lose their
    // scores too. Each one is saved separately, since each has its own settings.
    if (ProfileList* list = client->getProfileList())
        for (const ObjectNode* n = list->firstChildNode(); n; n = n->next) {
            Profile* player = dynamic_cast<Profile*>(n->child);
            if (Zarvo1_Profile* settings = player ? dynamic_cast<Zarvo1_Profile*>(player->getSettings()) : nullptr) {
                settings->clearHighScores();
                player->saveSettings();
            }
        }
    // Must follow the loop: the shared table is rebuilt from the players' records, and an earlier
    // rebuild would bring the old entries back.
    if (gameClientScores* scores = gameClientScores::s_of(client))
        scores->highScores()->_rebuildFromProfiles();
    fillHighScoreTable(client, dialogOf(state));
    machine->queuePopState(status);
    return 1;
}

// The rank test after a won game pushes the rank-up screen; the one after
// a level shows it and goes on in either case.
int testRank(Client* client, StateMachine* machine, const char** argument)
{
    // Returns 0 only when it has pushed the rank-up screen, and 1 in all other cases, including
    // missing settings or scores.
    gameClientScores* scores = gameClientScores::s_of(client);
    Zarvo1_Profile* settings = dynamic_cast<Zarvo1_Profile*>(client->getAppProfile());
    if (!settings || !scores)
        return 1;
    gameRankList* ranks = scores->ranks();
    const int64_t total = settings->statistics() ? settings->statistics()->lifetimeScore : 0;
    // m_rankScore is the lifetime score at the last rank-up screen, not at the last game. If it is
    // 900 and the total is now 1500, the ranks for 900 and 1500 are compared; several ranks gained
    // at once still push one screen, for the latest.
    const gameRank* before = ranks->getRankForScore(settings->m_rankScore);
    const gameRank* now = ranks->getRankForScore(total);
    // Tested apart from the change of rank, so a player already at the top asks for the award
    // again on each test.
    if (now && now == ranks->getTopRank())
        awardAchievement(client, 11);
    // Ranks are compared by pointer, which relies on the list returning the same object for the
    // same rank.
    if (now && now != before && argument && *argument) {
        machine->queuePushState(*argument, nullptr);
        return 0;
    }
    return 1;
}

int init_gameWin_TestRankCb(State*, StateMachine* machine, void* owner, int*, const char** argument)
{
    Client* client = Client::s_client(owner);
    // Passes on testRank's result, whereas init_testRankCb drops it and returns 1 either way.
    return client ? testRank(client, machine, argument) : 1;
}

int update_gameWin_TestRankCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client || !onReturn(client, status))
        return 0;
    machine->queueSetState("Client_GameWin_Done_HudExit", status);
    return 1;
}

int init_testRankCb(State*, StateMachine* machine, void* owner, int*, const char** argument)
{
    if (Client* client = Client::s_client(owner))
        testRank(client, machine, argument);
    return 1;
}

int init_rankUpCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    gameClientScores* scores = gameClientScores::s_of(client);
    Zarvo1_Profile* settings = client ? dynamic_cast<Zarvo1_Profile*>(client->getAppProfile()) : nullptr;
    if (!settings || !scores || !settings->statistics())
        return 1;
    const int64_t total = settings->statistics()->lifetimeScore;
    const gameRank* rank = scores->ranks()->getRankForScore(total);
    // Set before the dialog is looked at, and saved at once: the rank counts as announced even if
    // the dialog is missing, and a restart does not announce it again.
    settings->m_rankScore = total;
    if (Profile* player = client->getProfile())
        player->saveSettings();
    uiDialog* dialog = dialogOf(state);
    if (!rank || !dialog)
        return 1;
    if (uiTextWidget* text = findText(dialog, "...Text_Rank"))
        text->setText(rank->m_rank);
    // The rank's m_class serves directly as the name of the icon's animation.
    if (Object* icon = Object::find(dialog, &uiSprite::s_type, "...Rank_Icon", 0))
        static_cast<uiSprite*>(icon)->setAnim(rank->m_class);
    return 1;
}

const StateFunctionRegistrar g_callbacks[] = {
    {"gameClientLocal_Zarvo::init_highScoreTestCb", init_highScoreTestCb},
    {"gameClientLocal_Zarvo::update_gameWinHighScoreTestCb", update_gameWinHighScoreTestCb},
    {"gameClientLocal_Zarvo::init_highScoreNewCb", init_highScoreNewCb},
    {"gameClientLocal_Zarvo::init_highScoresCb", init_highScoresCb},
    {"gameClientLocal_Zarvo::command_highScoresCb", command_highScoresCb},
    {"gameClientLocal_Zarvo::command_highScoresClearCb", command_highScoresClearCb},
    {"gameClientLocal_Zarvo::init_gameWin_TestRankCb", init_gameWin_TestRankCb},
    {"gameClientLocal_Zarvo::update_gameWin_TestRankCb", update_gameWin_TestRankCb},
    {"gameClientLocal_Zarvo::init_testRankCb", init_testRankCb},
    {"gameClientLocal_Zarvo::init_rankUpCb", init_rankUpCb},
};

}  // namespace

// A call from outside gives the linker a reason to keep this object file, and with it the static
// table whose entries register the callbacks by name.
void gameClientFlow::linkScores()
{
    (void)g_callbacks;
}
