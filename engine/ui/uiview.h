#pragma once

#include "engine/ui/uicontainer.h"

// A container drawn as a viewport: a logical size its children are laid out
// in, a view matrix that places it on the screen, and, as the UI hierarchy's
// root view, the shown dialogs in their z-order.
class uiView : public uiContainer {
public:
    bool givesReferenceSize() const override { return true; }
    enum ZOrder { ZORDER_TOP = 0, ZORDER_BOTTOM = 1, ZORDER_TOPMOST = 2 };

    // What the view needs of dialogs, registered by the dialog classes.
    struct DialogHooks {
        const objType* dialogType;
        const objType* transitionType;  // null: no transition dialogs
        int (*zOrder)(uiWidget* dialog);
        int (*takesFocus)(uiWidget* dialog);
        int (*isInputActive)(uiWidget* dialog);
        void (*deactivateInput)(uiWidget* dialog);
    };
    static void s_setDialogHooks(const DialogHooks* hooks);
    static const DialogHooks* s_getDialogHooks();

    static objType s_type;

    uiView();
    ~uiView() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    gfxSceneNodeDesc* getSceneNodeDesc() override { return &m_desc; }
    void screenToLocal(float* point) override;
    void updateLocalMatrix() override;
    int updateTransforms(float frameTime) override;

    // Dialogs on the root view.
    void insertDialog(uiWidget* dialog);
    void removeDialog(uiWidget* dialog);
    uiWidget* pickFocusDialog();
    uiWidget* getTransitionDialog();
    int countOtherDialogs(const uiWidget* dialog);

    float logicalWidth() const { return m_logicalSize[0]; }
    float logicalHeight() const { return m_logicalSize[1]; }
    void setLogicalSize(float width, float height);
    // The size handed to the renderer: the logical size, the view's own
    // where that is -1.
    const float* viewSize() const { return m_viewSize; }
    const float* viewportRect() const { return m_viewportRect; }
    const float* viewMatrix() const { return m_viewMatrix; }
    const float* placementMatrix() const { return m_placement; }
    float* screenOffset() { return m_screenOffset; }

private:
    friend void uiViewDeclare(objType* type);

    void resolveViewSize();
    uiWidget* dialogAt(const ObjectNode* node) const;

    float m_viewportRect[4];
    float m_logicalSize[2];
    float m_viewSize[2];
    gfxViewportNodeDesc m_desc;
    float m_viewMatrix[16];
    float m_placement[16];
    float m_screenOffset[3];
};
