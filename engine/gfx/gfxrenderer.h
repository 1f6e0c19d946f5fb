#pragma once

#include <cstdint>

class gfxGeometryDynamic;
class gfxRenderControl;
class gfxSceneGraph;
class gfxTexture;

// Counters of one renderer slot; the driver's draw routine adds to them.
struct gfxRenderStats {
    uint64_t frameTime;  // µs since the last measured frame
    int32_t triangles;
    int32_t vertices;
    int32_t lines;
    int32_t renderTime;  // µs of the last measured frame
    float trianglesPerSecond;
    float measuredSeconds;
    float triangleSum;
};

struct gfxViewportRecord {
    float size[2];
    float rect[4];
    float nearZ;
    float farZ;
    gfxViewportRecord* next;
};

// The driver-independent renderer. Drivers derive from it; the graphics
// subsystem hands renderers out and frees them to "Gfx3d Subsystem".
class gfxRenderer {
public:
    enum { NAME_SIZE = 256 };

    gfxRenderer();
    virtual ~gfxRenderer();

    gfxRenderer(const gfxRenderer&) = delete;
    gfxRenderer& operator=(const gfxRenderer&) = delete;

    virtual int registerThread() = 0;
    virtual int unregisterThread() = 0;
    virtual void reservedHook() { }
    // The render control gives the renderer back; → 1.
    virtual int detach();
    virtual void beginRenderTarget(gfxTexture* target, const float* rect, int clearColour, const float* colour,
        int clearDepth, float depth, int clearStencil, int stencil);
    virtual void setTargetTransform(const float* matrix) { (void)matrix; }
    virtual void endRenderTarget() { }
    // → 1 when clip-space depth runs from 0 to 1.
    virtual int zeroToOneDepth() = 0;
    virtual void setClearColor(const float* rgb) = 0;
    // on 1 adds a reference, anything else drops one; → the new count.
    virtual int suspend(int on);
    virtual int freeze(int on);
    virtual int setViewport(const float* size, const float* rect, float nearZ, float farZ);
    virtual void setScissor(const float* rect) { (void)rect; }
    virtual int _initialize();
    virtual int _initializeRenderState() = 0;
    virtual int _shutdown();
    virtual void present(gfxRenderStats* stats) = 0;
    // → 1 to draw this frame.
    virtual int beginFrame() = 0;
    virtual int _frameRender() = 0;
    virtual void orthoProjection(float* out, const float* rect, float nearZ, float farZ);
    virtual void orthoView(float* out, const float* rect, float nearZ, float farZ);
    virtual int checkCaps() = 0;
    virtual int validateDevice() = 0;
    virtual void clearScreen() = 0;
    // Drivers whose picture stays in its buffer between frames can leave a
    // frame that would draw exactly what the last one drew undrawn:
    // prepareFrame readies the frame without drawing anything (→ 1 to go
    // on), frameState hashes what beside the batches decides the picture.
    virtual bool keepsUnchangedFrames() const { return false; }
    virtual int prepareFrame() { return 1; }
    virtual uint64_t frameState() const { return 0; }

    int initialize(gfxRenderControl* control, int master);
    int shutdown();
    void render(gfxSceneGraph* graph, gfxRenderStats* stats);
    int pushViewport(const float* size, const float* rect, float nearZ, float farZ);
    void popViewport();
    void requestScreenshot();
    // Off: a frame is drawn only when a picture of it is asked for; the
    // scene and the game go on alike (for runs nobody looks at).
    static void s_setDrawing(bool on);
    static bool s_drawing();
    // Whether the end of this frame writes a picture.
    virtual bool pictureRequested() const { return m_screenshotRequested; }
    // Bytes of texture storage the driver holds; the file the last
    // screenshot went to ("" before the first).
    virtual uint32_t textureMemory() const { return 0; }
    virtual const char* lastScreenshot() const { return ""; }

    const char* name() const { return m_name; }
    gfxRenderControl* renderControl() const { return m_control; }
    gfxGeometryDynamic* geometry() const { return m_geometry; }
    bool isMaster() const { return m_master; }
    bool isSuspended() const { return m_suspended; }
    bool isFrozen() const { return m_frozen; }
    bool screenshotRequested() const { return m_screenshotRequested; }
    void clearScreenshotRequest() { m_screenshotRequested = false; }
    const float* virtualSize() const { return m_virtualSize; }
    const gfxViewportRecord* viewportTop() const { return m_viewports; }
    gfxRenderStats* stats() const { return m_stats; }
    void setStats(gfxRenderStats* stats) { m_stats = stats; }
    // false: the last frame drew nothing, the picture is the one before.
    bool frameRedrawn() const { return m_frameRedrawn; }
    // The next frame is drawn whatever it holds (the buffer was lost).
    void forgetLastFrame() { m_lastFrame = 0; }

    int32_t screenBounds[4];
    int32_t viewportRect[4];

private:
    char m_name[NAME_SIZE];
    gfxRenderControl* m_control;
    gfxGeometryDynamic* m_geometry;
    float m_virtualSize[2];
    bool m_master;
    bool m_suspended;
    int32_t m_suspendCount;
    bool m_frozen;
    int32_t m_freezeCount;
    bool m_screenshotRequested;
    gfxViewportRecord* m_viewports;
    gfxRenderStats* m_stats;
    uint64_t m_lastFrame = 0;
    uint64_t m_lastState = 0;
    bool m_frameRedrawn = true;

    void renderRoots(gfxSceneGraph* graph);
};
