#pragma once

#include <atomic>
#include <cstdint>

#include "engine/common/hashtable.h"
#include "engine/platform/mutex.h"

class gfxResource;
class gfxTexture;
struct gfxIndexBufferDesc;
struct gfxTextureRequest;
struct gfxVertexBufferDesc;

struct gfxResourceRecord {
    int32_t index;
    int32_t type;  // a gfxResourceType, -1 when free
    int32_t nameEntry;  // entry in the texture or shader name table, -1 none
    int32_t refCount;
    gfxResourceRecord* next;
    gfxResourceRecord* prev;
    gfxResource* resource;  // owned
};

// Owner of every driver resource, addressed by index (0..1023, -1 none).
// Textures and shaders are shared by name with reference counts; textures
// acquired off the render thread are uploaded on its next frame. Every
// operation holds the manager's recursive mutex.
class gfxResourceManager {
public:
    enum {
        MAX_RESOURCES = 1024,
        TEXTURE_BUCKETS = 1021,
        TEXTURE_ENTRIES = 1024,
        SHADER_BUCKETS = 61,
        SHADER_ENTRIES = 122,
        NAME_SIZE = 256
    };

    gfxResourceManager();
    virtual ~gfxResourceManager();

    gfxResourceManager(const gfxResourceManager&) = delete;
    gfxResourceManager& operator=(const gfxResourceManager&) = delete;

    // Links every record into the free list; → 1.
    int initialize();
    // name: one image file, or the colour and alpha files joined by '*'. → index or -1.
    int32_t acquireTexture(const char* name, int filter, int mipmap);
    // A texture without an image, drawn into as a render target. → index or -1.
    int32_t acquireRenderTexture(const char* name, int flags, int format, int width, int height, int flags2);
    // type GFX_RESOURCE_VERTEX_SHADER or GFX_RESOURCE_PIXEL_SHADER; → index or -1.
    int32_t acquireShader(const char* name, int type);
    int32_t createVertexBuffer(const gfxVertexBufferDesc* desc);
    int32_t createIndexBuffer(const gfxIndexBufferDesc* desc);
    // Drops one reference; the last one destroys the resource. -1 does nothing.
    void release(int32_t index);
    // Once a frame on the render thread: uploads every loaded texture the
    // driver does not have yet and evicts the ones left undrawn; → 1.
    int uploadPending();
    // Textures undrawn for idleFrames frames that hold at least minimumBytes
    // in the driver give their copy back until they are drawn again (0
    // frames: never).
    void setEviction(uint32_t idleFrames, uint32_t minimumBytes);
    // Brings an evicted texture back; render thread. → 1 or 0.
    int restoreTexture(gfxTexture* texture);
    // Called holding no lock the render thread may want: on a loader thread,
    // once the decoded images awaiting upload pass the budget, waits for the
    // render thread's uploads (see the .cpp); on the render thread, nothing.
    void waitForUploads();
    // Bytes given back by evictions so far.
    uint64_t evictedBytes() const { return m_evictedBytes.load(); }
    // Destroys every resource and frees every record; → 0.
    int releaseAll();

    // → the resource object of an index, or null.
    gfxResource* getResource(int32_t index);
    // → the references an index holds, 0 when it is free or out of range.
    int32_t getReferenceCount(int32_t index);

    // Decoded images awaiting their upload beyond which a loader thread
    // waits for the render thread's next uploads.
    static const size_t kPendingImageBudget = 8u << 20;
    // A render thread that has uploaded nothing for this long is not waited for.
    static const int64_t kUploadStallMicroseconds = 500000;
    static const int64_t kLongestUploadWaitMicroseconds = 1000000;
    // Five seconds at sixty frames: a screen left that long is not coming
    // straight back. Smaller textures read back too fast to be worth it. A
    // texture that came back waits twice as long each time, at most 16
    // times: one a level uses now and then is not read over and over.
    static const uint32_t kEvictAfterFrames = 300;
    static const uint32_t kEvictFromBytes = 256u << 10;
    static const uint32_t kEvictBackoffLimit = 4;
    static const uint64_t kTrimAfterEvictedBytes = 4u << 20;

private:
    typedef HashTable<gfxResourceRecord*, MEM_GFX3D_SUBSYSTEM> NameTable;

    gfxResourceRecord* _allocResource(int type);
    gfxResourceRecord* _findOrAllocNamed(const char* name, int type);
    int32_t _createTexture(const char* name, const gfxTextureRequest& request);
    int32_t _createBuffer(int type, const void* desc);
    void _freeRecord(gfxResourceRecord* record);
    void _resetRecords();
    gfxResourceRecord** listOf(int type);
    NameTable* tableOf(int type);
    void linkFront(gfxResourceRecord* record);
    void unlink(gfxResourceRecord* record);
    void performUploads();
    uint32_t evictIdle();
    uint32_t evictionDelay(const gfxTexture* texture) const;
    bool uploadsDue();

    Mutex m_mutex;
    gfxResourceRecord m_records[MAX_RESOURCES];
    gfxResourceRecord* m_free;
    gfxResourceRecord* m_textures;
    gfxResourceRecord* m_buffers;
    gfxResourceRecord* m_shaders;
    NameTable m_textureNames;
    NameTable m_shaderNames;
    std::atomic<uint32_t> m_uploadPasses;
    // The pass count at which a wait gave up; none waits again until it moves.
    std::atomic<uint32_t> m_stalledAt;
    std::atomic<bool> m_stalled;
    uint32_t m_evictAfterFrames;
    uint32_t m_evictFromBytes;
    std::atomic<uint64_t> m_evictedBytes;
    uint64_t m_untrimmedBytes;  // evicted since the heap was last trimmed
};
