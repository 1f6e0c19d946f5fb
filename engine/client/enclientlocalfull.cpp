/*
 * Runs a local player's client from start to shutdown. _initialize() sets up input, music,
 * settings, the remembered profile and a first state machine, which _update() steps. During
 * start-up that machine's callbacks start a thread that builds the main menu's machine; once the
 * thread is joined, m_menuState goes from MENU_STARTUP to MENU_LOADED, and _update() swaps the new
 * machine in as MENU_RUNNING. Profile changes go through selectProfileObject(), which saves the
 * old player, binds the new one and brings autoplay into line. Events are offered to the state
 * machine first, and unclaimed commands reach onCommand().
 */
#include "engine/client/enclientlocalfull.h"

#include <cstdio>
#include <cstring>

#include "engine/client/enautoplay.h"
#include "engine/common/str.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/input/inpcontext.h"
#include "engine/input/inpmanager.h"
#include "engine/input/inpsubsystem.h"
#include "engine/platform/application.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/preferences.h"
#include "engine/platform/thread.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/enapplication.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enginewindow.h"
#include "engine/runtime/gamecenterlocal.h"
#include "engine/runtime/object.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "engine/scene/objeffectbase.h"
#include "engine/snd3d/snd3dsubsystem.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"

namespace {

// Declared ahead because s_context takes this function in its constructor while the function's
// body refers to s_context.
void declareClientContext();

// The client's own context, bound to its listener at start.
inpContext s_context(0, "enClientLocal", nullptr, declareClientContext);

// Acts on the release (value 0).
int onToggleStats(int, inpListener* listener, inpItem*, int value)
{
    // The context may call with some other listener; the cast then gives null and the input is
    // reported as not handled.
    enClientLocalFull* client = dynamic_cast<enClientLocalFull*>(listener);
    return (value == 0 && client) ? client->toggleStats() : 0;
}

int onScreenShot(int, inpListener* listener, inpItem*, int value)
{
    enClientLocalFull* client = dynamic_cast<enClientLocalFull*>(listener);
    return (value == 0 && client) ? client->requestScreenshot() : 0;
}

// Flips the current profile's setting through toggleAutoplay(), so with no profile chosen the key
// does nothing and 0 is returned.
int onToggleAutoplay(int, inpListener* listener, inpItem*, int value)
{
    enClientLocalFull* client = dynamic_cast<enClientLocalFull*>(listener);
    return (value == 0 && client) ? client->toggleAutoplay() : 0;
}

// addBinding() names no action, so its place straight after an addAction() matters: the
// shoulder-and-button pairs are second ways to reach the action declared just before.
void declareClientContext()
{
    inpContext* c = &s_context;
    inpContext::addAction(c, "ToggleStats", "Toggle Stats", onToggleStats, "Keyboard.F2", 1);
    inpContext::addBinding(c, "Controller.LeftShoulder+Controller.Y");
    inpContext::addAction(c, "ScreenShot", "Screen Shot", onScreenShot, "Keyboard.PrintScreen", 1);
    inpContext::addAction(c, "ToggleAutoplay", "Toggle Autoplay", onToggleAutoplay, "Keyboard.F1", 1);
    inpContext::addBinding(c, "Controller.LeftShoulder+Controller.X");
}

// Names bound to s_nothingCb still resolve to a function for the states that use them; it returns
// 1 and changes nothing.
const StateFunctionRegistrar g_callbacks[] = {
    {"enClientLocal::init_startupCb", enClientLocalFull::s_initStartupCb},
    {"enClientLocal::update_startupCb", enClientLocalFull::s_updateStartupCb},
    {"enClientLocal::update_startupProgressCb", enClientLocalFull::s_updateStartupProgressCb},
    {"enClientLocal::command_startupTestCb", enClientLocalFull::s_commandStartupTestCb},
    {"enClientLocal::update_startupTestSignin", enClientLocalFull::s_nothingCb},
    {"enClientLocal::startDefaultMusic", enClientLocalFull::s_startDefaultMusic},
    {"enClientLocal::setMusicPlaylist", enClientLocalFull::s_setMusicPlaylist},
    {"enClientLocal::stopMusic", enClientLocalFull::s_stopMusic},
    {"enClientLocal::toggleAutoplay", enClientLocalFull::s_toggleAutoplay},
    {"enClientLocal::saveProfiles", enClientLocalFull::s_saveProfiles},
    {"enClientLocal::update_tryToQuitCb", enClientLocalFull::s_updateTryToQuitCb},
    {"enClientLocal::init_selectStorageDevice", enClientLocalFull::s_nothingCb},
    {"enClientLocal::command_showAchievementsCb", enClientLocalFull::s_nothingCb},
    {"enClientLocal::lock_csPushState", enClientLocalFull::s_nothingCb},
    {"enClientLocal::lock_setState", enClientLocalFull::s_nothingCb},
};

}  // namespace

