/*
 * Runs one game on the server, from an engine frame down to the lists its records live on.
 * updateFrame turns engine time into game time, advances the state timer, and cuts the frame into
 * sub-steps. In each one the state machine runs first, then gameStep does the work that the bits
 * in m_activity ask for. Pieces, collapses, powerups and score texts come from fixed arrays
 * threaded with free lists, so play allocates none of them. initGame sends the clients pointers to
 * these records, and _shutdown takes them back after settling the level results.
 */
#include "game/server/gameserver_zarvo.h"

#include "engine/platform/log.h"
#include "engine/runtime/enenginelink.h"
#include "engine/runtime/engine.h"
#include "engine/state/statemachine.h"
#include "game/profile/gamehighscores.h"
#include "game/profile/gameproverbs.h"
#include "game/profile/gamerank.h"
#include "game/shared/devicemetrics.h"
#include "game/shared/gamemode.h"

#include <cstring>

namespace {

// One buffer for the whole process, not one per server: making a server or starting a game empties
// it for all.
char g_checkpoint[gameServer_Zarvo::CHECKPOINT_SIZE];

// A free record shows type -1; score texts have no type.
template <class T> void markTypeFree(T& record)
{
    record.type = -1;
}
void markTypeFree(gameScoreText&) { }

// Free list in index order through next; live list empty.
template <class T> void linkPool(T* records, int count, T*& freeHead, T*& liveHead)
{
    // The index goes in after the memset, which also leaves previous null. With count 3 the free
    // list runs 0, 1, 2, null.
    for (int i = 0; i < count; ++i) {
        memset(&records[i], 0, sizeof(T));
        records[i].index = i;
        markTypeFree(records[i]);
        records[i].next = i + 1 < count ? &records[i + 1] : nullptr;
    }
    freeHead = count > 0 ? &records[0] : nullptr;
    liveHead = nullptr;
}

// Takes the free head zeroed but for its index and links it at the live head.
template <class T> T* takeRecord(T*& freeHead, T*& liveHead, int32_t& liveCount)
{
    T* record = freeHead;
    if (!record)
        return nullptr;
    // The next link and the index must be read before the memset wipes them. The index has to
    // survive because it ties the record to the collider or mover of the same slot.
    freeHead = record->next;
    const int32_t index = record->index;
    memset(record, 0, sizeof(T));
    record->index = index;
    record->next = liveHead;
    // The zeroed record already has a null previous, as the head of the live list must.
    if (liveHead)
        liveHead->previous = record;
    liveHead = record;
    ++liveCount;
    return record;
}

// Unlinks a live record without a search and pushes it on the free list, so the record freed last
// is taken first. The record must be on the live list, since liveCount drops in any case. Other
// fields keep their old values until takeRecord clears them.
template <class T> void returnRecord(T* record, T*& freeHead, T*& liveHead, int32_t& liveCount)
{
    if (record->previous)
        record->previous->next = record->next;
    else if (liveHead == record)
        liveHead = record->next;
    if (record->next)
        record->next->previous = record->previous;
    record->previous = nullptr;
    record->flags = 0;
    markTypeFree(*record);
    record->next = freeHead;
    freeHead = record;
    --liveCount;
}

// Records on a list, counted no further than limit + 1 so a damaged
// list that loops still ends.
template <class T> int countList(const T* head, int limit)
{
    // A list that loops under a limit of 3 returns 4, which can never equal the pool size that
    // callers compare with.
    int n = 0;
    for (; head && n <= limit; head = head->next)
        ++n;
    return n;
}

}  // namespace

const float gameServer_Zarvo::SUB_STEP = 0.0333f;

// Hands out the buffer itself, so a write through the pointer changes the checkpoint;
// CHECKPOINT_SIZE bounds it, the ending zero included.
char* gameServer_Zarvo::s_checkpointName()
{
    return g_checkpoint;
}

