// The play-field visuals bound to the records of a real game server.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/input/inpcontext.h"
#include "engine/platform/gvfileiter.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/enmessagehandler.h"
#include "game/client/gegamebullet.h"
#include "game/client/gegamecollapse.h"
#include "game/client/gegamepiece.h"
#include "game/client/gegameprofile.h"
#include "game/client/gegameshooter.h"
#include "game/client/uigameframe.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/scene/effectfiles.h"
#include "tests/engine/ui/uienginehost.h"
#include "tests/game/client/fieldfixture.h"
#include "tests/game/server/playfixture.h"

// The visuals run on client 0 of a running engine, whose profile holds the
// settings, beside the fixture's server.
class PlayFieldTest : public PlayTest {
protected:
    void SetUp() override
    {
        PlayTest::SetUp();
        // A fatal failure in the base's SetUp returns only from that function, so it is checked
        // here before more is built on it.
        ASSERT_FALSE(HasFatalFailure());
        RecordingDriver::install();
        ASSERT_EQ(1, m_engine.start(nullptr));
        m_settings = m_engine.addSettings<AppProfile>(0);
        ASSERT_NE(nullptr, m_settings);
        m_settings->m_detailLevel = 5;
        // The visuals keep resources and effects in static members, which outlive a test. Clearing
        // them here gives each test the same start whatever ran before it.
        geGamePiece::s_shutdown();
        geGameCollapse::s_shutdown();
        geGameBullet::s_shutdown();
        geGameShooter::s_shutdown();
        m_root = static_cast<objScene*>(Object::create("Root", "tsClientRoot", 0, 1, nullptr));
        ASSERT_NE(nullptr, m_root);
    }

    void TearDown() override
    {
        // The root takes the visuals with it, so it goes first, while the static resources and the
        // server's records they are bound to still exist.
        delete m_root;
        geGameCollapse::s_shutdown();
        geGamePiece::s_shutdown();
        // The server goes before the engine, which takes the file layer down with it.
        if (m_play)
            m_play->shutdown();
        m_play.reset();
        m_engine.stop();
        PlayTest::TearDown();
    }

    // As PlayTest::start, but the visuals are bound from the records the
    // server publishes when it starts.
    PlayServer& startBound()
    {
        writeLineLevel();
        m_play.reset(new PlayServer(stateScript()));
        attachServer(*m_play);
        // Each user message carries a block's DB_ index in a and its address, as an integer, in b.
        // Other messages are taken from the queue and dropped.
        for (const ClientMessage& m : takeClientMessages())
            if (m.type == EN_MSG_USER)
                m_blocks[m.a] = reinterpret_cast<void*>(m.b);
        PlayServer& s = *m_play;
        // EXPECT and not ASSERT: the function returns a reference, and gtest's ASSERT macros need
        // a function returning void.
        EXPECT_EQ(1, s._loadDifficulty(0));
        s.progress().stage = 1;
        EXPECT_EQ(1, s._loadLevelScripts("level_1_1.lvl", s.levelScript()));
        // Set after the level scripts are loaded into the same structure, so the load cannot
        // overwrite these values.
        s.levelScript().difficulty.minCollapseCount = 3;
        s.levelScript().tuning.viseSpeedFactor = 0.0f;
        // Differs from the 1024 the shooter test passes to pushInput(), so that test can tell that
        // the width was written.
        s.score().shooter.aimWidth = 640.0f;
        s.progress().frameTime = kStep;
        // A fixed seed makes the server's random choices repeat from run to run.
        randomSeed(4242);
        return s;
    }

    // The objects are children of m_root, which deletes them; the returned pointers are only
    // borrowed. The cast is unchecked, so className has to name V or a class derived from it.
    template <class V> std::vector<V*> make(const char* className, int count)
    {
        std::vector<V*> out;
        for (int i = 0; i < count; ++i)
            out.push_back(static_cast<V*>(Object::create(nullptr, className, 0, 1, m_root)));
        return out;
    }

    // Messages the client posted, handled as the server's update does.
    void serve(uint32_t mask)
    {
        // The mask is set before the dispatch, so messages are handled under the same activity as
        // the step that follows.
        m_play->setActivity(mask);
        m_play->dispatchMessages();
        steps(1, mask);
    }

