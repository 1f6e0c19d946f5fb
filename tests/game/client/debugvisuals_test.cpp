// The play field's developer overlays: paths, collision bodies and moving
// bodies, each drawn only while its switch is on.
#include <gtest/gtest.h>

#include <memory>

#include "engine/gfx/gfxdrawrecords.h"
#include "game/client/gedebugvisuals.h"
#include "game/shared/gamefieldview.h"
#include "tests/engine/scene/scenefixture.h"
#include "tests/game/client/fieldfixture.h"

namespace {

using Point = gameFieldView::Point;

// One path of five nodes along x whose second segment is hidden, with a
// join after the third; one body of a plane and two circles; one mover.
class tsField : public gameFieldView {
public:
    const gameLevelScript& levelScript() const override { return script; }
    bool pathActive(int path) const override { return path == 0 && active; }
    bool pathHasEntry(int) const override { return entry; }
    Point pathMark(int, Mark) const override { return {0.0f, 0.0f}; }
    int pathNodeCount(int path) const override { return path == 0 ? 6 : 0; }
    bool pathSegment(int path, int node, Point& from, Point& to, bool& hidden) const override
    {
        if (path != 0 || node < 0 || node >= 5 || node == 3)
            return false;
        from = {node * 100.0f, 0.0f};
        to = {node * 100.0f + 100.0f, 0.0f};
        hidden = node == hiddenNode;
        return true;
    }
    bool bodyShown(int body) const override { return body == 0 && drawable; }
    int bodyPlaneCount(int) const override { return 1; }
    void bodyPlane(int, int, Point& a, Point& b, Point& normal) const override
    {
        a = {0.0f, 50.0f};
        b = {100.0f, 50.0f};
        normal = {0.0f, 1.0f};
    }
    int bodyCircleCount(int) const override { return 2; }
    void bodyCircle(int, int circle, Point& centre, float& radius) const override
    {
        centre = circle == 0 ? Point {10.0f, 20.0f} : Point {30.0f, 40.0f};
        radius = circle == 0 ? 5.0f : 6.0f;
    }
    bool moverCircle(int mover, Point& centre, float& radius) const override
    {
        if (mover != 0)
            return false;
        centre = {70.0f, 80.0f};
        radius = 9.0f;
        return true;
    }

    gameLevelScript script {};
    bool drawable = true;
    bool active = true;
    bool entry = false;
    int hiddenNode = 1;  // -1: the path runs in the open all along
};

class DebugVisualsTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        setSwitches(false, false, false, false);
        m_root = static_cast<objScene*>(Object::create("Root", "tsClientRoot", 0, 1, nullptr));
        ASSERT_NE(nullptr, m_root);
    }
    void TearDown() override
    {
        setSwitches(false, false, false, false);
        delete m_root;
        SceneTest::TearDown();
    }
    static void setSwitches(bool info, bool paths, bool pieces, bool physics)
    {
        debugShowInfo = info;
        debugShowPaths = paths;
        debugShowPieces = pieces;
        debugShowPhysics = physics;
    }
    template <class V> V* make(const char* className)
    {
        return static_cast<V*>(Object::create(nullptr, className, 0, 1, m_root));
    }
    static int shownSlots(const geObjectVisual* v)
    {
        int shown = 0;
        for (int i = 0; i < v->visualCount(); ++i)
            shown += v->isVisualShown(i) ? 1 : 0;
        return shown;
    }
    static const gfxLineListNodeDesc* lines(const geObjectVisual* v, int slot)
    {
        return static_cast<const gfxLineListNodeDesc*>(v->slot(slot)->desc);
    }

    objScene* m_root = nullptr;
    tsField m_field;
};

