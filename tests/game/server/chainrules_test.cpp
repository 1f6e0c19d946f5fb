/*
 * Runs the server's chain code on a straight path of 1000 units and checks how pieces are spawned,
 * inserted, matched, moved and removed. RulesServer overrides the hooks that later rules attach
 * to, so a test reads recorded calls; ChainRules owns that server, builds chains from short
 * strings and steps them by a fixed frame time. A test calls start() first, then builds or spawns
 * a chain, alters records by hand where a case needs it, and drives chosen rules through an
 * activity mask. References and piece pointers from one start() end with the next.
 */
#include "engine/platform/random.h"
#include "tests/game/server/serverfixture.h"
#include "tests/game/server/testsupport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// About a thirtieth of a second. The step counts in the tests come from it: 1000 units per second
// are 33.3 units a step, and 5 s are about 150 steps.
const float kStep = 0.0333f;
// Touching balls stand 2 * kR = 32 units apart, the spacing that the expected distances below are
// built from.
const float kR = 16.0f;  // effective radius of a ball at scale 1

// The server with its own chain rules; only the later rules' attach points
// are recorded.
class RulesServer : public gameServer_Zarvo {
public:
    // The path is kept as a member because getStateScriptPath hands out a pointer into it, which
    // has to stay valid for as long as the server may ask.
    explicit RulesServer(std::string script) : m_script(std::move(script)) { }
    const char* getStateScriptPath() override { return m_script.c_str(); }
    // Records the size of the group and does not call the base class, so a test sees a match
    // without whatever the base handling would add to it.
    void _onGroupCollapsed(gameChain*, gamePiece*, gamePiece*, gamePiece*, int n, int) override { groups.push_back(n); }
    void _spawnGemsForDistance(gameChain*, float) override { ++gems; }
    // Keeps the value of counter 8 at the moment the run is scored. In the bonus run test that is
    // the number of flares laid, and a single entry means the run was scored once.
    void _addBonusRunScore(gameChain* chain, float) override { bonusFlares.push_back(chain->stateCounters[8]); }
    void spawnPowerup(const float*) override { ++powerups; }

    std::vector<int> groups;
    std::vector<int> bonusFlares;
    int gems = 0;
    int powerups = 0;

private:
    std::string m_script;
};

// Holds one server at a time. Tests that go through a table call start() for each case, so no
// pieces, counters or recorded groups carry over from one case to the next.
class ChainRules : public ServerTest {
protected:
    // The server is shut down and destroyed first, while the fixture it was attached to still
    // stands; the base class takes down the rest afterwards.
    void TearDown() override
    {
        if (m_rules)
            m_rules->shutdown();
        m_rules.reset();
        ServerTest::TearDown();
    }

    // A level on one straight path of 1000 units along +x.
    RulesServer& start(const std::string& extra = "", int groupCount = 5)
    {
        // An earlier server ends before the level is written again and a new one attached. Its
        // pieces and recorded lists go with it, so a test that calls start() twice has to use the
        // new reference and build its chain again.
        if (m_rules)
            m_rules->shutdown();
        m_rules.reset();
        writeLineLevel(extra, groupCount);
        m_rules.reset(new RulesServer(stateScript()));
        attachServer(*m_rules);
        RulesServer& s = *m_rules;
        EXPECT_EQ(1, s._loadDifficulty(0));
        s.progress().stage = 1;
        EXPECT_EQ(1, s._loadLevelScripts("level_1_1.lvl", s.levelScript()));
        EXPECT_FLOAT_EQ(1000.0f, s.levelScript().paths[0].path->getTotalLength());
        // A fixed seed gives the same spawn colours in each run. The frame time is set by hand
        // because tests call the update methods directly, without a frame that would supply it.
        randomSeed(12345);
        s.progress().frameTime = kStep;
        // Drops what loading sent, so that the first messages a test reads come from its own
        // actions.
        takeClientMessages();
        return s;
    }

    // Usable only after start(), as m_rules is null before it. This is the chain of the level's
    // one path.
    gameChain& chain() { return m_rules->chains()[0]; }

    // Returns the pieces head first, 32 units apart from the given distance on. A '|' adds 100
    // units and takes no index: "VRR|RB" stands at 100, 132, 164, 296 and 328, and pieces[3] is
    // the R just beyond the gap.
    std::vector<gamePiece*> build(const std::string& text, float from = 100.0f)
    {
        return buildChain(*m_rules, chain(), text, from);
    }

    // Walks from head to tail and gives one letter per piece, so the text's length is the chain's
    // length too. A type that has no letter becomes '?', which also keeps a damaged type from
    // indexing past the colour letters.
    std::string order()
    {
        std::string text;
        for (gamePiece* p = chain().head; p; p = p->next)
            text += p->type == PT_VISE                       ? 'V'
                : p->type == PT_WILD_CARD                    ? 'W'
                : p->type == PT_SCORPION                     ? 'S'
                : p->type >= 0 && p->type < GAME_COLOR_COUNT ? "RGBYCMKOP"[p->type]
                                                             : '?';
        return text;
    }

    // Calls updateChains n times with the mask set anew before each call, so that each step starts
    // from the rules the test names. Tests that wait for a match or a change of state follow it
    // with _testPendingMatches or updateFrame.
    void steps(int n, uint32_t mask)
    {
        for (int i = 0; i < n; ++i) {
            m_rules->setActivity(mask);
            m_rules->updateChains();
        }
    }

    // Empties the whole message queue, events of other types included. A second call for another
    // type finds nothing from the same steps, so a test that needs several kinds has to read the
    // messages once and sort them itself.
    std::vector<int> sounds(int type)
    {
        std::vector<int> out;
        for (const ClientMessage& m : takeClientMessages())
            if (m.type == type)
                out.push_back(m.a);
        return out;
    }

    static int count(const std::vector<int>& v, int value)
    {
        int n = 0;
        for (int x : v)
            n += x == value;
        return n;
    }

