/*
 * Gives drawable widgets their own shaders and hides their scene nodes when they fall outside the
 * clip rectangle. For each shader it keeps a file id, which decides whether a change is needed,
 * and a resource index, which it must release; -1 means none for both. Setting a shader updates
 * the node description and also patches a node that already exists. Culling follows each
 * successful transform update.
 */
#include "engine/ui/uivisualwidget.h"

#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxscenenodedesc.h"
#include "engine/gfx/gfxsubsystem.h"

void uiVisualWidgetDeclare(objType* t)
{
    t->setFlags(objType::NOT_CREATABLE);
    t->addFile("VertexShader", OBJ_FILE, OBJ_OFFSET(uiVisualWidget, m_vertexShaderFile), "Vertex Shader Files (*.vs)",
        objSetter<&uiVisualWidget::setVertexShader>);
    t->addFile("PixelShader", OBJ_FILE, OBJ_OFFSET(uiVisualWidget, m_pixelShaderFile), "Pixel Shader Files (*.ps)",
        objSetter<&uiVisualWidget::setPixelShader>);
}

objType uiVisualWidget::s_type("uiVisualWidget", &uiWidget::s_type, objCreate<uiVisualWidget>, uiVisualWidgetDeclare);

uiVisualWidget::uiVisualWidget() : m_vertexShaderFile(-1), m_pixelShaderFile(-1), m_vertexShader(-1), m_pixelShader(-1)
{
}

uiVisualWidget::~uiVisualWidget()
{
    // The graphics subsystem may already be gone, in which case there is nothing to release to.
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance()) {
        if (m_vertexShader != -1)
            gfx->releaseVertexShader(m_vertexShader);
        if (m_pixelShader != -1)
            gfx->releasePixelShader(m_pixelShader);
    }
    m_vertexShader = m_pixelShader = -1;
}

void uiVisualWidget::setVertexShader(int32_t fileId)
{
    setShader(0, fileId);
}

void uiVisualWidget::setPixelShader(int32_t fileId)
{
    setShader(1, fileId);
}

void uiVisualWidget::setShader(int kind, int32_t fileId)
{
    // Bound by reference so one body serves both kinds: 0 is the vertex shader, anything else the
    // pixel shader.
    int32_t& file = kind == 0 ? m_vertexShaderFile : m_pixelShaderFile;
    int32_t& index = kind == 0 ? m_vertexShader : m_pixelShader;
    if (fileId == file)
        return;
    file = fileId;
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    int32_t acquired = -1;
    // The new shader is acquired before the old one is released. File id -1 acquires nothing,
    // which takes the widget back to the default shader.
    if (gfx && fileId != -1)
        acquired = kind == 0 ? gfx->acquireVertexShader(fileId) : gfx->acquirePixelShader(fileId);
    if (gfx && index != -1) {
        if (kind == 0)
            gfx->releaseVertexShader(index);
        else
            gfx->releasePixelShader(index);
    }
    index = acquired;
    gfxSceneNodeDesc* desc = getSceneNodeDesc();
    // Node types below GFX_NODE_SPRITE are not treated as shaded, so the casts below depend on the
    // order of that enumeration.
    if (!desc || desc->type < GFX_NODE_SPRITE)
        return;
    gfxShaderRef& ref = kind == 0 ? static_cast<gfxShadedNodeDesc*>(desc)->vertexShader
                                  : static_cast<gfxShadedNodeDesc*>(desc)->pixelShader;
    ref.resource = index;
    // A live node resolved its shader when it was made; it must not keep
    // drawing with the one just released.
    if (m_nodeId != -1 && gfx) {
        gfxResourceManager* resources = gfx->resourceManager();
        if (index != -1)
            ref.shader = resources ? resources->getResource(index) : nullptr;
        else
            ref.shader = kind == 0 ? gfx->defaultVertexShader() : gfx->defaultPixelShader();
    }
}

int uiVisualWidget::updateTransforms(float frameTime)
{
    if (uiWidget::updateTransforms(frameTime) != 1)
        return 0;
    const float* clip = getVisualClipRect();
    // A hidden widget is skipped because cull would set its node visible again whenever it lies
    // inside the clip. Invalid rectangles leave the flag as it was.
    if (clip && isVisible() && uiRectValid(m_bounds) && uiRectValid(clip))
        cull(clip);
    return 1;
}

// Touching edges count as visible.
void uiVisualWidget::cull(const float* clip)
{
    float r[4];
    // Bounds are brought into world space before the comparison. With a clip from 0 to 100, a left
    // edge at 100 still counts as visible and one at 101 does not.
    uiTransformRect(r, m_bounds, m_worldMatrix);
    const bool outside = r[2] < clip[0] || r[0] > clip[2] || r[3] < clip[1] || r[1] > clip[3];
    // Changes the node's flag alone, not the widget's own visibility, so a later update can show
    // it again.
    if (m_nodeId != -1)
        if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
            gfx->setSceneNodeFlags(m_nodeId, GFX_NODE_VISIBLE, outside ? 0 : 1);
}
