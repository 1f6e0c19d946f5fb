#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/prefssection.h"
#include "engine/runtime/enclientlocal.h"
#include "engine/runtime/inplistener.h"

class Object;
class AppProfile;
class Profile;
class ProfileList;
class State;
class enAutoplay;
class StateMachine;
class Thread;
class objEffectBase;
class uiDialog;
class uiHierarchy;
class uiTextWidget;

// The local client's own work: its state machine, input manager and input
// context, and the start-up that loads the main-menu machine on a loader
// thread while the start-up machine shows the splash. It lives above the
// runtime because it reaches the input and interface libraries; the game
// derives its client from it and supplies the pure operations.
class enClientLocalFull;

// The client's section of the preferences, "ClientSettings_<index>": the last
// current profile (its Id, and its name for files written before the Id was
// kept) and how many bytes the menu loader read last time.
class enClientSettings : public PrefsSection {
public:
    enum { NAME_SIZE = 32 };

    explicit enClientSettings(enClientLocalFull* client);
    ~enClientSettings() override;

    int serialize(GVFileIter* cursor) override;
    // Preferences::close deletes the section: the client must forget it.
    void onClose() override;

    char sectionName[NAME_SIZE];
    char* profile;
    // 0 for none: a file of an earlier build names the player alone.
    uint32_t profileId;
    uint32_t loadBytes;
    float scale;

private:
    enClientLocalFull* m_client;
};

class enClientLocalFull : public enClientLocal, public inpListener {
public:
    // 0 start-up machine, 1 main menu delivered by the loader, 2 main menu running.
    enum MenuState { MENU_STARTUP = 0, MENU_LOADED = 1, MENU_RUNNING = 2 };
    // Bytes read by the loader on a first start, before any run was measured.
    enum { DEFAULT_LOAD_BYTES = 104857600 };
    // The statistics overlay's text widgets, by their names in the dialog.
    enum {
        STAT_FPS,
        STAT_VERTS,
        STAT_POLYS,
        STAT_POLYS_PER_SEC,
        STAT_SG_RENDER,
        STAT_TX_AVAIL,
        STAT_TX_USED,
        STAT_COUNT
    };

    explicit enClientLocalFull(int index);
    ~enClientLocalFull() override;

    int setState(const char* name) override;
    int pushState(const char* name) override;
    int popState() override;
    int setProfile(Profile* profile, int notify) override;
    int onEvent(const char* type, const char* text) override;
    int onObjectEvent(const char* type, Object* object) override;

    int loadStateMachine(const char* path) override;
    inpManager* getInputManager() override { return m_input; }
    void bindContext(inpListener* listener, inpContext* context, int flags) override;
    void unbindContext(inpListener* listener, inpContext* context) override;
    void addRumble(int motor, float amount) override;

    inpContext* getInputContext() override;

    // Supplied by the game: initialize fails unless the check answers 1.
    virtual int startupCheck() = 0;
    virtual int secondHook() = 0;

    virtual const char* getMusicFile() { return nullptr; }
    virtual const char* getMenuMusicGroup() { return nullptr; }
    virtual const char* getAutoplayScriptFile() { return nullptr; }
    virtual const char* getStatsDialogFile() = 0;
    virtual const char* getDisplayChangeDialogFile() { return nullptr; }
    // → non-zero when the delivered main menu could be taken up.
    virtual int _menuLoaded() = 0;
    virtual void setProgress(float fraction) { (void)fraction; }
    // Runs on the loader thread; → non-zero on success.
    virtual int loadCachedData() = 0;
    virtual int getSaveGameSize() { return 0; }
    virtual int _mainMenuStarted() { return 1; }
    virtual void gotoModeSelect() { }
    virtual void hook() { }
    // After the current profile became another one (or none).
    virtual void onProfileChanged() { }
    virtual int onCommand(const char* text);
    virtual int initStartup(State* state);
    // Loads the statistics dialog hidden and shows it in the hierarchy.
    virtual void createStats(uiHierarchy* hierarchy);
    // Fills the statistics widgets from the window's renderer and the frame timer.
    virtual void updateStats();
    // Shows the statistics dialog when hidden, hides it when shown; → 1, 0 without one.
    int toggleStats();
    // Asks the renderer of the client's window for a picture of the next
    // frame; → 1 when there is one to ask.
    int requestScreenshot();
    uiDialog* statsDialog() const { return m_statsDialog; }
    uiTextWidget* statWidget(int which) const { return m_statWidgets[which]; }

    // The loader's main-menu machine: the running engine application's.
    virtual const char* getMainMenuStateMachine();
    // The loader's registration as a renderer thread with the graphics
    // subsystem, so it may create graphics resources; → 1 or 0.
    virtual int _registerLoaderThread();
    virtual void _unregisterLoaderThread();

    // Makes the profile of that exact name current when its settings are
    // enabled, saving the old one's; → 1 when a profile is current after.
    // The current profile, and no other, is bound to this client: what the
    // game plays and saves follows the binding.
    int selectProfile(const uint32_t* name, int notify);
    // The same for the profile itself (null for none).
    int selectProfileObject(Profile* profile, int notify);
    // The player the preferences remember: by Id, which no rename changes,
    // or by name when they hold no Id or it names no player who may play
    // (deleted, or gone); null when neither names one who may.
    Profile* rememberedProfile();
    // Binds the current profile to this client and lets go of any other
    // bound to it.
    void bindCurrentProfile();
    AppProfile* getAppProfile() const;
    // Flips the current profile's autoplay setting; → 1, 0 without a profile.
    int toggleAutoplay();
    // Makes (on) or drops the autoplay runner; a new one loads the script
    // getAutoplayScriptFile names.
    void setAutoplay(int on);
    enAutoplay* autoplay() const { return m_autoplay; }
    // The list profiles are looked up in: the engine's.
    virtual ProfileList* getProfileList();

