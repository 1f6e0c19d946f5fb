/*
 * Collects vertices and draw batches in a locked vertex buffer. A caller reserves room, writes at
 * the cursor, then records the vertices with addBatch, which lowers m_freeVertices; capacity minus
 * that count is both the next write position and the next batch's first vertex. When an open
 * buffer or the batch heap has no room, reserve flushes and locks again. Batches hold pointers to
 * blend mode, transform and scissor, so these must outlive the batch. Between beginSignature and
 * endSignature, signBatches hashes what the batches describe.
 */
#include "engine/gfx/gfxgeometrydynamic.h"

#include <cstring>

#include "engine/gfx/gfxbuffer.h"
#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxrenderer.h"
#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/gfx/gfxtexture.h"
#include "engine/platform/memorymanager.h"

namespace {

gfxResourceManager* resources()
{
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    return gfx ? gfx->resourceManager() : nullptr;
}

void setElement(gfxVertexElement& element, uint32_t count, uint32_t offset, uint32_t stride)
{
    element.count = count;
    element.offset = offset;
    element.stride = stride;
}

// For a given hash, two different words never give the same result: the xor, the multiplication by
// an odd constant and the shifted xor can each be undone. The order of the words matters too.
uint64_t mixWord(uint64_t hash, uint64_t word)
{
    hash ^= word;
    hash *= 0xFF51AFD7ED558CCDull;
    return hash ^ (hash >> 33);
}

uint64_t mixBytes(uint64_t hash, const void* data, size_t bytes)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (; bytes >= 8; bytes -= 8, p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        hash = mixWord(hash, word);
    }
    // Holds the last 0 to 7 bytes, with their number in the top byte so that a short tail differs
    // from one padded with zeros. On a little-endian machine a 36-byte vertex gives four full
    // words, then its last 4 bytes with 4 in the top byte.
    uint64_t tail = bytes;
    std::memcpy(&tail, p, bytes);
    return mixWord(hash, tail ^ (static_cast<uint64_t>(bytes) << 56));
}

// Where a batch has no transform, clip or blend mode of its own.
const uint64_t kNone = 0x6E6F6E65ull;

}  // namespace

gfxGeometryDynamic::gfxGeometryDynamic(gfxRenderer* renderer)
    : m_renderer(renderer),
      m_vertexBufferIndex {-1, -1},
      m_vertexBuffer {nullptr, nullptr},
      m_current(0),
      m_indexBufferIndex(-1),
      m_indexBuffer(nullptr),
      m_writeBase(nullptr),
      m_writeCursor(nullptr),
      m_freeVertices(VERTEX_CAPACITY),
      m_stride(36),
      m_firstBatch(nullptr),
      m_lastBatch(nullptr)
{
}

gfxGeometryDynamic::~gfxGeometryDynamic()
{
    gfxGeometryDynamic::shutdown();
}

int gfxGeometryDynamic::initialize()
{
    const gfxCaps& caps = gfxGetPrefs().caps;
    // Position takes 12 bytes and texture coordinates 8. Four float colours add 16, making 36;
    // four byte colours add 4, making 24. The texture coordinate offset below follows from this:
    // 12 + 16 = 28 or 12 + 4 = 16.
    m_stride = caps.floatVertexColours ? 36 : 24;
    gfxVertexBufferDesc desc = {};
    desc.size = sizeof(desc);
    desc.byteSize = static_cast<uint32_t>(m_stride) * VERTEX_CAPACITY;
    desc.usage = 6;
    desc.formatFlags =
        GFX_VF_POSITION | GFX_VF_TEXCOORD1 | (caps.floatVertexColours ? GFX_VF_COLOUR_FLOATS : GFX_VF_COLOUR_BYTES);
    desc.vertexCount = VERTEX_CAPACITY;
    desc.stride = static_cast<uint32_t>(m_stride);
    setElement(desc.elements[GFX_VERTEX_POSITION], 3, 0, desc.stride);
    setElement(desc.elements[GFX_VERTEX_COLOUR], 4, 12, desc.stride);
    setElement(desc.elements[GFX_VERTEX_TEXCOORD], 2, caps.floatVertexColours ? 28 : 16, desc.stride);
    if (gfxResourceManager* manager = resources()) {
        for (int i = 0; i < BUFFERS; ++i) {
            m_vertexBufferIndex[i] = manager->createVertexBuffer(&desc);
            m_vertexBuffer[i] = static_cast<gfxBufferVertex*>(manager->getResource(m_vertexBufferIndex[i]));
        }
        // Must stay inside this test: createIndexBuffer fetches the manager again and uses it
        // unchecked.
        createIndexBuffer();
    }
    m_current = 0;
    m_freeVertices = VERTEX_CAPACITY;
    return 1;
}