TEST_F(DebugVisualsTest, WithEverySwitchOffNoOverlayIsEverShown)
{
    geGamePath* path = make<geGamePath>("geGamePath");
    gePhyCollider* body = make<gePhyCollider>("gePhyCollider");
    gePhyMover* mover = make<gePhyMover>("gePhyMover");
    ASSERT_TRUE(path && body && mover);
    path->bind(&m_field, 0);
    body->bind(&m_field, 0);
    mover->bind(&m_field, 0);
    frames(m_root, 3);
    EXPECT_EQ(0, shownSlots(path));
    EXPECT_EQ(0, shownSlots(body));
    EXPECT_EQ(0, shownSlots(mover));
    // Switched on and off again, everything hides once more.
    setSwitches(true, true, true, true);
    frames(m_root, 1);
    EXPECT_GT(shownSlots(path), 0);
    EXPECT_EQ(2, shownSlots(body));
    EXPECT_EQ(1, shownSlots(mover));
    setSwitches(false, false, false, false);
    frames(m_root, 1);
    EXPECT_EQ(0, shownSlots(path) + shownSlots(body) + shownSlots(mover));
}

TEST_F(DebugVisualsTest, APathsSegmentsSplitByTheHiddenFlagOfTheirFirstNode)
{
    geGamePath* path = make<geGamePath>("geGamePath");
    path->bind(&m_field, 0);
    // Only the text switch: the lists are built but stay hidden.
    setSwitches(true, false, false, false);
    frames(m_root, 1);
    ASSERT_NE(nullptr, lines(path, geGamePath::PATH_NORMAL));
    EXPECT_EQ(3, lines(path, geGamePath::PATH_NORMAL)->count) << "the join draws nothing";
    EXPECT_EQ(1, lines(path, geGamePath::PATH_HIDDEN)->count);
    EXPECT_FALSE(path->isVisualShown(geGamePath::PATH_NORMAL));
    EXPECT_FALSE(path->isVisualShown(geGamePath::PATH_HIDDEN));

    setSwitches(false, true, false, false);
    frames(m_root, 1);
    EXPECT_TRUE(path->isVisualShown(geGamePath::PATH_NORMAL));
    EXPECT_TRUE(path->isVisualShown(geGamePath::PATH_HIDDEN));
    // The hidden list holds the segment from node 1 to node 2.
    const gfxLineSegment& hidden = lines(path, geGamePath::PATH_HIDDEN)->lines[0];
    EXPECT_FLOAT_EQ(100.0f, hidden.from[0]);
    EXPECT_FLOAT_EQ(200.0f, hidden.to[0]);
    EXPECT_FLOAT_EQ(500.0f, lines(path, geGamePath::PATH_NORMAL)->lines[2].to[0]) << "the segment after the join";
    // No level path entry: no trigger markers.
    for (int i = geGamePath::MARK_VISE; i <= geGamePath::MARK_WARN; ++i)
        EXPECT_FALSE(path->isVisualShown(i)) << i;
}

// The overlay stays on from map to map: each frame shows what the current
// map's path has, never lines or markers left from an earlier one.
TEST_F(DebugVisualsTest, APathShowsOnlyWhatTheCurrentMapGivesIt)
{
    geGamePath* path = make<geGamePath>("geGamePath");
    path->bind(&m_field, 0);
    setSwitches(false, true, false, false);
    m_field.entry = true;
    frames(m_root, 1);
    ASSERT_TRUE(path->isVisualShown(geGamePath::PATH_HIDDEN));
    ASSERT_TRUE(path->isVisualShown(geGamePath::MARK_WARN));

    struct Map {
        const char* what;
        bool active, entry;
        int hiddenNode;
        bool normal, hidden, marks;
    };
    const Map maps[] = {
        {"no hidden stretch", true, true, -1, true, false, true},
        {"the hidden stretch back", true, true, 1, true, true, true},
        {"no level path entry", true, false, 1, true, true, false},
        {"the path unused", false, true, 1, false, false, false},
        {"in use again", true, true, 1, true, true, true},
    };
    for (const Map& m : maps) {
        m_field.active = m.active;
        m_field.entry = m.entry;
        m_field.hiddenNode = m.hiddenNode;
        frames(m_root, 1);
        EXPECT_EQ(m.normal, path->isVisualShown(geGamePath::PATH_NORMAL) != 0) << m.what;
        EXPECT_EQ(m.hidden, path->isVisualShown(geGamePath::PATH_HIDDEN) != 0) << m.what;
        for (int i = geGamePath::MARK_VISE; i <= geGamePath::MARK_WARN; ++i)
            EXPECT_EQ(m.marks, path->isVisualShown(i) != 0) << m.what << " marker " << i;
        if (m.normal) {
            EXPECT_EQ(m.hiddenNode < 0 ? 4 : 3, lines(path, geGamePath::PATH_NORMAL)->count) << m.what;
        }
    }
    // Nor does a path whose server went keep anything.
    path->bind(nullptr, 0);
    frames(m_root, 1);
    EXPECT_EQ(0, shownSlots(path));
}

