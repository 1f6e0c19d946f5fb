#pragma once

#include "engine/ui/uiscrollframe.h"

// A scroll frame whose content zooms about the cursor (Ctrl and the wheel;
// Ctrl and the middle button for the plain size), keeping the point under
// the cursor where it is.
class uiScrollFrame_Zoom : public uiScrollFrame {
public:
    static objType s_type;

    uiScrollFrame_Zoom();

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    int addChild(Object* child, Object* after) override;
    inpContext* getHoverInputContext() override;

    void zoom(float factor);
    void zoomDefault();
    void setCursor(float x, float y);
    uiFrame* zoomContent() const { return m_zoom; }

    static int s_onCursorMove(int user, inpListener* listener, inpItem* item, float x, float y);
    static int s_onZoomIn(int user, inpListener* listener, inpItem* item, int value);
    static int s_onZoomOut(int user, inpListener* listener, inpItem* item, int value);
    static int s_onZoomDefault(int user, inpListener* listener, inpItem* item, int value);

private:
    uiFrame* m_zoom;
    float m_cursor[3];
    float m_anchor[3];
    bool m_pending;
};
