// The play field's developer overlays: paths, collision bodies and moving
// bodies, each drawn only while its switch is on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/gfx/gfxdrawrecords.h"
#include "game/client/gedebugvisuals.h"
#include "game/server/gamepath.h"
#include "game/server/phycollider.h"
#include "game/server/phymover.h"
#include "tests/engine/scene/scenefixture.h"
#include "tests/game/client/fieldfixture.h"

namespace {

class tsBody : public phyCollider {
public:
    int contactResponse(phyMover*, phyContact*) override { return 0; }
    void rebuildEntities() override {}
    const char* getTypeName() const override { return "tsBody"; }
};

class DebugVisualsTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        setSwitches(false, false, false, false);
        m_root = static_cast<objScene*>(Object::create("Root", "tsClientRoot", 0, 1, nullptr));
        ASSERT_NE(nullptr, m_root);
        // Five nodes along x; the second node's segment is hidden.
        const std::string text = "v 0 0 0\nv 100 0 0\nv 200 0 0\nv 300 0 0\nv 400 0 0\nl 1 2 3 4 5\n";
        ASSERT_EQ(1, m_path.loadFromText(0, "track.obj", text.data(), text.size()));
        m_path._setNodeHidden(1, 1);
        m_body.setCapacity(1, 2);
        m_body._addPlaneEntity({0.0f, 1.0f}, {0.0f, 50.0f}, {100.0f, 50.0f});
        m_body._addSphereEntity({10.0f, 20.0f}, 5.0f);
        m_body._addSphereEntity({30.0f, 40.0f}, 6.0f);
        m_body.flags = PHY_COLLIDER_LINKED;
        m_state.position = {70.0f, 80.0f};
        m_state.radius = 9.0f;
        m_mover.state = &m_state;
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
    template <class V>
    V* make(const char* className)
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
    gamePath m_path;
    tsBody m_body;
    phyMoverState m_state{};
    phyMover m_mover;
};

TEST_F(DebugVisualsTest, WithEverySwitchOffNoOverlayIsEverShown)
{
    geGamePath* path = make<geGamePath>("geGamePath");
    gePhyCollider* body = make<gePhyCollider>("gePhyCollider");
    gePhyMover* mover = make<gePhyMover>("gePhyMover");
    ASSERT_TRUE(path && body && mover);
    path->bind(&m_path, nullptr);
    body->bind(&m_body);
    mover->bind(&m_mover);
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
    path->bind(&m_path, nullptr);
    // Only the text switch: the lists are built but stay hidden.
    setSwitches(true, false, false, false);
    frames(m_root, 1);
    ASSERT_NE(nullptr, lines(path, geGamePath::PATH_NORMAL));
    EXPECT_EQ(3, lines(path, geGamePath::PATH_NORMAL)->count);
    EXPECT_EQ(1, lines(path, geGamePath::PATH_HIDDEN)->count);
    EXPECT_FALSE(path->isVisualShown(geGamePath::PATH_NORMAL));
    EXPECT_FALSE(path->isVisualShown(geGamePath::PATH_HIDDEN));

    setSwitches(false, true, false, false);
    frames(m_root, 1);
    EXPECT_TRUE(path->isVisualShown(geGamePath::PATH_NORMAL));
    EXPECT_TRUE(path->isVisualShown(geGamePath::PATH_HIDDEN));
    // The hidden list holds the segment from node 1 to node 2.
    gamePathPoint a, b;
    m_path.getNodePosition(1, a);
    m_path.getNodePosition(2, b);
    const gfxLineSegment& hidden = lines(path, geGamePath::PATH_HIDDEN)->lines[0];
    EXPECT_FLOAT_EQ(a.x, hidden.from[0]);
    EXPECT_FLOAT_EQ(b.x, hidden.to[0]);
    // No level path entry: no trigger markers.
    for (int i = geGamePath::MARK_VISE; i <= geGamePath::MARK_WARN; ++i)
        EXPECT_FALSE(path->isVisualShown(i)) << i;
}

TEST_F(DebugVisualsTest, BodiesDrawTheirPlanesSpheresAndMovingCircle)
{
    gePhyCollider* body = make<gePhyCollider>("gePhyCollider");
    gePhyMover* mover = make<gePhyMover>("gePhyMover");
    body->bind(&m_body);
    mover->bind(&m_mover);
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
    m_body.flags = 0;
    frames(m_root, 1);
    EXPECT_EQ(0, shownSlots(body));
}

}  // namespace
