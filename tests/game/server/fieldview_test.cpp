// The play field as the developer overlays read it: what the server's
// paths, bodies and movers hold, through the shared view.
#include "game/shared/gamefieldview.h"
#include "game/shared/gameservices.h"
#include "tests/game/server/serverfixture.h"

#include <memory>
#include <string>

namespace {

// Runs a server with an initialised level and reads it back through the const view. The tests
// change the server's own objects and then ask the view again, so they also show that it reads
// live state and keeps no copy.
class FieldViewTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        m_server.reset(new TracedServer(""));
        m_server->setProfile(&m_profile);
        m_server->level().initialize();
        m_server->level().server = m_server.get();
        m_view = gameServices::s_fieldView(m_server.get());
        ASSERT_NE(nullptr, m_view);
    }
    void TearDown() override
    {
        // The paths put into the script are locals of the test body and are gone by now. Their
        // pointers are cleared before the server is destroyed, so its shutdown cannot reach them.
        for (gamePathEntry& entry : m_server->levelScript().paths)
            entry.path = nullptr;
        // The server holds a pointer to m_profile, which is declared after it and would be
        // destroyed first. Resetting here makes the server go before the profile.
        m_server.reset();
        ServerTest::TearDown();
    }

    std::unique_ptr<TracedServer> m_server;
    FakeProfile m_profile;
    const gameFieldView* m_view = nullptr;
};

TEST_F(FieldViewTest, OnlyAServerOfTheGameHasAView)
{
    EXPECT_EQ(&m_server->fieldView(), m_view);
    EXPECT_EQ(nullptr, gameServices::s_fieldView(nullptr));
}

TEST_F(FieldViewTest, APathGivesItsSegmentsWithTheirHiddenFlagAndNoneForAJoin)
{
    gamePath path;
    const std::string text = "v 0 0 0\nv 100 0 0\nv 200 0 0\nv 300 0 0\nv 400 0 0\nl 1 2 3 4 5\n";
    ASSERT_EQ(1, path.loadFromText(2, "track.obj", text.data(), text.size()));
    // Node 1 starts the stretch from 100 to 200, which becomes hidden. Node 3 starts the one from
    // 300 to 400, which the join takes out of the drawing. Node 4 is the last and starts no
    // segment.
    path._setNodeHidden(1, 1);
    path._setNodeJoin(3, 1);
    EXPECT_FALSE(m_view->pathActive(2)) << "not in the level yet";
    // The path counts for the view only once it stands in the script's slot, and the slot number
    // is the index the view is asked for.
    m_server->levelScript().paths[2].path = &path;

    EXPECT_TRUE(m_view->pathActive(2));
    // Slot 0 is valid but empty; the other two lie just outside the table.
    for (int other : {-1, 0, static_cast<int>(GAME_PATH_COUNT)})
        EXPECT_FALSE(m_view->pathActive(other)) << other;
    ASSERT_EQ(5, m_view->pathNodeCount(2));
    const struct {
        bool drawn;
        float from, to;
        bool hidden;
    } segments[] = {{true, 0, 100, false}, {true, 100, 200, true}, {true, 200, 300, false}, {false, 0, 0, false},
        {false, 0, 0, false}};
    for (int node = 0; node < 5; ++node) {
        // The start values of -1 match no expected coordinate, so a call that returns true without
        // filling the points would fail.
        gameFieldView::Point from {-1.0f, -1.0f}, to {-1.0f, -1.0f};
        bool hidden = false;
        ASSERT_EQ(segments[node].drawn, m_view->pathSegment(2, node, from, to, hidden)) << node;
        if (!segments[node].drawn)
            continue;
        EXPECT_FLOAT_EQ(segments[node].from, from.x) << node;
        EXPECT_FLOAT_EQ(segments[node].to, to.x) << node;
        EXPECT_EQ(segments[node].hidden, hidden) << node;
    }

    // The marks come from the level's entry; without one the path has none.
    EXPECT_FALSE(m_view->pathHasEntry(2));
    gamePathEntry entry {};
    entry.flags = PATH_ENTRY_ACTIVE;
    entry.viseSpawnDistance = 50.0f;
    entry.midStartDistance = 150.0f;
    entry.midEndDistance = 250.0f;
    const float warning = 100.0f;
    // Until now the path was active because it had no entry. From here on the entry's flags
    // decide, as the last check shows.
    path.bind(&entry, &warning);
    EXPECT_TRUE(m_view->pathHasEntry(2));
    // The warning distance counts back from the end. The join removes 100 of the 400, so the mark
    // lies at 300 - 100 = 200.
    const float expected[gameFieldView::MARK_COUNT] = {50.0f, 150.0f, 250.0f, path.getTotalLength() - warning};
    for (int mark = 0; mark < gameFieldView::MARK_COUNT; ++mark)
        EXPECT_FLOAT_EQ(expected[mark], m_view->pathMark(2, static_cast<gameFieldView::Mark>(mark)).x) << mark;
    entry.flags = 0;
    EXPECT_FALSE(m_view->pathActive(2)) << "a path the level switched off";
    // The entry and the warning value are destroyed before the path, so the path lets go of them
    // first.
    path.bind(nullptr, nullptr);
}

