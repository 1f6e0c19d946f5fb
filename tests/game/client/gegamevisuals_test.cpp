// Per-frame behaviour of the play-field visuals against hand-made records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxsprite.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/random.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/enenginelink.h"
#include "engine/runtime/profile.h"
#include "engine/scene/objeffectitem.h"
#include "game/client/gegamebullet.h"
#include "game/client/gegamecollapse.h"
#include "game/client/gegamepiece.h"
#include "game/client/gegameshooter.h"
#include "game/shared/devicemetrics.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemessage.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/gfx/spriteart.h"
#include "tests/engine/scene/effectfiles.h"
#include "tests/engine/scene/scenefixture.h"
#include "tests/game/client/fieldfixture.h"

namespace {

// The game's settings class as far as the play field reads it.
class tsGameSettings : public AppProfile {
public:
    // Each type needs its own static objType, and getType has to return it, or an instance would
    // pass for a plain AppProfile.
    static objType s_type;
    objType* getType() const override { return &s_type; }
    int32_t aimMode = 1;
};
// Hangs the type under AppProfile's and maps the property AimMode onto the member by its offset.
// The 1 here and the member's initialiser have to agree.
objType tsGameSettings::s_type("tsGameSettings", &AppProfile::s_type, objCreate<tsGameSettings>,
    [](objType* t) { t->addInt("AimMode", OBJ_OFFSET(tsGameSettings, aimMode), 1); });

// Filled by recordServer in posting order. SetUp clears it and some tests clear it again midway,
// so an index counts from the last clear.
std::vector<std::pair<int, float>> g_posted;
// The float travels as raw bits in an integer argument. Narrowing to 32 bits first drops whatever
// the wider intptr_t holds above them: -1.0f is 0xBF800000, which may arrive sign-extended, and
// the low half is still the same float. memcpy then reinterprets the bits without breaking the
// aliasing rules.
void recordServer(int type, int, intptr_t b, void*, void*, int)
{
    const uint32_t bits = static_cast<uint32_t>(b);
    float value;
    memcpy(&value, &bits, sizeof(value));
    g_posted.push_back({type, value});
}
void ignoreClients(int, int, intptr_t, void*, void*, int) { }
// Server route first, client route second. It has static storage because s_setRoutes is handed a
// pointer to it, and TearDown takes the routes out again.
const enEngineLink::Routes kRoutes = {recordServer, ignoreClients};

// Client 0 of a running engine, whose profile holds the game's settings.
class VisualsTest : public SceneTest {
protected:
    // Done in the constructor so that the host is in place before SceneTest::SetUp runs. m_engine
    // is already built when this body executes.
    VisualsTest() { m_host = &m_engine; }
    void SetUp() override
    {
        SceneTest::SetUp();
        // A fatal assertion inside the base SetUp only returns from that function, so its failure
        // has to be checked here before going on.
        ASSERT_FALSE(HasFatalFailure());
        RecordingDriver::get().imageTextures = true;
        m_settings = m_engine.addSettings<tsGameSettings>(0);
        ASSERT_NE(nullptr, m_settings);
        // The visuals' tables are static and outlive a test, so they are shut down both before and
        // after each one to keep one test's entries out of the next. geGameCollapse is not in this
        // list, which is why the collapse test that writes s_effects saves and restores them
        // itself.
        geGamePiece::s_shutdown();
        geGameBullet::s_shutdown();
        geGamePowerup::s_shutdown();
        geGameScore::s_shutdown();
        geGameShooter::s_shutdown();
        // 5 is the lowest level at which reflections show, as the detail test's table has it, so
        // tests start with both shadows and reflections allowed.
        m_settings->m_detailLevel = 5;
        enEngineLink::s_setRoutes(&kRoutes);
        g_posted.clear();
        // Parent of everything make() creates, so it has to exist before a test body runs.
        m_root = static_cast<objScene*>(Object::create("Root", "tsClientRoot", 0, 1, nullptr));
        ASSERT_NE(nullptr, m_root);
        // Effects draw from a generator of their own, so both are seeded to make a run repeatable.
        randomSeed(77);
        randomSeed(77, objEffectItem::s_random());
    }
    void TearDown() override
    {
        // gtest calls TearDown even when SetUp stopped at a failed assertion, so the root may
        // still be null here.
        if (m_root)
            m_root->stopAllEffects(1, 1, 1);
        // The scene goes while the routes and the resource tables are still in place; those are
        // taken down after it.
        delete m_root;
        enEngineLink::s_setRoutes(nullptr);
        geGamePiece::s_shutdown();
        geGameBullet::s_shutdown();
        geGamePowerup::s_shutdown();
        geGameScore::s_shutdown();
        geGameShooter::s_shutdown();
        SceneTest::TearDown();
    }
    // The cast is unchecked: className must name V or a type derived from it. The object becomes a
    // child of m_root.
    template <class V> V* make(const char* className)
    {
        return static_cast<V*>(Object::create(nullptr, className, 0, 1, m_root));
    }
    // An effect file of one step lasting seconds (-1 forever).
    std::string timed(const char* name, float seconds)
    {
        // The name serves as file name and as item name, so two effects in one test need different
        // names. A duration of 0.2 is written as "0.200000".
        return writeFile(
            std::string(name) + ".ofx", effect(item("tsStep", name, "Duration = " + std::to_string(seconds) + "\n")));
    }
    // Pinned, as the classes hold their effects.
    int32_t acquire(const std::string& path) { return objScene::s_acquireEffect(("cache:" + path).c_str()); }

