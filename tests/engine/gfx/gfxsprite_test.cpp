/*
 * Exercises sprite loading through a real subsystem, file layer and document factory, with a
 * recording driver in place of the graphics one. Each test writes small pictures and sprite texts
 * to a directory, acquires them by path and compares the resulting tree of animations,
 * sub-animations and frames with the text. The text is built from the inside out by the helpers,
 * so a frame's expected pixel size follows from its rectangle and its picture's size. The last
 * tests split loading and uploading between threads. Resources count as returned only after a
 * release and a following update, and teardown checks that the driver holds none.
 */
#include "engine/gfx/gfxsprite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxspritefactory.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/memorymanager.h"
#include "tests/engine/gfx/imagefixture.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// Bytes now in use under the subsystem's memory tag. The tests compare two readings, one before
// and one after, so the amount itself does not matter.
size_t gfxBytes()
{
    return memoryManager()->counters(MEM_GFX3D_SUBSYSTEM).bytesInUse;
}

// Builds a picture with three bytes per pixel, each byte 90. The tests read its dimensions, not
// its colours; a 64 by 32 picture carries 64 * 32 * 3 = 6144 data bytes.
Bytes solidTga(int width, int height)
{
    Tga tga;
    tga.width = width;
    tga.height = height;
    tga.descriptor = 0x20;
    tga.data.assign(size_t(width) * height * 3, 90);
    return tga.bytes();
}

// A frame group in the sprite file form.
std::string frame(int material, const char* rect = nullptr)
{
    std::string text = "Frame\n{\nMaterial = " + std::to_string(material) + "\n";
    // Without a rectangle the line is left out altogether, which the loader reads as the whole
    // texture, 0, 0, 1, 1.
    if (rect)
        text += std::string("Rect = [ ") + rect + " ]\n";
    return text + "}\n";
}

// Calls nest to form the tree: an Anim group holds SubAnim groups, which hold frames. The closing
// brace follows the body directly, so a body has to end in a newline, as the results of frame()
// and group() do.
std::string group(const std::string& header, const std::string& body)
{
    return header + "\n{\n" + body + "}\n";
}

// Brings up the driver, files, documents and subsystem in the order they depend on each other, and
// takes them down in reverse. Two pictures of different size, 64 by 32 and 16 by 8, are ready for
// each test, so a wrong texture index shows up as a wrong pixel size.
class gfxSpriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The driver has to be in place before gfx.initialize(), which binds to it.
        RecordingDriver::install();
        driver().imageTextures = true;
        // The preferences outlive the fixture, so the caps changed here are kept and put back in
        // TearDown; otherwise later tests would run with them.
        savedCaps = gfxGetPrefs().caps;
        gfxGetPrefs().caps.powerOfTwo = true;
        ASSERT_EQ(1, File::initialize(0));
        documents = memNew(MEM_GVF, gvFileFactory)();
        ASSERT_EQ(1, documents->initialize());
        ASSERT_EQ(1, gfx.initialize());
        sprites = gfx.spriteFactory();
        manager = gfx.resourceManager();
        sheet = image("sheet.tga", 64, 32);
        glyphs = image("glyphs.tga", 16, 8);
    }
    void TearDown() override
    {
        // The renderer goes before the subsystem that handed it out, and the documents after the
        // subsystem whose sprites are read through them. Tests that never created a renderer pass
        // through here too.
        control.destroyRenderer();
        gfx.shutdown();
        memDelete(MEM_GVF, documents);
        File::shutdown();
        gfxGetPrefs().caps = savedCaps;
        // Checked last, once the shutdown has had its chance to give everything back, so a
        // resource leaked by a test's own steps and not reclaimed fails that test.
        EXPECT_EQ(0, driver().liveResources);
    }

    RecordingDriver& driver() { return RecordingDriver::get(); }
    std::string image(const std::string& name, int width, int height)
    {
        const std::string path = dir / name;
        EXPECT_TRUE(writeFile(path, solidTga(width, height)));
        return path;
    }
    std::string spriteFile(const std::string& name, const std::string& text)
    {
        const std::string path = dir / name;
        EXPECT_TRUE(writeFile(path, Bytes(text.begin(), text.end())));
        return path;
    }
    // Numbers the paths from first upwards. Starting at 2, materials({glyphs}, 2) writes
    // Material_2 alone, which is how a gap in the numbering is made.
    std::string materials(std::initializer_list<std::string> paths, int first = 0)
    {
        std::string text;
        for (const std::string& path : paths)
            text += "Material_" + std::to_string(first++) + " = ~" + path + "\n";
        return text;
    }
    // Null stands for a slot whose texture did not load. The index is not checked against
    // textureCount, so callers pass one they know to be in range.
    const gfxTextureDesc* textureOf(const gfxSprite* sprite, int index)
    {
        return sprite->textures[index] ? sprite->textures[index]->textureDesc() : nullptr;
    }

    ImageDir dir;
    gvFileFactory* documents = nullptr;
    gfxSubsystem gfx;
    gfxRenderControl control;
    gfxSpriteFactory* sprites = nullptr;
    gfxResourceManager* manager = nullptr;
    gfxCaps savedCaps = {};
    std::string sheet, glyphs;
};

