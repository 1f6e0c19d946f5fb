/*
 * Drives the fixed-function OpenGL ES 1 state that frames are drawn with: viewport, matrices,
 * scissor, clearing, the end of the frame and the capability figures. clearScreen refreshes
 * screenBounds, setViewport clamps against those bounds and keeps the unclamped rectangle in
 * viewportRect, and scissorBox maps clip rectangles into that rectangle, so bounds must be current
 * before a viewport is set. Clearing asks the dynamic geometry whether the frame is limited to
 * changed rectangles and then paints just those. GL state set here is mirrored by caches
 * elsewhere, so code that goes around them has to make them forget.
 */
#include "engine/gfx_gles1/gfxrenderer_ogl_es1.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx_gles1/gfxbufferindex_ogl_es1.h"
#include "engine/gfx_gles1/gfxbuffervertex_ogl_va.h"
#include "engine/gfx_gles1/gfxgeometrydynamic_ogl_es1.h"
#include "engine/gfx_gles1/oglcaps.h"
#include "engine/gfx_gles1/oglframebuffer.h"
#include "engine/gfx_gles1/oglutil.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"

namespace {

// Upper limit on the texture size fillCaps reports, even when the driver allows more.
const int32_t kMaxTextureSize = 1024;
const int32_t kMaxLights = 8;

// ZARVO2_RENDER_TARGETS=0 draws render targets' subtrees straight into
// their parent's pass, as a driver without framebuffer objects does: the
// same frame with and without the post effects.
bool renderTargetsSwitchedOff()
{
    // Just the exact text "0" switches targets off; an unset variable or any other value leaves
    // them on.
    const char* value = std::getenv("ZARVO2_RENDER_TARGETS");
    return value && std::strcmp(value, "0") == 0;
}

const char* flagText(bool on)
{
    return on ? "true" : "false";
}

// glGetString returns null on an error, such as having no current context; the empty string keeps
// the %s log calls valid.
const char* glText(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// A query the driver rejects writes nothing, so the preset is what comes back.
int32_t glInteger(GLenum name, int32_t preset)
{
    GLint value = preset;
    glGetIntegerv(name, &value);
    return value;
}

}  // namespace

// Rounds halves away from zero (2.5 gives 3, -2.5 gives -3) and saturates, because converting an
// out-of-range float to an integer is undefined. 2147483520 is the largest float below 2^31.
int32_t oglRound(float v)
{
    // The negated comparison also catches NaN, which becomes 0.
    if (!(v > -2147483520.0f))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483520.0f)
        return INT32_MAX;
    return static_cast<int32_t>(v > 0.0f ? v + 0.5f : v - 0.5f);
}

gfxRendererOGL_ES1::gfxRendererOGL_ES1() : m_clearColour {0.0f, 0.0f, 0.0f}, m_target()
{
    setTargetTransform(nullptr);
}

uint32_t gfxRendererOGL_ES1::s_getTextureMemory()
{
    return oglGetStateCache().textureMemory;
}

// Only stores the colour; it reaches GL at the next clearScreen. Null keeps the previous one.
void gfxRendererOGL_ES1::setClearColor(const float* rgb)
{
    if (!rgb)
        return;
    m_clearColour[0] = rgb[0];
    m_clearColour[1] = rgb[1];
    m_clearColour[2] = rgb[2];
}