    tsEngineHost m_engine;
    tsGameSettings* m_settings = nullptr;
    objScene* m_root = nullptr;
};

// Fields not set here are zero, so BF_LOADED is the only flag and the bullet starts out not in
// flight.
gameBullet loadedBullet(int type, float reloadFraction)
{
    gameBullet b {};
    b.type = type;
    b.flags = BF_LOADED;
    b.reloadFraction = reloadFraction;
    return b;
}

// A ball that counts the times its nodes are torn down.
class tsCountingPiece : public geGamePiece {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    // Counts first, then forwards to the base, so the real teardown still happens and the node
    // checks stay meaningful.
    void removeFromSceneGraph() override
    {
        ++teardowns;
        geGamePiece::removeFromSceneGraph();
    }
    int teardowns = 0;
};
objType tsCountingPiece::s_type("tsCountingPiece", &geGamePiece::s_type, objCreate<tsCountingPiece>);

// Also false when the node does not exist, so a test that means "hidden" must first make sure that
// the node is there.
bool nodeVisible(int32_t node)
{
    const gfxSceneNode* n = gfxSubsystem::s_instance()->sceneGraph()->node(node);
    return n && (n->flags & GFX_NODE_VISIBLE);
}

// A live ball at full size, with index 4 giving the name Ball_4. The scales have to be set because
// the zeroed record would leave them at 0, and without PF1_LIVE the visual would drop its nodes.
gamePiece ball(int type, float x)
{
    gamePiece p {};
    p.index = 4;
    p.type = type;
    p.spawnType = ST_DEFAULT;
    p.flags = PF1_LIVE;
    p.scale = 1.0f;
    p.insertionScale = 1.0f;
    p.position[0] = x;
    return p;
}

}  // namespace

// ---- balls ----

TEST_F(VisualsTest, ABallRollsItsFramesBackwardsTwoTurnsPerRevolution)
{
    geGamePiece::Resource& red = geGamePiece::s_resources[ST_DEFAULT][PT_1];
    red.sphere = 100;
    red.frames = 16;
    // 32 frames per revolution, about 5.09 per radian, so the 16-frame strip runs through twice in
    // one turn.
    red.framesPerRadian = 16.0f * 2.0f / 6.2831855f;
    gamePiece record = ball(PT_1, 10.0f);
    geGamePiece* v = make<geGamePiece>("geGamePiece");
    v->bindData(&record);
    EXPECT_STREQ("Ball_4", v->getName());

    // The frame is the angle times 32 frames per turn, counted down and wrapped at 16. 1/32 turn
    // is one step back from 0, so 15; 0.25 is 8 steps, so 8; 0.5 is 16 steps, back to 0; 0.75 is
    // 24 steps, so 8 again.
    const struct {
        float turns;  // of the ball
        int frame;
    } cases[] = {{0.0f, 0}, {1.0f / 32.0f, 15}, {0.25f, 8}, {0.5f, 0}, {0.75f, 8}};
    for (const auto& c : cases) {
        record.rollAngle = c.turns * 6.2831855f;
        v->update(0.1f);
        EXPECT_EQ(c.frame, v->spriteRef(geGamePiece::SPHERE)->frame) << c.turns;
    }
    EXPECT_EQ(1, v->isVisualShown(geGamePiece::SPHERE));

    m_settings->getProfile()->setClient(-1);  // no profile: nothing animates that frame
    // An eighth of a turn is 4 steps back and would show frame 12. The 8 left over from the last
    // case proves that the frame was not touched.
    record.rollAngle = 0.25f * 6.2831855f / 2.0f;
    v->update(0.1f);
    EXPECT_EQ(8, v->spriteRef(geGamePiece::SPHERE)->frame);
}

