/*
 * Runs a real graphics subsystem over a recording driver and checks the resource manager through
 * the indices it hands out, the reference counts it keeps and the calls the driver logs. The
 * fixture starts the file layer and then the subsystem for every test, and on the way down demands
 * that no driver object and no vertex-buffer byte is left. Early tests cover sharing,
 * descriptions, failed creates and full tables on one thread. Later ones first make the test
 * thread the render thread, then acquire from a second thread to check that uploads stay with the
 * render thread's frames.
 */
#include "engine/gfx/gfxresourcemanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engine/gfx/gfxbuffer.h"
#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/gfx/gfxtexture.h"
#include "engine/platform/file.h"
#include "engine/platform/memorymanager.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// Describes two vertices of 32 bytes, hence 64 bytes in all. The size field has to equal the
// structure's own size, or the create is refused; FailedCreatesLeaveNoRecordBehind relies on that
// by changing it.
gfxVertexBufferDesc smallVertexDesc()
{
    gfxVertexBufferDesc desc = {};
    desc.size = sizeof(desc);
    desc.byteSize = 64;
    desc.vertexCount = 2;
    desc.stride = 32;
    return desc;
}

// Reads the running total for the vertex-buffer memory tag, so only a comparison of two readings
// tells anything; the fixture takes one before start-up and one after shut-down.
size_t bufferBytes()
{
    return memoryManager()->counters(MEM_GFX3D_VERTEX_BUFFER_DATA).bytesInUse;
}

class gfxResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The driver has to be in place before the subsystem starts, and the byte count is read
        // before anything can allocate buffers, so that TearDown compares against a clean start.
        RecordingDriver::install();
        bytesBefore = bufferBytes();
        ASSERT_EQ(1, File::initialize(0));
        ASSERT_EQ(1, gfx.initialize());
        manager = gfx.resourceManager();
    }
    void TearDown() override
    {
        // The renderer goes first because its geometry holds buffers that it gives back through
        // the manager, which needs the subsystem still running. The two checks come last: many
        // tests leave resources unreleased and count on the shut-down to free them.
        control.destroyRenderer();
        gfx.shutdown();
        File::shutdown();
        EXPECT_EQ(0, driver().liveResources);
        EXPECT_EQ(bytesBefore, bufferBytes());
    }

    RecordingDriver& driver() { return RecordingDriver::get(); }
    // The master renderer makes this thread the render thread.
    void becomeRenderThread() { ASSERT_EQ(1, control.createRenderer(nullptr, nullptr)); }
    // The cast is unchecked, so the index must belong to a texture. A freed index gives null,
    // which callers must not dereference.
    const RecordingTexture* texture(int32_t index)
    {
        return static_cast<const RecordingTexture*>(manager->getResource(index));
    }

    gfxSubsystem gfx;
    gfxRenderControl control;
    gfxResourceManager* manager = nullptr;
    size_t bytesBefore = 0;
};

TEST_F(gfxResources, TexturesAreSharedByNameUntilTheLastRelease)
{
    const int32_t a = manager->acquireTexture("Art/Ball.png", 1, 0);
    ASSERT_NE(-1, a);
    // Letter case and either separator name the same texture.
    EXPECT_EQ(a, manager->acquireTexture("art\\BALL.PNG", 1, 0));
    // The flags differ from the first acquire, yet the name alone decides: the same record comes
    // back and the driver creates nothing new.
    EXPECT_EQ(a, manager->acquireTexture("ART/ball.png", 0, 1));
    EXPECT_EQ(1u, driver().callsWith("texture create").size());
    EXPECT_EQ(3, manager->getReferenceCount(a));
    const int32_t other = manager->acquireTexture("Art/Ball2.png", 1, 0);
    EXPECT_NE(a, other);

    // Three acquires made the count 3, so two releases leave 1 and the texture must survive; the
    // third takes it to 0 and releases the driver object.
    manager->release(a);
    manager->release(a);
    EXPECT_NE(nullptr, manager->getResource(a));
    EXPECT_TRUE(driver().callsWith("texture release").empty());
    manager->release(a);
    EXPECT_EQ(nullptr, manager->getResource(a));
    EXPECT_EQ(1u, driver().callsWith("texture release").size());
    EXPECT_EQ(0, manager->getReferenceCount(a));

    // A further release of the freed index changes nothing: two new
    // resources get two different records.
    manager->release(a);
    // Both ends just outside the valid range, -1 and one past the last index, must be ignored like
    // the freed index.
    manager->release(-1);
    manager->release(gfxResourceManager::MAX_RESOURCES);
    const int32_t again = manager->acquireTexture("art/ball.png", 1, 0);
    const int32_t third = manager->acquireTexture("art/ball3.png", 1, 0);
    EXPECT_EQ(a, again);  // the freed record heads the free list
    EXPECT_NE(again, third);
    EXPECT_NE(other, third);
    // Four creates in total: Ball, Ball2, Ball again after its last release, and ball3.
    EXPECT_EQ(4u, driver().callsWith("texture create").size());
    EXPECT_EQ(1, manager->getReferenceCount(again));
}

