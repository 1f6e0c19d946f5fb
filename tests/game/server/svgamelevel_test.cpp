/*
 * Checks the physics bodies through which the level reports to the game server: the field's walls,
 * bullets, falling items, balls and the shooter's catching surfaces. Most tests place bodies by
 * hand and call the level's step() directly, without running game frames. A contact with a wall or
 * a catching surface sets a callback on the mover, and the callback reaches the server at the end
 * of the step. The traced server writes such calls down as text, and take() hands them over and
 * starts a new list.
 */
#include "engine/platform/memorymanager.h"
#include "game/shared/devicemetrics.h"
#include "tests/game/server/serverfixture.h"
#include "tests/game/server/testsupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Server calls as text in the order they came, such as "hit 0".
typedef std::vector<std::string> Trace;

TEST(SvGameLevel, WallsEncloseTheFieldOfTheDeviceLayoutWithInwardNormals)
{
    // The left wall is at 800 - width - 64 * scale and the right one at (width + 64) * scale. For
    // 1.28 and 1024 that makes -305.92 and 1392.64.
    const struct {
        float scale, width;
        float left, right;
    } cases[] = {{1.0f, 800.0f, -64.0f, 864.0f}, {1.28f, 1024.0f, 800.0f - 1024.0f - 64.0f * 1.28f, 1088.0f * 1.28f}};
    for (const auto& c : cases) {
        devicePieceScale = c.scale;
        deviceFieldWidth = c.width;
        svGameLevel level;
        EXPECT_EQ(1, level.initialize());
        // A second call must succeed without linking again, or the level would hold eight planes.
        EXPECT_EQ(1, level.initialize());
        // The two device values are globals shared with other tests. They are put back before the
        // first fatal assertion, which could otherwise leave the test with them changed.
        devicePieceScale = 1.0f;
        deviceFieldWidth = 800.0f;
        ASSERT_TRUE(level.isLinked());
        ASSERT_EQ(4, level.planeCount) << "linked once";
        const float top = -256.0f * c.scale;
        const float bottom = 648.0f * c.scale;
        // The order is left, top, right, bottom. Contacts name a wall by this index, so the
        // falling item's rule for the top wall depends on the top being number 1.
        const struct {
            phyVector2 n, a, b;
        } walls[4] = {{{1, 0}, {c.left, bottom}, {c.left, top}}, {{0, 1}, {c.left, top}, {c.right, top}},
            {{-1, 0}, {c.right, top}, {c.right, bottom}}, {{0, -1}, {c.right, bottom}, {c.left, bottom}}};
        for (int i = 0; i < 4; ++i) {
            const phyPlaneEntity& p = level.planes[i];
            EXPECT_EQ(walls[i].n.x, p.normal.x) << i;
            EXPECT_EQ(walls[i].n.y, p.normal.y) << i;
            EXPECT_FLOAT_EQ(walls[i].a.x, p.a.x) << i;
            EXPECT_FLOAT_EQ(walls[i].a.y, p.a.y) << i;
            EXPECT_FLOAT_EQ(walls[i].b.x, p.b.x) << i;
            EXPECT_FLOAT_EQ(walls[i].b.y, p.b.y) << i;
        }
        // This bound is not scaled: 1088 in the second case, although the right wall stands at
        // 1392.64.
        EXPECT_FLOAT_EQ(c.width + 64.0f, level.fieldBounds[2]);
        EXPECT_STREQ("Level", static_cast<phyCollider&>(level).getTypeName());
    }
}

// Sets up a server and its level without starting a game, and offers helpers that put a bullet or
// a ball into the level at a chosen place.
class BodiesTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        m_server.reset(new TracedServer(""));
        m_server->setProfile(&m_profile);
        server().level().initialize();
        // Contacts find the server through this pointer.
        server().level().server = m_server.get();
    }

    TracedServer& server() { return *m_server; }

    // Bullet slot 0 in flight from start with velocity.
    svBulletMover& fire(int type, phyVector2 start, phyVector2 velocity)
    {
        gameBullet& bullet = server().score().shooter.bullets[0];
        svBulletMover& mover = server().bulletMover(0);
        mover.bind(0, 0, &bullet);
        server().level().addMover(&mover);
        bullet.type = type;
        // A bullet without this flag is not stepped at all.
        bullet.flags = BF_IN_FLIGHT;
        bullet.flight.position = start;
        bullet.flight.velocity = velocity;
        bullet.flight.radius = 16.0f;
        return mover;
    }

    // Takes a piece from the server's pool and puts it in chain 0. The caller gives it back with
    // _removePiece, and its collision sphere follows the position at the next step.
    gamePiece* ball(int type, float x, float y)
    {
        gamePiece* piece = server()._allocPiece(&server().chains()[0]);
        piece->type = type;
        piece->position[0] = x;
        piece->position[1] = y;
        return piece;
    }
};

