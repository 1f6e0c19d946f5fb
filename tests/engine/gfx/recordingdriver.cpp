/*
 * Stands in for a graphics driver in tests: the entry points in kEntries build recording objects,
 * and the work those objects are asked to do becomes lines of text in one shared RecordingDriver.
 * Its flags and result fields are read at the time of each call, so a test sets them after
 * install, which resets them, and before the engine step they should affect. Drawing takes a
 * longer path: draw stamps a tag and a running number into the vertices it reserves, and flush
 * reads them back from the buffer to report which node each batch holds. Textures and shaders take
 * their recorded names from the files in their descriptions.
 */
#include "tests/engine/gfx/recordingdriver.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/gfx/gfximage.h"
#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/file.h"
#include "engine/platform/memorymanager.h"

namespace {

// Held by record, clearCalls and callsWith while they touch the calls list. It is not recursive,
// so none of the three may call another while holding it.
std::mutex s_callsLock;

// The engine sets its heaps up at start-up; the linear batch heap has no
// memory before that.
const int s_heapsReady = memoryManager()->initialize();

int entryInitialize()
{
    RecordingDriver::get().record("initialize");
    return RecordingDriver::get().initializeResult;
}

gfxDeviceList* entryCreateDeviceList()
{
    // Recorded ahead of the null check, so a request that is refused still shows in the calls.
    RecordingDriver::get().record("createDeviceList");
    if (RecordingDriver::get().deviceListNull)
        return nullptr;
    return memNew(MEM_GFX3D_SUBSYSTEM, RecordingDeviceList)();
}

gfxRenderer* entryCreateRenderer()
{
    RecordingDriver::get().record("createRenderer");
    if (RecordingDriver::get().rendererNull)
        return nullptr;
    return memNew(MEM_GFX3D_SUBSYSTEM, RecordingRenderer)();
}

// Makes the recording object for a resource type, or null when resourceNull is set, the type is
// unknown, or a shader is asked for while shaders is off.
gfxResource* entryCreateResource(int type)
{
    RecordingDriver& driver = RecordingDriver::get();
    driver.record("createResource " + std::to_string(type));
    if (driver.resourceNull)
        return nullptr;
    switch (type) {
    case GFX_RESOURCE_VERTEX_BUFFER:
        // The counter is raised before it is read, so the first vertex buffer after install is
        // "vb1". Index buffers count separately from "ib1".
        return memNew(MEM_GFX3D_SUBSYSTEM, RecordingVertexBuffer)("vb" + std::to_string(++driver.vertexBuffers));
    case GFX_RESOURCE_INDEX_BUFFER:
        return memNew(MEM_GFX3D_SUBSYSTEM, RecordingIndexBuffer)("ib" + std::to_string(++driver.indexBuffers));
    case GFX_RESOURCE_TEXTURE:
        if (driver.imageTextures)
            return memNew(MEM_GFX3D_SUBSYSTEM, RecordingImageTexture)();
        return memNew(MEM_GFX3D_SUBSYSTEM, RecordingTexture)();
    case GFX_RESOURCE_VERTEX_SHADER:
    case GFX_RESOURCE_PIXEL_SHADER:
        return driver.shaders ? memNew(MEM_GFX3D_SUBSYSTEM, RecordingShader)(type) : nullptr;
    default: return nullptr;
    }
}

const float* entryProjectionTemplate()
{
    // An identity matrix with the third diagonal entry negated. It is static so that the pointer
    // stays valid after the return.
    static const float kTemplate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    return kTemplate;
}

gfxGeometryDynamic* entryCreateGeometry(gfxRenderer* renderer)
{
    return memNew(MEM_MAIN, RecordingGeometry)(renderer);
}

int entryDetailLevel()
{
    return 5;
}

// Filled by position, so the order here must follow the order of the members in
// gfxDriverEntryPoints.
const gfxDriverEntryPoints kEntries = {entryInitialize, entryCreateDeviceList, entryCreateRenderer, entryCreateResource,
    entryProjectionTemplate, entryCreateGeometry, entryDetailLevel};

std::string rendererName(const gfxRenderer* renderer)
{
    return renderer && renderer->name()[0] ? renderer->name() : "?";
}

std::string pathOf(int32_t fileId)
{
    const char* path = File::getPath(fileId);
    return path ? path : "?";
}

// Without a subsystem instance this is false, so texture calls made then carry the " (loader)"
// mark too.
bool onRenderThread()
{
    const gfxSubsystem* gfx = gfxSubsystem::s_instance();
    return gfx && gfx->isRenderThread();
}

std::string textureName(const gfxTextureDesc& desc)
{
    // Tested first, so a render target's file ids are never looked up. An alphaFile of -1 means
    // there is no alpha file and no "*" part.
    if (desc.flags & GFX_TEXTURE_RENDER_TARGET)
        return "target";
    return pathOf(desc.colourFile) + (desc.alphaFile != -1 ? "*" + pathOf(desc.alphaFile) : "");
}

// Vertices carry their node's tag and their own number in x and y.
float* vertexAt(uint8_t* base, int stride, int vertex)
{
    // The stride is in bytes, so the step is taken on the byte pointer before the cast: with a
    // stride of 24, vertex 3 starts at byte 72.
    return reinterpret_cast<float*>(base + static_cast<size_t>(vertex) * stride);
}

}  // namespace