    // One frame: the server's step, then the client's visuals on its frame time.
    void frame(uint32_t mask)
    {
        steps(1, mask);
        // The visuals get the time the server's step used, not a time of their own, so both sides
        // advance together.
        m_root->update(m_play->progress().frameTime);
    }

    tsEngineHost m_engine;
    AppProfile* m_settings = nullptr;
    objScene* m_root = nullptr;
    // Indexed by the DB_ values and filled by startBound(); a block that was not published stays
    // null. The pointers lead into the server's own memory and must not be used once m_play is
    // reset.
    void* m_blocks[DB_COUNT] = {};
};

TEST_F(PlayFieldTest, PiecesFollowTheirChainRecords)
{
    startBound();
    ASSERT_NE(nullptr, m_blocks[DB_PIECES]) << "the server published its piece pool";
    gamePiece* records = static_cast<gamePiece*>(m_blocks[DB_PIECES]);
    // One visual for each slot of the pool, bound by index, so a record the server brings to life
    // at any time already has its visual.
    std::vector<geGamePiece*> balls = make<geGamePiece>("geGamePiece", GAME_PIECE_COUNT);
    for (int i = 0; i < GAME_PIECE_COUNT; ++i)
        balls[i]->bindData(&records[i]);
    // Binding names the visual after its record: index 7 gives "Ball_7".
    EXPECT_STREQ("Ball_7", balls[7]->getName());

    std::vector<gamePiece*> built = build("RRGBBV", 200.0f);
    // Every live record is drawn where the server puts it, frame after frame.
    auto check = [&]() {
        int live = 0;
        for (int i = 0; i < GAME_PIECE_COUNT; ++i) {
            const gamePiece& r = records[i];
            geGamePiece* v = balls[i];
            // A free record, or one with a negative type, must leave its visual at type -1. For
            // the others the drawn place is position plus motion on each axis, not position alone.
            if (!(r.flags & PF1_LIVE) || r.type < 0) {
                EXPECT_EQ(-1, v->lastType()) << i;
                continue;
            }
            ++live;
            EXPECT_EQ(r.type, v->lastType()) << i;
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(r.position[k] + r.motion[k], v->position()[k]) << "ball " << i << " axis " << k;
        }
        return live;
    };
    m_root->update(kStep);
    // "RRGBBV" makes six balls, so exactly six records are live. The loop below leaves the count
    // open and checks only that the visuals agree with the records.
    EXPECT_EQ(6, check());
    for (int f = 0; f < 20; ++f) {
        frame(AM_UPDATE_CHAINS | AM_GAP_CLOSE);
        check();
    }

    // The server frees a ball: its visual forgets it at the next frame.
    gamePiece* first = built[0];
    // The twenty frames may have changed this record, so it is first made live and drawn once;
    // clearing the flag is then a real change from live to free. Only the visuals are updated
    // here, so no server step touches the flag in between.
    first->flags |= PF1_LIVE;
    m_root->update(kStep);
    first->flags &= ~PF1_LIVE;
    m_root->update(kStep);
    EXPECT_EQ(-1, balls[first->index]->lastType());
    EXPECT_EQ(0, balls[first->index]->isVisualShown(geGamePiece::SPHERE));
}