TEST_F(gfxResources, TextureDescriptionsCarryFilesFlagsAndSizes)
{
    struct Case {
        const char* what;
        // A lambda without captures converts to a plain function pointer, which is why the manager
        // is passed in as an argument rather than captured.
        int32_t (*acquire)(gfxResourceManager*);
        const char* name;  // as the driver sees it
        uint8_t flags, flags2;
        int32_t format, width, height;
        bool alpha;
    };
    const Case cases[] = {
        {"filtered", [](gfxResourceManager* m) { return m->acquireTexture("a.png", 1, 0); }, "a.png", 1, 3, 0, 0, 0,
            false},
        {"mipmapped with alpha", [](gfxResourceManager* m) { return m->acquireTexture("b.jpg*b_alpha.png", 0, 1); },
            "b.jpg*b_alpha.png", 2, 3, 0, 0, 0, true},
        {"render target", [](gfxResourceManager* m) { return m->acquireRenderTexture("glow", 3, 1, 128, 64, 2); },
            "target", 5, 2, 1, 128, 64, false},
    };
    for (const Case& c : cases) {
        const int32_t index = c.acquire(manager);
        ASSERT_NE(-1, index) << c.what;
        const gfxTextureDesc& desc = texture(index)->desc();
        EXPECT_EQ(c.name, texture(index)->name()) << c.what;
        EXPECT_EQ(sizeof(gfxTextureDesc), desc.size) << c.what;
        EXPECT_EQ(c.flags, desc.flags) << c.what;
        EXPECT_EQ(c.flags2, desc.flags2) << c.what;
        EXPECT_EQ(c.format, desc.format) << c.what;
        EXPECT_EQ(c.width, desc.width) << c.what;
        EXPECT_EQ(c.height, desc.height) << c.what;
        // Only the name with a star in it brings a second file for alpha; the driver still sees
        // the whole name, star included.
        EXPECT_EQ(c.alpha, desc.alphaFile != -1) << c.what;
        EXPECT_EQ(nullptr, desc.image) << c.what;
        EXPECT_EQ(1, desc.levelCount) << c.what;
        EXPECT_EQ(0, desc.firstLevel) << c.what;
        EXPECT_EQ(1, desc.endLevel) << c.what;
        EXPECT_EQ(1, desc.deviceTextureCount) << c.what;
        EXPECT_EQ(2, texture(index)->getType()) << c.what;
    }
}

