/*
 * Runs a particle emitter as an effect item, where an instance owns a descriptor with the
 * emitter's motion, its sprite and the list of live particles. startInstance allocates the
 * descriptor, hooks it to a scene node and draws the random start values. updateInstance then
 * calls step, which moves the emitter and decides when to spawn, while ParticleSim creates and
 * advances the particles. A sprite of -1 in the descriptor marks a start that did not succeed, and
 * the next step ends such an instance. The spline and palette belong to the item and are shared by
 * its instances.
 */
#include "engine/scene/eiparticleemitter.h"

#include <strings.h>

#include <cstring>

#include "engine/gfx/gfxsprite.h"
#include "engine/gfx/gfxspritefactory.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/scene/eiinstance.h"
#include "engine/scene/eiparticlesim.h"
#include "engine/scene/objdrawwords.h"
#include "engine/scene/objeffect.h"
#include "engine/scene/objpalettefactory.h"
#include "engine/scene/objscene.h"
#include "engine/scene/objsplinefactory.h"
#include "engine/scene/particlesampling.h"
// The emitter reads the widget's bounds and its word converters; the scene
// and interface libraries are linked together.

namespace {

const float ONE_RANGE[2] = {1.0f, 1.0f};
const float RATE_RANGE[2] = {25.0f, 25.0f};
const float NO_LOOP[2] = {-1.0f, -1.0f};
const int32_t ZERO_INT[2] = {0, 0};
const int32_t ONE_INT[2] = {1, 1};
// This and CENTER are handed to addCustom by address, so they are named constants and not
// literals.
const int32_t BLEND = 1;
const int8_t CENTER = UI_ANCHOR_CENTER;

gfxSpriteFactory* spriteFactory()
{
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    return gfx ? gfx->spriteFactory() : nullptr;
}

// Gives -1 when there is no path or no graphics subsystem, the same value that marks an unset
// handle.
int32_t acquireSprite(int32_t fileId)
{
    gfxSpriteFactory* sprites = spriteFactory();
    const char* path = File::getPath(fileId);
    return (sprites && path) ? sprites->acquire(path) : -1;
}

void releaseSprite(int32_t& handle)
{
    if (gfxSpriteFactory* sprites = spriteFactory())
        if (handle != -1)
            sprites->release(handle);
    // Cleared even when the factory is gone, so a second call on the same handle does nothing.
    handle = -1;
}

// Checks the type before the cast; null stands for any target that is not a scene, and toWorld
// accepts that null.
objScene* sceneOf(Object* target)
{
    return target && target->getType()->isA(&objScene::s_type) ? static_cast<objScene*>(target) : nullptr;
}

// Without a scene the point is taken as being in world space already and copied unchanged.
void toWorld(const objScene* target, const float* p, float* out)
{
    if (target)
        particle::transform(const_cast<objScene*>(target)->worldMatrix(), p, out);
    else
        memcpy(out, p, sizeof(float) * 3);
}

// The object's type follows from the factory's get(), so one template serves both splines and
// palettes. An object that is already present is kept, which lets _loadAssets run again without
// acquiring it twice.
template <class F> void acquireAsset(F* factory, int32_t fileId, int32_t& handle, decltype(factory->get(0))& object)
{
    const char* path = File::getPath(fileId);
    if (object || !factory || !path)
        return;
    handle = factory->acquire(path);
    object = handle != -1 ? factory->get(handle) : nullptr;
}

}  // namespace

