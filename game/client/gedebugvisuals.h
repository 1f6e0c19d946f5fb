#pragma once

#include <cstdint>

#include "engine/scene/geobjectvisual.h"
#include "game/shared/gamefieldview.h"

class gameClientLocal_Zarvo;

// Developer overlays of the play field, all off at start. F4 during play
// switches them all on or off; ZARVO2_DEBUG_VISUALS=1 starts with them on.
extern bool debugShowInfo;  // the path's level-script text, the bullets' ids
extern bool debugShowPaths;  // path lines and trigger markers
extern bool debugShowPieces;  // the balls' state labels
extern bool debugShowPhysics;  // collision bodies

// A path of the level: its segments (blue, hidden ones red), the vise's
// trigger points and, beside the field, the level script's vise tuning,
// colours and reward gems.
class geGamePath : public geObjectVisual {
public:
    enum { PATH_NORMAL, PATH_HIDDEN, MARK_VISE, MARK_MID_START, MARK_MID_END, MARK_WARN, INFO_FIRST, SLOT_COUNT = 40 };
    enum { COLOURS = 27 };

    static objType s_type;
    static bool s_init();
    static void s_shutdown();
    static int32_t s_font;
    static float s_fontColours[COLOURS][4];

    geGamePath();
    ~geGamePath() override;
    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;

    void bind(const gameFieldView* field, int path)
    {
        m_field.reset(field);
        m_path = path;
    }

private:
    void writeInfo();
    // Rebuilds a line list when its count changed; → 1 when it did.
    int fitLines(int slot, const char* label, const float* colour, int count);

    // Paths alive: the font is held while there is one.
    static int s_users;

    gameFieldView::Holder m_field;  // let go when the server goes
    int m_path = 0;
    float m_white[4] = {1, 1, 1, 1};
    float m_blue[4] = {0, 0, 1, 1};
    float m_red[4] = {1, 0, 0, 1};
    float m_info[SLOT_COUNT][4];
};

// The planes (white, with a tick along the normal) and spheres (green) of
// one collider; drawn when the collider says it is drawable.
class gePhyCollider : public geObjectVisual {
public:
    static objType s_type;
    gePhyCollider();
    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    void bind(const gameFieldView* field, int body)
    {
        m_field.reset(field);
        m_body = body;
    }

private:
    gameFieldView::Holder m_field;  // let go when the server goes
    int m_body = 0;
    float m_white[4] = {1, 1, 1, 1};
    float m_green[4] = {0, 1, 0, 1};
};

// The circle (red) of one moving body while it is active.
class gePhyMover : public geObjectVisual {
public:
    static objType s_type;
    gePhyMover();
    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    void bind(const gameFieldView* field, int mover)
    {
        m_field.reset(field);
        m_mover = mover;
    }

private:
    gameFieldView::Holder m_field;  // let go when the server goes
    int m_mover = 0;
    float m_red[4] = {1, 0, 0, 1};
};

// Makes the overlays of the client's play field the first time a switch is
// on and binds them to the running server's view of its paths and bodies.
namespace gameDebugOverlay {
// Flips every switch.
void toggle();
// Once per frame of the play field.
void follow(gameClientLocal_Zarvo* client);
}  // namespace gameDebugOverlay
