// Particle emitters on a scene object over the graphics subsystem: when
// particles are born, how they move and fade, when the emitter ends, and
// that every particle goes back to the shared pool.

#include <cmath>

#include "engine/scene/eiparticleemitter.h"
#include "engine/scene/objeffect.h"
#include "tests/engine/gfx/imagefixture.h"
#include "tests/engine/scene/effectfiles.h"
#include "tests/engine/scene/scenegraphfixture.h"

namespace {

// Gives each test a small sprite and a way to wrap particle settings into an effect file, and
// reads the emitter's state straight from the running effect.
class ParticleTest : public SceneGraphTest {
protected:
    void SetUp() override
    {
        SceneGraphTest::SetUp();
        Tga tga;
        tga.data.assign(3, 200);
        const Bytes image = tga.bytes();
        const std::string sheet = writeFile("dot.tga", std::string(image.begin(), image.end()));
        // The image has to be written first, as the sprite's text holds its path. Both frames use
        // the one material.
        sprite = writeFile("dot.spr",
            "Material_0 = ~" + sheet +
                "\nAnim Dot\n{\nSubAnim Glow\n{\nFrame\n{\nMaterial = 0\n}\nFrame\n{\n"
                "Material = 0\n}\n}\n}\n");
    }

    // Each file its own name: the document cache keeps a path's first text.
    std::string emitter(const std::string& groups)
    {
        return writeFile("fx" + std::to_string(++files) + ".ofx",
            effect(item("eiParticleEmitter", "Sparks", "Sprite\n{\n   File = ~" + sprite + "\n}\n" + groups)));
    }

    // The emitter state of the first effect running on the target.
    static const ParticleNodeDesc* state(const objEffectBase& target)
    {
        // Null when no effect runs or the effect has no child, so tests check the result before
        // using it. The first child is taken for the emitter, which holds because emitter() puts a
        // single item into the effect.
        const EffectInstance* effect = target.firstInstance();
        return effect && effect->children ? eiParticleEmitter::s_state(effect->children) : nullptr;
    }
    static const Particle* first(const ParticleNodeDesc* s)
    {
        // The cast holds only if what firstParticle points to lies at the very start of a
        // Particle.
        return reinterpret_cast<const Particle*>(s->firstParticle);
    }