// The defaults here repeat the values the constructor sets, and where an array has no default the
// constructor uses zeros; change both together.
void eiParticleEmitterDeclare(objType* t)
{
    typedef eiParticleEmitter E;
    t->addString("SceneLayer", OBJ_OFFSET(E, m_sceneLayer), E::LAYER_SIZE, "");
    // The groups tell equal names apart: File occurs under Sprite, Spline and Palette, and
    // Lifespan under both Emitter and Particles.
    t->setGroup("Sprite");
    t->addFile("File", OBJ_FILEPATH, OBJ_OFFSET(E, m_spriteFile), "Sprite Files (*.spr)");
    t->addString("Anim", OBJ_OFFSET(E, m_anim), E::ANIM_SIZE, "Default");
    t->addBool("AnimLoop", OBJ_OFFSET(E, m_animLoop), true);
    t->addBool("AnimReverse", OBJ_OFFSET(E, m_animReverse), false);
    t->addBool("RandomFrame", OBJ_OFFSET(E, m_randomFrame), false);
    t->addCustom("BlendMode", OBJ_OFFSET(E, m_blendMode), &objDrawWords::s_blendModeType, &BLEND);
    t->addFloat("FPS", OBJ_OFFSET(E, m_fps), 30.0f);
    t->addFile("VertexShader", OBJ_FILEPATH, OBJ_OFFSET(E, m_vertexShaderFile), "Vertex Shader Files (*.vs)");
    t->addFile("PixelShader", OBJ_FILEPATH, OBJ_OFFSET(E, m_pixelShaderFile), "Pixel Shader Files (*.ps)");
    t->setGroup("Spline");
    t->addFile("File", OBJ_FILEPATH, OBJ_OFFSET(E, m_splineFile), "Spline Files (*.obj)");
    t->addBool("ParticleSpawn", OBJ_OFFSET(E, m_particleSpawn), false);
    t->addBool("ParticleFollow", OBJ_OFFSET(E, m_particleFollow), false);
    t->setGroup("Palette");
    t->addFile("File", OBJ_FILEPATH, OBJ_OFFSET(E, m_paletteFile), "JPEG Files (*.jpg)");
    t->addArray("LoopTime", OBJ_FLOAT, OBJ_OFFSET(E, m_loopTime), 2, NO_LOOP);
    t->setGroup("Emitter");
    t->addBool("Promote", OBJ_OFFSET(E, m_promote), false);
    t->addBool("LifespanInfinite", OBJ_OFFSET(E, m_emitterInfinite), true);
    t->addArray("Lifespan", OBJ_FLOAT, OBJ_OFFSET(E, m_emitterLifespan), 2, ONE_RANGE);
    t->addBool("PosRelative", OBJ_OFFSET(E, m_posRelative), false);
    t->addCustom("PlaceHorz", OBJ_OFFSET(E, m_placeHorz), &objDrawWords::s_anchorHorzType, &CENTER);
    t->addCustom("PlaceVert", OBJ_OFFSET(E, m_placeVert), &objDrawWords::s_anchorVertType, &CENTER);
    t->addArray("PositionMin", OBJ_FLOAT, OBJ_OFFSET(E, m_emitterPosMin), 3, nullptr);
    t->addArray("PositionMax", OBJ_FLOAT, OBJ_OFFSET(E, m_emitterPosMax), 3, nullptr);
    t->addArray("VelocityMin", OBJ_FLOAT, OBJ_OFFSET(E, m_emitterVelMin), 3, nullptr);
    t->addArray("VelocityMax", OBJ_FLOAT, OBJ_OFFSET(E, m_emitterVelMax), 3, nullptr);
    t->addArray("AccelMin", OBJ_FLOAT, OBJ_OFFSET(E, m_emitterAccMin), 3, nullptr);
    t->addArray("AccelMax", OBJ_FLOAT, OBJ_OFFSET(E, m_emitterAccMax), 3, nullptr);
    t->setGroup("Particles");
    t->addArray("Start", OBJ_INT, OBJ_OFFSET(E, m_start), 2, ZERO_INT);
    t->addArray("Max", OBJ_INT, OBJ_OFFSET(E, m_max), 2, ONE_INT);
    t->addArray("Rate", OBJ_FLOAT, OBJ_OFFSET(E, m_rate), 2, RATE_RANGE);
    t->addBool("LifespanInfinite", OBJ_OFFSET(E, m_particleInfinite), false);
    t->addArray("Lifespan", OBJ_FLOAT, OBJ_OFFSET(E, m_particleLifespan), 2, ONE_RANGE);
    t->addArray("AlphaFadeIn", OBJ_FLOAT, OBJ_OFFSET(E, m_alphaFadeIn), 2, nullptr);
    t->addArray("AlphaFadeOut", OBJ_FLOAT, OBJ_OFFSET(E, m_alphaFadeOut), 2, ONE_RANGE);
    t->addArray("SpawnRadiusMin", OBJ_FLOAT, OBJ_OFFSET(E, m_spawnRadiusMin), 3, nullptr);
    t->addArray("SpawnRadiusMax", OBJ_FLOAT, OBJ_OFFSET(E, m_spawnRadiusMax), 3, nullptr);
    t->addArray("Scale", OBJ_FLOAT, OBJ_OFFSET(E, m_scale), 2, ONE_RANGE);
    t->addArray("ScaleVelocity", OBJ_FLOAT, OBJ_OFFSET(E, m_scaleVelocity), 2, nullptr);
    t->addArray("ScaleAccel", OBJ_FLOAT, OBJ_OFFSET(E, m_scaleAccel), 2, nullptr);
    t->addBool("RotDir", OBJ_OFFSET(E, m_rotDir), false);
    t->addArray("RotMin", OBJ_FLOAT, OBJ_OFFSET(E, m_rotMin), 3, nullptr);
    t->addArray("RotMax", OBJ_FLOAT, OBJ_OFFSET(E, m_rotMax), 3, nullptr);
    t->addArray("RotVelMin", OBJ_FLOAT, OBJ_OFFSET(E, m_rotVelMin), 3, nullptr);
    t->addArray("RotVelMax", OBJ_FLOAT, OBJ_OFFSET(E, m_rotVelMax), 3, nullptr);
    t->addArray("RotVelDrag", OBJ_FLOAT, OBJ_OFFSET(E, m_rotVelDrag), 2, nullptr);
    t->addArray("RotAccMin", OBJ_FLOAT, OBJ_OFFSET(E, m_rotAccMin), 3, nullptr);
    t->addArray("RotAccMax", OBJ_FLOAT, OBJ_OFFSET(E, m_rotAccMax), 3, nullptr);
    t->setGroup("Physics");
    t->addArray("PositionMin", OBJ_FLOAT, OBJ_OFFSET(E, m_posMin), 3, nullptr);
    t->addArray("PositionMax", OBJ_FLOAT, OBJ_OFFSET(E, m_posMax), 3, nullptr);
    t->addArray("VelocityMin", OBJ_FLOAT, OBJ_OFFSET(E, m_velMin), 3, nullptr);
    t->addArray("VelocityMax", OBJ_FLOAT, OBJ_OFFSET(E, m_velMax), 3, nullptr);
    t->addArray("VelocityDrag", OBJ_FLOAT, OBJ_OFFSET(E, m_velDrag), 2, nullptr);
    t->addBool("VelocityDev", OBJ_OFFSET(E, m_velDev), false);
    t->addArray("VelocityDevAngle", OBJ_FLOAT, OBJ_OFFSET(E, m_velDevAngle), 2, nullptr);
    t->addArray("VelocityDevDelay", OBJ_FLOAT, OBJ_OFFSET(E, m_velDevDelay), 2, nullptr);
    t->addArray("AccelMin", OBJ_FLOAT, OBJ_OFFSET(E, m_accMin), 3, nullptr);
    t->addArray("AccelMax", OBJ_FLOAT, OBJ_OFFSET(E, m_accMax), 3, nullptr);
    t->addBool("Orbiting", OBJ_OFFSET(E, m_orbiting), false);
    t->addBool("Expanding", OBJ_OFFSET(E, m_expanding), false);
    t->setGroup(nullptr);
}

