/*
 * Checks how a track is read from text into nodes and how distances along it are turned into
 * points, directions, heights and flags. Most tests build a small track from a string, so the
 * expected numbers can be worked out by hand; the last part of the file tests reads real tracks
 * through the file layer. Loading sets the node order and the segment lengths, and the distance
 * queries depend on both. Joins and hidden flags are set on nodes after loading and change what
 * those queries return, and the display marks also need a bound entry and warning distance.
 */
#include "engine/platform/file.h"
#include "game/server/gamepath.h"
#include "game/shared/devicemetrics.h"
#include "game/shared/gamepathentry.h"
#include "tests/game/server/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The name given here appears in the log messages that the tests look for. A result other than 1
// counts as a refusal.
bool loadText(gamePath& path, const std::string& text)
{
    return path.loadFromText(3, "test.obj", text.data(), text.size()) == 1;
}

// Copies the positions in node order, which can differ from the order of the vertex lines.
std::vector<gamePathPoint> nodes(const gamePath& path)
{
    std::vector<gamePathPoint> out;
    for (int i = 0; i < path.getNodeCount(); ++i)
        out.push_back(path.getNode(i)->position);
    return out;
}

struct OrderCase {
    const char* name;
    const char* text;
    std::vector<float> xs;  // node x in order
};

// Without a list, or with a face list, the nodes end up in reverse; a line list keeps its own
// order. Each vertex has a y of ten times its x, so a node's y shows whether it stayed with its x.
TEST(GamePathFile, IndexListsOrderTheNodes)
{
    const char* const vertices = "v 1 10 0\nv 2 20 0\nv 3 30 0\n";
    const OrderCase cases[] = {
        {"no list: reverse file order", "", {3, 2, 1}},
        {"face list: reverse of the list", "f 1 2 3\n", {3, 2, 1}},
        {"line list: file order", "l 1 2 3\n", {1, 2, 3}},
        {"last list wins", "l 3 1 2\nl 2 3 1\n", {2, 3, 1}},
        {"comments, groups and normals are skipped", "# note\ng track\nvn 0 0 1\n  \t\nl 1 2 3\n", {1, 2, 3}},
        {"surrounding white space and CR line ends", "  l 1 2 3  \r\n", {1, 2, 3}},
    };
    for (const OrderCase& c : cases) {
        gamePath path;
        ASSERT_TRUE(loadText(path, std::string(vertices) + c.text)) << c.name;
        std::vector<float> xs;
        for (const gamePathPoint& p : nodes(path))
            xs.push_back(p.x);
        EXPECT_EQ(xs, c.xs) << c.name;
        // For the reversed cases node 0 has x = 3, read from a y of 30 and stored as -30.
        EXPECT_FLOAT_EQ(path.getNode(0)->position.y, -10.0f * c.xs[0]) << c.name << ": y is negated";
    }
}

// A vt line with two numbers is reported and skipped while the load goes on. With three numbers it
// counts as a vertex like the v lines.
TEST(GamePathFile, TextureLinesTakeRoomAndParseOnlyWithThreeNumbers)
{
    LogText log;
    gamePath two;
    ASSERT_TRUE(loadText(two, "v 0 0 0\nvt 0.5 0.5\nv 10 0 0\n"));
    EXPECT_EQ(two.getNodeCount(), 2);
    EXPECT_TRUE(log.has("gamePath::_addWorkingVertex(test.obj): Failed to read vertex.")) << log.text();
    gamePath three;
    ASSERT_TRUE(loadText(three, "v 0 0 0\nvt 5 6 7\nv 10 0 0\n"));
    EXPECT_EQ(three.getNodeCount(), 3);
    // The vertex from the vt line is the middle one of three, so it is node 1 even though the
    // order is reversed.
    EXPECT_FLOAT_EQ(three.getNode(1)->position.x, 5.0f);
}

TEST(GamePathFile, BadListTokensDropTheRestOfTheLine)
{
    // What was read before the bad token is kept, and the load then depends on whether that covers
    // the vertices. "l 1 2 x" still names both and loads; "l 1 x 2" is left with one index of two
    // and fails. A token such as 3/4 is refused as a whole.
    struct Case {
        const char* text;
        const char* message;
        bool loads;
    } cases[] = {
        {"v 0 0 0\nv 1 0 0\nl 1 2 x\n", "Failed to read line list.", true},
        {"v 0 0 0\nv 1 0 0\nf 1 2 3/4\n", "Failed to read face list.", true},
        {"v 0 0 0\nv 1 0 0\nl 1 x 2\n", "Failed to read line list.", false},
    };
    for (const Case& c : cases) {
        LogText log;
        gamePath path;
        EXPECT_EQ(loadText(path, c.text), c.loads) << c.text;
        EXPECT_TRUE(log.has(c.message)) << c.text << log.text();
    }
}