TEST_F(BodiesTest, ABulletBehindAWallEscapesAndTheServerLearnsOfTheMissAfterTheStep)
{
    // The left wall is at x -64, so a bullet at -100 moving left starts out behind it and has no
    // wall ahead to meet.
    svBulletMover& mover = fire(PT_1, {-100.0f, 300.0f}, {-10.0f, 0.0f});
    EXPECT_EQ(0, server().score().shooter.bullets[0].slotIndex);
    server().level().step(0.01f);
    EXPECT_EQ(Trace {"end shot 0 1"}, server().take());
    EXPECT_EQ(gameServer_Zarvo::s_onBulletWallContact, mover.callback);

    // The callback is still set after the step, as the check above shows. Cleared here, it cannot
    // report the old miss again.
    mover.setCallback(nullptr, nullptr);
    server().score().shooter.bullets[0].flight.position = {400.0f, 300.0f};
    server().level().step(0.01f);
    EXPECT_TRUE(server().take().empty()) << "inside the field nothing happens";

    server().score().shooter.bullets[0].flags = 0;
    server().score().shooter.bullets[0].flight.position = {-100.0f, 300.0f};
    server().level().step(0.01f);
    EXPECT_TRUE(server().take().empty()) << "a bullet not in flight is not stepped";
}

TEST_F(BodiesTest, AFallingItemIsLostOnEveryWallButTheTop)
{
    gamePowerup* item = server()._allocPowerup(PU_SLOW);
    svFallingMover& mover = server().fallingMover(item->index);
    // Wall numbers repeat after four: 4 counts as the left wall, 5 as the top and 7 as the bottom,
    // so 5 is spared just like 1.
    const struct {
        int entity;
        bool lost;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, true}, {4, true}, {5, false}, {7, true}};
    for (const auto& c : cases) {
        mover.setCallback(nullptr, nullptr);
        phyContact contact;
        memset(&contact, 0, sizeof(contact));
        contact.entityIndex = c.entity;
        EXPECT_EQ(0, server().level().onContact(&mover, mover.state, &contact)) << "never accepted";
        EXPECT_EQ(c.lost ? gameServer_Zarvo::s_onPowerupLost : nullptr, mover.callback) << c.entity;
    }

    mover.setCallback(nullptr, nullptr);
    // 400 * 0.05 moves the item 20 down, from 640 to 660 and past the bottom wall at 648.
    item->fall.position = {400.0f, 640.0f};
    item->fall.velocity = {0.0f, 400.0f};
    server().level().step(0.05f);
    EXPECT_TRUE(item->flags & PUF_FROZEN) << "the bottom wall loses it at the end of the step";
    EXPECT_EQ((std::vector<std::string> {"Treasure S6 1"}), m_profile.statistics);
    const phyVector2 at = item->fall.position;
    server().level().step(0.05f);
    EXPECT_EQ(at.x, item->fall.position.x);
    EXPECT_EQ(at.y, item->fall.position.y) << "a frozen item no longer moves";
}