// Sets empty values only; what needs a viewport, a profile list or subsystems waits for
// _initialize(). An m_autoplayWanted of -1 means that no switch is waiting, as 0 and 1 are both
// real requests.
enClientLocalFull::enClientLocalFull(int index)
    : enClientLocal(index),
      m_profile(nullptr),
      m_machine(nullptr),
      m_input(nullptr),
      m_menuState(MENU_STARTUP),
      m_loader(nullptr),
      m_loadedBytes(0),
      m_settings(nullptr),
      m_mainMenu(nullptr),
      m_quit(0),
      m_rumble(1),
      m_displayChangeDialog(nullptr),
      m_statsDialog(nullptr),
      m_statWidgets(),
      m_fps(0.0f),
      m_screenshotAsked(false),
      m_music(nullptr),
      m_autoplay(nullptr),
      m_autoplayStepping(false),
      m_autoplayWanted(-1),
      m_moreGames()
{
    // With the root name empty, a visible panel means "leave the dialog as it is". _read3rdParty()
    // replaces these values when the file has the group.
    m_moreGames.visible = true;
    m_moreGames.bgSprite = -1;
    s_linkValueCallbacks();
}

// After _shutdown() the runner and the machines are already null; this covers a client destroyed
// without it. The settings live until here, unless onClose() has taken them away first.
enClientLocalFull::~enClientLocalFull()
{
    memDelete(MEM_MAIN, m_autoplay);
    releaseMachines();
    memDelete(MEM_MAIN, m_settings);
}

// ---- settings ----

enClientSettings::enClientSettings(enClientLocalFull* client)
    : PrefsSection(),
      profile(nullptr),
      profileId(0),
      loadBytes(enClientLocalFull::DEFAULT_LOAD_BYTES),
      scale(1.0f),
      m_client(client)
{
    // The client's index keeps the sections apart: client 0 uses "ClientSettings_0". The name must
    // be set before _initialize() passes it to load().
    snprintf(sectionName, sizeof(sectionName), "ClientSettings_%d", client->index());
}

// The section owns the name string, which is why rememberCurrentProfile() frees the old one before
// putting in another.
enClientSettings::~enClientSettings()
{
    memFree(MEM_MAIN, profile);
}

// An empty name and an Id of 0 are the defaults, and rememberedProfile() takes both as nobody
// remembered.
int enClientSettings::serialize(GVFileIter* cursor)
{
    cursor->valueString("Profile", &profile, "");
    cursor->valueWholeUInt32("ProfileId", &profileId, 0);
    cursor->valueUInt32("LoadBytes", &loadBytes, enClientLocalFull::DEFAULT_LOAD_BYTES);
    // The scale is not stored with the other values; it goes back to 1.0 on each pass.
    scale = 1.0f;
    return 1;
}

// Cuts the link in both directions when the section is closed, so the client does not later use or
// delete a section it no longer has. The comparison spares a newer section the client may hold.
void enClientSettings::onClose()
{
    if (m_client && m_client->m_settings == this)
        m_client->m_settings = nullptr;
    m_client = nullptr;
}

// The loader goes first: it may still be building the main menu.
void enClientLocalFull::releaseMachines()
{
    // Deleting the thread joins it, so nothing is writing to m_mainMenu when that is deleted next.
    // Turning the two round would pull the machine away from a loader still filling it.
    memDelete(MEM_MAIN, m_loader);
    m_loader = nullptr;
    memDelete(MEM_MAIN, m_mainMenu);
    m_mainMenu = nullptr;
    memDelete(MEM_MAIN, m_machine);
    m_machine = nullptr;
}

// The void pointer must have been made from an enClient*, as the static_cast where the machines
// are created ensures. Passing a plain this could give another address, since a base class need
// not start where the object does.
enClientLocalFull* enClientLocalFull::s_fromOwner(void* owner)
{
    return owner ? dynamic_cast<enClientLocalFull*>(static_cast<enClient*>(owner)) : nullptr;
}

// Null without a viewport or when the viewport's object is not a uiHierarchy. It is looked up
// afresh on each call, so it turns null as soon as the viewport is given up.
uiHierarchy* enClientLocalFull::hierarchy() const
{
    EngineViewport* view = viewport();
    Object* root = view ? view->object : nullptr;
    if (!root || !root->getType()->isA(&uiHierarchy::s_type))
        return nullptr;
    return static_cast<uiHierarchy*>(root);
}

// Clients share this one context; what tells them apart is the listener bound along with it.
inpContext* enClientLocalFull::getInputContext()
{
    return &s_context;
}

// ---- start and frames ----