objType eiParticleEmitter::s_type(
    "eiParticleEmitter", &eiScene::s_type, objCreate<eiParticleEmitter>, eiParticleEmitterDeclare);

eiParticleEmitter::eiParticleEmitter()
    : m_spriteFile(-1),
      m_animLoop(true),
      m_animReverse(false),
      m_randomFrame(false),
      m_blendMode(BLEND),
      m_fps(30.0f),
      m_vertexShaderFile(-1),
      m_pixelShaderFile(-1),
      m_splineFile(-1),
      m_particleSpawn(false),
      m_particleFollow(false),
      m_paletteFile(-1),
      m_loopTime {-1.0f, -1.0f},
      m_promote(false),
      m_emitterInfinite(true),
      m_emitterLifespan {1.0f, 1.0f},
      m_posRelative(false),
      m_placeHorz(CENTER),
      m_placeVert(CENTER),
      m_emitterPosMin {0, 0, 0},
      m_emitterPosMax {0, 0, 0},
      m_emitterVelMin {0, 0, 0},
      m_emitterVelMax {0, 0, 0},
      m_emitterAccMin {0, 0, 0},
      m_emitterAccMax {0, 0, 0},
      m_start {0, 0},
      m_max {1, 1},
      m_rate {25.0f, 25.0f},
      m_particleInfinite(false),
      m_particleLifespan {1.0f, 1.0f},
      m_alphaFadeIn {0, 0},
      m_alphaFadeOut {1.0f, 1.0f},
      m_spawnRadiusMin {0, 0, 0},
      m_spawnRadiusMax {0, 0, 0},
      m_scale {1.0f, 1.0f},
      m_scaleVelocity {0, 0},
      m_scaleAccel {0, 0},
      m_rotDir(false),
      m_rotMin {0, 0, 0},
      m_rotMax {0, 0, 0},
      m_rotVelMin {0, 0, 0},
      m_rotVelMax {0, 0, 0},
      m_rotVelDrag {0, 0},
      m_rotAccMin {0, 0, 0},
      m_rotAccMax {0, 0, 0},
      m_posMin {0, 0, 0},
      m_posMax {0, 0, 0},
      m_velMin {0, 0, 0},
      m_velMax {0, 0, 0},
      m_velDrag {0, 0},
      m_velDev(false),
      m_velDevAngle {0, 0},
      m_velDevDelay {0, 0},
      m_accMin {0, 0, 0},
      m_accMax {0, 0, 0},
      m_orbiting(false),
      m_expanding(false),
      m_spriteHandle(-1),
      m_splineHandle(-1),
      m_spline(nullptr),
      m_paletteHandle(-1),
      m_palette(nullptr),
      m_vertexShader(-1),
      m_pixelShader(-1),
      m_plainPhysics(true)
{
    m_sceneLayer[0] = 0;
    strcpy(m_anim, "Default");
    // Filled as soon as an emitter item exists, before an instance of it can ask for a particle.
    ParticleSim::fillPool();
}