    // Music effects: by effect name or alias of the music object, under a tag.
    void playMusicPlaylist(const char* effect, const char* tag);
    void startMusicPlaylist(const char* effect, const char* tag);
    void stopMusicPlaylist(const char* tag);
    objEffectBase* music() const { return m_music; }

    StateMachine* machine() const { return m_machine; }
    int menuState() const { return m_menuState; }
    bool isQuitting() const { return m_quit != 0; }
    bool isRumbleEnabled() const { return m_rumble != 0; }
    void setRumbleEnabled(bool on) { m_rumble = on ? 1 : 0; }
    void setControllerActive(int active) override { setRumbleEnabled(active != 0); }
    Profile* getProfile() const { return m_profile; }
    int loadedBytes() const { return m_loadedBytes.load(std::memory_order_relaxed); }
    uint32_t loadBytesSetting() const { return m_settings ? m_settings->loadBytes : uint32_t(DEFAULT_LOAD_BYTES); }
    enClientSettings* settings() const { return m_settings; }
    bool isLoaderRunning() const { return m_loader != nullptr; }
    bool isLoading() const override { return isLoaderRunning(); }
    uiHierarchy* hierarchy() const;

    // The more-games panel as "3rdparty.gvf" describes it.
    struct MoreGames {
        bool visible;
        char root[256];
        char bgName[256];
        int32_t bgSprite;  // file id, -1 for none
        char textName[256];
        char textKey[256];
        char url[256];
    };
    const MoreGames& moreGames() const { return m_moreGames; }
    // Reads the panel from "3rdparty.gvf"; a missing file keeps it as it is.
    void _read3rdParty();

    // Game Center: the profile linked to the signed-in player becomes
    // current (enabled again when it was deleted); → 1 when one did.
    int selectGameCenterProfile();
    // A new profile for the signed-in player; → 1 when made and selected.
    int createGameCenterProfile(int select);
    // Links the current profile to the signed-in player; → 1 when done.
    int linkGameCenterProfile(int select);

    static enClientLocalFull* s_fromOwnerPublic(void* owner) { return s_fromOwner(owner); }
    // Shows or hides the more-games panel in the state's dialog; → 1.
    static int s_init3rdPartyCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    // Keeps the value callbacks' unit, and its registrations, linked.
    static void s_linkValueCallbacks();

    // State callbacks, registered under "enClientLocal::".
    static int s_initStartupCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int s_updateStartupCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int s_updateStartupProgressCb(
        State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int s_commandStartupTestCb(
        State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int s_updateTryToQuitCb(
        State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int s_startDefaultMusic(
        State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int s_setMusicPlaylist(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int s_stopMusic(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int s_toggleAutoplay(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int s_saveProfiles(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int s_nothingCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    // The effects' detail-level query: the "DetailLevel" of the client's
    // current profile; → 0 without one.
    static int s_detailLevel(enClient* client, int32_t* level);
    // The profile settings' autoplay switch, installed by the client.
    static void s_autoplaySwitch(enClientLocal* client, int on);

    // Loader thread body; → 0, or -1/-2/-3 for the step that failed.
    static int _loadMenuThread(void* client);

protected:
    int _initialize() override;
    int _update() override;
    int _shutdown() override;

    // The client a state callback's owner stands for, or null.
    static enClientLocalFull* s_fromOwner(void* owner);

private:
    int updateStartupProgress(int* status);
    void releaseMachines();
    // The sound layer's music group follows the current profile, without fade.
    void applyMusicVolume();
    static void s_countRead(uint32_t bytes, void* user);
    // The preferences follow the current player's Id and name as they are
    // now, wherever the player or their name changes; a visitor's player,
    // never written, is not remembered.
    void rememberCurrentProfile();
    friend class enClientSettings;

    Profile* m_profile;
    StateMachine* m_machine;
    inpManager* m_input;
    int32_t m_menuState;
    Thread* m_loader;
    // Written by the loader thread, read by the main thread for the progress bar.
    std::atomic<int32_t> m_loadedBytes;
    enClientSettings* m_settings;
    // Built by the loader; the main thread touches it only after the join.
    StateMachine* m_mainMenu;
    uint8_t m_quit;
    uint8_t m_rumble;
    uiDialog* m_displayChangeDialog;
    uiDialog* m_statsDialog;
    uiTextWidget* m_statWidgets[STAT_COUNT];
    // The wording of each figure, read when the overlay is made.
    std::vector<uint32_t> m_statFormats[STAT_COUNT];
    float m_fps;
    // Logs the file of a screenshot once the renderer wrote it.
    void noteScreenshot();
    void watchDisplay();
    struct DisplayState {
        int width = 0, height = 0;
        bool fullscreen = false;
    };
    DisplayState m_display;
    bool m_screenshotAsked;
    std::string m_lastScreenshot;
    objEffectBase* m_music;
    enAutoplay* m_autoplay;
    bool m_autoplayStepping;
    int m_autoplayWanted;  // -1: no change asked for during the step
    MoreGames m_moreGames;
};