// Returns 0 and changes nothing when size or rect is null. viewportRect keeps the requested
// rectangle, which may reach past the screen, while GL gets the clamped one; the view matrix makes
// up the difference.
int gfxRendererOGL_ES1::setViewport(const float* size, const float* rect, float nearZ, float farZ)
{
    if (!size || !rect)
        return 0;
    const float w = size[0], h = size[1];
    int32_t* R = viewportRect;
    for (int i = 0; i < 4; ++i)
        R[i] = oglRound(rect[i]);
    const int32_t* B = screenBounds;
    // std::clamp requires its upper limit not to be below the lower one, so std::max guards
    // against inverted bounds. A rectangle wholly outside collapses to zero size at the nearest
    // edge.
    const int32_t C[4] = {std::clamp(R[0], B[0], std::max(B[0], B[2])), std::clamp(R[1], B[1], std::max(B[1], B[3])),
        std::clamp(R[2], B[0], std::max(B[0], B[2])), std::clamp(R[3], B[1], std::max(B[1], B[3]))};

    const float area[4] = {0.0f, h, w, 0.0f};
    float projection[16];
    orthoProjection(projection, area, nearZ, farZ);
    // The projection comes from this class's own orthoProjection, so the screen rotation's scaling
    // is already in it.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);

    float M[16];
    orthoView(M, area, nearZ, farZ);
    // Clamping moved and shrank the viewport: scale and shift the view so
    // that the content keeps its place on the screen. An empty rectangle
    // leaves nothing to compensate.
    const float rw = static_cast<float>(R[2] - R[0]), rh = static_cast<float>(R[3] - R[1]);
    const float cw = static_cast<float>(C[2] - C[0]), ch = static_cast<float>(C[3] - C[1]);
    if (rw != 0.0f && cw != 0.0f) {
        // With w = 640, a request of -100..540 on a 640 wide screen is clamped to 0..540. A unit
        // scale grows to 640/540 = 1.185 and the shift is -100 * 1.185 = -118.5, so content at x =
        // 100 lands on the screen's left edge. The scale must be updated first because the shift
        // uses it.
        M[0] *= rw / cw;
        if (R[0] < 0)
            M[12] += static_cast<float>(R[0] - C[0]) * M[0] * (w / rw);
    }
    if (rh != 0.0f && ch != 0.0f) {
        M[5] *= rh / ch;
        if (R[1] > 0) {
            float t;
            if (C[3] >= R[3]) {
                t = static_cast<float>(R[1] - C[1]) * M[5];
            } else {
                const float H = static_cast<float>(B[3] - B[1]);
                if (H != 0.0f && 1.0f / H == 1.0f)
                    t = static_cast<float>(-R[1]) * M[5];
                else
                    t = static_cast<float>(-R[1]) * M[5] / H - static_cast<float>(R[3] - C[3]) * M[5];
            }
            M[13] += t * (h / rh);
        }
    }
    // GL_MODELVIEW stays the current matrix mode afterwards; clearRects leaves it that way too.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(M);
    gfxRenderer::setViewport(size, rect, nearZ, farZ);

    glViewport(C[0], C[1], C[2] - C[0], C[3] - C[1]);
    OGL_CHECK_ERROR("glViewport");
    return 1;
}

// Adds the screen rotation's correction to the base projection. With no rotation, or an area
// without width or height, the base result stands, which also avoids dividing by zero below.
void gfxRendererOGL_ES1::orthoProjection(float* out, const float* rect, float nearZ, float farZ)
{
    gfxRenderer::orthoProjection(out, rect, nearZ, farZ);
    const float rotation = ps_getScreenRotation();
    const float w = std::fabs(rect[2] - rect[0]), h = std::fabs(rect[3] - rect[1]);
    if (rotation == 0.0f || !(w > 0.0f) || !(h > 0.0f))
        return;
    // After a quarter turn the area's width lies along the viewport's
    // height: scale each screen axis by how much of the turned area's
    // bounding box it must hold. Half turns need nothing.
    const float angle = rotation * 0.017453292f;
    // At 90 degrees c is about 0 and s is 1, so a 480 x 320 area gets kx = 480/320 = 1.5 and ky =
    // 320/480 = 0.67. At 180 degrees both factors are 1.
    const float c = std::fabs(std::cos(angle)), s = std::fabs(std::sin(angle));
    const float kx = w / (c * w + s * h), ky = h / (s * w + c * h);
    // The matrix is stored by columns, so elements 0 and 1 of each column are the rows that
    // produce x and y.
    for (int column = 0; column < 4; ++column) {
        out[column * 4 + 0] *= kx;
        out[column * 4 + 1] *= ky;
    }
}

