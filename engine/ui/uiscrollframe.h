#pragma once

#include "engine/ui/uiframe.h"

class uiClipFrame;
class uiScrollBar;
struct inpItem;
class inpListener;

// A frame whose content moves inside a clipping window: dragged with a
// finger (taken over from the widgets below once the finger has moved far
// enough along a scrollable direction), coasting after release, pulled back
// after an overshoot when it has no bars, following optional "horz" and
// "vert" scroll bars and the mouse wheel.
class uiScrollFrame : public uiFrame {
public:
    static objType s_type;

    uiScrollFrame();
    ~uiScrollFrame() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    int postUpdate(float frameTime) override;
    int addChild(Object* child, Object* after) override;
    void removeChild(Object* child) override;
    inpContext* getHoverInputContext() override;
    void onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event) override;
    void onCursorTrackEnd() override;
    int revealRect(const float* rect) override;
    int onControlEvent(uiControlEvent* event) override;

    uiClipFrame* clipFrame() const { return m_clip; }
    uiScrollBar* horzBar() const { return m_horz; }
    uiScrollBar* vertBar() const { return m_vert; }
    const float* velocity() const { return m_velocity; }
    int isTracking() const { return (m_bits & TRACKING) ? 1 : 0; }
    int isDragging() const { return (m_bits & DRAGGING) ? 1 : 0; }
    void getScrollOffset(float* offset) const;

    // The wheel: one step of the bar per notch.
    static int s_onScrollUp(int user, inpListener* listener, inpItem* item, int value);
    static int s_onScrollDown(int user, inpListener* listener, inpItem* item, int value);

protected:
    // Adds to the scroll frame itself, bypassing the routing into the content.
    int addOwnChild(Object* child, Object* after) { return uiFrame::addChild(child, after); }
    // A scroll bar named "horz" or "vert" → 1 when adopted.
    int adoptBar(Object* child, Object* after);
    void stepBars(int value);

private:
    friend void uiScrollFrameDeclare(objType* type);

    enum Bits : uint8_t { TRACKING = 1 << 0, DRAGGING = 1 << 1 };

    void place();
    void layoutBars();
    void coast(float frameTime);
    // The finger's move d on one axis, damped past the ends of a frame without bars.
    float dragFactor(float offset, float d, float view, float content) const;
    void setOffsetAxis(int axis, float value);

    bool m_autoHide;
    uiClipFrame* m_clip;
    uiScrollBar* m_horz;
    uiScrollBar* m_vert;
    uint8_t m_bits;
    float m_dragStart[2];
    float m_velocity[3];
    float m_lastFrameTime;
};
