#pragma once

#include <cstdint>

#include "engine/gfx/gfxscenenodedesc.h"
#include "engine/ui/uisprite.h"
#include "engine/ui/uivisualwidget.h"

// A stretchable panel of nine pieces of one sprite animation (sub-animations
// "TopLeft" to "BotRight"): corners keep their size, edges stretch along
// their side and the centre both ways. The centre spans the background's
// own size, its parent's, or its parent frame's content plus padding; the
// border lies outside it, at negative coordinates on the left and top.
// Always at its parent's origin; drawn as one frame-list node whose cells
// share one 30 frames-per-second clock.
class uiBackground : public uiVisualWidget {
public:
    enum Cell { TOP_LEFT, TOP, TOP_RIGHT, LEFT, CENTER, RIGHT, BOT_LEFT, BOT, BOT_RIGHT, CELLS };
    enum BackgroundBits : uint8_t { BG_RESOLVE = 1 << 0, BG_FRAME_CHANGED = 1 << 1, BG_LAYOUT = 1 << 3 };

    static objType s_type;

    uiBackground();
    ~uiBackground() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    gfxSceneNodeDesc* getSceneNodeDesc() override { return &m_desc; }
    void applySceneNodeFlags() override;
    int containsPoint(float x, float y) override;
    void updateLocalMatrix() override;
    int usesFrameOffset() override { return 0; }
    void invalidateBounds() override { }
    const float* getVisualClipRect() override { return m_desc.clipRect; }

    // → 1.
    int setSpriteName(int32_t fileId);
    void setAnim(const char* name);
    // Empty bounds and no insets, before a frame measures its content.
    void resetBounds();
    // Sizes and places the cells; sets the bounds and the insets.
    void layoutCells();

    float horizontalInset() const { return m_insetH; }
    float verticalInset() const { return m_insetV; }
    const gfxFrameListEntry* cells() const { return m_cells; }
    const float* cellSize(int cell) const { return m_cellSizes[cell]; }
    int32_t frame() const { return m_desc.frame; }
    int32_t frameCount() const { return m_frameCount; }
    uint8_t backgroundBits() const { return m_bits; }

    // The frame hooks, and keeps the sprite, panel, bar and input classes
    // that only data files name in the program; called at start-up.
    static void s_installHooks();

private:
    friend void uiBackgroundDeclare(objType* type);

    void resolveCells();
    void measureCells();
    bool exists(int cell) const { return m_cellSizes[cell][0] != -1.0f; }

    int32_t m_frameCount;
    float m_clock;
    float m_fps;
    bool m_reverse;
    bool m_loop;
    float m_cellSizes[CELLS][2];
    uint32_t m_blendMode;
    int32_t m_spriteFile;
    char m_animName[uiSprite::NAME_SIZE];
    float m_insetH;
    float m_insetV;
    uint8_t m_bits;
    gfxFrameListNodeDesc m_desc;
    gfxFrameListEntry* m_cells;  // CELLS records, Gfx3d Subsystem
};
