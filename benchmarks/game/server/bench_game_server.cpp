/*
 * Times two pieces of the game server's geometry: stepping a collision world of 500 movers among
 * reflecting lines, and finding the point at a given distance along a long path. Field builds the
 * whole world before the first timed step and owns the walls and shots, while the resolver gets
 * plain pointers to them. Positions and directions come from a fixed formula, so each run starts
 * from the same layout. Both benchmarks initialise the memory manager before they create anything
 * else.
 */
#include "engine/platform/memorymanager.h"
#include "game/server/gamepath.h"
#include "game/server/phyresolver.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

class World : public phyResolver {
public:
    int initialize() override { return 1; }
};

// A bouncing wall: either the field's border or the polyline of one path.
class Wall : public phyCollider {
public:
    // Field fills this before it calls addCollider, so a rebuild sees the complete outline.
    std::vector<phyPlaneEntity> lines;
    void rebuildEntities() override
    {
        setCapacity(static_cast<int>(lines.size()), 0);
        for (const phyPlaneEntity& p : lines)
            _addPlaneEntity(p.normal, p.a, p.b);
    }
    int contactResponse(phyMover*, phyContact*) override { return PHY_RESPONSE_REFLECT; }
    const char* getTypeName() const override { return "Wall"; }
};

class Shot : public phyMover {
public:
    // Field points the mover's state at this member, so a Shot must keep its address; holding it
    // by unique_ptr ensures that even when the vector grows.
    phyMoverState body = {};
};

// Deterministic stand-in for random numbers so runs compare.
float wobble(int i, int salt)
{
    // The remainder by 1 of a non-negative number lies in [0, 1), and equal arguments give equal
    // results.
    return std::fmod(std::fabs(std::sin(i * 12.9898f + salt * 78.233f)) * 43758.5453f, 1.0f);
}

void addLine(Wall& wall, phyVector2 a, phyVector2 b)
{
    // The direction from a to b turned a quarter turn counter-clockwise. For (-64, 648) to (-64,
    // -256) this is (904, 0), normalised to (1, 0).
    const phyVector2 n = phyNormalize({a.y - b.y, b.x - a.x});
    wall.lines.push_back({n, 0, a, b, 0});
}

struct Field {
    World world;
    Wall border;
    std::vector<std::unique_ptr<Wall>> paths;
    std::vector<std::unique_ptr<Shot>> shots;

    Field()
    {
        // The corners run in the order that makes all four normals point into the field.
        addLine(border, {-64, 648}, {-64, -256});
        addLine(border, {-64, -256}, {864, -256});
        addLine(border, {864, -256}, {864, 648});
        addLine(border, {864, 648}, {-64, 648});
        world.addCollider(&border);
        // 20 wavy tracks of 40 segments across the field.
        for (int p = 0; p < 20; ++p) {
            paths.emplace_back(new Wall);
            // The tracks lie 40 apart, from y = -200 to y = 560.
            const float y = -200.0f + 40.0f * p;
            for (int s = 0; s < 40; ++s) {
                const float x0 = 20.0f * s, x1 = x0 + 20.0f;
                // Neighbouring segments compute their shared end from the same x, so the track has
                // no gaps.
                addLine(*paths.back(), {x0, y + 10.0f * std::sin(x0 * 0.05f)}, {x1, y + 10.0f * std::sin(x1 * 0.05f)});
            }
            world.addCollider(paths.back().get());
        }
        for (int i = 0; i < 500; ++i) {
            shots.emplace_back(new Shot);
            Shot& shot = *shots.back();
            // x stays within 0 to 800 and y within -240 to 630, which leaves a shot of radius 8
            // clear of the border at the start.
            shot.body.position = {wobble(i, 1) * 800.0f, -240.0f + wobble(i, 2) * 870.0f};
            const float angle = wobble(i, 3) * 6.2831853f;
            // At speed 600 a step of 0.0333 moves a shot about 20 units, more than its diameter of
            // 16.
            shot.body.velocity = {std::cos(angle) * 600.0f, std::sin(angle) * 600.0f};
            shot.body.radius = 8.0f;
            shot.state = &shot.body;
            world.addMover(&shot);
        }
    }
};

void BM_ResolverStep500Movers20Paths(benchmark::State& state)
{
    memoryManager()->initialize();
    Field field;
    for (auto _ : state)
        field.world.step(0.0333f);
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_ResolverStep500Movers20Paths);

void BM_PathLocate2000Segments(benchmark::State& state)
{
    memoryManager()->initialize();
    std::string text;
    char line[64];
    // The bound is inclusive: 2,001 vertices make 2,000 segments.
    for (int i = 0; i <= 2000; ++i) {
        std::snprintf(line, sizeof(line), "v %d %.3f 0\n", i * 5, 40.0f * std::sin(i * 0.1f));
        text += line;
    }
    gamePath path;
    if (!path.loadFromText(0, "bench.obj", text.data(), text.size())) {
        state.SkipWithError("path did not load");
        return;
    }
    const float total = path.getTotalLength();
    float distance = 0.0f;
    gamePathPoint point;
    for (auto _ : state) {
        benchmark::DoNotOptimize(path.getPointAtDistance(point, distance));
        // Jumps 37% of the path each time, giving 0, 0.37, 0.74, 0.11 and so on, so lookups land
        // all over the path. One subtraction is enough, as a step is shorter than the path.
        distance += 0.37f * total;
        if (distance > total)
            distance -= total;
    }
}
BENCHMARK(BM_PathLocate2000Segments);

}  // namespace