eiParticleEmitter::~eiParticleEmitter()
{
    // The factories and the graphics subsystem are looked up again here and tested for null, as
    // they may already be gone when the item dies.
    if (m_spline)
        if (objSplineFactory* splines = objSplineFactory::s_get())
            splines->release(m_splineHandle);
    if (m_palette)
        if (objPaletteFactory* palettes = objPaletteFactory::s_get())
            palettes->release(m_paletteHandle);
    m_spline = nullptr;
    m_palette = nullptr;
    releaseSprite(m_spriteHandle);
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance()) {
        if (m_vertexShader != -1)
            gfx->releaseVertexShader(m_vertexShader);
        if (m_pixelShader != -1)
            gfx->releasePixelShader(m_pixelShader);
    }
}

int32_t eiParticleEmitter::s_freeCount()
{
    return ParticleSim::freeCount();
}

const ParticleNodeDesc* eiParticleEmitter::s_state(const EffectItemInstance* instance)
{
    // The type test must come before the cast, because only this type's instances are laid out as
    // an EmitterInstance.
    if (!instance || !instance->item || !instance->item->getType()->isA(&s_type))
        return nullptr;
    return reinterpret_cast<const EmitterInstance*>(instance)->state;
}

void eiParticleEmitter::_postLoad(GVFileIter* cursor)
{
    eiScene::_postLoad(cursor);
    // Looks only at the second number of each pair. Scale {0, 0} with ScaleVelocity {0, 1} gives
    // no warning, because the size can still change. The item is kept either way.
    if (m_scale[1] == 0.0f && m_scaleVelocity[1] == 0.0f && m_scaleAccel[1] == 0.0f) {
        char name[1024];
        logWarning("eiParticleEmitter::_initEmitter( ^B%s^^::^B%s^^ ): ^GParticles::Scale^^ is zero!\f",
            cursor && cursor->path() ? cursor->path() : "", getFullName(name, sizeof(name)));
    }
}