int enClientLocalFull::_initialize()
{
    if (startupCheck() != 1)
        return 0;
    // Input is optional: m_input stays null without a running subsystem, and the methods that use
    // it test for that.
    if (inpSubsystem* input = inpSubsystem::s_running())
        m_input = input->createManager(index());
    // Created even when no music file is named, so the code below can use m_music without a test.
    // The load status is not examined, and start-up goes on without the music if loading fails.
    m_music = new objEffectBase();
    const char* musicFile = getMusicFile();
    if (musicFile && *musicFile) {
        int status = 0;
        Object::load(musicFile, m_music, 1, &status);
    }
    if (uiHierarchy* ui = hierarchy())
        ui->addChild(m_music, nullptr);

    bindContext(this, getInputContext(), 0);
    // Asked for on the command line, autoplay runs before any profile exists.
    if (AppProfile::s_autoplayRequested())
        setAutoplay(1);

    // The section has to be loaded before rememberedProfile() is asked, since the saved Id and
    // name are what it searches by.
    if (!m_settings) {
        m_settings = memNew(MEM_MAIN, enClientSettings)(this);
        if (m_settings)
            m_settings->load(m_settings->sectionName);
    }
    if (Profile* remembered = rememberedProfile()) {
        selectProfileObject(remembered, 1);
        // A player linked to Game Center signs in as the game starts.
        AppProfile* settings = getAppProfile();
        if (ps_isGameCenterAvailable() && settings && settings->m_gcEnabled && settings->m_playerId &&
            settings->m_playerId[0])
            ps_authenticateGameCenter();
    }

    // The owner is passed as enClient* because the callbacks turn the void pointer back through
    // that type in s_fromOwner().
    m_machine = memNew(MEM_MAIN, StateMachine)(static_cast<enClient*>(this));
    if (!m_machine)
        return 0;

    // Comes after the profile is chosen, because the volume is taken from its settings. With no
    // player the music group keeps the volume it has.
    applyMusicVolume();
    // Music already playing is left to run and does not start again from its beginning.
    if (!m_music->isEffectPlaying("Menu", 0)) {
        m_music->stopAllEffects(1, 1, 0);
        m_music->playEffect("Menu", "Music");
    }

    // Loaded now and kept for later; onCommand() shows it by the same file name when the display
    // has changed.
    const char* dialog = getDisplayChangeDialogFile();
    uiHierarchy* ui = hierarchy();
    if (dialog && *dialog && ui)
        m_displayChangeDialog = ui->loadDialog(dialog);
    return 1;
}

// One frame of the client. The result is 0 when the player has quit or a machine has ended with
// none to follow it; otherwise it is that of dispatchMessages(). Input is updated even while the
// client is held, but the state machine and autoplay are not.
int enClientLocalFull::_update()
{
    if (m_input)
        m_input->update();
    if (m_quit)
        return 0;
    if (!isHeld() && m_machine && m_machine->update() != 0) {
        // A non-zero update during start-up ends the client just when the machine is done; in
        // another mode the frame goes on.
        if (m_menuState == MENU_STARTUP) {
            if (m_machine->getMode() == SM_DONE)
                return 0;
        } else if (m_menuState == MENU_RUNNING) {
            return 0;
        } else {
            // Here the state is MENU_LOADED: the start-up machine has ended and the menu built by
            // the loader takes its place. Clearing m_mainMenu passes ownership to m_machine, so
            // releaseMachines() does not delete the same machine twice.
            memDelete(MEM_MAIN, m_machine);
            m_machine = m_mainMenu;
            m_mainMenu = nullptr;
            if (!m_machine)
                return 0;
            m_machine->setMode(SM_START);
            // Set before the first update, so callbacks run by that step already see MENU_RUNNING.
            // The step is taken at once and the menu does not wait for another frame.
            m_menuState = MENU_RUNNING;
            if (m_machine->update() != 0)
                return 0;
            _mainMenuStarted();
        }
    }
    // The script acts after the machine's step, as a player would.
    // The engine's runner for this client, when it has one, plays instead:
    // two runners would each press the script's buttons.
    if (m_autoplay && m_machine && !isHeld() && !enAutoplay::s_runnerOf(index())) {
        // While the flag is set, setAutoplay() just notes the request in m_autoplayWanted. Acting
        // on it directly would delete the runner whose update() is still on the stack.
        m_autoplayStepping = true;
        m_autoplayWanted = -1;
        m_autoplay->update(m_machine);
        m_autoplayStepping = false;
        if (m_autoplayWanted >= 0)
            setAutoplay(m_autoplayWanted);
    }
    if (!isHeld())
        updateStats();
    // The screenshot and display checks run for a held client too, so a change of display is
    // noticed in the meantime.
    noteScreenshot();
    watchDisplay();
    return dispatchMessages();
}