RecordingDriver& RecordingDriver::get()
{
    static RecordingDriver s_driver;
    return s_driver;
}

void RecordingDriver::install()
{
    (void)s_heapsReady;
    RecordingDriver& driver = get();
    // Objects from an earlier test may still be alive, and their destructors will lower these
    // counts. Resetting them to zero would let them go negative, so they are carried across the
    // reset.
    const int renderers = driver.liveRenderers, geometries = driver.liveGeometries, resources = driver.liveResources;
    driver = RecordingDriver();
    driver.liveRenderers = renderers;
    driver.liveGeometries = geometries;
    driver.liveResources = resources;
    // What the shipped driver reports.
    gfxGetPrefs().caps.floatVertexColours = true;
    gfxGetPrefs().caps.indices16 = true;
    gfxDriverModule::s_setPlatformDriver(&kEntries);
}

const gfxDriverEntryPoints& RecordingDriver::entries()
{
    return kEntries;
}

void RecordingDriver::record(const std::string& call)
{
    std::lock_guard<std::mutex> lock(s_callsLock);
    calls.push_back(call);
}

void RecordingDriver::clearCalls()
{
    std::lock_guard<std::mutex> lock(s_callsLock);
    calls.clear();
}

// Looks a description up by its address, so a copy of a named description reads "?".
std::string RecordingDriver::nameOf(const void* desc) const
{
    auto it = names.find(desc);
    return it == names.end() ? "?" : it->second;
}

// Returns copies made under the lock, so the result stays valid while other threads record. An
// empty text matches every call.
std::vector<std::string> RecordingDriver::callsWith(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_callsLock);
    std::vector<std::string> out;
    for (const std::string& call : calls)
        if (call.find(text) != std::string::npos)
            out.push_back(call);
    return out;
}

void RecordingRenderer::setClearColor(const float* rgb)
{
    (void)rgb;
    RecordingDriver::get().record(rendererName(this) + " clear");
}

void RecordingRenderer::endRenderTarget()
{
    RecordingDriver::get().record(rendererName(this) + " endTarget");
}

int RecordingRenderer::setViewport(const float* size, const float* rect, float nearZ, float farZ)
{
    char text[128];
    std::snprintf(text, sizeof(text), " viewport %g %g", size[0], size[1]);
    RecordingDriver::get().record(rendererName(this) + text);
    // Only the size is recorded; the base still receives all the arguments and decides the result.
    return gfxRenderer::setViewport(size, rect, nearZ, farZ);
}

void RecordingRenderer::present(gfxRenderStats* stats)
{
    // Added to the caller's count, not assigned, so triangles already counted are kept.
    stats->triangles += 2;
    RecordingDriver::get().record(rendererName(this) + " present");
}

int RecordingRenderer::beginFrame()
{
    RecordingDriver::get().record(rendererName(this) + " beginFrame");
    return RecordingDriver::get().beginFrameResult;
}