TEST_F(BodiesTest, FallingItemsBounceInsideTheFieldAndDampAtTheTop)
{
    gamePowerup* item = server()._allocPowerup(PU_REWARD_COIN);
    svFallingMover& mover = server().fallingMover(item->index);
    EXPECT_FLOAT_EQ(16.0f, item->fall.radius);
    // Bounces keep the item's radius of 16 inside the 800 wide field: 790 + 20 would be 810 and
    // becomes 784. At the top both parts of the velocity are also cut to 0.4, so (100, -200) turns
    // into (40, 80), while x still moves the full 10 of that step.
    const struct {
        phyVector2 position, velocity;
        phyVector2 positionAfter, velocityAfter;
    } cases[] = {
        {{790, 300}, {200, 0}, {784, 300}, {-200, 0}},
        {{10, 300}, {-200, 0}, {16, 300}, {200, 0}},
        {{400, 20}, {100, -200}, {400 + 10, 16}, {40, 80}},
        {{400, 300}, {0, 100}, {400, 310}, {0, 100}},
    };
    for (const auto& c : cases) {
        item->fall.position = c.position;
        item->fall.velocity = c.velocity;
        // Cleared so that the velocities in the table change through bounces and nothing else.
        item->fall.acceleration = {0, 0};
        EXPECT_EQ(1, mover.integrate(0.1f));
        EXPECT_FLOAT_EQ(c.positionAfter.x, item->fall.position.x) << c.position.x << "," << c.position.y;
        EXPECT_FLOAT_EQ(c.positionAfter.y, item->fall.position.y) << c.position.x << "," << c.position.y;
        EXPECT_FLOAT_EQ(c.velocityAfter.x, item->fall.velocity.x) << c.position.x << "," << c.position.y;
        EXPECT_FLOAT_EQ(c.velocityAfter.y, item->fall.velocity.y) << c.position.x << "," << c.position.y;
    }
    mover.markCaught();
    // A caught item is frozen too, and integrate() answers 0 for it, where a moving one gives 1.
    EXPECT_EQ(0, mover.integrate(0.1f));
    EXPECT_EQ(PUF_LIVE | PUF_FROZEN | PUF_CAUGHT, item->flags);
}

TEST_F(BodiesTest, BallsStopTheShotsThatJoinAChainAndLetOthersThrough)
{
    // A hit and a stop are separate results. Lightning counts its hit and flies on, while a frenzy
    // ball stops at a colour but passes a vise uncounted. For hidden balls, depth 0.5 still stops
    // a shot and 0.8 does not.
    const struct {
        int shot;
        int ball;
        float hidden;
        bool stops;
        int hits;
    } cases[] = {
        {PT_3, PT_1, 0.0f, true, 1},
        {PT_BOMB, PT_VISE, 0.0f, true, 1},
        {PT_COLOR_CLOUD_1 + 2, PT_4, 0.0f, true, 1},
        {PT_FRENZY_BULLET, PT_VISE, 0.0f, false, 0},
        {PT_FRENZY_BULLET, PT_2, 0.0f, true, 1},
        {PT_LIGHTNING, PT_5, 0.0f, false, 1},
        {PT_LIGHTNING, PT_VISE, 0.0f, false, 0},
        {PT_SEGMENT_BULLET, PT_1, 0.0f, false, 0},
        {PT_1, PT_SCORPION, 0.0f, false, 0},
        {PT_1, PT_1, 0.8f, false, 0},
        {PT_1, PT_1, 0.5f, true, 1},
    };
    for (const auto& c : cases) {
        gamePiece* target = ball(c.ball, 400.0f, 200.0f);
        target->hiddenDepth = c.hidden;
        svBulletMover& mover = fire(c.shot, {400.0f, 400.0f}, {0.0f, -1000.0f});
        server().score().shooter.bullets[0].hitCounter = 0;
        // One second at 1000 units carries the shot from y 400 past the ball at 200 and the top
        // wall at -256, so a single step ends in either a hit or a miss.
        server().level().step(1.0f);
        const std::string what = std::to_string(c.shot) + " at " + std::to_string(c.ball);
        EXPECT_EQ(c.hits, server().score().shooter.bullets[0].hitCounter) << what;
        EXPECT_EQ(c.stops, (target->flags & PF1_HIT) != 0) << what;
        const Trace trace = server().take();
        if (c.stops) {
            EXPECT_EQ(Trace {"hit 0"}, trace) << what;
            EXPECT_EQ(PHY_CONTACT_SPHERE, target->lastContact.kind) << what << ": the contact is kept on the ball";
            EXPECT_GT(target->lastContact.point.y, 200.0f) << what << ": met from below";
            EXPECT_LT(target->lastContact.point.y, 240.0f) << what;
        } else {
            EXPECT_EQ(Trace {"end shot 0 1"}, trace) << what << ": it flew on to the top wall";
        }
        // The next round binds and adds this same mover again, and the ball must not stand in that
        // shot's way.
        server().level().removeMover(&mover);
        server()._removePiece(&server().chains()[0], target);
    }
    // Shows that each ball taken in the loop went back to the pool.
    EXPECT_EQ(GAME_PIECE_COUNT, server().freePieceCount());
}