struct DamagedCase {
    const char* name;
    const char* text;
    const char* message;
};

TEST(GamePathFile, DamagedFilesAreRefusedWithAnError)
{
    // A list is checked against the vertices read up to its line, so the same lines in another
    // order can fail. It must also name as many indices as there are vertices in the end. The huge
    // index does not fit a 32-bit integer, so its case checks only the end of the message and
    // leaves the printed number open.
    const DamagedCase cases[] = {
        {"empty", "", "gamePath::load(test.obj): File Not Found."},
        {"no vertex lines", "# nothing\nl 1 2\n", "gamePath::load(test.obj): File Not Found."},
        {"no readable vertex", "v 1 2\nv x y z\n", "Failed to read vertex."},
        {"face before any vertex", "f 1\nv 0 0 0\n", "More indices than the 0 vertices read so far."},
        {"line longer than the vertices read", "v 0 0 0\nv 1 0 0\nl 1 2 1\n",
            "More indices than the 2 vertices read so far."},
        {"list read before the last vertex", "v 0 0 0\nl 1\nv 1 0 0\n", "Index list names 1 of 2 vertices."},
        {"short list", "v 0 0 0\nv 1 0 0\nv 2 0 0\nl 1 2\n", "Index list names 2 of 3 vertices."},
        {"index zero", "v 0 0 0\nv 1 0 0\nl 0 1\n", "Vertex index 0 out of range."},
        {"index past the vertices", "v 0 0 0\nv 1 0 0\nf 1 3\n", "Vertex index 3 out of range."},
        {"negative index", "v 0 0 0\nv 1 0 0\nl 1 -2\n", "Vertex index -2 out of range."},
        {"huge index", "v 0 0 0\nv 1 0 0\nl 1 99999999999\n", "out of range."},
    };
    for (const DamagedCase& c : cases) {
        LogText log;
        gamePath path;
        EXPECT_FALSE(loadText(path, c.text)) << c.name;
        // A refused file leaves no partial track behind.
        EXPECT_EQ(path.getNodeCount(), 0) << c.name;
        EXPECT_TRUE(log.has(c.message)) << c.name << ": " << log.text();
    }
}

TEST(GamePathFile, ReloadingReplacesTheOldNodes)
{
    gamePath path;
    ASSERT_TRUE(loadText(path, "v 0 0 0\nv 100 0 0\nl 1 2\n"));
    // The failed load must also clear the track that was there before, both its nodes and its
    // length.
    ASSERT_FALSE(loadText(path, "f 1\n"));
    EXPECT_EQ(path.getNodeCount(), 0);
    EXPECT_FLOAT_EQ(path.getTotalLength(), 0.0f);
}

TEST(GamePathFile, ObjectScaleMultipliesEveryCoordinate)
{
    // The scale is a global that is read while loading, so it has to be set before loadText.
    devicePieceScale = 1.28f;
    gamePath path;
    const bool ok = loadText(path, "v 0 0 0\nv 100 50 10\nl 1 2\n");
    // Put back before the assertion, because a failing ASSERT_TRUE leaves the test at once and
    // later tests would then load scaled tracks.
    devicePieceScale = 1.0f;
    ASSERT_TRUE(ok);
    EXPECT_FLOAT_EQ(path.getNode(1)->position.x, 128.0f);
    EXPECT_FLOAT_EQ(path.getNode(1)->position.y, -64.0f);
    EXPECT_FLOAT_EQ(path.getNode(1)->position.z, 12.8f);
}

// Five nodes 100 apart along x: 0, 100, 200, 300, 400.
class RulerPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Node 2 is raised by 4, so the two segments that touch it are slightly longer than 100,
        // and height can be told apart from the flat values.
        ASSERT_TRUE(loadText(path, "v 0 0 0\nv 100 0 0\nv 200 0 4\nv 300 0 0\nv 400 0 0\nl 1 2 3 4 5\n"));
    }
    gamePath path;
};