void eiParticleEmitter::_loadAssets()
{
    acquireAsset(objSplineFactory::s_get(), m_splineFile, m_splineHandle, m_spline);
    acquireAsset(objPaletteFactory::s_get(), m_paletteFile, m_paletteHandle, m_palette);
    // These handles are the item's own, apart from those startInstance acquires for an instance.
    // The -1 tests keep a repeated load from acquiring them again.
    if (m_spriteHandle == -1 && m_spriteFile != -1)
        m_spriteHandle = acquireSprite(m_spriteFile);
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance()) {
        if (m_vertexShaderFile != -1 && m_vertexShader == -1)
            m_vertexShader = gfx->acquireVertexShader(m_vertexShaderFile);
        if (m_pixelShaderFile != -1 && m_pixelShader == -1)
            m_pixelShader = gfx->acquirePixelShader(m_pixelShaderFile);
    }
}

int eiParticleEmitter::supportsTarget(const objType* targetType)
{
    return targetType && targetType->isA(&objScene::s_type) ? 1 : 0;
}

EffectItemInstance* eiParticleEmitter::allocInstanceData()
{
    // The record must come zeroed: startInstance takes a non-null state for the remains of an
    // earlier run.
    return eiAllocInstance<EmitterInstance>();
}

// Adds the anchor point to the position instead of replacing it, so the offset drawn from the
// position box is kept. The target must be an objScene with non-null bounds, which the caller
// checks. Bounds of {100, 50, 300, 150} with both anchors centred add 200 and 100.
void eiParticleEmitter::placeOnWidget(Object* target, float* position) const
{
    const float* b = static_cast<objScene*>(target)->widgetBounds();
    // Bounds that are inverted on an axis leave that coordinate as it was; the two axes are judged
    // separately.
    if (b[0] <= b[2]) {
        if (m_placeHorz == UI_ANCHOR_CENTER)
            position[0] += b[0] + (b[2] - b[0]) * 0.5f;
        else if (m_placeHorz == UI_ANCHOR_LEFT)
            position[0] += b[0];
        else if (m_placeHorz == UI_ANCHOR_RIGHT)
            position[0] += b[2];
    }
    if (b[1] <= b[3]) {
        if (m_placeVert == UI_ANCHOR_CENTER)
            position[1] += b[1] + (b[3] - b[1]) * 0.5f;
        else if (m_placeVert == UI_ANCHOR_TOP)
            position[1] += b[1];
        else if (m_placeVert == UI_ANCHOR_BOTTOM)
            position[1] += b[3];
    }
}

