/*
 * Runs the part of a renderer's life and frames that does not depend on the driver, and leaves
 * device work to virtual calls. initialize gets the geometry object from the driver module and
 * then has the driver set its render state. render walks the control's scene roots and, for a
 * driver that keeps its picture, walks them first without drawing to see whether the frame
 * changed. The signature in m_lastFrame links one frame to the next, and 0 there means that
 * nothing can be matched.
 */
#include "engine/gfx/gfxrenderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/common/mat4.h"
#include "engine/gfx/gfxdevicelist.h"
#include "engine/gfx/gfxdrivermodule.h"
#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

int s_slaveCount = 0;
bool s_drawFrames = true;

// Shared by suspend and freeze: the count never goes below 0.
int adjustCount(int32_t& count, bool& flag, int on, const char* warning)
{
    if (on == 1) {
        ++count;
    } else if (--count < 0) {
        // From a count of 0 a drop gives -1, which is put back to 0 with a warning. The next call
        // with on 1 then gives 1 and sets the flag, instead of being swallowed by the earlier
        // surplus drop.
        count = 0;
        logWarning("%s\f", warning);
    }
    flag = count > 0;
    return count;
}

}  // namespace

gfxRenderer::gfxRenderer()
    : screenBounds {0, 0, 0, 0},
      viewportRect {0, 0, 0, 0},
      m_name(),
      m_control(nullptr),
      m_geometry(nullptr),
      m_virtualSize {0.0f, 0.0f},
      m_master(false),
      m_suspended(false),
      m_suspendCount(0),
      m_frozen(false),
      m_freezeCount(0),
      m_screenshotRequested(false),
      m_viewports(nullptr),
      m_stats(nullptr)
{
}

gfxRenderer::~gfxRenderer()
{
    // A renderer refused after _initialize still holds its geometry.
    gfxRenderer::_shutdown();
    while (m_viewports) {
        gfxViewportRecord* record = m_viewports;
        m_viewports = record->next;
        memFree(MEM_GFX3D_SUBSYSTEM, record);
    }
}

int gfxRenderer::detach()
{
    if (gfxDeviceList* list = gfxGetDeviceList())
        list->releaseDevice(0, m_control);
    return 1;
}

void gfxRenderer::beginRenderTarget(gfxTexture* target, const float* rect, int clearColour, const float* colour,
    int clearDepth, float depth, int clearStencil, int stencil)
{
    (void)target, (void)rect, (void)clearColour, (void)clearDepth, (void)depth, (void)clearStencil, (void)stencil;
    setClearColor(colour);
}

int gfxRenderer::suspend(int on)
{
    return adjustCount(m_suspendCount, m_suspended, on, "gfxRenderer::suspend(): Ref. count below 0!");
}

int gfxRenderer::freeze(int on)
{
    return adjustCount(m_freezeCount, m_frozen, on, "gfxRenderer::freeze(): Ref. count below 0!");
}

int gfxRenderer::setViewport(const float* size, const float* rect, float nearZ, float farZ)
{
    (void)rect, (void)nearZ, (void)farZ;
    // A null size keeps the virtual size of the earlier call.
    if (size) {
        m_virtualSize[0] = size[0];
        m_virtualSize[1] = size[1];
    }
    return 1;
}

int gfxRenderer::_initialize()
{
    gfxDriverModule* module = gfxGetDriverModule();
    if (module && module->entries.createDynamicGeometry)
        m_geometry = module->entries.createDynamicGeometry(this);
    // Without a driver module or its entry point m_geometry stays null and the result is 0, which
    // makes initialize report failure.
    return m_geometry ? m_geometry->initialize() : 0;
}

int gfxRenderer::_shutdown()
{
    if (m_geometry) {
        m_geometry->shutdown();
        memDelete(MEM_MAIN, m_geometry);
        // The null lets _shutdown run twice, as it does when shutdown is followed by the
        // destructor.
        m_geometry = nullptr;
    }
    return 1;
}