    std::unique_ptr<RulesServer> m_rules;
};

// ---- pool and records ----

TEST_F(ChainRules, ASegmentTakesItsBallsAndViseFromThePoolAndGivesThemBack)
{
    RulesServer& s = start();
    s._spawnChain(&chain());
    // The level's group count of five balls and the vise behind them make six records, while the
    // ball statistic below leaves the vise out.
    ASSERT_EQ(6, s.progress().pieceCount[0]);
    EXPECT_EQ(GAME_PIECE_COUNT - 6, s.freePieceCount());
    EXPECT_EQ(5, s.score().levelStats.ballsSpawned);
    EXPECT_EQ(1, count(sounds(EV_SOUND), GS_SPAWN_SEGMENT));
    EXPECT_EQ(1, std::count(m_profile.statistics.begin(), m_profile.statistics.end(), "SphereGroups S1 1"));

    // The records as the client reads them: the vise at the head, balls
    // towards the path end, touching, the first ball at distance 0.
    const gamePiece* p = chain().head;
    ASSERT_EQ(PT_VISE, p->type);
    EXPECT_EQ(PS_VISE, p->state);
    // The first ball stands at 0 and the others follow at -32, -64, -96 and -128, which puts the
    // vise at -160.
    EXPECT_FLOAT_EQ(-5 * 2 * kR, p->distance);
    EXPECT_EQ(p, &s.pieces()[p->index]) << "chain links point into record 5";
    for (p = p->next; p; p = p->next) {
        EXPECT_GE(p->type, PT_1);
        EXPECT_LT(p->type, GAME_COLOR_COUNT) << "spawn colours come from the level's colour switches";
        EXPECT_EQ(PS_ROLLING, p->state);
        EXPECT_EQ(0, p->pathIndex);
        EXPECT_EQ(ST_DEFAULT, p->spawnType);
        EXPECT_FLOAT_EQ(p->previous->distance + 2 * kR, p->distance);
        EXPECT_FLOAT_EQ(1.0f, p->direction[0]);
        EXPECT_FLOAT_EQ(1.0f, p->scale);
        EXPECT_NEAR(4.712389f, p->heading, 1e-4f) << "a direction of +x heads 3/2 pi";
        EXPECT_TRUE(p->flags & PF1_LIVE);
        EXPECT_FALSE(p->flags & PF1_GAP_BEHIND) << "balls of a segment touch";
        EXPECT_TRUE(s.level().isColliderLinked(&s.ballCollider(p->index)));
    }
    EXPECT_EQ(0.0f, chain().tail->distance);
    EXPECT_FLOAT_EQ(0.0f, chain().tail->position[0]);
    EXPECT_TRUE(chain().tail->flags & PF1_GAP_AHEAD);
    EXPECT_TRUE(chain().head->flags & PF1_GAP_BEHIND);
    EXPECT_FALSE(chain().tail->flags & PF1_HIDDEN);
    EXPECT_TRUE(chain().head->flags & PF1_HIDDEN) << "nothing is seen before the path start";

    // Pieces still in a chain when chains are reset go back to the pool.
    s.levelScript().paths[0].flags &= ~PATH_ENTRY_ACTIVE;
    // With the path's entry no longer active, the reset spawns no new first segment. Otherwise the
    // chain would have a head again and the pool would not be full.
    s._resetChains();
    EXPECT_EQ(nullptr, chain().head);
    EXPECT_EQ(GAME_PIECE_COUNT, s.freePieceCount());
    EXPECT_EQ(0, s.progress().pieceCount[0]);
    for (int i = 0; i < GAME_PIECE_COUNT; ++i)
        EXPECT_FALSE(s.level().isColliderLinked(&s.ballCollider(i))) << i;
}

// A segment of 600 asks for more balls than there are records. Balls are taken from the path end
// backwards and the vise comes last, so it is the vise that goes without. A chain without one has
// nothing to push it and is emptied at the next step.
TEST_F(ChainRules, AFullPoolShortensTheSegmentAndAChainWithoutViseEmpties)
{
    RulesServer& s = start("", 600);
    LogText log;
    s._spawnChain(&chain());
    EXPECT_EQ(GAME_PIECE_COUNT, s.progress().pieceCount[0]);
    EXPECT_EQ(0, s.freePieceCount());
    EXPECT_EQ(GAME_PIECE_COUNT, s.score().levelStats.ballsSpawned) << "only the balls that were spawned count";
    EXPECT_NE(PT_VISE, chain().head->type) << "no record was left for the vise";
    steps(1, AM_UPDATE_CHAINS);
    EXPECT_EQ(nullptr, chain().head);
    EXPECT_EQ(GAME_PIECE_COUNT, s.freePieceCount());
    // Freeing everything once more after the chain has emptied must find no record that is still
    // linked although it was given back.
    s._freeAllGamePieces();
    EXPECT_FALSE(log.has("unlinked from dead pool"));
}

// ---- insertion ----