// Leaves an empty server without a profile; initGame supplies one if setProfile has not been
// called by then.
gameServer_Zarvo::gameServer_Zarvo()
    : pauseRequested(0),
      paused(0),
      resumed(0),
      warningChangePending(0),
      warningSoundOn(0),
      warningHoldTimer(3.5f),
      debugPause(0),
      singleStepping(0),
      singleStepRequested(0),
      resultRecorded(0),
      foulCounted(0),
      lossCounted(0),
      m_pieceFree(nullptr),
      m_collapseFree(nullptr),
      m_collapseLive(nullptr),
      m_powerupFree(nullptr),
      m_powerupLive(nullptr),
      m_scoreTextFree(nullptr),
      m_scoreTextLive(nullptr),
      m_stateCounters {},
      m_typePresence {},
      m_heartbeatTimer(0.0f),
      m_heartbeatInterval(0.0f),
      m_activity(0),
      m_gemCursor(0),
      m_profile(nullptr),
      m_strings(nullptr)
{
    // Also sets the live record counts to 0, which linkPool does not touch.
    memset(&m_progress, 0, sizeof(m_progress));
    memset(m_chains, 0, sizeof(m_chains));
    memset(&m_score, 0, sizeof(m_score));
    memset(&m_levelScript, 0, sizeof(m_levelScript));
    for (int i = 0; i < GAME_PATH_COUNT; ++i)
        m_chains[i].pathIndex = i;
    _clearPools();
    s_resetLevelScript(m_levelScript, 1);
    // The scheduler and the level keep this object's address, so a server must stay where it was
    // made.
    m_scheduler.setCallback(s_schedulerCallback, this);
    m_level.server = this;
    m_level.levelScript = &m_levelScript;
    g_checkpoint[0] = 0;
    // Keeps the state callbacks of the scripts linked.
    volatile const void* callbacks = s_stateCallbacks();
    (void)callbacks;
    gameServerProfile_Zarvo::s_keepClassesLinked();
    objType::s_keepLinked({&gameHighScores::s_type, &gameProverbs::s_type, &gameRankList::s_type, &gameRank::s_type});
}

gameServer_Zarvo::~gameServer_Zarvo()
{
    // A background save reads this server's records.
    s_waitForWriter();
    _releaseKeptSave();
    _unloadLevel(m_levelScript);
}

void gameServer_Zarvo::_clearPools()
{
    // Pieces have no common live list, as live ones hang on their chains; this only fills
    // linkPool's parameter.
    gamePiece* noLive = nullptr;
    linkPool(m_pieces, GAME_PIECE_COUNT, m_pieceFree, noLive);
    for (gamePiece& piece : m_pieces) {
        // Set after linkPool, whose memset would wipe both values.
        piece.state = PIECE_STATE_FREE;
        piece.spawnType = -1;
    }
    linkPool(m_collapses, GAME_COLLAPSE_COUNT, m_collapseFree, m_collapseLive);
    linkPool(m_powerups, GAME_POWERUP_COUNT, m_powerupFree, m_powerupLive);
    linkPool(m_scoreTexts, GAME_SCORE_TEXT_COUNT, m_scoreTextFree, m_scoreTextLive);
    // Collider i belongs to piece i for the server's whole life, as mover i does to powerup i.
    // Allocation only adds them to the level or takes them out, which is why a piece's index must
    // never change.
    for (int i = 0; i < GAME_PIECE_COUNT; ++i)
        m_ballColliders[i].bind(this, &m_pieces[i]);
    for (int i = 0; i < GAME_POWERUP_COUNT; ++i)
        m_fallingMovers[i].bind(&m_powerups[i]);
}

// ---- engine frame ----

int gameServer_Zarvo::_update()
{
    return updateFrame(Engine::s_getFrameTime());
}