TEST_F(gfxResources, FailedCreatesLeaveNoRecordBehind)
{
    driver().failNames = {"broken.png", "broken.vs"};
    // Without shader support acquireShader would return -1 before reaching the driver's create,
    // and the failing name would never be tried.
    driver().shaders = true;
    // Each acquire tries again: a kept record would hand the broken
    // resource out as made on the second try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(-1, manager->acquireTexture("broken.png", 1, 0)) << attempt;
        EXPECT_EQ(-1, manager->acquireShader("broken.vs", GFX_RESOURCE_VERTEX_SHADER)) << attempt;
    }
    EXPECT_EQ(2u, driver().callsWith("texture create broken.png").size());
    EXPECT_EQ(2u, driver().callsWith("shader create broken.vs").size());

    gfxVertexBufferDesc vertices = smallVertexDesc();
    // One byte too small here and one too large for the index buffer: the size must match exactly,
    // not merely reach a minimum.
    vertices.size = sizeof(vertices) - 1;
    gfxIndexBufferDesc indices = {};
    indices.size = sizeof(indices) + 1;
    indices.byteSize = 8;
    EXPECT_EQ(-1, manager->createVertexBuffer(&vertices));
    EXPECT_EQ(-1, manager->createIndexBuffer(&indices));
    EXPECT_EQ(-1, manager->createVertexBuffer(nullptr));
    EXPECT_EQ((std::vector<std::string> {"vb1 refused", "ib1 refused", "vb2 refused"}), driver().callsWith("refused"));
    EXPECT_EQ(0, driver().liveResources);
    // Every record is still free: the first one goes to the next resource.
    vertices.size = sizeof(vertices);
    // Indices 0 and 1 prove that none of the seven failed attempts above used up a record.
    EXPECT_EQ(0, manager->createVertexBuffer(&vertices));
    indices.size = sizeof(indices);
    EXPECT_EQ(1, manager->createIndexBuffer(&indices));
}

TEST_F(gfxResources, ADriverWithoutResourcesIsAnErrorExceptForShaders)
{
    LogCapture log;
    // The driver's shader support is off by default here. That counts as a normal condition, so
    // all three calls fail without a word in the log.
    EXPECT_EQ(-1, manager->acquireShader("plain.vs", GFX_RESOURCE_VERTEX_SHADER));
    EXPECT_EQ(-1, gfx.acquirePixelShader(-1));
    EXPECT_FALSE(gfx.setDefaultPixelShader("plain.ps"));
    EXPECT_TRUE(log.plain.empty()) << log.plain;

    // From here the driver hands out no objects at all, which is an error for textures and
    // buffers: one log line for each of the two failures.
    driver().resourceNull = true;
    const gfxVertexBufferDesc desc = smallVertexDesc();
    EXPECT_EQ(-1, manager->acquireTexture("a.png", 1, 0));
    EXPECT_EQ(-1, manager->createVertexBuffer(&desc));
    EXPECT_EQ(2u, log.lines().size());
    EXPECT_NE(std::string::npos, log.plain.find("gfxResourceManager::_allocResource(): Failed to allocate resource."));
}

TEST_F(gfxResources, TheRecordsAndTheShaderTableAreFixedInSize)
{
    const gfxVertexBufferDesc desc = smallVertexDesc();
    // A fresh manager hands out its records in ascending order, so the loop both fills the pool
    // and checks the numbering.
    for (int i = 0; i < gfxResourceManager::MAX_RESOURCES; ++i)
        ASSERT_EQ(i, manager->createVertexBuffer(&desc));
    LogCapture log;
    EXPECT_EQ(-1, manager->createVertexBuffer(&desc));
    EXPECT_EQ(-1, manager->acquireTexture("late.png", 1, 0));
    EXPECT_NE(std::string::npos, log.plain.find("gfxResourceManager::_allocResource(): Out of resource nodes."));
    EXPECT_EQ(gfxResourceManager::MAX_RESOURCES, driver().liveResources);  // the refused objects were deleted
    // Frees one record in the middle of a full pool; it is then the only free one, so the next
    // create has to return exactly 700.
    manager->release(700);
    EXPECT_EQ(700, manager->createVertexBuffer(&desc));
    // Empties the record pool so that the shader table is what runs out in the second half.
    for (int i = 0; i < gfxResourceManager::MAX_RESOURCES; ++i)
        manager->release(i);

    driver().shaders = true;
    for (int i = 0; i < gfxResourceManager::SHADER_ENTRIES; ++i)
        ASSERT_NE(-1, manager->acquireShader(("s" + std::to_string(i) + ".ps").c_str(), GFX_RESOURCE_PIXEL_SHADER));
    log.clear();
    EXPECT_EQ(-1, manager->acquireShader("one_more.ps", GFX_RESOURCE_PIXEL_SHADER));
    EXPECT_NE(std::string::npos, log.plain.find("gfxResourceManager::_allocShader(): Out of hash nodes."));
    // The refused shader's object was deleted, and its record was not left occupied.
    EXPECT_EQ(gfxResourceManager::SHADER_ENTRIES, driver().liveResources);
    // A known name still shares its record.
    const int32_t known = manager->acquireShader("S7.PS", GFX_RESOURCE_PIXEL_SHADER);
    EXPECT_EQ(2, manager->getReferenceCount(known));
    // The name is already in the full table, so making it the default needs no new entry but takes
    // a reference. With the one from the loop and the acquire below that makes 3.
    EXPECT_TRUE(gfx.setDefaultPixelShader("s8.ps"));
    const int32_t s8 = manager->acquireShader("s8.ps", GFX_RESOURCE_PIXEL_SHADER);
    EXPECT_EQ(manager->getResource(s8), gfx.defaultPixelShader());
    EXPECT_EQ(3, manager->getReferenceCount(s8));
}