TEST_F(DebugVisualsTest, BodiesDrawTheirPlanesSpheresAndMovingCircle)
{
    gePhyCollider* body = make<gePhyCollider>("gePhyCollider");
    gePhyMover* mover = make<gePhyMover>("gePhyMover");
    body->bind(&m_field, 0);
    mover->bind(&m_field, 0);
    setSwitches(false, false, false, true);
    frames(m_root, 1);
    const gfxLineListNodeDesc* planes = lines(body, 0);
    ASSERT_EQ(2, planes->count);
    EXPECT_FLOAT_EQ(100.0f, planes->lines[0].to[0]);
    // The normal's tick: from the middle, a tenth of the plane's length.
    EXPECT_FLOAT_EQ(50.0f, planes->lines[1].from[0]);
    EXPECT_FLOAT_EQ(50.0f, planes->lines[1].from[1]);
    EXPECT_FLOAT_EQ(60.0f, planes->lines[1].to[1]);
    const gfxCircleListNodeDesc* spheres = static_cast<const gfxCircleListNodeDesc*>(body->slot(1)->desc);
    ASSERT_EQ(2, spheres->count);
    EXPECT_FLOAT_EQ(30.0f, spheres->circles[1].x);
    EXPECT_FLOAT_EQ(6.0f, spheres->circles[1].radius);
    const gfxCircleListNodeDesc* circle = static_cast<const gfxCircleListNodeDesc*>(mover->slot(0)->desc);
    EXPECT_FLOAT_EQ(70.0f, circle->circles[0].x);
    EXPECT_FLOAT_EQ(9.0f, circle->circles[0].radius);
    // A collider that is not drawable stays hidden.
    m_field.drawable = false;
    frames(m_root, 1);
    EXPECT_EQ(0, shownSlots(body));
    // Nor does a mover the field says is at rest.
    mover->bind(&m_field, 1);
    frames(m_root, 1);
    EXPECT_EQ(0, shownSlots(mover));
}

// Between games the overlays stay in the play field while the server and
// its view go: they let go of the view, draw nothing from it and take the
// next game's. An overlay that goes first leaves the view nothing to clear.
TEST_F(DebugVisualsTest, OverlaysLetGoOfTheViewOfAServerThatGoes)
{
    geGamePath* path = make<geGamePath>("geGamePath");
    gePhyCollider* body = make<gePhyCollider>("gePhyCollider");
    gePhyMover* mover = make<gePhyMover>("gePhyMover");
    gePhyMover* goneFirst = make<gePhyMover>("gePhyMover");
    ASSERT_TRUE(path && body && mover && goneFirst);
    auto field = std::make_unique<tsField>();
    path->bind(field.get(), 0);
    body->bind(field.get(), 0);
    mover->bind(field.get(), 0);
    goneFirst->bind(field.get(), 0);
    setSwitches(true, true, true, true);
    frames(m_root, 1);
    EXPECT_EQ(2, shownSlots(body));
    EXPECT_EQ(1, shownSlots(mover));
    delete goneFirst;
    field.reset();
    // Nothing reads the view that went (the sanitizer build sees any read).
    frames(m_root, 2);
    EXPECT_EQ(0, shownSlots(body));
    EXPECT_EQ(0, shownSlots(mover));

    path->bind(&m_field, 0);
    body->bind(&m_field, 0);
    mover->bind(&m_field, 0);
    frames(m_root, 1);
    EXPECT_EQ(2, shownSlots(body));
    EXPECT_EQ(1, shownSlots(mover));
}

}  // namespace
