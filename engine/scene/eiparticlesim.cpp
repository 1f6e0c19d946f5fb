// The particles of an emitter: the shared pool, one birth and one advance.
#include <cmath>
#include <cstring>

#include "engine/gfx/gfxsprite.h"
#include "engine/gfx/gfxspritefactory.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/scene/eiparticleemitter.h"
#include "engine/scene/eiparticlesim.h"
#include "engine/scene/objpalette.h"
#include "engine/scene/objscene.h"
#include "engine/scene/objspline.h"
#include "engine/scene/particlesampling.h"

namespace {

// Angles in the item's properties are in degrees while rotations are kept in radians, so birth and
// advance multiply by this once, where a property value is read.
const float DEG_TO_RAD = 0.017453292f;
const float PI = 3.1415927f;
// A float's value of half pi written out as a double: the atan2 sums run in double and are
// narrowed once, when they are stored in a rotation.
const double HALF_PI = 1.5707963705062866;

// Free records are chained through head.next, the same link that chains the live particles of an
// emitter, so a record can be in only one of the two lists at a time.
Particle g_pool[eiParticleEmitter::POOL_SIZE];
Particle* g_free = nullptr;
int32_t g_freeCount = 0;
bool g_filled = false;

// Pops the front of the free list. The record still holds its old contents, including the
// free-list link, until birth clears it.
Particle* take()
{
    Particle* p = g_free;
    if (!p)
        return nullptr;
    g_free = reinterpret_cast<Particle*>(p->head.next);
    --g_freeCount;
    return p;
}

// Pushes the record on the front of the free list and overwrites head.next. The caller must have
// taken it out of the emitter's list, or read its next link, beforehand.
void give(Particle* p)
{
    p->head.next = reinterpret_cast<gfxParticleRecord*>(g_free);
    g_free = p;
    ++g_freeCount;
}

// The cast holds because head is the first member of Particle, so both have the same address.
Particle* nextOf(const Particle* p)
{
    return reinterpret_cast<Particle*>(p->head.next);
}

// The drag of a velocity v: -0.5 |v|² scale drag along v.
void dragVector(const float* v, float scale, float drag, float* out)
{
    out[0] = out[1] = out[2] = 0.0f;
    if (scale == 0.0f || drag == 0.0f)
        return;
    // For v = (3, 4, 0), scale 1 and drag 0.1 the speed is 5, f is 1.25 and the result is (-0.75,
    // -1, 0).
    const float speed = particle::length3(v);
    const float f = 0.5f * speed * speed * scale * drag;
    if (speed == 0.0f || f == 0.0f)
        return;
    for (int i = 0; i < 3; ++i)
        out[i] = -f * v[i] / speed;
}

// Null covers every reason not to use the sprite yet: no subsystem or factory, handle -1, or a
// sprite that has not finished loading.
const gfxSprite* readySprite(int32_t handle)
{
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    gfxSpriteFactory* sprites = gfx ? gfx->spriteFactory() : nullptr;
    const gfxSprite* sprite = (sprites && handle != -1) ? sprites->get(handle) : nullptr;
    return sprite && sprite->loaded ? sprite : nullptr;
}

// The target's "CurrentColor" into four floats; → 0 without it.
int readColour(const Object* target, const objProperty* property, float* rgba)
{
    if (!target || !property)
        return 0;
    objValue value;
    value.raw = 0;
    int allocated = 0;
    if (objType::s_getValue(property, target, &value, &allocated) != 1)
        return 0;
    // The four floats are copied out before s_freeValue, which may release what the value points
    // to. On a 0 return rgba is left untouched.
    const float* f = static_cast<const float*>(value.ptr);
    if (f)
        memcpy(rgba, f, sizeof(float) * 4);
    objType::s_freeValue(&value, allocated);
    return f ? 1 : 0;
}

}  // namespace

void ParticleSim::fillPool()
{
    // A second fill would link records that are in use back into the free list, so the flag is set
    // for good on the first call.
    if (g_filled)
        return;
    g_filled = true;
    for (int i = 0; i < eiParticleEmitter::POOL_SIZE; ++i)
        give(&g_pool[i]);
}

int32_t ParticleSim::freeCount()
{
    return g_freeCount;
}

// Returns only the record. The emitter's list, its tail and its particleCount stay as they are;
// unlink is the call that keeps those in step.
void ParticleSim::release(Particle* p)
{
    give(p);
}