void eiParticleEmitter::startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked)
{
    EmitterInstance* e = emitterInstance(instance);
    // A looping restart builds a fresh run: the last one goes first.
    if (e->state) {
        // The node goes first, while the descriptor it was made from still exists; the particle
        // list and sprite handle are also read from the descriptor before it is freed.
        detachFromScene(instance);
        releaseParticles(e->state);
        releaseSprite(e->state->sprite);
        memFree(MEM_GFX3D_SUBSYSTEM, e->state);
        e->state = nullptr;
    }
    // Kept on the item and worked out afresh at each start, so it follows changes to the two flags
    // but is common to all instances.
    m_plainPhysics = !m_orbiting && !m_expanding;
    // Zero would pass for a real node, and the detach at the head of attachToScene would then
    // remove node 0.
    e->nodeId = -1;
    eiScene::startInstance(instance, target, linked);

    ParticleNodeDesc* s = static_cast<ParticleNodeDesc*>(memAlloc(MEM_GFX3D_SUBSYSTEM, sizeof(ParticleNodeDesc)));
    memset(s, 0, sizeof(ParticleNodeDesc));
    e->state = s;
    s->type = GFX_NODE_PARTICLES;
    // Handles are tested against -1, so the zeros from memset would read as real ones.
    s->sprite = -1;
    s->blendMode = 1;
    s->cachedSprite = s->cachedAnim = -1;
    s->vertexShader.resource = s->pixelShader.resource = -1;
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance()) {
        s->vertexShader.resource = m_vertexShaderFile != -1 ? gfx->acquireVertexShader(m_vertexShaderFile) : -1;
        s->pixelShader.resource = m_pixelShaderFile != -1 ? gfx->acquirePixelShader(m_pixelShaderFile) : -1;
    }
    // The colour is used only if the property is exactly four floats; anything else under that
    // name counts as absent.
    const objProperty* colour = target ? objType::findProperty(target->getType(), "CurrentColor") : nullptr;
    s->colourProperty = (colour && colour->code == OBJ_FLOAT && colour->count == 4) ? colour : nullptr;

    objScene* scene = sceneOf(target);
    // Returning here leaves the sprite at -1, so step reports the end at the first update. The
    // same holds for the sprite failures below.
    if (attachToScene(instance, scene) != 1)
        return;
    if (m_spriteFile == -1 || !spriteFactory())
        return;
    s->sprite = acquireSprite(m_spriteFile);
    if (s->sprite == -1)
        return;
    const gfxSprite* sprite = spriteFactory()->get(s->sprite);
    s->anim = -1;
    if (sprite && sprite->loaded) {
        // The name Default picks the first animation whatever it is called. Other names are
        // compared without regard to case, and the first match wins because the loop stops once
        // anim is set.
        if (strcasecmp(m_anim, "Default") == 0 && sprite->animCount > 0)
            s->anim = 0;
        for (int32_t a = 0; s->anim == -1 && a < sprite->animCount; ++a)
            if (strcasecmp(sprite->anims[a].name, m_anim) == 0)
                s->anim = a;
    }
    // An unknown animation, or a sprite that is not loaded, counts as a failed start;
    // releaseSprite also puts the handle back to -1.
    if (s->anim == -1) {
        releaseSprite(s->sprite);
        return;
    }
    s->relative = m_posRelative ? 1 : 0;

    // The spline carries the emitter itself only if neither particle option claims it. Otherwise
    // the start is a random point in the position box.
    if (m_spline && !m_particleSpawn && !m_particleFollow) {
        m_spline->getPoint(0.0f, s->position);
    } else {
        particle::boxPoint(m_emitterPosMin, m_emitterPosMax, s->position);
        // A promoted emitter with a source skips the widget anchor, since updateInstance adds the
        // source's position to it instead.
        if (target && target->getType()->isA(&objScene::s_type) && static_cast<objScene*>(target)->widgetBounds() &&
            !(m_promote && e->source))
            placeOnWidget(target, s->position);
    }
    toWorld(scene, s->position, s->world);
    // Both world positions start out equal, so the zeroed old one does not show up as a jump from
    // the origin.
    memcpy(s->previousWorld, s->world, sizeof(s->world));
    particle::boxPoint(m_emitterVelMin, m_emitterVelMax, s->velocity);
    particle::boxPoint(m_emitterAccMin, m_emitterAccMax, s->accel);
    s->age = 0.0f;
    s->lifespan = s_randomRange(m_emitterLifespan);
    s->startCount = static_cast<int32_t>(s_randomRange(reinterpret_cast<const uint32_t*>(m_start)));
    s->maxCount = static_cast<int32_t>(s_randomRange(reinterpret_cast<const uint32_t*>(m_max)));
    // The opening burst may not exceed the maximum: a start of 10 with a maximum of 4 becomes 4.
    if (s->maxCount < s->startCount)
        s->startCount = s->maxCount;
    const float rate = s_randomRange(m_rate);
    // A rate of 25 gives a gap of 0.04 seconds. A rate of zero or less gives -1, which switches
    // off spawning after the opening burst.
    s->spawnInterval = rate > 0.0f ? 1.0f / rate : -1.0f;
    s->lastSpawn = 0.0f;
}

int eiParticleEmitter::attachToScene(EffectItemInstance* instance, objScene* target)
{
    // Dropping any earlier node first keeps a repeated attach from leaving two nodes for one
    // instance.
    detachFromScene(instance);
    EmitterInstance* e = emitterInstance(instance);
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    if (!target || !e->state || !gfx)
        return 0;
    int32_t parent = -1;
    // A named layer is looked up within the target's layer group; an empty or unknown name falls
    // back to the target's own node.
    if (m_sceneLayer[0])
        parent = target->getSceneLayerId(m_sceneLayer, target->getSceneLayerGroup());
    if (parent == -1)
        parent = target->getSceneNode();
    // The descriptor must exist by now, which is why startInstance allocates it before attaching.
    e->nodeId = gfx->addSceneNode(parent, -1, e->state);
    e->state->clipRect = target->getClipRect();
    e->state->blendMode = static_cast<uint32_t>(m_blendMode);
    if (e->nodeId == -1)
        return 0;
    // Only the visibility bit is set here, and updateInstance sets it again on each update, so a
    // change of detail level takes effect while the emitter runs.
    gfx->setSceneNodeFlags(e->nodeId, GFX_NODE_VISIBLE, isDetailEnabled(target));
    return eiScene::attachToScene(instance, target);
}

