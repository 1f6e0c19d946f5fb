#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/runtime/enserver.h"
#include "engine/state/stateserver.h"
#include "game/server/gamescheduler.h"
#include "game/server/gameserverprofile.h"
#include "game/server/gameserverprofile_zarvo.h"
#include "game/server/svballcollider.h"
#include "game/server/svbulletmover.h"
#include "game/server/svfallingmover.h"
#include "game/server/svfieldview.h"
#include "game/server/svgamelevel.h"
#include "game/server/svshootercollider.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemessage.h"

class GVFileIter;
class Profile;
class Thread;
class StringTable;
struct gameSaveImage;

// What each game step does; the state update routines fill the mask every
// frame. Bits 19, 23 and 25-31 have no effect.
enum ActivityBits : uint32_t {
    AM_UPDATE_CHAINS = 1u << 0,
    AM_FOUL_DRAIN = 1u << 1,
    AM_PATH_WARNING = 1u << 2,
    AM_GAP_CLOSE = 1u << 3,
    AM_INTRO_SPEED = 1u << 4,
    AM_SWAP_ALLOWED = 1u << 5,
    AM_FIRE_ALLOWED = 1u << 6,
    AM_RELOAD = 1u << 7,
    AM_LOSE_TEST = 1u << 8,
    AM_WIN_TEST = 1u << 9,
    AM_POWERUP_EFFECTS = 1u << 10,
    AM_SEGMENTS = 1u << 11,
    AM_VISE_REWARD = 1u << 12,
    AM_SWALLOW = 1u << 13,
    AM_SHOOTER = 1u << 14,
    AM_START_PLAY = 1u << 15,
    AM_ROLLING_OFF = 1u << 16,
    AM_ROLLING_ON = 1u << 17,
    AM_SHOOTER_RESET = 1u << 18,
    AM_BONUS_RUN = 1u << 20,
    AM_BONUS_ADVANCE = 1u << 21,
    AM_PAUSABLE = 1u << 22,
    AM_PLAY_TIME = 1u << 24
};

// A server state with the game's timer delay and its save checkpoint.
class StateServer_Zarvo : public StateServer {
public:
    static const char s_typeName[];

    StateServer_Zarvo();

    const char* getTypeName() const override { return s_typeName; }
    bool isA(const char* typeName) const override { return typeName == s_typeName || StateServer::isA(typeName); }

    int load(StateMachine* machine, GVFileIter* cursor) override;
    int init(StateMachine* machine, void* owner, int* status) override;
    int derive(State* base, const char* baseName) override;

    float delay() const { return m_delay; }
    bool saveCheckpoint() const { return m_saveCheckpoint; }

private:
    float m_delay;
    bool m_saveCheckpoint;
};

// A level's result from the moment it is decided until the profile keeps it:
// every save carries it meanwhile, its own save goes to the file writer, and
// the profile keeps it once that save is reported written. Results not yet in
// the player's file whose level was left, or whose own save failed, wait in a
// short list, oldest first: each save carries them all, and the profile keeps
// them, in order, once any save that carries them is known written (or the
// next start finds such a save).
struct gameResultLife {
    enum { MAX_WAITING = 8 };
    struct Waiting {
        gamePendingResult result;
        // Saves carrying results up to this number keep it once written.
        uint32_t number;
    };
    // A save with the writer that carries the waiting results numbered up
    // to lastNumber.
    struct Carrier {
        uint32_t ticket;
        uint32_t lastNumber;
    };
    // The level's own result, its save not yet reported; kind RESULT_NONE when none.
    gamePendingResult held {};
    std::vector<Waiting> waiting;
    // Results the save the game went on from carried, kept in play while
    // the player's file holding them may be unwritten: the game's saves
    // carry them on, and a later start tells each kept by its count.
    std::vector<gamePendingResult> keptInPlay;
    std::vector<Carrier> carriers;
    uint32_t lastNumber = 0;
    // Waiting results up to this number are in a save written.
    uint32_t savedNumber = 0;
    // The held result's save is with the writer under this ticket; 0 when
    // nothing was queued, the report then being reportAtOnce.
    uint32_t ticket = 0;
    int reportAtOnce = 1;
    // The level's state awaits the report of its result's save.
    bool queued = false;
    // A lost game's loss: the profile keeps it next, then the save goes.
    bool lastLoss = false;