TEST_F(VisualsTest, DetailLevelDecidesShadowsAndReflections)
{
    geGamePiece::Resource& blue = geGamePiece::s_resources[ST_DEFAULT][PT_3];
    blue.sphere = 100;
    blue.shadow = 101;
    blue.reflect = 102;
    blue.frames = 1;
    gamePiece record = ball(PT_3, 0.0f);
    record.flags2 = PF2_REFLECTIONS;
    geGamePiece* v = make<geGamePiece>("geGamePiece");
    v->bindData(&record);
    // Shadows start at level 1 and reflections at 5. The rows sit on both sides of each threshold,
    // and 9 shows that higher levels keep both.
    const struct {
        int detail;
        int shadow, reflection;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {4, 1, 0}, {5, 1, 1}, {9, 1, 1}};
    for (const auto& c : cases) {
        m_settings->m_detailLevel = c.detail;
        v->update(0.1f);
        EXPECT_EQ(c.shadow, v->isVisualShown(geGamePiece::SHADOW)) << c.detail;
        EXPECT_EQ(c.reflection, v->isVisualShown(geGamePiece::REFLECT)) << c.detail;
    }
    record.flags2 = 0;
    v->update(0.1f);
    EXPECT_EQ(0, v->isVisualShown(geGamePiece::REFLECT)) << "only balls whose record asks for it";

    // A bonus-set ball without a bonus shadow takes the default one.
    geGamePiece::s_resources[ST_BONUS_BALLS][PT_3].sphere = 200;
    record.spawnType = ST_BONUS_BALLS;
    v->update(0.1f);
    EXPECT_EQ(200, v->spriteRef(geGamePiece::SPHERE)->sprite);
    EXPECT_EQ(101, v->spriteRef(geGamePiece::SHADOW)->sprite);
    EXPECT_EQ(ST_BONUS_BALLS, v->lastSet());
}

TEST_F(VisualsTest, AHiddenBallDarkensAndLosesItsReflection)
{
    geGamePiece::Resource& green = geGamePiece::s_resources[ST_DEFAULT][PT_4];
    green.sphere = 100;
    green.frames = 1;
    gamePiece record = ball(PT_4, 0.0f);
    geGamePiece* v = make<geGamePiece>("geGamePiece");
    v->bindData(&record);
    v->update(0.1f);
    EXPECT_STREQ("Normal", v->getStateName());

    record.flags |= PF1_HIDDEN;
    // At full depth the sphere's colour is halved while its alpha stays 1, so the ball darkens
    // without turning transparent; only the reflection fades out.
    record.hiddenDepth = 1.0f;
    v->update(0.1f);
    EXPECT_STREQ("Hidden", v->getStateName());
    EXPECT_FLOAT_EQ(0.5f, v->sphereColour()[0]);
    EXPECT_FLOAT_EQ(1.0f, v->sphereColour()[3]);
    EXPECT_FLOAT_EQ(0.0f, v->reflectColour()[3]);

    // hiddenDepth is left at 1, so the full colour coming back shows that the flag decides, not
    // the depth alone.
    record.flags &= ~PF1_HIDDEN;
    v->update(0.1f);
    EXPECT_FLOAT_EQ(1.0f, v->sphereColour()[0]);
    EXPECT_STREQ("Normal", v->getStateName());
}

TEST_F(VisualsTest, ADeadBallIsTornDownOnceNotEveryFrame)
{
    geGamePiece::Resource& red = geGamePiece::s_resources[ST_DEFAULT][PT_1];
    red.sphere = 100;
    red.frames = 1;
    gamePiece record = ball(PT_1, 0.0f);
    tsCountingPiece* v = make<tsCountingPiece>("tsCountingPiece");
    v->bindData(&record);
    v->update(0.1f);
    ASSERT_NE(-1, v->slot(geGamePiece::SPHERE)->node) << "a live ball has its nodes";

    // One way for a ball to stop being shown. Captureless lambdas convert to this plain function
    // pointer.
    struct Case {
        const char* what;
        void (*kill)(gamePiece& record, geGamePiece* v);
    };
    const Case cases[] = {
        {"dies", [](gamePiece& r, geGamePiece*) { r.flags &= ~PF1_LIVE; }},
        {"its type is cleared", [](gamePiece& r, geGamePiece*) { r.type = -1; }},
        {"is unbound", [](gamePiece&, geGamePiece* p) { p->bindData(nullptr); }},
    };
    for (const Case& c : cases) {
        // Restores a live record and binds it again, which the case that unbinds makes necessary
        // for whatever follows it.
        record = ball(PT_1, 0.0f);
        v->bindData(&record);
        v->update(0.1f);
        ASSERT_NE(-1, v->slot(geGamePiece::SPHERE)->node) << c.what;
        c.kill(record, v);
        // Read after the kill, so the one teardown expected has to come from the updates. A visual
        // that tore down on each dead frame would reach before + 5.
        const int before = v->teardowns;
        for (int frame = 0; frame < 5; ++frame)
            v->update(0.1f);
        EXPECT_EQ(before + 1, v->teardowns) << c.what;
        EXPECT_EQ(-1, v->slot(geGamePiece::SPHERE)->node) << c.what;
        EXPECT_EQ(-1, v->getSceneNode()) << c.what;

        // Its parent's attach gives the dead ball nodes again: gone the next frame.
        m_root->attachSceneNodes(-1);
        ASSERT_NE(-1, v->getSceneNode()) << c.what;
        // Read after the attach, so the count again covers only the updates: new nodes call for
        // exactly one more teardown.
        const int attached = v->teardowns;
        for (int frame = 0; frame < 3; ++frame)
            v->update(0.1f);
        EXPECT_EQ(attached + 1, v->teardowns) << c.what;
        EXPECT_EQ(-1, v->getSceneNode()) << c.what;
        EXPECT_EQ(-1, v->slot(geGamePiece::SPHERE)->node) << c.what;
    }
}