TEST_F(PlayFieldTest, ACollapseHandsItsSlotBackWhenItsEffectEnds)
{
    startBound();
    const std::string fx = write("burst.ofx", effect(item("tsStep", "Burst", "Duration = 0.2\n")));
    const std::string cls = write("collapse.gvf", "CollapseEffectFiles\n{\n   PT_1 = \"" + fx + "\"\n}\n");
    // The files form a chain: vars.gvf names collapse.gvf, which gives PT_1 the effect burst.ofx,
    // lasting 0.2 s. The variables are loaded before s_init(), which looks the effects up.
    const std::string vars = write("vars.gvf", "global GAME_GE_GAME_COLLAPSE = ~" + cls + "\n");
    GVFileIter data(vars.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, data.load(0));
    ASSERT_TRUE(geGameCollapse::s_init());
    ASSERT_GE(geGameCollapse::s_effects[PT_1], 0);
    EXPECT_EQ(-1, geGameCollapse::s_effects[PT_2]) << "a missing key is no failure";

    gameCollapse* records = static_cast<gameCollapse*>(m_blocks[DB_COLLAPSES]);
    ASSERT_NE(nullptr, records);
    std::vector<geGameCollapse*> bursts = make<geGameCollapse>("geGameCollapse", GAME_COLLAPSE_COUNT);
    for (int i = 0; i < GAME_COLLAPSE_COUNT; ++i)
        bursts[i]->bindData(i, &records[i]);

    std::vector<gamePiece*> chain = build("RGB", 300.0f);
    // The collapsed ball has to be of type PT_1, the one type given an effect here; without an
    // effect the slot would be freed on the first frame.
    m_play->_collapsePiece(chain[0]);
    ASSERT_EQ(1, m_play->progress().liveCollapses);
    gameCollapse* live = nullptr;
    for (int i = 0; i < GAME_COLLAPSE_COUNT; ++i)
        if (records[i].flags & RF_LIVE)
            live = &records[i];
    ASSERT_NE(nullptr, live);
    const int slot = live->index;

    int frames = 0;
    // The limit of 60 ends the loop even if the slot is never released; the range check below then
    // reports it.
    while ((live->flags & RF_LIVE) && frames < 60) {
        // The visual goes first: when its effect is over, its update clears RF_LIVE in the record,
        // and _updateCollapses() then lets the server count the slot as free.
        m_root->update(kStep);
        m_play->_updateCollapses();
        ++frames;
        if (frames == 1) {
            EXPECT_EQ(1, bursts[slot]->countEffectTag("Collapses", 0)) << "the burst plays while the slot is held";
        }
    }
    // A range and not an exact count, because 0.2 s need not fall on a whole number of steps; an
    // immediate or a much delayed release still fails.
    EXPECT_GE(frames, 5) << "the slot is held while the effect runs (0.2 s)";
    EXPECT_LE(frames, 8);
    EXPECT_EQ(0, m_play->progress().liveCollapses) << "the server took the slot back";
    EXPECT_FLOAT_EQ(chain[0]->position[0], bursts[slot]->position()[0]);

    // A type without an effect frees its slot on its first frame; the slot is reused.
    const float at[3] = {10.0f, 20.0f, 0.0f};
    gameCollapse* again = m_play->_newCollapse(at, PT_3);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(slot, again->index) << "the freed slot is reused";
    m_root->update(kStep);
    EXPECT_EQ(0, again->flags & RF_LIVE);
    m_root->deleteChildren();
}

