#pragma once

#include <cstdint>

class eiParticleEmitter;
class objScene;
struct Particle;
struct ParticleNodeDesc;

// The particles of the emitters: one pool of records shared by all, the
// birth of a particle and its advance by one step. Main thread only.
struct ParticleSim {
    // Fills the pool the first time; later calls do nothing.
    static void fillPool();
    static int32_t freeCount();
    static void release(Particle* particle);
    // → the particle appended to the list, or null (list full, pool empty,
    // a sub-animation without frames).
    static Particle* birth(const eiParticleEmitter& emitter, ParticleNodeDesc* state, objScene* target);
    // → 1 alive, 0 died and went back to the pool.
    static int advance(const eiParticleEmitter& emitter, ParticleNodeDesc* state, objScene* target, Particle* particle,
        Particle* previous, float dt);
    static void advanceAll(const eiParticleEmitter& emitter, ParticleNodeDesc* state, objScene* target, float dt);
    static Particle* previousOf(const ParticleNodeDesc* state, const Particle* particle);
    static void unlink(ParticleNodeDesc* state, Particle* particle, Particle* previous);
};