TEST_F(VisualsTest, ABallIsCentredScaledAndTurnedAtItsPathPosition)
{
    geGamePiece::Resource& red = geGamePiece::s_resources[ST_DEFAULT][PT_1];
    red.sphere = 100;
    red.frames = 1;
    red.size[0] = red.size[1] = 40.0f;
    // Both scales are globals shared with other tests, so they are put back at the end.
    const float spriteScale = deviceSpriteScale, artScale = deviceArtScale;
    deviceSpriteScale = 0.5f;
    deviceArtScale = 1.0f;
    gamePiece record = ball(PT_1, 100.0f);
    record.position[1] = 50.0f;
    // Position 100 plus this offset gives x = 103. The 40-unit sprite at scale 0.5 is 20 wide, so
    // its corner is 10 less: 93 across and 40 down. With no turn, m[0] is the plain scale 0.5; a
    // half turn would make it -0.5.
    record.motion[0] = 3.0f;
    record.heading = -3.14159265f;  // heading + pi: not turned
    geGamePiece* v = make<geGamePiece>("geGamePiece");
    v->bindData(&record);
    v->update(0.1f);
    const float* m = v->sphereWorld();
    // The sprite's top-left corner lands half its scaled size up and left of the ball.
    EXPECT_NEAR(103.0f - 10.0f, m[12], 1e-3f);
    EXPECT_NEAR(50.0f - 10.0f, m[13], 1e-3f);
    EXPECT_NEAR(0.5f, m[0], 1e-4f);
    EXPECT_FLOAT_EQ(103.0f, v->position()[0]) << "the display offset is added";
    deviceSpriteScale = spriteScale;
    deviceArtScale = artScale;
}

TEST_F(VisualsTest, AViseRunsItsSpeedStateAndRollsBackWhenItStops)
{
    tsSpriteSheet vise(48.0f, 48.0f);
    // The order matters, since the test checks sub-animations by index: Reverse is 1, Normal 2,
    // Stop 4.
    for (const char* name : {"Reverse", "Normal", "Slow", "Stop"})
        vise.addSubAnim(name, 16);
    ASSERT_NE(-1, vise.load(m_dir, "vise"));
    geGamePiece::Resource& r = geGamePiece::s_resources[ST_DEFAULT][PT_VISE];
    r.sphere = vise.art.handle;
    r.frames = 1;
    // One strip per revolution here, where the rolling ball above has two, so a quarter turn is 4
    // frames.
    r.framesPerRadian = 16.0f / 6.2831855f;
    // Endless effects, so one that stops playing was ended by the visual and did not just run out.
    const int32_t normal = acquire(timed("normal", -1.0f));
    const int32_t reverse = acquire(timed("reverse", -1.0f));
    geGamePiece::s_viseEffects[VE_NORMAL] = normal;
    geGamePiece::s_viseEffects[VE_REVERSE] = reverse;

    gamePiece record = ball(PT_VISE, 0.0f);
    record.speed = 80.0f;
    record.viseEffect = VE_NORMAL;
    geGamePiece* v = make<geGamePiece>("geGamePiece");
    v->bindData(&record);
    gfxSpriteRef* ref = v->spriteRef(geGamePiece::SPHERE);
    // A zero-length update picks the state and starts its effect without advancing the animation.
    v->update(0.0f);
    EXPECT_EQ(2, ref->subAnim) << "Normal";
    EXPECT_EQ(1, v->isEffectHandlePlaying(normal, 0));
    // A frame lasts about 0.0167 s at speed 80, so 0.05 s makes 3 frames.
    v->update(0.05f);  // a frame every 0.0333 * 40 / 80 s
    EXPECT_EQ(3, ref->frame);

    // Stopped: the reverse roll starts from a roll angle of 0.
    record.speed = 0.0f;
    // Any value other than 0 would do: it makes the visual's write through the bound record
    // visible.
    record.rollAngle = 2.0f;
    v->update(0.0f);
    EXPECT_EQ(1, ref->subAnim) << "Reverse";
    EXPECT_FLOAT_EQ(0.0f, record.rollAngle) << "written back when the reverse starts";
    EXPECT_EQ(1, v->isEffectHandlePlaying(reverse, 0));
    EXPECT_EQ(0, v->isEffectHandlePlaying(normal, 0)) << "the normal effect is ending";
    // A quarter turn back is 16 * 0.25 = 4 frames into the reverse strip.
    record.rollAngle = -6.2831855f * 0.25f;  // rolled back a quarter turn
    v->update(0.0f);
    EXPECT_EQ(4, ref->frame);

    // Moving again: the reverse runs down to its first frame before Normal resumes.
    record.speed = 80.0f;
    // An eighth of a turn back is frame 2, so the reverse still has frames to run down and Normal
    // has to wait.
    record.rollAngle = -6.2831855f * 0.125f;
    v->update(0.0f);
    EXPECT_EQ(1, ref->subAnim);
    EXPECT_EQ(2, ref->frame);
    // Half a turn back would be frame 8, above the 2 now showing. The frame must not climb, and it
    // ends at 0; only the update after that switches to Normal.
    record.rollAngle = -6.2831855f * 0.5f;  // further back is not shown: it only runs down
    v->update(0.0f);
    EXPECT_EQ(0, ref->frame);
    v->update(0.0f);
    EXPECT_EQ(2, ref->subAnim) << "Normal again";

    // Stop state: a frame every 0.0333 s whatever the speed.
    record.viseEffect = VE_STOP;
    v->update(0.0f);
    EXPECT_EQ(4, ref->subAnim);
    const int32_t from = ref->frame;
    // 0.07 s at 0.0333 s a frame is 2 whole frames. The Normal rule at the same speed of 80 would
    // give 4, so the two states cannot be confused.
    v->update(0.07f);
    EXPECT_EQ((from + 2) % 16, ref->frame);

    // The sprite sheet is a local and gone before TearDown, so effects, table entries and the
    // visual are all dropped here while it still exists.
    v->stopAllEffects(0, 1, 1);
    geGamePiece::s_viseEffects[VE_NORMAL] = geGamePiece::s_viseEffects[VE_REVERSE] = -1;
    r.sphere = -1;
    delete v;
}