TEST_F(ChainRules, AShotLandsNextToTheBallItHitInOrder)
{
    // The hit ball and the side decide the new ball's place. Hitting index 2 of "VRRB" on the
    // start side puts the new ball at that ball's old 164 and moves it to 196. Beyond a gap the
    // new ball goes into the gap instead: the hit ball stays at 296 and the new one takes 296 - 32
    // = 264.
    const struct {
        const char* chain;
        int hit;  // index in the chain, head first
        int towardsStart;
        const char* order;
        int inserted;  // index of the new ball
        float distance;
        bool pushed;  // the hit ball (or the one after) moved up
        int sound;
    } cases[] = {
        {"VRRB", 2, 1, "VRGRB", 2, 100 + 2 * 2 * kR, true, GS_COLLIDE_SPHERES_MISSED},
        {"VRR|RB", 3, 1, "VRRGRB", 3, 100 + 3 * 2 * kR + 100 - 2 * kR, false, GS_COLLIDE_SPHERES_MISSED},
        {"RRB", 0, 1, "GRRB", 0, 100, true, GS_COLLIDE_SPHERES_MISSED},
        {"VRRB", 1, 0, "VRGRB", 2, 100 + 2 * 2 * kR, true, GS_COLLIDE_SPHERES_MISSED},
        {"VRRB", 3, 0, "VRRBG", 4, 100 + 4 * 2 * kR, false, GS_COLLIDE_SPHERES_MISSED},
        {"VGG", 1, 1, "VGGG", 1, 100 + 2 * kR, true, GS_COLLIDE_SPHERES_BULLET},
        {"VB", 0, 1, "VGB", 1, 100 + 2 * kR, true, GS_COLLIDE_SPHERES_MISSED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chain) + " hit " + std::to_string(c.hit));
        RulesServer& s = start();
        std::vector<gamePiece*> pieces = build(c.chain);
        gamePiece* hit = pieces[c.hit];
        const float hitBefore = hit->distance;
        gameBullet shot = {};
        shot.type = PT_2;
        shot.flight.position = {hit->position[0] + 5.0f, 40.0f};
        shot.flight.velocity = {0.0f, -1000.0f};
        const int noMatch = s.score().levelStats.shotsNoMatch;
        gamePiece* n = s._insertBullet(s.chains(), &shot, &chain(), hit, c.towardsStart, PT_2);
        ASSERT_NE(nullptr, n);
        EXPECT_EQ(c.order, order());
        int index = 0;
        for (gamePiece* p = chain().head; p && p != n; p = p->next)
            ++index;
        EXPECT_EQ(c.inserted, index);
        EXPECT_FLOAT_EQ(c.distance, n->distance);
        EXPECT_EQ(PS_INSERTING, n->state);
        EXPECT_TRUE(n->flags & PF1_NEEDS_MATCH);
        EXPECT_FLOAT_EQ(1.0f, n->insertionScale);
        EXPECT_FLOAT_EQ(shot.flight.position.x - n->position[0], n->motion[0]) << "it slides in from the shot";
        EXPECT_FLOAT_EQ(40.0f, n->motion[1]);
        EXPECT_EQ(1, s.stateCount(PS_INSERTING));
        EXPECT_TRUE(s.level().isColliderLinked(&s.ballCollider(n->index)));
        // A ball added at the tail has nothing after it, so for that case the push is not looked
        // at.
        const gamePiece* after = n->next;
        if (after) {
            // A pushed piece takes its new distance at once and gets a negative offset, by which
            // it is still drawn back and glides. When the piece after is not the hit ball, its old
            // distance is unknown here; the first comparison then holds anyway and the offset
            // alone decides.
            const bool moved =
                after->distance > (after == hit ? hitBefore : n->distance - 1000.0f) && after->distanceOffset < 0.0f;
            EXPECT_EQ(c.pushed, moved) << "pieces after the new ball glide into place";
            if (c.pushed) {
                EXPECT_FLOAT_EQ(n->distance + 2 * kR, after->distance);
            }
        }
        const std::vector<int> played = sounds(EV_SOUND);
        ASSERT_EQ(1u, played.size());
        EXPECT_EQ(c.sound, played[0]);
        // The comparison adds 1 only for the sound of a miss. The green ball next to "GG" counts
        // as a possible match, so it neither plays that sound nor raises the count.
        EXPECT_EQ(noMatch + (c.sound == GS_COLLIDE_SPHERES_MISSED), s.score().levelStats.shotsNoMatch);
        m_rules->shutdown();
        m_rules.reset();
    }
}

TEST_F(ChainRules, TheSideOfAHitFollowsThePathAndABallSlidesInUntilItsMatchTest)
{
    RulesServer& s = start();
    std::vector<gamePiece*> pieces = build("VRR");
    // Both points lie 20 units off the path and differ only in x, so the answer has to come from
    // the position along the path's direction.
    const float behind[2] = {pieces[1]->position[0] - 20.0f, 20.0f};
    const float ahead[2] = {pieces[1]->position[0] + 20.0f, 20.0f};
    EXPECT_EQ(1, s._isHitFromBehind(behind, pieces[1], kR));
    EXPECT_EQ(0, s._isHitFromBehind(ahead, pieces[1], kR));

    gameBullet shot = {};
    shot.flight.position = {pieces[2]->position[0] + 10.0f, 60.0f};
    shot.flight.velocity = {0.0f, -1000.0f};
    // The shooter's mode value serves as the speed of the slide. The shot is at x + 10 and the new
    // ball's place at x + 32, so it starts off by (-22, 60), a length of 63.9. At 6.66 units a
    // step that takes 9.6 steps, rounded up to 10.
    s.score().shooter.modeValue = 200.0f;
    gamePiece* n = s._insertBullet(s.chains(), &shot, &chain(), pieces[2], 0, PT_1);
    ASSERT_NE(nullptr, n);
    int stepsTaken = 0;
    // The bound of 100 only keeps a ball that never arrives from hanging the test; the exact count
    // is checked below.
    while (n->state == PS_INSERTING && stepsTaken < 100) {
        steps(1, AM_UPDATE_CHAINS);
        ++stepsTaken;
    }
    // 63.9 units at 200 per second: ten steps of a thirtieth.
    EXPECT_EQ(10, stepsTaken);
    EXPECT_EQ(PS_ROLLING, n->state);
    EXPECT_TRUE(n->flags2 & PF2_INSERTED);
    EXPECT_FLOAT_EQ(0.0f, n->motion[1]);
    s.addActivity(AM_UPDATE_CHAINS);
    s._testPendingMatches();
    EXPECT_EQ((std::vector<int> {3}), s.groups) << "the inserted ball completes a run of three";
}

