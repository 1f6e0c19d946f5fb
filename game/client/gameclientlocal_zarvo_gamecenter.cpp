// The Game Center panel of the main menu, signing in, making or linking a
// player for the signed-in one, and the leaderboard screen, which the game
// draws itself from what the local Game Center holds.
#include "game/client/gameclientlocal_zarvo.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/client/statedialog.h"
#include "engine/common/str.h"
#include "engine/platform/application.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/localeinfo.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/gamecenterlocal.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "engine/runtime/profilenames.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uilist.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gameclientlocal_zarvo_gamecenter.h"
#include "game/profile/zarvo1profile.h"

namespace {

typedef gameClientLocal_Zarvo Client;

// The isA check is what makes the cast valid. A null state or one of another kind gives null, so
// callers must test the result.
StateDialog* stateDialogOf(State* state)
{
    return (state && state->isA(StateDialog::s_typeName)) ? static_cast<StateDialog*>(state) : nullptr;
}

// A null root gives null instead of a search, so the result can go straight into show() and
// lookups can be nested.
uiWidget* part(Object* root, const char* path)
{
    return root ? static_cast<uiWidget*>(Object::find(root, &uiWidget::s_type, path, 0)) : nullptr;
}

// A null widget is ignored, so a dialog that lacks one of the parts still has the others set.
void show(uiWidget* widget, bool shown)
{
    if (widget)
        widget->setVisible(shown ? 1 : 0);
}

// Linked means that Game Center is enabled for the profile and a non-empty player id is stored. It
// does not say that this player is signed in now; s_refresh asks that separately. No profile, or
// one without settings, counts as not linked.
bool isLinked(const Profile* profile)
{
    const AppProfile* settings = profile ? profile->getSettings() : nullptr;
    return settings && settings->m_gcEnabled && settings->m_playerId && *settings->m_playerId;
}

int command_enableGameCenterCb(State*, StateMachine*, void*, int*, const char**)
{
    ps_authenticateGameCenter();
    return 1;
}

// Three outcomes are tried in order: a profile is selected for the signed-in player, the current
// player is linked already, or the state named by the argument is pushed to ask what to do.
int command_gameCenterLoginSuccessCb(State*, StateMachine* machine, void* owner, int* status, const char** argument)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    // Taken before the selection, which may change the current profile. Read afterwards, it would
    // equal the new one and the welcome would never come.
    Profile* before = client->getProfile();
    if (client->selectGameCenterProfile()) {
        // Another player is now playing: the player is told who.
        if (client->getProfile() != before)
            machine->queuePushState("GameCenter_Welcome", status);
        return 1;
    }
    // Reached only when no profile was selected. A player who already has a link gets this event
    // and is not sent on to the argument's state.
    if (isLinked(client->getProfile())) {
        client->onEvent("Command", "GameCenterLoginSuccessNoLink");
        return 1;
    }
    // A missing argument, a null string and an empty string all mean that there is no state to
    // push.
    if (argument && *argument && **argument)
        machine->queuePushState(*argument, status);
    return 1;
}

// The current player took no Game Center name because another player has it.
bool aliasTakenByAnother(Client* client)
{
    GameCenterLocal* manager = ps_getGameCenterManager();
    ProfileList* list = client->getProfileList();
    Profile* current = client->getProfile();
    // An unlinked player, or one who already bears the alias, is settled here. The list is
    // searched only for a linked player whose name differs from the alias.
    if (!manager || !list || !isLinked(current) || ProfileNames::s_utf8(current) == manager->alias())
        return false;
    return ProfileNames::s_heldByAnother(*list, current, manager->alias().c_str());
}

// Back to the menu, by way of the player's name when Game Center's was taken.
void leaveProfileChoice(Client* client, StateMachine* machine, int* status)
{
    // Must run after the profile was created or linked: the check looks at the current player and
    // answers false for an unlinked one.
    if (aliasTakenByAnother(client)) {
        logInfo("gameClientLocal_Zarvo: Game Center's name is another player's; this one plays as \"%s\".\f",
            ProfileNames::s_utf8(client->getProfile()).c_str());
        // Replaces the question's state with the notice; the return after it keeps the pop below
        // from being queued as well.
        machine->queueSetState("GameCenter_Named", status);
        return;
    }
    machine->queuePopState(status);
}

