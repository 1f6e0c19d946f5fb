/*
 * Drives the game server's shooter through whole plays and checks what it leaves in the shooter
 * record, the ball ring, the score and the client's messages. A test starts a play server, usually
 * builds a chain from a string of letters, arms the shooter, and advances time with steps(), whose
 * mask picks the activities that run. Some tests call the server's own functions between steps, so
 * the order of switching mode, arming, stepping and firing matters. State carries on through a
 * test, and later checks often depend on the slot, mode or counters left by earlier ones.
 */
#include "engine/platform/memorymanager.h"
#include "tests/game/server/playfixture.h"
#include "tests/game/server/testsupport.h"

#include <cmath>

namespace {

// The activities that together choose, reload and fly balls while the chains move. Tests pass a
// single flag instead where the rest has to stand still, for example to see a ball that is
// inserted but not yet collapsed.
const uint32_t kPlay = AM_UPDATE_CHAINS | AM_RELOAD | AM_SHOOTER;

// Adds shortcuts for putting a chosen ball in the shooter's hand and firing it, so that a test
// need not wait for the reload or depend on the colour the server would pick.
class ShooterTest : public PlayTest {
protected:
    // Mode 2 with a loaded ball of the type, ready to fire.
    gameBullet& armed(int type)
    {
        PlayServer& s = *m_play;
        // A mode switch rewrites the loaded flag of the ball in hand, so it comes first, and the
        // ball's type, flag and reload fraction are set on top of it.
        s.setShooterMode(0, 2);
        gameShooter& shooter = s.score().shooter;
        gameBullet& b = shooter.bullets[shooter.currentSlot];
        s.setBulletType(0, type);
        b.flags |= BF_LOADED;
        b.reloadFraction = 1.0f;
        // Firing sets this flag and the reload activity clears it when it supplies a ball. Cleared
        // here, the ball made by hand counts as the one supplied.
        shooter.flags &= ~SF_NEEDS_BALL;
        return b;
    }

    // Moves the shooter under x and fires the ball in hand at once.
    void fireFrom(float x)
    {
        aimAt(x);
        // One shooter step carries the shooter to the aimed x, since the shot starts from where
        // the shooter stands.
        steps(1, AM_SHOOTER);
        // _fireBullet ignores a ball whose fraction is below 1, so the fraction is set again after
        // the step.
        current().reloadFraction = 1.0f;
        m_play->_fireBullet(0);
        // A fatal assertion needs a function returning void, and it leaves this helper without
        // ending the test that called it.
        ASSERT_TRUE(current().flags & BF_IN_FLIGHT);
    }

