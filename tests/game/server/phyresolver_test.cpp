/*
 * Checks the physics resolver on small scenes whose outcome can be worked out by hand. A test
 * links colliders and movers to a World, calls step or queryColliders, then reads the mover's
 * state, the contacts a TableCollider recorded, or the log text. The cases cover sweeps and
 * bounces, step time, contact order, overlap at rest, mover callbacks and ownership, collider
 * capacity and linking, moving colliders and circle traces. Scenes are built afresh for each case,
 * but devicePhysicsTimeScale is global, so the test that changes it must set it back.
 */
#include "engine/platform/memorymanager.h"
#include "game/server/phycollider_moving.h"
#include "game/server/phyresolver.h"
#include "game/shared/devicemetrics.h"
#include "tests/game/server/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Plane {
    phyVector2 normal, a, b;
};
struct Sphere {
    phyVector2 centre;
    float radius;
};

// A collider built from lists; answers every contact with one response and
// records the custom ones it is handed.
class TableCollider : public phyCollider {
public:
    // The solid flag decides whether contacts at time 0 count, so it is a choice of each case and
    // is set before the collider is linked.
    TableCollider(std::vector<Plane> p, std::vector<Sphere> s, int response, bool solid)
        : planeList(std::move(p)), sphereList(std::move(s)), response(response)
    {
        if (solid)
            flags |= PHY_COLLIDER_SOLID;
    }
    void rebuildEntities() override
    {
        // Room must be reserved before adding, because entities beyond the capacity are refused.
        // Adding in list order makes a contact's entityIndex the index in planeList or sphereList.
        setCapacity(static_cast<int>(planeList.size()), static_cast<int>(sphereList.size()));
        for (const Plane& p : planeList)
            _addPlaneEntity(p.normal, p.a, p.b);
        for (const Sphere& s : sphereList)
            _addSphereEntity(s.centre, s.radius);
    }
    int contactResponse(phyMover*, phyContact*) override { return response; }
    // Reached for PHY_RESPONSE_CUSTOM. The contact is copied because the resolver releases its
    // contacts by the end of the step, while the tests read them afterwards.
    int onContact(phyMover*, phyMoverState* state, phyContact* contact) override
    {
        seen.push_back(*contact);
        if (stopDead)
            state->velocity = {0.0f, 0.0f};
        return accept;
    }
    const char* getTypeName() const override { return "Table"; }

    std::vector<Plane> planeList;
    std::vector<Sphere> sphereList;
    int response;
    // Returned from onContact: 1 takes the contact, 0 refuses it and the mover carries on as if
    // nothing was met.
    int accept = 1;
    // Makes the handler zero the velocity, which leaves the mover at the contact point for the
    // rest of the step.
    bool stopDead = false;
    std::vector<phyContact> seen;
};

class World : public phyResolver {
public:
    int initialize() override { return 1; }
};

// A mover that holds its own state. Since state points into the same object, a Ball has to stay
// where it was built while a world uses it.
class Ball : public phyMover {
public:
    Ball(phyVector2 position, phyVector2 velocity, float radius)
    {
        body = {};
        body.position = position;
        body.velocity = velocity;
        body.radius = radius;
        state = &body;
    }
    int isActive() override { return active; }
    phyMoverState body;
    int active = 1;
};

const int REFLECT = PHY_RESPONSE_REFLECT;
const int CUSTOM = PHY_RESPONSE_CUSTOM;

// Spans y -50 to 50 at the given x. A ball of radius 10 coming from the left touches it when its
// centre is at x - 10, so at 90 for a wall at 100.
Plane wallFacingLeft(float x)
{
    return {{-1, 0}, {x, -50}, {x, 50}};
}
// The ends are swapped against wallFacingLeft, so the order of the ends turns together with the
// normal.
Plane wallFacingRight(float x)
{
    return {{1, 0}, {x, 50}, {x, -50}};
}

struct StepCase {
    const char* name;
    std::vector<Plane> planes;
    std::vector<Sphere> spheres;
    bool solid;
    phyVector2 start, velocity;
    float seconds;
    phyVector2 endPosition, endVelocity;
};