// One file covers sharing, settings, the frame tree, name lookup and unloading. Its two acquires
// count as two references, so two releases are needed before the sprite can go.
TEST_F(gfxSpriteTest, SpriteFilesLoadTheirTreeAndAreSharedByName)
{
    driver().shaders = true;
    const std::string shader = spriteFile("glow.psh", "");
    const std::string spin = group("SubAnim Spin", frame(0, "0, 0, 0.5, 0.25") + frame(1, "0.5, 0, 1, 1"));
    const std::string path = spriteFile("ball.spr",
        "Filter = false\nPixelShader = ~" + shader + "\n" + materials({sheet, glyphs}) +
            group("Anim Idle", spin + group("SubAnim Stop", frame(0))) +
            group("Anim Walk", group("SubAnim Step", frame(1, "0, 0, 0.25, 0.5"))));
    const int handle = sprites->acquire(path.c_str());
    ASSERT_NE(-1, handle);
    EXPECT_EQ(handle, sprites->acquire(path.c_str())) << "shared by name";
    EXPECT_EQ(2, sprites->refCount(handle));
    EXPECT_EQ(1u, driver().callsWith("texture load " + sheet).size());

    const gfxSprite* s = sprites->get(handle);
    ASSERT_NE(nullptr, s);
    EXPECT_FALSE(s->filter);
    EXPECT_FALSE(s->mipmap);
    EXPECT_NE(-1, s->pixelShader);
    ASSERT_EQ(2, s->textureCount);
    EXPECT_EQ(0, textureOf(s, 0)->flags & GFX_TEXTURE_FILTER) << "the sprite's filter goes to its textures";
    ASSERT_EQ(2, s->animCount);
    EXPECT_STREQ("Idle", s->anims[0].name);
    EXPECT_STREQ("Walk", s->anims[1].name);
    ASSERT_EQ(2, s->anims[0].subAnimCount);
    EXPECT_STREQ("Stop", s->anims[0].subAnims[1].name);
    EXPECT_EQ(nullptr, s->anims[0].fontTable);

    // Expected pixels are the rectangle's extent times the size of the frame's texture. The first
    // frame covers 0.5 by 0.25 of the 64 by 32 sheet, giving 32 by 8; the second covers 0.5 by 1
    // of the 16 by 8 glyphs, giving 8 by 8. The fractions are exact in binary, so plain equality
    // works.
    const struct {
        int a, s, f, texture;
        float rect[4], pixels[2];
    } frames[] = {
        {0, 0, 0, 0, {0, 0, 0.5f, 0.25f}, {32, 8}},
        {0, 0, 1, 1, {0.5f, 0, 1, 1}, {8, 8}},
        {0, 1, 0, 0, {0, 0, 1, 1}, {64, 32}},  // no "Rect": the whole texture
        {1, 0, 0, 1, {0, 0, 0.25f, 0.5f}, {4, 4}},
    };
    for (const auto& c : frames) {
        const gfxSpriteFrame* f = s->frame(c.a, c.s, c.f);
        ASSERT_NE(nullptr, f) << c.a << c.s << c.f;
        EXPECT_EQ(c.texture, f->texture) << c.a << c.s << c.f;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.rect[i], f->rect[i]) << c.a << c.s << c.f;
        EXPECT_EQ(c.rect[2] - c.rect[0], f->extent[0]) << c.a << c.s << c.f;
        EXPECT_EQ(c.pixels[0], f->pixelSize[0]) << c.a << c.s << c.f;
        EXPECT_EQ(c.pixels[1], f->pixelSize[1]) << c.a << c.s << c.f;
    }

    // Starts at -1 so that a lookup that leaves the count alone is noticed. The lookup ignores
    // case, and "default" stands for sub-animation 0 whatever that one is called, which is why
    // files may not use the name themselves.
    int32_t frameCount = -1;
    EXPECT_EQ(0, gfx.findSpriteSubAnim(handle, 0, "default", &frameCount));
    EXPECT_EQ(2, frameCount);
    EXPECT_EQ(1, gfx.findSpriteSubAnim(handle, 0, "STOP", &frameCount));
    EXPECT_EQ(1, frameCount);
    EXPECT_EQ(0, gfx.findSpriteSubAnim(handle, 1, "Step"));
    EXPECT_EQ(-1, gfx.findSpriteSubAnim(handle, 1, "Stop"));
    EXPECT_EQ(-1, gfx.findSpriteSubAnim(handle, -1, "Default"));
    // The sprite has animations 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(-1, gfx.findSpriteSubAnim(handle, 2, "Default"));
    EXPECT_EQ(-1, gfx.findSpriteSubAnim(handle + 1, 0, "Default")) << "not a usable handle";

    // Unreferenced, the next frame's collection unloads it and its resources.
    const int32_t texture = s->textureIds[0];
    sprites->release(handle);
    sprites->release(handle);
    // The handle stops working with the last release, while the resources stay until the update
    // below collects them. The texture id was copied out beforehand because the sprite may not be
    // read after that.
    EXPECT_EQ(-1, gfx.findSpriteSubAnim(handle, 0, "Default"));
    ASSERT_EQ(1, gfx.update());
    EXPECT_EQ(0, manager->getReferenceCount(texture));
    EXPECT_EQ(0, driver().liveResources);
}

