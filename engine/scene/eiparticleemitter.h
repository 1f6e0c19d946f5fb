#pragma once

#include <cstdint>

#include "engine/gfx/gfxdrawrecords.h"
#include "engine/gfx/gfxscenenodedesc.h"
#include "engine/scene/eiscene.h"

class objPalette;
class objSpline;
struct objProperty;

// One live particle: the head the particle node draws, then the state of its
// motion. The same record is a free-list node of the shared pool.
struct Particle {
    gfxParticleRecord head;
    int32_t frameCount;
    float frameInterval;  // -1: the frame stays
    float frameTimer;
    float paletteLoop;
    float splineDistance;
    float birth;
    float death;
    float fadeInEnd;
    float fadeOutStart;
    float velocity[3];
    float velocityDrag;
    float deviationDelay;
    float accel[3];
    float previous[3];
    float scaleVelocity;
    float scaleAccel;
    float rotVelocity[3];
    float rotDrag;
    float rotAccel[3];
    float orbitRadius[3];
    int32_t orbitAxis;
    float orbitAngle;
};

// The emitter's state, which is also the description of its particle node.
struct ParticleNodeDesc : gfxParticleNodeDesc {
    float age;  // negative while the start particles are pre-run
    float lifespan;
    float velocity[3];
    float accel[3];
    float world[3];
    float previousWorld[3];
    float splineDistance;
    int32_t startCount;
    int32_t maxCount;
    float spawnInterval;  // -1: no continuous emission
    float lastSpawn;
    const objProperty* colourProperty;
    uint8_t flags;  // bit0: the start particles were emitted
};

// Puts a particle system into the scene graph under the target: the emitter
// moves, emits particles from the shared pool at its rate and advances them;
// the particle node draws them with the item's sprite animation.
class eiParticleEmitter : public eiScene {
public:
    enum { POOL_SIZE = 10000, LAYER_SIZE = 256, ANIM_SIZE = 32 };

    static objType s_type;

    eiParticleEmitter();
    ~eiParticleEmitter() override;

    objType* getType() const override { return &s_type; }
    void _postLoad(GVFileIter* cursor) override;
    void updateInstance(EffectItemInstance* instance, Object* owner, float dt) override;
    void attachToParent(EffectItemInstance* instance, EffectItemInstance* linked) override;
    int supportsTarget(const objType* targetType) override;
    void _loadAssets() override;
    EffectItemInstance* allocInstanceData() override;
    void startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked) override;
    void stopInstance(EffectItemInstance* instance, Object* owner) override;
    float getDuration(const EffectItemInstance* instance) override;
    int attachToScene(EffectItemInstance* instance, objScene* target) override;
    void detachFromScene(EffectItemInstance* instance) override;

    static int32_t s_freeCount();
    // The emitter state of a running instance of this item, or null.
    static const ParticleNodeDesc* s_state(const EffectItemInstance* instance);

private:
    friend void eiParticleEmitterDeclare(objType* type);
    friend struct ParticleSim;

    struct EmitterInstance {
        EffectItemInstance header;
        int32_t nodeId;
        int32_t variableCount;
        int32_t* variableIds;
        ParticleNodeDesc* state;
        EffectItemInstance* source;
    };
    static EmitterInstance* emitterInstance(EffectItemInstance* instance)
    {
        return reinterpret_cast<EmitterInstance*>(instance);
    }
    // → 1 running, 0 ended.
    int step(EffectItemInstance* instance, ParticleNodeDesc* state, objScene* target, float dt);
    void placeOnWidget(Object* target, float* position) const;
    void releaseParticles(ParticleNodeDesc* state);

    // Sprite
    char m_sceneLayer[LAYER_SIZE];
    int32_t m_spriteFile;
    char m_anim[ANIM_SIZE];
    bool m_animLoop;
    bool m_animReverse;
    bool m_randomFrame;
    int32_t m_blendMode;
    float m_fps;
    int32_t m_vertexShaderFile;
    int32_t m_pixelShaderFile;
    // Spline
    int32_t m_splineFile;
    bool m_particleSpawn;
    bool m_particleFollow;
    // Palette
    int32_t m_paletteFile;
    float m_loopTime[2];
    // Emitter
    bool m_promote;
    bool m_emitterInfinite;
    float m_emitterLifespan[2];
    bool m_posRelative;
    int8_t m_placeHorz;
    int8_t m_placeVert;
    float m_emitterPosMin[3], m_emitterPosMax[3];
    float m_emitterVelMin[3], m_emitterVelMax[3];
    float m_emitterAccMin[3], m_emitterAccMax[3];
    // Particles
    int32_t m_start[2];
    int32_t m_max[2];
    float m_rate[2];
    bool m_particleInfinite;
    float m_particleLifespan[2];
    float m_alphaFadeIn[2];
    float m_alphaFadeOut[2];
    float m_spawnRadiusMin[3], m_spawnRadiusMax[3];
    float m_scale[2];
    float m_scaleVelocity[2];
    float m_scaleAccel[2];
    bool m_rotDir;
    float m_rotMin[3], m_rotMax[3];
    float m_rotVelMin[3], m_rotVelMax[3];
    float m_rotVelDrag[2];
    float m_rotAccMin[3], m_rotAccMax[3];
    // Physics
    float m_posMin[3], m_posMax[3];
    float m_velMin[3], m_velMax[3];
    float m_velDrag[2];
    bool m_velDev;
    float m_velDevAngle[2];
    float m_velDevDelay[2];
    float m_accMin[3], m_accMax[3];
    bool m_orbiting;
    bool m_expanding;

    // Assets the item holds while loaded.
    int32_t m_spriteHandle;
    int32_t m_splineHandle;
    objSpline* m_spline;
    int32_t m_paletteHandle;
    objPalette* m_palette;
    int32_t m_vertexShader;
    int32_t m_pixelShader;
    bool m_plainPhysics;
};