// ---- bullets ----

TEST_F(VisualsTest, ABulletFadesInStepsBackwardsAndHandsBackItsStopRequest)
{
    const int32_t idle = acquire(timed("glow", 0.2f));
    ASSERT_GE(idle, 0);
    geGameBullet::Resource& red = geGameBullet::s_resources[PT_1];
    red = geGameBullet::Resource {100, {36, 36}, 16, idle};
    gameBullet record = loadedBullet(PT_1, 0.0f);
    geGameBullet* v = make<geGameBullet>("geGameBullet");
    v->bindData(2, &record);
    EXPECT_STREQ("Bullet_2", v->getName());

    v->update(0.1f);
    EXPECT_EQ(0, v->isVisualShown(0)) << "alpha 0 and not in flight: hidden though typed";
    // The reload fraction is used directly as alpha, so 0.5 makes the bullet half transparent and
    // therefore shown.
    record.reloadFraction = 0.5f;
    v->update(0.0f);
    EXPECT_EQ(1, v->isVisualShown(0));
    EXPECT_FLOAT_EQ(0.5f, v->colour()[3]);
    EXPECT_EQ(1, v->reversed());
    EXPECT_GE(v->frameDuration(), 0.0333f);
    EXPECT_LE(v->frameDuration(), 0.1f);
    EXPECT_EQ(1, v->countEffectTag("BulletIdle", 0));

    // The frame duration varies between bullets, within the range checked above, so the step is
    // taken from the bullet itself. One and a half durations lie midway between the first and
    // second step, and one step back from 0 wraps to 15 of 16.
    const float d = v->frameDuration();
    v->update(d * 1.5f);
    EXPECT_EQ(15, v->spriteRef(0)->frame) << "one frame back from 0";

    // The visual acts on this flag and clears it in the record, so the request works once and the
    // game can raise it again.
    record.flags |= BF_SPENT;
    v->update(0.0f);
    EXPECT_EQ(0, record.flags & BF_SPENT) << "the request is handled and cleared";
    EXPECT_EQ(0, v->countEffectTag("BulletIdle", 0));
    // 0.3 s outlasts the 0.2 s glow, so nothing of the old effect is left to be counted.
    v->update(0.3f);
    EXPECT_EQ(0, v->countEffectTag("BulletIdle", 1)) << "it comes back only with a new type";
    // Both types share one effect handle, so it is the change of type that restarts the glow, not
    // a change of effect.
    record.type = PT_2;
    geGameBullet::s_resources[PT_2] = geGameBullet::Resource {101, {36, 36}, 16, idle};
    v->update(0.0f);
    EXPECT_EQ(1, v->countEffectTag("BulletIdle", 0));
    v->stopAllEffects(0, 1, 1);
    // The entries go back to -1 before the release, so no table slot is left holding a released
    // handle.
    geGameBullet::s_resources[PT_1].idle = geGameBullet::s_resources[PT_2].idle = -1;
    objScene::s_releaseEffect(idle);
}