// Converts a clip rectangle from virtual units to pixels within viewportRect. With a 320 x 480
// virtual size and a viewport of 0, 0, 640, 960, the rectangle 80, 120, 240, 360 becomes 160, 240,
// 480, 720. Returns false for a null rect, an empty virtual size or inverted edges; equal edges
// pass as an empty box.
bool gfxRendererOGL_ES1::scissorBox(const float* rect, bool turned, float* box) const
{
    const float* view = virtualSize();
    if (!rect || !(view[0] > 0.0f) || !(view[1] > 0.0f))
        return false;
    float f[4];
    for (int i = 0; i < 4; ++i) {
        const float v = rect[i] / view[i & 1];
        // Written so that NaN also falls to 0; edges outside the virtual area stop at its border.
        f[i] = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    }
    const int32_t* R = viewportRect;
    const float W = static_cast<float>(R[2] - R[0]), H = static_cast<float>(R[3] - R[1]);
    // When turned, the box's x edges come from the rectangle's y fractions and the other way
    // round.
    const int x = turned ? 1 : 0, y = turned ? 0 : 1;
    box[0] = R[0] + f[x] * W;
    box[1] = R[1] + f[y] * H;
    box[2] = R[0] + f[x + 2] * W;
    box[3] = R[1] + f[y + 2] * H;
    return box[2] >= box[0] && box[3] >= box[1];
}

// targetScissor gets the first say, and when it returns true nothing more is done. A rectangle
// that scissorBox refuses leaves the previous GL scissor in force.
void gfxRendererOGL_ES1::setScissor(const float* rect)
{
    if (targetScissor(rect))
        return;
    float b[4];
    if (!scissorBox(rect, false, b))
        return;
    // GL measures the scissor from the bottom edge, so y is taken from the box's lower edge: with
    // viewportRect[3] = 960 and a box from 240 to 720, y is 240 and the height 480.
    glScissor(oglRound(b[0]), viewportRect[3] - oglRound(b[3]), oglRound(b[2] - b[0]), oglRound(b[3] - b[1]));
}