TEST_F(gfxResources, LoaderThreadTexturesWaitForTheRenderThreadsNextFrame)
{
    becomeRenderThread();
    int32_t loaded = -1;
    // Joining at once means the acquire has finished before the checks, so what is missing
    // afterwards is missing by rule and not by timing.
    std::thread([&] { loaded = manager->acquireTexture("loader.png", 1, 0); }).join();
    ASSERT_NE(-1, loaded);
    EXPECT_TRUE(texture(loaded)->loaded);
    EXPECT_FALSE(texture(loaded)->uploaded);
    // The recording driver marks calls from another thread with "(loader)". The create ran there,
    // and no upload has been logged by anyone.
    EXPECT_EQ((std::vector<std::string> {"texture create loader.png (loader)"}), driver().callsWith("texture"));

    driver().clearCalls();
    const int32_t here = manager->acquireTexture("main.png", 1, 0);
    // Acquired on the render thread: uploaded before the acquire returns,
    // together with what the loader left waiting.
    EXPECT_TRUE(texture(here)->uploaded);
    EXPECT_TRUE(texture(loaded)->uploaded);
    EXPECT_EQ(2u, driver().callsWith("texture upload").size());
    EXPECT_TRUE(driver().callsWith("(loader)").empty());

    // A failed upload is tried again every frame until it succeeds.
    driver().uploadResult = 0;
    int32_t late = -1;
    std::thread([&] { late = manager->acquireTexture("late.png", 1, 0); }).join();
    driver().clearCalls();
    // The frame itself still succeeds when an upload fails; the texture just stays waiting.
    ASSERT_EQ(1, gfx.update());
    EXPECT_FALSE(texture(late)->uploaded);
    driver().uploadResult = 1;
    ASSERT_EQ(1, gfx.update());
    EXPECT_TRUE(texture(late)->uploaded);
    ASSERT_EQ(1, gfx.update());
    // Three frames but two attempts: the failed one and the successful one. The third frame finds
    // nothing left to upload.
    EXPECT_EQ((std::vector<std::string> {"texture upload late.png", "texture upload late.png"}),
        driver().callsWith("texture upload"));
}