// Takes down what _initialize() and start-up built. The viewport goes last because hierarchy()
// finds the dialogs' parent through it; giving it up earlier would skip both unloadDialog() calls.
int enClientLocalFull::_shutdown()
{
    memDelete(MEM_MAIN, m_autoplay);
    m_autoplay = nullptr;
    if (m_profile)
        m_profile->saveSettings();
    if (m_statsDialog && hierarchy())
        hierarchy()->unloadDialog(getStatsDialogFile());
    m_statsDialog = nullptr;
    // The widgets belong to the statistics dialog, so their pointers are cleared along with it.
    // The loop variable is a reference because a copy would leave the array unchanged.
    for (uiTextWidget*& widget : m_statWidgets)
        widget = nullptr;
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
        gfx->onClientShutdown();
    releaseMachines();
    if (m_input) {
        // Unbound before the manager is destroyed, since the binding is reached through the
        // manager.
        m_input->unbindContext(this, getInputContext());
        if (inpSubsystem* input = inpSubsystem::s_running())
            input->destroyManager(m_input);
        m_input = nullptr;
    }
    if (hierarchy() && m_displayChangeDialog) {
        hierarchy()->unloadDialog(getDisplayChangeDialogFile());
        m_displayChangeDialog = nullptr;
    }
    // Its destructor takes it off the hierarchy.
    delete m_music;
    m_music = nullptr;
    // The local copy keeps the viewport reachable for removeViewport() after the client has let go
    // of it.
    if (EngineViewport* view = viewport()) {
        setViewport(nullptr);
        if (view->window)
            view->window->removeViewport(view);
    }
    return 1;
}

// Works on the machine created by _initialize(), so a call before that gives 0.
int enClientLocalFull::loadStateMachine(const char* path)
{
    return m_machine ? m_machine->initialize(path) : 0;
}

// ---- states, events and input ----

int enClientLocalFull::setState(const char* name)
{
    // The request goes into the machine's queue; with no machine there is nothing to take it and
    // the result is 0. pushState() and popState() follow the same rule.
    return m_machine ? m_machine->csQueueSetState(name) : 0;
}

int enClientLocalFull::pushState(const char* name)
{
    return m_machine ? m_machine->csQueuePushState(name) : 0;
}

int enClientLocalFull::popState()
{
    return m_machine ? m_machine->csQueuePopState() : 0;
}

int enClientLocalFull::setProfile(Profile* profile, int notify)
{
    return selectProfileObject(profile, notify);
}

// ---- profiles ----

ProfileList* enClientLocalFull::getProfileList()
{
    Engine* engine = Engine::s_instance();
    return engine ? engine->profileList() : nullptr;
}

AppProfile* enClientLocalFull::getAppProfile() const
{
    return m_profile ? m_profile->getSettings() : nullptr;
}

// Changes the setting stored in the profile, not the runner directly, so the choice belongs to the
// player. Without a profile there is nowhere to keep it, and 0 is returned.
int enClientLocalFull::toggleAutoplay()
{
    AppProfile* settings = getAppProfile();
    if (!settings)
        return 0;
    settings->setAutoplay(!settings->m_autoplay);
    return 1;
}

void enClientLocalFull::setAutoplay(int on)
{
    // A runner that already runs keeps its place in the script; asked for
    // on the command line, autoplay stays whatever profile is chosen.
    if (!on && AppProfile::s_autoplayRequested())
        on = 1;
    if ((on != 0) == (m_autoplay != nullptr))
        return;
    // The runner's own step may choose another profile: it goes after it.
    if (m_autoplayStepping) {
        m_autoplayWanted = on ? 1 : 0;
        return;
    }
    // Past the checks above a runner exists only when it is being switched off, so this either
    // deletes that one or has nothing to delete.
    memDelete(MEM_MAIN, m_autoplay);
    m_autoplay = nullptr;
    if (!on)
        return;
    // The runner is kept even without a script file; m_autoplay being set is what counts as
    // switched on in the comparison above.
    m_autoplay = memNew(MEM_MAIN, enAutoplay)(this);
    const char* script = getAutoplayScriptFile();
    if (m_autoplay && script && *script)
        m_autoplay->loadScript(script);
}

// The level is written only when 1 is returned; with no profile chosen the caller's value stays as
// it was.
int enClientLocalFull::s_detailLevel(enClient* client, int32_t* level)
{
    enClientLocalFull* full = dynamic_cast<enClientLocalFull*>(client);
    AppProfile* settings = full ? full->getAppProfile() : nullptr;
    if (!settings || !level)
        return 0;
    *level = settings->m_detailLevel;
    return 1;
}

void enClientLocalFull::s_autoplaySwitch(enClientLocal* client, int on)
{
    if (enClientLocalFull* full = dynamic_cast<enClientLocalFull*>(client))
        full->setAutoplay(on);
}

int enClientLocalFull::s_toggleAutoplay(State*, StateMachine*, void* owner, int*, const char**)
{
    if (enClientLocalFull* client = s_fromOwner(owner))
        client->toggleAutoplay();
    return 1;
}

int enClientLocalFull::s_saveProfiles(State*, StateMachine*, void* owner, int*, const char**)
{
    enClientLocalFull* client = s_fromOwner(owner);
    if (client && client->m_profile)
        client->m_profile->saveSettings();
    return 1;
}

// A null or unknown name is passed on as no profile, and that is a choice as well:
// selectProfileObject() then saves the current player and leaves the client without one.
int enClientLocalFull::selectProfile(const uint32_t* name, int notify)
{
    ProfileList* list = getProfileList();
    return selectProfileObject((list && name) ? list->findProfile(name) : nullptr, notify);
}