TEST_F(VisualsTest, ABulletFlashesOnceEachTimeItLeavesTheShooter)
{
    const int32_t flash = acquire(timed("flash", 0.1f));
    ASSERT_GE(flash, 0);
    geGameBullet::s_resources[PT_1] = geGameBullet::Resource {100, {36, 36}, 16, -1};
    geGameBullet::s_launchEffect = flash;
    gameBullet record = loadedBullet(PT_1, 1.0f);
    geGameBullet* v = make<geGameBullet>("geGameBullet");
    v->bindData(0, &record);

    v->update(1.0f / 60.0f);
    EXPECT_EQ(0, v->countEffectTag("BulletLaunch", 1)) << "loaded, not fired";
    record.flags |= BF_IN_FLIGHT;
    v->update(1.0f / 60.0f);
    EXPECT_EQ(1, v->countEffectTag("BulletLaunch", 0)) << "fired";
    // Ten frames at 1/60 s are about 0.167 s, longer than the 0.1 s flash. A visual that restarted
    // it while in flight would still have one playing.
    for (int frame = 0; frame < 10; ++frame)
        v->update(1.0f / 60.0f);
    EXPECT_EQ(0, v->countEffectTag("BulletLaunch", 1)) << "once per shot, not per frame in flight";

    // Landed, reloaded with another type, fired again.
    record.flags = BF_LOADED;
    record.type = PT_2;
    geGameBullet::s_resources[PT_2] = geGameBullet::Resource {101, {36, 36}, 16, -1};
    v->update(1.0f / 60.0f);
    EXPECT_EQ(0, v->countEffectTag("BulletLaunch", 1));
    record.flags |= BF_IN_FLIGHT;
    v->update(1.0f / 60.0f);
    EXPECT_EQ(1, v->countEffectTag("BulletLaunch", 0));
    v->stopAllEffects(0, 1, 1);
    geGameBullet::s_launchEffect = -1;
    objScene::s_releaseEffect(flash);
}

// ---- collapses and powerups ----

TEST_F(VisualsTest, APowerupIsReleasedOnceItsEffectsHaveEnded)
{
    const int32_t idle = acquire(timed("spin", 0.2f));
    const int32_t caught = acquire(timed("catch", 0.3f));
    geGamePowerup::s_idle[PU_SLOW] = idle;
    geGamePowerup::s_catch[PU_SLOW] = caught;
    gamePowerup record {};
    record.type = PU_SLOW;
    record.flags = PUF_LIVE;
    geGamePowerup* v = make<geGamePowerup>("geGamePowerup");
    v->bindData(1, &record);
    v->update(0.1f);
    EXPECT_EQ(1, v->countEffectTag("PupIdle", 0));

    // Falls out: released as soon as the idle effect has gone.
    record.flags |= PUF_FROZEN;
    int frames = 0;
    // The visual itself clears PUF_LIVE in the record. The cap of 20 frames turns a powerup that
    // is never released into a failed check instead of an endless loop.
    while ((record.flags & PUF_LIVE) && frames < 20) {
        v->update(0.1f);
        ++frames;
    }
    EXPECT_EQ(0, record.flags & PUF_LIVE);
    EXPECT_LE(frames, 3);
    v->update(0.1f);

    // Caught: the catch effect plays and holds the entry until it ends.
    record.flags = PUF_LIVE;
    v->update(0.1f);
    record.flags |= PUF_FROZEN | PUF_CAUGHT;
    frames = 0;
    while ((record.flags & PUF_LIVE) && frames < 20) {
        v->update(0.1f);
        // Looked at after the first update only, because later in the loop the catch effect may
        // already have ended.
        if (frames == 0) {
            EXPECT_EQ(1, v->countEffectTag("PupCatch", 0));
        }
        ++frames;
    }
    EXPECT_EQ(0, record.flags & PUF_LIVE);
    EXPECT_GE(frames, 3) << "held while the 0.3 s catch plays";
    EXPECT_EQ(0, v->catchPlayed());
    v->stopAllEffects(0, 1, 1);
    geGamePowerup::s_idle[PU_SLOW] = geGamePowerup::s_catch[PU_SLOW] = -1;
    objScene::s_releaseEffect(idle);
    objScene::s_releaseEffect(caught);
}

TEST_F(VisualsTest, ACollapseThatChangesTypeKeepsTheOldBurstBesideTheNew)
{
    // Each burst lasts 0.5 s and the test runs only 0.2 s, so neither can end by itself before
    // they are counted.
    const int32_t burst = acquire(timed("burst", 0.5f));
    const int32_t other = acquire(timed("other", 0.5f));
    const int32_t saved[2] = {geGameCollapse::s_effects[PT_1], geGameCollapse::s_effects[PT_2]};
    geGameCollapse::s_effects[PT_1] = burst;
    geGameCollapse::s_effects[PT_2] = other;
    gameCollapse record {};
    record.type = PT_1;
    record.flags = RF_LIVE;
    geGameCollapse* v = make<geGameCollapse>("geGameCollapse");
    v->bindData(0, &record);
    v->update(0.1f);
    record.type = PT_2;
    v->update(0.1f);
    // Old and new burst carry the same tag, so 2 means that the type change started one without
    // ending the other. The entry stays live throughout.
    EXPECT_EQ(2, v->countEffectTag("Collapses", 0));
    EXPECT_NE(0, record.flags & RF_LIVE);
    v->stopAllEffects(0, 1, 1);
    geGameCollapse::s_effects[PT_1] = saved[0];
    geGameCollapse::s_effects[PT_2] = saved[1];
    objScene::s_releaseEffect(burst);
    objScene::s_releaseEffect(other);
}