    bool anyWaiting() const { return held.kind != RESULT_NONE || !waiting.empty(); }
};

// The server of one game: every piece of game state in one object, stepped
// in fixed sub-steps under the server's state machine.
class gameServer_Zarvo : public enServer {
public:
    enum { CHECKPOINT_SIZE = 256, FILE_NAME_SIZE = 256 };
    static const float SUB_STEP;  // 0.0333 s

    gameServer_Zarvo();
    ~gameServer_Zarvo() override;

    // ---- engine side ----
    void handleMessage(enMessage* message) override;
    void saveCurrentGame() override;
    const char* getStateMachineFile() override { return getStateScriptPath(); }
    int initGame(StateMachine* machine, int* status) override;
    // One engine frame with an explicit frame time; the subsystem update
    // passes the engine's. → 1, or 0 once the state machine has ended.
    int updateFrame(float engineFrameTime);

    // ---- virtual operations ----
    virtual const char* getStateScriptPath();
    virtual int getGameMode();
    virtual void onSchedulerEvent(gameSchedulerEvent* event);
    virtual void _applyLevelScaling() { }
    virtual void _onLevelLoaded() { }
    virtual void onLevelWon();
    virtual const char* getHudExitState();
    virtual const char* getStageMapState();
    virtual void _recordLevelResult() { }
    virtual void advanceLevel();
    virtual void resetLevel();
    virtual void _readLevelScript(GVFileIter& cursor, gameLevelScript& record);
    virtual const char* getLevelDirectory();

    // Chains: one step of every active chain, a new segment, the spawn of
    // the bonus run's reverse vise, the foul drain, the bonus run's advance,
    // the danger warnings and the pending match tests.
    virtual void updateChains();
    virtual void _spawnChain(gameChain* chain);
    virtual void _runBonusPath();
    virtual void _drainChains();
    virtual void _advanceBonusRun();
    virtual void _updateWarnings();
    virtual void _testPendingMatches();

