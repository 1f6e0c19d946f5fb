/*
 * Hands out driver resources as indices into a fixed pool of records and counts the holders of
 * each. Textures and shaders are shared by name through two hash tables, while buffers have no
 * name and get a new record each time. Any thread may create a texture, but its upload waits for
 * uploadPending, which the render thread runs and which also evicts textures that have gone
 * undrawn. makeResident marks a texture as drawn and brings an evicted one back. m_mutex guards
 * the records, lists and tables, so the helpers that change them expect their caller to hold it.
 */
#include "engine/gfx/gfxresourcemanager.h"

#include <cstdint>
#include <cstring>

#include "engine/gfx/gfxdrivermodule.h"
#include "engine/gfx/gfxresource.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/gfx/gfxtexture.h"
#include "engine/platform/file.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

bool isShaderType(int type)
{
    return type == GFX_RESOURCE_VERTEX_SHADER || type == GFX_RESOURCE_PIXEL_SHADER;
}

// At most 255 characters of the name. The tables compare without case but
// tell '/' from '\', so keys carry one separator and both spellings meet.
void makeKey(const char* name, char* key)
{
    // The key of "ui/menu.png" is "ui\menu.png". The loop stops one short of NAME_SIZE to leave
    // room for the closing zero.
    size_t i = 0;
    for (; name[i] && i < gfxResourceManager::NAME_SIZE - 1; ++i)
        key[i] = name[i] == '/' ? '\\' : name[i];
    key[i] = 0;
}

int32_t registeredId(const char* path)
{
    int32_t id = -1;
    // A refused path gives -1, whatever the call left in id.
    if (!File::registerPath(path, &id))
        id = -1;
    return id;
}

bool onRenderThread()
{
    // Without a subsystem no thread counts as the render thread, so nothing is uploaded on the
    // spot.
    const gfxSubsystem* gfx = gfxSubsystem::s_instance();
    return gfx && gfx->isRenderThread();
}

}  // namespace

// How a texture is to be made when its name is new.
struct gfxTextureRequest {
    // True when the name is a path to load from; false for a texture described by the format and
    // size below, whose name serves only as a key.
    bool fromFiles;
    uint8_t flags;
    int32_t format;
    int32_t width;
    int32_t height;
    uint8_t flags2;
};

namespace {

void buildTextureDesc(gfxTextureDesc& desc, const char* name, const gfxTextureRequest& request)
{
    desc = gfxTextureDesc();
    desc.size = sizeof(gfxTextureDesc);
    // -1 stands for no file. A render texture keeps it for both, and a name without '*' keeps it
    // for the alpha file.
    desc.colourFile = desc.alphaFile = -1;
    desc.flags = request.flags;
    desc.format = request.format;
    desc.width = request.width;
    desc.height = request.height;
    desc.levelCount = 1;
    desc.firstLevel = 0;
    desc.endLevel = 1;
    desc.deviceTextureCount = 1;
    desc.flags2 = request.flags2;
    if (!request.fromFiles)
        return;
    char colour[gfxResourceManager::NAME_SIZE];
    std::strncpy(colour, name, sizeof(colour) - 1);
    // strncpy writes no closing zero when the name fills the buffer.
    colour[sizeof(colour) - 1] = 0;
    // One name can carry two files: "face.jpg*face_a.png" is cut at the star into the colour file
    // "face.jpg" and the alpha file "face_a.png". The tables still use the whole name, so the same
    // colour file with another alpha file is another texture.
    char* alpha = std::strchr(colour, '*');
    if (alpha)
        *alpha++ = 0;
    desc.colourFile = registeredId(colour);
    if (alpha)
        desc.alphaFile = registeredId(alpha);
}

}  // namespace

gfxResourceManager::gfxResourceManager()
    : m_free(nullptr),
      m_textures(nullptr),
      m_buffers(nullptr),
      m_shaders(nullptr),
      m_textureNames(TEXTURE_BUCKETS, TEXTURE_ENTRIES),
      m_shaderNames(SHADER_BUCKETS, SHADER_ENTRIES),
      m_uploadPasses(0),
      m_stalledAt(0),
      m_stalled(false),
      m_evictAfterFrames(kEvictAfterFrames),
      m_evictFromBytes(kEvictFromBytes),
      m_evictedBytes(0),
      m_untrimmedBytes(0)
{
    _resetRecords();
}