TEST_F(BodiesTest, AimTracesSkipBallsDeepInHiddenStretchesAndLightningTracesCountStrikes)
{
    gamePiece* open = ball(PT_1, 400.0f, 100.0f);
    gamePiece* hidden = ball(PT_2, 400.0f, 200.0f);
    hidden->hiddenDepth = 0.9f;
    svBallCollider& openCollider = server().ballCollider(open->index);
    svBallCollider& hiddenCollider = server().ballCollider(hidden->index);
    EXPECT_EQ(1, openCollider.isTraceable(1));
    EXPECT_EQ(0, hiddenCollider.isTraceable(1));
    EXPECT_EQ(1, hiddenCollider.isTraceable(0)) << "other traces see it";

    server().level().step(0.0f);  // places the spheres
    // The trace runs from y 500 up to -100, past both balls. Its last argument is the tag, one
    // more than the bullet slot whose hits it counts, so 3 stands for slot 2.
    phyTraceResult* results = server().level().queryColliders(0, {400.0f, 500.0f}, 4.0f, {0.0f, -1.0f}, 600.0f, 3.0f);
    int found = 0;
    for (phyTraceResult* r = results; r; r = r->next)
        found += (r->collider == &openCollider || r->collider == &hiddenCollider) ? 1 : 0;
    EXPECT_EQ(2, found);
    EXPECT_EQ(2, server().score().shooter.bullets[2].hitCounter) << "tag 3 names slot 2";
    EXPECT_TRUE(open->flags2 & PF2_MARKED);
    // The results belong to the caller, who frees the whole list with one call on its head.
    memFree(MEM_PHYSICS_TRACES, results);
}

TEST_F(BodiesTest, TheShooterCatchesOnItsBodyAlwaysAndOnTheCatchLineOnlyWithTheNet)
{
    // The file's y axis points up, so -560 is read as 560 on the field.
    write("rail.obj", "v 100 -560 0\nv 700 -560 0\nl 1 2\n");
    gameShooter& shooter = server().score().shooter;
    shooter.aimWidth = 800.0f;
    svShooterCollider& collider = server().shooterCollider();
    collider.bind(m_server.get(), 0, &shooter, &server().levelScript());
    ASSERT_EQ(1, collider.loadPath("rail.obj"));
    EXPECT_FLOAT_EQ(0.5f, shooter.aimPosition);
    EXPECT_FLOAT_EQ(100.0f, shooter.position[0]);
    EXPECT_FLOAT_EQ(560.0f, shooter.position[1]);
    shooter.aimPosition = 0.125f;  // the aim that keeps the shooter at the rail's start
    server().level().addCollider(&collider);
    ASSERT_EQ(2, collider.planeCount);
    ASSERT_EQ(5, collider.sphereCount);
    // The body's surfaces are placed around the shooter at (100, 560): the plane starts 64 to the
    // left and 6 above, the first sphere's centre is 48 to the left, and the last one's is 10
    // below.
    EXPECT_FLOAT_EQ(554.0f, collider.planes[0].a.y);
    EXPECT_FLOAT_EQ(36.0f, collider.planes[0].a.x);
    EXPECT_FLOAT_EQ(52.0f, collider.spheres[0].centre.x);
    EXPECT_FLOAT_EQ(570.0f, collider.spheres[4].centre.y);
    // The second plane is the catch line at rail height, reaching the right edge of the field.
    EXPECT_FLOAT_EQ(800.0f, collider.planes[1].b.x);
    EXPECT_FLOAT_EQ(560.0f, collider.planes[1].b.y);
    EXPECT_STREQ("Shooter", collider.getTypeName());

    const struct {
        float x;
        bool net;
        bool caught;
    } cases[] = {{600.0f, false, false}, {600.0f, true, true}, {100.0f, false, true}};
    for (const auto& c : cases) {
        shooter.flags = c.net ? SF_POWERUP_NET : 0;
        gamePowerup* item = server()._allocPowerup(PU_STOP);
        item->fall.position = {c.x, 500.0f};
        item->fall.velocity = {0.0f, 600.0f};
        // The item falls 120, from 500 to 620: past the rail at 560 but short of the bottom wall
        // at 648, so the wall cannot be what ends it. At x 600 it is far from the shooter at 100,
        // and the net has to catch it.
        server().level().step(0.2f);
        const Trace expected = c.caught ? Trace {"apply " + std::to_string(item->index)} : Trace {};
        EXPECT_EQ(expected, server().take()) << c.x << " net " << c.net;
        // An item that was not caught would keep falling into the next case's step.
        server()._freePowerup(item);
    }
}

}  // namespace
