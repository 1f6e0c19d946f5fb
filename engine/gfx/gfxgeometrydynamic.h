#pragma once

#include <cstdint>

#include "engine/gfx/gfxscenenodedesc.h"

class gfxBufferIndex;
class gfxBufferVertex;
class gfxRenderer;
class gfxTexture;

// One recorded draw: consecutive vertices of the current buffer and the
// render state they take. Records live in "Gfx3d Command Stream".
struct gfxGeometryBatch {
    int32_t primitive;
    int32_t firstVertex;
    int32_t vertexCount;
    const uint32_t* blendMode;
    const float* transform;
    const float* scissor;
    bool hasScissor;
    gfxTexture* texture;
    gfxShaderRef* vertexShader;
    gfxShaderRef* pixelShader;
    gfxGeometryBatch* next;
};

// The batcher every renderer draws its scene nodes through. The driver's
// draw operations reserve vertices, write them at the write cursor and
// record a batch; its flush draws the batches in order and starts the
// other of the two vertex buffers.
class gfxGeometryDynamic {
public:
    enum { VERTEX_CAPACITY = 10000, BUFFERS = 2 };

    explicit gfxGeometryDynamic(gfxRenderer* renderer);
    virtual ~gfxGeometryDynamic();

    gfxGeometryDynamic(const gfxGeometryDynamic&) = delete;
    gfxGeometryDynamic& operator=(const gfxGeometryDynamic&) = delete;

    // Creates the two vertex buffers and the identity index buffer; → 1.
    virtual int initialize();
    virtual int shutdown();
    virtual void reset();
    // Draws the recorded batches in order and starts the other buffer.
    virtual int flush() = 0;
    virtual void drawSprite(gfxSpriteNodeDesc* desc) = 0;
    virtual void drawSpriteAlt(gfxSpriteNodeDesc* desc) = 0;
    virtual void drawFrameList(gfxFrameListNodeDesc* desc) = 0;
    virtual void drawText(gfxTextNodeDesc* desc) = 0;
    virtual void drawParticles(gfxParticleNodeDesc* desc) = 0;
    virtual void drawLines(gfxShadedNodeDesc* desc) = 0;
    virtual void drawCircles(gfxShadedNodeDesc* desc) = 0;
    // A render target's texture as a quad over the viewport rectangle.
    virtual void drawRenderTarget(const float* transform, const float* viewportRect, int quadParameter,
        gfxTexture* texture, gfxShaderRef* vertexShader, gfxShaderRef* pixelShader)
    {
        (void)transform, (void)viewportRect, (void)quadParameter, (void)texture, (void)vertexShader, (void)pixelShader;
    }
    virtual void setWriteCursor(void* cursor) { m_writeCursor = static_cast<uint8_t*>(cursor); }

    // Makes room for n vertices and points the write cursor at the first;
    // flushes first when the buffer or the batch heap is full. → 1, or 0
    // with a null cursor when no buffer memory can be had.
    int reserve(int n);
    // Unlocks the current buffer; its batches stay recorded.
    void endWrite();
    // Records the last n reserved vertices; → the vertices left.
    int addBatch(int primitive, int n, const uint32_t* blendMode, const float* transform, const float* scissor,
        gfxTexture* texture, gfxShaderRef* vertexShader, gfxShaderRef* pixelShader);

    gfxRenderer* renderer() const { return m_renderer; }
    int32_t vertexBufferIndex(int i) const { return m_vertexBufferIndex[i]; }
    gfxBufferVertex* vertexBuffer(int i) const { return m_vertexBuffer[i]; }
    int currentBuffer() const { return m_current; }
    gfxBufferVertex* currentVertexBuffer() const { return m_vertexBuffer[m_current]; }
    int32_t indexBufferIndex() const { return m_indexBufferIndex; }
    gfxBufferIndex* indexBuffer() const { return m_indexBuffer; }
    uint8_t* writeBase() const { return m_writeBase; }
    uint8_t* writeCursor() const { return m_writeCursor; }
    int freeVertices() const { return m_freeVertices; }
    int vertexStride() const { return m_stride; }
    const gfxGeometryBatch* firstBatch() const { return m_firstBatch; }

    // Frame signatures: between begin and end every flush mixes what it
    // draws into a hash, so that two frames drawing the same batches with
    // the same textures can be told apart from different ones cheaply. A
    // probe draws nothing: it only signs. end → the signature, 0 when the
    // frame drew what a signature cannot describe (spoil()).
    void beginSignature(bool probe);
    uint64_t endSignature(uint64_t frameState);
    void spoilSignature() { m_spoiled = true; }
    // Between a probe and the pass that draws the frame: comparable false
    // when the probed frame cannot be compared with the last drawn one.
    // A driver may then draw only what differs between the two.
    virtual void planRedraw(bool comparable) { (void)comparable; }
    // After that pass; asPlanned false: it drew other batches than the probe saw.
    virtual void redrawn(bool asPlanned) { (void)asPlanned; }
    bool signing() const { return m_signing; }
    bool probing() const { return m_probing; }

protected:
    // beginSignature has started a signature.
    virtual void signatureBegun() { }
    // What of the driver's state at the start of a frame its batches inherit.
    virtual uint64_t inheritedState() const { return 0; }
    // For the driver's flush: mixes the recorded batches, whose vertices
    // start at vertices, and the viewport they draw into.
    void signBatches(const uint8_t* vertices);
    // For the driver's flush: drop every batch record at once.
    void _freeBatches();
    void _switchBuffer() { m_current ^= 1; }

private:
    void createIndexBuffer();
    bool lockCurrent();
    bool batchHeapFull() const;
    void forgetWrite();

    gfxRenderer* m_renderer;
    int32_t m_vertexBufferIndex[BUFFERS];
    gfxBufferVertex* m_vertexBuffer[BUFFERS];
    int m_current;
    int32_t m_indexBufferIndex;
    gfxBufferIndex* m_indexBuffer;
    uint8_t* m_writeBase;
    uint8_t* m_writeCursor;
    int m_freeVertices;
    int m_stride;
    gfxGeometryBatch* m_firstBatch;
    gfxGeometryBatch* m_lastBatch;
    uint64_t m_signature = 0;
    bool m_signing = false;
    bool m_probing = false;
    bool m_spoiled = false;
    bool m_firstSigned = false;  // the frame's first batch has been signed
};