// Takes a record, appends it to the emitter's list and then fills it in. The position is first
// worked out in the emitter's own space, and only then moved into the world for emitters that are
// not relative.
Particle* ParticleSim::birth(const eiParticleEmitter& e, ParticleNodeDesc* s, objScene* target)
{
    if (s->particleCount >= s->maxCount)
        return nullptr;
    Particle* p = take();
    if (!p)
        return nullptr;
    // Later code counts on these zeros: head.next must be null for the new tail, and position is
    // added to even when no branch below sets it.
    memset(p, 0, sizeof(Particle));
    p->head.subAnim = p->head.frame = p->head.cachedSubAnim = p->head.cachedFrame = -1;
    if (s->lastParticle)
        static_cast<gfxParticleRecord*>(s->lastParticle)->next = &p->head;
    else
        s->firstParticle = &p->head;
    s->lastParticle = &p->head;
    ++s->particleCount;

    const float T = s->age;
    const float L = objEffectItem::s_randomRange(e.m_particleLifespan);
    p->birth = T;
    p->death = T + L;
    particle::boxPoint(e.m_velMin, e.m_velMax, p->velocity);
    particle::boxPoint(e.m_accMin, e.m_accMax, p->accel);
    p->velocityDrag = objEffectItem::s_randomRange(e.m_velDrag);
    p->deviationDelay = objEffectItem::s_randomRange(e.m_velDevDelay);

    float* position = p->head.position;
    if (!e.m_spline) {
        float centre[3];
        particle::boxPoint(e.m_posMin, e.m_posMax, centre);
        particle::shellPoint(centre, e.m_spawnRadiusMin, e.m_spawnRadiusMax, position, p->orbitRadius);
    } else {
        if (!e.m_particleSpawn) {
            p->splineDistance = 0.0f;
            // With no x velocity or acceleration given, the speed is chosen to cover the whole
            // spline in one lifespan: length 200 and L = 4 give 50 units per second. A zero L is
            // excluded because of the division.
            if (e.m_particleFollow && L != 0.0f && e.m_velMin[0] == 0.0f && e.m_velMax[0] == 0.0f &&
                e.m_accMin[0] == 0.0f && e.m_accMax[0] == 0.0f)
                p->velocity[0] = e.m_spline->totalLength() / L;
        } else {
            const float range[2] = {0.0f, e.m_spline->totalLength()};
            p->splineDistance = objEffectItem::s_randomRange(range);
        }
        if (e.m_particleSpawn || e.m_particleFollow)
            e.m_spline->getPoint(p->splineDistance, position);
    }

    if (!e.m_plainPhysics) {
        // Turns the drawn velocity outward from the emitter's local origin: position (3, 4, 0) and
        // velocity (10, 10, 0) give (6, 8, 0). It must run before the emitter position is added. A
        // particle exactly at the origin has no direction and gets zero velocity.
        if (e.m_expanding) {
            const float d = particle::length3(position);
            for (int i = 0; i < 3; ++i)
                p->velocity[i] = d == 0.0f ? 0.0f : p->velocity[i] * position[i] / d;
        } else if (e.m_orbiting) {
            const float* r = p->orbitRadius;
            const float ax = std::fabs(r[0]), ay = std::fabs(r[1]), az = std::fabs(r[2]);
            // Picks the axis with the largest radius; x must beat both others. A tie such as (5,
            // 5, 0) goes to axis 1, and three equal radii to axis 2. advance reads the angular
            // speed range and the alpha rule from this axis.
            p->orbitAxis = (ax > ay && ax > az) ? 0 : (ay > az ? 1 : 2);
            const float len = particle::length3(r);
            p->orbitAngle = len != 0.0f ? std::acos(r[0] / len) : 0.0f;
        }
    }

    p->head.scale = 1.0f;
    const float* world = target ? target->worldMatrix() : nullptr;
    float start[3];
    // The world-space start is kept in previous for relative emitters too, because advance
    // measures the direction of travel against it.
    for (int i = 0; i < 3; ++i)
        start[i] = position[i] + s->position[i];
    if (world)
        particle::transform(world, start, p->previous);
    else
        memcpy(p->previous, start, sizeof(start));

    // A particle that is not relative takes over the target's placement at birth, so later
    // movement of the target does not drag it along unless it follows a spline or orbits.
    if (!s->relative) {
        memcpy(position, start, sizeof(start));
        if (world) {
            particle::transform(world, start, position);
            // The second row of the matrix supplies both scale and turn. A row of (0, 2, 0) gives
            // scale 2 and atan2(-1, 0) plus half pi, which is rotation 0.
            float w[3] = {world[4], world[5], world[6]};
            if (world[15] != 1.0f && world[15] != 0.0f)
                for (float& c : w)
                    c /= world[15];
            const float len = particle::length3(w);
            p->head.scale = len;
            p->head.rotation[2] = len != 0.0f ? static_cast<float>(std::atan2(-w[1] / len, w[0] / len) + HALF_PI)
                                              : static_cast<float>(HALF_PI);
        }
    }

    // Multiplied, not assigned, so that the scale taken from the world matrix above is kept. The
    // rotation below is added for the same reason.
    p->head.scale *= objEffectItem::s_randomRange(e.m_scale);
    p->scaleVelocity = objEffectItem::s_randomRange(e.m_scaleVelocity);
    p->scaleAccel = objEffectItem::s_randomRange(e.m_scaleAccel);

    if (!e.m_rotDir) {
        float v[3];
        particle::boxPoint(e.m_rotMin, e.m_rotMax, v);
        for (int i = 0; i < 3; ++i)
            p->head.rotation[i] += v[i] * DEG_TO_RAD;
        particle::boxPoint(e.m_rotVelMin, e.m_rotVelMax, p->rotVelocity);
        particle::boxPoint(e.m_rotAccMin, e.m_rotAccMax, p->rotAccel);
        for (int i = 0; i < 3; ++i) {
            p->rotVelocity[i] *= DEG_TO_RAD;
            p->rotAccel[i] *= DEG_TO_RAD;
        }
        p->rotDrag = objEffectItem::s_randomRange(e.m_rotVelDrag);
    } else {
        // Faces the way the emitter itself moved since its previous world position: straight along
        // +y gives 0, along +x a quarter turn. advance then turns the particle by its own
        // movement.
        const float dx = s->world[0] - s->previousWorld[0], dy = s->world[1] - s->previousWorld[1];
        p->head.rotation[2] = (dx != 0.0f || dy != 0.0f) ? static_cast<float>(std::atan2(-dy, dx) + HALF_PI) : 0.0f;
    }

    const gfxSprite* sprite = readySprite(s->sprite);
    // A random sub-animation is drawn from 0 to the last index. One without frames undoes the
    // birth: the particle is already in the list, so it has to be unlinked, and lastSpawn is left
    // alone.
    if (sprite && s->anim >= 0 && s->anim < sprite->animCount) {
        const gfxSpriteAnim& anim = sprite->anims[s->anim];
        const uint32_t range[2] = {0u, static_cast<uint32_t>(anim.subAnimCount > 0 ? anim.subAnimCount - 1 : 0)};
        p->head.subAnim = static_cast<int32_t>(objEffectItem::s_randomRange(range));
        p->frameCount = anim.subAnimCount > 0 ? anim.subAnims[p->head.subAnim].frameCount : 0;
        if (anim.subAnimCount == 0 || p->frameCount == 0) {
            unlink(s, p, previousOf(s, p));
            return nullptr;
        }
    } else {
        // Without a usable sprite the particle is still born. advance does not look the sprite up
        // again, and a frameCount of -1 makes it hold frame 0.
        p->head.subAnim = -1;
        p->frameCount = -1;
    }
    const uint32_t frames[2] = {0u, static_cast<uint32_t>(p->frameCount > 0 ? p->frameCount - 1 : 0)};
    p->head.frame = e.m_randomFrame ? static_cast<int32_t>(objEffectItem::s_randomRange(frames)) : 0;
    p->frameTimer = 0.0f;
    p->frameInterval = e.m_fps == 0.0f ? -1.0f : 1.0f / e.m_fps;

    s->lastSpawn = T;
    const float a = objEffectItem::s_randomRange(e.m_alphaFadeIn);
    const float b = objEffectItem::s_randomRange(e.m_alphaFadeOut);
    // The fade properties are fractions of the lifespan: birth 10, L = 4, a = 0.25 and b = 0.75
    // give 11 and 13.
    p->fadeInEnd = p->birth + L * a;
    p->fadeOutStart = p->birth + L * b;

    float* colour = p->head.colour;
    colour[0] = colour[1] = colour[2] = 1.0f;
    colour[3] = 0.0f;
    if (e.m_palette) {
        e.m_palette->getColour(0.0f, colour);
        p->paletteLoop = objEffectItem::s_randomRange(e.m_loopTime);
    }
    float tint[4];
    if (readColour(target, s->colourProperty, tint))
        for (int i = 0; i < 4; ++i)
            colour[i] *= tint[i];
    return p;
}