// Indices 0..9999 written once: a batch draws the consecutive vertices it recorded.
void gfxGeometryDynamic::createIndexBuffer()
{
    // The highest index, 9999, fits in 16 bits, so the short form loses nothing and halves the
    // buffer from 40000 to 20000 bytes.
    const bool shortIndices = gfxGetPrefs().caps.indices16;
    const uint32_t indexSize = shortIndices ? 2 : 4;
    gfxIndexBufferDesc desc = {};
    desc.size = sizeof(desc);
    desc.byteSize = indexSize * VERTEX_CAPACITY;
    desc.usage = 2;
    desc.indexFormat = shortIndices ? 1 : 2;
    desc.indexCount = VERTEX_CAPACITY;
    desc.indexSize = indexSize;
    desc.further[0] = 1;
    desc.further[1] = 0;
    desc.further[2] = indexSize;
    gfxResourceManager* manager = resources();
    m_indexBufferIndex = manager->createIndexBuffer(&desc);
    m_indexBuffer = static_cast<gfxBufferIndex*>(manager->getResource(m_indexBufferIndex));
    if (!m_indexBuffer)
        return;
    if (void* memory = m_indexBuffer->lock(0, desc.byteSize)) {
        for (uint32_t i = 0; i < VERTEX_CAPACITY; ++i) {
            if (shortIndices) {
                const uint16_t value = static_cast<uint16_t>(i);
                std::memcpy(static_cast<uint8_t*>(memory) + i * 2, &value, 2);
            } else {
                std::memcpy(static_cast<uint8_t*>(memory) + i * 4, &i, 4);
            }
        }
    }
    m_indexBuffer->unlock();
}

int gfxGeometryDynamic::shutdown()
{
    if (gfxResourceManager* manager = resources()) {
        for (int32_t index : m_vertexBufferIndex)
            manager->release(index);
        manager->release(m_indexBufferIndex);
    }
    for (int i = 0; i < BUFFERS; ++i) {
        m_vertexBufferIndex[i] = -1;
        m_vertexBuffer[i] = nullptr;
    }
    m_indexBufferIndex = -1;
    m_indexBuffer = nullptr;
    m_writeBase = nullptr;
    m_writeCursor = nullptr;
    m_freeVertices = VERTEX_CAPACITY;
    m_current = 0;
    _freeBatches();
    return 1;
}

// Drops the recorded batches without flushing them. The unlock comes first, because forgetWrite
// clears the m_writeBase that shows a lock is open.
void gfxGeometryDynamic::reset()
{
    if (m_writeBase && currentVertexBuffer())
        currentVertexBuffer()->unlock();
    forgetWrite();
    m_current = 0;
    _freeBatches();
}

// Clears the write state without unlocking, so a caller with an open buffer must unlock it
// beforehand.
void gfxGeometryDynamic::forgetWrite()
{
    m_writeBase = nullptr;
    setWriteCursor(nullptr);
    m_freeVertices = VERTEX_CAPACITY;
}