int command_gameCenterCreateCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    // Only a success goes through the name check. Without a client, or when creating fails, the
    // state is simply popped.
    if (client && client->createGameCenterProfile(1)) {
        leaveProfileChoice(client, machine, status);
        return 1;
    }
    machine->queuePopState(status);
    return 1;
}

int command_gameCenterLinkCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (client && client->linkGameCenterProfile(1)) {
        leaveProfileChoice(client, machine, status);
        return 1;
    }
    machine->queuePopState(status);
    return 1;
}

void replaceAll(std::string& text, const std::string& mark, const std::string& value)
{
    // The search goes on behind the inserted value, so a value that contains the mark cannot loop.
    // With mark "{name}" and value "a{name}", the text "{name}!" becomes "a{name}!" and the search
    // resumes at 7, past the inserted mark. The mark must not be empty, as an empty one is found
    // at every position.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
}

// The notice's text: the translated key with Game Center's name and the
// current player's put in.
int showNotice(State* state, void* owner, const char* key)
{
    Client* client = Client::s_client(owner);
    StateDialog* dialogState = stateDialogOf(state);
    uiDialog* dialog = dialogState ? dialogState->dialog() : nullptr;
    GameCenterLocal* manager = ps_getGameCenterManager();
    Object* widget = dialog ? Object::find(dialog, &uiTextWidget::s_type, "...Text", 0) : nullptr;
    StringTable* strings = Application::stringTable();
    // If anything needed is missing, the dialog keeps the text it has.
    if (!client || !widget || !manager || !strings)
        return 1;
    char* format = strToUtf8(strings->translate(key));
    // A std::string must not be built from null, hence the fallback. It holds its own copy, so the
    // converted buffer can be freed before the marks are replaced.
    std::string text = format ? format : "";
    memFree(MEM_MAIN, format);
    replaceAll(text, "{alias}", manager->alias());
    replaceAll(text, "{name}", ProfileNames::s_utf8(client->getProfile()));
    // Shown as it is: names are no text keys.
    static_cast<uiTextWidget*>(widget)->setTextf("%s", text.c_str());
    return 1;
}

int init_gameCenterNamedCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    return showNotice(state, owner, "GAMECENTER_NAMED");
}

int init_gameCenterWelcomeCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    return showNotice(state, owner, "GAMECENTER_WELCOME");
}

int update_gameCenterProfileCreateCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    StateDialog* dialogState = stateDialogOf(state);
    Profile* profile = client ? client->getProfile() : nullptr;
    if (!profile || !dialogState)
        return 0;
    // Set both ways every frame: the state and its dialog outlive this
    // question, and a button left disabled would stay so for every player.
    char* name = strToUtf8(profile->getProfileName());
    // A name that matches the alias gives false: Create is disabled and the question becomes the
    // link-only one. A name that could not be converted counts as different, so Create stays on
    // offer.
    const bool create = !(name && ps_isGameCenterAlias(name));
    memFree(MEM_MAIN, name);
    dialogState->setCommandEnabled("Create", create ? 1 : 0);
    // A player who already has Game Center's name is not offered another.
    if (uiDialog* dialog = dialogState->dialog())
        if (Object* question = Object::find(dialog, &uiTextWidget::s_type, "...Text_Question", 0))
            static_cast<uiTextWidget*>(question)->setTranslatedText(
                create ? "GAMECENTER_PROFILE_QUESTION" : "GAMECENTER_PROFILE_QUESTION_LINK");
    return 0;
}

int command_showGameCenterLeaderboardsCb(State*, StateMachine*, void*, int*, const char**)
{
    ps_showGameCenterLeaderboard(Zarvo1_Profile::s_leaderboard(2));
    return 1;
}