int gameServer_Zarvo::updateFrame(float engineFrameTime)
{
    // Looks without waiting, and before any pause test, so saves that finish during a pause are
    // still noticed.
    _pollCarriers(false);
    // Cleared once per engine frame, not per sub-step: a bit added in the first sub-step holds for
    // the later ones unless setActivity replaces the mask.
    m_activity = 0;
    const float timeScale = m_profile ? m_profile->getTimeScale() : 1.0f;
    singleStepping = 0;
    float frameTime;
    // A single step uses up its request and lasts 0.05 s whatever the engine time or time scale.
    if (singleStepRequested) {
        singleStepping = 1;
        singleStepRequested = 0;
        frameTime = 0.05f;
    } else {
        // A pause makes the time zero instead of skipping the frame, so the state machine still
        // gets its update. Otherwise 0.02 s at a time scale of 1.5 gives 0.03 s.
        frameTime = (debugPause || paused) ? 0.0f : engineFrameTime * timeScale;
    }
    m_progress.frameTime = frameTime;
    _advanceTimer(frameTime);
    return _runSubSteps(frameTime);
}

// Runs once per engine frame, before the state machine, so states see flags that fit the current
// timer. The parameter is unused because getFrameTime gives the same time with the device scale
// applied, so m_progress.frameTime must be set first.
void gameServer_Zarvo::_advanceTimer(float)
{
    if (!isClientReady() || paused || isInState("Server_GamePaused"))
        return;
    uint8_t& flags = m_progress.timerFlags;
    flags &= ~TF_DELAY_PASSED;
    // A timer of exactly 0 marks the first frame of a timing period. A one-shot request turns into
    // TF_ONE_SHOT_DONE only here, and that flag drops again on the first frame that finds the
    // timer running.
    if (m_progress.stateTimer == 0.0f) {
        flags |= TF_FIRST_FRAME;
        if (m_progress.playFlags & PF_ONE_SHOT_REQUEST) {
            flags |= TF_ONE_SHOT_DONE;
            m_progress.playFlags &= ~PF_ONE_SHOT_REQUEST;
        }
    } else {
        flags &= ~(TF_ONE_SHOT_DONE | TF_FIRST_FRAME);
    }
    // A debug pause holds the timer, but the flags above have been brought up to date.
    if (debugPause && !singleStepping)
        return;
    m_progress.stateTimer += getFrameTime();
    // Strictly greater: with a delay of 2 s, a timer at exactly 2 has not passed yet.
    if (m_progress.stateTimer > m_progress.stateDelay)
        flags |= TF_DELAY_PASSED;
}

int gameServer_Zarvo::_runSubSteps(float frameTime)
{
    float remaining = frameTime;
    // A frame without time still updates the state machine once, but runs neither gameStep nor the
    // level's bodies.
    if (remaining <= 0.0f) {
        const int result = enServer::_update();
        m_progress.frameTime = frameTime;
        return result;
    }
    // A frame of 0.05 s becomes one step of 0.0333 s and one of 0.0167 s, so no step is longer
    // than SUB_STEP except a debug single step.
    while (remaining > 0.0f) {
        m_progress.previousFrameTime = m_progress.frameTime;
        // A debug single step is one step of its whole length.
        if (remaining > SUB_STEP && !singleStepping) {
            m_progress.frameTime = SUB_STEP;
            remaining -= SUB_STEP;
        } else {
            m_progress.frameTime = remaining;
            remaining = 0.0f;
        }
        // Read before the state machine runs, so a client that becomes ready during that update
        // gets its first game step in the next sub-step.
        const int ready = isClientReady();
        if (enServer::_update() != 1)
            return 0;
        if (ready) {
            if (!gameStep())
                return 0;
        } else {
            // Until the clients are ready the bodies move on, but no game rules run.
            m_level.step(getFrameTime());
        }
    }
    // The last sub-step left its own length here; code that runs between frames gets the whole
    // frame time back.
    m_progress.frameTime = frameTime;
    return 1;
}

// Inside a sub-step this is the length of that sub-step, not of the engine frame, times the device
// scale: 0.0333 s at a scale of 2 gives 0.0666 s.
float gameServer_Zarvo::getFrameTime() const
{
    return m_progress.frameTime * deviceTimeScale;
}

// A single step lifts the debug pause only; a normal pause still freezes the game.
int gameServer_Zarvo::isFrozen() const
{
    return paused || (debugPause && !singleStepping);
}