Profile* enClientLocalFull::rememberedProfile()
{
    ProfileList* list = getProfileList();
    if (!list || !m_settings)
        return nullptr;
    // Only a player who may play is chosen: a deleted one is listed still.
    const auto playable = [](Profile* profile) {
        const AppProfile* settings = profile ? profile->getSettings() : nullptr;
        return profile && !profile->m_temporary && settings && settings->m_enabled;
    };
    // The Id names the player's file: a player whose name changed since
    // (renamed, or named anew by a rebuilt list) is still the one. An Id of
    // no player who may play (deleted, or gone) leaves it to the name.
    if (m_settings->profileId) {
        // The list holds general objects, so each child is checked to be a Profile before the
        // cast.
        for (const ObjectNode* node = list->firstChildNode(); node; node = node->next) {
            Profile* profile = (node->child && node->child->getType()->isA(&Profile::s_type))
                ? static_cast<Profile*>(node->child)
                : nullptr;
            if (profile && profile->getId() == m_settings->profileId && playable(profile))
                return profile;
        }
    }
    if (!m_settings->profile || !*m_settings->profile)
        return nullptr;
    // The settings keep the name in UTF-8 while the list searches in UTF-32. The converted copy is
    // this method's own and is freed once the search is done.
    uint32_t* name = nullptr;
    strToUtf32(&name, m_settings->profile);
    Profile* profile = name ? list->findProfile(name) : nullptr;
    memFree(MEM_MAIN, name);
    return playable(profile) ? profile : nullptr;
}

// Notes the player in memory; writing it out is left to callers through Preferences::save(). A
// temporary player is passed over, so the one remembered before stays for the next start.
void enClientLocalFull::rememberCurrentProfile()
{
    if (!m_settings || !m_profile || m_profile->m_temporary)
        return;
    memFree(MEM_MAIN, m_settings->profile);
    m_settings->profile = strToUtf8(m_profile->getProfileName());
    m_settings->profileId = m_profile->getId();
}

// Returns 1 if a player is chosen at the end and 0 if not. Asking for the current player again
// returns early: at most it is bound once more, with no save and no onProfileChanged().
int enClientLocalFull::selectProfileObject(Profile* profile, int notify)
{
    if (profile && profile == m_profile) {
        if (notify)
            profile->setClient(index());
        return 1;
    }
    Profile* previous = m_profile;
    if (m_profile)
        m_profile->saveSettings();
    // Left null until the new profile proves to be enabled. A null or disabled profile therefore
    // leaves the client with no player, and does not fall back to the previous one.
    m_profile = nullptr;
    AppProfile* settings = profile ? profile->getSettings() : nullptr;
    if (settings && settings->m_enabled) {
        m_profile = profile;
        rememberCurrentProfile();
        // "-autoplay" plays on whoever is chosen.
        if (AppProfile::s_autoplayRequested())
            settings->setAutoplay(true);
    }
    // Bound whatever notify says: a player left bound would go on receiving
    // the new player's games, records and saves.
    bindCurrentProfile();
    // The runner follows the current profile's setting.
    const bool wanted = AppProfile::s_autoplayRequested() || (settings && m_profile && settings->m_autoplay);
    if (wanted != (m_autoplay != nullptr))
        setAutoplay(wanted ? 1 : 0);
    // A choice that changed nothing (no player before or after) has nothing
    // to keep.
    if (m_profile != previous) {
        // rememberCurrentProfile() has already put the new player in the settings, so this save
        // carries it to the next start. onProfileChanged() comes last, when the binding and
        // autoplay are in place.
        Preferences::save();
        onProfileChanged();
    }
    return m_profile ? 1 : 0;
}

// A client number of -1 marks a profile as nobody's. Just the profiles carrying this client's
// index are released, so players bound to other clients keep theirs.
void enClientLocalFull::bindCurrentProfile()
{
    ProfileList* list = getProfileList();
    for (const ObjectNode* node = list ? list->firstChildNode() : nullptr; node; node = node->next) {
        if (!node->child || !node->child->getType()->isA(&Profile::s_type))
            continue;
        Profile* other = static_cast<Profile*>(node->child);
        if (other != m_profile && other->getClient() == index())
            other->setClient(-1);
    }
    // Done outside the loop, so the chosen profile is bound even if the list does not contain it.
    if (m_profile)
        m_profile->setClient(index());
}

// The state machine has the first say, so a state can handle "Command" itself; onCommand() sees
// what was left over. While the client is held, events are dropped and not kept for later.
int enClientLocalFull::onEvent(const char* type, const char* text)
{
    if (!m_machine || isHeld())
        return 0;
    if (m_machine->sendEvent(type, text, static_cast<enClient*>(this)))
        return 1;
    if (type && strcmp(type, "Command") == 0)
        return onCommand(text);
    return 0;
}