TEST_F(gfxSpriteTest, FontCharactersGoToTheirBucketsWithTheirGlyphSize)
{
    // Each character is the first UTF-8 code point of its quoted text. The bytes C3 A9 give 3 * 64
    // + 41 = 233, and the text after the four-byte character in the last group is ignored. The
    // fourth group names no character on purpose.
    const std::string path = spriteFile("big.font",
        materials({glyphs}) +
            group("Anim Main",
                group("SubAnim Char \"A\"", frame(0, "0, 0, 0.5, 0.5")) +
                    group("SubAnim Char \"\xC3\xA9\"", frame(0, "0.5, 0, 1, 1")) +
                    group("SubAnim Char \"\xE2\x82\xAC\"", frame(0)) + group("SubAnim Char", frame(0)) +
                    group("SubAnim Char \"\xF0\x9F\x98\x80 and more\"", frame(0, "0, 0, 0.25, 0.25"))));
    LogCapture log;
    const int handle = sprites->acquire(path.c_str());
    ASSERT_NE(-1, handle) << log.plain;
    const gfxSprite* font = sprites->get(handle);
    EXPECT_TRUE(font->mipmap) << "fonts are mipmapped unless they say otherwise";
    EXPECT_NE(0, textureOf(font, 0)->flags & GFX_TEXTURE_MIPMAP);
    const gfx::FontTable* table = font->anims[0].fontTable;
    ASSERT_NE(nullptr, table);

    // The sizes are fractions of the 16 by 8 glyph picture: 0.5 by 0.5 gives 8 by 4, and 0.25 by
    // 0.25 gives 4 by 2. The last entry has sub-animation 4, not 3, because the group without a
    // character keeps its place in the numbering.
    const struct {
        uint32_t codePoint;
        int subAnim;
        float width, height;
    } chars[] = {{'A', 0, 8, 4}, {233, 1, 8, 8}, {0x20AC, 2, 16, 8}, {0x1F600, 4, 4, 2}};
    for (const auto& c : chars) {
        const gfxFontChar* found = table->find(c.codePoint);
        ASSERT_NE(nullptr, found) << c.codePoint;
        // The low byte of the code point picks the bucket, so 0x20AC lands in 0xAC and 0x1F600 in
        // 0. The four low bytes differ, so each character is the head of its own bucket.
        EXPECT_EQ(found, table->buckets[c.codePoint & 0xFF]) << c.codePoint;
        EXPECT_EQ(c.subAnim, found->subAnim) << c.codePoint;
        EXPECT_EQ(c.width, found->width) << c.codePoint;
        EXPECT_EQ(c.height, found->height) << c.codePoint;
    }
    // The character without its text is skipped: its slot stays empty.
    EXPECT_EQ(0, font->anims[0].subAnims[3].frameCount);
    EXPECT_NE(std::string::npos, log.plain.find("Sprite " + path + ":Main:Char Missing parameter: 0"));
    EXPECT_NE(std::string::npos, log.plain.find("Failed to read font char: 3"));
    sprites->release(handle);
}