// Shared by all the node kinds. The call is recorded first, then the vertices are reserved,
// stamped and handed to addBatch. An entry in vertexCounts replaces the kind's own vertex count.
void RecordingGeometry::draw(const char* what, gfxShadedNodeDesc* desc, int primitive, int vertices,
    const uint32_t* blendMode, const float* clip, gfxTexture* texture)
{
    RecordingDriver& driver = RecordingDriver::get();
    const std::string name = driver.nameOf(desc);
    driver.record(std::string("draw ") + what + " " + name + (renderer()->viewportTop() ? " [vp]" : ""));
    auto count = driver.vertexCounts.find(desc);
    const int n = count == driver.vertexCounts.end() ? vertices : count->second;
    // When nothing can be reserved the "draw" line stands alone: no tag is used up and no batch is
    // added.
    if (!reserve(n))
        return;
    // Taken before the push, so the tag is the index its name will have in tags. The third node
    // stamped after install gets tag 2, and its vertices read (2,0), (2,1), (2,2) and so on.
    const float tag = static_cast<float>(driver.tags.size());
    driver.tags.push_back(name);
    for (int i = 0; i < n; ++i) {
        float* v = vertexAt(writeCursor(), vertexStride(), i);
        v[0] = tag;
        v[1] = static_cast<float>(i);
    }
    addBatch(primitive, n, blendMode, desc->transform, clip, texture, &desc->vertexShader, &desc->pixelShader);
}

void RecordingGeometry::drawSprite(gfxSpriteNodeDesc* desc)
{
    draw("sprite", desc, 1, 4, desc->blendMode, desc->clipRect, desc->texture);
}

void RecordingGeometry::drawSpriteAlt(gfxSpriteNodeDesc* desc)
{
    draw("spriteAlt", desc, 1, 4, desc->blendMode, desc->clipRect, desc->texture);
}

void RecordingGeometry::drawFrameList(gfxFrameListNodeDesc* desc)
{
    draw("frames", desc, 1, 4, desc->blendMode, desc->clipRect);
}

void RecordingGeometry::drawText(gfxTextNodeDesc* desc)
{
    draw("text", desc, 1, 4, desc->blendMode, desc->clipRect);
}

void RecordingGeometry::drawParticles(gfxParticleNodeDesc* desc)
{
    // Here blendMode is a single value in the description, so its address is passed.
    draw("particles", desc, 1, 4, &desc->blendMode, desc->clipRect);
}

// "batch <node> <buffer> <first>+<count> p<primitive>" and the state it
// carries. A batch whose vertices are not one node's, in order, reads "garbled".
std::string RecordingGeometry::batchText(const gfxGeometryBatch* batch, const uint8_t* data) const
{
    const RecordingDriver& driver = RecordingDriver::get();
    std::string node = "garbled";
    // With no data to read, the node stays "garbled".
    if (data) {
        uint8_t* base = const_cast<uint8_t*>(data);
        const float tag = vertexAt(base, vertexStride(), batch->firstVertex)[0];
        // The range is checked before the tag is used as an index, since the buffer could hold any
        // float there.
        bool whole = tag >= 0 && tag < driver.tags.size();
        for (int i = 0; whole && i < batch->vertexCount; ++i) {
            const float* v = vertexAt(base, vertexStride(), batch->firstVertex + i);
            // For tag 1 and four vertices, x must be 1 throughout and y must run 0, 1, 2, 3. A
            // batch spanning two nodes fails where x changes or y starts again at 0.
            whole = v[0] == tag && v[1] == static_cast<float>(i);
        }
        if (whole)
            node = driver.tags[static_cast<size_t>(tag)];
    }
    // The cast is unchecked: it relies on entryCreateResource making the vertex buffers.
    const auto* buffer = static_cast<const RecordingVertexBuffer*>(currentVertexBuffer());
    // Four vertices from vertex 4 of the first buffer, drawn as primitive 1 for a node named
    // "hud", give "batch hud vb1 4+4 p1".
    std::string text = "batch " + node + " " + buffer->name() + " " + std::to_string(batch->firstVertex) + "+" +
        std::to_string(batch->vertexCount) + " p" + std::to_string(batch->primitive);
    if (batch->texture)
        text += " tex " + recordedTextureName(batch->texture);
    if (batch->blendMode)
        text += " blend " + std::to_string(*batch->blendMode);
    if (batch->hasScissor)
        text += " clip";
    if (batch->transform)
        text += " matrix";
    return text;
}

int RecordingGeometry::flush()
{
    RecordingDriver::get().record("flush");
    if (!firstBatch())
        return 0;
    // The buffer's bytes change only when unlock copies the mapped range back, so writing has to
    // end before getData is read.
    endWrite();
    const uint8_t* data = static_cast<const uint8_t*>(currentVertexBuffer()->getData());
    for (const gfxGeometryBatch* batch = firstBatch(); batch; batch = batch->next)
        RecordingDriver::get().record(batchText(batch, data));
    // Freed only after the loop has walked the list. The buffer is switched last because batchText
    // names the current one.
    _freeBatches();
    _switchBuffer();
    return 1;
}