// Unlike reset, this keeps the recorded batches. With no write open it does nothing, so it may be
// called twice.
void gfxGeometryDynamic::endWrite()
{
    if (!m_writeBase)
        return;
    if (currentVertexBuffer())
        currentVertexBuffer()->unlock();
    forgetWrite();
}

// The whole buffer is locked, not just the first request: later
// reservations write behind it without locking again.
bool gfxGeometryDynamic::lockCurrent()
{
    gfxBufferVertex* buffer = currentVertexBuffer();
    void* memory = buffer ? buffer->lock(0, static_cast<uint32_t>(m_stride) * VERTEX_CAPACITY) : nullptr;
    m_writeBase = static_cast<uint8_t*>(memory);
    m_freeVertices = VERTEX_CAPACITY;
    return m_writeBase != nullptr;
}

// The batch heap is linear and cannot fall back: a record it cannot take
// would stop the program, so a full heap is flushed like a full buffer.
bool gfxGeometryDynamic::batchHeapFull() const
{
    const size_t granularity = MemoryManager::GRANULARITY;
    // Rounds the record up to a multiple of the granularity, which the mask needs to be a power of
    // two. With a granularity of 16, for example, a 72-byte record would count as 80.
    const size_t record = (sizeof(gfxGeometryBatch) + granularity - 1) & ~(granularity - 1);
    const MemoryHeapCounters heap = memoryManager()->counters(MEM_GFX3D_COMMAND_STREAM);
    // A record that fills the heap exactly still fits. Heaps of another kind never count as full
    // here.
    return heap.kind == HEAP_LINEAR && heap.bytesInUse + record > heap.capacity;
}

// Puts the cursor on the first free vertex and returns 1, or sets it to null and returns 0 when n
// is out of range or the lock fails. Nothing is used up yet: until addBatch lowers m_freeVertices,
// a second call that fits returns the same place.
int gfxGeometryDynamic::reserve(int n)
{
    if (n < 0 || n > VERTEX_CAPACITY) {
        setWriteCursor(nullptr);
        return 0;
    }
    if (!m_writeBase) {
        lockCurrent();
    } else if (m_freeVertices < n || batchHeapFull()) {
        // flush must run with the buffer unlocked and no write open. The new lock then offers the
        // full capacity, which n was checked against above.
        currentVertexBuffer()->unlock();
        forgetWrite();
        flush();
        lockCurrent();
    }
    if (!m_writeBase) {
        setWriteCursor(nullptr);
        return 0;
    }
    // With 10000 vertices of 36 bytes and 6 already recorded, m_freeVertices is 9994 and the
    // cursor lands at byte 6 * 36 = 216.
    setWriteCursor(m_writeBase + static_cast<size_t>(VERTEX_CAPACITY - m_freeVertices) * m_stride);
    return 1;
}

// Turns the next n written vertices into one batch and returns how many are still free. A refused
// call returns the count unchanged and records nothing.
int gfxGeometryDynamic::addBatch(int primitive, int n, const uint32_t* blendMode, const float* transform,
    const float* scissor, gfxTexture* texture, gfxShaderRef* vertexShader, gfxShaderRef* pixelShader)
{
    // Vertices that were never reserved would draw whatever the buffer held.
    if (!m_writeBase || n <= 0 || n > m_freeVertices)
        return m_freeVertices;
    gfxGeometryBatch* batch =
        static_cast<gfxGeometryBatch*>(memAlloc(MEM_GFX3D_COMMAND_STREAM, sizeof(gfxGeometryBatch)));
    batch->primitive = primitive;
    // Taken before m_freeVertices drops below, so it names the first vertex of this batch, not of
    // the next.
    batch->firstVertex = VERTEX_CAPACITY - m_freeVertices;
    batch->vertexCount = n;
    batch->blendMode = blendMode;
    batch->transform = transform;
    batch->scissor = scissor;
    batch->hasScissor = scissor != nullptr;
    // Before the driver plans the draw from what the texture holds.
    if (texture)
        texture->makeResident();
    batch->texture = texture;
    batch->vertexShader = vertexShader;
    batch->pixelShader = pixelShader;
    batch->next = nullptr;
    // Added at the tail, so the list keeps the order of the calls.
    if (m_lastBatch)
        m_lastBatch->next = batch;
    else
        m_firstBatch = batch;
    m_lastBatch = batch;
    m_freeVertices -= n;
    return m_freeVertices;
}