TEST_F(RulerPath, BuildsLengthsControlPointsAndHeightRange)
{
    EXPECT_FLOAT_EQ(path.getTotalLength(), 100.0f + 2.0f * std::sqrt(100.0f * 100.0f + 16.0f) + 100.0f);
    // The last node has a segment length of its own although no node follows it. The total above
    // has four segments and leaves this one out.
    EXPECT_FLOAT_EQ(path.getNode(4)->segmentLength, 100.0f);
    const gamePathNode& first = *path.getNode(0);
    // Node 0 has nothing before it, so its previous control point is the node itself.
    EXPECT_FLOAT_EQ(first.previous.x, 0.0f);
    EXPECT_FLOAT_EQ(first.afterNext.x, 200.0f);
    EXPECT_FLOAT_EQ(first.afterNext.z, 0.0f) << "control points are flat";
    const gamePathNode& beforeLast = *path.getNode(3);
    EXPECT_FLOAT_EQ(beforeLast.afterNext.x, 400.0f) << "falls back to the next point near the end";
    // The distance is exactly that of node 2, where the height is the full 4.
    EXPECT_FLOAT_EQ(path.getHeightAtDistance(100.0f + std::sqrt(100.0f * 100.0f + 16.0f)), 4.0f);
}

TEST_F(RulerPath, HiddenStretchesFadeInFromEitherMouth)
{
    path._setNodeHidden(1, 1);
    path._setNodeHidden(2, 1);
    // The fixture's track has a raised node, which would shift the distances. On this flat copy
    // node n lies at exactly n * 100.
    gamePath flatPath;
    ASSERT_TRUE(loadText(flatPath, "v 0 0 0\nv 100 0 0\nv 200 0 0\nv 300 0 0\nv 400 0 0\nl 1 2 3 4 5\n"));
    flatPath._setNodeHidden(1, 1);
    flatPath._setNodeHidden(2, 1);
    struct Case {
        float distance;
        int hidden;
        float fraction;  // fade length 50
    } cases[] = {
        {50, 0, 1.0f},
        {110, 1, 0.2f},
        {170, 1, 1.0f},
        {200, 1, 1.0f},
        {290, 1, 0.2f},
        {350, 0, 1.0f},
        {-5, 1, 1.0f},
        {450, 1, 1.0f},
    };
    // The hidden stretch runs from 100 to 300, and the fraction is the distance to the nearer
    // mouth divided by 50, at most 1. At 110 and at 290 that is 10 / 50 = 0.2; at 170 it is
    // capped. Points in the open give 1 as well, and distances off the track count as hidden.
    for (const Case& c : cases) {
        EXPECT_EQ(flatPath.isHiddenAtDistance(c.distance), c.hidden) << c.distance;
        EXPECT_NEAR(flatPath.getHiddenFraction(c.distance, 50.0f), c.fraction, 1e-5f) << c.distance;
    }
    // A stretch that runs to the last node measures only from its mouth.
    flatPath._setNodeHidden(3, 1);
    // 390 is only 10 from the end, but the end is no mouth. Measured from 100 it is 290 away, so
    // the result is capped at 1.
    EXPECT_NEAR(flatPath.getHiddenFraction(390.0f, 50.0f), 1.0f, 1e-5f);
    EXPECT_NEAR(flatPath.getHiddenFraction(120.0f, 50.0f), 0.4f, 1e-5f);
    // A stretch that starts at node 0 measures from the node holding the distance.
    flatPath._setNodeHidden(0, 1);
    // Node 2 at 200 holds this distance, which leaves 10 / 50 = 0.2.
    EXPECT_NEAR(flatPath.getHiddenFraction(210.0f, 50.0f), 0.2f, 1e-5f);
}

TEST(GamePathJoin, JoinBreaksThePathAndShortensIt)
{
    gamePath path;
    ASSERT_TRUE(loadText(path, "v 0 0 0\nv 100 0 0\nv 200 0 0\nv 300 0 0\nv 400 0 0\nl 1 2 3 4 5\n"));
    // The segment from 200 to 300 now has length zero, which takes the total from 400 to 300. The
    // join also sets the hidden flag on its node.
    path._setNodeJoin(2, 1);
    EXPECT_FLOAT_EQ(path.getTotalLength(), 300.0f);
    EXPECT_EQ(path.getNode(2)->flags, PATH_NODE_JOIN | PATH_NODE_HIDDEN);
    gamePathPoint p;
    EXPECT_EQ(path.getPointAtDistance(p, 250.0f), 0);
    // The first two segments use up 200, the joined one uses nothing, and the remaining 50 fall
    // after node 3: 300 + 50.
    EXPECT_FLOAT_EQ(p.x, 350.0f) << "distances step over the joined segment";
    EXPECT_EQ(path.hasJoinBetween(150.0f, 250.0f), 1);
    // The range must run forwards; a reversed one finds no join.
    EXPECT_EQ(path.hasJoinBetween(250.0f, 150.0f), 0);
    EXPECT_EQ(path.hasJoinBetween(10.0f, 150.0f), 0);
    path._setNodeJoin(4, 1);  // the last node's length is not part of the total
    // Node numbers outside the track are ignored and leave the length alone.
    path._setNodeJoin(7, 1);
    path._setNodeHidden(-1, 1);
    EXPECT_FLOAT_EQ(path.getTotalLength(), 300.0f);
}