int enClientLocalFull::onObjectEvent(const char* type, Object* object)
{
    if (!m_machine || isHeld())
        return 0;
    if (m_machine->sendObjectEvent(type, object, static_cast<enClient*>(this)))
        return 1;
    // No state took the object itself, so the event is sent once more as text with the object's
    // full name. A null object gives an empty name. Unlike onEvent(), this does not go on to
    // onCommand().
    char path[1024];
    path[0] = 0;
    if (object)
        object->getFullName(path, sizeof(path));
    return m_machine->sendEvent(type, path, static_cast<enClient*>(this));
}

int enClientLocalFull::onCommand(const char* text)
{
    if (!text)
        return 0;
    if (strcmp(text, "Quit") == 0) {
        // Only a mark: the client ends when _update() next sees it and returns 0, not inside this
        // event.
        m_quit = 1;
        return 1;
    }
    if (strcmp(text, "UserDisplayChange") == 0) {
        const char* dialog = getDisplayChangeDialogFile();
        uiHierarchy* ui = hierarchy();
        // Without a dialog file the command counts as not handled; with one it counts as handled
        // even if there is no hierarchy to show it in.
        if (!dialog || !*dialog)
            return 0;
        if (ui)
            ui->showDialog(dialog);
        return 1;
    }
    return 0;
}

void enClientLocalFull::bindContext(inpListener* listener, inpContext* context, int flags)
{
    (void)flags;
    if (m_input)
        m_input->bindContext(listener, context);
}

void enClientLocalFull::unbindContext(inpListener* listener, inpContext* context)
{
    if (m_input)
        m_input->unbindContext(listener, context);
}

void enClientLocalFull::addRumble(int motor, float amount)
{
    // Rumble needs both the client's own switch, which starts out on, and an input manager.
    if (m_rumble && m_input)
        m_input->addRumble(motor, amount);
}

// ---- music ----

void enClientLocalFull::applyMusicVolume()
{
    if (AppProfile* settings = getAppProfile())
        snd3dSubsystem::setGroupVolume(snd3dSubsystem::s_groupMusic, settings->m_musicVolume, 0.0f);
}

// Replaces whatever m_music is playing, whatever its tag; startMusicPlaylist() stops just the
// effects with the same tag. The volume is applied before the early return, so it is brought up to
// date even when the effect is already running.
void enClientLocalFull::playMusicPlaylist(const char* effect, const char* tag)
{
    if (!m_music || !effect || !*effect)
        return;
    applyMusicVolume();
    if (m_music->isEffectPlaying(effect, 0))
        return;
    m_music->stopAllEffects(1, 1, 0);
    m_music->playEffect(effect, tag);
}

void enClientLocalFull::startMusicPlaylist(const char* effect, const char* tag)
{
    if (!m_music || !effect || !*effect || m_music->isEffectPlaying(effect, 0))
        return;
    // Effects under other tags play on. With a null tag nothing is stopped, and the new effect
    // joins what is playing.
    if (tag && m_music->countEffectTag(tag, 0))
        m_music->stopEffectTag(tag, 0);
    m_music->playEffect(effect, tag);
}

// A null or empty tag means everything, which is how s_stopMusic() uses it.
void enClientLocalFull::stopMusicPlaylist(const char* tag)
{
    if (!m_music)
        return;
    if (tag && *tag)
        m_music->stopEffectTag(tag, 0);
    else
        m_music->stopAllEffects(1, 0, 0);
}

int enClientLocalFull::s_startDefaultMusic(State*, StateMachine*, void* owner, int*, const char**)
{
    enClientLocalFull* client = s_fromOwner(owner);
    const char* group = client ? client->getMenuMusicGroup() : nullptr;
    // group is null whenever client is, so this one test covers both.
    if (group && *group)
        client->startMusicPlaylist(group, "Music");
    return 1;
}

int enClientLocalFull::s_setMusicPlaylist(State*, StateMachine*, void* owner, int*, const char** argument)
{
    // The argument here is a real string naming the effect; a missing one arrives as null, and
    // playMusicPlaylist() ignores it.
    if (enClientLocalFull* client = s_fromOwner(owner))
        client->playMusicPlaylist(argument ? *argument : nullptr, "Music");
    return 1;
}

int enClientLocalFull::s_stopMusic(State*, StateMachine*, void* owner, int*, const char**)
{
    if (enClientLocalFull* client = s_fromOwner(owner))
        client->stopMusicPlaylist(nullptr);
    return 1;
}

// ---- start-up ----

void enClientLocalFull::_read3rdParty()
{
    // Without the file or the group, the constructor's values stay and the panel is left alone.
    // Once the group exists its own defaults count: a missing "Visible" then means hidden, not
    // visible.
    GVFileIter cursor("3rdparty.gvf", GVFileIter::READ);
    if (!cursor.load(1) || !cursor.beginGroup("MoreGames"))
        return;
    MoreGames& m = m_moreGames;
    cursor.valueBool("Visible", &m.visible, false);
    cursor.valueStringBuffer("Root", m.root, sizeof(m.root), "");
    cursor.valueStringBuffer("BgName", m.bgName, sizeof(m.bgName), "");
    const int32_t none = -1;
    cursor.valueFile("BgSprite", &m.bgSprite, &none);
    cursor.valueStringBuffer("TextName", m.textName, sizeof(m.textName), "");
    cursor.valueStringBuffer("TextText", m.textKey, sizeof(m.textKey), "");
    cursor.valueStringBuffer("URL", m.url, sizeof(m.url), "");
    cursor.endGroup();
}