int gameServer_Zarvo::isInState(const char* name) const
{
    StateMachine* machine = stateMachine();
    return machine ? machine->isCurrentState(name, 1) : 0;
}

// Queues a change of state, and does nothing when the machine is already in that state, so callers
// may ask again on every step.
void gameServer_Zarvo::_gotoState(const char* name)
{
    StateMachine* machine = stateMachine();
    if (!machine || machine->isCurrentState(name, 1))
        return;
    // Dropped, not deferred: the script's next trigger asks again.
    if (isPausable() && pauseRequested)
        return;
    machine->csQueueSetState(name);
}

// One sub-step of the game rules. The early returns go from a missing level through pauses to an
// empty activity mask, and the order of the rest matters: chains move before matches are tested,
// and shooters come last.
int gameServer_Zarvo::gameStep()
{
    if (!m_level.loaded)
        return 1;
    StateMachine* machine = stateMachine();
    // In a state that cannot be paused the request stays set and takes effect in the first one
    // that can. A request during a pause is cleared without pushing the pause state twice.
    if (isPausable() && pauseRequested) {
        pauseRequested = 0;
        if (!paused) {
            paused = 1;
            if (machine)
                machine->csQueuePushState("Server_GamePaused");
        }
    }
    if (isFrozen())
        return 1;
    // The pause is over but its state is still current: pop it and leave play to a later step.
    // isInState gives 0 without a machine, so machine is not null here.
    if (isInState("Server_GamePaused")) {
        machine->csQueuePopState();
        return 1;
    }
    if (!m_activity)
        return 1;
    const float dt = getFrameTime();
    m_scheduler.update(dt);
    // Adds dt in each sub-step that gets this far, so paused time does not count.
    if ((m_activity & AM_PLAY_TIME) && m_profile)
        m_profile->addStatistic("General", "S2", dt);
    // The bit may stay on for many steps; PF_PLAY_STARTED keeps the chains from being reset on
    // each of them.
    if ((m_activity & AM_START_PLAY) && !(m_progress.playFlags & PF_PLAY_STARTED))
        _startPlay();
    if (m_activity & AM_BONUS_RUN) {
        setShooterMode(0, SHOOTER_OFF);
        _runBonusPath();
        // Read after _runBonusPath and checked, as it may lie outside the chain array.
        const int cursor = m_progress.bonusCursor;
        if (cursor >= 0 && cursor < GAME_PATH_COUNT)
            m_chains[cursor].flags |= CF_BONUS_DONE;
    }
    // Off is handled before on, so with both bits set the rolling sound ends up playing.
    if (m_activity & AM_ROLLING_OFF) {
        _stopSound(GS_SPHERES_ROLLING);
        _armShooter(0);
    }
    if (m_activity & AM_ROLLING_ON)
        _postSound(GS_SPHERES_ROLLING, 1.0f);
    if (m_activity & AM_SHOOTER_RESET)
        setShooterMode(0, SHOOTER_OFF);
    if (m_activity & AM_FOUL_DRAIN)
        _foulDrain();
    if (m_activity & AM_UPDATE_CHAINS)
        updateChains();
    if (m_activity & AM_BONUS_ADVANCE)
        _advanceBonusRun();
    _updateScoreTexts();
    _testPendingMatches();
    _updateCollapses();
    _updatePowerups();
    if (m_activity & AM_PATH_WARNING)
        _updateWarnings();
    m_level.step(dt);
    _updateShooters();
    return 1;
}

void gameServer_Zarvo::_startPlay()
{
    _resetChains();
    setShooterMode(0, SHOOTER_WAITING);
    _holdBullets(0);
    m_progress.playFlags |= PF_PLAY_STARTED;
    // From here on the game counts as played, and its saves may replace the one on disk.
    playBegun = 1;
}

