// The players' screens (choose, create, restore, delete) and the derived
// figures of the statistics page.
#include "game/client/gameclientlocal_zarvo.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/client/statedialog.h"
#include "engine/common/str.h"
#include "engine/platform/application.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "engine/runtime/profilenames.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uientryfilters.h"
#include "engine/ui/uilist.h"
#include "engine/ui/uitextentry.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gamepercenttext.h"
#include "game/profile/zarvo1profile.h"
#include "game/shared/gameservices.h"

namespace {

typedef gameClientLocal_Zarvo Client;

uiDialog* dialogOf(State* state)
{
    return (state && state->isA(StateDialog::s_typeName)) ? static_cast<StateDialog*>(state)->dialog() : nullptr;
}

StateDialog* stateDialogOf(State* state)
{
    return (state && state->isA(StateDialog::s_typeName)) ? static_cast<StateDialog*>(state) : nullptr;
}

uiList* profileList(State* state)
{
    uiDialog* dialog = dialogOf(state);
    return dialog ? static_cast<uiList*>(Object::find(dialog, &uiList::s_type, "...Profiles.List", 0)) : nullptr;
}

bool isListed(const Profile* profile)
{
    return profile && profile->getSettings() && profile->getSettings()->m_enabled;
}

bool isLinked(const Profile* profile)
{
    const AppProfile* settings = profile ? profile->getSettings() : nullptr;
    return settings && settings->m_gcEnabled && settings->m_playerId && *settings->m_playerId;
}

template <class Visit> void forEachProfile(Client* client, Visit visit)
{
    ProfileList* list = client ? client->getProfileList() : nullptr;
    for (const ObjectNode* node = list ? list->firstChildNode() : nullptr; node; node = node->next)
        if (node->child && node->child->getType()->isA(&Profile::s_type))
            visit(static_cast<Profile*>(node->child));
}

int init_profileManageCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    uiList* list = profileList(state);
    if (!client || !list)
        return 0;
    list->clearItems();
    int listed = 0;
    forEachProfile(client, [&](Profile* profile) {
        if (!isListed(profile))
            return;
        list->addItem(
            profile->getProfileName(), reinterpret_cast<intptr_t>(profile), isLinked(profile) ? "GameCenter" : nullptr);
        ++listed;
    });
    list->selectByData(reinterpret_cast<intptr_t>(client->getProfile()));
    if (StateDialog* dialogState = stateDialogOf(state))
        for (const char* command : {"Confirm", "Cancel", "Delete"})
            dialogState->setCommandEnabled(command, listed > 0 ? 1 : 0);
    return 1;
}

Profile* selectedProfile(State* state)
{
    uiList* list = profileList(state);
    return list ? reinterpret_cast<Profile*>(list->getSelectedData()) : nullptr;
}

int command_profileManageDeleteCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    Client* client = Client::s_client(owner);
    if (!client || !profileList(state))
        return 0;
    client->managedProfile = selectedProfile(state);
    if (client->managedProfile && argument && *argument && **argument)
        machine->queueSetState(*argument, status);
    return 1;
}

int command_profileManageConfirmCb(State* state, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client || !profileList(state))
        return 0;
    if (Profile* profile = selectedProfile(state))
        client->setProfile(profile, 1);
    machine->queuePopState(status);
    return 1;
}

// The name a new player starts with: the default name, numbered past the
// players that have it already. No text is typed on this screen yet.
std::string proposedName(Client* client, bool first)
{
    StringTable* strings = Application::stringTable();
    char* base = strings ? strToUtf8(strings->translate("DEFAULT_PROFILE")) : nullptr;
    const std::string stem = base ? base : "Player";
    memFree(MEM_MAIN, base);
    ProfileList* list = client->getProfileList();
    return (first || !list) ? stem : ProfileNames::s_firstFree(*list, stem.c_str());
}

uiTextEntry* nameEntry(State* state)
{
    uiDialog* dialog = dialogOf(state);
    return dialog ? static_cast<uiTextEntry*>(Object::find(dialog, &uiTextEntry::s_type, "...NameEntry", 0)) : nullptr;
}

// The entry offers a free name the player may keep or type over; the
// first player's is the default name itself.
int init_profileCreateCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    uiTextEntry* entry = nameEntry(state);
    if (!client || !entry)
        return 0;
    const std::string name = proposedName(client, std::strcmp(state->name(), "Profile_Empty") == 0);
    // No focus yet: a keypad opened now would hand back its own empty text
    // before the player saw the name. A tap on the entry opens it with the
    // name in it.
    entry->setTextUtf8(name.c_str());
    return 1;
}