// Decoded images beyond the budget hold a loader thread back until the
// render thread has uploaded what is due; a render thread that uploads
// nothing is waited for once, not again until it uploads.
TEST_F(gfxResources, LoaderThreadsWaitForUploadsOnceTheirImagesPassTheBudget)
{
    becomeRenderThread();
    // Stands for images decoded and not yet uploaded.
    void* decoded = memAlloc(MEM_GFX3D_IMAGE_LOADER, gfxResourceManager::kPendingImageBudget + 1);
    // Atomic because this thread reads it while the loader runs; the plain index is read only
    // after the join.
    std::atomic<bool> done(false);
    int32_t first = -1;
    std::thread loader([&] {
        first = manager->acquireTexture("first.png", 1, 0);
        manager->waitForUploads();
        done = true;
    });
    // Gives the loader time to reach its wait. The pause must stay shorter than the stall limit,
    // or the wait could end by itself before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done) << "returned with its texture waiting over the budget";
    ASSERT_EQ(1, gfx.update());
    loader.join();
    ASSERT_NE(-1, first);
    EXPECT_TRUE(texture(first)->uploaded);

    // No frame comes: the first wait ends when the render thread has been
    // still too long, the next does not wait at all.
    const auto timed = [&](const char* name) {
        const auto start = std::chrono::steady_clock::now();
        int32_t index = -1;
        std::thread([&] {
            index = manager->acquireTexture(name, 1, 0);
            manager->waitForUploads();
        }).join();
        EXPECT_NE(-1, index) << name;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    EXPECT_GE(timed("stalled.png"), gfxResourceManager::kUploadStallMicroseconds * 1e-6);
    EXPECT_LT(timed("next.png"), gfxResourceManager::kUploadStallMicroseconds * 1e-6 / 2);
    // Uploads the two textures left waiting, which makes loaders liable to wait again. The short
    // time measured below is then owed to the budget alone, not to an earlier stall.
    ASSERT_EQ(1, gfx.update());
    memFree(MEM_GFX3D_IMAGE_LOADER, decoded);
    // Within the budget nobody waits, frame or not.
    EXPECT_LT(timed("light.png"), gfxResourceManager::kUploadStallMicroseconds * 1e-6 / 2);
}

TEST_F(gfxResources, LoaderAndRenderThreadsShareTheManager)
{
    becomeRenderThread();
    const int kTextures = 200;
    std::thread loader([&] {
        for (int i = 0; i < kTextures; ++i) {
            const std::string name = "tex" + std::to_string(i % 50) + ".png";
            const int32_t index = manager->acquireTexture(name.c_str(), 1, 0);
            // Frees some textures while they may still wait for upload. For example tex0 is
            // acquired and released at i = 0, then has to be created anew at i = 50.
            if (i % 3 == 0)
                manager->release(index);
        }
    });
    for (int frame = 0; frame < 100; ++frame) {
        ASSERT_EQ(1, gfx.update());
        // Contends with the loader for one shared name. Acquire and release are paired, so these
        // frames add nothing to the count expected for tex7 below.
        const int32_t index = manager->acquireTexture("tex7.png", 1, 0);
        manager->release(index);
    }
    loader.join();
    // The loader may have acquired textures after the last frame of the loop; this one uploads
    // them.
    ASSERT_EQ(1, gfx.update());
    EXPECT_TRUE(driver().callsWith("upload tex").size() >= 50u);
    for (int i = 0; i < 50; ++i) {
        const std::string name = "tex" + std::to_string(i) + ".png";
        const int32_t index = manager->acquireTexture(name.c_str(), 1, 0);
        ASSERT_NE(-1, index);
        EXPECT_TRUE(texture(index)->uploaded) << name;
        // 4 acquires of each name, every third released: what stays is
        // counted right, plus the one just taken.
        int kept = 0;
        // For tex0 the values of k are 0, 50, 100 and 150; 0 and 150 were released, so 2 are kept
        // and the count is 3 with the new acquire. For tex1 only 51 was released, which gives 3
        // and 4.
        for (int k = i; k < kTextures; k += 50)
            kept += k % 3 != 0;
        EXPECT_EQ(kept + 1, manager->getReferenceCount(index)) << name;
    }
    // A texture freed before its frame came is never uploaded; none twice.
    EXPECT_LE(driver().callsWith("upload tex").size(), driver().callsWith("create tex").size());
    for (const std::string& call : driver().callsWith("texture upload"))
        EXPECT_EQ(std::string::npos, call.find("(loader)")) << call;
}

TEST_F(gfxResources, ReleaseAllFreesEveryRecordForLaterReleases)
{
    becomeRenderThread();  // its geometry holds three buffers
    const int32_t a = manager->acquireTexture("a.png", 1, 0);
    const gfxVertexBufferDesc desc = smallVertexDesc();
    manager->createVertexBuffer(&desc);
    // The geometry's three buffers, the texture and the vertex buffer.
    EXPECT_EQ(5, driver().liveResources);
    EXPECT_EQ(0, manager->releaseAll());
    EXPECT_EQ(0, driver().liveResources);
    EXPECT_EQ(nullptr, manager->getResource(a));
    // Holders release what they had; the geometry does so at shut-down.
    manager->release(a);
    // Has to come before the new acquires: a late release of an old index would otherwise count
    // against whatever resource had since been given that record.
    control.renderer()->geometry()->shutdown();
    // Starting again from 0 and 1 shows that the late releases neither lost a record nor freed one
    // twice.
    EXPECT_EQ(0, manager->acquireTexture("b.png", 1, 0));
    EXPECT_EQ(1, manager->acquireTexture("a.png", 1, 0));
}

}  // namespace