int gfxRenderer::initialize(gfxRenderControl* control, int master)
{
    if (master == 1) {
        m_master = true;
        std::snprintf(m_name, sizeof(m_name), "%s", "gfxRenderer_Master");
    } else {
        // The counter is not lowered when a renderer goes, so names are not reused: the first
        // slave is gfxRenderer_Slave_0, the next gfxRenderer_Slave_1.
        std::snprintf(m_name, sizeof(m_name), "%s_%d", "gfxRenderer_Slave", s_slaveCount++);
    }
    logInfo("^W...[^Y%s^^] Initializing...^^\f", m_name);
    m_control = control;
    // The render state is set only after the geometry object has started, and a failure there
    // skips it.
    if (_initialize() == 1 && _initializeRenderState()) {
        logInfo("^W...[^Y%s^^] Initialization: ^GSuccess^^^^\f", m_name);
        return 1;
    }
    logInfo("^W...[^Y%s^^] Initialization: ^RFailed!^^^^\f", m_name);
    return 0;
}

int gfxRenderer::shutdown()
{
    logInfo("^W...[^Y%s^^] Shutting Down...^^\f", m_name);
    if (_shutdown()) {
        logInfo("^W...[^Y%s^^] Shutdown: ^GSuccess^^^^\f", m_name);
        return 1;
    }
    logInfo("^W...[^Y%s^^] Shutdown: ^RFailed!^^^^\f", m_name);
    return 0;
}

void gfxRenderer::renderRoots(gfxSceneGraph* graph)
{
    if (m_control && graph) {
        for (const gfxSceneRoot* root = m_control->firstSceneRoot(); root; root = root->next)
            graph->render(root->node, this, m_geometry);
    }
}

void gfxRenderer::s_setDrawing(bool on)
{
    s_drawFrames = on;
}

bool gfxRenderer::s_drawing()
{
    return s_drawFrames;
}

void gfxRenderer::render(gfxSceneGraph* graph, gfxRenderStats* stats)
{
    m_frameRedrawn = true;
    // A requested picture is drawn even while drawing is switched off.
    if (!s_drawFrames && !pictureRequested()) {
        // The buffer keeps an older picture: the next frame drawn starts afresh.
        m_lastFrame = 0;
        return;
    }
    const bool signing = keepsUnchangedFrames() && m_geometry && m_control && graph;
    if (signing) {
        if (prepareFrame() != 1)
            return;
        // Signing the frame without drawing it costs a walk of the scene;
        // drawing a still picture again costs the rasteriser far more.
        m_geometry->beginSignature(true);
        renderRoots(graph);
        const uint64_t probe = m_geometry->endSignature(frameState());
        // The test against 0 is needed because m_lastFrame is 0 after a skipped or refused frame:
        // two zeros would otherwise pass for an unchanged picture.
        if (probe != 0 && probe == m_lastFrame) {
            m_frameRedrawn = false;
            // An unchanged frame still goes through _frameRender and present, but without
            // beginFrame, so a driver that keeps unchanged frames must accept that order.
            _frameRender();
            present(stats);
            return;
        }
        // True only when both signatures are usable and frameState equals that of the last frame
        // drawn, so a difference can come from the batches alone.
        m_geometry->planRedraw(probe != 0 && m_lastFrame != 0 && frameState() == m_lastState);
        m_lastFrame = probe;
    }
    if (beginFrame() != 1) {
        if (signing)
            m_geometry->redrawn(false);
        // m_lastFrame already holds the probe of a frame that was not drawn. Left there, the next
        // equal probe would match a picture that never reached the buffer.
        m_lastFrame = 0;
        return;
    }
    if (signing)
        m_geometry->beginSignature(false);
    renderRoots(graph);
    if (signing) {
        // What was drawn, not what was probed, is what the next frame must match.
        const uint64_t drawn = m_geometry->endSignature(frameState());
        // m_lastFrame still holds the probe here, so this tells the geometry whether the drawing
        // walk produced what the probing walk had promised.
        m_geometry->redrawn(drawn == m_lastFrame);
        m_lastFrame = drawn;
        m_lastState = frameState();
    }
    _frameRender();
    present(stats);
}