// One ball of radius 10 per case, with reflecting colliders. Head-on into the plane at 100, the
// centre reaches 90 after 0.4 s and returns for 0.6 s to 30. With two walls and 1.5 s it reaches
// 90 at 0.4 s and 10 at 1.2 s, then has 0.3 s left and ends at 40.
TEST(PhyResolverStep, MoversEndWhereTheirContactsSendThem)
{
    // For the grazing circle the offset is 19 and the radii add up to 20, so the centres are
    // sqrt(400 - 361) = 6.245 apart in x at contact: x is 93.755 at 0.43755 s, and 0.56245 s
    // remain for the deflected velocity. At offset 20 the ball only touches in passing and at 21
    // it misses, so neither changes its path.
    const StepCase cases[] = {
        {"head-on into a plane", {wallFacingLeft(100)}, {}, false, {50, 0}, {100, 0}, 1.0f, {30, 0}, {-100, 0}},
        {"head-on into a circle", {}, {{{100, 0}, 10}}, false, {50, 0}, {100, 0}, 1.0f, {10, 0}, {-100, 0}},
        {"grazing a circle deflects", {}, {{{100, 19}, 10}}, false, {50, 0}, {100, 0}, 1.0f,
            {93.755f + 0.56245f * 80.50f, -0.56245f * 59.33f}, {80.50f, -59.33f}},
        {"passing a circle beyond reach", {}, {{{100, 21}, 10}}, false, {50, 0}, {100, 0}, 1.0f, {150, 0}, {100, 0}},
        {"tangent to a circle is no contact", {}, {{{100, 20}, 10}}, false, {50, 0}, {100, 0}, 1.0f, {150, 0},
            {100, 0}},
        {"parallel to a plane at touching distance", {{{0, -1}, {-200, 10}, {200, 10}}}, {}, false, {0, 0}, {100, 0},
            1.0f, {100, 0}, {100, 0}},
        {"two bounces in one step", {wallFacingLeft(100), wallFacingRight(0)}, {}, false, {50, 0}, {100, 0}, 1.5f,
            {40, 0}, {100, 0}},
        {"earlier contact wins over the one generated first", {wallFacingLeft(150)}, {{{100, 0}, 10}}, false, {50, 0},
            {100, 0}, 1.0f, {10, 0}, {-100, 0}},
        {"contact point 0.9 beyond the segment end counts", {wallFacingLeft(100)}, {}, false, {50, 50.9f}, {100, 0},
            1.0f, {30, 50.9f}, {-100, 0}},
        {"contact point 1.1 beyond the segment end misses", {wallFacingLeft(100)}, {}, false, {50, 51.1f}, {100, 0},
            1.0f, {150, 51.1f}, {100, 0}},
        {"touching at time 0, not solid: passes", {}, {{{20, 0}, 10}}, false, {0, 0}, {100, 0}, 1.0f, {100, 0},
            {100, 0}},
        {"zero-length step moves nothing", {wallFacingLeft(60)}, {}, false, {50, 0}, {100, 0}, 0.0f, {50, 0}, {100, 0}},
        {"at rest beside a plane stays put", {wallFacingLeft(55)}, {}, false, {50, 0}, {0, 0}, 1.0f, {50, 0}, {0, 0}},
        // The sweep uses the end velocity, the reposition the velocity at the
        // contact time: reflected at y 40.5 with speed 90, then accelerated.
        {"accelerating into a plane", {{{0, -1}, {-50, 100}, {50, 100}}}, {}, false, {0, 0}, {0, 0}, 1.0f, {0, 51.5f},
            {0, 20}},
    };
    for (const StepCase& c : cases) {
        World world;
        TableCollider walls(c.planes, c.spheres, REFLECT, c.solid);
        world.addCollider(&walls);
        Ball ball(c.start, c.velocity, 10);
        // Only this case needs acceleration, and it is found by its name, so the text must match
        // the table. The sweep meets the plane at 90 / 200 = 0.45 s; the speed then is 90 and y is
        // 90 * 0.45 = 40.5. Reflected to -90, it gains 200 * 0.55 and ends at speed 20 and y 40.5
        // + 20 * 0.55 = 51.5.
        if (std::string(c.name) == "accelerating into a plane")
            ball.body.acceleration = {0, 200};
        world.addMover(&ball);
        world.step(c.seconds);
        EXPECT_NEAR(ball.body.position.x, c.endPosition.x, 0.05f) << c.name;
        EXPECT_NEAR(ball.body.position.y, c.endPosition.y, 0.05f) << c.name;
        EXPECT_NEAR(ball.body.velocity.x, c.endVelocity.x, 0.05f) << c.name;
        EXPECT_NEAR(ball.body.velocity.y, c.endVelocity.y, 0.05f) << c.name;
        EXPECT_EQ(ball.contacts, nullptr) << c.name << ": contacts must be released after the step";
    }
}