    std::string sprite;
    int files = 0;
    // Takes the whole pool to be free when a test starts. s_freeCount() must be back at this
    // number once the effect is gone, or particles were lost.
    const int32_t freeBefore = eiParticleEmitter::POOL_SIZE;
};

TEST_F(ParticleTest, ParticlesAreBornAtTheRateMoveFadeAndTheEmitterEndsAfterThem)
{
    const std::string fx =
        emitter("Emitter\n{\n   LifespanInfinite = false\n   Lifespan = [ 1.0, 1.0 ]\n}\n"
                "Particles\n{\n   Max = [ 100, 100 ]\n   Rate = [ 10.0, 10.0 ]\n   Lifespan = [ 1.0, 1.0 ]\n"
                "   AlphaFadeIn = [ 0.25, 0.25 ]\n   AlphaFadeOut = [ 0.75, 0.75 ]\n}\n"
                "Physics\n{\n   VelocityMin = [ 100.0, 0.0, 0.0 ]\n   VelocityMax = [ 100.0, 0.0, 0.0 ]\n}\n");
    tsLevelScene target;
    ASSERT_EQ(1, target.attachSceneNodes(-1));
    ASSERT_EQ(1, target.playEffect(fx.c_str(), nullptr));
    const ParticleNodeDesc* s = state(target);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(GFX_NODE_PARTICLES, static_cast<int>(s->type));
    EXPECT_NE(-1, s->sprite);

    // A rate of 10 means an interval of 0.1 s, so two frames of 0.05 s bring the first particle
    // and one does not.
    frames(&target, 1, 0.05f);
    EXPECT_EQ(0, s->particleCount) << "the first comes after one interval";
    frames(&target, 1, 0.05f);
    ASSERT_EQ(1, s->particleCount);
    const Particle* p = first(s);
    EXPECT_FLOAT_EQ(0.0f, p->head.position[0]);
    EXPECT_FLOAT_EQ(0.0f, p->head.colour[3]) << "born transparent";
    // At 0.125 s old the particle is halfway through the 0.25 s fade, giving an alpha of 0.5, and
    // has moved 100 * 0.125 = 12.5.
    frames(&target, 1, 0.125f);  // halfway through its fade-in
    EXPECT_NEAR(12.5f, p->head.position[0], 1e-3f);
    EXPECT_NEAR(0.5f, p->head.colour[3], 1e-4f);
    frames(&target, 1, 0.375f);  // 0.5 s old: fully in
    EXPECT_NEAR(50.0f, p->head.position[0], 1e-3f);
    EXPECT_FLOAT_EQ(1.0f, p->head.colour[3]);
    EXPECT_GE(s->particleCount, 3);
    // The fade-out runs from 0.75 s to the end of life at 1 s, so 0.875 s is its middle.
    frames(&target, 1, 0.375f);  // 0.875 s old: halfway out
    EXPECT_NEAR(0.5f, p->head.colour[3], 1e-4f);

    // Emission stops at 1 s; the last particles die within a second after.
    int steps = 0;
    // The frames so far add up to 0.975 s. A particle born at about 1 s dies at about 2 s, some 21
    // steps of 0.05 s from here, hence the limit of 22. The cap of 100 only keeps a stuck effect
    // from looping forever.
    while (target.isEffectPlaying(fx.c_str(), 1) && steps < 100) {
        frames(&target, 1, 0.05f);
        ++steps;
    }
    EXPECT_GT(steps, 10);
    EXPECT_LE(steps, 22) << "the emitter outlived its particles";
    EXPECT_EQ(freeBefore, eiParticleEmitter::s_freeCount());
}

TEST_F(ParticleTest, StartParticlesArePreRunAndCappedByMax)
{
    // Five start particles are cut to the Max of 3, and at a rate of 0 there is no time to run
    // ahead, so they sit at 0. Ten at a rate of 10 stand for 1 s of emission, so the first has
    // already moved 10 * 1 = 10.
    const struct {
        const char* particles;
        int count;
        float firstTravel;  // x of the first particle after the first step of 0 s
    } cases[] = {
        {"   Start = [ 5, 5 ]\n   Max = [ 3, 3 ]\n   Rate = [ 0.0, 0.0 ]\n", 3, 0.0f},
        {"   Start = [ 10, 10 ]\n   Max = [ 20, 20 ]\n   Rate = [ 10.0, 10.0 ]\n", 10, 10.0f},
    };
    for (const auto& c : cases) {
        const std::string fx = emitter(std::string("Particles\n{\n") + c.particles +
            "   LifespanInfinite = true\n}\n"
            "Physics\n{\n   VelocityMin = [ 10.0, 0.0, 0.0 ]\n"
            "   VelocityMax = [ 10.0, 0.0, 0.0 ]\n}\n");
        tsLevelScene target;
        ASSERT_EQ(1, target.attachSceneNodes(-1));
        ASSERT_EQ(1, target.playEffect(fx.c_str(), nullptr));
        // A step of 0 s moves nothing, so the distance found comes from the pre-run alone.
        frames(&target, 1, 0.0f);
        const ParticleNodeDesc* s = state(target);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(c.count, s->particleCount) << c.particles;
        EXPECT_NEAR(c.firstTravel, first(s)->head.position[0], 1e-3f) << c.particles;
        // These particles have no end of life, so removing the effect is what returns them to the
        // pool.
        target.stopAllEffects(1, 1, 1);
        EXPECT_EQ(freeBefore, eiParticleEmitter::s_freeCount()) << c.particles;
    }
}

TEST_F(ParticleTest, AnEmitterWithoutItsAnimationNeverEmits)
{
    const std::string fx = writeFile("bad.ofx",
        effect(item("eiParticleEmitter", "Sparks",
            "LifespanInfinite = false\nSprite\n{\n   File = ~" + sprite + "\n   Anim = \"Missing\"\n}\n")));
    tsLevelScene target;
    ASSERT_EQ(1, target.attachSceneNodes(-1));
    ASSERT_EQ(1, target.playEffect(fx.c_str(), nullptr));
    frames(&target, 2, 0.1f);
    // With no picture to show, the effect must end by itself instead of staying on without
    // particles.
    EXPECT_EQ(0, target.isEffectPlaying(fx.c_str(), 1));
    EXPECT_EQ(freeBefore, eiParticleEmitter::s_freeCount());
}

}  // namespace
