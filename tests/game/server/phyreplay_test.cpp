/*
 * Runs phyResolver through a fixed, crowded scene and compares the outcome with a stored checksum.
 * The border, twelve wavy tracks and a moving paddle are linked first, then 150 bodies whose start
 * values come from wobble, so each run begins alike. Each of the 300 steps moves the paddle and
 * then steps the world. Afterwards mix folds positions and velocities into one hash and the
 * planes' hit bits follow, in a fixed order because the hash depends on it.
 */
#include "engine/platform/memorymanager.h"
#include "game/server/phycollider_moving.h"
#include "game/server/phymover.h"
#include "game/server/phyresolver.h"
#include "game/shared/devicemetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// A busy field replayed for many steps: any change in which contacts are
// found, or in what order, shows in the bodies' final state. The checksum
// was taken from the resolver that sweeps every plane of every collider.

namespace {

class World : public phyResolver {
public:
    int initialize() override { return 1; }
};

class Lines : public phyCollider {
public:
    explicit Lines(bool solid)
    {
        if (solid)
            flags |= PHY_COLLIDER_SOLID;
    }
    std::vector<phyPlaneEntity> lines;
    std::vector<phySphereEntity> circles;
    void rebuildEntities() override
    {
        setCapacity(static_cast<int>(lines.size()), static_cast<int>(circles.size()));
        for (const phyPlaneEntity& p : lines)
            _addPlaneEntity(p.normal, p.a, p.b);
        for (const phySphereEntity& s : circles)
            _addSphereEntity(s.centre, s.radius);
    }
    int contactResponse(phyMover*, phyContact*) override { return PHY_RESPONSE_REFLECT; }
    const char* getTypeName() const override { return "Lines"; }
};

// Moves sideways every step, so its planes are displaced between sweeps.
class Paddle : public phyCollider_Moving {
public:
    void rebuildEntities() override
    {
        setCapacity(2, 1);
        _addPlaneEntity({0, -1}, {300, 500}, {420, 500});
        _addPlaneEntity({0, 1}, {420, 510}, {300, 510});
        _addSphereEntity({360, 505}, 12);
    }
    int contactResponse(phyMover*, phyContact*) override { return PHY_RESPONSE_REFLECT; }
    const char* getTypeName() const override { return "Paddle"; }
};

class Body : public phyMover {
public:
    phyMoverState body = {};
};

// Repeatable scatter in [0, 1) from index and salt, with no generator state to seed; a different
// salt gives each property of body i its own value.
float wobble(int i, int salt)
{
    return std::fmod(std::fabs(std::sin(i * 12.9898f + salt * 78.233f)) * 43758.5453f, 1.0f);
}

// The normal is the direction from a to b turned a quarter, so the order of the ends decides which
// side faces out: {-64, 648} to {-64, -256} gives {904, 0}, normalized to {1, 0}, which points
// into the field.
void addLine(Lines& wall, phyVector2 a, phyVector2 b)
{
    const phyVector2 n = phyNormalize({a.y - b.y, b.x - a.x});
    // The two zeros do not reach the resolver, since rebuildEntities passes on only the normal and
    // the ends.
    wall.lines.push_back({n, 0, a, b, 0});
}

// Works on the bit pattern, so a difference in the last bit of a float changes the hash; shifting
// takes the low byte first whatever the machine's byte order.
uint64_t mix(uint64_t hash, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 4; ++i) {
        hash ^= (bits >> (8 * i)) & 0xffu;
        hash *= 1099511628211ull;
    }
    return hash;
}

TEST(PhysicsReplay, ManyBodiesKeepTheirPathsOver300Steps)
{
    memoryManager()->initialize();
    const float timeScale = devicePhysicsTimeScale;
    // This global scales the step time; at 1 a step covers just the time passed in. The old value
    // is put back before the final check.
    devicePhysicsTimeScale = 1.0f;
    World world;
    Lines border(false);
    addLine(border, {-64, 648}, {-64, -256});
    addLine(border, {-64, -256}, {864, -256});
    addLine(border, {864, -256}, {864, 648});
    addLine(border, {864, 648}, {-64, 648});
    world.addCollider(&border);
    std::vector<std::unique_ptr<Lines>> tracks;
    for (int p = 0; p < 12; ++p) {
        tracks.emplace_back(new Lines(p % 3 == 0));
        Lines& track = *tracks.back();
        const float y = -180.0f + 60.0f * p;
        const float x0 = 40.0f * (p % 4);
        // Neighbouring segments share an end point, xb of one being xa of the next, so a track is
        // a chain 600 units long without gaps.
        for (int s = 0; s < 30; ++s) {
            const float xa = x0 + 20.0f * s, xb = xa + 20.0f;
            addLine(track, {xa, y + 12.0f * std::sin(xa * 0.04f)}, {xb, y + 12.0f * std::sin(xb * 0.04f)});
        }
        if (p % 2)
            track.circles.push_back({{x0 + 100.0f, y + 30.0f}, 14.0f});
        world.addCollider(&track);
    }
    Paddle paddle;
    // The paddle shifts by at most about 10 units a step (200 * 0.05), far below these thresholds.
    paddle.setMoveThresholds(1000.0f, 1000.0f);
    world.addCollider(&paddle);
    std::vector<std::unique_ptr<Body>> bodies;
    for (int i = 0; i < 150; ++i) {
        // Held by pointer, so the addresses given to the world stay valid while the vector grows.
        bodies.emplace_back(new Body);
        Body& b = *bodies.back();
        b.body.position = {wobble(i, 1) * 800.0f, -240.0f + wobble(i, 2) * 870.0f};
        const float angle = wobble(i, 3) * 6.2831853f;
        const float speed = 200.0f + 500.0f * wobble(i, 4);
        b.body.velocity = {std::cos(angle) * speed, std::sin(angle) * speed};
        if (i % 5 == 0)
            b.body.acceleration = {0.0f, 300.0f};
        b.body.radius = 4.0f + 8.0f * wobble(i, 5);
        b.state = &b.body;
        world.addMover(&b);
    }

    uint64_t hash = 1469598103934665603ull;
    for (int step = 0; step < 300; ++step) {
        paddle.moveTo({std::sin(step * 0.05f) * 200.0f, 0.0f});
        world.step(1.0f / 30.0f);
    }
    for (const auto& b : bodies) {
        hash = mix(hash, b->body.position.x);
        hash = mix(hash, b->body.position.y);
        hash = mix(hash, b->body.velocity.x);
        hash = mix(hash, b->body.velocity.y);
    }
    // The hit bits of the last sweeps belong to the outcome too.
    std::vector<Lines*> all {&border};
    for (const auto& t : tracks)
        all.push_back(t.get());
    for (const Lines* c : all)
        for (int i = 0; i < c->planeCount; ++i)
            hash = (hash ^ (c->planes[i].flags & PHY_PLANE_HIT)) * 1099511628211ull;
    devicePhysicsTimeScale = timeScale;
    EXPECT_EQ(4104129764063179169ull, hash);
}

}  // namespace