// The statistics need a hierarchy to be created in, and its absence makes s_initStartupCb() report
// an error.
int enClientLocalFull::initStartup(State* state)
{
    (void)state;
    _read3rdParty();
    uiHierarchy* ui = hierarchy();
    if (!ui)
        return 0;
    createStats(ui);
    return 1;
}

int enClientLocalFull::s_initStartupCb(State* state, StateMachine*, void* owner, int* status, const char**)
{
    enClientLocalFull* client = s_fromOwner(owner);
    if (!client || !client->initStartup(state))
        *status = S_ERROR;
    else if (client->m_profile)
        ps_marketingLoadScreen();
    return 1;
}

// Runs both before and after loading. At first it pushes "StartupProgress" on top; when that state
// pops itself, m_menuState is MENU_LOADED and this goes to "TERM" instead. The machine's end is
// what lets _update() bring in the main menu.
int enClientLocalFull::s_updateStartupCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    enClientLocalFull* client = s_fromOwner(owner);
    if (client && client->m_menuState != MENU_STARTUP)
        machine->queueSetState("TERM", status);
    else
        machine->queuePushState("StartupProgress", status);
    return 1;
}

int enClientLocalFull::s_updateStartupProgressCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    enClientLocalFull* client = s_fromOwner(owner);
    if (!client)
        return 0;
    const int result = client->updateStartupProgress(status);
    // A failed load also gives 1 but leaves m_menuState unchanged, so the state is popped for a
    // finished load alone and the error travels in status.
    if (result == 1 && client->m_menuState == MENU_LOADED)
        machine->queuePopState(status);
    return result;
}

// Called again and again while the progress state is active. The first call starts the loader,
// later ones report how far it is, and the call that finds it finished takes over the result. A 0
// means that loading is not complete; a 1 means it has ended, in success or with S_ERROR in
// status.
int enClientLocalFull::updateStartupProgress(int* status)
{
    if (!m_loader) {
        m_loader = memNew(MEM_MAIN, Thread)(_loadMenuThread, this);
        // A thread that never ran has no result to take for a success: the
        // next update tries again.
        if (m_loader && !m_loader->start()) {
            memDelete(MEM_MAIN, m_loader);
            m_loader = nullptr;
        }
        return 0;
    }
    if (m_loader->isRunning()) {
        // The expected number of bytes is an estimate: 1000000 read out of 4000000 expected shows
        // as 0.25. An estimate of 0 is replaced by 1.0 to avoid dividing by zero.
        const uint32_t expected = loadBytesSetting();
        const float total = expected ? static_cast<float>(expected) : 1.0f;
        setProgress(static_cast<float>(loadedBytes()) / total);
        return 0;
    }
    // Joined by the delete; only then is the main menu this thread's.
    const int result = m_loader->result();
    // The result has to be read before this, since it is kept in the thread object.
    memDelete(MEM_MAIN, m_loader);
    m_loader = nullptr;
    if (result < 0) {
        *status = S_ERROR;
        return 1;
    }
    // What this run really read becomes the next start's estimate, so the bar adjusts itself as
    // the amount of data changes.
    if (m_settings)
        m_settings->loadBytes = static_cast<uint32_t>(loadedBytes());
    setProgress(1.0f);
    // On failure the loader is already gone, so the 0 makes the next call start a new one, and
    // that run replaces the machine in m_mainMenu.
    if (!_menuLoaded()) {
        logError("enClientLocal::update_startupProgressCb(): ^RFailed to execute _menuLoaded()^^\f");
        return 0;
    }
    m_menuState = MENU_LOADED;
    return 1;
}

// Null without an application object, which _loadMenuThread() reports as a failure to load the
// main menu.
const char* enClientLocalFull::getMainMenuStateMachine()
{
    enApplication* app = enApplication::s_instance();
    return app ? app->getMainMenuStateMachine() : nullptr;
}

int enClientLocalFull::_registerLoaderThread()
{
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    // No graphics subsystem counts as a failed registration, and the loader then stops with -1
    // before building anything.
    return gfx ? gfx->registerRenderThread() : 0;
}

void enClientLocalFull::_unregisterLoaderThread()
{
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
        gfx->unregisterRenderThread();
}

void enClientLocalFull::s_countRead(uint32_t bytes, void* user)
{
    // The loader adds to the counter while the main thread reads it for the progress bar, hence
    // the atomic. Relaxed order is enough because no other data depends on the count, and its
    // final value is read after the join.
    static_cast<enClientLocalFull*>(user)->m_loadedBytes.fetch_add(
        static_cast<int32_t>(bytes), std::memory_order_relaxed);
}

