#pragma once

#include <cstdint>

#include "engine/gfx/gfxscenenodedesc.h"
#include "engine/scene/geobject.h"

// A geObject that draws through an array of visual slots. Each slot owns one
// render node of its own (sprite, text, line list or circle list), placed in
// a scene layer or under a parent's node; the slots' nodes are siblings, not
// children of the object's own node, which only groups.
class geObjectVisual : public geObject {
public:
    enum SlotFlags : int32_t { SLOT_VISIBLE = 1 };
    enum BlendMode : uint32_t { BLEND_NONE = 0, BLEND_BLEND = 1, BLEND_ADD = 2, BLEND_MUL = 3 };
    enum { TEXT_FORMAT_SIZE = 259 };

    struct VisualSlot {
        int32_t node;  // -1 none
        int32_t flags;  // bit 0 visible
        const char* layer;  // not copied; null none
        objScene* parent;  // null none
        gfxSceneNodeDesc* desc;  // owned
    };

    static objType s_type;

    geObjectVisual();
    ~geObjectVisual() override;

    objType* getType() const override { return &s_type; }
    gfxSceneNodeDesc* getSceneNodeDesc() override { return nullptr; }
    int addToSceneGraph(int32_t after) override;
    void applySceneNodeFlags() override { }
    void removeFromSceneGraph() override;
    // Nothing for detachSceneNodes to tear down or release: no node of its
    // own or of a slot, no child, no effect instance, no value an effect
    // left. Lets an object that stays detached skip the walk every frame.
    bool isDetached() const;

    // Releases every slot and the array, then makes n fresh slots.
    int allocVisuals(int n);
    int visualCount() const { return m_slotCount; }
    const VisualSlot* slot(int i) const { return (i >= 0 && i < m_slotCount) ? &m_slots[i] : nullptr; }

    // Each releases the slot's visual, builds its description and fills the
    // slot; the node is made by the next attachSceneNodes. The label only
    // names the visual for the caller.
    int createSpriteVisual(int i, const char* label, const char* layer, objScene* parent, float* transform,
        const float* colour, const uint32_t* blendMode, int centred);
    int createTextVisual(int i, const char* label, const char* layer, objScene* parent, float* transform,
        const float* colour, const uint32_t* blendMode);
    int createLineVisual(
        int i, const char* label, const char* layer, objScene* parent, float* transform, const float* tint, int n);
    int createCircleVisual(
        int i, const char* label, const char* layer, objScene* parent, float* transform, const float* tint, int n);
    void releaseVisual(int i);

    // i = -1 does nothing.
    void setVisualFlags(int i, int32_t bits, int on);
    int isVisualShown(int i) const;

    // The slot's sprite reference (null unless a sprite slot).
    gfxSpriteRef* spriteRef(int i);
    // The slot's font reference (null unless a text slot); fill it before
    // the first text.
    gfxFontRef* fontRef(int i);
    gfxTextNodeDesc* textDesc(int i);

    int setText(int i, const char* subAnim, float x, float y, float size, int justify, const char* text, int force);
    int setTextW(
        int i, const char* subAnim, float x, float y, float size, int justify, const uint32_t* text, int force);
    int setTextf(int i, const char* subAnim, float x, float y, float size, int justify, const char* format, ...)
        __attribute__((format(printf, 8, 9)));

    // The line height of a usable font, else 0.
    static float s_fontLineHeight(int32_t font);
    // Code points of UTF-8 text by lead byte; bytes are not validated.
    static int s_decodeUtf8(const char* text, uint32_t* out, int capacity);

    void setNodeParent(objScene* parent) { m_nodeParent = parent; }

protected:
    // Lays out the slot's stored text as glyph records.
    void layoutText(gfxTextNodeDesc* desc, float x, float y, float size, int justify, const char* subAnim);

    VisualSlot* m_slots;
    int32_t m_slotCount;
    objScene* m_nodeParent;
    // Set while any slot may have a node: cleared when all are removed.
    bool m_slotNodes;
    // Cleared by classes whose slots show the class's shared sprites and
    // fonts: releasing a slot then leaves the handles to their owner.
    bool m_ownsAssets;

private:
    int prepareSlot(int i);
    int storeText(
        int i, const char* subAnim, float x, float y, float size, int justify, const uint32_t* text, int force);
    void freeText(gfxTextNodeDesc* desc);
};