TEST_F(PlayFieldTest, TheShootersInputContextPostsAimAndFireToTheServer)
{
    PlayServer& s = startBound();
    geGameShooter* shooter = make<geGameShooter>("geGameShooter", 1)[0];
    shooter->bindData(0, static_cast<gameShooter*>(m_blocks[DB_SHOOTER]));
    EXPECT_STREQ("Player_0", shooter->getName());
    // The published block is the server's own shooter record, not a copy, so what the visual
    // writes there is seen by the server at once.
    EXPECT_EQ(&s.score().shooter, m_blocks[DB_SHOOTER]);
    EXPECT_EQ(1, shooter->pushInput(1024.0f, 768.0f));
    EXPECT_FLOAT_EQ(1024.0f, s.score().shooter.aimWidth) << "the frame width goes to the record";

    inpContext* context = geGameShooter::s_inputContext();
    // The context is static and shared, so it is emptied before declare() fills it; find() then
    // sees no items left from elsewhere.
    context->clearItems();
    context->declare();
    // An item holds its first binding itself and further ones in a linked list. Name and binding
    // text must both match, since one action may have several bindings, as Swap does with Ctrl and
    // Shift.
    auto find = [&](const char* name, const char* binding) -> inpItem* {
        for (inpItem* i = context->items(); i; i = i->next)
            if (strcmp(i->name, name) == 0)
                for (inpBinding* b = &i->binding; b; b = b->next)
                    if (strcmp(b->text, binding) == 0)
                        return i;
        return nullptr;
    };
    inpItem* fire = find("Fire", "Mouse.ButtonLeft");
    inpItem* move = find("Move", "Mouse.Axis");
    inpItem* left = find("MoveLeft", "Keyboard.Left");
    ASSERT_NE(nullptr, fire);
    ASSERT_NE(nullptr, move);
    ASSERT_NE(nullptr, left);
    for (const char* modified : {"Keyboard.Ctrl+Mouse.ButtonLeft", "Keyboard.Shift+Mouse.ButtonLeft"})
        EXPECT_NE(nullptr, find("Swap", modified)) << modified << " does not swap";

    // The shooter is loaded and the cursor sets the aim; the next server step reads both.
    s.setShooterMode(0, 2);
    // Loading takes a number of steps, so the loop stops as soon as the shooter can fire, or after
    // 40 frames; the assertion below tells the two apart.
    for (int i = 0; i < 40 && !gameShooterCanFire(s.score().shooter); ++i)
        frame(AM_SHOOTER | AM_RELOAD | AM_FIRE_ALLOWED | AM_SWAP_ALLOWED);
    ASSERT_TRUE(gameShooterCanFire(s.score().shooter));
    // The axis value is converted on its way: 0.25 here arrives as an aimPosition of 0.75. It is
    // checked after serve(), which dispatches what the handler posted.
    move->handler.axis(0, shooter, move, 0.25f, 0.0f);
    serve(AM_FIRE_ALLOWED);
    EXPECT_FLOAT_EQ(0.75f, s.score().shooter.aimPosition) << "the aim reached the server";

    const int queued = s.queuedCount();
    EXPECT_EQ(1, fire->handler.button(0, shooter, fire, 1));
    EXPECT_EQ(queued + 1, s.queuedCount()) << "the click is queued for the server";
    serve(AM_SHOOTER | AM_FIRE_ALLOWED);
    EXPECT_EQ(0, s.queuedCount());

    // Autoplay: the handlers post nothing.
    m_settings->m_autoplay = true;
    takeClientMessages();
    const float before = s.score().shooter.aimPosition;
    move->handler.axis(0, shooter, move, 0.9f, 0.0f);
    // The return value does not tell whether something was posted: under autoplay the move handler
    // still returns 1, while the fire handler returns 0. The queue count is the real check.
    EXPECT_EQ(1, left->handler.button(0, shooter, left, 1));
    EXPECT_EQ(0, fire->handler.button(0, shooter, fire, 1));
    EXPECT_EQ(0, s.queuedCount()) << "autoplay: nothing is posted";
    serve(AM_SHOOTER);
    // The 0.9 sent above differs from the earlier 0.25, so an aim message that slipped through
    // would show as a changed position.
    EXPECT_FLOAT_EQ(before, s.score().shooter.aimPosition);
    m_settings->m_autoplay = false;

    // Undoes pushInput() while the shooter still exists; the static context outlives the shooter
    // deleted below.
    shooter->popInput();
    EXPECT_EQ(0, shooter->isInputBound());
    context->clearItems();
    m_root->deleteChildren();
}

TEST_F(PlayFieldTest, TheGameFrameRunsItsSubtreeOnTheServersFrameTime)
{
    uiGameFrame* gameFrame = static_cast<uiGameFrame*>(Object::create("GameFrame", "uiGameFrame", 0, 1, m_root));
    ASSERT_NE(nullptr, gameFrame);
    geGamePiece* ball = static_cast<geGamePiece*>(Object::create("Ball", "geGamePiece", 0, 1, gameFrame));
    ASSERT_NE(nullptr, ball);
    // A wild card of ten frames steps every 1/30 s of play time.
    geGamePiece::Resource& wild = geGamePiece::s_resources[ST_DEFAULT][PT_WILD_CARD];
    wild.sphere = 1234;
    wild.frames = 10;
    // This test starts no server: the record is a local variable, so the ball bound to it has to
    // be deleted before the function returns.
    gamePiece record {};
    record.index = 3;
    record.type = PT_WILD_CARD;
    record.spawnType = ST_DEFAULT;
    record.flags = PF1_LIVE;
    record.scale = 1.0f;
    record.position[0] = 40.0f;
    ball->bindData(&record);

    gameFrame->setNextUpdateTime(0.0f);
    m_root->update(0.1f);
    // Read after a first update, and later frames are compared with it, so the test does not
    // depend on which frame the card starts at.
    const int32_t start = ball->spriteRef(geGamePiece::SPHERE)->frame;
    for (int i = 0; i < 5; ++i)
        m_root->update(0.25f);  // the client hands over no frame time: paused
    EXPECT_EQ(start, ball->spriteRef(geGamePiece::SPHERE)->frame) << "nothing animates while paused";
    EXPECT_FLOAT_EQ(40.0f, ball->position()[0]) << "positions still follow the record";

    gameFrame->setNextUpdateTime(0.1f);
    // The root itself passes no time, so only the 0.1 s handed to the game frame can move the
    // animation.
    m_root->update(0.0f);
    // 0.1 s at 1/30 s a frame is three frames, wrapped at ten: a start of 8 would give 1.
    EXPECT_EQ((start + 3) % 10, ball->spriteRef(geGamePiece::SPHERE)->frame) << "0.1 s of play: three frames";
    m_root->update(0.5f);
    EXPECT_EQ((start + 3) % 10, ball->spriteRef(geGamePiece::SPHERE)->frame) << "the time is used once";
    // The resource table is static, so the entry is put back to no sphere and no frames for
    // whatever runs next.
    wild.sphere = -1;
    wild.frames = 0;
    m_root->deleteChildren();
}