// Walks from the head, so the cost grows with the list. The result is null for the first particle,
// and the last particle if p is not in the list.
Particle* ParticleSim::previousOf(const ParticleNodeDesc* s, const Particle* p)
{
    Particle* prev = nullptr;
    for (Particle* q = reinterpret_cast<Particle*>(s->firstParticle); q && q != p; q = nextOf(q))
        prev = q;
    return prev;
}

// prev must be the direct predecessor, or null when p is first. If p was the tail, the tail moves
// back to prev, so that the next birth does not append to a freed record.
void ParticleSim::unlink(ParticleNodeDesc* s, Particle* p, Particle* prev)
{
    if (prev)
        prev->head.next = p->head.next;
    else
        s->firstParticle = p->head.next;
    if (s->lastParticle == &p->head)
        s->lastParticle = prev ? &prev->head : nullptr;
    p->head.next = nullptr;
    if (s->particleCount > 0)
        --s->particleCount;
    give(p);
}

// Order matters here: the fade writes alpha afresh, orbiting may replace it, and the tint
// multiplies it last. Likewise the position is settled before the rotation is derived from it.
int ParticleSim::advance(
    const eiParticleEmitter& e, ParticleNodeDesc* s, objScene* target, Particle* p, Particle* prev, float dt)
{
    const float T = s->age;
    if (T < p->birth)
        return 1;
    if (!e.m_particleInfinite && p->death <= T) {
        unlink(s, p, prev);
        return 0;
    }
    float* colour = p->head.colour;
    // Neither division can meet a zero: here T lies between birth and fadeInEnd, and in the last
    // branch between fadeOutStart and death. With fadeOutStart 13, death 14 and T = 13.25 alpha is
    // 0.75.
    if (T < p->fadeInEnd)
        colour[3] = (T - p->birth) / (p->fadeInEnd - p->birth);
    else if (e.m_particleInfinite || T < p->fadeOutStart)
        colour[3] = 1.0f;
    else
        colour[3] = 1.0f - (T - p->fadeOutStart) / (p->death - p->fadeOutStart);

    if (e.m_palette) {
        float t;
        // A loop time of -1 or 0 runs the palette once over the lifespan; an endless particle has
        // no such span and stays at its start.
        if (p->paletteLoop == -1.0f || p->paletteLoop == 0.0f) {
            t = e.m_particleInfinite ? 0.0f : (T - p->birth) / (p->death - p->birth);
        } else {
            t = (T - p->birth) / p->paletteLoop;
            t -= std::floor(t);
            // A whole number of loops reads the end of the palette, not its start. With a loop of
            // 2 seconds, age 5 gives 0.5 and age 4 gives 1.
            if (t == 0.0f && T > p->birth)
                t = 1.0f;
        }
        e.m_palette->getColour(t, colour);
    }

    if (p->frameInterval != -1.0f) {
        p->frameTimer += dt;
        // A long step can pass several frames, so the loop catches up and leaves the remainder in
        // the timer.
        while (p->frameTimer >= p->frameInterval) {
            p->frameTimer -= p->frameInterval;
            p->head.frame += e.m_animReverse ? -1 : 1;
        }
        // The looping case takes the remainder twice because % keeps the sign: playing in reverse,
        // frame -1 of 8 becomes 7. Without looping the frame stops at the first or last one.
        const int32_t n = p->frameCount;
        if (n <= 0)
            p->head.frame = 0;
        else if (e.m_animLoop)
            p->head.frame = ((p->head.frame % n) + n) % n;
        else
            p->head.frame = p->head.frame < 0 ? 0 : (p->head.frame > n - 1 ? n - 1 : p->head.frame);
    }

    p->scaleVelocity += p->scaleAccel * dt;
    p->head.scale += p->scaleVelocity * dt;

    float drag[3];
    dragVector(p->velocity, p->head.scale, p->velocityDrag, drag);
    for (int i = 0; i < 3; ++i)
        p->velocity[i] += (drag[i] + p->accel[i]) * dt;

    const float* world = target ? target->worldMatrix() : nullptr;
    float* position = p->head.position;
    if (!e.m_spline || !e.m_particleFollow) {
        for (int i = 0; i < 3; ++i)
            position[i] += p->velocity[i] * dt;
    } else {
        // On a spline only velocity[0] counts, as the speed along the curve.
        p->splineDistance += p->velocity[0] * dt;
        e.m_spline->getPoint(p->splineDistance, position);
        const bool outside = p->splineDistance < 0.0f || p->splineDistance > e.m_spline->totalLength();
        // Leaving an open spline starts the fade-out at once. Both times move by the same shift,
        // so its length is kept: at T = 12, times 13 and 14 become 12 and 13.
        if (!e.m_spline->closed() && outside && !e.m_particleInfinite && T < p->fadeOutStart) {
            const float shift = p->fadeOutStart - T;
            p->fadeOutStart -= shift;
            p->death -= shift;
        }
        // getPoint has just rewritten the position, so adding the world translation each step does
        // not accumulate.
        if (!s->relative && world)
            for (int i = 0; i < 3; ++i)
                position[i] += world[12 + i];
    }

    if (!e.m_plainPhysics && e.m_orbiting) {
        const int axis = p->orbitAxis;
        // The angular speed is drawn again on each step, in degrees per second, from the item's
        // velocity range for the orbit axis.
        const float range[2] = {e.m_velMin[axis], e.m_velMax[axis]};
        p->orbitAngle += objEffectItem::s_randomRange(range) * DEG_TO_RAD * dt;
        while (p->orbitAngle > PI)
            p->orbitAngle -= 2.0f * PI;
        while (p->orbitAngle < -PI)
            p->orbitAngle += 2.0f * PI;
        // Replaces the position integrated above with a point on an ellipse in the xy plane.
        position[0] = p->orbitRadius[0] * std::cos(p->orbitAngle);
        position[1] = p->orbitRadius[1] * std::sin(p->orbitAngle);
        position[2] = 0.0f;
        if (!s->relative && world)
            for (int i = 0; i < 3; ++i)
                position[i] += world[12 + i];
        // Endless particles fade with the orbit instead of with age: on axis 0, angle 0 gives
        // alpha 1 and half a turn gives 0.
        if (e.m_particleInfinite && axis == 0)
            colour[3] = 0.5f * std::cos(p->orbitAngle) + 0.5f;
        else if (e.m_particleInfinite && axis == 1)
            colour[3] = 0.5f * std::sin(p->orbitAngle) + 0.5f;
    }

    // The turn comes after the move, so the new heading shows in the position from the next step
    // on.
    if (e.m_velDev && T > p->birth + p->deviationDelay) {
        const double heading = std::atan2(static_cast<double>(p->velocity[1]), static_cast<double>(p->velocity[0])) +
            objEffectItem::s_randomRange(e.m_velDevAngle) * DEG_TO_RAD * dt;
        const double speed = particle::length3(p->velocity);
        p->velocity[0] = static_cast<float>(speed * std::cos(heading));
        p->velocity[1] = static_cast<float>(speed * std::sin(heading));
    }

    if (e.m_rotDir) {
        float c[3] = {position[0], position[1], position[2]};
        // previous is in world space, so a relative position needs the target's translation before
        // the two are compared. Without any movement the old rotation stays.
        if (s->relative && world)
            for (int i = 0; i < 3; ++i)
                c[i] += world[12 + i];
        const float dx = c[0] - p->previous[0], dy = c[1] - p->previous[1];
        memcpy(p->previous, c, sizeof(c));
        if (dx != 0.0f || dy != 0.0f)
            p->head.rotation[2] = static_cast<float>(std::atan2(-dy, dx) + HALF_PI);
    } else {
        float rotDrag[3];
        dragVector(p->rotVelocity, p->head.scale, p->rotDrag, rotDrag);
        for (int i = 0; i < 3; ++i) {
            p->rotVelocity[i] += (rotDrag[i] + p->rotAccel[i]) * dt;
            p->head.rotation[i] += p->rotVelocity[i] * dt;
        }
    }

    float tint[4];
    if (readColour(target, s->colourProperty, tint)) {
        // Without a palette nothing else resets the colour between steps, so the tint is assigned;
        // multiplying by 0.5 each time would give 0.5, 0.25, 0.125. Alpha was written afresh above
        // and can be multiplied.
        for (int i = 0; i < 3; ++i)
            colour[i] = e.m_palette ? colour[i] * tint[i] : tint[i];
        colour[3] *= tint[3];
    }
    return 1;
}

void ParticleSim::advanceAll(const eiParticleEmitter& e, ParticleNodeDesc* s, objScene* target, float dt)
{
    Particle* prev = nullptr;
    for (Particle* p = reinterpret_cast<Particle*>(s->firstParticle); p;) {
        // Read before advance, because a particle that dies goes to the pool and its link is
        // overwritten. prev moves on only past survivors, so it stays the direct predecessor that
        // unlink needs.
        Particle* next = nextOf(p);
        if (advance(e, s, target, p, prev, dt))
            prev = p;
        p = next;
    }
}