// Puts a context into the state the drawing code starts from. It must be current before the first
// GL call, and the cached state is dropped because it described other settings. Returns 0 if that
// fails or GL reports an error.
int gfxRendererOGL_ES1::_initializeRenderState()
{
    if (makeCurrent() != 1)
        return 0;
    // Rows are tightly packed; the default alignment of 4 would misread images whose row size is
    // not a multiple of four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glEnable(GL_NORMALIZE);
    glDisable(GL_LIGHTING);
    glFrontFace(GL_CW);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Draws turn these as their material needs (the dynamic geometry's flush).
    glDisable(GL_ALPHA_TEST);
    // Once the test is enabled, fragments with zero alpha are dropped.
    glAlphaFunc(GL_GREATER, 0.0f);
    // What the caches remember of an earlier context is not this state.
    oglResetStateCache();
    // A new context's buffer holds no earlier picture.
    forgetLastFrame();
    gfxBufferVertex_OGL_VA::s_forgetCurrent();
    gfxBufferIndex_OGL_ES1::s_forgetCurrent();
    return OGL_CHECK_ERROR("_initializeRenderState()") ? 0 : 1;
}

void gfxRendererOGL_ES1::clearScreen()
{
    // Must come before the frame's viewports, which are clamped against these bounds.
    updateScreenBounds();
    // On whole 8-bit steps, so that clearing part of the screen (another
    // path in the rasteriser) rounds as clearing all of it does.
    float c[3];
    // For example 0.25 * 255 = 63.75 rounds to 64, and 64/255 is used by both kinds of clear.
    for (int i = 0; i < 3; ++i)
        c[i] = std::nearbyint(std::clamp(m_clearColour[i], 0.0f, 1.0f) * 255.0f) / 255.0f;
    glClearColor(c[0], c[1], c[2], 1.0f);
    // The module makes the geometry; a frame limited to what changed keeps the rest.
    const auto* batcher = static_cast<const gfxGeometryDynamic_OGL_ES1*>(geometry());
    // Without a batcher there is no damage to consult, so the whole buffer is cleared. A limited
    // frame with no rectangles clears nothing.
    if (!batcher || !batcher->damage().limited()) {
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    clearRects(batcher->damage().rects(), c);
}

// Fills the rectangles by drawing triangles in one call instead of one scissored glClear per
// rectangle. It changes matrices, viewport and client arrays, then restores the matrices and
// viewport; texturing, blending, alpha test and scissor test stay off for later draws to set.
void gfxRendererOGL_ES1::clearRects(const std::vector<oglFrameDamage::Rect>& rects, const float* colour)
{
    if (rects.empty())
        return;
    int32_t width = 0, height = 0;
    m_clearVertices.clear();
    for (const oglFrameDamage::Rect& r : rects) {
        // The far edges give the smallest area from the origin that holds every rectangle.
        // Rectangles ending at 110, 70 and 300, 40 give 300 x 70; the projection and viewport
        // share this size, so one unit is one pixel.
        width = std::max(width, r.x1);
        height = std::max(height, r.y1);
        const float x0 = static_cast<float>(r.x0), y0 = static_cast<float>(r.y0);
        const float x1 = static_cast<float>(r.x1), y1 = static_cast<float>(r.y1);
        // Two triangles of three corners with two floats each, hence the vertex count of size / 2
        // in the draw.
        const float quad[12] = {x0, y0, x1, y0, x0, y1, x0, y1, x1, y0, x1, y1};
        m_clearVertices.insert(m_clearVertices.end(), quad, quad + 12);
    }
    // Read back from GL because viewportRect holds the unclamped request, not what was passed to
    // glViewport.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    oglEnableTexturing(false);
    oglUnbindTexture();
    oglClearBoundTexture();
    // Blending must be off so that the colour replaces the old pixels instead of mixing with them.
    oglEnableBlending(false);
    oglEnableAlphaTest(false);
    glDisable(GL_SCISSOR_TEST);
    // The projection is pushed first and popped last, so the mode ends on GL_MODELVIEW.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrthof(0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), -1.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, width, height);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, m_clearVertices.data());
    glColor4f(colour[0], colour[1], colour[2], 1.0f);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(m_clearVertices.size() / 2));
    // The current colour persists in GL and would tint later draws that supply no colour array.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // The batches' own arrays are set again on their next bind.
    gfxBufferVertex_OGL_VA::s_forgetCurrent();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// Hashes frame-wide inputs, namely the clear colour, screen bounds and rotation, with 64-bit
// FNV-1a, so two equal states give equal values.
uint64_t gfxRendererOGL_ES1::frameState() const
{
    // Every member is four bytes wide, so there is no padding whose undefined bytes could alter
    // the hash. Keep that true when adding a field.
    struct {
        float colour[3];
        int32_t bounds[4];
        float rotation;
    } state = {{m_clearColour[0], m_clearColour[1], m_clearColour[2]},
        {screenBounds[0], screenBounds[1], screenBounds[2], screenBounds[3]}, ps_getScreenRotation()};
    uint64_t hash = 0xCBF29CE484222325ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&state);
    for (size_t i = 0; i < sizeof(state); ++i)
        hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

// Without a render control the previous bounds stay. Otherwise the origin is fixed at 0, 0 and the
// far corner comes from the screen size or, in a window, from the placement's last two values.
void gfxRendererOGL_ES1::updateScreenBounds()
{
    if (gfxRenderControl* control = renderControl()) {
        int32_t right, bottom;
        if (control->isFullscreen()) {
            int width = 0, height = 0;
            ps_getScreenSize(&width, &height);
            right = width;
            bottom = height;
        } else {
            right = control->placement[2];
            bottom = control->placement[3];
        }
        screenBounds[0] = 0;
        screenBounds[1] = 0;
        screenBounds[2] = right;
        screenBounds[3] = bottom;
    }
}

// Ends any render target before flushing. On a GL error it returns before the screenshot step, so
// a pending request is not cleared and can be served by a later frame.
int gfxRendererOGL_ES1::_frameRender()
{
    endRenderTarget();
    glFlush();
    oglUnbindTexture();
    oglClearBoundTexture();
    if (OGL_CHECK_ERROR("gfxRendererOGL_ES1::_frameRender()"))
        return 0;
    writeScreenshot();
    clearScreenshotRequest();
    return 1;
}

// Records what the driver and this renderer offer, partly queried and partly fixed. It needs a
// current context and must run before logCaps, which prints these values.
void gfxRendererOGL_ES1::fillCaps()
{
    oglCaps& caps = oglGetCaps();
    gfxCaps& shared = gfxGetPrefs().caps;
    caps.matrixStackProjection = glInteger(GL_MAX_PROJECTION_STACK_DEPTH, 0);
    caps.matrixStackModelView = glInteger(GL_MAX_MODELVIEW_STACK_DEPTH, 0);
    caps.matrixStackTexture = glInteger(GL_MAX_TEXTURE_STACK_DEPTH, 0);
    caps.textureMaxWidth = std::min(glInteger(GL_MAX_TEXTURE_SIZE, 0), kMaxTextureSize);
    caps.textureMaxHeight = caps.textureMaxWidth;
    // The preset is 1 here, so a failed query still reports one usable stage.
    caps.textureMaxStages = glInteger(GL_MAX_TEXTURE_UNITS, 1);
    for (int32_t& count : caps.stageCounts)
        count = 1;
    shared.mipmapBias = 0;
    caps.textureMipmapDisable = false;
    caps.allow16BitInteger = true;
    caps.allow32BitInteger = true;
    caps.allow16BitFloat = false;
    caps.allow32BitFloat = false;
    shared.rgbToBgr = false;
    caps.anisotropicFiltering = false;
    caps.maxLights = std::min(glInteger(GL_MAX_LIGHTS, 0), kMaxLights);
    // Matches the dynamic stream, whose 36-byte vertex holds its colour as floats.
    shared.floatVertexColours = true;
    shared.indices16 = true;
    shared.powerOfTwo = true;
    shared.squarePowerOfTwo = false;
    caps.multipleTexCoordSets = false;
    // Render targets draw into framebuffer objects where the driver has them.
    if (renderTargetsSwitchedOff())
        oglRefuseFramebuffers(true);
    // The refusal above has to be set before oglFramebuffers is asked, since its answer decides
    // whether render targets are reported.
    oglForgetFramebuffers();
    shared.renderTargets = oglFramebuffers() != nullptr;
    // Indexed by PVRTC kind - 1: RGB 2 bpp, RGBA 2 bpp, RGB 4 bpp, RGBA 4 bpp.
    const bool rgb2 = oglHasCompressedFormat(GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG) != 0;
    // RGB at 4 bpp is reported only if the 2 bpp RGB format is there too, while each RGBA format
    // stands on its own. Entry 0 is only ever raised to true, so an absent format leaves its
    // former value.
    shared.pvrtc[2] = oglHasCompressedFormat(GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG) != 0 && rgb2;
    if (rgb2)
        shared.pvrtc[0] = true;
    shared.pvrtc[3] = oglHasCompressedFormat(GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG) != 0;
    shared.pvrtc[1] = oglHasCompressedFormat(GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG) != 0;
    caps.unused[0] = caps.unused[1] = false;
}

void gfxRendererOGL_ES1::logCaps() const
{
    const oglCaps& caps = oglGetCaps();
    const gfxCaps& shared = gfxGetPrefs().caps;
    logInfo("Matrix Stack Max Depth Projection: ^G%d^^\f", caps.matrixStackProjection);
    logInfo("Matrix Stack Max Depth ModelView:  ^G%d^^\f", caps.matrixStackModelView);
    logInfo("Matrix Stack Max Depth Texture:    ^G%d^^\f", caps.matrixStackTexture);
    logInfo("Texture Max Width:             ^G%d^^\f", caps.textureMaxWidth);
    logInfo("Texture Max Height:            ^G%d^^\f", caps.textureMaxHeight);
    logInfo("Texture Max Stages (FF):       ^G%d^^\f", caps.textureMaxStages);
    logInfo("Texture Mipmap Bias:           ^G%d^^\f", shared.mipmapBias);
    logInfo("Texture Mipmap Disable:        ^G%s^^\f", flagText(caps.textureMipmapDisable));
    logInfo("Texture Allow 16 Bit Integer:  ^G%s^^\f", flagText(caps.allow16BitInteger));
    logInfo("Texture Allow 32 Bit Integer:  ^G%s^^\f", flagText(caps.allow32BitInteger));
    logInfo("Texture Allow 16 Bit Float:    ^G%s^^\f", flagText(caps.allow16BitFloat));
    logInfo("Texture Allow 32 Bit Float:    ^G%s^^\f", flagText(caps.allow32BitFloat));
    logInfo("Texture RGB to BGR:            ^G%s^^\f", flagText(shared.rgbToBgr));
    logInfo("Texture Anisotropic Filtering  ^G%s^^\f", flagText(caps.anisotropicFiltering));
    logIndent();
    logInfo("Texture Anisotropy Max:     ^G%0.2f^^\f", static_cast<double>(caps.anisotropyMax));
    logUnindent();
    logInfo("Max Lights:                    ^G%d^^\f", caps.maxLights);
    // Both warnings describe the same fallback; the environment variable is read again to tell a
    // deliberate switch-off from a driver without framebuffer objects.
    if (!shared.renderTargets && renderTargetsSwitchedOff())
        logWarning("gfxRendererOGL_ES1::checkCaps(): Render targets are switched off (ZARVO2_RENDER_TARGETS=0): they "
                   "draw their subtree straight into the pass of their parent.\f");
    else if (!shared.renderTargets)
        logWarning("gfxRendererOGL_ES1::checkCaps(): No framebuffer objects (GL_OES_framebuffer_object): render "
                   "targets draw their subtree straight into the pass of their parent.\f");
    // The fixed-function pipeline has no shader constants to bind variables to.
    logInfo("Shader variables are kept on their nodes; binding them does nothing without shaders.\f");
}

// Only the master renderer queries and logs the device; others report support at once and leave
// the shared capability figures alone.
int gfxRendererOGL_ES1::checkCaps()
{
    // The module supports every device it is given.
    const int supported = 1;
    if (!isMaster()) {
        logInfo(supported ? "^GSupported:^^ \f" : "^RRejected:^^ \f");
        return supported;
    }
    logInfo(supported ? "^GSupported:^^ " : "^RRejected:^^ ");
    logInfo("^BOpenGL ES Version %s^^\f", glText(GL_VERSION));
    logIndent();
    logInfo("Vendor:                 ^G%s^^\f", glText(GL_VENDOR));
    logInfo("Renderer:               ^G%s^^\f", glText(GL_RENDERER));
    // Validation comes before fillCaps, so a refused device leaves the figures untouched. This
    // exit has to undo the log indent itself.
    if (validateDevice() != 1) {
        logUnindent();
        return 0;
    }
    fillCaps();
    logCaps();
    logUnindent();
    return supported;
}