// Called on each step of a foul. While an active path still holds pieces it keeps the rolling
// sound going and returns; pieces on inactive paths do not hold it up.
void gameServer_Zarvo::_foulDrain()
{
    _drainChains();
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        if ((m_levelScript.paths[i].flags & PATH_ENTRY_ACTIVE) && m_progress.pieceCount[i] > 0) {
            _postSound(GS_SPHERES_ROLLING, 1.0f);
            return;
        }
    }
    // With one life or more the level is only fouled; with none the game is lost.
    _gotoState(m_score.lives >= 1 ? "Server_LevelFoul" : "Server_HideLevel_Lose");
    _stopSound(GS_SPHERES_ROLLING);
}

// ---- sounds and touches ----

namespace {

// Carries a float's bits in an integer message word, so 1.0 travels as 0x3F800000. The receiver
// must copy the bits back; converting the number would give a huge value.
intptr_t floatWord(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return static_cast<intptr_t>(bits);
}

}  // namespace

void gameServer_Zarvo::_postSound(int sound, float volume)
{
    enEngineLink::broadcastClientMessage(EV_SOUND, sound, floatWord(volume), nullptr, nullptr, 0);
}

void gameServer_Zarvo::_stopSound(int sound)
{
    enEngineLink::broadcastClientMessage(EV_SOUND_STOP, sound, 0, nullptr, nullptr, 0);
}

// Called when two neighbours meet. The sound needs the gap marked on both pieces, and both marks
// are cleared afterwards, so one closing gap sounds once.
void gameServer_Zarvo::_onPiecesTouched(gamePiece* back, gamePiece* front)
{
    if (front->state != 6 && (front->flags & PF1_GAP_BEHIND) && (back->flags & PF1_GAP_AHEAD))
        _postSound(GS_COLLIDE_SPHERES_PATH, 1.0f);
    back->flags &= ~PF1_GAP_AHEAD;
    front->flags &= ~PF1_GAP_BEHIND;
}

// ---- pools ----

gamePiece* gameServer_Zarvo::_allocPiece(gameChain* chain)
{
    // Takes a piece from the free list and makes it the head of the chain, or gives null when the
    // pool is empty. The caller still has to set the type and the distance.
    gamePiece* piece = m_pieceFree;
    if (!piece)
        return nullptr;
    m_pieceFree = piece->next;
    const int32_t index = piece->index;
    memset(piece, 0, sizeof(*piece));
    piece->index = index;
    piece->next = chain->head;
    if (chain->head)
        chain->head->previous = piece;
    chain->head = piece;
    // Only the first piece of an empty chain becomes the tail as well.
    if (!chain->tail)
        chain->tail = piece;
    ++m_progress.pieceCount[chain->pathIndex];
    piece->pathIndex = chain->pathIndex;
    piece->flags = PF1_LIVE;
    piece->type = -1;
    piece->scale = 1.0f;
    if (m_levelScript.mapReflections)
        piece->flags2 |= PF2_REFLECTIONS;
    piece->spawnType = m_levelScript.bonusLevel ? ST_BONUS_BALLS : ST_DEFAULT;
    m_level.addCollider(&m_ballColliders[index]);
    return piece;
}

// The chain must be the one that holds the piece, since its path's count drops. Afterwards
// piece->next leads into the free list, so a loop over the chain must read the next piece before
// this call.
void gameServer_Zarvo::_removePiece(gameChain* chain, gamePiece* piece)
{
    _unlinkPiece(chain, piece);
    --m_progress.pieceCount[chain->pathIndex];
    m_level.removeCollider(&m_ballColliders[piece->index]);
    piece->flags &= ~PF1_LIVE;
    piece->spawnType = -1;
    piece->type = -1;
    piece->state = PIECE_STATE_FREE;
    piece->previous = nullptr;
    piece->next = m_pieceFree;
    m_pieceFree = piece;
}

int gameServer_Zarvo::freePieceCount() const
{
    return countList(m_pieceFree, GAME_PIECE_COUNT);
}

void gameServer_Zarvo::_freeAllGamePieces()
{
    for (gameChain& chain : m_chains)
        while (chain.head)
            _removePiece(&chain, chain.head);
    // With the chains empty, each piece should be on the free list. Three stray pieces give 3, and
    // a free list that loops gives -1, which is logged too.
    const int missing = GAME_PIECE_COUNT - freePieceCount();
    if (missing)
        logWarning("gameServer_Zarvo::_freeAllGamePieces(): %d game pieces unlinked from dead pool.\f", missing);
}

