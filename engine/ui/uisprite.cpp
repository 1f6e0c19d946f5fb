/*
 * Keeps a sprite handle and the indices of an animation, a sub-animation and a frame, which a
 * render node reads through pointers into the widget. The setters store names or numbers and mark
 * bits for the work they leave open. preUpdate works the bits off in a fixed order, since each
 * step needs the one before: animation, sub-animation with its frame count, clock, frame size,
 * stretch. The uiSpriteArt functions hold no state of their own and work on the fields passed to
 * them, so another widget can use them.
 */
#include "engine/ui/uisprite.h"

#include <strings.h>

#include <cstring>

#include "engine/gfx/gfxsprite.h"
#include "engine/gfx/gfxspritefactory.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/file.h"
#include "engine/platform/log.h"

namespace {

// The BlendMode property takes its default by address, so the value lives in an object here.
const uint32_t kBlend = UI_BLEND_BLEND;

// Gives null when the graphics subsystem or its factory is not there or the handle is -1, so
// callers test one pointer.
const gfxSprite* usableSprite(int32_t handle)
{
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    gfxSpriteFactory* sprites = gfx ? gfx->spriteFactory() : nullptr;
    return sprites && handle != -1 ? sprites->get(handle) : nullptr;
}

}  // namespace

// ---- shared with the background ----

int uiSpriteArt::findAnim(int32_t sprite, const char* name, int32_t* index)
{
    const gfxSprite* object = usableSprite(sprite);
    if (object) {
        // "Default" takes index 0 without comparing names, even if an animation further on is
        // called that.
        if (strcasecmp(name, "Default") == 0 && object->animCount > 0) {
            *index = 0;
            return 1;
        }
        for (int32_t i = 0; i < object->animCount; ++i)
            if (strcasecmp(object->anims[i].name, name) == 0) {
                *index = i;
                return 1;
            }
    }
    // Reached without a match or without a sprite. A real name leaves *index as it was and reports
    // 0; an empty name selects -1, which counts as found.
    if (name[0])
        return 0;
    *index = -1;
    return 1;
}

int uiSpriteArt::frameSize(int32_t sprite, int32_t anim, int32_t subAnim, int32_t frame, float* size)
{
    const gfxSprite* object = usableSprite(sprite);
    const gfxSpriteFrame* f = object ? object->frame(anim, subAnim, frame) : nullptr;
    // Both values are written in either case, so the caller never keeps half of an old size.
    size[0] = f ? f->pixelSize[0] : -1.0f;
    size[1] = f ? f->pixelSize[1] : -1.0f;
    return f ? 1 : 0;
}

int uiSpriteArt::switchSprite(int32_t* handle, int32_t* file, int32_t fileId, const char* who)
{
    // Asking again for the file already held must not acquire it a second time.
    if (fileId == *file && *handle != -1)
        return 0;
    // No art asked for and none held: nothing failed. Copies of widgets
    // without art (a pull-down's shown entry) come this way.
    if (fileId == -1 && *handle == -1) {
        *file = -1;
        return 0;
    }
    *file = fileId;
    const char* path = fileId != -1 ? File::getPath(fileId) : nullptr;
    const int32_t acquired = objScene::s_acquireSprite(path);
    if (acquired == -1) {
        logWarning("%s(^B%s^^): Failed to create sprite.\f", who, path ? path : "");
        return 0;
    }
    // The new sprite is acquired before the old one is released, so a failure above leaves the old
    // handle in use.
    if (*handle != -1)
        objScene::s_releaseSprite(*handle);
    *handle = acquired;
    return 1;
}

int uiSpriteArt::storeName(char* field, const char* name)
{
    if (!name)
        name = "Default";
    // Files write the field before they call the setter with it: the old
    // name is gone, so it counts as a change.
    if (name == field) {
        field[uiSprite::NAME_SIZE - 1] = 0;
        return 1;
    }
    // Just the part that fits is compared: two names that differ after the 31st character count as
    // the same.
    if (strncasecmp(field, name, uiSprite::NAME_SIZE - 1) == 0)
        return 0;
    strncpy(field, name, uiSprite::NAME_SIZE - 1);
    // strncpy writes no terminator when the name has 31 characters or more.
    field[uiSprite::NAME_SIZE - 1] = 0;
    return 1;
}