TEST_F(gfxSpriteTest, DamagedFilesAreRefusedAndLeaveNothingBehind)
{
    const std::string art = materials({sheet});
    std::string tooMany;
    // The loop includes its upper bound, so it writes one texture more than the limit. They share
    // one path, which shows that slots are counted and not distinct pictures.
    for (int i = 0; i <= gfxResourceManager::MAX_RESOURCES; ++i)
        tooMany += "Material_" + std::to_string(i) + " = ~" + sheet + "\n";
    // Some cases fail at once and others after part of the sprite has been built: the negative
    // index follows a good frame, and animation B fails when A is complete. Those show that the
    // partial work is undone. With three textures the valid indices are 0 to 2, so 3 is the
    // nearest bad one.
    const struct {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"no textures", group("Anim A", group("SubAnim S", frame(0))), "specifies no textures."},
        {"texture index past the end",
            materials({sheet, glyphs, sheet}) + group("Anim A", group("SubAnim S", frame(3))),
            "frame specifies out of range texture: 3"},
        {"negative texture index", art + group("Anim A", group("SubAnim S", frame(0) + frame(-1))),
            "frame specifies out of range texture: -1"},
        {"more textures than there are resources", tooMany + group("Anim A", group("SubAnim S", frame(0))),
            "specifies too many textures."},
        {"no animations", art, "Specifies no animations."},
        {"only the reserved animation", art + group("Anim Default", group("SubAnim S", frame(0))),
            "Anim name 'Default' is a reserved name"},
        {"no sub-animations", art + group("Anim A", "x = 1\n"), "Specifies no sub animations."},
        {"no frames", art + group("Anim A", group("SubAnim S", "")), "SubAnim:S specifies no frames."},
        {"a later animation damaged",
            art + group("Anim A", group("SubAnim S", frame(0))) + group("Anim B", group("SubAnim T", frame(7))),
            "Failed to load subAnim for anim: B."},
        {"not a document", "Anim A\n{\n{\n", "Failed to load asset"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Sprites are shared by name, so each case gets a path of its own and is loaded afresh.
        const std::string path = spriteFile("bad" + std::to_string(n++) + ".spr", c.text);
        const size_t before = gfxBytes();
        LogCapture log;
        EXPECT_EQ(-1, sprites->acquire(path.c_str())) << c.what;
        EXPECT_NE(std::string::npos, log.plain.find(c.message)) << c.what << "\n" << log.plain;
        EXPECT_NE(std::string::npos, log.plain.find("Failed to load asset: '" + path + "'")) << c.what;
        // No update runs between the failed load and these two checks, so the load itself has to
        // give its textures and memory back instead of leaving them to the next frame's
        // collection.
        EXPECT_EQ(0, driver().liveResources) << c.what << ": textures left acquired";
        EXPECT_EQ(before, gfxBytes()) << c.what << ": sprite memory left allocated";
    }
    LogCapture log;
    // A missing sprite file is refused, unlike a missing picture, which still yields a sprite of
    // no size.
    EXPECT_EQ(-1, sprites->acquire((dir / "missing.spr").c_str()));
}