int command_writeAppReviewCb(State*, StateMachine* machine, void*, int* status, const char** argument)
{
    // The argument is the address pattern into which the product number is printed. Without one
    // nothing is opened, but the state is popped all the same.
    if (argument && *argument && **argument) {
        char url[256];
        std::snprintf(url, sizeof(url), *argument, ps_getStoreProductNumber());
        ps_openURL(url);
    }
    machine->queuePopState(status);
    return 1;
}

// The text must not be null. It goes through "%s" so that a percent sign in a name is not read as
// a format.
void setText(Object* root, const char* path, const char* text)
{
    if (Object* widget = root ? Object::find(root, &uiTextWidget::s_type, path, 0) : nullptr)
        static_cast<uiTextWidget*>(widget)->setTextf("%s", text);
}

// The rows of the shown leaderboard, best first, and what the player holds.
int init_gameCenterLeaderboardCb(State* state, StateMachine*, void*, int*, const char**)
{
    StateDialog* dialogState = stateDialogOf(state);
    uiDialog* dialog = dialogState ? dialogState->dialog() : nullptr;
    GameCenterLocal* manager = ps_getGameCenterManager();
    if (!dialog || !manager)
        return 1;
    uiList* list = static_cast<uiList*>(Object::find(dialog, &uiList::s_type, "...Scores.List", 0));
    // Fetched before the list is checked, because the note for an empty leaderboard depends on the
    // rows even when the dialog has no list.
    const std::vector<GameCenterLocal::Row> rows = manager->leaderboard(manager->shownLeaderboard().c_str());
    if (list) {
        // The rows are only shown: the keys stand on Back, which Return presses.
        list->setFocusable(0);
        if (list->hasFocus())
            list->setFocus(0);
        // The rows are appended below, so without this a second opening of the same dialog would
        // repeat them.
        list->clearItems();
        // Places count from 1, so 0 in own can mean that no row is the player's. With three rows
        // of which the second is local, the items carry 1, 2 and 3, own becomes 2 and that row is
        // selected.
        int place = 0, own = 0;
        for (const GameCenterLocal::Row& row : rows) {
            char score[64], text[256];
            // The increment happens here, once per row; the item's data and own below use the new
            // value.
            std::snprintf(text, sizeof(text), "%d.  %s  %s", ++place, row.alias.c_str(),
                localeFormatNumber64(row.score, score, sizeof(score)));
            // Shown as it is: a player's name is no text key.
            uiListItem* item = list->addItemUtf8("", place, nullptr);
            // The item was added with an empty text, and its direct text children are filled here
            // instead. A null item ends the loop at once.
            for (const ObjectNode* n = item ? item->firstChildNode() : nullptr; n; n = n->next)
                if (n->child && n->child->getType()->isA(&uiTextWidget::s_type))
                    static_cast<uiTextWidget*>(n->child)->setTextf("%s", text);
            // Only the first local row counts, which is the best one as the rows come best first.
            if (row.local && !own)
                own = place;
        }
        // The player's own row stands out as the chosen one.
        if (own)
            list->selectByData(own);
    }
    show(part(dialog, "...Text_Empty"), rows.empty());
    // Only achievements at 100 percent or more count as earned: 100, 40 and 100 give 2.
    int earned = 0;
    for (const auto& held : manager->heldAchievements())
        earned += held.second >= 100.0f ? 1 : 0;
    StringTable* strings = Application::stringTable();
    // The translation must take two integers in this order, the earned count and the total.
    // Without a format the widget is left alone.
    const uint32_t* format = strings ? strings->translate("GAMECENTER_ACHIEVEMENTS") : nullptr;
    if (Object* text = Object::find(dialog, &uiTextWidget::s_type, "...Text_Achievements", 0))
        if (format)
            static_cast<uiTextWidget*>(text)->setTextfW(format, earned, static_cast<int>(Zarvo1_Profile::ACHIEVEMENTS));
    // Signed out, the text is cleared, so no earlier player's name stays on the screen.
    setText(dialog, "...Text_Player", manager->isAuthenticated() ? manager->alias().c_str() : "");
    return 1;
}