TEST_F(FieldViewTest, BodiesShowWhileLinkedIntoTheLevelAndMoversWhileActive)
{
    // The walls are linked once the level starts.
    ASSERT_TRUE(m_view->bodyShown(gameFieldView::BODY_WALLS));
    ASSERT_EQ(4, m_view->bodyPlaneCount(gameFieldView::BODY_WALLS));
    gameFieldView::Point a {}, b {}, normal {};
    m_view->bodyPlane(gameFieldView::BODY_WALLS, 1, a, b, normal);
    const phyPlaneEntity& top = m_server->level().planes[1];
    EXPECT_EQ(top.a.x, a.x);
    EXPECT_EQ(top.b.y, b.y);
    EXPECT_EQ(top.normal.y, normal.y);

    const int ball = gameFieldView::BODY_FIRST_BALL + 3;
    svBallCollider& collider = m_server->ballCollider(3);
    EXPECT_FALSE(m_view->bodyShown(ball)) << "a ball outside the level";
    collider.flags |= PHY_COLLIDER_LINKED;
    EXPECT_FALSE(m_view->bodyShown(ball)) << "the flag alone does not link it";
    // The flag is taken off again so that addCollider receives a collider that is not yet marked
    // as linked.
    collider.flags &= ~PHY_COLLIDER_LINKED;
    m_server->level().addCollider(&collider);
    collider.flags |= PHY_COLLIDER_LINKED;
    EXPECT_TRUE(m_view->bodyShown(ball));
    // Linking rebuilt its circle; the view reads whatever it holds now.
    collider.spheres[0] = phySphereEntity {{12.0f, 34.0f}, 16.0f};
    ASSERT_EQ(1, m_view->bodyCircleCount(ball));
    gameFieldView::Point centre {};
    float radius = 0.0f;
    m_view->bodyCircle(ball, 0, centre, radius);
    EXPECT_EQ(12.0f, centre.x);
    EXPECT_EQ(16.0f, radius);
    for (int outside : {-1, static_cast<int>(gameFieldView::BODY_COUNT)}) {
        EXPECT_FALSE(m_view->bodyShown(outside)) << outside;
        // Indices outside the range answer with zero planes and zero circles.
        EXPECT_EQ(0, m_view->bodyPlaneCount(outside) + m_view->bodyCircleCount(outside)) << outside;
    }
    m_server->level().removeCollider(&collider);

    gameBullet& bullet = m_server->score().shooter.bullets[0];
    // The mover reads the bullet it is bound to. Position and radius are already set before the
    // first query, so only the missing flight flag can make it fail.
    m_server->bulletMover(0).bind(0, 0, &bullet);
    bullet.flight.position = {70.0f, 80.0f};
    bullet.flight.radius = 9.0f;
    EXPECT_FALSE(m_view->moverCircle(0, centre, radius)) << "a bullet still in the shooter";
    bullet.flags = BF_IN_FLIGHT;
    ASSERT_TRUE(m_view->moverCircle(0, centre, radius));
    EXPECT_EQ(70.0f, centre.x);
    EXPECT_EQ(80.0f, centre.y);
    EXPECT_EQ(9.0f, radius);
    for (int other : {-1, static_cast<int>(gameFieldView::MOVER_COUNT)})
        EXPECT_FALSE(m_view->moverCircle(other, centre, radius)) << other;
}

}  // namespace