    // Shooter and bullets (gameserver_zarvo_bullet.cpp), collapses
    // (gameserver_zarvo_collapse.cpp) and scores (gameserver_zarvo_score.cpp).
    virtual void setBulletType(int player, int type);
    virtual void setNextBulletType(int player, int type);
    virtual void setShooterMode(int player, int mode);
    // The drop of a collapse: type -1 a random powerup, PU_REWARD_COIN the
    // coin of a large group. The powerup rules attach here.
    // The mode's own drop of a large collapse and of the bonus run: a coin here.
    virtual void spawnPowerup(const float* position);
    virtual void _updateScoreTexts();
    virtual void _updateCollapses();
    virtual void _updatePowerups();
    // Starts the collapse of one piece: state 2, the gap flags around it,
    // a collapse record, counts and statistics.
    virtual void _collapsePiece(gamePiece* piece);
    // A positive match test collapsed the run rear..front (n pieces) around
    // the tested piece; fromShot: the tested piece was inserted by a shot.
    virtual void _onGroupCollapsed(
        gameChain* chain, gamePiece* tested, gamePiece* rear, gamePiece* front, int n, int fromShot);
    // p is the first piece after a collapsed run or removed piece.
    virtual void _tryChainReaction(gamePiece* p);
    // 100 x n points for n marked pieces removed around position.
    virtual void _addPointsText(const float* position, int n);
    virtual void _spawnGemsForDistance(gameChain* chain, float distance);
    virtual void _addBonusRunScore(gameChain* chain, float distance);
    virtual void _updateShooters();
    // The current shot ended without a chain hit: spent (missed) or landed.
    virtual void _endShot(int player, int missed);
    // slot: the bullet slot whose mover a chain ball stopped.
    virtual void _onBulletHitChain(gameChain* chains, int slot);
    virtual void _applyPowerup(gamePowerup* record);
    virtual void _swapBullets(int player);
    virtual void _fireBullet(int player);
    // The survival end's accuracy: computed, not added.
    virtual void _computeAccuracyBonus() { _computeAccuracy(0, 0); }
    // Effects of special shots on a chain hit at point; the powerup rules
    // attach here.
    virtual void _bombBlast(const float* point);
    virtual void _colorCloudBlast(const float* point, int type);
    virtual void _frenzyHit(gamePiece* hit, const float* point);
    // Save games (gameserver_zarvo_savegame.cpp). The background save:
    // starts no thread of its own, but queues the save made here for the
    // file writer's one thread, behind what it holds. → 0 when no thread
    // could start to write it; answered: EV_SAVE_DONE tells the clients the
    // result once it is written.
    virtual int _startSaveThread(bool answered = true);
    // → 0 on success, else a gameSaveResult.
    virtual int _writeSaveGame();
    // → 1 when the mode's save game was read.
    virtual int _readSaveGame(int gameMode);
    // Queued for the file writer; with afterWrite (a writer's ticket), only
    // once that write worked.
    virtual void _deleteSaveGame(int gameMode, uint32_t afterWrite = 0);
    // The save removed behind the player's file, queued now, that holds what
    // it carried; kept when that file is turned down.
    void _deleteSaveGameBehindRecords(int gameMode);
    // Writes the game at once, as the save message does, where a result was
    // just decided, so that a kill cannot part the result from the save.
    // Nothing without a player to save for. → 1 when the file now holds
    // this moment of the game, or there was nothing to write; 0 when the
    // write failed (or there is no player).
    virtual int _saveNow();
    // The waiting results numbered up to lastNumber go to the profile,
    // oldest first: a save that carries them was written.
    void _keepWaitingResults(uint32_t lastNumber);
    // A save carrying the waiting results up to lastNumber was written.
    void _keepSavedResults(uint32_t lastNumber);
    // Queues the game's score for its leaderboard, into the player's file's
    // next write.
    void _queueScoreReport();
    // The writer's saves that carry waiting results: those reported written
    // keep what they carried (wait: until every one is reported).
    void _pollCarriers(bool wait);
    // A result goes to the profile: a death first when it was one, then the
    // result (earlier: kept from a run that stopped, not counted in this one).
    void _keepResult(const gamePendingResult& r, bool earlier);
    // The next save is whole (chains and all) only with a checkpoint to
    // resume in; between levels it keeps the progress alone.
    void _flagCheckpointForSave();
    // The save that carries a result just decided goes to the file writer;
    // the state that decided it waits, frames going on, until the writer
    // tells how it went, and only then has the profile keep the result.
    void _queueResultSave();
    // → -1 while the result's save is writing (or none is queued: then 1),
    // 1 when it was written or there was nothing to write, 0 when it
    // failed. wait: until the writer tells (a message's answer cannot wait
    // for a frame).
    int _resultSaveReport(bool wait);
    // The level's own result waits for its save's report.
    bool resultSaveQueued() const { return levelResult.queued; }
    // The held result's save failed, or its level was left before the
    // report: it waits with the others until a save that carries it is
    // written (its own, when still with the writer).
    void _moveHeldToWaiting();
    // The level is left: its result, if its save still writes, waits with
    // the others (a lost game's loss is kept at once).
    void _leaveLevelResult();
    // The two halves of _queueResultSave and _resultSaveReport; tests
    // answer at once.
    virtual void _startResultSave();
    virtual int _pollResultSave(bool wait);
    // The save's bytes, made from the records on the calling thread; → 1
    // when there is a file to write, else 0 with result set.
    int _buildSaveImage(gameSaveImage& image, int* result);

    // Whether a ball stops a shot of the type; contact null for traces.
    virtual int _acceptBulletHit(const gamePiece* ball, int shotType, const phyContact* contact);

    // ---- shooter bookkeeping ----
    // Clears the loaded bit of the five slots and the next ball.
    void _holdBullets(int player);
    // Needs a new ball, balls held, mode 4 on a bonus level, else 2.
    void _armShooter(int player);
    // The current slot: in flight, loaded and spent cleared, timers and
    // counter 0, type -1.
    void _clearCurrentBullet(int player);
    // Every slot and both balls empty, the next ball hidden.
    void _resetBullets(int player);
    void _updateAimBeam(int player);
    // The x to fire from for a shot of the type, or -1; score of the choice.
    float _findAimTarget(int player, int type, float* score);