// Each callback is registered under a string, so the string must stay the same when a function is
// renamed, or whatever refers to it by that name loses it.
const StateFunctionRegistrar g_callbacks[] = {
    {"gameClientLocal_Zarvo::command_enableGameCenterCb", command_enableGameCenterCb},
    {"gameClientLocal_Zarvo::command_gameCenterLoginSuccessCb", command_gameCenterLoginSuccessCb},
    {"gameClientLocal_Zarvo::command_gameCenterCreateCb", command_gameCenterCreateCb},
    {"gameClientLocal_Zarvo::command_gameCenterLinkCb", command_gameCenterLinkCb},
    {"gameClientLocal_Zarvo::init_gameCenterNamedCb", init_gameCenterNamedCb},
    {"gameClientLocal_Zarvo::init_gameCenterWelcomeCb", init_gameCenterWelcomeCb},
    {"gameClientLocal_Zarvo::update_gameCenterProfileCreateCb", update_gameCenterProfileCreateCb},
    {"gameClientLocal_Zarvo::command_showGameCenterLeaderboardsCb", command_showGameCenterLeaderboardsCb},
    {"gameClientLocal_Zarvo::command_writeAppReviewCb", command_writeAppReviewCb},
    {"gameClientLocal_Zarvo::init_gameCenterLeaderboardCb", init_gameCenterLeaderboardCb},
};

}  // namespace

void gameCenterPanel::s_refresh(gameClientLocal_Zarvo* client, uiDialog* dialog)
{
    uiWidget* panel = part(dialog, "...GameCenter");
    if (!panel)
        return;
    Profile* profile = client ? client->getProfile() : nullptr;
    // A profile without settings hides the panel here; isLinked() alone would report it as
    // unlinked and offer the login.
    if (!profile || !profile->getSettings() || !ps_isGameCenterAvailable()) {
        show(panel, false);
        return;
    }
    show(panel, true);
    // These flags make exactly one of the four parts visible. Unlinked shows Login; linked and
    // signed in shows LoggedIn; linked but not signed in shows LoggingIn during a login and
    // LoggedOut otherwise.
    const bool linked = isLinked(profile);
    const bool player = linked && ps_isGameCenterPlayer(profile);
    const bool loggingIn = linked && !player && ps_isGameCenterLoggingIn();
    show(part(panel, "...Login"), !linked);
    show(part(panel, "...LoggedIn"), player);
    show(part(panel, "...LoggedOut"), linked && !player && !loggingIn);
    show(part(panel, "...LoggingIn"), loggingIn);
    if (player) {
        // A failed report waits for the next sign-in: not syncing, and not up to date either.
        const bool failed = ps_isGameCenterSyncFailed(profile);
        // Failure takes precedence over syncing, so exactly one of the three sync parts is shown.
        const bool syncing = !failed && ps_isGameCenterSyncing(profile);
        show(part(panel, "...LoggedIn.Syncing"), syncing);
        show(part(panel, "...LoggedIn.SyncComplete"), !syncing && !failed);
        show(part(panel, "...LoggedIn.SyncFailed"), failed);
    }
}

// Does no work when run. A call from another unit makes the linker keep this one, and with it the
// registrations in g_callbacks.
void gameClientLocal_Zarvo::s_linkGameCenter()
{
    (void)g_callbacks;
}

// Like the two handlers below, it ignores the message's content and only raises a command, leaving
// the reaction to whatever handles that command.
void gameClientLocal_Zarvo::onGameCenterAuthenticated(enMessage*)
{
    onEvent("Command", "GameCenterLoginChanged");
}

void gameClientLocal_Zarvo::onGameCenterAuthError(enMessage*)
{
    onEvent("Command", "GameCenterLoginFailed");
}

void gameClientLocal_Zarvo::onGameCenterAuthDone(enMessage*)
{
    onEvent("Command", "GameCenterLoginSuccess");
}
