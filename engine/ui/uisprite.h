#pragma once

#include <cstdint>

#include "engine/gfx/gfxscenenodedesc.h"
#include "engine/ui/uivisualwidget.h"

// One animated frame of a sprite file. The widget runs its own frame clock
// and owns a sprite render node whose description points at its fields, so
// the scene graph always draws the current frame, blend mode and colour.
// Its size follows the frame; a set Width or Height stretches the frame.
class uiSprite : public uiVisualWidget {
public:
    enum SpriteBits : uint8_t {
        SPRITE_RESOLVE_ANIM = 1 << 0,
        SPRITE_RESOLVE_SUBANIM = 1 << 1,
        SPRITE_FRAME_CHANGED = 1 << 2,
        SPRITE_FRAME_SIZE_KNOWN = 1 << 3
    };
    enum { NAME_SIZE = 32 };

    static objType s_type;

    uiSprite();
    ~uiSprite() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    gfxSceneNodeDesc* getSceneNodeDesc() override { return &m_desc; }
    void applySceneNodeFlags() override;
    int containsPoint(float x, float y) override;
    void computeBounds() override;
    void getScale(float* scale) override;
    const float* getVisualClipRect() override { return m_desc.clipRect; }

    // Each → 1. A null name is "Default".
    int setSpriteName(int32_t fileId);
    int setAnim(const char* name);
    int setSubAnim(const char* name);
    int setFrame(int32_t frame);

    const gfxSpriteRef& spriteRef() const { return m_ref; }
    int32_t frameCount() const { return m_frameCount; }
    const float* frameSize() const { return m_frameSize; }
    const float* sizeScale() const { return m_sizeScale; }
    const char* animName() const { return m_animName; }
    const char* subAnimName() const { return m_subAnimName; }
    uint8_t spriteBits() const { return m_spriteBits; }

private:
    friend void uiSpriteDeclare(objType* type);

    void stepClock(float frameTime);
    void measureFrame();

    gfxSpriteRef m_ref;  // sprite handle, animation, sub-animation, frame: read by the node as one
    uint32_t m_blendMode;
    int32_t m_frameCount;
    float m_clock;
    float m_fps;
    bool m_reverse;
    bool m_loop;
    bool m_alphaHitTest;
    float m_frameSize[2];
    float m_sizeScale[3];
    int32_t m_spriteFile;
    char m_animName[NAME_SIZE];
    char m_subAnimName[NAME_SIZE];
    uint8_t m_spriteBits;
    gfxSpriteNodeDesc m_desc;
};

// Shared by the sprite and background widgets.
namespace uiSpriteArt {
// The animation a name selects ("Default": the first, else a match
// ignoring case). → 1 with the index (-1 for an empty name), 0 when the
// lookup keeps the old index.
int findAnim(int32_t sprite, const char* name, int32_t* index);
// The pixel size of a frame; → 1, or 0 with (-1, -1) when there is none.
int frameSize(int32_t sprite, int32_t anim, int32_t subAnim, int32_t frame, float* size);
// The "Sprite" setter of the sprite widgets: takes the sprite of a file id
// in place of the one held, keeping the old one when the new one cannot be
// made (logged as "<who>(<path>): Failed to create sprite."). → 1 when the
// sprite changed.
int switchSprite(int32_t* handle, int32_t* file, int32_t fileId, const char* who);
// Stores a name of at most NAME_SIZE - 1 characters; → 1 when it changed (ignoring case).
int storeName(char* field, const char* name);
// Steps a frame clock; → 1 when the frame moved.
int stepClock(float* clock, float fps, float frameTime, bool reverse, int32_t* frame);
// Wraps (loop) or clamps the frame into [0, count).
void fitFrame(int32_t* frame, int32_t count, bool loop);
}  // namespace uiSpriteArt