    // ---- powerups and rewards (gameserver_zarvo_pu.cpp) ----
    // A free record at the point, live, without type or velocity.
    gamePowerup* _takePowerup(const float* position);
    // The save-game reader copies the saved record over it.
    gamePowerup* _restorePowerup(const float* position);
    gamePowerup* _spawnRandomPowerup(const float* position);
    gamePowerup* _spawnCoin(const float* position);
    gamePowerup* _spawnGem(const float* position);
    int _generatePowerupType();
    void _launchPowerup(gamePowerup* record);
    void _applyShotPowerup(int pieceType);
    void _applyColourBomb(int colour);
    void _applyScorpion();
    void _lightningStrike();
    int gemCursor() const { return m_gemCursor; }

    // ---- collapses and scores ----
    gameCollapse* _newCollapse(const float* position, int type);
    void _countCombo();
    void _scoreCollapse(gameChain* chain, float distance, int type, int size, int fromShot);
    void _newScoreText(const float* position, int64_t score, int kind, const gameChain* chain, int fromShot);
    void _newPointsText(const float* position, int64_t score);
    void _newPowerupScoreText(const float* position, int64_t score, int powerupType);
    void _addPowerupScore(const float* position, int powerupType);
    void _computeAccuracy(int player, int addToScore);

    // ---- game step ----
    int gameStep();
    float getFrameTime() const;
    void addActivity(uint32_t bits) { m_activity |= bits; }
    void setActivity(uint32_t bits) { m_activity = bits; }
    uint32_t activity() const { return m_activity; }
    int isPausable() const { return (m_activity & AM_PAUSABLE) ? 1 : 0; }
    int isFrozen() const;
    void _gotoState(const char* name);
    int isInState(const char* name) const;
    void _postSound(int sound, float volume);
    void _stopSound(int sound);
    void _onPiecesTouched(gamePiece* back, gamePiece* front);
    // → 1.
    // toTotal: the player's lifetime score takes it too.
    int _addScore(int64_t& amount, int scaled, bool toTotal = true);

    // ---- pieces (gameserver_zarvo_pieces.cpp) ----
    gamePiece* _spawnPiece(gameChain* chain, float& distance, int state);
    // → 1 when the state rule let the change through.
    int _setPieceState(gamePiece* piece, int state);
    void _updateGapFlags(gamePiece* piece);
    int _piecesSeparated(const gamePiece* back, const gamePiece* front) const;
    static int _hasGap(const gamePiece* back, const gamePiece* front);
    static int _gapMarked(const gamePiece* back, const gamePiece* front);
    static int _colorsMatch(const gamePiece* a, const gamePiece* b);
    static float _effectiveRadius(int type, float scale);
    static float _pieceRadius(const gamePiece* piece) { return _effectiveRadius(piece->type, piece->scale); }
    static float _distanceAhead(const gamePiece* piece, float d) { return piece->distance + piece->distanceOffset + d; }
    float _heightScale(int path, float height) const;
    gamePath* _pathOf(int pathIndex) const;
    gameChain* _chainOf(const gamePiece* piece);
    void _updateRolling(gameChain* chain, gamePiece* piece);
    void _updateInserting(gameChain* chain, gamePiece* piece);
    // → 1 when the piece left the chain.
    int _updateCollapsing(gameChain* chain, gamePiece* piece);
    void _pullBack(gameChain* chain, gamePiece* piece, int knocked);
    void _updateCoasting(gameChain* chain, gamePiece* piece);
    void _settleOffset(gamePiece* piece);
    void _updatePieceTransform(gamePiece* piece);
    void _updateHidden(gamePiece* piece);
    void _testSwallow(gamePiece* piece);
    int _generateSpawnColor();
    int _generateBulletType(int player, int forceNormal);
    int _generateBulletType_Warning();
    // → 1 when the run collapsed, 0 when not, -1 when the test must wait.
    int _testMatch(gamePiece* piece);
    // Insertion of a shot ball next to the ball it hit; → the new piece, or
    // null when the pool is empty. shot gives the position and direction.
    gamePiece* _insertBullet(
        gameChain* chains, const gameBullet* shot, gameChain* chain, gamePiece* hit, int towardsStart, int type);
    void _insertTowardsStart(gameChain* chain, gamePiece* piece, gamePiece* hit, const gameBullet* shot);
    void _insertTowardsEnd(gameChain* chain, gamePiece* piece, gamePiece* hit, const gameBullet* shot);
    // → 1 when a shot centred at point should go in before the ball.
    int _isHitFromBehind(const float* point, const gamePiece* ball, float shotRadius) const;
    int typePresence(int type) const { return type >= 0 && type < PT_COUNT ? m_typePresence[type] : 0; }
    int stateCount(int state) const
    {
        return state >= 0 && state < GAME_PIECE_STATE_COUNT ? m_stateCounters[state] : 0;
    }

