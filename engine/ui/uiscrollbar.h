#pragma once

#include "engine/ui/uibutton.h"

// The thumb of a scroll bar: a button that reports drags as offsets from
// the point where it was grabbed and keeps a slide speed fed by the stick
// or the D-pad.
class uiScrollButton : public uiButton {
public:
    static objType s_type;

    uiScrollButton();
    ~uiScrollButton() override;

    objType* getType() const override { return &s_type; }
    inpContext* getInputContext() override;
    inpContext* getHoverInputContext() override;
    void setFocus(int focus) override;
    void onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event) override;
    void press(int value) override;
    void applyHoverState(int hovered) override;
    void applyPressedState(int pressed) override;

    int isDragging() const { return m_dragging ? 1 : 0; }
    float slideSpeed() const { return m_slideSpeed; }

    // "Move", "Slide" and the four D-pad slides.
    static int s_onMove(int user, inpListener* listener, inpItem* item, float x, float y);
    static int s_onSlide(int user, inpListener* listener, inpItem* item, float x, float y);
    static int s_onSlideUp(int user, inpListener* listener, inpItem* item, int value);
    static int s_onSlideDown(int user, inpListener* listener, inpItem* item, int value);
    static int s_onSlideLeft(int user, inpListener* listener, inpItem* item, int value);
    static int s_onSlideRight(int user, inpListener* listener, inpItem* item, int value);

private:
    // Screen point → this button's local frame.
    void toLocal(uiHierarchy* hierarchy, float x, float y, float* local);
    void sendDrag(const float* local);
    // → 1 when the screen direction runs along the bar; the speed is set.
    int slideAlong(float x, float y, float speed);
    int slideStep(int value, float x, float y);

    float m_dragStart[2];
    bool m_dragging;
    // A mouse press starts a drag before any position is known: the first
    // move then records the grab point instead of reporting an offset.
    bool m_startPending;
    float m_slideSpeed;
};

// A value inside a range shown as the place of a thumb on a horizontal track
// between optional "dec" and "inc" step buttons (rotate it for a vertical
// bar). Changes go to the listener (value changed) and to the client as
// "ValueChanged".
class uiScrollBar : public uiControl {
public:
    static objType s_type;

    uiScrollBar();
    ~uiScrollBar() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    int addChild(Object* child, Object* after) override;
    void removeChild(Object* child) override;
    int onControlEvent(uiControlEvent* event) override;
    void onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event) override;

    void setValue(float value);
    void setRange(float minimum, float maximum);
    void setPage(float page);
    void step(float count);
    void dragThumb(float dx);

    void setInteger(bool integer) { m_integer = integer; }
    float value() const { return m_value; }
    float minimum() const { return m_range[0]; }
    float maximum() const { return m_range[1]; }
    float page() const { return m_page; }
    uiScrollButton* thumb() const { return m_thumb; }
    uiButton* incButton() const { return m_inc; }
    uiButton* decButton() const { return m_dec; }

private:
    friend void uiScrollBarDeclare(objType* type);

    enum Flags : uint8_t { THUMB_DIRTY = 1 << 0, DEC_HELD = 1 << 1, INC_HELD = 1 << 2 };

    void setRangeProperty(const float* range);
    float round(float value) const;
    float trackLength() const;
    float stepWidth(uiButton* button) const;
    // y for a widget anchored at the bottom or centre, else otherwise.
    float anchoredY(uiWidget* widget, float otherwise) const;
    void placeButtons();
    void placeThumb();
    void takeThumbLength();

    float m_range[2];
    float m_value;
    bool m_integer;
    float m_page;
    float m_thumbLength;
    uiScrollButton* m_thumb;
    uiButton* m_inc;
    uiButton* m_dec;
    float m_repeatTimer;
    uint8_t m_bits;
};