TEST_F(gfxSpriteTest, GapsAndReservedNamesAreSkippedNotFatal)
{
    // The materials are numbered 0 and 2, and reserved names appear at both levels. Skipped
    // entries take no index: "Last" is the third animation in the text but number 1 in the sprite,
    // and "S" becomes sub-animation 0.
    const std::string path = spriteFile("gaps.spr",
        materials({sheet}) + materials({glyphs}, 2) +
            group("Anim First", group("SubAnim Default", frame(0)) + group("SubAnim S", frame(0))) +
            group("Anim Default", group("SubAnim S", frame(0))) +
            group("Anim Last", group("SubAnim T", frame(0, "0, 0, 0.5, 0.5"))));
    LogCapture log;
    const int handle = sprites->acquire(path.c_str());
    ASSERT_NE(-1, handle) << log.plain;
    const gfxSprite* s = sprites->get(handle);
    EXPECT_EQ(1, s->textureCount) << "Material_2 without Material_1 is not a texture";
    ASSERT_EQ(2, s->animCount);
    EXPECT_STREQ("Last", s->anims[1].name) << "animations after a reserved one still load";
    ASSERT_NE(nullptr, s->frame(1, 0, 0));
    EXPECT_EQ(32.0f, s->frame(1, 0, 0)->pixelSize[0]);
    ASSERT_EQ(1, s->anims[0].subAnimCount);
    EXPECT_STREQ("S", s->anims[0].subAnims[0].name);
    EXPECT_NE(std::string::npos, log.plain.find("SubAnim name 'Default' is a reserved name, and cannot be used."));
    sprites->release(handle);
}

TEST_F(gfxSpriteTest, AnyOtherFileIsASpriteOfOneFrame)
{
    const int handle = sprites->acquire(sheet.c_str());
    ASSERT_NE(-1, handle);
    const gfxSprite* s = sprites->get(handle);
    ASSERT_EQ(1, s->animCount);
    EXPECT_STREQ("", s->anims[0].name);
    const gfxSpriteFrame* f = s->frame(0, 0, 0);
    ASSERT_NE(nullptr, f);
    // frame() answers null for a frame past the end, so the picture gives exactly one frame.
    EXPECT_EQ(nullptr, s->frame(0, 0, 1));
    EXPECT_EQ(64.0f, f->pixelSize[0]);
    EXPECT_EQ(32.0f, f->pixelSize[1]);
    EXPECT_EQ(1.0f, f->rect[2]);

    // A picture that does not load still gives a sprite, of no size.
    LogCapture log;
    const std::string missing = dir / "missing.png";
    // The handle is valid although the texture slot is null, so code that uses a sprite's textures
    // has to allow for an empty slot.
    const int empty = sprites->acquire(missing.c_str());
    ASSERT_NE(-1, empty);
    EXPECT_EQ(nullptr, sprites->get(empty)->textures[0]);
    EXPECT_EQ(0.0f, sprites->get(empty)->frame(0, 0, 0)->pixelSize[0]);
    EXPECT_NE(std::string::npos, log.plain.find("failed to load texture[ 0 ]: " + missing));
    sprites->release(empty);
    sprites->release(handle);
}

TEST_F(gfxSpriteTest, AReusedSpriteDoesNotKeepTheLastAssetsSettings)
{
    const std::string font = spriteFile(
        "f.font", "Filter = false\n" + materials({glyphs}) + group("Anim M", group("SubAnim Char \"a\"", frame(0))));
    const std::string plain = spriteFile("p.spr", materials({sheet}) + group("Anim M", group("SubAnim S", frame(0))));
    // Loaded directly, without the factory, so that the same object takes both assets. The font
    // sets mipmap on and filter off, the opposite of what the second file should end with, and
    // that file mentions neither setting.
    gfxSprite sprite;
    ASSERT_EQ(1, sprite.load(font.c_str()));
    EXPECT_TRUE(sprite.mipmap);
    EXPECT_FALSE(sprite.filter);
    sprite.unload();
    ASSERT_EQ(1, sprite.load(plain.c_str()));
    EXPECT_FALSE(sprite.mipmap);
    EXPECT_TRUE(sprite.filter);
    EXPECT_EQ(GFX_TEXTURE_FILTER, textureOf(&sprite, 0)->flags);
    sprite.unload();
    EXPECT_EQ(0, driver().liveResources);
}