    // ---- chains (gameserver_zarvo_chains.cpp) ----
    void _resetChains();
    int _isPathActive(int path) const;
    void _removeMarkedPieces(gameChain* chain, gamePiece* first);
    void _updateSpawning(gameChain* chain);
    void _driveSegment(gameChain* chain, gamePiece* vise);
    void _testViseReward(gameChain* chain, gamePiece* vise);
    // → 1 when the scorpion moved.
    int _updateScorpion(gameChain* chain, gamePiece* scorpion);
    void _setViseEffect(gamePiece* piece, int effect);
    void _updateVise(gameChain* chain, gamePiece* vise);
    float _getViseTargetSpeed(const gamePiece* piece) const;
    void _pushChain(gamePiece* vise, float move);
    void _reverseChain(gameChain* chain, gamePiece* vise, float move);
    void _setAllVises(int effect);
    int _allChainsEmpty() const;
    int _getMostEndangeredPath() const;
    void _updateReverseVise(gameChain* chain, gamePiece* vise);
    void _setCollapsePoint(gameChain* chain, float distance) { chain->collapsePoint = distance; }

    // ---- pools ----
    gamePiece* _allocPiece(gameChain* chain);
    void _removePiece(gameChain* chain, gamePiece* piece);
    void _freeAllGamePieces();
    gamePowerup* _allocPowerup(int type);
    void _freePowerup(gamePowerup* record);
    void _freeAllPowerups();
    gameCollapse* _allocCollapse();
    void _freeAllCollapses();
    void _freeCollapse(gameCollapse* record);
    gameScoreText* _allocScoreText();
    void _freeScoreText(gameScoreText* record);
    void _freeAllScoreTexts();
    int freePieceCount() const;

    // ---- level data ----
    int _loadDifficulty(int difficulty);
    int _loadLevel(int stage, int level);
    int _loadLevelScripts(const char* fileName, gameLevelScript& record);
    int _loadLevelFile(const char* fileName, gameLevelScript& record);
    void _scaleLevelForStage(gameLevelScript& record);
    void _loadPowerupTable(GVFileIter& cursor, gameLevelScript& record);
    void _setActivePathsForWave(int advance);
    int _loadLevelHeader(int stage, int level);
    bool _levelFileThere(int stage, int level);
    // The level just won is the adventure's last: every save from here on
    // shows the game won (PF_GAME_WON).
    void _noteLastLevelWon();
    int _readMapHeader(const char* mapPath);
    void _unloadLevel(gameLevelScript& record);
    // The record's initial values; difficulty settings only with the flag.
    static void s_resetLevelScript(gameLevelScript& record, int withDifficulty);
    // ---- random numbers (gameserver_zarvo_seed.cpp) ----
    // With a seed, each level's random numbers follow from it and from the
    // level being loaded instead of the clock, so the same input replays
    // the same game. A server keeps the program's seed from its making.
    void setSeed(uint32_t seed);
    // → true with this server's seed when it has one.
    bool seedOf(uint32_t* seed) const;
    // The program's seed, kept by every server made after the call.
    static void s_setProgramSeed(uint32_t seed);
    // → true with the program's seed when one was given.
    static bool s_fixedSeedOf(uint32_t* seed);
    struct Seed {
        bool given;
        uint32_t value;
    };

private:
    Seed m_seed = s_programSeed();
    static Seed s_programSeed();

public:
    // "%s_%d_%d%s" from "level", stage, level and ".lvl"; → 0 when refused.
    static int s_levelFileName(char* out, int size, int stage, int level);

    // ---- contact callbacks of the level's bodies ----
    static void s_onBulletWallContact(void* server, phyMover* mover);
    static void s_onBulletBallContact(void* server, phyMover* mover);
    static void s_onPowerupLost(void* server, phyMover* mover);
    static void s_onPowerupCaught(void* server, phyMover* mover);

