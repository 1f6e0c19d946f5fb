// A particle effect drawn through this driver over several frames: the
// particle appears where its emitter is, moves at its speed, fades out and
// is gone when its lifespan is over.
#include <cstdio>
#include <string>

#include "engine/runtime/enclient.h"
#include "engine/scene/eiparticleemitter.h"
#include "engine/scene/objsubsystem.h"
#include "engine/ui/uiframe.h"
#include "engine/ui/uiview.h"
#include "tests/engine/gfx_gles1/glesfixture.h"

namespace {

const uint8_t kYellow[4] = {255, 255, 0, 255};

// A client for the effects' detail check: one without a profile shows every detail.
class tsClient : public enClient {
public:
    int setState(const char*) override { return 1; }
    int pushState(const char*) override { return 1; }
    int popState() override { return 1; }
    int setProfile(Profile*, int) override { return 0; }
    int onEvent(const char*, const char*) override { return 0; }
    int onObjectEvent(const char*, Object*) override { return 0; }

protected:
    int _initialize() override { return 1; }
    int _shutdown() override { return 1; }
};

// A frame that belongs to that client.
class tsClientFrame : public uiFrame {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    // Hands out the frame's own member, so the client lives exactly as long as the frame.
    enClient* getClient() override { return &client; }
    tsClient client;
};
// The name and the factory given here let the loader create the "tsClientFrame Spot" block of the
// view file; with uiFrame as the parent type, a search for a uiFrame finds it too.
objType tsClientFrame::s_type("tsClientFrame", &uiFrame::s_type, objCreate<tsClientFrame>);

class GlesParticles : public GlesTest {
protected:
    void SetUp() override
    {
        GlesTest::SetUp();
        // Leaves objects null when the base did not come up, which is why TearDown tests the
        // pointer.
        if (IsSkipped() || HasFatalFailure())
            return;
        objects = memNew(MEM_OBJECT, objSubsystem)();
        ASSERT_EQ(1, objects->initialize());
    }
    void TearDown() override
    {
        // The tree goes while the object subsystem is still up; root is null if a test stopped
        // before loading it.
        if (root)
            root->destroy();
        root = nullptr;
        if (objects) {
            objects->shutdown();
            memDelete(MEM_OBJECT, objects);
        }
        GlesTest::TearDown();
    }

    // Frames of a 20th of a second, the tree's update then the drawing.
    void run(int count)
    {
        for (int i = 0; i < count; ++i) {
            root->update(0.05f);
            // A fatal failure here ends only this helper; the calling test carries on with its
            // next line.
            ASSERT_EQ(1, gfx.update());
        }
    }

    objSubsystem* objects = nullptr;
    uiView* root = nullptr;
};

TEST_F(GlesParticles, AParticleAppearsMovesFadesAndEndsAsItsEffectFileSays)
{
    const std::string dot = writeText("dot.spr",
        "Material_0 = ~" + writeImage("dot.tga", 8, 8, kYellow) +
            "\nAnim Dot\n{\nSubAnim Still\n{\nFrame\n{\nMaterial = 0\n}\n}\n}\n");
    // Each range has equal ends, so nothing is left to chance. Start 1, Max 1 and Rate 0 give a
    // single particle; the emitter's own 0.1 s are over long before the particle's 1 s.
    const std::string fx = writeText("spark.ofx",
        "objEffect Fx\n{\n   eiParticleEmitter Spark\n   {\n"
        "      Sprite\n      {\n         File = ~" +
            dot +
            "\n         BlendMode = ADD\n      }\n"
            "      Emitter\n      {\n         LifespanInfinite = false\n         Lifespan = [ 0.1, 0.1 ]\n      }\n"
            "      Particles\n      {\n         Start = [ 1, 1 ]\n         Max = [ 1, 1 ]\n         Rate = [ 0.0, 0.0 "
            "]\n"
            "         Lifespan = [ 1.0, 1.0 ]\n         AlphaFadeOut = [ 0.5, 0.5 ]\n      }\n"
            "      Physics\n      {\n         VelocityMin = [ 60.0, 0.0, 0.0 ]\n"
            "         VelocityMax = [ 60.0, 0.0, 0.0 ]\n      }\n   }\n}\n");
    // The spot is the particle's origin: t seconds after its birth it is expected at x = 100 + 60
    // t, y = 200.
    const std::string ui = writeText("screen.ui",
        "uiView Screen\n{\n   Width = 320.0\n   Height = 480.0\n"
        "   LogicalWidth = -1.0\n   LogicalHeight = -1.0\n"
        "   tsClientFrame Spot\n   {\n      Position = [ 100.0, 200.0, 0.0 ]\n"
        "   }\n}\n");
    root = static_cast<uiView*>(Object::load(ui.c_str(), nullptr, 0, nullptr));
    ASSERT_NE(nullptr, root);
    ASSERT_EQ(1, root->attachSceneNodes(-1));
    control.addSceneRoot(root->getSceneNode());
    uiFrame* spot = static_cast<uiFrame*>(Object::find(root, &uiFrame::s_type, "Spot", 1));
    ASSERT_NE(nullptr, spot);
    run(1);
    ASSERT_EQ(1, spot->playEffect(fx.c_str(), nullptr));

    run(1);  // 0.05 s
    EXPECT_EQ("255 255 0", rgb(103, 200)) << "the particle at its emitter";
    EXPECT_EQ("0 0 0", rgb(130, 200));
    run(9);  // 0.5 s: 30 px on
    EXPECT_EQ("0 0 0", rgb(100, 200)) << "left its birthplace";
    EXPECT_EQ("255 255 0", rgb(130, 200)) << "moved at its speed";
    // 15 frames put it at x = 100 + 45. The fade takes the last 0.5 s of a 1 s life, so half the
    // alpha is left, and 255 * 0.5 added to black is about 127.
    run(5);  // 0.75 s: halfway through its fade-out
    const std::array<int, 4> faded = pixel(145, 200);
    EXPECT_NEAR(127, faded[0], 20) << rgb(145, 200);
    EXPECT_EQ(0, faded[2]);
    // 21 frames make 1.05 s. The particle reaches x = 160 just as its life ends, so black there
    // means it is gone and not merely elsewhere.
    run(6);  // past 1 s
    EXPECT_EQ("0 0 0", rgb(160, 200));
    EXPECT_EQ(0, spot->isEffectPlaying(fx.c_str(), 1)) << "the effect outlived its particle";
    // A full pool shows that the finished effect gave its emitter back.
    EXPECT_EQ(eiParticleEmitter::POOL_SIZE, eiParticleEmitter::s_freeCount());
    // The node leaves the drawn scene before TearDown destroys the tree that owns it.
    control.removeSceneRoot(root->getSceneNode());
}

}  // namespace