// Body of the loader thread. The result is 0 for success, -1 without render registration, -2
// without a main menu and -3 without the cached data; a failed step skips the later ones but not
// the clean-up. m_mainMenu belongs to this thread until updateStartupProgress() has joined it.
int enClientLocalFull::_loadMenuThread(void* user)
{
    enClientLocalFull* client = static_cast<enClientLocalFull*>(user);
    File::attachThread();
    Application::disableGarbageCollection();
    logSetThreadName("^GLoadMenu^^");
    // Reset before the callback is set, so a repeated run counts from zero and no byte of this run
    // is lost.
    client->m_loadedBytes.store(0, std::memory_order_relaxed);
    File::setReadCallback(s_countRead, client);

    int result = 0;
    const bool registered = client->_registerLoaderThread() != 0;
    if (!registered) {
        logError("Failed to register renderer thread, shutting down\f");
        result = -1;
    }
    if (result == 0) {
        // Replacing one left by a failed run.
        memDelete(MEM_MAIN, client->m_mainMenu);
        // The menu's machine gets the same enClient* owner as the start-up machine, because its
        // callbacks use s_fromOwner() too.
        client->m_mainMenu = memNew(MEM_MAIN, StateMachine)(static_cast<enClient*>(client));
        const char* path = client->getMainMenuStateMachine();
        if (!client->m_mainMenu || !path || !client->m_mainMenu->initialize(path)) {
            logError("Failed to load main menu, shutting down\f");
            result = -2;
        }
    }
    if (result == 0 && !client->loadCachedData()) {
        logError("Failed to load cached data, shutting down\f");
        result = -3;
    }
    // Every path gives the thread's state back, so a failed run leaves
    // neither collection disabled nor the callback on a dead client.
    if (registered)
        client->_unregisterLoaderThread();
    File::setReadCallback(nullptr, nullptr);
    File::detachThread();
    Application::enableGarbageCollection();
    logSetThreadName(nullptr);
    return result;
}

int enClientLocalFull::s_commandStartupTestCb(State*, StateMachine* machine, void*, int* status, const char**)
{
    return machine->queuePopState(status);
}

int enClientLocalFull::s_updateTryToQuitCb(State*, StateMachine* machine, void*, int* status, const char**)
{
    return machine->queueSetState("Term", status);
}

int enClientLocalFull::s_nothingCb(State*, StateMachine*, void*, int*, const char**)
{
    return 1;
}

// ---- Game Center profiles ----

int enClientLocalFull::selectGameCenterProfile()
{
    ProfileList* list = getProfileList();
    if (!list || !ps_isGameCenterAuthenticated())
        return 0;
    // Looks for the signed-in Game Center player among the linked profiles, which are those with
    // the link enabled and a non-empty player Id. The first match is chosen and ends the walk.
    for (const ObjectNode* node = list->firstChildNode(); node; node = node->next) {
        if (!node->child || !node->child->getType()->isA(&Profile::s_type))
            continue;
        Profile* profile = static_cast<Profile*>(node->child);
        AppProfile* settings = profile->getSettings();
        if (!settings || !settings->m_gcEnabled || !settings->m_playerId || !*settings->m_playerId)
            continue;
        if (!settings->m_enabled) {
            settings->m_enabled = true;
            profile->saveSettings();
        }
        if (ps_isGameCenterPlayer(profile)) {
            setProfile(profile, 1);
            return 1;
        }
    }
    return 0;
}

// Returns 1 only for a profile both created and chosen here. A player who already has one gets it
// selected instead, with a result of 0, so no second profile is made; 0 also comes back when a
// profile was created but select is not 1.
int enClientLocalFull::createGameCenterProfile(int select)
{
    if (selectGameCenterProfile() || !ps_isGameCenterAuthenticated())
        return 0;
    Profile* profile = ps_createGameCenterProfile();
    if (!profile || select != 1)
        return 0;
    setProfile(profile, 1);
    return 1;
}

int enClientLocalFull::linkGameCenterProfile(int select)
{
    // Fetched before selectGameCenterProfile(), which may change the current player. The pointer
    // still fits afterwards, since the code goes on only when that call returned 0 and so chose
    // nobody.
    AppProfile* settings = getAppProfile();
    if (selectGameCenterProfile() || !settings || !ps_isGameCenterAuthenticated())
        return 0;
    // A player who is already linked keeps that link and is not given another.
    if (settings->m_gcEnabled && settings->m_playerId && *settings->m_playerId)
        return 0;
    Profile* profile = ps_linkGameCenterProfile(m_profile);
    // The link names the player anew: the next start looks for that name.
    if (profile && profile == m_profile)
        rememberCurrentProfile();
    if (!profile || select != 1)
        return 0;
    setProfile(profile, 1);
    // Saved explicitly because setProfile() returns early when the profile is already the current
    // one, before reaching the save in selectProfileObject(). The name remembered above would
    // otherwise not be written out here.
    Preferences::save();
    return 1;
}
