#pragma once

#include "engine/ui/uiwidget.h"

// The base of widgets that draw: a vertex and a pixel shader for the node
// description its subclass returns, and culling of the node against the
// clip rectangle in effect.
class uiVisualWidget : public uiWidget {
public:
    static objType s_type;

    uiVisualWidget();
    ~uiVisualWidget() override;

    objType* getType() const override { return &s_type; }
    gfxSceneNodeDesc* getSceneNodeDesc() override { return nullptr; }
    int updateTransforms(float frameTime) override;

    // The clip rectangle found when the node was made, or null.
    virtual const float* getVisualClipRect() { return nullptr; }

    void setVertexShader(int32_t fileId);
    void setPixelShader(int32_t fileId);
    int32_t vertexShaderFile() const { return m_vertexShaderFile; }
    int32_t pixelShaderFile() const { return m_pixelShaderFile; }
    int32_t vertexShader() const { return m_vertexShader; }
    int32_t pixelShader() const { return m_pixelShader; }

private:
    friend void uiVisualWidgetDeclare(objType* type);

    // kind 0 vertex, 1 pixel.
    void setShader(int kind, int32_t fileId);
    void cull(const float* clip);

    int32_t m_vertexShaderFile;
    int32_t m_pixelShaderFile;
    int32_t m_vertexShader;
    int32_t m_pixelShader;
};