    // ---- state callbacks (gameserver_zarvo_states.cpp) ----
    static int setStateCb(State*, StateMachine*, void*, int*, const char**);
    static int init_resetTimerCb(State*, StateMachine*, void*, int*, const char**);
    static int init_loadLevelCb(State*, StateMachine*, void*, int*, const char**);
    static int update_levelIntroCb(State*, StateMachine*, void*, int*, const char**);
    static int update_levelWarmupCb(State*, StateMachine*, void*, int*, const char**);
    static int update_playCb(State*, StateMachine*, void*, int*, const char**);
    static int init_levelLosingCb(State*, StateMachine*, void*, int*, const char**);
    static int update_levelLosingCb(State*, StateMachine*, void*, int*, const char**);
    static int update_levelFoulCb(State*, StateMachine*, void*, int*, const char**);
    static int update_levelWinCb(State*, StateMachine*, void*, int*, const char**);
    static int update_bonusWinCb(State*, StateMachine*, void*, int*, const char**);
    static int init_bonusPerfectCb(State*, StateMachine*, void*, int*, const char**);
    static int update_bonusPerfectCb(State*, StateMachine*, void*, int*, const char**);
    static int update_levelWinViseCb(State*, StateMachine*, void*, int*, const char**);
    static int update_levelCompleteCb(State*, StateMachine*, void*, int*, const char**);
    static int init_pauseCb(State*, StateMachine*, void*, int*, const char**);
    static int update_pauseCb(State*, StateMachine*, void*, int*, const char**);
    static int update_returnToStageMapCb(State*, StateMachine*, void*, int*, const char**);
    static int update_levelComplete_DoneCb(State*, StateMachine*, void*, int*, const char**);
    static int init_advanceLevelCb(State*, StateMachine*, void*, int*, const char**);
    static int update_hideLevel_levelCompleteCb(State*, StateMachine*, void*, int*, const char**);
    static int update_hideLevel_levelCompleteWebCb(State*, StateMachine*, void*, int*, const char**);
    static int update_hideLevel_LoseCb(State*, StateMachine*, void*, int*, const char**);
    static int init_highScoreTestCb(State*, StateMachine*, void*, int*, const char**);
    static int init_gameWinCb(State*, StateMachine*, void*, int*, const char**);
    static void s_groupThousands(char* out, int size, int64_t value);
    static const void* s_stateCallbacks();

    // ---- outside the server ----
    void setProfile(gameServerProfile* profile) { m_profile = profile; }
    gameServerProfile* profile() const { return m_profile; }
    // The phrases of score texts; null takes the application's table.
    void setStringTable(StringTable* table) { m_strings = table; }
    static void s_setAnalyticsRoute(gameAnalyticsRoute route);
    static gameAnalyticsRoute s_analyticsRoute();
    // The last save-checkpoint state, process-wide.
    static char* s_checkpointName();

    // ---- save games of the client's current profile, per mode ----
    enum { SAVE_HEADER_SIZE = 36, SAVE_PATH_SIZE = 260 };
    // The file's path into out (SAVE_PATH_SIZE bytes); nothing is created.
    // → 0 without a profile for the client.
    static int s_getSaveGamePath(int clientId, int gameMode, char* out);
    static int s_getSaveGameSize();
    // → 1 when a whole, undamaged save of the mode is there; header (36
    // bytes) gets its header. Only reads: results a save carries are kept,
    // and damaged saves moved aside, by s_settleSaveGames.
    static int s_testSaveGame(int clientId, int gameMode, uint8_t* header);
    // Keeps the results the player's saves carry and moves damaged saves
    // aside, every mode's: once where the player's files are first read.
    static void s_settleSaveGames(int clientId);
    // → 1 when the client's current player was settled in this run.
    static int s_saveGamesSettled(int clientId);
    // → 1 when the file was removed.
    static int s_deleteSaveGame(int clientId, int gameMode);
    // Removes every mode's save of the profile, current or not; → how many.
    static int s_deleteSaveGamesOf(Profile* profile);
    // → 1 when a whole, undamaged save of the mode is there.
    static int s_saveGameExists(int clientId, int gameMode);
    // → 1 when a game of this run must not write over the mode's save: it
    // holds what the player's file, which cannot be written, has not counted.
    static int s_saveGameKept(int clientId, int gameMode);
    // The background save's job on the file writer's thread (no thread of
    // its own): packs and writes an image the main thread made, then
    // answers the clients when asked to. → a gameSaveResult.
    static int _saveThreadMain(void* image);
    // Waits until the file writer has written everything queued so far:
    // saves, removals and the players' files alike.
    static void s_waitForWriter();
    // → 1 when the mode's save holds a level in play (chains and all), 0
    // for one saved between levels or none.
    static int s_saveGameInPlay(int clientId, int gameMode);
    // How the file writer's thread is started; → 1 when it runs.
    static int (*&s_startThread)(Thread* thread);
    // The records of a save file as text, one line per chain and powerup:
    // two saves of one moment of a game read alike; → 1, 0 when not a save.
    static int s_describeSaveGame(const char* path, std::string* out);