gamePowerup* gameServer_Zarvo::_allocPowerup(int type)
{
    gamePowerup* record = takeRecord(m_powerupFree, m_powerupLive, m_progress.livePowerups);
    if (!record)
        return nullptr;
    record->type = type;
    record->flags = PUF_LIVE;
    record->spawnOne = 1.0f;
    record->fall.radius = m_levelScript.tuning.itemRadius * devicePieceScale;
    svFallingMover& mover = m_fallingMovers[record->index];
    // The mover is reused with its slot, so callbacks from its last powerup must not fire for this
    // one.
    mover.setCallback(nullptr, nullptr);
    m_level.addMover(&mover);
    return record;
}

void gameServer_Zarvo::_freePowerup(gamePowerup* record)
{
    // The mover leaves the level before its record goes back to the pool, so no body keeps falling
    // for a free record.
    m_level.removeMover(&m_fallingMovers[record->index]);
    record->spawnOne = 1.0f;
    returnRecord(record, m_powerupFree, m_powerupLive, m_progress.livePowerups);
}

void gameServer_Zarvo::_freeAllPowerups()
{
    // Counted before anything is freed: live and free records together must make up the whole
    // pool. The second count below then checks that freeing brought them all back.
    const int listed = countList(m_powerupLive, GAME_POWERUP_COUNT) + countList(m_powerupFree, GAME_POWERUP_COUNT);
    if (listed != GAME_POWERUP_COUNT)
        logWarning("gameServer_Zarvo::_auditPowerups(): %d powerups missing.\f", GAME_POWERUP_COUNT - listed);
    // Each call moves m_powerupLive on to the next record, which ends the loop.
    while (m_powerupLive)
        _freePowerup(m_powerupLive);
    const int free = countList(m_powerupFree, GAME_POWERUP_COUNT);
    if (free != GAME_POWERUP_COUNT)
        logWarning(
            "gameServer_Zarvo::_freeAllPowerups(): %d powerups unlinked from dead pool.\f", GAME_POWERUP_COUNT - free);
}

gameCollapse* gameServer_Zarvo::_allocCollapse()
{
    gameCollapse* record = takeRecord(m_collapseFree, m_collapseLive, m_progress.liveCollapses);
    if (record) {
        record->flags = RF_LIVE;
        // takeRecord left 0 here, so the value for no type has to be set again.
        record->type = -1;
    }
    return record;
}

void gameServer_Zarvo::_freeCollapse(gameCollapse* record)
{
    returnRecord(record, m_collapseFree, m_collapseLive, m_progress.liveCollapses);
}

void gameServer_Zarvo::_freeAllCollapses()
{
    const int listed = countList(m_collapseLive, GAME_COLLAPSE_COUNT) + countList(m_collapseFree, GAME_COLLAPSE_COUNT);
    if (listed != GAME_COLLAPSE_COUNT)
        logWarning("gameServer_Zarvo::_auditCollapses(): %d collapses missing.\f", GAME_COLLAPSE_COUNT - listed);
    while (m_collapseLive)
        _freeCollapse(m_collapseLive);
    const int free = countList(m_collapseFree, GAME_COLLAPSE_COUNT);
    if (free != GAME_COLLAPSE_COUNT)
        logWarning("gameServer_Zarvo::_freeAllCollapses(): %d collapses unlinked from dead pool.\f",
            GAME_COLLAPSE_COUNT - free);
}

gameScoreText* gameServer_Zarvo::_allocScoreText()
{
    gameScoreText* record = takeRecord(m_scoreTextFree, m_scoreTextLive, m_progress.liveScoreTexts);
    if (record)
        record->flags = RF_LIVE;
    return record;
}

void gameServer_Zarvo::_freeScoreText(gameScoreText* record)
{
    returnRecord(record, m_scoreTextFree, m_scoreTextLive, m_progress.liveScoreTexts);
}

