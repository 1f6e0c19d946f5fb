#pragma once

#include <cstdint>

#include "engine/client/enclientlocalfull.h"
#include "game/client/gameachievementbadges.h"
#include "game/client/gamecacheddata.h"
#include "game/client/gameeffectseed.h"

struct enMessage;
struct gameChain;
struct gameLevelScript;
struct gameShooter;
struct gameProgress;
struct gameScore;
class Object;
class State;
class StateMachine;
class geGameLevel;
class geGameShooter;
class uiDialog;
class uiGameFrame;

// The game's local client: runs the menus and the level flow, binds the
// records the server publishes to the dialogs and the play-field visuals,
// and turns the server's events into sounds, pauses and state changes.
class gameClientLocal_Zarvo : public enClientLocalFull {
public:
    // The play-field visuals, one per record the server publishes.
    enum VisualKind { VIS_SHOOTER, VIS_PIECE, VIS_BULLET, VIS_COLLAPSE, VIS_POWERUP, VIS_SCORE, VIS_COUNT };
    // Result dialogs held per mode; the level-complete slot holds the
    // practice-complete dialog in gauntlet and practice.
    enum { DLG_STAGE_MAP, DLG_LEVEL_COMPLETE, DLG_BONUS_COMPLETE, DLG_LIVES_BONUS, DLG_SURVIVAL_COMPLETE, DLG_COUNT };
    // The play-field roots under "GameFrame.GameComponents".
    enum { ROOT_BALLS, ROOT_BULLETS, ROOT_SHOOTER, ROOT_COLLAPSES, ROOT_POWERUPS, ROOT_SCORES, ROOT_COUNT };

    explicit gameClientLocal_Zarvo(int clientId);
    ~gameClientLocal_Zarvo() override;

    void handleMessage(enMessage* message) override;
    void onUserMessage(enMessage* message) override;
    // Game Center's answers reach the menus as commands.
    void onGameCenterAuthenticated(enMessage* message) override;
    void onGameCenterAuthError(enMessage* message) override;
    void onGameCenterAuthDone(enMessage* message) override;
    int setProfile(Profile* profile, int notify) override;
    // What the client knows of saved games belongs to the player now current.
    void onProfileChanged() override;
    // The adventure's server asks for the adventure's stage map after every
    // level; a challenge game shows its own.
    int setState(const char* name) override;

    int startupCheck() override { return 1; }
    int secondHook() override { return 1; }
    const char* getMusicFile() override { return "data/scripts/game/music.gvf"; }
    const char* getMenuMusicGroup() override { return "Menu"; }
    // The command line's "-autoplay-script" file, else the adventure's.
    const char* getAutoplayScriptFile() override;
    const char* getStatsDialogFile() override { return "data/scripts/interface/stats.ui"; }
    const char* getDisplayChangeDialogFile() override { return "data/scripts/interface/dialog_display_change.ui"; }
    int _menuLoaded() override;
    void setProgress(float fraction) override;
    bool isLoading() const override { return enClientLocalFull::isLoading() || m_cached.isWorking(); }
    int loadCachedData() override;
    void gotoModeSelect() override;
    int onCommand(const char* text) override;
    int initStartup(State* state) override;
    // The engine client's keys and the game's own (Escape pauses a level).
    inpContext* getInputContext() override;
    // Escape: in play, the in-game menu opens as the Menu button opens it;
    // in that menu or the pause screen, the level goes on. → 1 when used.
    int onPauseKey();

    // Record index (engine message 19), record, second pointer; null unbinds.
    void bindServerData(int block, void* record, void* second);

    // The level flow.
    int _initGameClient(int gameMode);
    void _releaseGameClient();
    int _loadLevel();
    int _showLevel(bool show, bool animate);
    // Puts the play field and its heads-up display on the screen, or takes
    // them off while no level is shown.
    void showGameDialog(bool shown);
    // The heads-up display's level label keeps the level played (see
    // uiDialogGame::holdStageLabel).
    void holdLevelLabel(bool held);
    int _selectDifficulty(int difficulty, const char* stateName);
    int startNextLevel(StateMachine* machine);
    void _levelCompleteDone();
    void _finishGame();
    // The stage map walks to the game's progress once the visuals are loaded.
    void _advanceStageMap();
    // Back on the stage map after a level: the level map goes, and the map
    // stands ready at the level just played.
    void _leaveLevel();
    bool isGameLoaded() const;
    // The game mode of a kind (gameModeKind) in the profile's level set.
    int modeOfKind(int kind) const;
    int levelSet() const;
    // A named member of the profile's settings (bool, int or float), or def.
    int profileInt(const char* name, int def) const;
    int setProfileInt(const char* name, int value);
    // Percent 0-100 of the difficulty's levels (3: the challenge) the player
    // has won in the profile's level set; 100 once it was won as a game.
    float getCompletionPercent(int difficulty);
    // The rank of the profile's announced score: its name into "...Text_Rank"
    // and its icon into "...Icon_Rank" below root.
    void showRank(Object* root);

