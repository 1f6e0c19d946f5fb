#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/gfx/gfxdevicelist.h"
#include "engine/gfx/gfxdrivermodule.h"
#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx/gfxrenderer.h"

// A graphics driver that draws nothing and records what it is asked, one
// text per call, so tests read what the subsystem and scene graph did.
struct RecordingDriver {
    // What the next start-up does.
    int initializeResult = 1;
    bool deviceListNull = false;
    int deviceListInitResult = 1;
    bool rendererNull = false;
    int renderStateResult = 1;
    int beginFrameResult = 1;

    std::vector<std::string> calls;
    std::map<const void*, std::string> names;  // descriptions by test name
    int liveRenderers = 0;
    int liveGeometries = 0;

    static RecordingDriver& get();
    // Installs the driver as the platform's and resets it.
    static void install();
    static const gfxDriverEntryPoints& entries();

    void record(const std::string& call) { calls.push_back(call); }
    std::string nameOf(const void* desc) const;
    // The calls that contain the text, in order.
    std::vector<std::string> callsWith(const std::string& text) const;
};

class RecordingRenderer : public gfxRenderer {
public:
    RecordingRenderer() { ++RecordingDriver::get().liveRenderers; }
    ~RecordingRenderer() override { --RecordingDriver::get().liveRenderers; }

    int registerThread() override { return 1; }
    int unregisterThread() override { return 1; }
    int zeroToOneDepth() override { return zeroToOne; }
    void setClearColor(const float* rgb) override;
    void endRenderTarget() override;
    int setViewport(const float* size, const float* rect, float nearZ, float farZ) override;
    int _initializeRenderState() override { return RecordingDriver::get().renderStateResult; }
    void present(gfxRenderStats* stats) override;
    int beginFrame() override;
    int _frameRender() override { return 1; }
    int checkCaps() override { return 1; }
    int validateDevice() override { return 1; }
    void clearScreen() override {}

    int zeroToOne = 0;
};

class RecordingGeometry : public gfxGeometryDynamic {
public:
    explicit RecordingGeometry(gfxRenderer* renderer) : gfxGeometryDynamic(renderer)
    {
        ++RecordingDriver::get().liveGeometries;
    }
    ~RecordingGeometry() override { --RecordingDriver::get().liveGeometries; }

    int flush() override;
    void drawSprite(gfxSpriteNodeDesc* desc) override { draw("sprite", desc); }
    void drawSpriteAlt(gfxSpriteNodeDesc* desc) override { draw("spriteAlt", desc); }
    void drawFrameList(gfxFrameListNodeDesc* desc) override { draw("frames", desc); }
    void drawText(gfxTextNodeDesc* desc) override { draw("text", desc); }
    void drawParticles(gfxParticleNodeDesc* desc) override { draw("particles", desc); }
    void drawLines(gfxShadedNodeDesc* desc) override { draw("lines", desc); }
    void drawCircles(gfxShadedNodeDesc* desc) override { draw("circles", desc); }
    void drawRenderTarget(const float* transform, const float* viewportRect, int quadParameter,
                          gfxShaderRef* vertexShader, gfxShaderRef* pixelShader) override;
    void setWriteCursor(void* cursor) override { (void)cursor; }

private:
    void draw(const char* what, const void* desc);
};

class RecordingDeviceList : public gfxDeviceList {
public:
    int _initialize() override { return RecordingDriver::get().deviceListInitResult; }
    int _shutdown() override
    {
        RecordingDriver::get().record("devices shutdown");
        return 1;
    }
    void releaseDevice(int device, gfxRenderControl* control) override;
    int getDisplayDevice(gfxRenderControl* control) override { return (void)control, 7; }
};