TEST_F(VisualsTest, ADeadCollapseHidesEveryNewNodeItIsGiven)
{
    gameCollapse record {};
    record.type = -1;
    geGameCollapse* v = make<geGameCollapse>("geGameCollapse");
    v->bindData(0, &record);
    for (int round = 0; round < 3; ++round) {
        // Nodes made anew, as a dialog shown again makes them.
        m_root->attachSceneNodes(-1);
        // Fetched anew each round, since the attach may hand out a different node. The visual must
        // hide this one as well and not rely on having hidden an earlier one.
        const int32_t node = v->getSceneNode();
        ASSERT_NE(-1, node) << round;
        EXPECT_TRUE(nodeVisible(node)) << "a new node starts visible, round " << round;
        v->update(0.1f);
        EXPECT_FALSE(nodeVisible(node)) << round;
        v->update(0.1f);
        EXPECT_FALSE(nodeVisible(node)) << round;
    }
    // Comes alive and dies again on the same node.
    record.type = PT_1;
    record.flags = RF_LIVE;
    v->update(0.1f);
    const int32_t node = v->getSceneNode();
    EXPECT_TRUE(nodeVisible(node));
    // Only the flags are cleared and the type stays PT_1, so losing RF_LIVE is enough to hide the
    // node.
    record.flags = 0;
    v->update(0.1f);
    EXPECT_FALSE(nodeVisible(node));
}

// ---- score texts ----

TEST_F(VisualsTest, AScoreTextShrinksAwayOverTheLastQuarterOfItsLife)
{
    // A font without glyphs and a line height of 28.
    tsSpriteSheet font(10.0f, 28.0f);
    ASSERT_NE(-1, font.load(m_dir, "score"));
    geGameScore::s_fonts[PT_1] = font.art.handle;
    // The line height is measured from the font sheet, whose cells are 28 high, and is what
    // offsets the lines further down.
    geGameScore::s_lineHeights[PT_1] = geObjectVisual::s_fontLineHeight(font.art.handle);
    EXPECT_FLOAT_EQ(28.0f, geGameScore::s_lineHeights[PT_1]);
    geGameScore::s_colours[PT_1][0] = 0.25f;
    gameScoreText record {};
    record.kind = PT_1;
    record.flags = RF_LIVE;
    record.position[0] = 200.0f;
    record.position[1] = 100.0f;
    const char* text = "+30";
    // The text is stored as 32-bit character codes. The zeroed record supplies the terminator, so
    // "+30" counts as 3 characters.
    for (int i = 0; text[i]; ++i)
        record.text[i] = static_cast<uint32_t>(text[i]);
    geGameScore* v = make<geGameScore>("geGameScore");
    v->bindData(3, &record);
    // Full size up to 0.75 of the life, then (1 - life) / 0.25: at 0.875 that is 0.5. The age
    // comes from the record and not from the update's time step. Even at scale 0 the text still
    // counts as shown.
    const struct {
        float life;
        float scale;
    } cases[] = {{0.1f, 1.0f}, {0.75f, 1.0f}, {0.875f, 0.5f}, {1.0f, 0.0f}};
    for (const auto& c : cases) {
        record.age = c.life;
        v->update(0.1f);
        EXPECT_FLOAT_EQ(c.scale, v->scale()[0]) << c.life;
        EXPECT_EQ(1, v->isVisualShown(0));
    }
    EXPECT_FLOAT_EQ(0.25f, v->textColour()[0]) << "the type's colour";
    EXPECT_EQ(3, v->textDesc(0)->charCount);

    // The baseline case: position 100 plus 1 * 28 gives 128.
    record.line = 1;
    record.age = 0.0f;
    v->update(0.1f);
    EXPECT_FLOAT_EQ(128.0f, v->textDesc(0)->glyphs[0].y) << "line 1 is one line height lower";
    record.flags = 0;
    v->update(0.1f);
    EXPECT_EQ(0, v->isVisualShown(0));
    // The visual is deleted and the table entry cleared while the local font sheet still exists.
    delete v;
    geGameScore::s_fonts[PT_1] = -1;
}

// ---- shooter ----