// A loader whose decoded images pass the budget waits for the render
// thread's uploads before it takes the factory's lock: the render thread,
// loading a sprite of its own meanwhile, does not wait for the loader in
// turn (both stood still until the loader's wait gave up).
TEST_F(gfxSpriteTest, ARenderThreadLoadsASpriteWhileALoaderWaitsForItsUploads)
{
    // Creating the master renderer makes this thread the render thread, so loads on the threads
    // started below leave their uploads to it.
    ASSERT_EQ(1, control.createRenderer(nullptr, nullptr));
    const std::string own = image("own.tga", 8, 8);
    int early = -1;
    std::thread([&] { early = sprites->acquire(sheet.c_str()); }).join();
    ASSERT_NE(-1, early);
    // Stands for images decoded and not yet uploaded.
    void* decoded = memAlloc(MEM_GFX3D_IMAGE_LOADER, gfxResourceManager::kPendingImageBudget + 1);
    // Written by the loader and read here only after join(), which makes the plain int enough.
    int late = -1;
    std::thread loader([&] { late = sprites->acquire(glyphs.c_str()); });
    // Lets the loader reach its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto start = std::chrono::steady_clock::now();
    const int mine = sprites->acquire(own.c_str());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(-1, mine);
    // A load that sat out the loader's wait would take about the full stall time. Half of it
    // leaves room for a slow machine and still tells the two apart.
    EXPECT_LT(took, gfxResourceManager::kUploadStallMicroseconds * 1e-6 / 2) << "waited for the loader";
    // The uploads the loader waits for are done by this thread, so the update comes before the
    // join; the other way round, both would stand still until the wait gave up.
    ASSERT_EQ(1, gfx.update());
    loader.join();
    ASSERT_NE(-1, late);
    EXPECT_NE(nullptr, sprites->get(late));
    // Kept until the loader has finished, so the budget stays exceeded for the whole of its load.
    memFree(MEM_GFX3D_IMAGE_LOADER, decoded);
    for (const int handle : {early, late, mine})
        sprites->release(handle);
}

TEST_F(gfxSpriteTest, TheSceneGraphDrawsASpriteLoadedOnALoaderThread)
{
    ASSERT_EQ(1, control.createRenderer(nullptr, nullptr));
    const std::string path = spriteFile("drawn.spr",
        materials({sheet, glyphs}) +
            group("Anim A", group("SubAnim S", frame(0)) + group("SubAnim T", frame(1, "0, 0, 0.5, 1"))));
    int handle = -1;
    std::thread loader([&] { handle = sprites->acquire(path.c_str()); });
    loader.join();
    ASSERT_NE(-1, handle);
    EXPECT_EQ(0u, driver().callsWith("texture createGL").size()) << "uploads wait for the render thread";

    // Selects animation 0, sub-animation 1, frame 0, which is T's frame on the glyphs. Its
    // rectangle 0, 0, 0.5, 1 makes it 8 pixels wide, the value expected in the descriptor after
    // drawing.
    gfxSpriteRef ref {handle, 0, 1, 0};
    gfxSpriteNodeDesc desc {};
    desc.type = GFX_NODE_SPRITE;
    desc.vertexShader.resource = desc.pixelShader.resource = -1;
    desc.ref = &ref;
    // The words start at a value the reference does not hold, so the cached copy cannot be taken
    // for it on the first draw.
    for (int32_t& word : desc.cachedRef)
        word = -1;
    driver().names[&desc] = "ball";
    const int32_t node = gfx.addSceneNode(-1, -1, &desc);
    control.addSceneRoot(node);

    // Forgets the setup's calls, so the counts below belong to this one update. Both textures are
    // uploaded in it, though the drawn frame uses only the second.
    driver().clearCalls();
    ASSERT_EQ(1, gfx.update());
    EXPECT_EQ(2u, driver().callsWith("texture createGL").size());
    const std::vector<std::string> batches = driver().callsWith("batch ball");
    ASSERT_EQ(1u, batches.size()) << "frame drawn from the loaded sprite";
    EXPECT_NE(std::string::npos, batches[0].find("tex " + glyphs));
    const gfxSprite* s = sprites->get(handle);
    EXPECT_EQ(s->frame(0, 1, 0)->pixelSize, desc.framePixelSize);
    EXPECT_EQ(8.0f, desc.framePixelSize[0]);

    sprites->release(handle);
    // The node and its reference stay in place with the old handle, so the next update meets a
    // handle that is no longer usable and has to skip the draw.
    driver().clearCalls();
    ASSERT_EQ(1, gfx.update());
    EXPECT_EQ(0u, driver().callsWith("batch ball").size()) << "a released sprite draws nothing";
    // The graph works through the pointer to desc, into which it wrote the frame size, so the node
    // is removed before that local goes away.
    gfx.removeSceneNode(node);
    control.removeSceneRoot(node);
}

}  // namespace