    // Both read the live record of m_play, so a server must have been started. current() follows
    // the ring: a reference taken before a shot or swap keeps naming the old slot, while a new
    // call gives the new one.
    gameShooter& shooter() { return m_play->score().shooter; }
    gameBullet& current() { return shooter().bullets[shooter().currentSlot]; }
};

// The server hands the client pointers to its own shooter record and ball ring. The test picks
// them out of the messages and then reads the tuning through them, so a copy of the record would
// fail the two pointer checks.
TEST_F(ShooterTest, ModesTakeTheirTuningAndTheRecordIsWhatTheClientReads)
{
    PlayServer& s = start();
    s.initGame(nullptr, nullptr);
    gameShooter* published = nullptr;
    gameBullet* slots = nullptr;
    for (const ClientMessage& m : takeClientMessages()) {
        if (m.type == EN_MSG_USER && m.a == DB_SHOOTER)
            published = reinterpret_cast<gameShooter*>(m.b);
        if (m.type == EN_MSG_USER && m.a == DB_BULLETS)
            slots = reinterpret_cast<gameBullet*>(m.b);
    }
    // Fatal, because the rest of the test reads through these two pointers.
    ASSERT_EQ(&shooter(), published);
    ASSERT_EQ(shooter().bullets, slots);

    // A -1 stands where a mode has no time or shot limit, and shot speeds are negative because y
    // grows downward. Mode 4 appears twice: on a bonus level it returns to 4 instead of 2 and
    // loses its limit of 10 shots.
    const struct {
        int mode;
        bool bonus;
        float duration;
        int returnMode, maxShots;
        float shotSpeed, reload, recoil, kick, back, value;
    } cases[] = {
        {2, false, -1.0f, 2, -1, -1000.0f, 0.1f, 10.0f, 0.1f, 0.15f, 200.0f},
        {3, false, 15.0f, 2, -1, -1500.0f, 0.05f, 20.0f, 0.05f, 0.1f, 300.0f},
        {4, false, -1.0f, 2, 10, -1500.0f, 0.05f, 5.0f, 0.1f, 0.1f, 300.0f},
        {4, true, -1.0f, 4, -1, -1500.0f, 0.05f, 5.0f, 0.1f, 0.1f, 300.0f},
    };
    for (const auto& c : cases) {
        // The switch reads the bonus flag, so the flag is set before it.
        s.levelScript().bonusLevel = c.bonus;
        // Read before the switch, as previousMode must name the mode just left. In the last row
        // mode 4 follows mode 4, so previousMode is expected to be 4 as well.
        const int before = published->mode;
        s.setShooterMode(0, c.mode);
        const std::string what = "mode " + std::to_string(c.mode) + (c.bonus ? " bonus" : "");
        EXPECT_EQ(before, published->previousMode) << what;
        EXPECT_EQ(c.mode, published->mode) << what;
        EXPECT_EQ(c.duration, published->modeDuration) << what;
        EXPECT_EQ(c.returnMode, published->returnMode) << what;
        EXPECT_EQ(c.maxShots, published->maxShotsInMode) << what;
        EXPECT_FLOAT_EQ(c.shotSpeed, published->shotSpeed) << what;
        EXPECT_FLOAT_EQ(c.reload, published->reloadTime) << what;
        EXPECT_FLOAT_EQ(c.recoil, published->modeRecoilOffset) << what;
        EXPECT_FLOAT_EQ(c.kick, published->recoilKickTime) << what;
        EXPECT_FLOAT_EQ(c.back, published->recoilReturnTime) << what;
        EXPECT_FLOAT_EQ(c.value, published->modeValue) << what;
        EXPECT_FLOAT_EQ(600.0f, published->aimBeamLength) << what;
        EXPECT_TRUE(slots[published->currentSlot].flags & BF_LOADED) << what << ": the ball in hand shows";
        EXPECT_TRUE(published->nextBall.flags & BF_LOADED) << what;
    }
    s.levelScript().bonusLevel = 0;
    s.setShooterMode(0, 1);
    EXPECT_FALSE(slots[published->currentSlot].flags & BF_LOADED) << "waiting hides the ball in hand";
    EXPECT_TRUE(published->nextBall.flags & BF_LOADED);
    EXPECT_EQ(1, published->returnMode);
    EXPECT_EQ(-1.0f, published->reloadTime);

    // Made before the refused calls so that it catches the lines they log.
    LogText log;
    s.setShooterMode(0, 5);
    s.setShooterMode(1, 2);
    // PT_COUNT is the first number past the types, and -2 lies below the -1 that marks an empty
    // slot, so both calls test just outside the accepted range.
    s.setBulletType(0, PT_COUNT);
    s.setNextBulletType(0, -2);
    EXPECT_EQ(1, published->mode) << "damaged modes, players and types change nothing";
    EXPECT_TRUE(log.has("gameServer_Zarvo::setShooterMode(): player 0 mode 5 refused."));
    EXPECT_TRUE(log.has("gameServer_Zarvo::setBulletType(): player 0 type 27 refused."));
}

// Mode 0 empties the shooter: the ball in hand becomes a collapse where it stood, and the ring,
// the next ball and the net are cleared. Special balls have no colour of their own, so the table
// gives the one they burst in.
TEST_F(ShooterTest, SwitchingOffBurstsTheLoadedBallInItsShownColour)
{
    PlayServer& s = start();
    // Half a reload is enough for a burst, a fraction of 0 is not. A cloud bursts in its own
    // colour: offset 2 from the first cloud gives PT_3.
    const struct {
        int type;
        float fraction;
        int burst;  // -1: nothing bursts
    } cases[] = {
        {PT_4, 1.0f, PT_4},
        {PT_BOMB, 0.5f, PT_2},
        {PT_COLOR_CLOUD_1 + 2, 1.0f, PT_3},
        {PT_LIGHTNING, 1.0f, PT_6},
        {PT_FRENZY_BULLET, 1.0f, PT_6},
        {PT_4, 0.0f, -1},
    };
    for (const auto& c : cases) {
        gameBullet& b = armed(c.type);
        b.reloadFraction = c.fraction;
        // A known place to look for, since the collapse takes its position from the ball.
        b.flight.position = {300.0f, 500.0f};
        shooter().flags |= SF_POWERUP_NET;
        s.setShooterMode(0, 0);
        const gameCollapse* burst = s.liveCollapses();
        if (c.burst < 0) {
            EXPECT_EQ(nullptr, burst) << "an unreloaded ball does not burst";
        } else {
            ASSERT_NE(nullptr, burst) << c.type;
            EXPECT_EQ(c.burst, burst->type) << c.type;
            EXPECT_FLOAT_EQ(300.0f, burst->position[0]);
            EXPECT_FLOAT_EQ(500.0f, burst->position[1]);
        }
        EXPECT_FALSE(shooter().flags & SF_POWERUP_NET) << "the net goes off";
        for (const gameBullet& slot : shooter().bullets) {
            EXPECT_EQ(-1, slot.type);
            EXPECT_EQ(0, slot.flags);
        }
        EXPECT_EQ(-1, shooter().nextBall.type);
        EXPECT_FALSE(shooter().nextBall.flags & BF_LOADED);
        // liveCollapses() would otherwise still return this burst in the next round, and the last
        // row expects none.
        s._freeAllCollapses();
    }
    // The first switch bursts the armed ball and its collapse is freed, so whatever the second
    // switch made would be the only entry.
    armed(PT_4);
    s.setShooterMode(0, 0);
    s._freeAllCollapses();
    s.setShooterMode(0, 0);
    EXPECT_EQ(nullptr, s.liveCollapses()) << "off to off bursts nothing";
}

// Follows one ball from being chosen through reload, swap, shot, recoil and miss. The parts build
// on each other: the slot number, the shot counters and the ball in flight come from the part
// before.
TEST_F(ShooterTest, AShooterReloadsFiresAndSwapsOnlyWhenReady)
{
    PlayServer& s = start();
    build("VRRGG");
    steps(1, AM_UPDATE_CHAINS);  // takes the colours on the field
    s._armShooter(0);
    // Drops the messages so far, so the reload sound checked below must come from the next step.
    takeClientMessages();
    steps(1, kPlay);
    EXPECT_FALSE(shooter().flags & SF_NEEDS_BALL);
    EXPECT_TRUE(has(sounds(), GS_BULLET_RELOAD));
    EXPECT_TRUE(current().type == PT_1 || current().type == PT_2) << current().type;
    EXPECT_TRUE(shooter().nextBall.type == PT_1 || shooter().nextBall.type == PT_2);
    EXPECT_TRUE(current().flags & BF_LOADED);

    // 0.1 s of reload: three steps are not quite enough.
    steps(3, kPlay);
    // A step lasts about 0.0333 s, so three make just under the 0.1 s needed. The step that chose
    // the ball does not count towards its reload.
    EXPECT_LT(current().reloadFraction, 1.0f);
    s._fireBullet(0);
    EXPECT_FALSE(current().flags & BF_IN_FLIGHT) << "a ball not fully reloaded is not fired";
    s._swapBullets(0);
    EXPECT_TRUE(sounds().empty()) << "nor swapped";
    steps(1, kPlay);
    // Four steps of 0.0333 s would come to about 1.33, so the exact 1.0 shows that the fraction is
    // capped.
    EXPECT_EQ(1.0f, current().reloadFraction);

    const int first = current().type;
    const int second = shooter().nextBall.type;
    const int slot = shooter().currentSlot;
    s._swapBullets(0);
    // A swap does not exchange two balls in place. It spends the current slot, moves to the next
    // of the five, with slot 4 followed by 0, puts the next ball there, and keeps the old ball's
    // type as the new next ball.
    EXPECT_EQ((slot + 1) % 5, shooter().currentSlot);
    EXPECT_TRUE(shooter().bullets[slot].flags & BF_SPENT);
    EXPECT_EQ(-1, shooter().bullets[slot].type);
    EXPECT_EQ(second, current().type);
    EXPECT_EQ(first, shooter().nextBall.type);
    EXPECT_EQ(1.0f, current().reloadFraction) << "the ring hands on the reload";
    EXPECT_TRUE(current().flags & BF_LOADED);
    EXPECT_TRUE(has(sounds(), GS_BULLET_SWAP));

    aimAt(600.0f);
    steps(1, kPlay);
    s._fireBullet(0);
    // Bound to the slot, not to the ball in hand, so the shot can still be examined after the ring
    // has moved on.
    gameBullet& shot = current();
    EXPECT_TRUE(shot.flags & BF_IN_FLIGHT);
    EXPECT_FLOAT_EQ(600.0f, shot.flight.position.x);
    EXPECT_FLOAT_EQ(560.0f, shot.flight.position.y);
    EXPECT_FLOAT_EQ(-1000.0f, shot.flight.velocity.y);
    EXPECT_FLOAT_EQ(16.0f, shot.flight.radius);
    EXPECT_TRUE(shooter().flags & SF_NEEDS_BALL);
    EXPECT_EQ(1, shooter().recoilState);
    EXPECT_EQ(1, shooter().shotsInMode);
    EXPECT_EQ(1, s.score().levelStats.shotsFired);
    EXPECT_EQ(1, s.score().gameStats.shotsFired);
    EXPECT_EQ(1, countStat("Accuracy S1 1"));
    EXPECT_TRUE(has(sounds(), GS_LAUNCH_SPHERE));
    s._fireBullet(0);
    EXPECT_EQ(1, shooter().shotsInMode) << "one ball in flight at a time";

    // The recoil kicks the shooter down by the mode's offset and brings it back.
    float lowest = 560.0f;
    // Mode 2 kicks for 0.1 s and returns in 0.15 s. Ten steps last about 0.33 s and cover the
    // whole 0.25 s.
    for (int i = 0; i < 10; ++i) {
        steps(1, kPlay);
        // With y growing downward the largest y is the lowest point: 560 plus the recoil offset of
        // 10.
        lowest = std::fmax(lowest, shooter().position[1]);
    }
    EXPECT_NEAR(570.0f, lowest, 1.0f);
    EXPECT_EQ(0, shooter().recoilState);
    EXPECT_FLOAT_EQ(560.0f, shooter().position[1]);

    // Nothing on the line: the shot leaves the field, a miss.
    s.score().levelStats.comboCounter = 2;
    // The shot has been flying since before the recoil steps. The limit of 40 ends the loop if the
    // shot stays in flight, and the check after it then fails.
    for (int i = 0; i < 40 && (shot.flags & BF_IN_FLIGHT); ++i)
        steps(1, kPlay);
    EXPECT_FALSE(shot.flags & BF_IN_FLIGHT);
    EXPECT_TRUE(shot.flags & BF_SPENT);
    EXPECT_EQ(0, s.score().levelStats.comboCounter) << "a miss ends the combo";
    EXPECT_EQ(1, s.score().levelStats.shotsNoHit);
    EXPECT_EQ(1, s.score().gameStats.shotsNoHit);
    EXPECT_EQ(1, countStat("Accuracy S3 1"));
    EXPECT_NE(&shot, &current()) << "the ring moved on";

    // A stale wall report after the shot ended costs nothing.
    const int ring = shooter().currentSlot;
    s._endShot(0, 1);
    EXPECT_EQ(ring, shooter().currentSlot);
    EXPECT_EQ(1, s.score().levelStats.shotsNoHit);

    armed(PT_2);
    s.setShooterMode(0, 4);
    // Loaded and fully reloaded by hand, so the mode is what refuses the swap.
    current().flags |= BF_LOADED;
    current().reloadFraction = 1.0f;
    s._swapBullets(0);
    EXPECT_EQ(ring, shooter().currentSlot) << "no swap in frenzy";
}

TEST_F(ShooterTest, AShotMeetsTheChainGoesInAndItsGroupCollapses)
{
    PlayServer& s = start();
    std::vector<gamePiece*> p = build("VRRGB");
    gameBullet& shot = armed(PT_1);
    takeClientMessages();
    fireFrom(p[2]->position[0]);  // under the second red ball
    // Without the chain activity the hit is handled but the new ball stays in its inserting state,
    // which the checks below look at before any collapse.
    for (int i = 0; i < 30 && (shot.flags & BF_IN_FLIGHT); ++i)
        steps(1, AM_SHOOTER);
    ASSERT_FALSE(shot.flags & BF_IN_FLIGHT);
    EXPECT_TRUE(shot.flags & BF_SPENT);
    EXPECT_FLOAT_EQ(p[2]->position[0], shot.flight.position.x);
    EXPECT_NEAR(32.0f, shot.flight.position.y, 0.01f) << "one radius out from the contact";
    EXPECT_FALSE(p[2]->flags & PF1_HIT) << "the hit is handled";
    // Five balls were built, the vise included, and the shot makes six.
    EXPECT_EQ(6, s.progress().pieceCount[0]);
    // Before the shot p[2]->previous was p[1], so a different piece there is the ball that was
    // just inserted.
    gamePiece* n = p[2]->previous;
    ASSERT_NE(p[1], n) << "hit from below: in before the ball it hit";
    EXPECT_EQ(PT_1, n->type);
    EXPECT_EQ(PS_INSERTING, n->state);
    EXPECT_TRUE(has(sounds(), GS_COLLIDE_SPHERES_BULLET));

    // With the chains running the insertion completes and the reds collapse. Six less three leaves
    // the vise, the green and the blue, and three balls at 100 make the score of 300.
    for (int i = 0; i < 20 && s.progress().pieceCount[0] == 6; ++i)
        steps(1, kPlay);
    EXPECT_EQ(3, s.progress().pieceCount[0]) << "three reds collapsed and left the chain";
    EXPECT_EQ(3, s.score().levelStats.ballsDestroyed);
    EXPECT_EQ(1, s.score().levelStats.comboCounter);
    EXPECT_EQ(300, s.score().score);
    EXPECT_EQ(0, s.score().levelStats.shotsNoHit) << "a hit is no miss";
    EXPECT_TRUE(has(sounds(), GS_COLLAPSE_1));

    // Damaged slot numbers from a mover are refused.
    LogText log;
    // The ring has slots 0 to 4, so 5 and -1 are the nearest numbers outside it.
    s._onBulletHitChain(s.chains(), 5);
    s._onBulletHitChain(s.chains(), -1);
    EXPECT_TRUE(log.has("gameServer_Zarvo::_onBulletHitChain(): slot 5 refused."));
}

TEST_F(ShooterTest, SpecialShotsSetOffTheirEffectsInsteadOfJoining)
{
    const struct {
        int type;
        const char* effect;
    } cases[] = {{PT_BOMB, "bomb"}, {PT_COLOR_CLOUD_1 + 4, "cloud 21"}, {PT_FRENZY_BULLET, "frenzy"}};
    for (const auto& c : cases) {
        PlayServer& s = start();
        std::vector<gamePiece*> p = build("VRGB");
        gameBullet& shot = armed(c.type);
        fireFrom(p[2]->position[0]);
        for (int i = 0; i < 30 && (shot.flags & BF_IN_FLIGHT); ++i)
            steps(1, AM_SHOOTER);
        ASSERT_EQ(1u, s.effects.size()) << c.effect;
        // rfind with position 0 matches at the start of the text and nowhere else, so whatever the
        // effect adds after its name is not compared.
        EXPECT_EQ(0u, s.effects[0].rfind(c.effect, 0)) << s.effects[0];
        EXPECT_EQ(4, s.progress().pieceCount[0]) << c.effect << " joins no chain";
        EXPECT_TRUE(shot.flags & BF_SPENT);
        // The next case needs a new server with an empty effects list. The references and pointers
        // taken in this round refer to the old one and end with it.
        m_play->shutdown();
        m_play.reset();
    }
}

TEST_F(ShooterTest, ALightningShotStrikesEveryBallOnItsLineAndIsNoMiss)
{
    PlayServer& s = start();
    std::vector<gamePiece*> p = build("VRRGB");
    gameBullet& shot = armed(PT_LIGHTNING);
    takeClientMessages();
    fireFrom(p[3]->position[0]);
    // At this speed the ball leaves the field within a step, so the strikes cannot wait for its
    // flight: they are checked here with no step after the shot.
    EXPECT_FLOAT_EQ(-100000.0f, shot.flight.velocity.y);
    EXPECT_FLOAT_EQ(32.0f, shot.flight.radius);
    ASSERT_NE(nullptr, s.liveCollapses());
    EXPECT_EQ(PT_LIGHTNING, s.liveCollapses()->type) << "the bolt's effect starts at the shooter";
    EXPECT_TRUE(has(sounds(), GS_LAUNCH_LIGHTNING));
    EXPECT_TRUE(p[3]->flags2 & PF2_MARKED);
    EXPECT_TRUE(p[2]->flags2 & PF2_MARKED) << "the bolt is as wide as the ball";
    EXPECT_FALSE(p[0]->flags2 & PF2_MARKED) << "vises are not struck";
    EXPECT_FALSE(p[1]->flags2 & PF2_MARKED) << "a ball beside the bolt is not";
    steps(2, kPlay);
    EXPECT_FALSE(shot.flags & BF_IN_FLIGHT);
    EXPECT_EQ(0, s.score().levelStats.shotsNoHit) << "a bolt through balls is no miss";
    // Of five balls the one above the shooter and its neighbours p[2] and p[4] are gone. The vise
    // and the first red remain.
    EXPECT_EQ(2, s.progress().pieceCount[0]);
    EXPECT_EQ(300, s.score().score) << "struck balls score 100 each";
}

TEST_F(ShooterTest, TheBallsFollowTheColoursOnTheField)
{
    PlayServer& s = start();
    build("VGGG");
    // Lets the server take stock of the colours on the field, which the reload step then compares
    // with the two balls. Here PT_2 is the one colour present.
    steps(1, AM_UPDATE_CHAINS);
    armed(PT_1);
    shooter().nextBall.type = PT_3;
    steps(1, AM_RELOAD);
    EXPECT_EQ(PT_2, current().type) << "no red left: the ball takes a colour still there";
    EXPECT_EQ(PT_2, shooter().nextBall.type);

    armed(PT_LIGHTNING);
    steps(1, AM_RELOAD);
    EXPECT_EQ(PT_LIGHTNING, current().type) << "specials need no colour";

    s.setShooterMode(0, 4);
    current().flags |= BF_LOADED;
    steps(1, AM_RELOAD);
    EXPECT_EQ(PT_FRENZY_BULLET, current().type);
    EXPECT_EQ(PT_FRENZY_BULLET, shooter().nextBall.type);
    // Mode 4 allows 10 shots off bonus levels. With 9 fired the ball in hand is the tenth, so the
    // ball after it is already chosen for the mode that follows, again PT_2.
    shooter().shotsInMode = 9;
    shooter().nextBall.type = PT_3;
    steps(1, AM_RELOAD);
    EXPECT_EQ(PT_2, shooter().nextBall.type) << "the last frenzy shot is followed by a colour";
}

TEST_F(ShooterTest, ModesEndByTimeOrShotCount)
{
    PlayServer& s = start();
    s.setShooterMode(0, 3);
    // 449 steps of about 0.0333 s stay below mode 3's 15 s, and two more pass it. The shooter then
    // falls back to the mode's return mode, 2.
    for (int i = 0; i < 449; ++i)
        steps(1, AM_SHOOTER);
    EXPECT_EQ(3, shooter().mode) << "14.95 s of speed shot";
    steps(2, AM_SHOOTER);
    EXPECT_EQ(2, shooter().mode) << "15 s";

    const struct {
        bool bonus;
        int mode;
    } cases[] = {{false, 2}, {true, 4}};
    for (const auto& c : cases) {
        s.levelScript().bonusLevel = c.bonus;
        s.setShooterMode(0, 4);
        // Plants the count at the limit instead of firing ten shots. On a bonus level the limit is
        // -1, so mode 4 goes on.
        shooter().shotsInMode = 10;
        steps(1, AM_SHOOTER);
        EXPECT_EQ(c.mode, shooter().mode) << (c.bonus ? "bonus level" : "normal level");
    }

    // A landed ball is spent after 3 s.
    gameBullet& landed = shooter().bullets[3];
    // Overwrites the whole flag word, so the last comparison also shows that the landed flag goes
    // when the spent flag comes.
    landed.flags = BF_LANDED;
    steps(89, AM_SHOOTER);
    EXPECT_TRUE(landed.flags & BF_LANDED);
    steps(2, AM_SHOOTER);
    EXPECT_EQ(BF_SPENT, landed.flags);
}

TEST_F(ShooterTest, TheAimBeamStopsAtTheFirstBallAboveTheShooter)
{
    PlayServer& s = start();
    aimAt(400.0f);
    steps(1, AM_SHOOTER);
    EXPECT_FLOAT_EQ(600.0f, shooter().aimBeamLength) << "nothing in the way";
    build("R", 400.0f);
    steps(1, AM_SHOOTER);
    // Swept radius 4 + 16 meets the ball 540 units up.
    EXPECT_NEAR(540.0f + 12.0f, shooter().aimBeamLength, 0.01f);
    steps(1, AM_RELOAD);
    EXPECT_FLOAT_EQ(600.0f, shooter().aimBeamLength) << "without the shooter activity the beam is full";

    std::vector<gamePiece*> below = build("R", 0.0f);
    below[0]->position[0] = 400.0f;
    below[0]->position[1] = 700.0f;
    chain().tail->position[1] = 2000.0f;  // the ball above out of reach
    // A step of no time moves the collision spheres to the positions just written by hand without
    // moving anything else on.
    s.level().step(0.0f);
    // The last steps() ran without the shooter activity, and then the beam has its full length
    // whatever stands in the way. The check would pass without testing anything.
    s.setActivity(AM_SHOOTER);
    s._updateAimBeam(0);
    EXPECT_FLOAT_EQ(600.0f, shooter().aimBeamLength) << "a ball behind the shooter is no obstacle";

    std::vector<gamePiece*> p = build("R", 0.0f);
    p[0]->position[1] = 555.0f;  // right on the shooter
    p[0]->position[0] = 400.0f;
    s.level().step(0.0f);
    s.setActivity(AM_SHOOTER);
    s._updateAimBeam(0);
    // The length is the distance to the contact plus 12: 540 + 12 above, and 0 + 12 here, where
    // the ball overlaps the start of the beam.
    EXPECT_FLOAT_EQ(12.0f, shooter().aimBeamLength) << "never shorter than 12";
}

TEST_F(ShooterTest, HitsOnBallsInHiddenStretchesDependOnDepth)
{
    PlayServer& s = start();
    std::vector<gamePiece*> p = build("VR");
    gamePiece* b = p[1];
    // A contact made by hand at the ball's lower edge, 16 below its centre, with the normal
    // pointing down towards the shooter.
    phyContact contact = {};
    contact.point = {b->position[0], b->position[1] + 16.0f};
    contact.plane.normal = {0.0f, 1.0f};
    // A hidden ball is refused at depth 0.8 and accepted at 0.5, and a piece without the live flag
    // is refused at depth 0 even with a contact.
    const struct {
        uint8_t flags;
        float depth;
        bool withContact;
        int accepted;
    } cases[] = {
        {PF1_LIVE, 0.0f, true, 1},
        {PF1_LIVE | PF1_HIDDEN, 0.8f, false, 0},
        {PF1_LIVE | PF1_HIDDEN, 0.5f, false, 1},
        {0, 0.0f, true, 0},
    };
    for (const auto& c : cases) {
        // Replaces all flags, so a hit mark left by an accepted case cannot reach the next one.
        b->flags = c.flags;
        b->hiddenDepth = c.depth;
        EXPECT_EQ(c.accepted, s._acceptBulletHit(b, PT_2, c.withContact ? &contact : nullptr))
            << int(c.flags) << " " << c.depth;
    }
}

TEST_F(ShooterTest, TheShooterSlidesWithItsMomentumWithinTheRail)
{
    PlayServer& s = start();
    gameShooter& sh = shooter();
    sh.aimPosition = 0.5f;
    sh.aimAcceleration = 2.0f;
    svShooterCollider& collider = s.shooterCollider();
    const float before = sh.distance;
    collider.stepTime(100, 0.1f);
    // An acceleration of 2.0 over 0.1 s gives a momentum of 0.2, which moves the aim by 0.2 * 0.1
    // = 0.02. The rail starts at x 80 and is 640 long, so 0.52 lies at 80 + 332.8 = 412.8.
    EXPECT_FLOAT_EQ(0.2f, sh.slideMomentum);
    EXPECT_FLOAT_EQ(0.52f, sh.aimPosition);
    EXPECT_FLOAT_EQ(0.52f * 640.0f, sh.distance);
    EXPECT_FLOAT_EQ(80.0f + 0.52f * 640.0f, sh.position[0]);
    // Path speed is positive towards the start of the rail, so this move to the right gives a
    // negative value.
    EXPECT_NEAR((before - sh.distance) / 0.1f, sh.pathSpeed, 0.01f);
    for (int i = 0; i < 20; ++i)
        collider.stepTime(100, 0.1f);
    // Uncapped, 21 steps of 0.2 would reach 4.2. The aim itself stops at 1.0, the end of the rail
    // at x 720.
    EXPECT_FLOAT_EQ(1.4f, sh.slideMomentum) << "momentum is capped";
    EXPECT_FLOAT_EQ(1.0f, sh.aimPosition);
    EXPECT_FLOAT_EQ(720.0f, sh.position[0]);
    sh.aimAcceleration = 0.0f;
    collider.stepTime(50, 0.05f);
    // 1.4 - 15 * 0.05 = 0.65. The next 0.1 s would take off 1.5, more than is left, so the
    // momentum stops at exactly 0 and does not turn negative.
    EXPECT_FLOAT_EQ(0.65f, sh.slideMomentum) << "without input it decays by 15 per second";
    collider.stepTime(100, 0.1f);
    EXPECT_EQ(0.0f, sh.slideMomentum);
    // A mode without recoil times kicks and returns at once.
    sh.recoilState = 1;
    sh.recoilKickTime = sh.recoilReturnTime = 0.0f;
    sh.recoilOffset = 10.0f;
    collider.stepTime(100, 0.1f);
    EXPECT_FLOAT_EQ(570.0f, sh.position[1]);
    collider.stepTime(100, 0.1f);
    EXPECT_FLOAT_EQ(560.0f, sh.position[1]);
    EXPECT_EQ(0, sh.recoilState);

    sh.aimVelocity = -0.5f;
    collider.stepTime(100, 0.1f);
    // 1.0 - 0.5 * 3 * 0.1 = 0.85. The velocity stays set through the next two checks, so a step
    // that was not held back would show as a further move.
    EXPECT_FLOAT_EQ(0.85f, sh.aimPosition) << "the aim offset moves at three times its value";

    s.paused = 1;
    collider.stepTime(100, 0.1f);
    EXPECT_FLOAT_EQ(0.85f, sh.aimPosition) << "a paused server holds the shooter";
    s.paused = 0;
    s.setProfile(nullptr);
    collider.stepTime(100, 0.1f);
    EXPECT_FLOAT_EQ(0.85f, sh.aimPosition) << "without a profile nothing moves";
    s.setProfile(&m_profile);

    sh.aimVelocity = 0.0f;
    s.sendMessage(MSG_AIM_AT, 0, 0, floatArgument(0.1f), nullptr, nullptr, 0);
    collider.stepTime(100, 0.1f);
    // The message's 0.1 is added to the aim in full: 0.85 + 0.1 = 0.95, which is x 688.
    EXPECT_FLOAT_EQ(80.0f + 0.95f * 640.0f, sh.position[0]) << "the client's aim moves the shooter";
}

// First asks the target search alone what it would choose, then turns autoplay on and follows the
// shooter to that place and through the fire message.
TEST_F(ShooterTest, TheAutomaticAimPicksTheBestPlaceAndFires)
{
    PlayServer& s = start();
    std::vector<gamePiece*> p = build("VRGGB");
    steps(1, AM_UPDATE_CHAINS);
    gameBullet& b = armed(PT_2);
    shooter().nextBall.type = PT_3;
    float score = 0.0f;
    const float x = s._findAimTarget(0, PT_2, &score);
    EXPECT_FLOAT_EQ(p[3]->position[0], x) << "the later of two equal greens";
    EXPECT_FLOAT_EQ(2.0f, score);
    EXPECT_FLOAT_EQ(p[1]->position[0], s._findAimTarget(0, PT_WILD_CARD, &score)) << "between vise and greens";
    // The vise is a run of one and the greens a run of two: 1 + (1 + 2) / 2 = 2.5.
    EXPECT_FLOAT_EQ(2.5f, score) << "1 + half of the runs around it";
    EXPECT_EQ(-1.0f, s._findAimTarget(0, PT_NONE, &score));

    gamePowerup* item = s._allocPowerup(PU_SLOW);
    item->fall.position = {250.0f, 300.0f};
    item->fall.velocity = {0.0f, 200.0f};
    EXPECT_FLOAT_EQ(250.0f, s._findAimTarget(0, PT_2, &score)) << "a falling powerup comes first";
    // A target that is a powerup reports -1 in place of a ball score.
    EXPECT_EQ(-1.0f, score);
    shooter().flags |= SF_POWERUP_NET;
    EXPECT_FLOAT_EQ(x, s._findAimTarget(0, PT_2, &score)) << "unless the net catches it";
    // Removed so that the automatic aim below goes for the greens again.
    s._freePowerup(item);

    m_profile.autoplay = 1;
    s.shooterCollider().stepTime(33, kStep);
    // Autoplay puts the shooter straight on the rounded x and writes the same number as the
    // distance, without taking off the rail's start at x 80.
    EXPECT_FLOAT_EQ(std::round(x), shooter().distance);
    EXPECT_FLOAT_EQ(std::round(x), shooter().position[0]);
    EXPECT_EQ(1, shooter().autoplayFireState);
    s.shooterCollider().stepTime(33, kStep);
    EXPECT_EQ(2, shooter().autoplayFireState) << "the fire message is posted";
    setTestMask(AM_FIRE_ALLOWED);
    // The fire message is posted, not sent, so the ball leaves when a frame serves the queue. A
    // frame of no time does that without moving the shot.
    ASSERT_EQ(1, s.updateFrame(0.0f));
    EXPECT_TRUE(b.flags & BF_IN_FLIGHT) << "and served like the player's";
}

}  // namespace