    // ---- published records and parts ----
    gameProgress& progress() { return m_progress; }
    gameChain* chains() { return m_chains; }
    gamePiece* pieces() { return m_pieces; }
    gameCollapse* collapses() { return m_collapses; }
    gamePowerup* powerups() { return m_powerups; }
    gameScoreText* scoreTexts() { return m_scoreTexts; }
    gameScore& score() { return m_score; }
    gameLevelScript& levelScript() { return m_levelScript; }
    gameScheduler& scheduler() { return m_scheduler; }
    svGameLevel& level() { return m_level; }
    svBallCollider& ballCollider(int index) { return m_ballColliders[index]; }
    svShooterCollider& shooterCollider() { return m_shooterCollider; }
    svBulletMover& bulletMover(int index) { return m_bulletMovers[index]; }
    svFallingMover& fallingMover(int index) { return m_fallingMovers[index]; }
    const gameFieldView& fieldView() const { return m_fieldView; }
    gameCollapse* liveCollapses() const { return m_collapseLive; }
    gameScoreText* liveScoreTexts() const { return m_scoreTextLive; }
    gamePowerup* livePowerups() const { return m_powerupLive; }

    // Control bytes.
    uint8_t pauseRequested;
    uint8_t paused;
    uint8_t resumed;
    uint8_t warningChangePending;
    uint8_t warningSoundOn;
    float warningHoldTimer;
    uint8_t debugPause;
    uint8_t singleStepping;
    uint8_t singleStepRequested;
    // The current state has counted its level result.
    uint8_t resultRecorded;
    // The current foul has taken its life.
    uint8_t foulCounted;
    // The level in play has counted its loss (a foul, or the last loss).
    uint8_t lossCounted;
    // The answer to Level Lost (its word b) waiting for the foul's save to
    // be reported; -1 when none.
    int levelLostAnswer = -1;
    // The client's hide of a lost game ended while the loss's save wrote.
    uint8_t hideDoneWaiting = 0;
    // The won game's end is being recorded: its save goes once the player's
    // file holding the whole end is written.
    uint8_t wonGameEnding = 0;
    // The lost game's end once its loss is kept: Survival's result, or the
    // adventure's game over.
    void _endLostGame();
    // The level's result until the profile keeps it.
    gameResultLife levelResult;
    // A game was started, resumed or played in this server: only such a game
    // is saved, so a fresh one never replaces the game saved before it.
    uint8_t playBegun = 0;
    // The last save written at once, or the last result save reported by the
    // writer, wrote its file.
    uint8_t m_saveWritten = 0;
    // That save failed to write its file.
    uint8_t m_saveFailed = 0;
    // The last loss of a game, once per level: after the hide's delay or at
    // the client's hide-done, whichever comes first, and not again after a foul.
    void _countLastLoss();
    // The foul's life and counts, once per foul, whether its first frame or
    // the player's answer to the Level Lost dialog comes first.
    void _countFoul();
    // The foul's or the last loss's loss kept (or deferred) once its save
    // is written; → 0 while it writes (wait: until it is written).
    int _finishFoul(bool wait);
    int _finishLastLoss(bool wait);

protected:
    int _update() override;
    int _shutdown() override;

private:
    // Pieces and insertion.
    void _placeNewPiece(gamePiece* piece);
    void _carryRun(gamePiece* from, int markBits);
    // Places the touching run after from (or before it) against it; stops
    // at the first real gap and flags it.
    void _pushRun(gamePiece* from, int towardsTail);
    int _touchesForPush(const gamePiece* back, const gamePiece* front) const;
    float _insertionSpeed() const;
    void _unlinkPiece(gameChain* chain, gamePiece* piece);
    void _linkBetween(gameChain* chain, gamePiece* piece, gamePiece* behind, gamePiece* ahead);
    void _pushInserted(gamePiece* from);
    void _startInsertedMotion(gamePiece* piece, const phyVector2& from);
    void _soundInsertion(const gamePiece* piece);
    // Chains.
    void _stepChain(gameChain* chain);
    void _finishChainStep(gameChain* chain);
    int _loseTest(gamePiece* piece);
    void _clearStepCounters();
    gamePiece* _segmentFront(gamePiece* vise, int mark);
    void _spawnFlares(gameChain* chain, float from);
    void _advanceFlare(gamePiece* flare);
    int _anyChainInDanger();
    void _updateWarningSound(int danger);