gfxResourceManager::~gfxResourceManager()
{
    releaseAll();
}

int gfxResourceManager::initialize()
{
    MutexLock lock(m_mutex);
    _resetRecords();
    return 1;
}

void gfxResourceManager::_resetRecords()
{
    // Drops the resource pointers without freeing the objects, so it may run only when none are
    // held: at construction, at initialize before anything is acquired, or after releaseAll has
    // deleted them. A type of -1 marks a free record, and next then chains the free list.
    for (int i = 0; i < MAX_RESOURCES; ++i) {
        gfxResourceRecord& record = m_records[i];
        record.index = i;
        record.type = -1;
        record.nameEntry = -1;
        record.refCount = 0;
        record.prev = nullptr;
        record.next = i + 1 < MAX_RESOURCES ? &m_records[i + 1] : nullptr;
        record.resource = nullptr;
    }
    m_free = &m_records[0];
    m_textures = m_buffers = m_shaders = nullptr;
    m_textureNames.clear(0);
    m_shaderNames.clear(0);
}

gfxResourceRecord** gfxResourceManager::listOf(int type)
{
    if (type == GFX_RESOURCE_TEXTURE)
        return &m_textures;
    return isShaderType(type) ? &m_shaders : &m_buffers;
}

gfxResourceManager::NameTable* gfxResourceManager::tableOf(int type)
{
    if (type == GFX_RESOURCE_TEXTURE)
        return &m_textureNames;
    // Buffers have no name and therefore no table.
    return isShaderType(type) ? &m_shaderNames : nullptr;
}

void gfxResourceManager::linkFront(gfxResourceRecord* record)
{
    gfxResourceRecord** head = listOf(record->type);
    record->prev = nullptr;
    record->next = *head;
    if (*head)
        (*head)->prev = record;
    *head = record;
}

void gfxResourceManager::unlink(gfxResourceRecord* record)
{
    // The type selects the list, so a record must be unlinked before its type is set back to -1.
    gfxResourceRecord** head = listOf(record->type);
    if (record->prev)
        record->prev->next = record->next;
    else if (*head == record)
        *head = record->next;
    else
        return;  // never linked
    if (record->next)
        record->next->prev = record->prev;
    record->next = record->prev = nullptr;
}

gfxResourceRecord* gfxResourceManager::_allocResource(int type)
{
    // The driver's object is made before a record is taken, so it has to be deleted again when the
    // pool is empty. A new record starts with one reference, the caller's, and is in no list until
    // the caller links it.
    gfxDriverModule* driver = gfxGetDriverModule();
    gfxResource* object = driver && driver->entries.createResource ? driver->entries.createResource(type) : nullptr;
    if (!object) {
        // Drivers without shaders are normal; every other refusal is not.
        if (!isShaderType(type))
            logError("gfxResourceManager::_allocResource(): ^BFailed to allocate resource.\f");
        return nullptr;
    }
    gfxResourceRecord* record = m_free;
    if (!record) {
        logError("gfxResourceManager::_allocResource(): ^BOut of resource nodes.\f");
        memDelete(MEM_GFX3D_SUBSYSTEM, object);
        return nullptr;
    }
    m_free = record->next;
    record->type = type;
    record->nameEntry = -1;
    record->refCount = 1;
    record->next = record->prev = nullptr;
    record->resource = object;
    return record;
}

gfxResourceRecord* gfxResourceManager::_findOrAllocNamed(const char* name, int type)
{
    NameTable* table = tableOf(type);
    char key[NAME_SIZE];
    makeKey(name, key);
    // A hit adds a reference and a new record starts at 1, which is how callers tell them apart:
    // at 1 the resource must still be created, at 2 or more it already was. This holds because
    // they keep the mutex from the lookup until create has finished.
    if (gfxResourceRecord* found = table->find(key)) {
        if (found->type != -1) {
            ++found->refCount;
            return found;
        }
    }
    gfxResourceRecord* record = _allocResource(type);
    if (!record)
        return nullptr;
    // The tables are fixed in size; their pools would otherwise grow.
    const int capacity = type == GFX_RESOURCE_TEXTURE ? TEXTURE_ENTRIES : SHADER_ENTRIES;
    const int entry = table->count() < capacity ? table->insert(key, record) : -1;
    if (entry < 0) {
        if (type == GFX_RESOURCE_TEXTURE)
            logWarning("gfxResourceManager::_allocTexture(): ^BOut of hash nodes.\f");
        else
            logWarning("gfxResourceManager::_allocShader(): ^BOut of hash nodes.\f");
        // The record is not linked yet and has no table entry; unlink and the nameEntry test in
        // _freeRecord allow for both.
        _freeRecord(record);
        return nullptr;
    }
    record->nameEntry = entry;
    linkFront(record);
    return record;
}