int uiSpriteArt::stepClock(float* clock, float fps, float frameTime, bool reverse, int32_t* frame)
{
    // Written as a negation so that a rate that is not a number stops the clock too.
    if (!(fps > 0.0f))
        return 0;
    const float period = 1.0f / fps;
    int moved = 0;
    *clock += frameTime;
    // A long frame time may move several frames, and the rest stays in the clock: at 4 fps the
    // period is 0.25, so 0.6 seconds move 2 frames and leave about 0.1. The frame may leave its
    // range here; the caller follows up with fitFrame.
    while (*clock >= period) {
        *clock -= period;
        *frame += reverse ? -1 : 1;
        moved = 1;
    }
    return moved;
}

void uiSpriteArt::fitFrame(int32_t* frame, int32_t count, bool loop)
{
    // No frames: this also keeps the modulo below from dividing by zero.
    if (count <= 0) {
        *frame = 0;
        return;
    }
    if (loop) {
        *frame %= count;
        // The remainder keeps the sign of the frame, as when playing in reverse: with 4 frames, -1
        // stays -1 and becomes 3, while 5 becomes 1.
        if (*frame < 0)
            *frame += count;
    } else if (*frame >= count) {
        *frame = count - 1;
    } else if (*frame < 0) {
        *frame = 0;
    }
}

// ---- uiSprite ----

void uiSpriteDeclare(objType* t)
{
    t->addFile("Sprite", OBJ_FILE, OBJ_OFFSET(uiSprite, m_spriteFile),
        "Sprite Files (*.spr)\0*.spr\0All Files (*.*)\0*.*\0", objSetter<&uiSprite::setSpriteName>);
    t->addString(
        "Anim", OBJ_OFFSET(uiSprite, m_animName), uiSprite::NAME_SIZE, "Default", objSetter<&uiSprite::setAnim>);
    t->addString("SubAnim", OBJ_OFFSET(uiSprite, m_subAnimName), uiSprite::NAME_SIZE, "Default",
        objSetter<&uiSprite::setSubAnim>);
    t->addInt("Frame", OBJ_OFFSET(uiSprite, m_ref.frame), 0, objSetter<&uiSprite::setFrame>);
    // FPS, Reverse and Loop need no setter, as stepClock reads the fields afresh on each update.
    t->addFloat("FPS", OBJ_OFFSET(uiSprite, m_fps), 30.0f);
    t->addBool("Reverse", OBJ_OFFSET(uiSprite, m_reverse), false);
    t->addBool("Loop", OBJ_OFFSET(uiSprite, m_loop), true);
    // The render node points at this field, so a new value needs no setter either.
    t->addCustom("BlendMode", OBJ_OFFSET(uiSprite, m_blendMode), &uiWidget::s_blendModeType, &kBlend);
    t->addBool("AlphaHitTest", OBJ_OFFSET(uiSprite, m_alphaHitTest), false);
}

objType uiSprite::s_type("uiSprite", &uiVisualWidget::s_type, objCreate<uiSprite>, uiSpriteDeclare);

uiSprite::uiSprite()
    : m_blendMode(UI_BLEND_BLEND),
      m_frameCount(1),
      m_clock(0.0f),
      m_fps(30.0f),
      m_reverse(false),
      m_loop(true),
      m_alphaHitTest(false),
      m_spriteFile(-1),
      m_spriteBits(SPRITE_RESOLVE_ANIM | SPRITE_RESOLVE_SUBANIM | SPRITE_FRAME_CHANGED)
{
    m_ref.sprite = -1;
    m_ref.anim = 0;
    m_ref.subAnim = 0;
    m_ref.frame = 0;
    // A size of -1 stands for unknown until measureFrame finds the frame.
    m_frameSize[0] = m_frameSize[1] = -1.0f;
    m_sizeScale[0] = m_sizeScale[1] = m_sizeScale[2] = 1.0f;
    memset(m_animName, 0, sizeof(m_animName));
    memset(m_subAnimName, 0, sizeof(m_subAnimName));
    strcpy(m_animName, "Default");
    strcpy(m_subAnimName, "Default");

    // The description holds pointers into this very object, so the sprite must stay at its address
    // while the node lives.
    memset(&m_desc, 0, sizeof(m_desc));
    m_desc.type = GFX_NODE_SPRITE;
    m_desc.transform = m_worldMatrix;
    m_desc.vertexShader.resource = -1;
    m_desc.pixelShader.resource = -1;
    m_desc.ref = &m_ref;
    m_desc.blendMode = &m_blendMode;
    m_desc.colour = m_currentColour;
    for (int32_t& word : m_desc.cachedRef)
        word = -1;
}

