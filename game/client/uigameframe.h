#pragma once

#include <cstdint>

#include "engine/ui/uiframe.h"

struct inpTouchPoint;
class uiHierarchy;

// The game dialog's frame around the play field. It turns touches into
// shooter messages after the player's control settings, updates its subtree
// with the game's own frame time (so a paused game freezes every visual) and
// plays the game's sound events as effects on itself.
class uiGameFrame : public uiFrame {
public:
    enum { SOUNDS = 31 };
    enum Control : uint16_t {
        MOVE_OFFSET = 1 << 0,
        MOVE_EXACT = 1 << 1,
        FIRE_TAP = 1 << 4,
        FIRE_RELEASE = 1 << 5,
        SWAP_SWIPE = 1 << 8,
        SWAP_MULTITOUCH = 1 << 9
    };

    static objType s_type;
    static int32_t s_sounds[SOUNDS];

    static bool s_init();
    static void s_shutdown();

    uiGameFrame();
    objType* getType() const override { return &s_type; }

    void playSound(int sound, float value);
    void stopSound(int sound);
    void setNextUpdateTime(float time) { m_nextTime = time; }
    int updateTree(float frameTime) override;
    void hitTest(uiWidgetList* collector, float x, float y) override;
    void onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event) override;

    uint16_t controlMode() const { return m_control; }
    void setControlMode(uint16_t mode) { m_control = mode; }
    float soundFreq() const { return m_soundFreq; }

    // A touch point in the frame's own coordinates.
    void toFrame(uiHierarchy* hierarchy, float x, float y, float* out);
    // A device point as a fraction of the frame's width, within [0, 1].
    float fractionAcross(float x, float y);

private:
    friend void uiGameFrameDeclare(objType* type);
    void _handleTouch(uiHierarchy* hierarchy, inpTouchPoint* touch, uiCursorEvent* event);

    float m_soundFreq;
    float m_nextTime;
    uint16_t m_control;
    bool m_pressed;
    bool m_tracking;
    bool m_moved;
    float m_last[2];
    float m_press[2];
    float m_travelX;
    float m_travelY;
    int32_t m_otherPhase;
    void* m_otherIdentity;
};