void gfxResourceManager::_freeRecord(gfxResourceRecord* record)
{
    // Unlinking and the table lookup both read the record's type, so they come before the fields
    // are reset.
    unlink(record);
    if (record->nameEntry != -1) {
        NameTable* table = tableOf(record->type);
        const NameTable::Node* node = table ? table->nodeAt(record->nameEntry) : nullptr;
        if (node && node->value == record) {
            char key[NAME_SIZE];
            // The key is copied because it lies inside the node that remove takes out.
            std::memcpy(key, node->key, sizeof(key));
            table->remove(key);
        }
    }
    if (record->resource) {
        record->resource->release(1);
        memDelete(MEM_GFX3D_SUBSYSTEM, record->resource);
    }
    record->type = -1;
    record->nameEntry = -1;
    record->refCount = 0;
    record->resource = nullptr;
    record->prev = nullptr;
    // The record goes to the front of the free list and is the next to be handed out, so an index
    // kept after its last release can soon name another resource.
    record->next = m_free;
    m_free = record;
}

int32_t gfxResourceManager::_createTexture(const char* name, const gfxTextureRequest& request)
{
    int32_t result = -1;
    {
        // The lock covers the lookup and the creation, so a second thread asking for the same name
        // waits and then finds the texture made, or finds no record if it failed. The block ends
        // before uploadPending, which takes the mutex itself.
        MutexLock lock(m_mutex);
        gfxResourceRecord* record = _findOrAllocNamed(name, GFX_RESOURCE_TEXTURE);
        if (record && record->refCount >= 2) {
            result = record->index;
        } else if (record) {
            gfxTextureDesc desc;
            buildTextureDesc(desc, name, request);
            // A texture that failed to load keeps no record: nobody holds its index.
            if (record->resource->create(&desc) == 1)
                result = record->index;
            else
                _freeRecord(record);
        }
    }
    // On the render thread the texture is uploaded before the call returns; one made by another
    // thread waits for the next pass.
    if (onRenderThread())
        uploadPending();
    return result;
}

// A loader thread decodes images faster than the frames take them, and each
// waits decoded in memory for its upload: at start-up that was 40 MB at
// once. Past the budget the loader waits for the render thread's uploads,
// as long as some are due. A render thread that uploads nothing for a while
// (busy elsewhere, or waiting for this very loader) is not waited for until
// it uploads again, and no wait lasts longer than a second.
void gfxResourceManager::waitForUploads()
{
    // The render thread uploads; it never waits for itself.
    if (onRenderThread())
        return;
    uint32_t passes = m_uploadPasses.load();
    // An earlier wait gave up at this very pass count and no pass has run since, so waiting again
    // would only cost the same time once more.
    if (m_stalled.load() && passes == m_stalledAt.load())
        return;
    m_stalled.store(false);
    const int64_t start = ps_getMicroseconds();
    int64_t progress = start;
    // Both conditions are needed: when no upload is due, no pass can bring the memory down and the
    // wait would be pointless. uploadsDue holds the mutex only for its walk, so the render thread
    // can take it while the loader sleeps.
    while (memoryManager()->counters(MEM_GFX3D_IMAGE_LOADER).bytesInUse > kPendingImageBudget && uploadsDue()) {
        const int64_t now = ps_getMicroseconds();
        const uint32_t seen = m_uploadPasses.load();
        if (seen != passes) {
            passes = seen;
            // Each new pass restarts the stall clock, but not the one that limits the whole wait.
            progress = now;
        } else if (now - progress > kUploadStallMicroseconds) {
            // The pass count is stored before the flag, so another loader that sees the flag set
            // does not compare against an older count.
            m_stalledAt.store(passes);
            m_stalled.store(true);
            return;
        }
        if (now - start > kLongestUploadWaitMicroseconds)
            return;
        ps_sleepMilliseconds(1);
    }
}