uiSprite::~uiSprite()
{
    // The node reads the fields below; it goes before the sprite does.
    detachSceneNodes();
    if (m_ref.sprite != -1)
        objScene::s_releaseSprite(m_ref.sprite);
    m_ref.sprite = -1;
}

int uiSprite::setSpriteName(int32_t fileId)
{
    // The names are kept, but the indices belong to the old file and are looked up again in
    // preUpdate.
    if (uiSpriteArt::switchSprite(&m_ref.sprite, &m_spriteFile, fileId, "uiSprite::setSpriteName"))
        m_spriteBits |= SPRITE_RESOLVE_ANIM | SPRITE_RESOLVE_SUBANIM;
    return 1;
}

int uiSprite::setAnim(const char* name)
{
    // Setting the same name again does not restart the animation.
    if (!uiSpriteArt::storeName(m_animName, name))
        return 1;
    int32_t index = m_ref.anim;
    // With no sprite yet the name is just stored; the bit set by the constructor or setSpriteName
    // has it looked up later. A name that leads to the same index lets the frame run on.
    if (!uiSpriteArt::findAnim(m_ref.sprite, m_animName, &index) || index == m_ref.anim)
        return 1;
    m_ref.anim = index;
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    m_ref.subAnim = gfx ? gfx->findSpriteSubAnim(m_ref.sprite, index, m_subAnimName, &m_frameCount) : -1;
    // The new animation has no sub-animation of the old name: fall back to "Default" and let
    // preUpdate look it up.
    if (m_ref.subAnim == -1) {
        uiSpriteArt::storeName(m_subAnimName, "Default");
        m_spriteBits |= SPRITE_RESOLVE_SUBANIM;
    }
    m_ref.frame = 0;
    m_spriteBits |= SPRITE_FRAME_CHANGED;
    return 1;
}

int uiSprite::setSubAnim(const char* name)
{
    if (!uiSpriteArt::storeName(m_subAnimName, name))
        return 1;
    // The new sub-animation starts at its first frame; its index and frame count follow in
    // preUpdate.
    m_ref.frame = 0;
    m_spriteBits |= SPRITE_RESOLVE_SUBANIM;
    return 1;
}

int uiSprite::setFrame(int32_t frame)
{
    // The range is not checked here; stepClock brings the frame into it on the next update with a
    // sprite.
    if (frame != m_ref.frame) {
        m_ref.frame = frame;
        m_spriteBits |= SPRITE_FRAME_CHANGED;
    }
    return 1;
}

void uiSprite::stepClock(float frameTime)
{
    if (m_fps > 0.0f) {
        if (uiSpriteArt::stepClock(&m_clock, m_fps, frameTime, m_reverse, &m_ref.frame))
            m_spriteBits |= SPRITE_FRAME_CHANGED;
        uiSpriteArt::fitFrame(&m_ref.frame, m_frameCount, m_loop);
    } else {
        // With the clock stopped the frame is clamped even if Loop is set: frame 9 of 4 shows 3,
        // where a running loop would show 1.
        uiSpriteArt::fitFrame(&m_ref.frame, m_frameCount, false);
    }
}

void uiSprite::measureFrame()
{
    const float old[2] = {m_frameSize[0], m_frameSize[1]};
    if (m_ref.anim != -1 && m_ref.subAnim != -1 &&
        uiSpriteArt::frameSize(m_ref.sprite, m_ref.anim, m_ref.subAnim, m_ref.frame, m_frameSize))
        m_spriteBits |= SPRITE_FRAME_SIZE_KNOWN;
    else {
        m_frameSize[0] = m_frameSize[1] = -1.0f;
        m_spriteBits &= ~SPRITE_FRAME_SIZE_KNOWN;
    }
    // A new frame of the same size leaves the stretch and the bounds alone.
    if (old[0] != m_frameSize[0] || old[1] != m_frameSize[1])
        m_state |= STATE_SIZE_CHANGED;
    m_spriteBits &= ~SPRITE_FRAME_CHANGED;
}

