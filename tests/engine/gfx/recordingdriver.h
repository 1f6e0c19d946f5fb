#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/gfx/gfxbuffer.h"
#include "engine/gfx/gfxdevicelist.h"
#include "engine/gfx/gfxdrivermodule.h"
#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx/gfxrenderer.h"
#include "engine/gfx/gfxtexture.h"
#include "engine/gfx/gfxtexture2d.h"

// A graphics driver that draws nothing and records what it is asked, one
// text per call, so tests read what the subsystem, the resource manager,
// the scene graph and the dynamic geometry did. Any thread may record.
struct RecordingDriver {
    // What the next start-up does.
    int initializeResult = 1;
    bool deviceListNull = false;
    int deviceListInitResult = 1;
    bool rendererNull = false;
    int renderStateResult = 1;
    int beginFrameResult = 1;
    // What resources do.
    bool resourceNull = false;  // createResource gives nothing
    bool shaders = false;  // shader resources exist (the shipped driver has none)
    std::set<std::string> failNames;  // textures and shaders whose create fails, by path
    int uploadResult = 1;
    // Textures are image textures (RecordingImageTexture) that load their files.
    bool imageTextures = false;
    int createGLResult = 1;
    int writeResult = 1;

    std::vector<std::string> calls;
    std::map<const void*, std::string> names;  // descriptions by test name
    std::map<const void*, int> vertexCounts;  // vertices a node writes, when not the kind's own
    std::vector<std::string> tags;  // node names written into vertices, by tag
    int vertexBuffers = 0;
    int indexBuffers = 0;
    int liveRenderers = 0;
    int liveGeometries = 0;
    int liveResources = 0;

    static RecordingDriver& get();
    // Installs the driver as the platform's and resets it.
    static void install();
    static const gfxDriverEntryPoints& entries();

    void record(const std::string& call);
    std::string nameOf(const void* desc) const;
    // The calls that contain the text, in order.
    std::vector<std::string> callsWith(const std::string& text) const;
    void clearCalls();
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
    void clearScreen() override { }

    int zeroToOne = 0;
};

// Writes each node's tag into every vertex it reserves, and on flush reads
// the batches back out of the buffer they were written to.
class RecordingGeometry : public gfxGeometryDynamic {
public:
    explicit RecordingGeometry(gfxRenderer* renderer) : gfxGeometryDynamic(renderer)
    {
        ++RecordingDriver::get().liveGeometries;
    }
    ~RecordingGeometry() override { --RecordingDriver::get().liveGeometries; }

    int flush() override;
    void drawSprite(gfxSpriteNodeDesc* desc) override;
    void drawSpriteAlt(gfxSpriteNodeDesc* desc) override;
    void drawFrameList(gfxFrameListNodeDesc* desc) override;
    void drawText(gfxTextNodeDesc* desc) override;
    void drawParticles(gfxParticleNodeDesc* desc) override;
    void drawLines(gfxShadedNodeDesc* desc) override { draw("lines", desc, 3, 2); }
    void drawCircles(gfxShadedNodeDesc* desc) override { draw("circles", desc, 3, 32); }
    void drawRenderTarget(const float* transform, const float* viewportRect, int quadParameter, gfxTexture* texture,
        gfxShaderRef* vertexShader, gfxShaderRef* pixelShader) override;

private:
    void draw(const char* what, gfxShadedNodeDesc* desc, int primitive, int vertices,
        const uint32_t* blendMode = nullptr, const float* clip = nullptr, gfxTexture* texture = nullptr);
    std::string batchText(const gfxGeometryBatch* batch, const uint8_t* data) const;
};

// Buffer memory lives in "Gfx3d Vertex Buffer Data". A lock hands out a
// mapped range of exactly the bytes asked for, written back on unlock, as
// drivers with mapped buffers do: writes outside the range are faults.
template <class Base> class RecordingBuffer : public Base {
public:
    explicit RecordingBuffer(const std::string& name) : m_name(name) { ++RecordingDriver::get().liveResources; }
    ~RecordingBuffer() override
    {
        freeData();
        --RecordingDriver::get().liveResources;
    }

    void release(int force) override;
    int create(const void* description) override;
    void* lock(uint32_t offset, uint32_t size) override;
    void unlock() override;
    int bind() override { return 1; }
    void* getData() override { return m_data; }
    const std::string& name() const { return m_name; }

private:
    void freeData();

    std::string m_name;
    uint8_t* m_data = nullptr;
    uint32_t m_bytes = 0;
    std::unique_ptr<uint8_t[]> m_mapped;
    uint32_t m_mappedOffset = 0;
    uint32_t m_mappedSize = 0;
};

typedef RecordingBuffer<gfxBufferVertex> RecordingVertexBuffer;
typedef RecordingBuffer<gfxBufferIndex> RecordingIndexBuffer;

// Named by its files ("colour*alpha"), or "target" for a render texture.
class RecordingTexture : public gfxTexture {
public:
    RecordingTexture() { ++RecordingDriver::get().liveResources; }
    ~RecordingTexture() override { --RecordingDriver::get().liveResources; }

    void release(int force) override;
    int create(const void* description) override;
    const void* getDescription() const override { return &m_desc; }
    int uploadPending() override;
    const std::string& name() const { return m_name; }
    const gfxTextureDesc& desc() const { return m_desc; }

private:
    gfxTextureDesc m_desc = {};
    std::string m_name;
};

// An image texture as a driver has it: the base loads and prepares the
// images, this records the device calls and keeps the levels written.
class RecordingImageTexture : public gfxTexture2d {
public:
    struct Write {
        int level;
        int32_t rect[4];
        std::vector<uint8_t> pixels;  // whole texels of the rectangle
    };

    RecordingImageTexture() { ++RecordingDriver::get().liveResources; }
    ~RecordingImageTexture() override { --RecordingDriver::get().liveResources; }

    void release(int force) override;
    int load() override;
    void bind(int textureIndex) override;
    int write(int textureIndex, int level, const int32_t* rect, const void* pixels) override;
    int createGL() override;
    std::string name() const;

    std::vector<Write> writes;
};

// The test name of a texture of either recording kind.
std::string recordedTextureName(const gfxTexture* texture);

class RecordingShader : public gfxShader {
public:
    explicit RecordingShader(int type) : m_type(type) { ++RecordingDriver::get().liveResources; }
    ~RecordingShader() override { --RecordingDriver::get().liveResources; }

    int getType() const override { return m_type; }
    void release(int force) override;
    int create(const void* description) override;
    const void* getDescription() const override { return &m_desc; }
    int32_t getConstantCount() const override { return 0; }
    const gfxShaderConstant* getConstants() const override { return nullptr; }

private:
    int m_type;
    gfxShaderDesc m_desc = {};
    std::string m_name;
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