int update_profileCreateCb(State* state, StateMachine*, void*, int*, const char**)
{
    uiTextEntry* entry = nameEntry(state);
    StateDialog* dialogState = stateDialogOf(state);
    if (entry && dialogState)
        dialogState->setCommandEnabled("Confirm", entry->length() > 0 ? 1 : 0);
    return 0;
}

int command_profileCreateConfirmCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    Client* client = Client::s_client(owner);
    ProfileList* list = client ? client->getProfileList() : nullptr;
    uiTextEntry* entry = nameEntry(state);
    const uint32_t* name = entry ? entry->text() : nullptr;
    if (!list || !name || !name[0])
        return 0;
    if (Profile* existing = list->findProfile(name)) {
        client->managedProfile = existing;
        AppProfile* settings = existing->getSettings();
        if (settings && settings->m_enabled) {
            machine->queuePushState("Profile_Duplicate", status);
        } else if (settings) {
            machine->queueSetState("Profile_Restore", status);
        } else {
            // Settings first: a player without them cannot be chosen.
            list->createSettings(existing);
            client->setProfile(existing, 0);
            machine->queueSetState("Profile_Manage", status);
        }
        return 1;
    }
    Profile* profile = list->createProfile(name);
    if (!profile)
        return 0;
    // setProfile, never the plain select: the menus under this screen show
    // the player's name and rank, and are not set up again on the way back.
    // The change of player settles what the client knows of saved games.
    if (argument && *argument && **argument) {
        machine->queueSetState(*argument, status);
        client->setProfile(profile, 0);
    } else {
        client->setProfile(profile, 1);
        machine->queueSetState("Profile_EmptyConfigControls", status);
    }
    return 1;
}

int init_profileNameCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    uiDialog* dialog = dialogOf(state);
    Object* text = dialog ? Object::find(dialog, &uiTextWidget::s_type, "...ProfileName", 0) : nullptr;
    if (!client || !text)
        return 0;
    if (client->managedProfile)
        static_cast<uiTextWidget*>(text)->showText(client->managedProfile->getProfileName());
    return 1;
}

int command_profileRestoreConfirmCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    Profile* profile = client ? client->managedProfile : nullptr;
    if (profile && profile->getSettings()) {
        // Saved at once, as deleting is: a stop before the next save would
        // hide the player again.
        profile->getSettings()->m_enabled = true;
        profile->saveSettings();
    }
    machine->queueSetState("Profile_Manage", status);
    if (profile)
        client->setProfile(profile, 0);
    return 1;
}

int command_profileResetConfirmCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    Profile* profile = client ? client->managedProfile : nullptr;
    ProfileList* list = client ? client->getProfileList() : nullptr;
    // The games saved under the earlier settings go with them, before the
    // player is chosen: a save's result would be kept into the fresh
    // records, and its game offered.
    if (profile && list) {
        gameServices::s_deleteSaveGamesOf(profile);
        list->resetSettings(profile);
    }
    machine->queueSetState("Profile_Manage", status);
    // The fresh settings are bound anew; a player who becomes the current
    // one has the saves refreshed by the change itself.
    if (profile)
        client->setProfile(profile, 1);
    return 1;
}

int command_profileDeleteConfirmCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    Profile* profile = client ? client->managedProfile : nullptr;
    if (profile && profile->getSettings()) {
        // Only hidden: its file stays, and the same name restores it.
        profile->getSettings()->m_enabled = false;
        profile->saveSettings();
    }
    // Only the deleted player stops playing: another player deleted stays
    // out of the way, or the menu would choose the list's first player.
    if (client && (!profile || profile == client->getProfile()))
        client->selectProfile(nullptr, 0);
    machine->queueSetState("Profile_Manage", status);
    return 1;
}

// ---- statistics ----

// The text widget a value callback fills and the current settings, or null.
uiTextWidget* statWidget(void* owner, const char** argument, Zarvo1_Profile** settings)
{
    Client* client = Client::s_client(owner);
    const StateObjectEventArg* arg = argument ? reinterpret_cast<const StateObjectEventArg*>(argument) : nullptr;
    AppProfile* app = client ? client->getAppProfile() : nullptr;
    if (!arg || !arg->object || !arg->object->getType()->isA(&uiTextWidget::s_type) || !app ||
        !app->getType()->isA(&Zarvo1_Profile::s_type))
        return nullptr;
    *settings = static_cast<Zarvo1_Profile*>(app);
    return static_cast<uiTextWidget*>(arg->object);
}

int value_profileCalcShotAccuracyCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    Zarvo1_Profile* settings = nullptr;
    uiTextWidget* text = statWidget(owner, argument, &settings);
    if (!text)
        return 1;
    const int32_t* a = settings->statistics()->accuracy;
    const double shots = a[0];
    const double value = shots > 0 ? std::floor((shots - a[1] - a[2]) * 100.0 / shots) : 0.0;
    gameShowPercent(text, value);
    return 1;
}

int value_profileCalcTreasureAccuracyCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    Zarvo1_Profile* settings = nullptr;
    uiTextWidget* text = statWidget(owner, argument, &settings);
    if (!text)
        return 1;
    const int32_t* t = settings->statistics()->treasure;
    const double caught = double(t[0]) + t[1] + t[2];
    const double value = caught > 0 ? std::floor(caught * 100.0 / (caught + t[3] + t[4] + t[5])) : 0.0;
    gameShowPercent(text, value);
    return 1;
}

int value_profileCalcNemesisInitCb(State* state, StateMachine*, void* owner, int*, const char** argument)
{
    Zarvo1_Profile* settings = nullptr;
    uiTextWidget* text = statWidget(owner, argument, &settings);
    if (!text)
        return 1;
    int nemesis = 51;
    int most = -1;
    for (int map = 51; map <= 75; ++map) {
        const zarvoMapStats* stats = settings->getMapStats(map);
        const int losses = stats ? stats->losses : 0;
        if (losses > most) {
            most = losses;
            nemesis = map;
        }
    }
    // A player who has lost nothing has no nemesis.
    if (most <= 0) {
        text->setTranslatedText("STATS_NEMESIS_NONE");
        return 1;
    }
    char path[32];
    snprintf(path, sizeof(path), "...Map_%02d.Header", nemesis);
    uiDialog* dialog = dialogOf(state);
    Object* header = dialog ? Object::find(dialog, &uiTextWidget::s_type, path, 0) : nullptr;
    if (header && static_cast<uiTextWidget*>(header)->displayText())
        text->showText(static_cast<uiTextWidget*>(header)->displayText());
    else
        text->setTranslatedText("PHRASE_UNKNOWN");
    return 1;
}

const StateFunctionRegistrar g_callbacks[] = {
    {"gameClientLocal_Zarvo::init_profileManageCb", init_profileManageCb},
    {"gameClientLocal_Zarvo::command_profileManageDeleteCb", command_profileManageDeleteCb},
    {"gameClientLocal_Zarvo::command_profileManageConfirmCb", command_profileManageConfirmCb},
    {"gameClientLocal_Zarvo::init_profileCreateCb", init_profileCreateCb},
    {"gameClientLocal_Zarvo::update_profileCreateCb", update_profileCreateCb},
    {"gameClientLocal_Zarvo::command_profileCreateConfirmCb", command_profileCreateConfirmCb},
    {"gameClientLocal_Zarvo::init_profileRestoreCb", init_profileNameCb},
    {"gameClientLocal_Zarvo::init_profileDeleteCb", init_profileNameCb},
    {"gameClientLocal_Zarvo::command_profileRestoreConfirmCb", command_profileRestoreConfirmCb},
    {"gameClientLocal_Zarvo::command_profileResetConfirmCb", command_profileResetConfirmCb},
    {"gameClientLocal_Zarvo::command_profileDeleteConfirmCb", command_profileDeleteConfirmCb},
    {"gameClientLocal_Zarvo::value_profileCalcShotAccuracyCb", value_profileCalcShotAccuracyCb},
    {"gameClientLocal_Zarvo::value_profileCalcTreasureAccuracyCb", value_profileCalcTreasureAccuracyCb},
    {"gameClientLocal_Zarvo::value_profileCalcNemesisInitCb", value_profileCalcNemesisInitCb},
};

}  // namespace

void gameClientLocal_Zarvo::s_linkProfiles()
{
    (void)g_callbacks;
    // The name entry's class, which only dialog files name.
    (void)&uiProfileEntry::s_type;
}
