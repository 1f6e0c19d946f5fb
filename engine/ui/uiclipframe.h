#pragma once

#include "engine/ui/uiframe.h"

// A frame that clips: its bounds in screen space, cut by any enclosing clip
// frame's, are the rectangle drawing widgets below it hide themselves
// against. It may hold a content frame that scrolls.
class uiClipFrame : public uiFrame {
public:
    static objType s_type;

    uiClipFrame();
    ~uiClipFrame() override;

    objType* getType() const override { return &s_type; }
    int addChild(Object* child, Object* after) override;
    void removeChild(Object* child) override;
    const float* getClipRect() override { return m_clipRect; }
    void applySceneNodeFlags() override;
    void removeFromSceneGraph() override;
    int updateTransforms(float frameTime) override;
    void invalidateBounds() override;

    void createContent();
    void getContentSize(float* size);
    void setScrollOffset(float x, float y);
    void getScrollOffset(float* offset);

    uiFrame* content() const { return m_content; }
    uiClipFrame* enclosingClipFrame() const { return m_enclosing; }
    const float* clipSource() const { return m_clipSource; }

private:
    void updateClipRect();

    float m_clipSource[4];
    uiFrame* m_content;
    float m_clipRect[4];
    uiClipFrame* m_enclosing;
};