int gfxRenderer::pushViewport(const float* size, const float* rect, float nearZ, float farZ)
{
    gfxViewportRecord* record =
        static_cast<gfxViewportRecord*>(memAlloc(MEM_GFX3D_SUBSYSTEM, sizeof(gfxViewportRecord)));
    // Size and rect are copied because popViewport applies them again later, when the caller's
    // arrays may be gone. Both must be non-null here, although setViewport accepts a null size.
    record->size[0] = size[0];
    record->size[1] = size[1];
    std::memcpy(record->rect, rect, sizeof(record->rect));
    record->nearZ = nearZ;
    record->farZ = farZ;
    record->next = m_viewports;
    m_viewports = record;
    return setViewport(size, rect, nearZ, farZ);
}

void gfxRenderer::popViewport()
{
    gfxViewportRecord* top = m_viewports;
    if (!top)
        return;
    m_viewports = top->next;
    memFree(MEM_GFX3D_SUBSYSTEM, top);
    // When the last record is popped there is nothing to go back to, and the viewport stays as it
    // was last set.
    if (const gfxViewportRecord* below = m_viewports)
        setViewport(below->size, below->rect, below->nearZ, below->farZ);
}

void gfxRenderer::requestScreenshot()
{
    // The preference is read at the time of the request. Once set, the flag stays until
    // clearScreenshotRequest.
    if (gfxGetPrefs().screenshots)
        m_screenshotRequested = true;
}

void gfxRenderer::orthoProjection(float* out, const float* rect, float nearZ, float farZ)
{
    // Width, height and the distance from nearZ to farZ are divisors below, so none of them may be
    // 0. For a rect of 0, 0, 320, 480 the scales are 2 / 320 = 0.00625 and 2 / 480, about 0.00417.
    const float l = rect[0], t = rect[1], r = rect[2], b = rect[3];
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f / (r - l);
    out[5] = 2.0f / (b - t);
    out[15] = 1.0f;
    if (zeroToOneDepth() == 1) {
        out[10] = 1.0f / (nearZ - farZ);
        // Half of the scale in out[0], so the picture moves by half a rect unit: at a width of 320
        // the scale is 0.00625 and the shift -0.003125.
        out[12] = -1.0f / (r - l);
        out[13] = -1.0f / (b - t);
        out[14] = nearZ / (nearZ - farZ);
    } else {
        out[10] = -2.0f / (farZ - nearZ);
    }
    const float rotation = ps_getScreenRotation();
    if (rotation != 0.0f) {
        // Degrees to radians with the sign turned: a screen rotation of 90 gives about -1.5708,
        // hence a cosine near 0 and a sine near -1.
        const float angle = rotation * -0.017453292f;
        const float c = std::cos(angle), s = std::sin(angle);
        float turn[16] = {};
        turn[0] = c;
        turn[1] = s;
        turn[4] = -s;
        turn[5] = c;
        turn[10] = 1.0f;
        turn[15] = 1.0f;
        mat4Multiply(out, out, turn);
    }
}

void gfxRenderer::orthoView(float* out, const float* rect, float nearZ, float farZ)
{
    gfxDriverModule* module = gfxGetDriverModule();
    const float* base =
        module && module->entries.getProjectionTemplate ? module->entries.getProjectionTemplate() : nullptr;
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(out, base ? base : kIdentity, 16 * sizeof(float));
    // Moves the centre of the rect to the origin. For x from 0 to 320 the shift is -160, so the
    // edges lie at -160 and 160, which orthoProjection's scale of 0.00625 takes to -1 and 1. The
    // rest of the matrix stays as the driver's template has it.
    out[12] = (rect[0] + rect[2]) * -0.5f;
    out[13] = (rect[1] + rect[3]) * -0.5f;
    out[14] = -(nearZ + farZ) / (farZ - nearZ);
}
