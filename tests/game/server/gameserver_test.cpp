/*
 * Drives a game server through whole frames and messages, then checks its state, its call trace
 * and what it sent to the client, the profile and the log. Tests get a TracedServer from
 * startServer(), pick activities with setTestMask(), call updateFrame() and compare the names from
 * take() with the expected order. Aim and difficulty messages given to sendMessage() show their
 * effect on return, while posted ones are checked after a later updateFrame(). State changes may
 * need further frames, so many tests add a frame of 0, which runs the state machine without a game
 * step.
 */
#include "engine/state/statemachine.h"
#include "game/shared/devicemetrics.h"
#include "tests/game/server/serverfixture.h"
#include "tests/game/server/testsupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Trace;

// AM_PAUSABLE is left out because it selects no traced work: it lets a pause request take hold, as
// the pause test below shows.
const uint32_t kEveryBit = 0xFFFFFFFFu & ~AM_PAUSABLE;

// ---- sub-steps and the game step ----

TEST_F(ServerTest, LongFramesRunInSubStepsOfAtMostAThirtiethAndZeroFramesOnlyStepTheMachine)
{
    TracedServer& server = startServer();
    server.level().loaded = 1;
    setTestMask(AM_RELOAD);

    ASSERT_EQ(1, server.updateFrame(0.1f));
    ASSERT_EQ(4u, server.stepTimes.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(0.0333f, server.stepTimes[i]) << i;
    // 0.1 is cut into three steps of 0.0333, and the remainder, 0.1 - 0.0999, still gets a step of
    // its own, so no game time is lost.
    EXPECT_NEAR(0.0001f, server.stepTimes[3], 1e-5f);
    EXPECT_FLOAT_EQ(0.1f, server.progress().frameTime) << "the frame time is restored after the sub-steps";
    EXPECT_EQ(AM_RELOAD, server.activity()) << "the state routine filled the mask";

    server.stepTimes.clear();
    // The mask is filled by the state routine, not by the game step, which is why it can be
    // checked even when no step ran.
    ASSERT_EQ(1, server.updateFrame(0.0f));
    EXPECT_TRUE(server.stepTimes.empty()) << "a frame of 0 runs no game step";
    EXPECT_EQ(AM_RELOAD, server.activity()) << "but the state machine ran";

    deviceTimeScale = 2.0f;
    server.stepTimes.clear();
    ASSERT_EQ(1, server.updateFrame(0.02f));
    // Put back before the profile case below, which expects 0.02 x 0.5 = 0.01 and so needs a
    // device scale of 1.
    deviceTimeScale = 1.0f;
    ASSERT_EQ(1u, server.stepTimes.size());
    EXPECT_FLOAT_EQ(0.04f, server.stepTimes[0]) << "getFrameTime applies the device time scale";

    m_profile.timeScale = 0.5f;
    server.stepTimes.clear();
    ASSERT_EQ(1, server.updateFrame(0.02f));
    EXPECT_FLOAT_EQ(0.01f, server.stepTimes.at(0)) << "the profile's TimeScale scales the frame";
}

TEST_F(ServerTest, GameStepRunsTheMaskedActivitiesInItsOrder)
{
    TracedServer& server = startServer();
    server.level().loaded = 1;
    // Gives the step something to do for each kind of work: path 2 is the one that spawns, and the
    // bonus cursor picks the chain that gets CF_BONUS_DONE, checked below as chains()[4].
    server.levelScript().paths[2].flags |= PATH_ENTRY_ACTIVE;
    server.progress().bonusCursor = 4;
    setTestMask(kEveryBit);
    server.score().lives = 2;
    // Pieces left on the active path keep the foul drain from finishing. With none, it would stop
    // the rolling sound and leave the state, and the sound list below would differ.
    server.progress().pieceCount[2] = 5;
    takeClientMessages();

    ASSERT_EQ(1, server.updateFrame(0.02f));
    // The order is part of the contract. "mode 0" comes back after each special mode, so later
    // activities start from the normal one.
    EXPECT_EQ((Trace {"spawn 2", "mode 1", "mode 0", "bonus run", "mode 2", "mode 0", "drain", "chains",
                  "bonus advance", "score texts", "matches", "collapses", "powerups", "warning", "shooters"}),
        server.take());
    EXPECT_TRUE(server.progress().playFlags & PF_PLAY_STARTED);
    EXPECT_TRUE(server.chains()[4].flags & CF_BONUS_DONE);
    EXPECT_EQ((std::vector<std::string> {"General S2 0.02"}), m_profile.statistics);
    std::vector<std::string> sounds;
    // Every message is turned into "offset from EV_SOUND:sound id", so a client message of another
    // type would also break the comparison. Offset 0 starts a sound and 1 stops it.
    for (const ClientMessage& m : takeClientMessages())
        sounds.push_back(std::to_string(m.type - EV_SOUND) + ":" + std::to_string(m.a));
    EXPECT_EQ((std::vector<std::string> {"1:24", "0:24", "0:24"}), sounds)
        << "rolling off stops, rolling on starts, the foul drain keeps the rolling sound while balls remain";

    server.take();
    // The mask and level are unchanged, so the missing spawn comes from PF_PLAY_STARTED, which the
    // first step set.
    ASSERT_EQ(1, server.updateFrame(0.02f));
    const Trace second = server.take();
    EXPECT_EQ("mode 0", second.at(0)) << "play starts once per level: no spawn the second time";

    setTestMask(0);
    ASSERT_EQ(1, server.updateFrame(0.02f));
    EXPECT_TRUE(server.take().empty()) << "an empty mask runs nothing";

    setTestMask(AM_SHOOTER);
    server.level().loaded = 0;
    ASSERT_EQ(1, server.updateFrame(0.02f));
    EXPECT_TRUE(server.take().empty()) << "no game step without a loaded level";
}

TEST_F(ServerTest, FoulDrainLeavesWhenEveryActivePathIsEmpty)
{
    const struct {
        int lives;
        const char* state;
    } cases[] = {{1, "Server_LevelFoul"}, {0, "Server_HideLevel_Lose"}};
    for (const auto& c : cases) {
        TracedServer& server = startServer();
        server.level().loaded = 1;
        // Path 0 is active and holds no pieces, so the drain may finish at once. The three pieces
        // on path 1 would block it if inactive paths were counted.
        server.levelScript().paths[0].flags |= PATH_ENTRY_ACTIVE;
        server.progress().pieceCount[1] = 3;  // an inactive path does not hold the drain back
        server.score().lives = c.lives;
        setTestMask(AM_FOUL_DRAIN);
        takeClientMessages();
        ASSERT_EQ(1, server.updateFrame(0.02f));
        const std::vector<ClientMessage> sent = takeClientMessages();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(EV_SOUND_STOP, sent[0].type);
        EXPECT_EQ(GS_SPHERES_ROLLING, sent[0].a);
        // A frame of 0 gives the state machine a pass without another game step, so the state can
        // be checked without the drain running again.
        ASSERT_EQ(1, server.updateFrame(0.0f));
        EXPECT_TRUE(server.isInState(c.state)) << c.state;
        // Each case needs a new server with untouched progress and flags, so the old one is shut
        // down and released before startServer() is called again.
        server.shutdown();
        m_server.reset();
    }
}

TEST_F(ServerTest, SchedulerEventsSwitchTheNetOffAndRunTheirTimers)
{
    TracedServer& server = startServer();
    server.level().loaded = 1;
    server.score().shooter.flags = SF_POWERUP_NET;
    // Due after 0.05 seconds: the first frame brings the event to 0.03 and leaves the net on, the
    // second brings it to 0.06 and fires it.
    server.scheduler().schedule(1, 0.05f, 0.0f);
    setTestMask(AM_SHOOTER);
    ASSERT_EQ(1, server.updateFrame(0.03f));
    EXPECT_TRUE(server.score().shooter.flags & SF_POWERUP_NET);
    ASSERT_EQ(1, server.updateFrame(0.03f));
    EXPECT_FALSE(server.score().shooter.flags & SF_POWERUP_NET) << "kind 1 switches the net off when it fires";
}

// ---- timer, pause and debug pause ----

TEST_F(ServerTest, StateTimerMarksTheFirstFrameAndThePassedDelay)
{
    TracedServer& server = startServer();
    gameProgress& p = server.progress();
    p.stateDelay = 0.05f;
    p.playFlags |= PF_ONE_SHOT_REQUEST;
    ASSERT_EQ(1, server.updateFrame(0.03f));
    // Compared as a whole, not bit by bit: the delay flag must still be absent at 0.03 of 0.05
    // seconds.
    EXPECT_EQ(TF_FIRST_FRAME | TF_ONE_SHOT_DONE, p.timerFlags);
    EXPECT_FALSE(p.playFlags & PF_ONE_SHOT_REQUEST) << "the request is used up";
    EXPECT_FLOAT_EQ(0.03f, p.stateTimer);
    ASSERT_EQ(1, server.updateFrame(0.03f));
    // The first-frame and one-shot flags last a single frame. At 0.06 the delay of 0.05 is behind,
    // so its flag is the one left.
    EXPECT_EQ(TF_DELAY_PASSED, p.timerFlags);
    EXPECT_FLOAT_EQ(0.06f, p.stateTimer);
}

TEST_F(ServerTest, PauseRequestInAPausableStatePushesThePauseStateAndUnpausePopsIt)
{
    TracedServer& server = startServer();
    server.level().loaded = 1;
    setTestMask(AM_PAUSABLE | AM_SHOOTER);
    // Posted, so the server handles it inside the next frame. That frame both accepts the pause,
    // clearing pauseRequested, and skips its traced work; the pause state is checked one frame
    // later.
    server.postMessage(MSG_PAUSE, 0, 0, 0, nullptr, nullptr, 0);
    ASSERT_EQ(1, server.updateFrame(0.02f));
    EXPECT_EQ(1, server.paused);
    EXPECT_EQ(0, server.pauseRequested);
    EXPECT_TRUE(server.take().empty()) << "the paused step does nothing";
    ASSERT_EQ(1, server.updateFrame(0.02f));
    EXPECT_TRUE(server.isInState("Server_GamePaused"));
    EXPECT_FLOAT_EQ(0.0f, server.progress().frameTime) << "a paused game has no frame time";

    // Set by hand to hold a pause open around _gotoState(). If the change were queued instead of
    // dropped, the next frame would leave the pause state for Server_Play and the later pop would
    // not return to Server_Start.
    server.pauseRequested = 1;
    server._gotoState("Server_Play");
    server.pauseRequested = 0;
    ASSERT_EQ(1, server.updateFrame(0.02f));
    EXPECT_TRUE(server.isInState("Server_GamePaused")) << "a state change is dropped while a pause is pending";

    server.postMessage(MSG_UNPAUSE, 0, 0, 0, nullptr, nullptr, 0);
    ASSERT_EQ(1, server.updateFrame(0.02f));  // handled after this frame's timing
    ASSERT_EQ(1, server.updateFrame(0.02f));  // the game step queues the pop
    ASSERT_EQ(1, server.updateFrame(0.02f));
    EXPECT_EQ(0, server.paused);
    EXPECT_TRUE(server.isInState("Server_Start")) << "the pause state was popped";
    server.take();
    ASSERT_EQ(1, server.updateFrame(0.02f));
    // The mask is the one set before the pause. Shooters have a bit in it, and score texts,
    // matches, collapses and powerups run ahead of them without bits of their own being set.
    EXPECT_EQ((Trace {"score texts", "matches", "collapses", "powerups", "shooters"}), server.take());
}

TEST_F(ServerTest, DebugPauseHoldsTheTimerAndAPauseStepRunsOneSubStepOfAFiftieth)
{
    TracedServer& server = startServer();
    server.level().loaded = 1;
    setTestMask(AM_SHOOTER);
    // The debug pause differs from MSG_PAUSE: no pause state is involved here, but sub-steps and
    // the state timer stand still whatever the frame time is.
    server.sendMessage(MSG_PAUSE_TOGGLE, 0, 0, 0, nullptr, nullptr, 0);
    ASSERT_EQ(1, server.updateFrame(0.1f));
    ASSERT_EQ(1, server.updateFrame(0.1f));
    EXPECT_TRUE(server.stepTimes.empty());
    EXPECT_FLOAT_EQ(0.0f, server.progress().stateTimer);

    server.sendMessage(MSG_PAUSE_STEP, 0, 0, 0, nullptr, nullptr, 0);
    ASSERT_EQ(1, server.updateFrame(0.1f));
    // The step has a fixed length of 0.05 seconds, although the frame passed in is 0.1, and the
    // state timer moves by the same 0.05.
    EXPECT_EQ((std::vector<float> {0.05f}), server.stepTimes);
    EXPECT_FLOAT_EQ(0.05f, server.progress().stateTimer);
    ASSERT_EQ(1, server.updateFrame(0.1f));
    EXPECT_EQ(1u, server.stepTimes.size()) << "one step per request";

    server.sendMessage(MSG_PAUSE_TOGGLE, 0, 0, 0, nullptr, nullptr, 0);
    ASSERT_EQ(1, server.updateFrame(0.02f));
    EXPECT_EQ(2u, server.stepTimes.size());
}

// ---- protocol ----

TEST_F(ServerTest, InitGamePublishesTheNineRecordsAndShutdownWithdrawsThem)
{
    TracedServer& server = startServer();
    const std::vector<ClientMessage> published = takeClientMessages();
    // Listed in DB_ order, because the position in this array is compared with the record number
    // in each message. Field b carries the record's address as an integer, and d a second pointer
    // that only the level script uses, for its chains.
    const void* const expected[DB_COUNT] = {&server.levelScript(), &server.progress(), &server.score(),
        &server.score().shooter, server.score().shooter.bullets, server.pieces(), server.collapses(), server.powerups(),
        server.scoreTexts()};
    ASSERT_EQ(static_cast<size_t>(DB_COUNT), published.size());
    for (int i = 0; i < DB_COUNT; ++i) {
        EXPECT_EQ(EN_MSG_USER, published[i].type);
        EXPECT_EQ(i, published[i].a);
        EXPECT_EQ(expected[i], reinterpret_cast<void*>(published[i].b)) << "record " << i;
        EXPECT_EQ(i == DB_LEVEL_SCRIPT ? static_cast<void*>(server.chains()) : nullptr, published[i].d) << i;
    }
    EXPECT_EQ(0, server.progress().gameMode);
    EXPECT_EQ(1, server.progress().levelCounter);
    const gamePiece* pieces = server.pieces();
    // Pool entries know their own slot, and a free entry has type -1. Code that scans the pools
    // can rely on both before the first allocation.
    EXPECT_EQ(499, pieces[499].index);
    EXPECT_EQ(-1, pieces[7].type);
    EXPECT_EQ(PIECE_STATE_FREE, pieces[7].state);
    EXPECT_EQ(-1, server.powerups()[3].type);
    EXPECT_EQ(GAME_PIECE_COUNT, server.freePieceCount());

    server.shutdown();
    const std::vector<ClientMessage> withdrawn = takeClientMessages();
    ASSERT_EQ(static_cast<size_t>(DB_COUNT), withdrawn.size());
    // Withdrawal repeats the same record numbers with a zero address, so the client drops its
    // pointers before the server that owns the records is destroyed below.
    for (int i = 0; i < DB_COUNT; ++i) {
        EXPECT_EQ(i, withdrawn[i].a);
        EXPECT_EQ(0, withdrawn[i].b);
        EXPECT_EQ(nullptr, withdrawn[i].d);
    }
    m_server.reset();
}

TEST_F(ServerTest, AimInputsMoveThePlayersShooterRecord)
{
    TracedServer& server = startServer();
    gameShooter& s = server.score().shooter;
    // Expected values follow from the argument. MOVE sets the acceleration to -2 times it, so 0.5
    // gives -1. AT adds it to the aim and clamps to 0..1, so 0.5 + 0.25 = 0.75 and 0.5 + 2 = 1.
    // SET mirrors it, 1 - 0.25 = 0.75. OFFSET negates it into the velocity.
    const struct {
        int code;
        float value;
        float aim, momentum, acceleration, velocity;  // before
        float aimAfter, momentumAfter, accelerationAfter, velocityAfter;
    } cases[] = {
        {MSG_AIM_MOVE, 1.0f, 0, 0.5f, 0, 0, 0, -0.4f, -2.0f, 0},
        {MSG_AIM_MOVE, -1.0f, 0, 0.1f, 0, 0, 0, 0.2f, 2.0f, 0},
        {MSG_AIM_MOVE, 0.5f, 0, -0.1f, 0, 0, 0, -0.1f, -1.0f, 0},
        {MSG_AIM_AT, -2.0f, 0.5f, 0, 0, 0, 0.0f, 0, 0, 0},
        {MSG_AIM_AT, 2.0f, 0.5f, 0, 0, 0, 1.0f, 0, 0, 0},
        {MSG_AIM_AT, 0.25f, 0.5f, 0, 0, 0, 0.75f, 0, 0, 0},
        {MSG_AIM_SET, 0.25f, 0, 0, 0, 0, 0.75f, 0, 0, 0},
        {MSG_AIM_OFFSET, 0.3f, 0, 0, 0, 0, 0, 0, 0, -0.3f},
    };
    for (const auto& c : cases) {
        // All four fields are written for every row, so a result can't carry over into the next
        // case.
        s.aimPosition = c.aim;
        s.slideMomentum = c.momentum;
        s.aimAcceleration = c.acceleration;
        s.aimVelocity = c.velocity;
        server.sendMessage(c.code, 0, 0, floatArgument(c.value), nullptr, nullptr, 0);
        EXPECT_FLOAT_EQ(c.aimAfter, s.aimPosition) << std::hex << c.code << " " << c.value;
        EXPECT_FLOAT_EQ(c.momentumAfter, s.slideMomentum) << std::hex << c.code << " " << c.value;
        EXPECT_FLOAT_EQ(c.accelerationAfter, s.aimAcceleration) << std::hex << c.code << " " << c.value;
        EXPECT_FLOAT_EQ(c.velocityAfter, s.aimVelocity) << std::hex << c.code << " " << c.value;
    }
    s.aimPosition = 0.5f;
    // A NaN passes unnoticed through ordinary range comparisons, since each of them is false for
    // it, so clamping alone would not keep it out of the aim.
    server.sendMessage(MSG_AIM_SET, 0, 0, floatArgument(NAN), nullptr, nullptr, 0);
    server.sendMessage(MSG_AIM_AT, 0, 0, floatArgument(INFINITY), nullptr, nullptr, 0);
    server.sendMessage(MSG_AIM_MOVE, 0, 0, floatArgument(NAN), nullptr, nullptr, 0);
    EXPECT_FLOAT_EQ(0.5f, s.aimPosition) << "values that are not numbers are ignored";
    EXPECT_TRUE(std::isfinite(s.slideMomentum) && std::isfinite(s.aimAcceleration));
}

TEST_F(ServerTest, FireAndSwapAreServedOnlyInStatesThatAllowThem)
{
    TracedServer& server = startServer();
    server.level().loaded = 1;
    setTestMask(0);
    server.postMessage(MSG_FIRE_BULLET, 0, 0, 0, nullptr, nullptr, 0);
    server.postMessage(MSG_SWAP_BULLET, 0, 0, 0, nullptr, nullptr, 0);
    ASSERT_EQ(1, server.updateFrame(0.02f));
    EXPECT_TRUE(server.take().empty());
    setTestMask(AM_FIRE_ALLOWED | AM_SWAP_ALLOWED);
    server.postMessage(MSG_FIRE_BULLET, 0, 0, 0, nullptr, nullptr, 0);
    server.postMessage(MSG_SWAP_BULLET, 0, 0, 0, nullptr, nullptr, 0);
    ASSERT_EQ(1, server.updateFrame(0.02f));
    const Trace trace = server.take();
    // Just the first two entries are compared, because this mask may let the game step trace more
    // work after them. The size check guards the iterator arithmetic below.
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ((Trace {"fire", "swap"}), Trace(trace.begin(), trace.begin() + 2));
}

TEST_F(ServerTest, CommandsChangeStatesScoresAndProfile)
{
    useSourceData();
    TracedServer& server = startServer();
    takeClientMessages();

    // Choosing a difficulty starts a fresh game: lives come from the difficulty's data, progress
    // returns to stage 1, and the mode's started count goes up.
    server.sendMessage(MSG_SET_DIFFICULTY, 0, 0, 1, nullptr, nullptr, 0);
    EXPECT_EQ(4, server.score().lives) << "Medium's StartingLives";
    EXPECT_EQ(1, server.progress().stage);
    EXPECT_EQ(0, server.progress().gameNumber);
    EXPECT_EQ(1, m_profile.gamesStarted[0]) << "the mode's games-started count grows";
    EXPECT_EQ(1, server.score().gameStats.startDifficulty);

    LogText log;
    // The stage travels in the integer argument and the level in a pointer argument, cast from an
    // integer and not meant to be dereferenced. For 9-4 the header can't be loaded, yet stage and
    // level are still stored and the failure is logged.
    server.sendMessage(MSG_SET_STAGE, 0, 0, 9, nullptr, reinterpret_cast<void*>(intptr_t(4)), 0);
    EXPECT_TRUE(log.has("gameServer_Zarvo::_onSetStage(): level 9-4 failed to minimal load.")) << log.text();
    EXPECT_EQ(9, server.progress().stage);
    EXPECT_EQ(4, server.score().gameStats.currentLevel);
    server.sendMessage(MSG_SET_STAGE, 0, 0, 1, nullptr, reinterpret_cast<void*>(intptr_t(2)), 0);
    EXPECT_STREQ("data/levels/maps/temple_court", server.levelScript().mapPath) << "the header of 1-2 was read";
    EXPECT_EQ(55, server.levelScript().mapId);

    // Set apart from the difficulty 1 chosen above, so that the lives bonus and the resume entry
    // below show which of the two values they use.
    server.levelScript().difficulty.difficulty = 3;
    server.score().lives = 3;
    server.score().score = 5;
    server.postMessage(MSG_GAME_WIN_CONTINUE, 0, 0, 0, nullptr, nullptr, 0);
    // Two frames of 0 let the posted message be handled and the continue state do its work and
    // move on, without a game step that could change the score.
    ASSERT_EQ(1, server.updateFrame(0.0f));
    ASSERT_EQ(1, server.updateFrame(0.0f));
    // With 5 points and 3 lives the total is 5 + 150000 = 150005, and the profile's last score
    // must already include the bonus.
    EXPECT_EQ(5 + 3 * 50000, server.score().score) << "lives x the difficulty's LivesBonus";
    EXPECT_EQ(server.score().score, m_profile.lastScore);
    EXPECT_EQ(EV_LIVES_BONUS, takeClientMessages().at(0).type);
    EXPECT_FALSE(server.isInState("Server_GameWin_Continue"));

    server.sendMessage(MSG_HUD_EXIT, 0, 0, 1, nullptr, nullptr, 0);
    ASSERT_EQ(1, server.updateFrame(0.0f));
    EXPECT_TRUE(server.isInState("Server_HudExit_Restart"));
    EXPECT_EQ("resume 3 1-2", m_profile.calls.back()) << "left at the difficulty played";

    server.sendMessage(MSG_LEVEL_LOST, 0, 0, 0, nullptr, nullptr, 0);
    ASSERT_EQ(1, server.updateFrame(0.0f));
    EXPECT_TRUE(server.isInState("Server_LevelFoul"));

    // Codes outside the game's tables reach the engine's handler.
    server.sendMessage(0x1013, 0, 0, 0, nullptr, nullptr, 0);
    server.sendMessage(0x200A, 0, 0, 0, nullptr, nullptr, 0);
    server.sendMessage(EN_MSG_CLIENT_ATTACHED, 0, 0, 3, nullptr, nullptr, 0);
    EXPECT_EQ(3, server.attachedClientId());
}

TEST_F(ServerTest, StartingAGameReportsTheModeEvent)
{
    // Static so that the lambda can use it without a capture. It also outlives this test body, and
    // therefore has to be cleared at the start of a run.
    static std::vector<std::string> reported;
    reported.clear();
    gameServer_Zarvo::s_setAnalyticsRoute([](int kind, const char* event, const char* const* pairs, int count) {
        std::string line = std::to_string(kind) + " " + event;
        // The pairs array is flat, with a name at 2 * i and its value at 2 * i + 1; count is the
        // number of pairs, not of strings.
        for (int i = 0; i < count; ++i)
            line += std::string(" ") + pairs[2 * i] + "=" + pairs[2 * i + 1];
        reported.push_back(line);
    });
    m_profile.levelSet = 2;
    TracedServer& server = startServer();
    server.progress().stage = 3;
    server.progress().level = 2;
    server.levelScript().difficulty.difficulty = 2;
    server.sendMessage(MSG_START_GAME, 0, 0, 0, nullptr, nullptr, 0);
    server.sendMessage(MSG_BEGIN_MODE, 0, 0, 0, nullptr, nullptr, 0);
    // Both messages report the same event and differ in New Game: starting a game says true,
    // beginning the mode from a resume says false.
    EXPECT_EQ((std::vector<std::string> {
                  "0 Game Mode( Adventure ) New Game=true Difficulty=Hard Stage=3 Level=2 LevelSet=LS_ZARVO_2",
                  "0 Game Mode( Adventure ) New Game=false Difficulty=Hard Stage=3 Level=2 LevelSet=LS_ZARVO_2"}),
        reported);
    EXPECT_EQ(8, server.progress().gameMode) << "level set 2";
    EXPECT_EQ(1, server.paused) << "begin mode resumes paused";
}

TEST_F(ServerTest, LostItemsCountByKindAndCaughtItemsApply)
{
    TracedServer& server = startServer();
    // The types sit on both sides of the borders: 0 and 29 count under S6, 30 alone under S5, 31
    // and 45 under S4.
    const struct {
        int type;
        const char* statistic;
    } cases[] = {{0, "Treasure S6 1"}, {29, "Treasure S6 1"}, {30, "Treasure S5 1"}, {31, "Treasure S4 1"},
        {45, "Treasure S4 1"}};
    for (const auto& c : cases) {
        gamePowerup* item = server._allocPowerup(c.type);
        ASSERT_NE(nullptr, item);
        svFallingMover& mover = server.fallingMover(item->index);
        // Installed first so that the null check below proves the handler detaches itself from the
        // mover. The item stays live and frozen until it is freed.
        mover.setCallback(gameServer_Zarvo::s_onPowerupLost, &server);
        gameServer_Zarvo::s_onPowerupLost(&server, &mover);
        EXPECT_EQ(nullptr, mover.callback);
        EXPECT_EQ(PUF_LIVE | PUF_FROZEN, item->flags);
        EXPECT_EQ(c.statistic, m_profile.statistics.back()) << c.type;
        server._freePowerup(item);
    }
    gamePowerup* item = server._allocPowerup(PU_BOMB);
    gameServer_Zarvo::s_onPowerupCaught(&server, &server.fallingMover(item->index));
    EXPECT_EQ(PUF_LIVE | PUF_FROZEN | PUF_CAUGHT, item->flags);
    EXPECT_EQ(Trace {"apply " + std::to_string(item->index)}, server.take());
    // A caught item still counts as live after it was applied. The count is 1 because the lost
    // items were each freed in the loop.
    EXPECT_EQ(1, server.progress().livePowerups);
    server._freeAllPowerups();
    EXPECT_EQ(0, server.progress().livePowerups);
    EXPECT_EQ(nullptr, server.livePowerups());
}

TEST_F(ServerTest, AdvanceLevelWalksToTheNextExistingLevelAndEndsPastTheFinalStage)
{
    useSourceData();
    TracedServer& server = startServer();
    server.sendMessage(MSG_SET_DIFFICULTY, 0, 0, 0, nullptr, nullptr, 0);
    server.progress().stage = 1;
    // Stage 1 has no level 8, so advancing must roll over to 2-1 instead of raising the level
    // number.
    server.progress().level = 7;  // the last level of stage 1
    server.levelScript().bonusLevel = 1;  // a flag 2-1's header must clear
    m_profile.calls.clear();
    server.advanceLevel();
    EXPECT_EQ(2, server.progress().stage);
    EXPECT_EQ(1, server.progress().level);
    EXPECT_STREQ("data/levels/maps/cavern", server.levelScript().mapPath);
    EXPECT_EQ(0, server.levelScript().bonusLevel) << "the header of 2-1 was read";
    // The order of the profile calls matters: progress and unlock are recorded before the save, so
    // the save includes them.
    EXPECT_EQ((std::vector<std::string> {"visited 52", "best stage 0 2", "unlock 0 2-1", "save"}), m_profile.calls);

    m_profile.calls.clear();
    server.advanceLevel();
    EXPECT_EQ(2, server.progress().stage);
    EXPECT_EQ(2, server.progress().level);
    EXPECT_EQ(1, server.levelScript().bonusLevel) << "the header of the bonus level 2-2 was read";
    EXPECT_EQ((std::vector<std::string> {"visited 61", "best stage 0 2", "unlock 0 2-2", "save"}), m_profile.calls);

    m_profile.calls.clear();
    server.score().score = 1234;
    // Nothing exists past 4-6, so the stage becomes 5 to mark the end. This path hands in the
    // final score and commits it, with no visit, unlock or save.
    server.progress().stage = 4;
    server.progress().level = 6;  // the last level of the last stage
    server.advanceLevel();
    EXPECT_EQ(5, server.progress().stage) << "FinalStage + 1";
    EXPECT_EQ(1, server.progress().level);
    EXPECT_EQ((std::vector<std::string> {"final 1234", "commit"}), m_profile.calls);
}

}  // namespace