bool gfxResourceManager::uploadsDue()
{
    MutexLock lock(m_mutex);
    for (gfxResourceRecord* record = m_textures; record; record = record->next) {
        const gfxTexture* texture = static_cast<const gfxTexture*>(record->resource);
        if (texture->loaded && !texture->uploaded)
            return true;
    }
    return false;
}

int32_t gfxResourceManager::acquireTexture(const char* name, int filter, int mipmap)
{
    if (!name)
        return -1;
    gfxTextureRequest request = {};
    request.fromFiles = true;
    request.flags = static_cast<uint8_t>((filter ? GFX_TEXTURE_FILTER : 0) | (mipmap ? GFX_TEXTURE_MIPMAP : 0));
    request.flags2 = 3;
    return _createTexture(name, request);
}

int32_t gfxResourceManager::acquireRenderTexture(
    const char* name, int flags, int format, int width, int height, int flags2)
{
    if (!name)
        return -1;
    gfxTextureRequest request = {};
    request.fromFiles = false;
    // Bit 0 stays and bit 1 moves to bit 2: flags of 3 give 1 | 4 = 5. Higher bits are dropped.
    request.flags = static_cast<uint8_t>((flags & 1) | ((flags & 2) << 1));
    request.format = format;
    request.width = width;
    request.height = height;
    request.flags2 = static_cast<uint8_t>(flags2 & 3);
    return _createTexture(name, request);
}

int32_t gfxResourceManager::acquireShader(const char* name, int type)
{
    if (!name || !isShaderType(type))
        return -1;
    MutexLock lock(m_mutex);
    gfxResourceRecord* record = _findOrAllocNamed(name, type);
    if (!record)
        return -1;
    // More than one reference means that the shader was already created for an earlier caller.
    if (record->refCount > 1)
        return record->index;
    gfxShaderDesc desc = {sizeof(gfxShaderDesc), registeredId(name)};
    if (record->resource->create(&desc) == 1)
        return record->index;
    _freeRecord(record);  // the caller gets -1 and could never release it
    return -1;
}

int32_t gfxResourceManager::_createBuffer(int type, const void* desc)
{
    MutexLock lock(m_mutex);
    gfxResourceRecord* record = _allocResource(type);
    if (!record)
        return -1;
    // Linked before create, so that a refusal can go through _freeRecord like any other release.
    linkFront(record);
    // A refused description leaves a buffer without memory: not worth an index.
    if (record->resource->create(desc) != 1) {
        _freeRecord(record);
        return -1;
    }
    return record->index;
}

int32_t gfxResourceManager::createVertexBuffer(const gfxVertexBufferDesc* desc)
{
    return _createBuffer(GFX_RESOURCE_VERTEX_BUFFER, desc);
}

int32_t gfxResourceManager::createIndexBuffer(const gfxIndexBufferDesc* desc)
{
    return _createBuffer(GFX_RESOURCE_INDEX_BUFFER, desc);
}

void gfxResourceManager::release(int32_t index)
{
    // Also takes the -1 of a failed acquire, so callers may release it without a test.
    if (index < 0 || index >= MAX_RESOURCES)
        return;
    MutexLock lock(m_mutex);
    gfxResourceRecord* record = &m_records[index];
    if (record->type == -1)
        return;  // a second release must not free the record twice
    if (record->refCount > 1) {
        --record->refCount;
        return;
    }
    _freeRecord(record);
}

int gfxResourceManager::uploadPending()
{
    MutexLock lock(m_mutex);
    // Counted even when nothing is due: waitForUploads watches this number to see that the render
    // thread is still coming round.
    ++m_uploadPasses;
    for (gfxResourceRecord* record = m_textures; record; record = record->next) {
        gfxTexture* texture = static_cast<gfxTexture*>(record->resource);
        if (texture->loaded && !texture->uploaded)
            texture->uploadPending();
    }
    // Textures under the C library's mmap threshold leave their pages in
    // the heap when freed. A trim walks the whole heap (up to a few ms), so
    // only once enough has gone.
    const uint32_t evicted = evictIdle();
    if (evicted)
        memoryManager()->noteReleased(evicted);
    // The sum carries over from pass to pass, so many small evictions lead to a trim as well as
    // one large one.
    m_untrimmedBytes += evicted;
    if (m_untrimmedBytes >= kTrimAfterEvictedBytes) {
        m_untrimmedBytes = 0;
        memoryManager()->trimSystemHeap();
    }
    return 1;
}