    // Game messages to the server with their argument words b and d:
    // posted ones are handled at the server's next update, sent ones at once.
    static void s_post(int code, int32_t b = 0, int32_t d = 0);
    static void s_send(int code, int32_t b = 0, int32_t d = 0);
    // Keep the callback units, and their registrations, linked.
    static void s_linkLevelFlow();
    static void s_linkMenu();
    static void s_linkProfiles();
    static void s_linkGameCenter();
    static void s_linkCompletion();

    // The client a state callback's owner stands for, or null.
    static gameClientLocal_Zarvo* s_client(void* owner);
    // The hierarchy's dialog loaded from the file a GVF global names, or null.
    uiDialog* loadGlobalDialog(const char* global);
    // The path of the file a GVF global names, or null.
    static const char* s_globalPath(const char* global);
    // The GVF global naming the stage-map dialog of a level set (0-2), the
    // challenge's or the adventure's.
    static const char* s_stageMapGlobal(int levelSet, bool challenge);

    // Started with "-webplay": the title goes straight into a visitor's
    // game (the adventure at Medium, a temporary player, nothing saved).
    bool webPlayRequested();
    // Game state, as the callbacks read and write it.
    bool inGame;
    bool webPlayBegun;
    bool suspended;
    bool resumeRequested;
    bool menuOpen;
    bool quitting;
    bool levelHiding;
    bool savePending;
    bool operationPending;
    int32_t gameMode;
    int32_t difficulty;
    int32_t newHighScoreRank;
    int32_t saveResult;

    // The header of the save game last tested (s_testSaveGame), 36 bytes:
    // mode, difficulty, score, stage and level of the game it holds.
    struct SavedGame {
        int32_t mode, difficulty, stage, level;
        int64_t score;
    };
    // → 1 when the mode's save game can be resumed and holds something to
    // go on with (a level in play or a score); its header is kept.
    int testSaveGame(int mode);
    const SavedGame& savedGame() const { return m_savedGame; }
    // The player the create, restore and delete screens act on.
    Profile* managedProfile;
    // Set while a resumed game waits for the server's first pause.
    bool resuming;
    // The start-up's offer to resume is made once.
    bool resumeOffered;

    gameLevelScript* levelScript() const { return m_levelScript; }
    gameProgress* progress() const { return m_progress; }
    gameScore* score() const { return m_score; }
    uiDialog* gameDialog() const { return m_gameDialog; }
    uiDialog* modeDialog(int which) const { return m_dialogs[which]; }
    void setModeDialog(int which, uiDialog* dialog) { m_dialogs[which] = dialog; }
    uiGameFrame* gameFrame() const { return m_gameFrame; }
    geGameLevel* gameLevel() const { return m_gameLevel; }
    geGameShooter* shooter() const;
    Object* root(int which) const { return m_roots[which]; }
    // The visuals made for the play field; they stay for the next game.
    int visualCount(int kind) const { return m_visualCount[kind]; }
    Object* visual(int kind, int index) const;
    bool isCachedDataLoaded() const { return m_cached.isLoaded(); }
    gameAchievementBadges& badges() { return m_badges; }

protected:
    int _initialize() override;
    int _update() override;

private:
    void findPlayField();
    void createVisuals();
    // Binds the kind's visuals to consecutive records of size bytes; null unbinds.
    void bindVisuals(int kind, void* records, size_t size);
    void handToDialogs(int kind, void* record);
    // The heads-up display's level progress bar stops or follows the record.
    void setProgressFrozen(bool frozen);
    // Fades the "music" group to 0 over half a second.
    void musicOff();
    // Writes the game in play now and then, so a program killed in the
    // middle of a level loses little of it.
    void saveWhilePlaying(const State* state);

    gameLevelScript* m_levelScript;
    gameProgress* m_progress;
    gameScore* m_score;
    gameChain* m_chains;
    // Kept for a shooter visual made after the server published it.
    gameShooter* m_shooterRecord;
    uiDialog* m_dialogs[DLG_COUNT];
    uiDialog* m_gameDialog;
    uiDialog* m_achievementDialog;
    uiGameFrame* m_gameFrame;
    geGameLevel* m_gameLevel;
    Object* m_components;
    Object* m_roots[ROOT_COUNT];
    // Only kinds whose class is linked in get visuals.
    Object** m_visuals[VIS_COUNT];
    int m_visualCount[VIS_COUNT];
    gameCachedData m_cached;
    gameAchievementBadges m_badges;
    // The state last reported to the log.
    const State* m_loggedState;
    gameEffectSeed m_effectSeed;
    SavedGame m_savedGame;
    // Seconds of play since the last save; below 0 a save is due.
    float m_playSinceSave;
};