void RecordingGeometry::drawRenderTarget(const float* transform, const float* viewportRect, int quadParameter,
    gfxTexture* texture, gfxShaderRef* vertexShader, gfxShaderRef* pixelShader)
{
    (void)transform, (void)viewportRect, (void)vertexShader, (void)pixelShader;
    // A target without a texture has nothing to show.
    if (texture)
        RecordingDriver::get().record("targetQuad " + std::to_string(quadParameter));
}

// Can be called repeatedly. Dropping the mapped range as well makes a later unlock do nothing,
// where it would otherwise copy into freed memory.
template <class Base> void RecordingBuffer<Base>::freeData()
{
    if (m_data)
        memFree(MEM_GFX3D_VERTEX_BUFFER_DATA, m_data);
    m_data = nullptr;
    m_bytes = 0;
    m_mapped.reset();
}

template <class Base> void RecordingBuffer<Base>::release(int force)
{
    (void)force;
    RecordingDriver::get().record(m_name + " release");
    freeData();
}

template <class Base> int RecordingBuffer<Base>::create(const void* description)
{
    // The base judges the description first; a refusal leaves any earlier data in place.
    if (Base::create(description) != 1) {
        RecordingDriver::get().record(m_name + " refused");
        return 0;
    }
    const uint32_t bytes = Base::desc().byteSize;
    // Frees the memory of an earlier create. It also zeroes m_bytes, so the new size is stored
    // after it.
    freeData();
    m_bytes = bytes;
    m_data = static_cast<uint8_t*>(memAlloc(MEM_GFX3D_VERTEX_BUFFER_DATA, bytes));
    RecordingDriver::get().record(m_name + " create " + std::to_string(bytes));
    return 1;
}

template <class Base> void* RecordingBuffer<Base>::lock(uint32_t offset, uint32_t size)
{
    RecordingDriver::get().record(m_name + " lock " + std::to_string(offset) + "+" + std::to_string(size));
    // The sum is made in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits
    // and pass. Empty ranges are refused.
    if (!m_data || static_cast<uint64_t>(offset) + size > m_bytes || size == 0)
        return nullptr;
    m_mapped.reset(new uint8_t[size]);
    // The current bytes are copied in because unlock writes the whole range back; bytes the caller
    // leaves alone thus keep their values.
    std::memcpy(m_mapped.get(), m_data + offset, size);
    m_mappedOffset = offset;
    m_mappedSize = size;
    return m_mapped.get();
}

template <class Base> void RecordingBuffer<Base>::unlock()
{
    RecordingDriver::get().record(m_name + " unlock");
    if (!m_mapped)
        return;
    std::memcpy(m_data + m_mappedOffset, m_mapped.get(), m_mappedSize);
    m_mapped.reset();
}

// The member templates are defined in this source file, so these lines produce the code other
// files link to. A buffer over another base needs its own line.
template class RecordingBuffer<gfxBufferVertex>;
template class RecordingBuffer<gfxBufferIndex>;

void RecordingTexture::release(int force)
{
    (void)force;
    // Only a loaded texture is recorded, so a second release in a row adds no line.
    if (loaded)
        RecordingDriver::get().record("texture release " + m_name);
    loaded = uploaded = false;
}

int RecordingTexture::create(const void* description)
{
    const auto* desc = static_cast<const gfxTextureDesc*>(description);
    if (!desc || desc->size != sizeof(gfxTextureDesc))
        return 0;
    m_desc = *desc;
    m_name = textureName(m_desc);
    RecordingDriver& driver = RecordingDriver::get();
    driver.record("texture create " + m_name + (onRenderThread() ? "" : " (loader)"));
    // Matched against the full recorded name, so a texture with an alpha file is listed as
    // "colour*alpha". The failed create is still recorded, and its description kept.
    if (driver.failNames.count(m_name))
        return 0;
    loaded = true;
    return 1;
}

int RecordingTexture::uploadPending()
{
    RecordingDriver& driver = RecordingDriver::get();
    driver.record("texture upload " + m_name + (onRenderThread() ? "" : " (loader)"));
    if (driver.uploadResult != 1)
        return 0;
    uploaded = true;
    return 1;
}