void gfxResourceManager::setEviction(uint32_t idleFrames, uint32_t minimumBytes)
{
    MutexLock lock(m_mutex);
    // 0 frames turns eviction off, since evictIdle tests this value first.
    m_evictAfterFrames = idleFrames;
    m_evictFromBytes = minimumBytes;
}

// The screens the player left keep their sprites (a cached dialog holds
// them for the whole game), but not the driver's copy of their textures.
uint32_t gfxResourceManager::evictIdle()
{
    uint32_t freed = 0;
    for (gfxResourceRecord* record = m_textures; record; record = record->next) {
        gfxTexture* texture = static_cast<gfxTexture*>(record->resource);
        // makeResident sets the mark and this pass clears it, so it tells whether the texture was
        // used since the pass before.
        if (texture->drawn) {
            texture->drawn = false;
            texture->idleFrames = 0;
            continue;
        }
        // Stops at the largest value; wrapping to 0 would make the longest idle texture look
        // freshly used.
        if (texture->idleFrames < UINT32_MAX)
            ++texture->idleFrames;
        if (m_evictAfterFrames && !texture->evicted && texture->idleFrames >= evictionDelay(texture) &&
            texture->uploadedBytes() >= m_evictFromBytes)
            freed += texture->evict();
    }
    m_evictedBytes += freed;
    return freed;
}

bool gfxTexture::makeResident()
{
    // Marked even when the texture is resident, since evictIdle takes the mark as the only sign of
    // use.
    drawn = true;
    if (!evicted)
        return true;
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    gfxResourceManager* resources = gfx ? gfx->resourceManager() : nullptr;
    // The way through the manager takes its mutex and counts the restore; without a manager the
    // texture restores itself directly. The result is false when the texture could not be brought
    // back.
    return (resources ? resources->restoreTexture(this) : restore()) == 1;
}

int gfxResourceManager::restoreTexture(gfxTexture* texture)
{
    if (!texture)
        return 0;
    // Decoding shares the codecs with loader threads: one at a time.
    MutexLock lock(m_mutex);
    if (texture->restore() != 1)
        return 0;
    // Only a successful restore counts, and each one lengthens the wait before the next eviction.
    ++texture->restores;
    return 1;
}

uint32_t gfxResourceManager::evictionDelay(const gfxTexture* texture) const
{
    // Each restore doubles the idle time allowed, so a texture that keeps coming back is evicted
    // less and less often. With m_evictAfterFrames at 100 and a limit of at least 2, no restore
    // gives 100 passes, one gives 200 and two give 400. The shift is done in 32 bits, so the base
    // must leave room for the largest backoff.
    const uint32_t backoff = texture->restores < kEvictBackoffLimit ? texture->restores : kEvictBackoffLimit;
    return m_evictAfterFrames << backoff;
}

int gfxResourceManager::releaseAll()
{
    MutexLock lock(m_mutex);
    // Walks the pool instead of the lists and ignores reference counts, so resources go even while
    // they have holders.
    for (gfxResourceRecord& record : m_records) {
        if (!record.resource)
            continue;
        record.resource->release(1);
        memDelete(MEM_GFX3D_SUBSYSTEM, record.resource);
        record.resource = nullptr;
    }
    // Holders still release their indices afterwards (a renderer's geometry
    // does so at shut-down): free records make that harmless.
    _resetRecords();
    return 0;
}

gfxResource* gfxResourceManager::getResource(int32_t index)
{
    if (index < 0 || index >= MAX_RESOURCES)
        return nullptr;
    MutexLock lock(m_mutex);
    // Null for a free record. The lock covers only the lookup, so the pointer is good only as long
    // as the caller holds a reference to the index.
    return m_records[index].resource;
}

int32_t gfxResourceManager::getReferenceCount(int32_t index)
{
    if (index < 0 || index >= MAX_RESOURCES)
        return 0;
    MutexLock lock(m_mutex);
    // 0 for a free record, the same answer as for an index out of range.
    return m_records[index].refCount;
}