void eiParticleEmitter::detachFromScene(EffectItemInstance* instance)
{
    eiScene::detachFromScene(instance);
    EmitterInstance* e = emitterInstance(instance);
    if (e->state && e->nodeId != -1)
        if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
            gfx->removeSceneNode(e->nodeId);
    // Forgetting the id makes further calls harmless; attaching, restarting and stopping all
    // detach without asking whether a node is there.
    e->nodeId = -1;
}

// Links a promoted emitter to the emitter instance it takes over from; other kinds of linked
// instance are ignored.
void eiParticleEmitter::attachToParent(EffectItemInstance* instance, EffectItemInstance* linked)
{
    if (!m_promote || !linked || !linked->item || !linked->item->getType()->isA(&s_type))
        return;
    // The added reference keeps the source alive until updateInstance has read its position, or
    // until stopInstance drops it if that never happens.
    ++linked->references;
    emitterInstance(instance)->source = linked;
}

void eiParticleEmitter::updateInstance(EffectItemInstance* instance, Object* owner, float dt)
{
    EmitterInstance* e = emitterInstance(instance);
    if (e->nodeId != -1)
        if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
            gfx->setSceneNodeFlags(e->nodeId, GFX_NODE_VISIBLE, isDetailEnabled(owner));
    // Done before the first step, so the emitter moves on from the source's current position. The
    // reference is returned even if there was no position to read, and clearing the pointer keeps
    // it from being returned twice.
    if (!instance->started && e->source) {
        if (const ParticleNodeDesc* from = emitterInstance(e->source)->state)
            for (int i = 0; i < 3 && e->state; ++i)
                e->state->position[i] += from->position[i];
        e->source->item->releaseInstance(e->source, e->source->target);
        e->source = nullptr;
    }
    // A missing descriptor ends the instance just as a 0 from step does.
    if (!e->state || !step(instance, e->state, sceneOf(owner), dt))
        _finishInstance(instance, owner);
}

// Advances one instance by dt and returns 1 while it should go on, 0 when it is over. The order is
// the opening burst, then the emitter's motion, then the live particles, and new births last, so a
// newborn is not advanced a second time by advanceAll in the same step.
int eiParticleEmitter::step(EffectItemInstance* instance, ParticleNodeDesc* s, objScene* target, float dt)
{
    if (s->sprite == -1)
        return 0;
    if (s->relative && target)
        s->transform = target->worldMatrix();
    // Bit 0 records that the opening burst has been made, so it happens once per descriptor.
    if (!(s->flags & 1)) {
        // The burst is staged as if it had been spawned over time. With 3 particles and a gap of
        // 0.04, age starts at -0.12 and the births fall at -0.08, -0.04 and 0, advanced by 0.12,
        // 0.08 and 0.04. With no gap they are all born at the present age and advanced by 0.
        if (s->spawnInterval != -1.0f)
            s->age = -s->spawnInterval * static_cast<float>(s->startCount);
        for (int32_t k = 1; k <= s->startCount; ++k) {
            if (s->spawnInterval != -1.0f)
                s->age += s->spawnInterval;
            // Read before the birth, so that it names the particle ahead of the new one and not
            // the new one itself.
            Particle* previous = reinterpret_cast<Particle*>(s->lastParticle);
            if (Particle* p = ParticleSim::birth(*this, s, target)) {
                const float pre =
                    s->spawnInterval != -1.0f ? static_cast<float>(s->startCount - k + 1) * s->spawnInterval : 0.0f;
                ParticleSim::advance(*this, s, target, p, previous, pre);
            }
        }
        s->flags |= 1;
    }
    // Saved before the move, so the two world positions span exactly this step.
    memcpy(s->previousWorld, s->world, sizeof(s->world));
    s->age += dt;
    // Past its lifespan the emitter stands still, while its particles below are still advanced.
    if (m_emitterInfinite || s->age <= s->lifespan) {
        for (int i = 0; i < 3; ++i)
            s->velocity[i] += dt * s->accel[i];
        if (!m_spline || m_particleSpawn || m_particleFollow) {
            for (int i = 0; i < 3; ++i)
                s->position[i] += dt * s->velocity[i];
        } else {
            // On a spline only the speed counts, not the direction: a velocity of {3, 4, 0} over
            // 0.1 seconds moves 0.5 along the curve.
            s->splineDistance += dt * particle::length3(s->velocity);
            m_spline->getPoint(s->splineDistance, s->position);
        }
    }
    // Must follow the move and precede the particles, which would otherwise be advanced with the
    // emitter's old world position.
    toWorld(target, s->position, s->world);
    ParticleSim::advanceAll(*this, s, target, dt);

    const bool ending = instance->parent && instance->parent->isEnding();
    // No more births from here on. Particles with a limited life are waited for, so the instance
    // ends once the last is gone; endless ones would never let it end and are not waited for.
    if ((!m_emitterInfinite && s->age >= s->lifespan) || ending)
        return (!m_particleInfinite && s->particleCount != 0) ? 1 : 0;
    // A full or burst-only emitter stays alive without spawning.
    if (s->particleCount >= s->maxCount || s->spawnInterval == -1.0f)
        return 1;
    float t = s->age - s->lastSpawn;
    if (t < s->spawnInterval)
        return 1;
    // One long step can owe several births: with 0.1 seconds due and a steady gap of 0.04, two
    // particles are born and 0.02 is left over.
    do {
        Particle* previous = reinterpret_cast<Particle*>(s->lastParticle);
        Particle* p = ParticleSim::birth(*this, s, target);
        // Within one step the gaps follow the successive rates.
        const float interval = s->spawnInterval;
        const float rate = s_randomRange(m_rate);
        s->spawnInterval = rate > 0.0f ? 1.0f / rate : -1.0f;
        if (p)
            ParticleSim::advance(*this, s, target, p, previous, 0.0f);
        // Takes off the gap that has just elapsed, not the newly drawn one, which is used for the
        // next test.
        t -= interval;
    } while (s->spawnInterval != -1.0f && t >= s->spawnInterval);
    return 1;
}