    void _clearPools();
    void _publishRecords(bool live);
    void _startPlay();
    gameBullet& _currentBullet();
    // Shooter.
    void _showBalls(int current, int next);
    void _advanceBulletRing();
    void _reloadShooter();
    void _matchBulletColours();
    int _anyColourPresent() const;
    float _candidateScore(const gamePiece* piece, int type) const;
    int _aimCandidate(const gamePiece* piece, float shotRadius, float* predictedX);
    float _lightningTarget(float* score);
    const gamePiece* _traceBall(const phyTraceResult* result) const;
    // Scores; the path point of a chain's distance (zero without a path).
    void _chainPoint(const gameChain* chain, float distance, float* out) const;
    gameScoreText* _takeScoreText(const float* position, int kind, int line);
    const uint32_t* _translate(const char* key, int variable);
    void _phraseText(gameScoreText* record, const char* key, int value);
    void _foulDrain();
    void _advanceTimer(float frameTime);
    int _runSubSteps(float frameTime);
    void _reportModeEvent(const char* newGame);
    void _reportPlayLevel();
    void _onSetStage(int stage, int level);
    void _onSetDifficulty(int difficulty);
    void _beginGameTallies();
    // While the player's file cannot be written, the mode's save may be the
    // only place of results or of a won game's end: a new game leaves it as
    // it is and is not saved. Released as the server ends.
    void _keepUncountedSave();
    void _releaseKeptSave();
    // The save this server's game must not write over; empty: none.
    std::string m_keptSave;
    void _restartLostGame();
    void _onHideLevelDone();
    void _onAimMove(float value);
    void _readMapPath(GVFileIter& cursor, gameLevelScript& record);
    void _readPowerupSwitches(GVFileIter& cursor, gameLevelScript& record);
    void _readSpawnSequence(GVFileIter& cursor, gameLevelScript& record, int superEasy);
    void _loadPlayerBodies(int player);
    void _releaseWaves(gameLevelScript& record);
    void _freeMapName(gameLevelScript& record);

    static void s_schedulerCallback(void* server, gameSchedulerEvent* event);

    gameProgress m_progress;
    gameChain m_chains[GAME_PATH_COUNT];
    gamePiece m_pieces[GAME_PIECE_COUNT];
    gamePiece* m_pieceFree;
    gameCollapse m_collapses[GAME_COLLAPSE_COUNT];
    gameCollapse* m_collapseFree;
    gameCollapse* m_collapseLive;
    gamePowerup m_powerups[GAME_POWERUP_COUNT];
    gamePowerup* m_powerupFree;
    gamePowerup* m_powerupLive;
    gameScoreText m_scoreTexts[GAME_SCORE_TEXT_COUNT];
    gameScoreText* m_scoreTextFree;
    gameScoreText* m_scoreTextLive;
    int32_t m_stateCounters[GAME_PIECE_STATE_COUNT];
    int32_t m_typePresence[PT_COUNT];
    float m_heartbeatTimer;
    float m_heartbeatInterval;
    gameScore m_score;
    gameLevelScript m_levelScript;
    gameScheduler m_scheduler;
    svBallCollider m_ballColliders[GAME_PIECE_COUNT];
    svGameLevel m_level;
    svShooterCollider m_shooterCollider;
    svBulletMover m_bulletMovers[GAME_BULLET_COUNT];
    svFallingMover m_fallingMovers[GAME_POWERUP_COUNT];
    svFieldView m_fieldView {this};
    uint32_t m_activity;
    int32_t m_gemCursor;
    gameServerProfile* m_profile;
    gameServerProfile_Zarvo m_ownProfile;
    StringTable* m_strings;
};