int uiSprite::preUpdate(float frameTime)
{
    // Without a sprite the marked bits wait until there is one.
    if (m_ref.sprite != -1) {
        if (m_spriteBits & SPRITE_RESOLVE_ANIM) {
            int32_t index = m_ref.anim;
            if (uiSpriteArt::findAnim(m_ref.sprite, m_animName, &index)) {
                m_ref.anim = index;
                m_spriteBits |= SPRITE_RESOLVE_SUBANIM | SPRITE_FRAME_CHANGED;
            }
            // Cleared even when the lookup failed, so an unknown name is not searched for on each
            // update.
            m_spriteBits &= ~SPRITE_RESOLVE_ANIM;
        }
        if (m_spriteBits & SPRITE_RESOLVE_SUBANIM) {
            gfxSubsystem* gfx = gfxSubsystem::s_instance();
            m_ref.subAnim = gfx ? gfx->findSpriteSubAnim(m_ref.sprite, m_ref.anim, m_subAnimName, &m_frameCount) : -1;
            m_spriteBits = static_cast<uint8_t>((m_spriteBits & ~SPRITE_RESOLVE_SUBANIM) | SPRITE_FRAME_CHANGED);
        }
        // Comes after the lookups, as it needs the frame count they fetch.
        stepClock(frameTime);
        if (m_spriteBits & SPRITE_FRAME_CHANGED)
            measureFrame();
        if (m_state & STATE_SIZE_CHANGED) {
            m_sizeScale[0] = m_sizeScale[1] = m_sizeScale[2] = 1.0f;
            if (m_spriteBits & SPRITE_FRAME_SIZE_KNOWN) {
                // A Width of 200 on a frame 50 wide gives a scale of 4. A Width of -1 is unset and
                // leaves 1, and the test of the frame size prevents a division by zero.
                if (m_width != -1.0f && m_frameSize[0] > 0.0f)
                    m_sizeScale[0] = m_width / m_frameSize[0];
                if (m_height != -1.0f && m_frameSize[1] > 0.0f)
                    m_sizeScale[1] = m_height / m_frameSize[1];
            }
            m_state = static_cast<uint8_t>((m_state & ~STATE_SIZE_CHANGED) | STATE_BOUNDS_DIRTY | STATE_LOCAL_DIRTY);
        }
    }
    // The base runs last, so it finds the dirty bits set above.
    return uiWidget::preUpdate(frameTime);
}

// A hidden sprite must not show when its node is made later than its
// visibility was set (a dialog file sets it first).
void uiSprite::applySceneNodeFlags()
{
    m_desc.clipRect = getClipRect();
    uiVisualWidget::applySceneNodeFlags();
}

int uiSprite::containsPoint(float x, float y)
{
    // The box is tested first, so the pixel lookup is done just for points inside it.
    if (!uiWidget::containsPoint(x, y))
        return 0;
    if (!m_alphaHitTest)
        return 1;
    if (m_ref.sprite == -1 || m_ref.anim == -1 || m_ref.subAnim == -1)
        return 0;
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    const float point[2] = {x, y};
    return gfx && gfx->hitTestSpriteFrame(m_ref.sprite, point, m_ref.anim, m_ref.subAnim, m_ref.frame) ? 1 : 0;
}

void uiSprite::computeBounds()
{
    // While the frame size is unknown the former bounds stay.
    if (!(m_spriteBits & SPRITE_FRAME_SIZE_KNOWN))
        return;
    m_bounds[0] = m_bounds[1] = 0.0f;
    // The bounds are in unstretched units, because getScale applies the stretch: Width 200 at
    // scale 4 gives 50, the frame's own width.
    m_bounds[2] = m_width != -1.0f ? m_width / m_sizeScale[0] : m_frameSize[0];
    m_bounds[3] = m_height != -1.0f ? m_height / m_sizeScale[1] : m_frameSize[1];
}

void uiSprite::getScale(float* scale)
{
    uiWidget::getScale(scale);
    for (int i = 0; i < 3; ++i)
        scale[i] *= m_sizeScale[i];
}