// Records the times every step hands to the colliders.
class Clock : public TableCollider {
public:
    Clock() : TableCollider({}, {}, REFLECT, false) { }
    void stepTime(uint32_t ms, float seconds) override
    {
        milliseconds = ms;
        this->seconds = seconds;
    }
    // Start values that no test expects, so a step that fails to call stepTime shows up as a
    // mismatch.
    uint32_t milliseconds = 7;
    float seconds = -1.0f;
};

// The scale applies alike to the mover's travel, its clock and the times given to colliders: 1 s
// at 1.28 moves a ball of speed 10 by 12.8 and reports 1280 ms.
TEST(PhyResolverStep, PhysicsTimeScaleStretchesTheStep)
{
    World world;
    Clock clock;
    world.addCollider(&clock);
    Ball ball({0, 0}, {10, 0}, 1);
    world.addMover(&ball);
    devicePhysicsTimeScale = 1.28f;
    world.step(1.0f);
    // Set back before the checks, since later tests in the same process count on a scale of 1.
    devicePhysicsTimeScale = 1.0f;
    EXPECT_FLOAT_EQ(ball.body.position.x, 12.8f);
    EXPECT_FLOAT_EQ(ball.body.time, 1.28f);
    EXPECT_EQ(clock.milliseconds, 1280u);
    EXPECT_FLOAT_EQ(clock.seconds, 1.28f);
}

// Converting a float outside the range of uint32_t is undefined in C++, so the limits matter:
// 5.0e6 s would be 5e9 ms, above the maximum of 4294967295, and is held there. Negative times and
// NaN give 0, and 0.0333 s gives 33.
TEST(PhyResolverStep, MillisecondsSaturateInsteadOfWrapping)
{
    struct Case {
        float seconds;
        uint32_t milliseconds;
    } cases[] = {{0.0333f, 33u}, {0.0f, 0u}, {-1.0f, 0u}, {NAN, 0u}, {5.0e6f, UINT32_MAX}, {INFINITY, UINT32_MAX}};
    for (const Case& c : cases) {
        World world;
        Clock clock;
        world.addCollider(&clock);
        world.step(c.seconds);
        EXPECT_EQ(clock.milliseconds, c.milliseconds) << c.seconds << " s";
    }
}

// Both circles are met when the centres are sqrt(400 - 225) = 13.23 apart in x, so at x 36.77 and
// about 0.37 s. If the handler leaves the velocity alone, only the circle added last is handled;
// if it stops the ball, the other one follows.
TEST(PhyResolverContacts, EqualTimesHandleNewestFirstAndAllWhenStoppedDead)
{
    struct Case {
        bool stopDead;
        std::vector<int> handled;
    } cases[] = {{false, {1}}, {true, {1, 0}}};
    for (const Case& c : cases) {
        World world;
        // Mirror images: both circles are met at exactly the same time.
        TableCollider pair({}, {{{50, 15}, 10}, {{50, -15}, 10}}, CUSTOM, false);
        pair.stopDead = c.stopDead;
        world.addCollider(&pair);
        Ball ball({0, 0}, {100, 0}, 10);
        world.addMover(&ball);
        world.step(1.0f);
        std::vector<int> handled;
        for (const phyContact& seen : pair.seen)
            handled.push_back(seen.entityIndex);
        EXPECT_EQ(handled, c.handled) << "stopDead " << c.stopDead;
        ASSERT_FALSE(pair.seen.empty());
        EXPECT_EQ(pair.seen[0].kind, PHY_CONTACT_SPHERE);
        EXPECT_GT(pair.seen[0].time, 0.2f);
        EXPECT_LT(pair.seen[0].time, 0.4f);
    }
}