void gfxGeometryDynamic::_freeBatches()
{
    // Freeing the first record of the linear heap frees all of them.
    if (m_firstBatch)
        memFree(MEM_GFX3D_COMMAND_STREAM, m_firstBatch);
    // Both ends are cleared together, since addBatch looks at m_lastBatch to choose between
    // linking and starting a list.
    m_firstBatch = m_lastBatch = nullptr;
}

void gfxGeometryDynamic::beginSignature(bool probe)
{
    // A fixed start value lets equal batches and state give equal signatures from one run of
    // signing to the next.
    m_signature = 0x243F6A8885A308D3ull;
    m_firstSigned = false;
    m_signing = true;
    m_probing = probe;
    m_spoiled = false;
    signatureBegun();
}

uint64_t gfxGeometryDynamic::endSignature(uint64_t frameState)
{
    // Read before the flags are cleared. A signature that was never begun, or was spoiled on the
    // way, ends as 0.
    const bool valid = m_signing && !m_spoiled;
    m_signing = m_probing = m_spoiled = false;
    const uint64_t signature = mixWord(m_signature, frameState);
    // 0 means "no signature": a real one that happens to be 0 is moved.
    return valid ? (signature ? signature : 1) : 0;
}

// Adds the batches now in the list to the running signature. m_signature carries over between
// calls, so a frame flushed in several parts can still be signed as one.
void gfxGeometryDynamic::signBatches(const uint8_t* vertices)
{
    if (!m_signing)
        return;
    uint64_t h = m_signature;
    if (m_renderer) {
        h = mixBytes(h, m_renderer->viewportRect, sizeof(m_renderer->viewportRect));
        h = mixBytes(h, m_renderer->virtualSize(), 2 * sizeof(float));
    }
    for (const gfxGeometryBatch* b = m_firstBatch; b; b = b->next) {
        // Primitive in the upper half, count in the lower: 4 and 6 give 0x0000000400000006.
        // firstVertex is left out, so the same vertices elsewhere in the buffer sign alike.
        h = mixWord(h,
            (static_cast<uint64_t>(static_cast<uint32_t>(b->primitive)) << 32) | static_cast<uint32_t>(b->vertexCount));
        h = mixWord(h, b->blendMode ? *b->blendMode : kNone);
        // Only a frame whose first modes are inherited depends on the mode
        // the frame before left behind.
        if (!b->blendMode && !m_firstSigned)
            h = mixWord(h, inheritedState());
        m_firstSigned = true;
        // The contents are hashed, not the pointer, so an equal matrix at another address changes
        // nothing. A missing one still mixes in kNone to hold its place.
        h = b->transform ? mixBytes(h, b->transform, 16 * sizeof(float)) : mixWord(h, kNone);
        h = b->hasScissor && b->scissor ? mixBytes(h, b->scissor, 4 * sizeof(float)) : mixWord(h, kNone);
        // A texture counts by address and version, not by its pixels.
        h = mixWord(h, reinterpret_cast<uintptr_t>(b->texture));
        h = mixWord(h, b->texture ? b->texture->version() : kNone);
        // With null vertices the signature covers the batch records but not the vertex data.
        if (vertices)
            h = mixBytes(h, vertices + static_cast<size_t>(b->firstVertex) * m_stride,
                static_cast<size_t>(b->vertexCount) * m_stride);
    }
    m_signature = h;
}