TEST_F(VisualsTest, TheShooterLeansWithItsSpeedAndFadesItsColours)
{
    geGameShooter::Resources& r = geGameShooter::s_res;
    r.bodyFrames = 9;
    // The two speeds map onto the first and last of the 9 body frames: (speed + 100) / 200 * 8, so
    // standing still is frame 4 and speeds beyond the range stay at the end frames, as 500 does at
    // 8.
    r.velocity[0] = -100.0f;
    r.velocity[1] = 100.0f;
    // With a smoothing of one frame the lean settles in a single update, so each case can be
    // checked without waiting.
    r.smoothingFrames = 1.0f;
    r.colorLerpDelay = 0.5f;
    r.reticleColours[PT_3][0] = 0.0f;
    r.reticleColours[PT_3][1] = 0.0f;
    r.reticleColours[PT_3][2] = 1.0f;
    gameShooter record {};
    // A zeroed type would be 0, which is not the -1 that stands for no ball.
    for (gameBullet& b : record.bullets)
        b.type = -1;
    record.nextBall.type = -1;
    record.mode = 2;
    geGameShooter* v = make<geGameShooter>("geGameShooter");
    v->bindData(0, &record);
    EXPECT_STREQ("Player_0", v->getName());

    const struct {
        float speed;
        int frame;
    } lean[] = {{0.0f, 4}, {100.0f, 8}, {500.0f, 8}, {-100.0f, 0}};
    for (const auto& c : lean) {
        record.pathSpeed = c.speed;
        v->update(0.0f);
        EXPECT_EQ(c.frame, v->spriteRef(geGameShooter::BODY)->frame) << c.speed;
    }
    EXPECT_EQ(-1, v->spriteRef(geGameShooter::FOOT)->sprite) << "no next ball: the fallback foot";

    // A new current ball fades the reticle to its colour over 0.5 s of play.
    record.pathSpeed = 0.0f;
    record.bullets[0].type = PT_3;
    // This update notices the new ball and starts the fade without using up time. 0.25 s is then
    // half of the 0.5 s: red is halfway from 1 to 0, while blue is 1 at both ends.
    v->update(0.0f);
    v->update(0.25f);
    EXPECT_NEAR(0.5f, v->reticleColour()[0], 1e-4f);
    EXPECT_NEAR(1.0f, v->reticleColour()[2], 1e-4f);
    v->update(0.25f);
    EXPECT_NEAR(0.0f, v->reticleColour()[0], 1e-4f);
    EXPECT_FLOAT_EQ(1.0f, v->reticleColour()[3]);

    // Reticles show with AimMode 1 in the active modes only.
    const struct {
        int aim, mode, reticles;
    } shown[] = {{1, 2, 1}, {1, 0, 0}, {0, 3, 0}, {2, 4, 0}};
    for (const auto& c : shown) {
        m_settings->aimMode = c.aim;
        record.mode = c.mode;
        v->update(0.0f);
        EXPECT_EQ(c.reticles, v->isVisualShown(geGameShooter::RETICLE)) << c.aim << " " << c.mode;
    }
}

TEST_F(VisualsTest, TheShootersTriggersPostTheirSlideEveryFrameUnlessAutoplay)
{
    gameShooter record {};
    record.nextBall.type = -1;
    geGameShooter* v = make<geGameShooter>("geGameShooter");
    v->bindData(0, &record);
    // The trigger callbacks are static and take the visual as an argument, so they are called
    // directly here. A left slide is stored negative and the two add up: 0.8 - 0.3 = 0.5. Storing
    // posts nothing; the two messages come from the two updates.
    EXPECT_EQ(1, geGameShooter::s_onSlideLeft(0, v, nullptr, 0.3f));
    EXPECT_EQ(1, geGameShooter::s_onSlideRight(0, v, nullptr, 0.8f));
    v->update(0.0f);
    v->update(0.0f);
    ASSERT_EQ(2u, g_posted.size());
    EXPECT_EQ(MSG_AIM_OFFSET, g_posted[0].first);
    EXPECT_FLOAT_EQ(0.5f, g_posted[1].second);

    g_posted.clear();
    // Moves post at once without waiting for an update: -1 when pressed and 0 when let go, so the
    // server learns of the stop as well.
    EXPECT_EQ(1, geGameShooter::s_onMoveLeft(0, v, nullptr, 1));
    EXPECT_EQ(1, geGameShooter::s_onMoveLeft(0, v, nullptr, 0));
    ASSERT_EQ(2u, g_posted.size());
    EXPECT_EQ(MSG_AIM_MOVE, g_posted[0].first);
    EXPECT_FLOAT_EQ(-1.0f, g_posted[0].second);
    EXPECT_FLOAT_EQ(0.0f, g_posted[1].second);
    EXPECT_EQ(0, geGameShooter::s_onSwap(0, v, nullptr, 1)) << "nothing to swap";

    g_posted.clear();
    // Autoplay silences both the move axis callback and the update's slide message, yet the slide
    // is still stored in the visual.
    m_settings->m_autoplay = true;
    EXPECT_EQ(1, geGameShooter::s_onSlideLeft(0, v, nullptr, 1.0f)) << "slides are still stored";
    EXPECT_FLOAT_EQ(-1.0f, v->slideLeft());
    geGameShooter::s_onMoveAxis(0, v, nullptr, 0.5f, 0.0f);
    v->update(0.0f);
    EXPECT_TRUE(g_posted.empty());
}