void gameServer_Zarvo::_freeAllScoreTexts()
{
    while (m_scoreTextLive)
        _freeScoreText(m_scoreTextLive);
}

// ---- game ----

const char* gameServer_Zarvo::getStateScriptPath()
{
    return "data/scripts/state/gsvadventure.sm";
}

// Without a profile the level set is 0, and a set out of range falls back to LS_ZARVO, so
// gameModeOf gets a valid one from here.
int gameServer_Zarvo::getGameMode()
{
    const int set = m_profile ? m_profile->getLevelSet() : 0;
    return gameModeOf(set >= 0 && set < LS_COUNT ? set : LS_ZARVO, GMK_ADVENTURE);
}

void gameServer_Zarvo::s_schedulerCallback(void* server, gameSchedulerEvent* event)
{
    static_cast<gameServer_Zarvo*>(server)->onSchedulerEvent(event);
}

void gameServer_Zarvo::onSchedulerEvent(gameSchedulerEvent* event)
{
    // Kind 2 sets off a lightning strike and kind 1 ends the shooter's net; other kinds do
    // nothing.
    if (event->kind == 2)
        _lightningStrike();
    else if (event->kind == 1)
        m_score.shooter.flags &= ~SF_POWERUP_NET;
}

void gameServer_Zarvo::onLevelWon()
{
    _gotoState("Server_LevelWin");
}

const char* gameServer_Zarvo::getHudExitState()
{
    return "Server_HudExit";
}

const char* gameServer_Zarvo::getStageMapState()
{
    return m_levelScript.difficulty.difficulty == 3 ? "Server_StageMapChallenge" : "Server_StageMapAdventure";
}

const char* gameServer_Zarvo::getLevelDirectory()
{
    return m_levelScript.difficulty.directory;
}

void gameServer_Zarvo::saveCurrentGame()
{
    // Through the handler, which marks a game between levels as one without
    // a checkpoint: its file then holds no chains to put back.
    sendMessage(MSG_SAVE_GAME, 0, 0, m_progress.gameMode, nullptr, nullptr, 0);
}

void gameServer_Zarvo::_publishRecords(bool live)
{
    // The position in this table is the record number in the message, so the order must match the
    // DB_ constants.
    void* const records[DB_COUNT] = {&m_levelScript, &m_progress, &m_score, &m_score.shooter, m_score.shooter.bullets,
        m_pieces, m_collapses, m_powerups, m_scoreTexts};
    for (int i = 0; i < DB_COUNT; ++i) {
        // The level script's message also carries the chains, which have no number of their own.
        void* chains = (live && i == DB_LEVEL_SCRIPT) ? m_chains : nullptr;
        enEngineLink::broadcastClientMessage(
            EN_MSG_USER, i, reinterpret_cast<intptr_t>(live ? records[i] : nullptr), nullptr, chains, 0);
    }
}

int gameServer_Zarvo::initGame(StateMachine*, int*)
{
    // A server the program made keeps its records in the player's profile.
    if (!m_profile) {
        m_ownProfile.setClientId(clientId());
        m_profile = &m_ownProfile;
    }
    g_checkpoint[0] = 0;
    m_progress.stateTimer = 0.0f;
    m_progress.stateDelay = 0.0f;
    m_progress.timerFlags = 0;
    // Needs the profile set above, because the mode depends on its level set.
    m_progress.gameMode = getGameMode();
    m_progress.levelCounter = 1;
    memset(&m_score.gameStats, 0, sizeof(m_score.gameStats));
    _publishRecords(true);
    return 1;
}