// Two colliders hold an identical plane, and only the one linked first is asked about it. As it
// refuses the contact, the ball covers its full 100 units and ends behind the wall at 150.
TEST(PhyResolverContacts, SamePlaneFromTwoCollidersCountsOnceWhileMoving)
{
    World world;
    TableCollider first({wallFacingLeft(100)}, {}, CUSTOM, false);
    TableCollider second({wallFacingLeft(100)}, {}, CUSTOM, false);
    first.accept = second.accept = 0;
    world.addCollider(&first);
    world.addCollider(&second);
    Ball ball({50, 0}, {100, 0}, 10);
    world.addMover(&ball);
    world.step(1.0f);
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_TRUE(second.seen.empty());
    EXPECT_FLOAT_EQ(ball.body.position.x, 150.0f) << "contacts refused by the collider leave the mover moving";
}

// The wall is met at (100 - 10 - 50) / 100 = 0.4 s. The plane's d is the normal times a point on
// it, here -1 * 100, and the hit flag on the collider's own plane can still be read after the
// step.
TEST(PhyResolverContacts, PlaneContactRecordsTimePointAndHitFlag)
{
    World world;
    TableCollider walls({wallFacingLeft(100)}, {}, CUSTOM, false);
    world.addCollider(&walls);
    walls.stopDead = true;
    Ball ball({50, 0}, {100, 0}, 10);
    world.addMover(&ball);
    world.step(1.0f);
    ASSERT_EQ(walls.seen.size(), 1u);
    const phyContact& c = walls.seen[0];
    EXPECT_FLOAT_EQ(c.time, 0.4f);
    EXPECT_FLOAT_EQ(c.point.x, 100.0f);
    EXPECT_FLOAT_EQ(c.plane.d, -100.0f);
    EXPECT_EQ(c.kind, PHY_CONTACT_PLANE);
    EXPECT_EQ(c.collider, &walls);
    EXPECT_EQ(c.entityIndex, 0);
    EXPECT_TRUE(walls.planes[0].flags & PHY_PLANE_HIT);
    EXPECT_FLOAT_EQ(ball.body.position.x, 90.0f) << "a handler that stops the mover leaves it at the contact";
}

// The centres are 20 apart and the radii add up to 20, so contact is at time 0. A collider that is
// not solid lets the ball through with its velocity kept; a solid one gets its handler called,
// which stops the ball.
TEST(PhyResolverContacts, TimeZeroContactsNeedASolidCollider)
{
    for (bool solid : {false, true}) {
        World world;
        // Exactly touching at the start of the step.
        TableCollider body({}, {{{20, 0}, 10}}, CUSTOM, solid);
        body.stopDead = true;
        world.addCollider(&body);
        Ball ball({0, 0}, {100, 0}, 10);
        world.addMover(&ball);
        world.step(1.0f);
        // Must be an ASSERT, because the next check reads seen[0].
        ASSERT_EQ(body.seen.size(), solid ? 1u : 0u) << "solid " << solid;
        if (solid) {
            EXPECT_EQ(body.seen[0].time, 0.0f);
        }
        EXPECT_FLOAT_EQ(ball.body.velocity.x, solid ? 0.0f : 100.0f) << "solid " << solid;
    }
}