// A long track of uneven segments with joins: every lookup must land in the
// segment a walk from the start would reach, also past either end.
TEST(GamePathJoin, LongTrackLookupsMatchAWalkAlongIt)
{
    std::string text;
    const int count = 400;
    std::vector<double> xs;
    double x = 0.0;
    for (int i = 0; i < count; ++i) {
        xs.push_back(x);
        text += "v " + std::to_string(x) + " 0 0\n";
        // 7 and 13 share no factor, so the lengths go through the values from 1 to 13 in mixed
        // order: 1, 8, 2 and so on.
        x += 1.0 + (i * 7) % 13;  // lengths 1..13
    }
    text += "l";
    for (int i = 1; i <= count; ++i)
        text += " " + std::to_string(i);
    text += "\n";
    gamePath path;
    ASSERT_TRUE(loadText(path, text));
    // Covers a join at the very start, two in a row, one in the middle and one on the last
    // segment.
    const int joins[] = {0, 57, 58, 200, count - 2};
    for (int j : joins)
        path._setNodeJoin(j, 1);
    // Where a walk lands: the x of the point at distance d.
    auto walk = [&](double d) {
        // Before the start a point stays on node 0, even though that node is joined.
        if (d < 0.0)
            return xs[0];
        for (int k = 0; k + 1 < count; ++k) {
            const bool joined = std::find(std::begin(joins), std::end(joins), k) != std::end(joins);
            const double len = joined ? 0.0 : xs[k + 1] - xs[k];
            // The comparison is strict, so a distance right on a node belongs to the segment after
            // it, and a joined segment of length zero is never chosen.
            if (d < len)
                return xs[k] + d;
            d -= len;
        }
        return xs[count - 1];
    };
    const float total = path.getTotalLength();
    // The odd step makes the samples fall at different places inside the segments, and the range
    // goes well past both ends.
    for (float d = -30.0f; d < total + 300.0f; d += 0.731f) {
        gamePathPoint p;
        const int result = path.getPointAtDistance(p, d);
        // The result says where the distance lies: -1 before the start, 0 on the track, and 1 from
        // the total length onwards.
        EXPECT_EQ(result, d < 0.0f ? -1 : d >= total ? 1 : 0) << d;
        ASSERT_NEAR(p.x, walk(d), 2e-3) << d;
    }
    // The joins in between add nothing, because the two distances already leave them out.
    EXPECT_NEAR(path.getDistanceBetween(100.0f, 1500.0f), 1400.0f, 1e-2f);
}

TEST(GamePathJoin, ClampKeepsDistancesOnThePath)
{
    gamePath path;
    ASSERT_TRUE(loadText(path, "v 0 0 0\nv 100 0 0\nl 1 2\n"));
    for (auto c : {std::pair<float, float> {-5, 0}, {40, 40}, {500, 100}}) {
        float d = c.first;
        // The value is returned and also written back into the argument, so both are checked.
        EXPECT_FLOAT_EQ(path.clampDistance(d), c.second);
        EXPECT_FLOAT_EQ(d, c.second);
    }
}

// The hand-written tracks in the data folder, read through the file layer.
class DataPaths : public ::testing::Test {
protected:
    // Per test, so a failed set-up fails the test instead of skipping it.
    void SetUp() override
    {
        ASSERT_EQ(File::initialize(0), 1);
        ASSERT_EQ(File::setRoot(ZARVO_TEST_SOURCE_DIR, "data/levels/paths/straight.obj"), 1);
    }
    void TearDown() override { File::shutdown(); }
};

// The result is the code of getPointAtDistance, while the point is where the lookup stops. Beyond
// either end that is the end node.
struct PointCase {
    const char* file;
    float distance;
    int result;
    gamePathPoint point;
    gamePathPoint direction;
};