int gameServer_Zarvo::_shutdown()
{
    // Every result not yet in the player's file is the player's once a save
    // that carries it is written, however long that takes and whether or not
    // its level was left.
    _leaveLevelResult();
    // Waits for the saves still being written, so that savedNumber is final when the loop below
    // sorts the results.
    _pollCarriers(true);
    for (const gameResultLife::Waiting& w : levelResult.waiting) {
        const char* kind = w.result.kind == RESULT_WON ? "win" : "loss";
        // With savedNumber at 4, results 3 and 4 are in a written save and can be counted later,
        // while result 5 is lost.
        if (w.number <= levelResult.savedNumber)
            logWarning("gameServer_Zarvo: the %s of level %d-%d stays in the saved game until the player's file can "
                       "be written\f",
                kind, w.result.stage, w.result.level);
        else
            logWarning("gameServer_Zarvo: the %s of level %d-%d is not kept: no save that carries it was written\f",
                kind, w.result.stage, w.result.level);
    }
    // Clients hold pointers into this object, so they are sent null before the server goes away.
    _publishRecords(false);
    return enServer::_shutdown();
}

void gameServer_Zarvo::advanceLevel()
{
    gameDifficultySettings& d = m_levelScript.difficulty;
    int stage = m_progress.stage;
    int level = m_progress.level + 1;
    // A level without a header ends its stage: if 2-8 does not load, 3-1 is tried next. The loop
    // ends at the latest when the stage passes finalStage.
    while (!_loadLevelHeader(stage, level)) {
        ++stage;
        level = 1;
        if (stage > d.finalStage) {
            // The stage is left one past the last, the final score is handed in, and no level is
            // unlocked.
            m_progress.stage = stage;
            m_progress.level = 1;
            m_progress.attempts = 0;
            if (m_profile) {
                m_profile->onFinalScore(clientId(), m_score.score);
                m_profile->commitScores();
            }
            return;
        }
    }
    if (m_profile && m_levelScript.mapId != -1)
        m_profile->markMapVisited(m_levelScript.mapId);
    m_progress.stage = stage;
    m_progress.level = level;
    m_progress.attempts = 0;
    m_score.gameStats.currentStage = stage;
    m_score.gameStats.currentLevel = level;
    if (m_profile) {
        m_profile->raiseBestStage(d.difficulty, stage);
        m_profile->unlockLevel(d.difficulty, stage, level);
        // Saved after both changes, so one write holds the best stage and the unlocked level.
        m_profile->save();
    }
}

// ---- contact callbacks ----

void gameServer_Zarvo::s_onBulletWallContact(void* server, phyMover*)
{
    static_cast<gameServer_Zarvo*>(server)->_endShot(0, 1);
}

void gameServer_Zarvo::s_onBulletBallContact(void* server, phyMover* mover)
{
    gameServer_Zarvo* self = static_cast<gameServer_Zarvo*>(server);
    // The cast holds only while this callback is set on bullet movers alone. A mover without a
    // bullet gives slot -1.
    const gameBullet* bullet = static_cast<svBulletMover*>(mover)->bullet;
    self->_onBulletHitChain(self->m_chains, bullet ? bullet->slotIndex : -1);
}

void gameServer_Zarvo::s_onPowerupLost(void* server, phyMover* mover)
{
    gameServer_Zarvo* self = static_cast<gameServer_Zarvo*>(server);
    svFallingMover* falling = static_cast<svFallingMover*>(mover);
    // Cleared first, so a powerup is counted as lost or caught only once.
    mover->setCallback(nullptr, nullptr);
    falling->markLost();
    if (!self->m_profile || !falling->record)
        return;
    const int type = falling->record->type;
    // Type 12 counts under S6 and type 40 under S4; all others, 30 and negative types included, go
    // under S5.
    const char* key = (type >= 0 && type <= 29) ? "S6" : (type >= 31 && type <= 45) ? "S4" : "S5";
    self->m_profile->addStatistic("Treasure", key, 1.0f);
}

void gameServer_Zarvo::s_onPowerupCaught(void* server, phyMover* mover)
{
    gameServer_Zarvo* self = static_cast<gameServer_Zarvo*>(server);
    svFallingMover* falling = static_cast<svFallingMover*>(mover);
    mover->setCallback(nullptr, nullptr);
    falling->markCaught();
    // The index leads back to the server's own record, which _applyPowerup may change.
    if (falling->record)
        self->_applyPowerup(&self->m_powerups[falling->record->index]);
}