// Putting the ball back at its start with its velocity kept makes it meet the same solid circle at
// time 0 on each pass. The resolver has to retry more than once yet give up after a bounded number
// of passes; the test asks for 2 to 99 and leaves the exact limit open.
TEST(PhyResolverContacts, HandlerThatHoldsTheMoverAtTimeZeroDoesNotHang)
{
    class Sticky : public TableCollider {
    public:
        Sticky() : TableCollider({}, {{{20, 0}, 10}}, CUSTOM, true) { }
        int onContact(phyMover*, phyMoverState* state, phyContact* contact) override
        {
            seen.push_back(*contact);
            state->position = state->startPosition;  // keeps its velocity
            return 1;
        }
    };
    World world;
    Sticky sticky;
    world.addCollider(&sticky);
    Ball ball({0, 0}, {100, 0}, 10);
    world.addMover(&ball);
    world.step(1.0f);
    EXPECT_GT(sticky.seen.size(), 1u);
    EXPECT_LT(sticky.seen.size(), 100u);
}

struct RestCase {
    const char* name;
    std::vector<Plane> planes;
    std::vector<Sphere> spheres;
    bool solid;
    int expectKind;  // 0: no contact
    phyVector2 expectNormal;
};

// With no velocity there is nothing to sweep, so contacts come from overlap alone. A solid circle
// pushes along the line from its centre to the mover; when the centres nearly coincide that line
// has no useful direction and {0, -1} is used instead.
TEST(PhyResolverRest, MoverAtRestMeetsWhatItOverlaps)
{
    // The short segment's ends are sqrt(4 + 9) = 3.6 from the centre, well inside radius 10. The
    // long one passes 5 from the centre with both ends outside, so only a crossing test can find
    // it, and that counts only if the mover is behind some plane of the collider. The added plane
    // facing {0, 1} provides this, while the contact reported is still the first plane's.
    const RestCase cases[] = {
        {"inside a solid circle", {}, {{{5, 0}, 10}}, true, PHY_CONTACT_SPHERE, {-1, 0}},
        {"centres coincide within 0.1", {}, {{{0.05f, 0}, 10}}, true, PHY_CONTACT_SPHERE, {0, -1}},
        {"inside a circle that is not solid", {}, {{{5, 0}, 10}}, false, 0, {0, 0}},
        {"short segment wholly inside the circle", {{{0, -1}, {-2, 3}, {2, 3}}}, {}, false, PHY_CONTACT_PLANE, {0, -1}},
        {"long segment, in front of every plane: no crossing test", {{{0, -1}, {-100, 5}, {100, 5}}}, {}, false, 0,
            {0, 0}},
        {"long segment, behind another plane: crossing counts",
            {{{0, -1}, {-100, 5}, {100, 5}}, {{0, 1}, {-100, 5}, {100, 5}}}, {}, false, PHY_CONTACT_PLANE, {0, -1}},
    };
    for (const RestCase& c : cases) {
        World world;
        TableCollider body(c.planes, c.spheres, CUSTOM, c.solid);
        world.addCollider(&body);
        Ball ball({0, 0}, {0, 0}, 10);
        world.addMover(&ball);
        world.step(0.5f);
        if (!c.expectKind) {
            EXPECT_TRUE(body.seen.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(body.seen.size(), 1u) << c.name;
        EXPECT_EQ(body.seen[0].kind, c.expectKind) << c.name;
        EXPECT_FLOAT_EQ(body.seen[0].time, 0.5f) << c.name << ": resting contacts come at the step's end";
        EXPECT_FLOAT_EQ(body.seen[0].plane.normal.x, c.expectNormal.x) << c.name;
        EXPECT_FLOAT_EQ(body.seen[0].plane.normal.y, c.expectNormal.y) << c.name;
    }
}

// Handed to recordCall as its untyped data pointer, so it must outlive the step that makes the
// calls.
struct CallbackLog {
    World* world;
    std::vector<phyMover*> calls;
    bool unlinkSelf;
};

void recordCall(void* data, phyMover* mover)
{
    CallbackLog* log = static_cast<CallbackLog*>(data);
    log->calls.push_back(mover);
    // Unlinks the mover while the world is still going through its movers, so the resolver must
    // not depend on this mover's link after the call.
    if (log->unlinkSelf)
        log->world->removeMover(mover);
}

// Each called mover removes itself, and the one behind it must still get its turn. The inactive
// ball is neither moved nor called.
TEST(PhyResolverMovers, CallbacksReachActiveMoversEvenWhenOneUnlinksItself)
{
    World world;
    CallbackLog log {&world, {}, true};
    Ball a({0, 0}, {1, 0}, 1), idle({0, 0}, {1, 0}, 1), c({0, 0}, {1, 0}, 1);
    idle.active = 0;
    for (Ball* m : {&a, &idle, &c}) {
        m->setCallback(recordCall, &log);
        world.addMover(m);
    }
    world.step(1.0f);
    EXPECT_EQ(log.calls, (std::vector<phyMover*> {&a, &c}));
    EXPECT_FLOAT_EQ(idle.body.position.x, 0.0f) << "inactive movers are not moved";
    EXPECT_FLOAT_EQ(c.body.position.x, 1.0f);
    LogText text;
    // The callback already unlinked this ball during the step, so a second removal finds nothing
    // and only logs a message.
    world.removeMover(&a);
    EXPECT_TRUE(text.has("phyResolver::removeMover(): phyMover not found in phyResolver!"));
}

// Same walls, speed and time as the two-bounce case, where a plain ball ends at 40. Here the rest
// of the step after the first bounce is 1.1 s without tests, so the ball goes 110 back from 90 and
// passes the wall at 0.
TEST(PhyResolverMovers, StoppingMoverEndsItsStepAtTheFirstPass)
{
    class Bullet : public Ball {
    public:
        using Ball::Ball;
        int continueAfterContact() override { return 0; }
    };
    World world;
    TableCollider walls({wallFacingLeft(100), wallFacingRight(0)}, {}, REFLECT, false);
    world.addCollider(&walls);
    Bullet bullet({50, 0}, {100, 0}, 10);
    world.addMover(&bullet);
    world.step(1.5f);
    // Reflected once at x = 90, then carried to the step's end untested.
    EXPECT_FLOAT_EQ(bullet.body.position.x, -20.0f);
}

// Starts with a velocity other than zero, so the test can see that following an owner clears it.
class Follower : public phyMover {
public:
    Follower()
    {
        owned = {};
        owned.radius = 4;
        owned.velocity = {5, 5};
        state = &owned;
    }
    phyMoverState owned;
};

class Anchor : public phyMoverOwner {
public:
    phyVector2 getOwnerPosition() const override { return {100, 200}; }
    phyVector2 getOwnerOffset() const override { return {10, -20}; }
};

// integrate is called directly, without a world. The place is the owner's position plus its
// offset, raised by the mover's radius: x is 100 + 10 = 110 and y is 200 - 20 - 4 = 176.
TEST(PhyResolverMovers, OwnedMoverTakesItsOwnersPlace)
{
    Anchor anchor;
    Follower follower;
    follower.owner = &anchor;
    ASSERT_EQ(follower.integrate(0.25f), 1);
    EXPECT_FLOAT_EQ(follower.owned.position.x, 110.0f);
    EXPECT_FLOAT_EQ(follower.owned.position.y, 176.0f);
    EXPECT_FLOAT_EQ(follower.owned.velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(follower.owned.time, 0.25f);
}

// Entities are added by hand here, first with no capacity and then with room for one of each. A
// refused entity must leave both count and bounds alone: the second circle, at x 50 with radius 5,
// would otherwise push boundsMax.x to 55. The accepted circle sets the minimum to -10 and -5, the
// plane's ends set the maximum to 3 and 10.
TEST(PhyCollider, EntitiesBeyondCapacityAreRefusedWithAMessage)
{
    TableCollider body({}, {}, REFLECT, false);
    LogText text;
    body._addPlaneEntity({1, 0}, {0, 0}, {0, 10});
    body._addSphereEntity({0, 0}, 5);
    EXPECT_EQ(body.planeCount, 0);
    EXPECT_EQ(body.sphereCount, 0);
    EXPECT_TRUE(text.has("phyCollider::_addPlaneEntity(): Attempt to add plane before allocating enough collision "
                         "entities."));
    EXPECT_TRUE(text.has("phyCollider::_addSphereEntity(): Attempt to add sphere before allocating enough "
                         "collision entities."));
    body.setCapacity(1, 1);
    body._addPlaneEntity({1, 0}, {3, -4}, {3, 10});
    body._addSphereEntity({-5, 0}, 5);
    body._addSphereEntity({50, 0}, 5);
    EXPECT_EQ(body.planeCount, 1);
    EXPECT_EQ(body.sphereCount, 1);
    EXPECT_FLOAT_EQ(body.planes[0].d, 3.0f);
    EXPECT_FLOAT_EQ(body.boundsMin.x, -10.0f);
    EXPECT_FLOAT_EQ(body.boundsMin.y, -5.0f);
    EXPECT_FLOAT_EQ(body.boundsMax.x, 3.0f);
    EXPECT_FLOAT_EQ(body.boundsMax.y, 10.0f);
}

// Removes the head of a list of two. Removing it again must warn and leave the list usable, which
// the last check shows by linking it once more behind b.
TEST(PhyResolverColliders, LinkFlagFollowsTheListAndUnknownRemovalWarns)
{
    World world;
    TableCollider a({}, {}, REFLECT, false), b({}, {}, REFLECT, false);
    world.addCollider(&a);
    world.addCollider(&b);
    EXPECT_TRUE(a.flags & PHY_COLLIDER_LINKED);
    world.removeCollider(&a);
    EXPECT_FALSE(a.flags & PHY_COLLIDER_LINKED);
    LogText text;
    world.removeCollider(&a);
    EXPECT_TRUE(text.has("phyResolver::removeCollider(): phyCollider not found in phyResolver!"));
    world.addCollider(&a);  // the tail must still be right after the removal
    EXPECT_EQ(b.next, &a);
}

// Ignores contacts, so these tests see only the effect of the move on the entities.
class Platform : public phyCollider_Moving {
public:
    void rebuildEntities() override
    {
        setCapacity(1, 1);
        _addPlaneEntity({0, -1}, {-10, 0}, {10, 0});
        _addSphereEntity({0, 0}, 5);
    }
    int contactResponse(phyMover*, phyContact*) override { return PHY_RESPONSE_IGNORE; }
    const char* getTypeName() const override { return "Platform"; }
};

// Two steps follow a single moveTo, so a displacement applied twice would give 60 instead of 30.
// It must also be applied when no active mover is there to be tested against. The plane's end goes
// from -10 to 20, while its d stays 0 because its normal is at right angles to the move.
TEST(PhyColliderMoving, DisplacementIsAppliedOnceAtTheNextStep)
{
    struct Case {
        const char* name;
        int movers;  // 0 none, 1 one inactive, 2 one active
    } cases[] = {{"no movers", 0}, {"only an inactive mover", 1}, {"an active mover", 2}};
    for (const Case& c : cases) {
        World world;
        Platform platform;
        world.addCollider(&platform);
        // At rest and far away, so it cannot touch the platform; only its presence and active flag
        // matter.
        Ball ball({500, 500}, {0, 0}, 1);
        ball.active = c.movers == 2;
        if (c.movers)
            world.addMover(&ball);
        LogText text;
        platform.moveTo({30, 0});
        world.step(0.1f);
        world.step(0.1f);
        EXPECT_FLOAT_EQ(platform.spheres[0].centre.x, 30.0f) << c.name;
        EXPECT_FLOAT_EQ(platform.planes[0].a.x, 20.0f) << c.name;
        EXPECT_FLOAT_EQ(platform.planes[0].d, 0.0f) << c.name;
        EXPECT_TRUE(text.has("Horizontal Virtual Planes Not Implemented!")) << c.name;
        phyVector2 at;
        platform.getPosition(at);
        EXPECT_FLOAT_EQ(at.x, 30.0f) << c.name;
    }
}

// With both thresholds at 5, a move of 3 along an axis stays silent and one of 9 is reported for
// that axis; if both axes exceed, a joint message is logged. virtualPlanes is set in just the
// cases that log.
TEST(PhyColliderMoving, ThresholdsSilenceSmallMovesAndNameTheAxis)
{
    struct Case {
        phyVector2 to;
        const char* message;  // null: nothing logged
    } cases[] = {{{3, 3}, nullptr}, {{3, 9}, "Vertical Virtual Planes Not Implemented!"},
        {{9, 3}, "Horizontal Virtual Planes Not Implemented!"}, {{9, 9}, "HV Virtual Planes Not Implemented!"}};
    for (const Case& c : cases) {
        World world;
        Platform platform;
        platform.setMoveThresholds(5, 5);
        world.addCollider(&platform);
        LogText text;
        platform.moveTo(c.to);
        world.step(0.1f);
        if (c.message)
            EXPECT_TRUE(text.has(c.message)) << c.message;
        else
            EXPECT_FALSE(text.has("Virtual Planes")) << text.text();
        EXPECT_EQ(platform.virtualPlanes, c.message ? 1 : 0);
    }
}

struct TraceCase {
    const char* name;
    phyVector2 centre;
    int kind;  // 0: no result
    float first, second;
};

// The results are fractions of the trace length. With radii 10 + 10 and the circle at 50, the
// trace enters at 30 and leaves at 70 of 100, so 0.3 and 0.7. For the circle at -50 the near edge
// lies at -30, giving -0.3. At 30 to the side the distance exceeds 20 and the query returns null.
TEST(PhyResolverTrace, CircleTracesReportEntryAndExit)
{
    const TraceCase cases[] = {
        {"starts inside", {5, 0}, PHY_TRACE_BEHIND, 0, 0},
        {"ahead on the line", {50, 0}, PHY_TRACE_ENTERS, 0.3f, 0.7f},
        {"behind the start", {-50, 0}, PHY_TRACE_BEHIND, -0.3f, 0},
        {"off to the side", {50, 30}, 0, 0, 0},
    };
    for (const TraceCase& c : cases) {
        World world;
        TableCollider target({}, {{c.centre, 10}}, REFLECT, false);
        world.addCollider(&target);
        phyTraceResult* result = world.queryColliders(1, {0, 0}, 10, {1, 0}, 100, 7.0f);
        if (!c.kind) {
            EXPECT_EQ(result, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(result, nullptr) << c.name;
        EXPECT_EQ(result->kind, c.kind) << c.name;
        EXPECT_NEAR(result->first, c.first, 1e-5f) << c.name;
        EXPECT_NEAR(result->second, c.second, 1e-5f) << c.name;
        EXPECT_EQ(result->collider, &target) << c.name;
        EXPECT_FLOAT_EQ(result->tag, 7.0f) << c.name;
        EXPECT_EQ(result->next, nullptr) << c.name;
        // The result belongs to the caller, who returns it under the same memory tag.
        memFree(MEM_PHYSICS_TRACES, result);
    }
}

// All four colliders lie on the ray, so the two in the middle are left out because of what they
// contain: one has a plane beside its circle, the other has two circles. No step runs first, so a
// trace works as soon as the colliders are added.
TEST(PhyResolverTrace, OnlySingleCircleCollidersAnswerAndResultsFollowListOrder)
{
    World world;
    TableCollider first({}, {{{30, 0}, 10}}, REFLECT, false);
    TableCollider withPlane({wallFacingLeft(40)}, {{{40, 0}, 10}}, REFLECT, false);
    TableCollider twoCircles({}, {{{40, 0}, 10}, {{60, 0}, 10}}, REFLECT, false);
    TableCollider last({}, {{{70, 0}, 10}}, REFLECT, false);
    for (TableCollider* c : {&first, &withPlane, &twoCircles, &last})
        world.addCollider(c);
    phyTraceResult* result = world.queryColliders(1, {0, 0}, 0, {1, 0}, 100, 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->collider, &first);
    ASSERT_NE(result->next, nullptr);
    EXPECT_EQ(result->next->collider, &last);
    EXPECT_EQ(result->next->next, nullptr);
    memFree(MEM_PHYSICS_TRACES, result);
}

}  // namespace