TEST_F(DataPaths, PointsAndDirectionsAlongTheTracks)
{
    // Directions on bends are the B-spline's derivative, worked by hand from
    // the segment's four control points (e.g. (P2 - P0) / 2 at a node).
    const PointCase cases[] = {
        {"straight", 0, 0, {100, 300, 0}, {1, 0, 0}},
        {"straight", 150, 0, {250, 300, 0}, {1, 0, 0}},
        {"straight", -50, -1, {100, 300, 0}, {1, 0, 0}},
        {"straight", 630, 1, {700, 300, 0}, {1, 0, 0}},
        {"straight", 1e30f, 1, {700, 300, 0}, {1, 0, 0}},
        {"straight", -INFINITY, -1, {100, 300, 0}, {1, 0, 0}},
        {"corner", 200, 0, {300, 100, 0}, {0.99228f, 0.12403f, 0}},
        {"corner", 400, 0, {500, 100, 0}, {0.8f, 0.6f, 0}},
        {"corner", 550, 0, {500, 250, 0}, {0.21693f, 0.97619f, 0}},
        {"corner", 700, 1, {500, 400, 0}, {0, 1, 0}},
        {"loop", 100, 0, {400, 200, 0}, {0.98639f, 0.16440f, 0}},
        {"loop", 500, 0, {400, 400, 0}, {-1, 0, 0}},
        {"loop", 800, 1, {300, 200, 0}, {0, -1, 0}},
        {"loop", 900, 1, {300, 200, 0}, {0, -1, 0}},
    };
    for (const PointCase& c : cases) {
        gamePath path;
        const std::string name = std::string("data/levels/paths/") + c.file + ".obj";
        ASSERT_EQ(path.load(5, name.c_str()), 1) << name;
        gamePathPoint p, d;
        EXPECT_EQ(path.getPointAtDistance(p, c.distance), c.result) << c.file << " at " << c.distance;
        path.getDirectionAtDistance(d, c.distance);
        EXPECT_NEAR(p.x, c.point.x, 1e-3f) << c.file << " at " << c.distance;
        EXPECT_NEAR(p.y, c.point.y, 1e-3f) << c.file << " at " << c.distance;
        // The second blend point lies 0.1 further on: a finite difference.
        EXPECT_NEAR(d.x, c.direction.x, 2e-3f) << c.file << " direction at " << c.distance;
        EXPECT_NEAR(d.y, c.direction.y, 2e-3f) << c.file << " direction at " << c.distance;
        // Exactly zero, without a tolerance: the direction stays flat.
        EXPECT_EQ(d.z, 0.0f);
    }
}

TEST_F(DataPaths, CurvedTrackFollowsItsCircle)
{
    gamePath arc;
    ASSERT_EQ(arc.load(0, "data/levels/paths/arc.obj"), 1);
    ASSERT_EQ(arc.getNodeCount(), 19);
    EXPECT_NEAR(arc.getNode(0)->position.x, 200.0f, 1e-3f) << "listed end first, so node 0 is the start";
    // 18 chords of 10 degrees on a radius of 200.
    const float chord = 2.0f * 200.0f * std::sin(3.14159265f / 36.0f);
    EXPECT_NEAR(arc.getTotalLength(), 18.0f * chord, 0.01f);
    // Starts half a chord in and moves on by whole chords, so each sample lies in the middle of
    // one. There the track is nearest to the centre, at 200 * cos(5 degrees), about 199.24.
    for (float d = 0.5f * chord; d < arc.getTotalLength(); d += chord) {
        gamePathPoint p, dir;
        arc.getPointAtDistance(p, d);
        arc.getDirectionAtDistance(dir, d);
        // The circle's centre is at (400, 300), so node 0 at x = 200 is its left end.
        const float rx = p.x - 400.0f, ry = p.y - 300.0f;
        const float r = std::sqrt(rx * rx + ry * ry);
        EXPECT_NEAR(r, 200.0f * std::cos(3.14159265f / 36.0f), 0.01f) << "mid-chord at " << d;
        EXPECT_NEAR(std::sqrt(dir.x * dir.x + dir.y * dir.y), 1.0f, 1e-4f) << d;
        // Smoothed, the direction stays within a few degrees of the tangent.
        EXPECT_NEAR((rx * dir.x + ry * dir.y) / r, 0.0f, 0.09f) << d;
        // The sign gives the sense of travel. At the top ry is -200, because y grows downwards,
        // and moving right makes the product negative.
        EXPECT_LT(ry * dir.x - rx * dir.y, 0.0f) << "runs from the left end over the top at " << d;
    }
    EXPECT_EQ(arc.load(1, "data/levels/paths/missing.obj"), 0);
    // A missing file also removes the 19 nodes loaded before.
    EXPECT_EQ(arc.getNodeCount(), 0);
}