void eiParticleEmitter::releaseParticles(ParticleNodeDesc* s)
{
    Particle* p = reinterpret_cast<Particle*>(s->firstParticle);
    while (p) {
        // The link is read before the release, as the particle may not be touched after it.
        Particle* next = reinterpret_cast<Particle*>(p->head.next);
        ParticleSim::release(p);
        if (s->particleCount > 0)
            --s->particleCount;
        p = next;
    }
    // Emptied so that the descriptor no longer points at particles it has given up.
    s->firstParticle = s->lastParticle = nullptr;
}

// Undoes startInstance: the node leaves the scene first, then the particles, sprite and shaders
// go, and the descriptor holding their handles is freed last.
void eiParticleEmitter::stopInstance(EffectItemInstance* instance, Object* owner)
{
    EmitterInstance* e = emitterInstance(instance);
    detachFromScene(instance);
    if (ParticleNodeDesc* s = e->state) {
        releaseParticles(s);
        releaseSprite(s->sprite);
        if (gfxSubsystem* gfx = gfxSubsystem::s_instance()) {
            // These are the instance's own shader handles; the ones from _loadAssets stay with the
            // item until its destructor.
            if (m_vertexShaderFile != -1 && s->vertexShader.resource != -1)
                gfx->releaseVertexShader(s->vertexShader.resource);
            if (m_pixelShaderFile != -1 && s->pixelShader.resource != -1)
                gfx->releasePixelShader(s->pixelShader.resource);
        }
        memFree(MEM_GFX3D_SUBSYSTEM, s);
        e->state = nullptr;
    }
    // Still set only if no update has taken over the source's position, so its reference is
    // dropped here.
    if (e->source) {
        e->source->item->releaseInstance(e->source, e->source->target);
        e->source = nullptr;
    }
    eiScene::stopInstance(instance, owner);
}

float eiParticleEmitter::getDuration(const EffectItemInstance* instance)
{
    // Negative means endless, in the same sense as in eiGroup.
    if (m_emitterInfinite)
        return -1.0f;
    // The lifespan is the one drawn for this instance at its start; before that there is no
    // descriptor, and the result is 0.
    const ParticleNodeDesc* s = reinterpret_cast<const EmitterInstance*>(instance)->state;
    return s ? s->lifespan : 0.0f;
}