std::string RecordingImageTexture::name() const
{
    return textureName(m_desc);
}

void RecordingImageTexture::release(int force)
{
    if (loaded)
        RecordingDriver::get().record("texture release " + name());
    // Cleared so that after a reload the list holds only the levels written since.
    writes.clear();
    gfxTexture2d::release(force);
}

int RecordingImageTexture::load()
{
    // Recorded before the base runs, so device calls made during the load come after this line.
    RecordingDriver::get().record("texture load " + name() + (onRenderThread() ? "" : " (loader)"));
    return gfxTexture2d::load();
}

void RecordingImageTexture::bind(int textureIndex)
{
    RecordingDriver::get().record("texture bind " + name() + " " + std::to_string(textureIndex));
}

// Devices take power-of-two sizes; every level the image has is wanted.
int RecordingImageTexture::createGL()
{
    RecordingDriver& driver = RecordingDriver::get();
    m_deviceWidth = gfxImage::nextPowerOfTwo(m_desc.width);
    m_deviceHeight = gfxImage::nextPowerOfTwo(m_desc.height);
    driver.record("texture createGL " + name() + " " + std::to_string(m_deviceWidth) + "x" +
        std::to_string(m_deviceHeight) + (onRenderThread() ? "" : " (loader)"));
    // A failure leaves endLevel as it was, though the device sizes are already set.
    if (driver.createGLResult != 1)
        return 0;
    m_desc.endLevel = m_desc.levelCount;
    return 1;
}

int RecordingImageTexture::write(int textureIndex, int level, const int32_t* rect, const void* pixels)
{
    RecordingDriver& driver = RecordingDriver::get();
    // The rectangle's far edges are inclusive: {0, 0, 63, 31} is 64x32.
    const int32_t w = rect[2] - rect[0] + 1, h = rect[3] - rect[1] + 1;
    driver.record("texture write " + name() + " L" + std::to_string(level) + " " + std::to_string(w) + "x" +
        std::to_string(h) + (onRenderThread() ? "" : " (loader)"));
    // A failure set by the test skips the base's write. A Write is kept only when both succeed.
    if (driver.writeResult != 1 || !gfxTexture2d::write(textureIndex, level, rect, pixels))
        return 0;
    Write record = {level, {rect[0], rect[1], rect[2], rect[3]}, {}};
    // The byte count below holds only for plain texels, so a compressed level keeps its rectangle
    // with no pixels. A 64x32 level copies 8192 bytes as RGBA and 6144 otherwise, read as rows
    // without padding.
    if (m_desc.format != GFX_TEXTURE_FORMAT_COMPRESSED) {
        const size_t bytes = size_t(w) * size_t(h) * (m_desc.format == GFX_TEXTURE_FORMAT_RGBA ? 4 : 3);
        const uint8_t* p = static_cast<const uint8_t*>(pixels);
        record.pixels.assign(p, p + bytes);
    }
    writes.push_back(record);
    return 1;
}

std::string recordedTextureName(const gfxTexture* texture)
{
    // The two kinds share no name method, so each is tried in turn. A null texture fails both
    // casts and reads "?".
    if (const auto* image = dynamic_cast<const RecordingImageTexture*>(texture))
        return image->name();
    if (const auto* plain = dynamic_cast<const RecordingTexture*>(texture))
        return plain->name();
    return "?";
}

void RecordingShader::release(int force)
{
    (void)force;
    // Recorded on every release, with an empty name if create never accepted a description.
    RecordingDriver::get().record("shader release " + m_name);
}

int RecordingShader::create(const void* description)
{
    const auto* desc = static_cast<const gfxShaderDesc*>(description);
    // A description of the wrong size is turned away before anything is stored or recorded.
    if (!desc || desc->size != sizeof(gfxShaderDesc))
        return 0;
    m_desc = *desc;
    m_name = pathOf(desc->fileId);
    RecordingDriver& driver = RecordingDriver::get();
    driver.record("shader create " + m_name);
    return driver.failNames.count(m_name) ? 0 : 1;
}

void RecordingDeviceList::releaseDevice(int device, gfxRenderControl* control)
{
    (void)control;
    // Releasing the device that getDisplayDevice reports reads "releaseDevice 7".
    RecordingDriver::get().record("releaseDevice " + std::to_string(device));
}