TEST(GamePathDistance, DistancesBetweenFollowTheSegmentsOrCutAcross)
{
    gamePath corner;
    // The y is negated on loading, so the track goes 100 to the right and then 100 down, with a
    // total of 200.
    ASSERT_TRUE(loadText(corner, "v 0 0 0\nv 100 0 0\nv 100 -100 0\nl 1 2 3\n"));
    // Going forwards over more than one segment adds up lengths, and distances beyond the ends
    // still count in full. Going backwards measures a straight line between the points, each held
    // at the end of the track: from 250 to 50 it runs from (100, 100) to (50, 0), about 111.8.
    // Between 50 and 150 the line cuts the corner, about 70.7 instead of 100.
    struct Case {
        float a, b, expected;
    } cases[] = {
        {10, 60, 50},  // same segment
        {60, 10, 50},  // never negative on one segment
        {50, 150, std::sqrt(50.0f * 50.0f + 50.0f * 50.0f)},  // next segment: straight across
        {50, 250, 50 + 100 + 50},  // further on: along the path
        {-150, 50, 50 + 100 + 50},  // from a virtual segment before the start
        {250, 50, std::sqrt(50.0f * 50.0f + 100.0f * 100.0f)},  // backwards, still cut across
        {50, -150, 50},  // b before a: straight to the first node
        {-50, -250, -(50 + 100 + 50)},  // both before the start: along, negative
    };
    for (const Case& c : cases)
        EXPECT_NEAR(corner.getDistanceBetween(c.a, c.b), c.expected, 1e-3f) << c.a << " -> " << c.b;
}

TEST(GamePathDisplay, EntryPointsNeedBothBindings)
{
    gamePath path;
    ASSERT_TRUE(loadText(path, "v 0 0 0\nv 1000 0 0\nl 1 2\n"));
    gamePathPoint p;
    path.getViseSpawnPoint(p);
    // Without bindings the query does not fail but gives a point far away from the track.
    EXPECT_FLOAT_EQ(p.x, -16000.0f);
    EXPECT_FLOAT_EQ(p.y, -16000.0f);
    EXPECT_EQ(path.isActive(), 1) << "a path without an entry is active";
    EXPECT_EQ(path.hasPathEntry(), 0);
    gamePathEntry entry = {};
    entry.viseSpawnDistance = 900;
    entry.midStartDistance = 300;
    entry.midEndDistance = 600;
    const float warning = 800;
    path.bind(&entry, nullptr);
    path.getMidStartPoint(p);
    EXPECT_FLOAT_EQ(p.x, -16000.0f) << "the level script is not bound yet";
    // An entry without the active flag switches the path off, although the same path was active
    // with no entry at all.
    EXPECT_EQ(path.isActive(), 0);
    entry.flags = PATH_ENTRY_ACTIVE;
    EXPECT_EQ(path.isActive(), 1);
    // The entry alone is not enough for a mark. With the warning distance bound too, the queries
    // below give real points.
    path.bind(&entry, &warning);
    // The three entry distances count from the start, and the track runs along x, so each is also
    // the expected x. The warning counts back from the end: 1000 - 800 = 200.
    struct Case {
        void (gamePath::*query)(gamePathPoint&) const;
        float x;
    } cases[] = {{&gamePath::getViseSpawnPoint, 900}, {&gamePath::getMidStartPoint, 300},
        {&gamePath::getMidEndPoint, 600}, {&gamePath::getWarningPoint, 200}};
    for (const Case& c : cases) {
        (path.*c.query)(p);
        EXPECT_FLOAT_EQ(p.x, c.x);
    }
    // Here 0 means success, the reverse of the load functions, which return 1.
    EXPECT_EQ(path.getNodePosition(1, p), 0);
    EXPECT_FLOAT_EQ(p.x, 1000.0f);
    // The track has nodes 0 and 1, so 2 and -1 are the nearest numbers outside it.
    EXPECT_NE(path.getNodePosition(2, p), 0);
    EXPECT_NE(path.getNodePosition(-1, p), 0);
}

}  // namespace