TEST_F(PlayFieldTest, APausedServerFreezesThePlayFieldBehindItsFrame)
{
    PlayServer& s = startBound();
    uiGameFrame* gameFrame = static_cast<uiGameFrame*>(Object::create("GameFrame", "uiGameFrame", 0, 1, m_root));
    ASSERT_NE(nullptr, gameFrame);
    // The balls sit one level deeper than in the test above, so the frame's time has to reach them
    // through a plain scene.
    objScene* balls = static_cast<objScene*>(Object::create("GameBalls", "objScene", 0, 1, gameFrame));
    gamePiece* records = static_cast<gamePiece*>(m_blocks[DB_PIECES]);
    std::vector<geGamePiece*> visuals;
    for (int i = 0; i < GAME_PIECE_COUNT; ++i) {
        visuals.push_back(static_cast<geGamePiece*>(Object::create(nullptr, "geGamePiece", 0, 1, balls)));
        visuals.back()->bindData(&records[i]);
    }
    // A wild card of ten frames steps every 1/30 s of play time.
    geGamePiece::Resource& wild = geGamePiece::s_resources[ST_DEFAULT][PT_WILD_CARD];
    wild.sphere = 1234;
    wild.frames = 10;
    // A wild card is used because its ten frames make running and stopped time visible; its index
    // finds the visual bound to it.
    gamePiece* card = build("W", 300.0f)[0];
    geGamePiece* v = visuals[card->index];

    // The client's frame: the server updates, the frame gets its frame time.
    auto clientFrame = [&]() {
        // Messages are dispatched before the update, so a posted pause or unpause is handled in
        // the same frame. The server's frame time is handed over before the root's update, because
        // that is when the game frame uses it.
        s.dispatchMessages();
        ASSERT_EQ(1, s.updateFrame(1.0f / 30.0f));
        gameFrame->setNextUpdateTime(s.progress().frameTime);
        m_root->update(1.0f / 30.0f);
    };
    setTestMask(AM_PAUSABLE);
    clientFrame();
    std::vector<int32_t> shown;
    for (int i = 0; i < 6; ++i) {
        clientFrame();
        shown.push_back(v->spriteRef(geGamePiece::SPHERE)->frame);
    }
    // Six samples span five steps. At one card frame per step that is less than the ten of a full
    // round, so the first and last cannot match by wrapping.
    EXPECT_NE(shown.front(), shown.back()) << "the card animates in play";

    geGameShooter::s_post(MSG_PAUSE, 0.0f);
    // The frames run before the frozen values are read, so that the pause has taken hold; the zero
    // frame time confirms it.
    clientFrame();
    clientFrame();
    ASSERT_FLOAT_EQ(0.0f, s.progress().frameTime) << "the server is paused";
    const int32_t frozen = v->spriteRef(geGamePiece::SPHERE)->frame;
    const float x = v->position()[0];
    for (int i = 0; i < 10; ++i)
        clientFrame();
    EXPECT_EQ(frozen, v->spriteRef(geGamePiece::SPHERE)->frame) << "nothing animates while paused";
    EXPECT_FLOAT_EQ(x, v->position()[0]);
    EXPECT_FLOAT_EQ(card->position[0] + card->motion[0], v->position()[0]) << "and it stays where the record says";

    geGameShooter::s_post(MSG_UNPAUSE, 0.0f);
    // Four steps move the card by fewer than ten frames, so it cannot come round to the frozen
    // frame again.
    for (int i = 0; i < 4; ++i)
        clientFrame();
    EXPECT_NE(frozen, v->spriteRef(geGamePiece::SPHERE)->frame) << "play resumes";
    wild.sphere = -1;
    wild.frames = 0;
    setTestMask(0);
    m_root->deleteChildren();
}