// The hit ball belongs to the first chain while the second is passed. The refusal has to come
// without a record being lost: the pool still lacks only the three pieces that were built.
TEST_F(ChainRules, InsertionRefusesABallOfAnotherPath)
{
    RulesServer& s = start();
    std::vector<gamePiece*> pieces = build("VRR");
    gameBullet shot = {};
    LogText log;
    EXPECT_EQ(nullptr, s._insertBullet(s.chains(), &shot, &s.chains()[1], pieces[1], 1, PT_1));
    EXPECT_TRUE(log.has("gameServer_Zarvo::_insertBullet(): no chain ball to insert next to."));
    EXPECT_EQ("VRR", order());
    EXPECT_EQ(GAME_PIECE_COUNT - 3, s.freePieceCount());
}

// ---- matching ----

TEST_F(ChainRules, GroupsOfOneColourAreFound)
{
    // The result is 1 for a group that collapses, 0 for none, and -1 for a test put off, in which
    // case the piece keeps PF1_NEEDS_MATCH. In "VGRR|RB" the third R lies across the gap, so the
    // answer waits. In "VGRWBG" the wild card counts with R and with B, which makes three.
    const struct {
        const char* name;
        const char* chain;
        int tested;
        bool fromShot;
        int result;  // of _testMatch
        int collapsed;  // pieces now collapsing
        bool stillNeedsTest;
    } cases[] = {
        {"single", "VGRB", 2, true, 0, 0, false},
        {"two only", "VGRRB", 2, true, 0, 0, false},
        {"three in the middle", "VGRRRB", 3, true, 1, 3, false},
        {"at the tail end", "VGBBB", 4, true, 1, 3, false},
        {"touching the vise, not from a shot", "VRRRG", 1, false, 0, 0, false},
        {"touching the vise, from a shot", "VRRRG", 1, true, 1, 3, false},
        {"across a gap", "VGRR|RB", 3, true, -1, 0, true},
        {"wild card joins two colours", "VGRWBG", 2, true, 1, 3, false},
        {"run stops at a vise ahead", "VGRRVRRB", 2, true, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulesServer& s = start();
        std::vector<gamePiece*> pieces = build(c.chain);
        gamePiece* tested = pieces[c.tested];
        tested->flags |= PF1_NEEDS_MATCH;
        if (c.fromShot)
            tested->flags2 |= PF2_INSERTED;
        // Any value above 0 would do: the combo has to drop to 0 after a shot without a group and
        // stay at 4 in the other cases, a delayed test among them.
        s.score().levelStats.comboCounter = 4;
        EXPECT_EQ(c.result, s._testMatch(tested));
        int collapsing = 0;
        for (gamePiece* p : pieces)
            collapsing += p->state == PS_COLLAPSING;
        EXPECT_EQ(c.collapsed, collapsing);
        EXPECT_EQ(c.stillNeedsTest, (tested->flags & PF1_NEEDS_MATCH) != 0);
        if (c.result == 1) {
            EXPECT_EQ((std::vector<int> {c.collapsed}), s.groups);
        }
        EXPECT_EQ(c.result == 0 && c.fromShot ? 0 : 4, s.score().levelStats.comboCounter)
            << "a shot that makes no group ends the combo";
        m_rules->shutdown();
        m_rules.reset();
    }
}

// Two reasons for a test to wait: the run goes on across an open gap, or a neighbour has not
// reached its place yet. In both the piece stays marked, so that a later step can decide.
TEST_F(ChainRules, AGapTestWaitsUntilTheGapClosesAndABallStillSlidingInHoldsTheTest)
{
    RulesServer& s = start();
    std::vector<gamePiece*> pieces = build("VRR|RG");
    // The stopped vise holds the back part where it is, so the gap can only close by the front
    // part rolling back.
    s._setViseEffect(pieces[0], VE_DEBUG_STOP);
    gamePiece* front = pieces[3];
    int closing = 0;
    for (int i = 0; i < 60; ++i) {
        steps(1, AM_UPDATE_CHAINS | AM_GAP_CLOSE);
        closing += front->state == PS_CLOSING;
        s._testPendingMatches();
        // Stops at the first group, before further steps could change the chain. The sounds are
        // read only after the loop, so the check below covers the whole closing and not just its
        // last step.
        if (!s.groups.empty())
            break;
    }
    EXPECT_GT(closing, 0) << "the matching front part rolled back";
    EXPECT_EQ((std::vector<int> {3}), s.groups) << "the group collapses once the gap has closed";
    EXPECT_EQ(1, count(sounds(EV_SOUND), GS_COLLIDE_SPHERES_PATH));

    RulesServer& t = start();
    pieces = build("VRRRG");
    pieces[1]->flags |= PF1_NEEDS_MATCH;
    // Only the state is set. The ball already stands in its place in a run of three, so it is the
    // state alone that holds the test back.
    pieces[3]->state = PS_INSERTING;
    EXPECT_EQ(-1, t._testMatch(pieces[1])) << "a neighbour still sliding in";
    EXPECT_TRUE(pieces[1]->flags & PF1_NEEDS_MATCH);
}

// ---- movement ----

TEST_F(ChainRules, VisesRollTheirSegmentsAtTheBezierSpeedAndNewSegmentsFollow)
{
    RulesServer& s = start();
    const gameLevelScript& r = s.levelScript();
    // The speeds are reached at 0, 200, 600 and 1000 of the path's 1000 units. A vise before the
    // path start, at -50, gets the speed of the start and none beyond it.
    const struct {
        float d;
        float speed;
    } speeds[] = {{0.0f, r.viseMaxSpeed}, {200.0f, r.viseMidMaxSpeed}, {600.0f, r.viseMidMinSpeed},
        {1000.0f, r.viseMinSpeed}, {-50.0f, r.viseMaxSpeed}};
    for (const auto& c : speeds) {
        // The speed follows from the distance, so a zeroed record that stands in no chain is
        // enough to ask for it.
        gamePiece probe = {};
        probe.distance = c.d;
        EXPECT_FLOAT_EQ(c.speed, s._getViseTargetSpeed(&probe)) << c.d;
    }

    // The path is active, so the reset spawns the first segment, with its vise at the head at
    // -160.
    s._resetChains();
    gamePiece* vise = chain().head;
    ASSERT_EQ(PT_VISE, vise->type);
    const uint32_t play = AM_UPDATE_CHAINS | AM_SEGMENTS | AM_GAP_CLOSE;
    // Moves by the old speed and then accelerates. The first step leaves the vise at -160 with a
    // speed of 200 * 0.0333 = 6.66; the second moves it by 6.66 * 0.0333 = 0.22 and brings the
    // speed to 13.32.
    steps(1, play);
    EXPECT_FLOAT_EQ(200.0f * kStep, vise->speed) << "accelerates at A";
    steps(1, play);
    EXPECT_FLOAT_EQ(2 * 200.0f * kStep, vise->speed);
    EXPECT_NEAR(-5 * 2 * kR + 200.0f * kStep * kStep, vise->distance, 1e-3f) << "moves by the speed before the step";
    for (gamePiece* p = vise->next; p; p = p->next)
        EXPECT_FLOAT_EQ(p->previous->distance + 2 * kR, p->distance) << "the segment is pushed touching";

    // The target follows from the segment's front, the tail, and not from the vise. It is taken
    // before the step, as the tail moves on during it.
    const float target = s._getViseTargetSpeed(chain().tail) * 0.8f;
    steps(1, play | AM_INTRO_SPEED);
    EXPECT_FLOAT_EQ(target, vise->speed) << "intro speed jumps to the target";

    int segments = 1;
    // Drops the first segment's spawn sound, so that the one counted below belongs to the second
    // segment.
    takeClientMessages();
    for (int i = 0; i < 400 && segments < 2; ++i) {
        steps(1, play);
        segments = 0;
        for (gamePiece* p = chain().head; p; p = p->next)
            segments += p->type == PT_VISE;
    }
    EXPECT_EQ(2, segments);
    EXPECT_GE(vise->distance, r.paths[0].viseSpawnDistance) << "the next segment waits for the vise spawn distance";
    EXPECT_EQ(1, count(sounds(EV_SOUND), GS_SPAWN_SEGMENT));
    EXPECT_TRUE(vise->flags & PF1_GAP_BEHIND) << "the new segment starts apart";
}

// Two segments become one: the ball in front of the back vise reaches the vise ahead, which
// collapses, and its balls are pushed by the back vise from then on.
TEST_F(ChainRules, ASegmentThatCatchesUpDestroysTheViseAhead)
{
    RulesServer& s = start();
    std::vector<gamePiece*> pieces = build("VR|VRG");
    // The back segment's ball stands just short of the vise ahead.
    pieces[1]->distance = pieces[2]->distance - 2 * kR - 0.3f;
    pieces[0]->distance = pieces[1]->distance - 2 * kR;
    // Distances changed by hand leave the gap flags as build() set them, so they are worked out
    // again from the tail before the step reads them.
    s._updateGapFlags(pieces[4]);
    steps(1, AM_UPDATE_CHAINS | AM_GAP_CLOSE);
    EXPECT_EQ(PS_COLLAPSING, pieces[2]->state) << "the vise ahead collapses";
    EXPECT_EQ(1, count(sounds(EV_SOUND), GS_COLLAPSE_SCARAB));
    EXPECT_EQ(1, std::count(m_profile.statistics.begin(), m_profile.statistics.end(), "SphereGroups S3 1"));
    EXPECT_TRUE(pieces[3]->flags2 & PF2_NO_MATCH) << "the ball beyond cannot start a group this step";
    for (int i = 0; i < 40 && (pieces[3]->flags2 & PF2_NO_MATCH); ++i)
        steps(1, AM_UPDATE_CHAINS | AM_GAP_CLOSE);
    EXPECT_FALSE(pieces[3]->flags2 & PF2_NO_MATCH) << "a later rolling step clears it";
    EXPECT_EQ("VRRG", order()) << "one segment behind one vise";
}

// A vise whose balls were matched away is a reward: it is counted as destroyed and drops gems. One
// whose last ball went into the hole has to stay and earn nothing, which PF2_FOLLOWS_SWALLOWED on
// the vise keeps apart from the first case.
TEST_F(ChainRules, AViseWithNoBallAheadIsDestroyedUnlessItFollowsASwallowedBall)
{
    RulesServer& s = start();
    build("V");
    steps(1, AM_UPDATE_CHAINS | AM_VISE_REWARD);
    EXPECT_EQ(1, s.score().levelStats.visesDestroyed);
    EXPECT_EQ(1, s.gems);
    EXPECT_EQ(1, std::count(m_profile.statistics.begin(), m_profile.statistics.end(), "SphereGroups S2 1"));
    // The first step collapses the vise; it takes one more for the record to leave the chain.
    steps(1, AM_UPDATE_CHAINS);
    EXPECT_EQ(nullptr, chain().head);

    RulesServer& t = start();
    std::vector<gamePiece*> pieces = build("VR", 1000.0f - 2 * kR);
    pieces[1]->distance = 1000.0f;
    steps(1, AM_UPDATE_CHAINS | AM_SWALLOW | AM_VISE_REWARD);
    EXPECT_EQ(PS_REMOVED, pieces[1]->state) << "the hole swallowed the ball";
    EXPECT_TRUE(pieces[0]->flags2 & PF2_FOLLOWS_SWALLOWED);
    steps(2, AM_UPDATE_CHAINS | AM_SWALLOW | AM_VISE_REWARD);
    EXPECT_EQ("V", order());
    EXPECT_EQ(PS_VISE, chain().head->state) << "the vise that pushed it in stays";
    EXPECT_EQ(0, t.score().levelStats.visesDestroyed);
}

TEST_F(ChainRules, AChainReachingThePathEndLosesTheLevelUnlessHeldBack)
{
    const struct {
        const char* name;
        int effect;
        int insertingState;
        bool loses;
    } cases[] = {
        {"rolling", VE_NORMAL, -1, true},
        {"vise reversing", VE_REVERSE, -1, false},
        {"a ball sliding in", VE_NORMAL, PS_INSERTING, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulesServer& s = start();
        // The four pieces start at 905, so the last ball stands at 1001, one unit past the end.
        // Each case is over the line from the start, and only the vise's effect or the sliding
        // ball can hold the loss back.
        std::vector<gamePiece*> pieces = build("VRGB", 1000.0f - 3 * 2 * kR + 1.0f);
        s._setViseEffect(pieces[0], c.effect);
        if (c.insertingState >= 0)
            pieces[2]->state = c.insertingState;
        steps(1, AM_UPDATE_CHAINS | AM_LOSE_TEST);
        // A frame of zero length gives the server the chance to change its state without anything
        // moving on.
        ASSERT_EQ(1, s.updateFrame(0.0f));
        EXPECT_EQ(c.loses, s.isInState("Server_LevelLosing"));
        m_rules->shutdown();
        m_rules.reset();
    }
}

TEST_F(ChainRules, TheLevelIsWonWhenEveryActiveChainIsEmptyAndDoneSpawning)
{
    RulesServer& s = start();
    // Enough destroyed balls fill the level's progress. The empty chain then gets no new segment
    // although segments are switched on, is marked as done spawning, and the win test can pass.
    s.score().levelStats.ballsDestroyed = 100;
    steps(1, AM_UPDATE_CHAINS | AM_SEGMENTS | AM_WIN_TEST);
    EXPECT_TRUE(chain().flags & CF_SPAWN_DONE);
    EXPECT_FLOAT_EQ(1.0f, s.score().levelStats.progress);
    ASSERT_EQ(1, s.updateFrame(0.0f));
    EXPECT_TRUE(s.isInState("Server_LevelWin"));
}

TEST_F(ChainRules, TheFoulDrainDrivesEveryViseIntoTheHole)
{
    RulesServer& s = start();
    // Two segments with a gap between them, to show that the drain reaches the vise further along
    // as well as the one at the head.
    std::vector<gamePiece*> pieces = build("VRR|VG");
    s._drainChains();
    EXPECT_EQ(VE_LOSING, pieces[0]->viseEffect);
    EXPECT_EQ(VE_LOSING, pieces[3]->viseEffect);
    EXPECT_FLOAT_EQ(1000.0f, pieces[3]->targetSpeed);
}

TEST_F(ChainRules, ReverseRunsOutAndTheViseReturnsToNormal)
{
    RulesServer& s = start();
    std::vector<gamePiece*> pieces = build("VRR", 300.0f);
    pieces[0]->speed = 50.0f;
    s._setViseEffect(pieces[0], VE_REVERSE);
    EXPECT_FLOAT_EQ(0.0f, pieces[0]->speed) << "the reverse starts from rest";
    const float tailBefore = chain().tail->distance;
    // A third of a second, enough to see the pull. The 100 steps further down are another 3.3 s,
    // past the 3 s that the effect lasts.
    steps(10, AM_UPDATE_CHAINS);
    EXPECT_LT(chain().tail->distance, tailBefore) << "the segment is pulled back";
    steps(100, AM_UPDATE_CHAINS);
    EXPECT_EQ(VE_NORMAL, pieces[0]->viseEffect) << "after 3 s at its target it stops, then rolls on";
    EXPECT_FLOAT_EQ(pieces[1]->distance + 2 * kR, pieces[2]->distance);
}

// ---- warnings ----

TEST_F(ChainRules, HeartbeatsComeFasterNearTheHoleAndTheWarningSoundHoldsItsState)
{
    RulesServer& s = start();
    // The vise stands at 169 and its ball at 201, one unit inside the last 800 units before the
    // path end, where the warnings begin.
    std::vector<gamePiece*> pieces = build("VR", 1000.0f - 800.0f + 1.0f - 2 * kR);
    takeClientMessages();
    s._updateWarnings();
    std::vector<ClientMessage> sent = takeClientMessages();
    ASSERT_EQ(2u, sent.size()) << "the first heartbeat comes at once";
    EXPECT_EQ(EV_PATH_WARNING, sent[0].type);
    EXPECT_EQ(0, sent[0].b);
    EXPECT_EQ(GS_WARNING_HEARTBEAT, sent[1].a);
    EXPECT_EQ(CF_DANGER | CF_WARNING_SENT, chain().flags & (CF_DANGER | CF_WARNING_SENT));

    // About 5 s apart just past the line.
    int frames = 0;
    // Each pass empties the queue, so the loop ends with the very step that sounds the next beat.
    // That is expected after about 150 steps.
    do {
        s._updateWarnings();
        ++frames;
    } while (count(sounds(EV_SOUND), GS_WARNING_HEARTBEAT) == 0 && frames < 1000);
    EXPECT_NEAR(5.0f, frames * kStep, 0.1f);

    // 0.5 s at the path end, once the beat that was due has come.
    pieces[1]->distance = 1000.0f;
    frames = 0;
    do {
        s._updateWarnings();
        ++frames;
    } while (count(sounds(EV_SOUND), GS_WARNING_HEARTBEAT) == 0 && frames < 1000);
    // Counts afresh from the beat just heard, so that the whole interval is measured with the ball
    // at the path end: 0.5 s, about 15 steps.
    frames = 0;
    do {
        s._updateWarnings();
        ++frames;
    } while (count(sounds(EV_SOUND), GS_WARNING_HEARTBEAT) == 0 && frames < 1000);
    EXPECT_NEAR(0.5f, frames * kStep, 2 * kStep);
    EXPECT_TRUE(s.warningSoundOn) << "the danger outlasted the hold time";

    // A danger that ends and returns within the hold time changes nothing.
    s.warningHoldTimer = 3.5f;
    pieces[1]->distance = 100.0f;
    // Thirty steps are 1 s out of danger and leave part of the 3.5 s hold. The 120 steps back in
    // danger are 4 s, so the hold runs out meanwhile, and by then the danger is there again.
    for (int i = 0; i < 30; ++i)
        s._updateWarnings();
    pieces[1]->distance = 1000.0f;
    takeClientMessages();
    for (int i = 0; i < 120; ++i)
        s._updateWarnings();
    EXPECT_EQ(0, count(sounds(EV_SOUND_STOP), GS_WARNING));
    EXPECT_TRUE(s.warningSoundOn);
    // A danger that ends stops the sound once the hold time has run out.
    pieces[1]->distance = 100.0f;
    s.warningHoldTimer = 1.0f;
    int stopped = -1;
    for (int i = 0; i < 60 && stopped < 0; ++i) {
        s._updateWarnings();
        if (count(sounds(EV_SOUND_STOP), GS_WARNING))
            stopped = i;
    }
    // The step index counts from 0, hence the + 1. Thirty steps make 0.999 s, just short of the
    // hold, so a stop on the 31st, at 1.03 s, has to pass too.
    EXPECT_NEAR(1.0f, (stopped + 1) * kStep, 0.05f);
    EXPECT_FALSE(s.warningSoundOn);
    EXPECT_FALSE(chain().flags & CF_DANGER);
}

// ---- scorpion and bonus run ----

TEST_F(ChainRules, AScorpionEatsTenBallsOrAViseAndItself)
{
    // The long chain has balls to spare, so the limit of ten ends the scorpion's run before it
    // reaches the vise. In the short one it eats both balls and then meets the vise, which goes
    // with it.
    const struct {
        const char* chain;
        int eaten;
        bool viseDestroyed;
    } cases[] = {{"VRRRRRRRRRRRRS", 10, false}, {"VRRS", 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain);
        RulesServer& s = start();
        std::vector<gamePiece*> pieces = build(c.chain, 300.0f);
        s._setViseEffect(pieces[0], VE_DEBUG_STOP);
        gamePiece* scorpion = pieces.back();
        for (int i = 0; i < 60 && scorpion->state == PS_SCORPION; ++i)
            steps(1, AM_UPDATE_CHAINS | AM_POWERUP_EFFECTS);
        // Collapsed, and perhaps already back in the pool.
        auto gone = [](const gamePiece* p) { return p->state == PS_COLLAPSING || p->state == PS_FREE; };
        EXPECT_TRUE(gone(scorpion));
        // The scorpion's record may already be free here. It can still be read because records
        // stay in the server's own table, and the counter keeps its value until the record is used
        // again.
        EXPECT_EQ(c.eaten, scorpion->counter);
        EXPECT_EQ(c.viseDestroyed, gone(pieces[0]));
        EXPECT_EQ(c.viseDestroyed ? 1 : 0, s.gems);
        m_rules->shutdown();
        m_rules.reset();
    }
}

TEST_F(ChainRules, TheBonusRunLaysFlaresBackFromTheHoleAndScoresThem)
{
    RulesServer& s = start();
    s.progress().bonusCursor = 0;
    s._runBonusPath();
    gamePiece* vise = chain().head;
    ASSERT_NE(nullptr, vise);
    EXPECT_EQ(PS_REVERSE_VISE, vise->state);
    EXPECT_FLOAT_EQ(1000.0f - kR, vise->distance);
    // Sets where the run back from the hole ends. From 984 to 500 are 484 units, and at 33.3 a
    // step the vise passes the point on the 15th step.
    chain().collapsePoint = 500.0f;
    int frames = 0;
    while (s.bonusFlares.empty() && frames < 100) {
        s._advanceBonusRun();
        ++frames;
    }
    EXPECT_EQ(15, frames) << "runs back at 1000 units per second";
    // Flares every 24 units from the hole down to where the vise last stood.
    ASSERT_EQ(1u, s.bonusFlares.size());
    // After 14 steps the vise stands at 984 - 466.2 = 517.8. Flares at 1000, 976 and so on down to
    // 520 make 21; the next, at 496, would lie beyond it.
    EXPECT_EQ(21, s.bonusFlares[0]);
    EXPECT_EQ(1, s.powerups) << "the 20th flare drops the mode's own reward";
    EXPECT_EQ(1, count(sounds(EV_SOUND), GS_COLLAPSE_BONUS_SCARAB));
    for (int i = 0; i < 20; ++i)
        s._advanceBonusRun();
    EXPECT_EQ(nullptr, chain().head) << "flares play their eight frames and go";
    EXPECT_EQ(GAME_PIECE_COUNT, s.freePieceCount());
}

// ---- waves ----

// Chains stepped without segments (a win or losing state, a bonus level's
// play) with every chain empty: only a bonus level runs its waves, and one
// without a spawn sequence is a single wave.
TEST_F(ChainRules, OnlyBonusLevelsRunWavesAndEveryBonusLevelEnds)
{
    const std::string twoWaves =
        "SpawnSequence\n{\n   Wave_1\n   {\n      Path_1\n      {\n         ViseGroupCount = 2\n"
        "      }\n   }\n   Wave_2\n   {\n      Path_1\n      {\n         ViseGroupCount = 3\n"
        "      }\n   }\n}\n";
    const struct {
        const char* name;
        std::string extra;
        // After the first and after the second empty field.
        const char* first;
        const char* second;
    } cases[] = {
        {"normal level with waves", twoWaves, "", ""},
        {"bonus level without waves", "BonusLevel = true\n", "bonus win", "bonus win"},
        {"bonus level with waves", "BonusLevel = true\n" + twoWaves, "wave 2", "bonus win"},
    };
    for (const auto& c : cases) {
        // The chain starts empty, so the first pass has nothing to remove and tests the end of the
        // first wave. The second removes what that brought in, which is the second wave in the
        // last case.
        RulesServer& s = start(c.extra);
        std::string seen[2];
        for (std::string& result : seen) {
            while (chain().head)
                s._removePiece(&chain(), chain().head);
            // Leaves AM_SEGMENTS out, so a new head in the chain can only come from the next wave
            // and not from ordinary spawning.
            steps(1, AM_UPDATE_CHAINS);
            setTestMask(0);
            ASSERT_EQ(1, s.updateFrame(0.0f));
            if (s.isInState("Server_BonusWin"))
                result = "bonus win";
            else if (chain().head)
                result = "wave " + std::to_string(s.progress().currentWave + 1);
        }
        EXPECT_EQ(c.first, seen[0]) << c.name;
        EXPECT_EQ(c.second, seen[1]) << c.name;
    }
}

// ---- damaged values ----

TEST_F(ChainRules, DamagedCountsAndIndicesAreRefused)
{
    RulesServer& s = start("SpawnSequence\n{\n   Wave_1\n   {\n      Path_1\n      {\n         ViseGroupCount = 2\n"
                           "      }\n   }\n}\n");
    ASSERT_EQ(0, s.progress().currentWave);
    LogText log;
    // A refused size spawns no balls, but the vise still comes, which is why the chain reads "V"
    // afterwards.
    s.levelScript().waves[0].segmentSize[0] = -7;
    s._spawnChain(&chain());
    EXPECT_TRUE(log.has("gameServer_Zarvo::_spawnChain(): segment size -7 refused."));
    EXPECT_EQ("V", order());

    // A chain outside the server's own array is refused before it is touched, so its head stays
    // null.
    gameChain foreign = {};
    s._spawnChain(&foreign);
    EXPECT_TRUE(log.has("gameServer_Zarvo::_spawnChain(): not a chain of this server."));
    EXPECT_EQ(nullptr, foreign.head);

    s._setViseEffect(chain().head, 42);
    EXPECT_TRUE(log.has("gameServer_Zarvo::_setViseEffect(): effect 42 refused."));
    EXPECT_EQ(VE_NORMAL, chain().head->viseEffect);

    s.progress().currentWave = 9;  // past the table: the default size
    s.levelScript().viseGroupCount = 1;
    s.levelScript().difficulty.spawnStreakRange = 0;
    s.progress().lastSpawnColor = 2;
    // With wave 9 outside the table the level's own group count of 1 applies: one ball and its
    // vise, two pieces. The streak range of 0 set above must not stop the ball from getting a
    // colour.
    s._resetChains();
    ASSERT_EQ(2u, order().size());
    ASSERT_EQ(PT_VISE, chain().head->type);
    chain().head->next->type = 77;  // a damaged type is not counted
    chain().head->nextEffect = 99;  // nor a damaged follower taken
    steps(3, AM_UPDATE_CHAINS | AM_INTRO_SPEED);
    EXPECT_TRUE(log.has("gameServer_Zarvo::_setViseEffect(): effect 99 refused."));
    EXPECT_EQ(VE_NORMAL, chain().head->viseEffect);
    // The only ball has the damaged type and a vise has no colour, so the presence of each colour
    // must be 0.
    for (int t = 0; t < GAME_COLOR_COUNT; ++t)
        EXPECT_EQ(0, s.typePresence(t)) << t;
}

// Pins the order of the fields and not their exact offsets, so padding and the pointer size may
// differ between platforms. Moving a field in either record means moving it in these lists too.
TEST(ChainRecords, ChainAndPieceFieldsLieInTheProtocolOrder)
{
    const size_t chainFields[] = {offsetof(gameChain, pathIndex), offsetof(gameChain, spawnBookkeeping),
        offsetof(gameChain, stateCounters), offsetof(gameChain, chainCount), offsetof(gameChain, collapsePoint),
        offsetof(gameChain, flags), offsetof(gameChain, head), offsetof(gameChain, tail)};
    const size_t pieceFields[] = {offsetof(gamePiece, index), offsetof(gamePiece, type), offsetof(gamePiece, state),
        offsetof(gamePiece, pathIndex), offsetof(gamePiece, spawnType), offsetof(gamePiece, distance),
        offsetof(gamePiece, distanceOffset), offsetof(gamePiece, position), offsetof(gamePiece, direction),
        offsetof(gamePiece, motion), offsetof(gamePiece, previousPosition), offsetof(gamePiece, scale),
        offsetof(gamePiece, insertionScale), offsetof(gamePiece, speed), offsetof(gamePiece, heading),
        offsetof(gamePiece, rollAngle), offsetof(gamePiece, lastDistances), offsetof(gamePiece, lastContact),
        offsetof(gamePiece, hiddenDepth), offsetof(gamePiece, counter), offsetof(gamePiece, viseEffect),
        offsetof(gamePiece, nextEffect), offsetof(gamePiece, effectTimer), offsetof(gamePiece, effectDuration),
        offsetof(gamePiece, acceleration), offsetof(gamePiece, targetSpeed), offsetof(gamePiece, flags),
        offsetof(gamePiece, flags2), offsetof(gamePiece, flags3), offsetof(gamePiece, next),
        offsetof(gamePiece, previous)};
    // Compares each field with the one before it, so a failure names the first field that is out
    // of order by its index in the list.
    for (size_t i = 1; i < sizeof(chainFields) / sizeof(chainFields[0]); ++i)
        EXPECT_LT(chainFields[i - 1], chainFields[i]) << "chain field " << i;
    for (size_t i = 1; i < sizeof(pieceFields) / sizeof(pieceFields[0]); ++i)
        EXPECT_LT(pieceFields[i - 1], pieceFields[i]) << "piece field " << i;
    EXPECT_EQ(12u * sizeof(int32_t), sizeof(gameChain::stateCounters));
    EXPECT_EQ(sizeof(void*), sizeof(gamePiece::next)) << "pointers stay pointer-sized";
}

}  // namespace
