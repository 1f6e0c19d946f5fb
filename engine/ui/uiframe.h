#pragma once

#include "engine/ui/uicontainer.h"

class uiLayout;

// The container controls and dialogs derive from: padding and an origin
// offset for its children, an optional layout and tooltip, and the listener
// through which its controls report.
class uiFrame : public uiContainer, public uiControlListener {
public:
    static objType s_type;

    // What frames need of tooltips and backgrounds, whose classes register
    // themselves here: a frame tells its tooltip when its hover or focus
    // changes, and lays its background children out around its content.
    struct TooltipHooks {
        const objType* type;
        void (*setShown)(uiWidget* tooltip, int shown);
    };
    struct BackgroundHooks {
        const objType* type;
        void (*resetBounds)(uiWidget* background);
        // Lays the background out over its frame; → its two insets.
        void (*layoutCells)(uiWidget* background, float* horizontalInset, float* verticalInset);
    };
    static void s_setTooltipHooks(const TooltipHooks* hooks);
    static void s_setBackgroundHooks(const BackgroundHooks* hooks);
    static const TooltipHooks* s_getTooltipHooks();
    static const BackgroundHooks* s_getBackgroundHooks();

    uiFrame();
    ~uiFrame() override;

    objType* getType() const override { return &s_type; }
    int addChild(Object* child, Object* after) override;
    void removeChild(Object* child) override;
    void setHover(int hover) override;
    void setFocus(int focus) override;
    void invalidateBounds() override;
    int getChildOrigin(uiWidget* child, float* origin) override;

    int onControlEvent(uiControlEvent* event) override;

    void setPadding(float padding);
    void setOriginOffset(const float* offset);
    float padding() const { return m_padding; }
    const float* originOffset() const { return m_originOffset; }
    uiLayout* layout() const { return m_layout; }
    uiWidget* tooltip() const { return m_tooltip; }
    const float* contentRect() const { return m_contentRect; }
    // Called by a layout that goes away while it is the frame's.
    void forgetLayout(uiLayout* layout);

private:
    friend void uiFrameDeclare(objType* type);

    void childOffsetsChanged();
    void tellTooltip(uint8_t bit, int value);

    float m_padding;
    float m_originOffset[3];
    uiLayout* m_layout;
    uiWidget* m_tooltip;
    float m_contentRect[4];
};
