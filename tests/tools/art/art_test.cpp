// The generated art, fonts, sounds and music, read back from the built data
// archive the way the program reads them: sprites and fonts through the
// sprite factory, pictures through the image codecs, sounds through the
// audio codecs. Each asset must parse, carry the names and frames the art
// manifest (tools/art/README.md) promises, and hold real content.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <strings.h>

#include "audio/codecs/aud_codecsbk5.h"
#include "audio/codecs/it_codec.h"
#include "audio/codecs/mod_codec.h"
#include "audio/codecs/xm_codec.h"
#include "audio/system/aud_system.h"
#include "engine/gfx/gfximage.h"
#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxsprite.h"
#include "engine/gfx/gfxspritefactory.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/gfx/gfxtexture.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/localeinfo.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/qzzfile.h"
#include "tests/audio/codecs/codec_test_tools.h"
#include "tests/engine/gfx/recordingdriver.h"

namespace {

// The adjacent literals join at compile time, so ZARVO_BINARY_DIR has to be a string literal
// supplied by the build. The same path serves both the direct listing of entries and the mount in
// SetUp, so both look at one archive.
const char* const kArchive = ZARVO_BINARY_DIR "/game/data.qzz";

// The length check has to come first: s.size() - n is unsigned and would wrap for a string shorter
// than the tail. Case matters, so ".PNG" does not match ".png".
bool endsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Opens the archive by itself instead of going through File, so the listing does not depend on
// what is mounted. An archive that does not open gives an empty list, which is why tests that loop
// over entries also demand a minimum count.
std::vector<std::string> archiveEntries()
{
    std::vector<std::string> paths;
    qzzFile archive(0);
    if (!archive.open(kArchive))
        return paths;
    for (uint32_t i = 0; i < archive.entryCount(); ++i)
        paths.push_back(archive.entry(static_cast<int>(i))->path);
    return paths;
}

// Keeps the archive's order. A path is added once per matching tail, so tails that overlap would
// list it twice; the sets passed here are distinct endings. Each call opens and lists the archive
// anew, so call it once and keep the result.
std::vector<std::string> entriesEndingWith(std::initializer_list<const char*> tails)
{
    std::vector<std::string> out;
    for (const std::string& path : archiveEntries())
        for (const char* tail : tails)
            if (endsWith(path, tail))
                out.push_back(path);
    return out;
}

// Reads through File, so it works only between SetUp's loadArchive and TearDown's shutdown. A
// missing entry and an empty one both come back as no bytes; callers that need the content check
// for that.
std::vector<uint8_t> readEntry(const std::string& path)
{
    std::vector<uint8_t> bytes;
    File* file = File::open(path.c_str(), "rb", 0);
    if (!file)
        return bytes;
    bytes.resize(static_cast<size_t>(File::size(file)));
    const int got = File::read(bytes.data(), 1, bytes.size(), file);
    File::close(file);
    // The buffer was sized from the reported length; cutting it to the count really read keeps a
    // short read from leaving zero bytes at the tail. An error or zero count gives an empty
    // result.
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

// Each name goes into three path patterns, for the ball, the bullet and the next-ball sprite, so
// these 27 names stand for 81 files. A new piece type needs its entry here and all three sprites.
const char* const kPieces[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "vise", "bomb", "lightning", "wild_card",
    "scorpion", "vise_flare", "frenzy_bullet", "segment_bullet", "color_cloud_1", "color_cloud_2", "color_cloud_3",
    "color_cloud_4", "color_cloud_5", "color_cloud_6", "color_cloud_7", "color_cloud_8", "color_cloud_9",
    "lightning_bolt"};

// Brings up the graphics, file and document layers around one test, with a recording driver where
// a device would be. Tests fetch sprites through load(), which notes the handle in held, and
// TearDown gives these back before the layers beneath them go away.
class GeneratedArt : public ::testing::Test {
protected:
    // The order matters: the driver stands before gfx starts, the archive is mounted before
    // anything reads from it, and sprites is valid only once gfx is initialized. A failed ASSERT
    // here makes gtest skip the test body but still run TearDown.
    void SetUp() override
    {
        RecordingDriver::install();
        RecordingDriver::get().imageTextures = true;
        // The caps live in preferences shared by the whole process. They are saved before being
        // forced, so that TearDown can hand later tests the values they would have had without
        // this fixture.
        savedCaps = gfxGetPrefs().caps;
        gfxGetPrefs().caps.powerOfTwo = true;
        ASSERT_EQ(1, File::initialize(0));
        ASSERT_EQ(1, File::loadArchive(kArchive, 0)) << kArchive;
        documents = memNew(MEM_GVF, gvFileFactory)();
        ASSERT_EQ(1, documents->initialize());
        ASSERT_EQ(1, gfx.initialize());
        sprites = gfx.spriteFactory();
    }
    void TearDown() override
    {
        // Handles go back while the sprite factory still exists, before gfx.shutdown(). If SetUp
        // stopped early, held is empty and the null sprites pointer is not touched.
        for (int handle : held)
            sprites->release(handle);
        control.destroyRenderer();
        gfx.shutdown();
        memDelete(MEM_GVF, documents);
        File::shutdown();
        gfxGetPrefs().caps = savedCaps;
    }

    // The loaded sprite, kept until the test ends; null when it does not load.
    const gfxSprite* load(const std::string& path)
    {
        // Each call takes its own reference, so loading the same path twice puts two entries in
        // held and TearDown releases both.
        const int handle = sprites->acquire(path.c_str());
        if (handle == -1)
            return nullptr;
        // Recorded before the loaded check, so a sprite that got a handle but did not load is
        // still released. The caller gets null for it, and must not release anything itself.
        held.push_back(handle);
        const gfxSprite* sprite = sprites->get(handle);
        return sprite && sprite->loaded ? sprite : nullptr;
    }

    gfxSubsystem gfx;
    gfxRenderControl control;
    gvFileFactory* documents = nullptr;
    gfxSpriteFactory* sprites = nullptr;
    gfxCaps savedCaps = {};
    std::vector<int> held;
};

// Exact, case-sensitive match; the first animation of that name wins and -1 means none. An empty
// name is a legitimate search: it finds the unnamed animation of a plain picture loaded as a
// sprite, as for logo.png.
int findAnim(const gfxSprite* s, const char* name)
{
    for (int a = 0; a < s->animCount; ++a)
        if (std::strcmp(s->anims[a].name, name) == 0)
            return a;
    return -1;
}

// Walks every animation, sub-animation and frame of each file. A file that does not load ends the
// test, since nothing below could be read, while bad textures and frame sizes are merely recorded,
// so one run lists them all.
TEST_F(GeneratedArt, EverySpriteAndFontLoadsWithTexturesAndSizedFrames)
{
    const std::vector<std::string> files = entriesEndingWith({".spr", ".font"});
    // Without a floor on the count, an archive that failed to open would give no files and the
    // loop would pass having checked nothing.
    ASSERT_GT(files.size(), 150u) << "the archive holds the generated sprites";
    for (const std::string& path : files) {
        const gfxSprite* s = load(path);
        ASSERT_NE(nullptr, s) << path;
        for (int t = 0; t < s->textureCount; ++t)
            EXPECT_NE(nullptr, s->textures[t]) << path << " texture " << t;
        for (int a = 0; a < s->animCount; ++a)
            for (int u = 0; u < s->anims[a].subAnimCount; ++u)
                for (int f = 0; f < s->anims[a].subAnims[u].frameCount; ++f) {
                    const gfxSpriteFrame& frame = s->anims[a].subAnims[u].frames[f];
                    EXPECT_GT(frame.pixelSize[0], 0.0f) << path << " " << a << "/" << u << "/" << f;
                    EXPECT_GT(frame.pixelSize[1], 0.0f) << path << " " << a << "/" << u << "/" << f;
                }
    }
}

TEST_F(GeneratedArt, SpritesHaveTheAdvertisedAnimationsFramesAndSizes)
{
    struct Sub {
        const char* name;
        int frames;
    };
    // One row per sprite: the animation to find, its sub-animations with their frame counts, and
    // the frame size in pixels. All sub-animations of a row share that size, so a sprite with
    // mixed sizes would need more than one row.
    const struct {
        std::string path;
        const char* anim;
        std::vector<Sub> subs;
        float width, height;
    } cases[] = {
        {"data/sprites/balls/ball_1.spr", "Ball", {{"Roll", 16}}, 44, 44},
        {"data/sprites/balls/ball_9.spr", "Ball", {{"Roll", 16}}, 44, 44},
        {"data/sprites/balls/ball_vise.spr", "Vise", {{"Forward", 16}, {"Reverse", 16}}, 56, 56},
        {"data/sprites/balls/ball_lightning.spr", "Ball", {{"Roll", 16}}, 88, 88},
        {"data/sprites/balls/ball_wild_card.spr", "Ball", {{"Roll", 18}}, 44, 44},
        {"data/sprites/balls/ball_vise_flare.spr", "Flare", {{"Kind", 9}}, 64, 64},
        {"data/sprites/balls/ball_frenzy_bullet.spr", "Ball", {{"Roll", 16}}, 24, 24},
        {"data/sprites/balls/ball_shadow.spr", "Shadow", {{"Shadow", 1}}, 48, 48},
        {"data/sprites/balls/ball_reflect.spr", "Reflect", {{"Roll", 18}}, 44, 44},
        {"data/sprites/balls/ball_vise_reflect.spr", "Vise", {{"Forward", 16}, {"Reverse", 16}}, 56, 56},
        {"data/sprites/bullets/bullet_3.spr", "Bullet", {{"Roll", 16}}, 44, 44},
        {"data/sprites/shooter/shooter.spr", "Shooter", {{"Lean", 9}}, 96, 96},
        {"data/sprites/shooter/shooter_shadow.spr", "Shadow", {{"Shadow", 1}}, 96, 48},
        {"data/sprites/shooter/foot.spr", "Foot", {{"Empty", 1}}, 28, 28},
        {"data/sprites/shooter/next_5.spr", "Foot", {{"Ball", 1}}, 28, 28},
        {"data/sprites/shooter/beam.spr", "Beam", {{"Beam", 1}}, 32, 256},
        {"data/sprites/shooter/reticle.spr", "Reticle", {{"Reticle", 1}}, 40, 40},
        {"data/sprites/shooter/reticle_next.spr", "Reticle", {{"Reticle", 1}}, 28, 28},
        {"data/sprites/fx/burst.spr", "Burst", {{"Burst", 12}}, 96, 96},
        {"data/sprites/fx/burst_7.spr", "Burst", {{"Burst", 12}}, 83, 83},
        {"data/sprites/fx/explosion.spr", "Explosion", {{"Explosion", 16}}, 128, 128},
        {"data/sprites/fx/sparkle.spr", "Sparkle", {{"Twinkle", 8}}, 32, 32},
        {"data/sprites/fx/ring.spr", "Ring", {{"Expand", 8}}, 128, 128},
        {"data/sprites/fx/smoke.spr", "Smoke", {{"Puff", 8}}, 64, 64},
        {"data/sprites/fx/spark.spr", "Spark", {{"Spark", 1}}, 8, 32},
        {"data/sprites/fx/lightning.spr", "Lightning", {{"Arc", 4}}, 64, 256},
        {"data/sprites/powerups/pu_reverse.spr", "Powerup", {{"Idle", 8}}, 48, 48},
        {"data/sprites/powerups/pu_reward_coin.spr", "Powerup", {{"Idle", 12}}, 48, 48},
        {"data/sprites/powerups/pu_reward_gem_15.spr", "Powerup", {{"Idle", 8}}, 48, 48},
        {"data/sprites/ui/round_button.spr", "Round", {{"Normal", 1}, {"Pressed", 1}}, 64, 64},
        {"data/sprites/ui/stars.spr", "Stars", {{"Full", 1}, {"Empty", 1}}, 64, 64},
        {"data/sprites/ui/icons.spr", "Icons", {{"Pause", 1}, {"Sound", 1}, {"Skull", 1}}, 48, 48},
        {"data/sprites/ui/divider.spr", "Divider", {{"Divider", 1}}, 256, 16},
        {"data/sprites/ui/ribbon.spr", "Ribbon", {{"Left", 1}, {"Right", 1}}, 40, 56},
        {"data/sprites/ui/badge.spr", "Badge", {{"Badge", 1}}, 96, 96},
        {"data/sprites/backgrounds/bg_cavern.spr", "Background", {{"Background", 1}}, 1024, 768},
        {"data/sprites/backgrounds/bg_temple.spr", "Background", {{"Background", 1}}, 1024, 768},
        {"data/sprites/backgrounds/bg_menu.spr", "Background", {{"Background", 1}}, 1024, 768},
        {"data/sprites/backgrounds/bg_lagoon_small.spr", "Background", {{"Background", 1}}, 512, 384},
        {"data/images/logo.png", "", {{"", 1}}, 512, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const gfxSprite* s = load(c.path);
        ASSERT_NE(nullptr, s);
        const int a = findAnim(s, c.anim);
        ASSERT_NE(-1, a) << c.anim;
        for (const Sub& sub : c.subs) {
            int32_t frames = -1;
            // An empty sub-animation name stands for index 0 directly, without a search by name.
            // That is the case of logo.png, a bare picture whose single frame has no names to look
            // up.
            const int u = sub.name[0] ? s->findSubAnim(a, sub.name, &frames) : 0;
            ASSERT_NE(-1, u) << sub.name;
            EXPECT_EQ(sub.frames, s->anims[a].subAnims[u].frameCount) << sub.name;
            // Frame 0 speaks for the whole sub-animation: the count is checked for all frames, the
            // exact size for the first. The test above already makes sure that the other frames
            // are larger than zero.
            const gfxSpriteFrame* frame = s->frame(a, u, 0);
            ASSERT_NE(nullptr, frame);
            EXPECT_NEAR(c.width, frame->pixelSize[0], 0.01) << sub.name;
            EXPECT_NEAR(c.height, frame->pixelSize[1], 0.01) << sub.name;
        }
    }
}

TEST_F(GeneratedArt, EveryPieceTypeAndPowerupHasItsSprites)
{
    for (const char* piece : kPieces)
        for (const char* pattern : {"data/sprites/balls/ball_%s.spr", "data/sprites/bullets/bullet_%s.spr",
                 "data/sprites/shooter/next_%s.spr"}) {
            // The longest result, "data/sprites/bullets/bullet_segment_bullet.spr", takes 46
            // characters, so the buffer leaves ample room; snprintf would cut a longer name
            // instead of overrunning.
            char path[128];
            std::snprintf(path, sizeof(path), pattern, piece);
            EXPECT_NE(nullptr, load(path)) << path;
        }
    std::vector<std::string> kinds = {"reverse", "slow", "stop", "speed_shot", "lightning", "bomb", "wild_card",
        "scorpion", "powerup_net", "frenzy", "destroy_segment", "lightning_storm", "reward_coin"};
    for (int i = 1; i <= 9; ++i) {
        kinds.push_back("color_bomb_" + std::to_string(i));
        kinds.push_back("color_cloud_" + std::to_string(i));
    }
    for (int i = 1; i <= 15; ++i)
        kinds.push_back("reward_gem_" + std::to_string(i));
    // Guards the list itself: 13 fixed names, 9 colour bombs, 9 colour clouds and 15 gems make 46.
    // Adding a kind means changing this number as well.
    ASSERT_EQ(46u, kinds.size());
    for (const std::string& kind : kinds)
        EXPECT_NE(nullptr, load("data/sprites/powerups/pu_" + kind + ".spr")) << kind;
}

// A frame that stretches needs four corners, four edges and a centre for each of its looks.
// Missing pieces are reported one by one, while a missing animation ends the test because the
// piece lookups need its index.
TEST_F(GeneratedArt, PanelsAndButtonsHaveAllNinePieces)
{
    const char* const pieces[] = {
        "TopLeft", "Top", "TopRight", "Left", "Center", "Right", "BotLeft", "Bot", "BotRight"};
    const struct {
        const char* path;
        std::vector<const char*> anims;
        float corner;
    } cases[] = {
        {"data/sprites/ui/panel.spr", {"Panel"}, 32},
        {"data/sprites/ui/panel_dark.spr", {"Panel"}, 16},
        {"data/sprites/ui/button.spr", {"Normal", "Pressed", "Disabled"}, 20},
        {"data/sprites/ui/button_red.spr", {"Normal", "Pressed", "Disabled"}, 20},
        {"data/sprites/ui/progress_back.spr", {"Back"}, 12},
        {"data/sprites/ui/progress_fill.spr", {"Fill"}, 12},
    };
    for (const auto& c : cases) {
        const gfxSprite* s = load(c.path);
        ASSERT_NE(nullptr, s) << c.path;
        for (const char* anim : c.anims) {
            const int a = findAnim(s, anim);
            ASSERT_NE(-1, a) << c.path << " " << anim;
            for (const char* piece : pieces)
                EXPECT_NE(-1, s->findSubAnim(a, piece, nullptr)) << c.path << " " << anim << " " << piece;
            // One corner is measured for all four, and against one figure for both directions, so
            // corners have to be square: 32 by 32 for the panel, 20 by 20 for the buttons.
            const gfxSpriteFrame* corner = s->frame(a, s->findSubAnim(a, "BotRight", nullptr), 0);
            ASSERT_NE(nullptr, corner);
            EXPECT_NEAR(c.corner, corner->pixelSize[0], 0.01) << c.path;
            EXPECT_NEAR(c.corner, corner->pixelSize[1], 0.01) << c.path;
        }
    }
}

// Collects the characters the game can show into two sets, one for running text and a small one
// for counters, then requires each font to have a glyph of some width and the font's own line
// height for every character of its set.
TEST_F(GeneratedArt, FontsCoverEnglishAndFrenchTextAndNumbersAtOneLineHeight)
{
    const struct {
        const char* path;
        float lineHeight;
        bool text;  // the whole character set, or only what counters need
    } fonts[] = {{"data/fonts/title.font", 61, true}, {"data/fonts/heading.font", 42, true},
        {"data/fonts/button.font", 31, true}, {"data/fonts/body.font", 24, true}, {"data/fonts/small.font", 18, true},
        {"data/fonts/hud.font", 32, true}, {"data/fonts/score.font", 32, true}, {"data/fonts/debug.font", 14, true},
        {"data/fonts/digits.font", 49, false}};
    const auto addUtf8 = [](const std::string& utf8, std::set<uint32_t>& into) {
        for (size_t i = 0; i < utf8.size();) {
            const auto lead = static_cast<unsigned char>(utf8[i]);
            const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // The mask keeps the payload bits of the lead byte, and each following byte adds six
            // more. For the bytes C3 A9 the length is 2 and the mask 1F, so the lead gives 3; (3
            // << 6) | 29 hex is E9, the letter é.
            uint32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
            for (int k = 1; k < length && i + k < utf8.size(); ++k)
                c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            i += length;
            // Line breaks, tabs and the byte order mark sit in the string files without being
            // drawn, so fonts are not asked to have glyphs for them.
            if (c >= 32 && c != 0xFEFF)
                into.insert(c);
        }
    };
    // ASCII, the accents a name may hold, every character the shipped string
    // tables use, and whatever the numbers and times on screen come out as in
    // each shipped language (its thousands separator among them).
    std::set<uint32_t> characters;
    // What digits.font must hold at the least. The formatted numbers of each language are added
    // below, so a separator such as French uses becomes part of the demand.
    std::set<uint32_t> counterCharacters = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ' ', ',', '+', 'x', '%'};
    for (uint32_t c = 32; c < 127; ++c)
        characters.insert(c);
    for (uint32_t c :
        {0xE9u, 0xE8u, 0xEAu, 0xE0u, 0xE7u, 0xF4u, 0xC9u, 0x153u, 0x2019u, 0xABu, 0xBBu, 0x2026u, 0x20ACu, 0xD7u})
        characters.insert(c);
    // The current language is global state. It is remembered here, changed once per shipped
    // language in the loop and put back afterwards, so that later tests in this process see the
    // one they started with.
    const int shownLanguage = localeLanguage();
    for (const char* language : {"english", "french"}) {
        const std::string path = std::string(ZARVO_SOURCE_DIR) + "/data/locale/" + language + "/strings.gvf";
        // The table comes from the source tree, not from the archive. The whole file is fed in,
        // keys and punctuation included, so the set is somewhat wider than the displayed texts
        // alone.
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        addUtf8(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), characters);

        const int index = localeFindLanguage(language);
        // Comparing the key with the requested name makes sure the index really belongs to this
        // language, so that the numbers below are not formatted by some other language's rules.
        ASSERT_EQ(0, strcasecmp(localeInfo(index).key, language)) << language << " has no number formatting";
        localeSetLanguage(index);
        char number[64];
        // The lowest 64-bit value has 19 digits and a minus sign, so it brings out the sign and
        // the grouping separators. The text is copied into a std::string at once because the next
        // calls write into the same buffer.
        std::string numbers = localeFormatNumber64(INT64_MIN, number, sizeof(number));
        numbers += localeFormatNumber(-1234567890, number, sizeof(number), 0);
        numbers += localeFormatNumber(42, number, sizeof(number), 6);
        addUtf8(numbers, counterCharacters);
        addUtf8(numbers, characters);
        // Times go into the text set alone; a counter font is not required to have the characters
        // they use.
        addUtf8(localeFormatTime(1, 2, 3, 4, number, sizeof(number)), characters);
    }
    localeSetLanguage(shownLanguage);
    const std::vector<uint32_t> text(characters.begin(), characters.end());
    const std::vector<uint32_t> counters(counterCharacters.begin(), counterCharacters.end());
    for (const auto& f : fonts) {
        // The counter font is held to the small set, the others to the full one. Asking
        // digits.font for all of ASCII would fail it for glyphs it has no use for.
        const std::vector<uint32_t>& wanted = f.text ? text : counters;
        const gfxSprite* s = load(f.path);
        ASSERT_NE(nullptr, s) << f.path;
        const int a = findAnim(s, "Glyphs");
        ASSERT_NE(-1, a) << f.path;
        const gfx::FontTable* table = s->anims[a].fontTable;
        ASSERT_NE(nullptr, table) << f.path;
        for (uint32_t c : wanted) {
            const gfxFontChar* ch = table->find(c);
            ASSERT_NE(nullptr, ch) << f.path << " lacks U+" << std::hex << c;
            EXPECT_GT(ch->width, 0.0f) << f.path << " U+" << std::hex << c;
            // Every glyph must be as tall as the line, whatever its visible shape, so characters
            // of one font can be set side by side without a height of their own.
            EXPECT_NEAR(f.lineHeight, ch->height, 0.01) << f.path << " U+" << std::hex << c;
        }
        // A no-break space parts figures as wide as a space does.
        if (table->find(0xA0) && table->find(' ')) {
            EXPECT_NEAR(table->find(' ')->width, table->find(0xA0)->width, 0.01) << f.path;
        }
        // The text flag also keeps the pointers valid: W and i belong to the range 32 to 126
        // required above, so both lookups succeed, whereas digits.font need not contain either
        // letter.
        if (f.text && std::strstr(f.path, "debug") == nullptr) {
            EXPECT_GT(table->find('W')->width, table->find('i')->width) << f.path << ": glyphs keep their advance";
        }
    }
}

// Decoded pixels of a picture in the archive, RGBA.
struct Picture {
    // A width of 0 means the picture was missing or could not be decoded. Tests rely on that both
    // to catch failures and to recognise a map that has no covers.
    int width = 0, height = 0;
    // Tells that the source had a fourth channel, not that any pixel is transparent; the tests
    // count clear pixels separately.
    bool alpha = false;
    // Rows are packed without padding, four bytes a pixel even for sources without alpha. Pixel
    // (x, y) therefore starts at (y * width + x) * 4.
    std::vector<uint8_t> rgba;
};

// Loads through the image codecs and rewrites the colour part as packed RGBA. A failed load, or a
// depth other than 24 or 32 bits, returns the default Picture with width 0 instead of raising a
// failure, so the caller decides what absence means.
Picture decode(const std::string& path)
{
    Picture p;
    gfxImage images;
    images.initialize();
    gfxImageData data;
    if (!images.loadImage(&data, path.c_str()))
        return p;
    const gfxImagePart& c = data.colour;
    const int bytes = c.bitsPerPixel / 8;
    if (bytes != 3 && bytes != 4)
        return p;
    p.width = c.width;
    p.height = c.height;
    p.alpha = bytes == 4;
    p.rgba.resize(size_t(c.width) * size_t(c.height) * 4);
    uint8_t* out = p.rgba.data();
    for (int y = 0; y < c.height; ++y) {
        // The start of each source row comes from the pitch, since rows may be padded beyond width
        // * bytes. The output pointer simply runs on, which is what removes the padding.
        const uint8_t* px = c.pixels.data() + size_t(y) * size_t(c.pitch);
        for (int x = 0; x < c.width; ++x, px += bytes, out += 4) {
            out[0] = px[0];
            out[1] = px[1];
            out[2] = px[2];
            // A source without alpha becomes fully opaque, so later code can blend or count
            // coverage without asking which kind of picture it has.
            out[3] = bytes == 4 ? px[3] : uint8_t(255);
        }
    }
    return p;
}

// The pictures' tests are a suite of their own, so two cores share the
// decoding with the sprites' and sounds' tests; the tests that read the map
// pictures stay together, in the process that decoded them.
class GeneratedPictures : public GeneratedArt { };

// The map backdrops, their halves and covers are read by several tests:
// each is decoded once for the whole suite. Other pictures are read once
// and not kept.
bool isMapPicture(const std::string& path)
{
    // Searching backwards from position 0 can match at the very start and nowhere else, which
    // makes this a prefix test. It takes in the backdrops as well as their "_small" and "_covers"
    // companions.
    return path.rfind("data/images/bg_", 0) == 0;
}

// Keeps every decoded picture until the process ends. Entries of a std::map do not move when
// others are inserted, so callers may hold the returned reference, or a pointer to it, across
// further calls.
const Picture& decodedMapPicture(const std::string& path)
{
    static std::map<std::string, Picture> decoded;
    auto it = decoded.find(path);
    // A failed decode is stored as well, with width 0, so asking again for a map's missing covers
    // costs a lookup and not another attempt.
    if (it == decoded.end())
        it = decoded.emplace(path, decode(path)).first;
    return it->second;
}

// How many of the 2^bits values marked in a pass are distinct: a flat table,
// not a set, as the pictures mark millions of pixels.
class DistinctCount {
public:
    // One byte per possible value: 15 bits take 32 KB and 19 bits 512 KB. Values passed to mark()
    // must be below 2^bits, as they index the table directly.
    explicit DistinctCount(int bits) : m_seen(size_t(1) << bits, 0) { }
    void mark(uint32_t value)
    {
        // The count has to be raised before the flag is set. The negated flag adds 1 the first
        // time a value comes and 0 each time after, without a branch in a loop over millions of
        // pixels.
        m_count += !m_seen[value];
        m_seen[value] = 1;
    }
    size_t count() const { return m_count; }

private:
    std::vector<uint8_t> m_seen;
    size_t m_count = 0;
};

// One pass over each picture gathers coverage, distinct colours and brightness spread; the
// expectations then differ by kind: JPEGs are opaque, shadows mostly solid, and other pictures
// need an alpha channel with clear pixels in it.
TEST_F(GeneratedPictures, PicturesAreColourfulAndTransparentWhereTheyShouldBe)
{
    const std::vector<std::string> files = entriesEndingWith({".png", ".jpg"});
    ASSERT_GT(files.size(), 150u);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        Picture own;
        // Both arms are existing objects, so the reference binds without copying a picture. A map
        // picture stays in the shared cache, while any other lives in own, declared outside the
        // expression, and is dropped at the end of this pass.
        const Picture& p = isMapPicture(path) ? decodedMapPicture(path) : (own = decode(path));
        ASSERT_GT(p.width, 0);
        // Textures are power-of-two sized, as the devices want them.
        EXPECT_EQ(p.width, gfxImage::nextPowerOfTwo(p.width));
        EXPECT_EQ(p.height, gfxImage::nextPowerOfTwo(p.height));
        // Room for 4 bits of alpha and 5 bits each of red, green and blue. An opaque white pixel
        // gives 15 << 15 | 31 << 10 | 31 << 5 | 31 = 524287, the highest of the 2^19 values.
        DistinctCount colours(19);
        size_t clear = 0, solid = 0;
        double sum = 0, sumSq = 0;
        size_t seen = 0;
        for (const uint8_t *px = p.rgba.data(), *end = px + p.rgba.size(); px != end; px += 4) {
            const uint8_t a = px[3];
            // The limits overlap on purpose of the counting below: alpha under 16 counts as clear,
            // but pixels are left out of the colour figures only under 8. A pixel of alpha 10 is
            // thus clear and still contributes to both.
            clear += a < 16;
            solid += a > 240;
            if (a < 8)
                continue;
            // Alpha counts too: white art that the game tints varies in coverage.
            colours.mark(uint32_t(a >> 4) << 15 | (px[0] >> 3) << 10 | (px[1] >> 3) << 5 | (px[2] >> 3));
            // Brightness is weighted by coverage: white at alpha 128 counts as 128, not 255. White
            // art that differs only in its alpha therefore still shows a spread.
            const double lum = (0.3 * px[0] + 0.59 * px[1] + 0.11 * px[2]) * a / 255.0;
            sum += lum;
            sumSq += lum * lum;
            ++seen;
        }
        // Has to hold before the divisions by seen that follow; a wholly transparent picture ends
        // the test here.
        ASSERT_GT(seen, 0u) << "nothing visible";
        const double mean = sum / double(seen);
        // Standard deviation from the sums, as the root of the mean square less the squared mean.
        // For an even picture rounding can push that difference slightly below zero, and the max
        // keeps the root from becoming NaN.
        const double spread = std::sqrt(std::max(0.0, sumSq / double(seen) - mean * mean));
        EXPECT_GE(colours.count(), 8u);
        EXPECT_GT(spread, 8.0) << "flat";
        if (endsWith(path, ".jpg")) {
            EXPECT_EQ(0u, clear);
        } else if (path.find("shadow") != std::string::npos) {
            // Shadows multiply what lies below: their frames are opaque.
            EXPECT_GT(solid, size_t(p.width * p.height) / 4);
        } else {
            EXPECT_TRUE(p.alpha);
            EXPECT_GT(clear, 0u) << "no transparent pixels";
        }
    }
    // The map backgrounds are rich: many colours over the whole picture.
    for (const char* name : {"data/images/bg_cavern.jpg", "data/images/bg_temple.jpg", "data/images/bg_menu.jpg"}) {
        const Picture& p = decodedMapPicture(name);
        // Alpha is left out for these JPEGs, so 15 bits are enough: 32768 possible colours, of
        // which more than 500 must occur.
        DistinctCount colours(15);
        for (const uint8_t *px = p.rgba.data(), *end = px + p.rgba.size(); px != end; px += 4)
            colours.mark((px[0] >> 3) << 10 | (px[1] >> 3) << 5 | (px[2] >> 3));
        EXPECT_GT(colours.count(), 500u) << name;
    }
}

// The stage map shows the half-size pictures in place of the maps: each must
// be its own map, not a neighbour's, and keep its look.
TEST_F(GeneratedPictures, HalfSizeMapPicturesAreTheirMapsShrunk)
{
    const char* maps[] = {"cavern", "temple", "lagoon", "volcano"};
    // Per map, each channel's sum over the 2x2 texels a small texel stands
    // for, over the 768 rows shown.
    std::vector<std::vector<int>> boxes;
    // Pointers into the decoded-picture cache, which stay good while further pictures are decoded
    // in this loop.
    std::vector<const Picture*> small;
    for (const char* map : maps) {
        const Picture& full = decodedMapPicture(std::string("data/images/bg_") + map + ".jpg");
        small.push_back(&decodedMapPicture(std::string("data/images/bg_") + map + "_small.jpg"));
        ASSERT_EQ(1024, full.width) << map;
        ASSERT_GE(full.height, 768) << map;
        // No ball rolls on the stage map: the map as it shows there has its
        // covers over the backdrop.
        const Picture& covers = decodedMapPicture(std::string("data/images/bg_") + map + "_covers.png");
        // 384 rows of 512 texels with three channels: the size of the 768 visible rows once
        // halved. Sums of four bytes reach 1020 at most, so int holds them easily.
        std::vector<int> box(size_t(384) * 512 * 3, 0);
        const uint8_t* under = full.rgba.data();
        // A map without covers decodes to an empty Picture whose alpha is false. The pointer is
        // then null, and the loop takes the backdrop's colour as it is.
        const uint8_t* over = covers.alpha ? covers.rgba.data() : nullptr;
        // Both pointers run straight on from row to row, which holds because the pictures are 1024
        // wide and stored without padding. The covers' pointer advances only when there is one.
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x, under += 4, over += over ? 4 : 0) {
                // Halving both coordinates sends each 2x2 block to one cell. The last texel,
                // (1023, 767), goes to 383 * 512 + 511 = 196607, the last of the 196608 cells.
                int* sum = &box[(size_t(y / 2) * 512 + x / 2) * 3];
                // Ordinary blending of the covers over the backdrop, in whole numbers. With 200
                // below, 100 above and alpha 128 it gives (200 * 127 + 100 * 128) / 255 = 149,
                // rounded down.
                for (int c = 0; c < 3; ++c)
                    sum[c] += over ? uint8_t((under[c] * (255 - over[3]) + over[c] * over[3]) / 255) : under[c];
            }
        boxes.push_back(std::move(box));
        ASSERT_EQ(512, small.back()->width) << map;
        // The small picture is 512 high as textures are powers of two, but only its top 384 rows
        // match the visible map; the comparison below stops there.
        ASSERT_EQ(512, small.back()->height) << map;
    }
    // Mean difference per channel, each small texel against the mean of the
    // 2x2 texels it stands for.
    auto distance = [](const std::vector<int>& box, const Picture& half) {
        double sum = 0;
        const int* b = box.data();
        const uint8_t* h = half.rgba.data();
        // One index serves both sides since each is 512 wide. The box steps by three channels and
        // the picture by four bytes, whose alpha is not compared.
        for (int i = 0; i < 384 * 512; ++i, b += 3, h += 4)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(b[c] / 4.0 - h[c]);
        return sum / (384.0 * 512 * 3);
    };
    // Compares all 16 pairs. A map's own small picture must differ by less than 4 levels on
    // average and every other by more than 12, so two swapped pictures fail from both sides.
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = 0; j < small.size(); ++j) {
            const double d = distance(boxes[i], *small[j]);
            if (i == j)
                EXPECT_LT(d, 4.0) << maps[i];
            else
                EXPECT_GT(d, 12.0) << maps[i] << " against " << maps[j] << "'s small picture";
        }
}

// Each of the level set's 25 maps has a backdrop of its own, as rich as
// the first ones: no two maps show one picture, however alike their theme.
TEST_F(GeneratedPictures, EveryMapOfTheLevelSetHasAPictureOfItsOwn)
{
    // Cells of 32 pixels divide the view evenly, 1024 / 32 = 32 across and 768 / 32 = 24 down.
    // With three channels each thumbnail holds 2304 averages, enough to tell pictures apart
    // cheaply.
    const int kCell = 32;  // thumbnails of 32 x 24 cells over the 768 rows shown
    std::vector<std::pair<std::string, std::vector<double>>> thumbs;
    // Maps 51 to 75, both included, are the 25 of the set; the first level of each leads to its
    // map folder.
    for (int map = 51; map <= 75; ++map) {
        // Level N of the map games is on map N.
        const std::string level = "data/levels/survival_zarvo_2/level_" + std::to_string(map) + "_1.lvl";
        GVFileIter file(level.c_str(), GVFileIter::READ);
        ASSERT_EQ(1, file.load(0)) << level;
        int32_t id = -1;
        ASSERT_EQ(GVFileIter::READ, file.valueFile("MapPath", &id, nullptr)) << level;
        // A null path becomes an empty folder, which yields a picture name that does not exist and
        // fails the width check. Where no slash is found, npos + 1 wraps to 0 and the whole path
        // is used as the name.
        const std::string folder = File::getPath(id) ? File::getPath(id) : "";
        const std::string name = "data/images/bg_" + folder.substr(folder.rfind('/') + 1) + ".jpg";
        const Picture& p = decodedMapPicture(name);
        ASSERT_EQ(1024, p.width) << name;
        ASSERT_GE(p.height, 768) << name;
        DistinctCount colours(15);  // by 5 bits a channel
        std::vector<int> cells((1024 / kCell) * (768 / kCell) * 3, 0);
        const uint8_t* px = p.rgba.data();
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x, px += 4) {
                colours.mark((px[0] >> 3) << 10 | (px[1] >> 3) << 5 | (px[2] >> 3));
                // Row of cells times 32, plus the column, times three channels. The pixel at x =
                // 100, y = 70 lies in column 3 of row 2, so cell 67, whose sums start at index
                // 201.
                int* cell = &cells[((y / kCell) * (1024 / kCell) + x / kCell) * 3];
                for (int c = 0; c < 3; ++c)
                    cell[c] += px[c];
            }
        EXPECT_GT(colours.count(), 500u) << name;
        std::vector<double> thumb(cells.size());
        // Turns each sum into a mean over the cell's 1024 pixels, so thumbnail values are ordinary
        // 0 to 255 levels and the threshold below reads in the same unit.
        for (size_t k = 0; k < cells.size(); ++k)
            thumb[k] = cells[k] / double(kCell * kCell);
        thumbs.emplace_back(name, std::move(thumb));
    }
    // Starting j after i compares each pair once and no picture with itself: 300 pairs for 25
    // maps. Their mean difference must exceed 8 levels.
    for (size_t i = 0; i < thumbs.size(); ++i)
        for (size_t j = i + 1; j < thumbs.size(); ++j) {
            double sum = 0;
            for (size_t k = 0; k < thumbs[i].second.size(); ++k)
                sum += std::abs(thumbs[i].second[k] - thumbs[j].second[k]);
            EXPECT_GT(sum / double(thumbs[i].second.size()), 8.0)
                << thumbs[i].first << " and " << thumbs[j].first << " are one picture";
        }
}

// A map whose path goes under has its covers: opaque over the hidden
// stretch where a ball lies wholly inside (clear of the mouths, whose dark
// inside shows from the backdrop), and clear over the path in the open
// away from them. A map without a hidden stretch has none.
TEST_F(GeneratedPictures, EveryHiddenStretchLiesUnderItsMapsCovers)
{
    // 1.28 pixels per unit: a field 800 wide fills the 1024 of the picture, and 600 units of
    // height come to the 768 rows shown.
    const double scale = 1024.0 / 800.0;  // field units to picture pixels
    int covered = 0;
    // For each map folder, reads the path files its rules name, sorts their vertices into open and
    // hidden by the listed node numbers, then looks at the covers' alpha at those points.
    for (const std::string& rules : entriesEndingWith({"/rules.gvf"})) {
        const std::string folder = rules.substr(0, rules.rfind('/'));
        const std::string map = folder.substr(folder.rfind('/') + 1);
        const std::vector<uint8_t> text = readEntry(rules);
        const std::string body(text.begin(), text.end());
        std::vector<std::pair<double, double>> open, hidden;
        // Hidden nodes away from their own path's mouths: a ball there is
        // wholly inside (another path's open stretch may pass close by).
        std::vector<std::pair<double, double>> inside;
        // Distance to the closest point of the set, or 1e9 for an empty one. A path without any
        // open node therefore counts all its hidden nodes as deep inside.
        auto nearest = [](const std::pair<double, double>& p, const std::vector<std::pair<double, double>>& set) {
            double best = 1e9;
            for (const auto& q : set)
                best = std::min(best, std::hypot(p.first - q.first, p.second - q.second));
            return best;
        };
        size_t at = 0;
        // The label with its opening quote is 8 characters long, so the file name starts at file +
        // 8 and runs to the next quote.
        for (size_t file; (file = body.find("File = \"", at)) != std::string::npos;) {
            const size_t end = body.find('"', file + 8);
            const std::vector<uint8_t> obj = readEntry(folder + "/" + body.substr(file + 8, end - file - 8));
            const size_t next = body.find("File = \"", end);
            // Everything between this file name and the next belongs to this path, or to the end
            // of the text for the last. Node numbers are taken from that slice, so one path's
            // hidden nodes are not applied to another.
            const std::string group = body.substr(end, next == std::string::npos ? std::string::npos : next - end);
            std::set<int> nodes;
            // The number follows the six characters of the label, and atoi stops at the first
            // non-digit.
            for (size_t n = group.find("Node n"); n != std::string::npos; n = group.find("Node n", n + 1))
                nodes.insert(std::atoi(group.c_str() + n + 6));
            std::string line;
            int index = 0;
            std::vector<std::pair<double, double>> pathOpen, pathHidden;
            for (uint8_t c : obj) {
                if (c != '\n') {
                    line += static_cast<char>(c);
                    continue;
                }
                double x = 0, y = 0, z = 0;
                // Only vertex lines yield three numbers, and index advances for them alone, so
                // nodes are numbered from 0 in file order. The y axis is turned over because
                // picture rows run downwards: "v 100 -50 0" lands at pixel (128, 64).
                if (std::sscanf(line.c_str(), "v %lf %lf %lf", &x, &y, &z) == 3)
                    (nodes.count(index++) ? pathHidden : pathOpen).emplace_back(x * scale, -y * scale);
                line.clear();
            }
            // Measured against this path's own open nodes, before they are merged with those of
            // the other paths. A hidden node has to be more than 50 pixels from each of them to
            // count as wholly inside.
            for (const auto& p : pathHidden)
                if (nearest(p, pathOpen) > 50)
                    inside.push_back(p);
            open.insert(open.end(), pathOpen.begin(), pathOpen.end());
            hidden.insert(hidden.end(), pathHidden.begin(), pathHidden.end());
            at = end;
        }
        ASSERT_FALSE(open.empty()) << folder;
        const std::string name = "data/images/bg_" + map + "_covers.png";
        const Picture& covers = decodedMapPicture(name);
        // With nothing hidden the covers picture must be absent, which decode reports as width 0.
        // Such a map is done here and does not count towards the minimum at the end.
        if (hidden.empty()) {
            EXPECT_EQ(0, covers.width) << map << " hides no stretch, yet has covers";
            continue;
        }
        ++covered;
        ASSERT_EQ(1024, covers.width) << name;
        ASSERT_TRUE(covers.alpha) << name;
        // Cuts the position down to a whole pixel and reads its alpha byte. It does no range check
        // of its own, so the point has to lie on the picture.
        auto alphaAt = [&](double x, double y) { return covers.rgba[(size_t(y) * 1024 + size_t(x)) * 4 + 3]; };
        EXPECT_FALSE(inside.empty()) << map;
        for (const auto& p : inside)
            EXPECT_EQ(255, alphaAt(p.first, p.second)) << map << " at " << p.first << ", " << p.second;
        for (const auto& p : open) {
            // Open nodes of all paths are compared with hidden nodes of all paths, since another
            // path's tunnel may pass near. Those within 80 pixels are left alone, and so are those
            // outside the view, where a path may begin or end and there is no pixel to read.
            if (nearest(p, hidden) > 80 && p.first >= 0 && p.second >= 0 && p.first < 1024 && p.second < 768) {
                EXPECT_EQ(0, alphaAt(p.first, p.second))
                    << map << " covers the open path at " << p.first << ", " << p.second;
            }
        }
    }
    EXPECT_GE(covered, 2) << "the tunnel of Crystal Cavern and the bridge of Jade Lagoon at least";
}

// A piece of a map's covers as its map.ui places it: "uiSprite Piece_N
// { Sprite = ~PATH ... Frame = F ... Position = [ X, Y, ...". Scanned by
// hand: <regex> cost this file a third of its compile.
struct CoverPiece {
    // Kept as the text found in the file; the test converts them with stoi and stof. The scanner
    // stores a piece only with all four filled in, so these conversions have digits or dots to
    // work on.
    std::string sprite, frame, x, y;
};

// Covers the space and the run from tab to carriage return. Unlike std::isspace it does not depend
// on the locale and accepts negative char values, as bytes above 127 may be.
bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The end of the run of characters `wanted` takes from `at` on.
template <class Wanted> size_t runEnd(const std::string& text, size_t at, size_t end, Wanted wanted)
{
    // Returns the start itself when the first character is not wanted, or when the start already
    // lies at or past the end. Callers compare the result with the start to detect an empty run.
    while (at < end && wanted(text[at]))
        ++at;
    return at;
}

// Looks for each "uiSprite Piece_" heading and checks what follows step by step; any mismatch
// drops that candidate and the search goes on one character later. Text such as "Piece_2 { Sprite
// = ~a.spr Frame = 3 Position = [ 128, 64, 0 ] }" yields a.spr, 3, 128 and 64.
std::vector<CoverPiece> coverPieces(const std::string& body)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto number = [&](char c) { return digit(c) || c == '.'; };
    const std::string head = "uiSprite Piece_", sprite = "Sprite = ~", frame = "Frame = ", position = "Position = [ ";
    std::vector<CoverPiece> pieces;
    for (size_t at = body.find(head); at != std::string::npos; at = body.find(head, at + 1)) {
        size_t i = runEnd(body, at + head.size(), body.size(), digit);
        if (i == at + head.size())
            continue;
        i = runEnd(body, i, body.size(), isSpace);
        // The bounds test must come before the character is read, as the heading may be the last
        // thing in the text.
        if (i >= body.size() || body[i] != '{')
            continue;
        i = runEnd(body, i + 1, body.size(), isSpace);
        if (body.compare(i, sprite.size(), sprite) != 0)
            continue;
        CoverPiece piece;
        const size_t from = i + sprite.size();
        i = runEnd(body, from, body.size(), [](char c) { return !isSpace(c); });
        piece.sprite = body.substr(from, i - from);
        if (piece.sprite.empty())
            continue;
        // The first closing brace after the sprite path ends the piece. If there is none, the end
        // of the text takes its place, so the searches below always have a finite limit.
        const size_t close = std::min(body.find('}', i), body.size());
        // Of several, the last frame and position inside the braces count.
        bool found = false;
        // Walks backwards from the brace, so the first hit that works is the last one written. At
        // position 0 the step ends the search explicitly, because f - 1 would wrap round to the
        // largest value and begin again.
        for (size_t f = body.rfind(frame, close); !found && f != std::string::npos && f >= i;
             f = f == 0 ? std::string::npos : body.rfind(frame, f - 1)) {
            const size_t digits = f + frame.size(), afterFrame = runEnd(body, digits, close, digit);
            // The label may begin before the brace while its digits would lie beyond it; runEnd
            // then returns its start, and the candidate is passed over.
            if (afterFrame == digits || afterFrame > close)
                continue;
            // Only a position written after the frame's digits pairs with it. If none fits, the
            // outer loop tries an earlier frame.
            for (size_t p = body.rfind(position, close); !found && p != std::string::npos && p >= afterFrame;
                 p = p == 0 ? std::string::npos : body.rfind(position, p - 1)) {
                const size_t x = p + position.size(), xEnd = runEnd(body, x, close, number);
                // An empty number is ruled out first, which also makes sure xEnd lies within the
                // text when compare() reads from it.
                if (xEnd == x || body.compare(xEnd, 2, ", ") != 0)
                    continue;
                const size_t y = xEnd + 2, yEnd = runEnd(body, y, close, number);
                // A comma after y means a further value follows, as the expected form has it. The
                // test against close comes before the character is read.
                if (yEnd == y || yEnd >= close || body[yEnd] != ',')
                    continue;
                piece.frame = body.substr(digits, afterFrame - digits);
                piece.x = body.substr(x, xEnd - x);
                piece.y = body.substr(y, yEnd - y);
                // Ends both loops, as each checks the flag before its next step.
                found = true;
            }
        }
        if (found)
            pieces.push_back(piece);
    }
    return pieces;
}

// The play field draws a map's covers piece by piece: each piece is a
// frame of the covers' sprite placed where that part lies on the picture,
// no two pieces overlap (a part drawn twice would show darker), every pixel
// of the covers that shows lies in a piece, and the pieces leave most of
// the view undrawn.
TEST_F(GeneratedPictures, TheCoversPiecesHoldAllThatShowsAndLittleElse)
{
    int maps = 0;
    for (const std::string& ui : entriesEndingWith({"/map.ui"})) {
        const std::vector<uint8_t> text = readEntry(ui);
        const std::string body(text.begin(), text.end());
        // Left, top, right and bottom in picture pixels, with right and bottom just past the
        // piece, so pieces that merely touch do not overlap.
        std::vector<std::array<int, 4>> boxes;
        std::string spritePath;
        for (const CoverPiece& piece : coverPieces(body)) {
            spritePath = piece.sprite;
            const gfxSprite* sprite = load(spritePath);
            ASSERT_NE(nullptr, sprite) << ui << ": " << spritePath;
            const gfxSpriteFrame* frame = sprite->frame(0, 0, std::stoi(piece.frame));
            ASSERT_NE(nullptr, frame) << ui << ": frame " << piece.frame;
            const int x0 = std::lround(std::stof(piece.x)), y0 = std::lround(std::stof(piece.y));
            // The frame's rectangle is given as fractions of the sheet, so a left edge of 0.125 is
            // pixel 128. A piece has to stand at the very place its part has in the covers, or the
            // tunnel would shift against the backdrop.
            EXPECT_EQ(x0, std::lround(frame->rect[0] * 1024)) << ui << ": piece placed off its part";
            EXPECT_EQ(y0, std::lround(frame->rect[1] * 1024)) << ui << ": piece placed off its part";
            boxes.push_back(
                {x0, y0, x0 + int(std::lround(frame->pixelSize[0])), y0 + int(std::lround(frame->pixelSize[1]))});
        }
        // A map without cover pieces has nothing to compare and is not counted; the minimum at the
        // end keeps the test from passing on such maps alone.
        if (boxes.empty())
            continue;
        ++maps;
        const std::string folder = ui.substr(0, ui.rfind('/'));
        const std::string map = folder.substr(folder.rfind('/') + 1);
        const Picture& covers = decodedMapPicture("data/images/bg_" + map + "_covers.png");
        ASSERT_EQ(1024, covers.width) << map;
        // Counts, for each pixel of the 1024 by 768 view, how many pieces draw it. Boxes are
        // clipped to the view when added, so parts beyond its edge affect neither the overlaps nor
        // the area.
        std::vector<int> drawn(size_t(1024) * 768, 0);
        for (const auto& b : boxes)
            for (int y = std::max(b[1], 0); y < std::min(b[3], 768); ++y)
                for (int x = std::max(b[0], 0); x < std::min(b[2], 1024); ++x)
                    ++drawn[size_t(y) * 1024 + x];
        size_t area = 0, outside = 0, twice = 0;
        // The same index serves both arrays, as the covers are 1024 wide too. Any alpha above zero
        // counts as showing, so even a faint edge has to lie in a piece.
        for (size_t i = 0; i < drawn.size(); ++i) {
            area += drawn[i] ? 1 : 0;
            twice += drawn[i] > 1 ? 1 : 0;
            outside += !drawn[i] && covers.rgba[i * 4 + 3] ? 1 : 0;
        }
        EXPECT_EQ(0u, twice) << map << ": pixels drawn by two pieces";
        EXPECT_EQ(0u, outside) << map << ": pixels of the covers outside every piece";
        // The share of the view's 786432 pixels that some piece draws, each pixel counted once.
        EXPECT_LT(double(area) / drawn.size(), 0.15) << map << ": the pieces draw most of the view";
    }
    EXPECT_GE(maps, 2) << "the tunnel of Crystal Cavern and the bridge of Jade Lagoon at least";
}

// Texture memory is the sheets' size: a tall frame or a column of glyphs
// packs into a narrow sheet, not a near-square one twice its texels, and
// the coloured bursts' frames fill half the sheet 96-pixel frames took.
TEST_F(GeneratedArt, SheetsTakeNoMoreTexelsThanTheirFramesNeed)
{
    // Expected sheet sizes for chosen shapes. Twelve 83-pixel burst frames fit six across and two
    // down, 498 by 166, hence 512 by 256; at 96 pixels only five fit across, and the three rows,
    // 288 high, would need 512.
    const struct {
        const char* path;
        int width, height;
    } cases[] = {
        {"data/sprites/shooter/beam.png", 64, 512},
        {"data/fonts/digits.png", 128, 256},
        {"data/sprites/fx/spark.png", 16, 64},
        {"data/sprites/fx/burst_1.png", 512, 256},
        {"data/sprites/fx/burst_9.png", 512, 256},
        {"data/sprites/balls/ball_1.png", 256, 256},
    };
    for (const auto& c : cases) {
        // A sheet that is missing or unreadable comes back 0 by 0 and fails both comparisons.
        const Picture sheet = decode(c.path);
        EXPECT_EQ(c.width, sheet.width) << c.path;
        EXPECT_EQ(c.height, sheet.height) << c.path;
    }
}

// The collapse effects draw the coloured bursts' 83-pixel frames at the 96
// pixels they had.
TEST_F(GeneratedArt, ColouredBurstsAreDrawnAtTheirFormerSize)
{
    for (int colour = 1; colour <= 9; ++colour) {
        SCOPED_TRACE(colour);
        const std::string n = std::to_string(colour);
        const gfxSprite* sprite = load("data/sprites/fx/burst_" + n + ".spr");
        ASSERT_NE(nullptr, sprite);
        const gfxSpriteFrame* frame = sprite->frame(0, 0, 0);
        ASSERT_NE(nullptr, frame);

        GVFileIter effect(("data/effects/particles/collapse_burst_" + n + ".ofx").c_str(), GVFileIter::READ);
        ASSERT_EQ(1, effect.load(1));
        // Each call steps into a group inside the one before, from the effect to its Flash emitter
        // to that emitter's particles, so the order follows the nesting in the file.
        ASSERT_EQ(1, effect.beginGroup("objEffect", "Fx"));
        ASSERT_EQ(1, effect.beginGroup("eiParticleEmitter", "Flash"));
        ASSERT_EQ(1, effect.beginGroup("Particles"));
        const float none[2] = {1.0f, 1.0f};
        float scale[2] = {0, 0};
        ASSERT_EQ(1, effect.valueFloatArray("Scale", 2, scale, none));
        EXPECT_FLOAT_EQ(scale[0], scale[1]) << "a range would draw from the effects' random numbers";
        // An 83-pixel frame needs a scale of about 1.1566. The tolerance admits that value rounded
        // to three decimals, 83 * 1.157 = 96.03, but not 1.16, which gives 96.28.
        EXPECT_NEAR(96.0, frame->pixelSize[0] * scale[0], 0.05);
        EXPECT_NEAR(96.0, frame->pixelSize[1] * scale[1], 0.05);
    }
}

TEST_F(GeneratedArt, SoundsAndMusicDecodeAtTheirLengthAndAreNotSilent)
{
    const struct {
        const char* name;
        double seconds;
    } effects[] = {{"shoot", 0.25}, {"swap", 0.15}, {"reload", 0.2}, {"hit", 0.2}, {"insert", 0.3}, {"miss", 0.4},
        {"collapse_1", 0.5}, {"collapse_2", 0.5}, {"collapse_3", 0.5}, {"collapse_4", 0.5}, {"collapse_5", 0.5},
        {"combo", 0.8}, {"powerup", 0.9}, {"coin", 0.5}, {"gem", 0.6}, {"bomb", 1.0}, {"lightning", 1.0}, {"wild", 0.6},
        {"frenzy", 0.6}, {"color_cloud", 0.8}, {"scorpion", 0.6}, {"segment", 0.5}, {"rolling", 2.0}, {"warning", 0.8},
        {"heartbeat", 0.8}, {"win", 2.5}, {"lose", 2.5}, {"click", 0.08}, {"whoosh", 0.4}, {"stage_start", 1.5}};
    // The effects ship as the subsounds of one bank, not as loose files.
    EXPECT_TRUE(entriesEndingWith({".wav", ".ogg"}).empty()) << "a sound outside the bank";
    const std::vector<uint8_t> bank = readEntry("data/sounds/sfx.sbk");
    ASSERT_FALSE(bank.empty());
    AUD_RESULT result;
    AUD::Codec* codec =
        codectest::openWith(AUD::CodecSBK5::getDescriptionEx(), codectest::memoryFile(bank), 0, &result);
    ASSERT_NE(nullptr, codec) << "result " << result;
    // Maps each subsound's name to its number in the bank, so effects are found by name and their
    // order in the bank is free.
    std::map<std::string, int> index;
    for (int i = 0; i < codec->mState.numsubsounds; ++i) {
        AUD_CODEC_WAVEFORMAT format {};
        ASSERT_EQ(AUD_OK, codec->mDescription.getwaveformat(&codec->mState, i, &format));
        index[format.name] = i;
    }
    // Equal counts here, together with the lookup of every listed name below, make the two sets
    // identical: an extra, missing or duplicated name shows up in one check or the other.
    EXPECT_EQ(std::size(effects), index.size()) << "every sound is listed here";
    for (const auto& e : effects) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(1u, index.count(e.name));
        AUD_CODEC_WAVEFORMAT format {};
        ASSERT_EQ(AUD_OK, codec->mDescription.getwaveformat(&codec->mState, index[e.name], &format));
        EXPECT_EQ(1, format.channels);
        EXPECT_EQ(22050, format.frequency);
        // The margin is 5 percent plus a hundredth of a second, so very short sounds are not held
        // to an impractical limit: 0.014 s for the click, 0.135 s for the win tune.
        EXPECT_NEAR(e.seconds, double(format.lengthpcm) / 22050, e.seconds * 0.05 + 0.01);
        // One codec serves the whole bank, so it has to be moved to the start of this subsound
        // before reading.
        ASSERT_EQ(AUD_OK, codec->setPosition(index[e.name], 0, AUD_TIMEUNIT_PCM));
        codectest::Bytes pcm;
        codectest::readAll(codec, 1 << 16, &pcm);
        // The codec may deliver more than the sound's length, but not less. Samples are mono and
        // two bytes each, and the surplus is cut off so that it does not weigh on the loudness.
        ASSERT_GE(pcm.size(), size_t(format.lengthpcm) * 2);
        pcm.resize(size_t(format.lengthpcm) * 2);
        const std::vector<int16_t> samples = codectest::asSamples(pcm);
        double energy = 0;
        int peak = 0;
        for (int16_t s : samples) {
            energy += double(s) * s;
            // Widened to int before abs, so -32768 becomes 32768 without overflow. Both ends of
            // the range thus fail the clipping check.
            peak = std::max(peak, std::abs(int(s)));
        }
        // Root mean square as a share of full scale; 0.01 is about 328 of 32768. The lower bound
        // of 1 on the divisor keeps an empty sound from dividing by zero, and it then fails as
        // silent.
        const double rms = std::sqrt(energy / std::max<size_t>(samples.size(), 1)) / 32768.0;
        EXPECT_GT(rms, 0.01) << "silent";
        EXPECT_LT(peak, 32767) << "clipped";
    }
    codec->release();
}

// The music is tracker modules: each opens as a stereo song of a finite
// length that loops, and its first seconds are not silent.
TEST_F(GeneratedArt, MusicModulesPlayAsSongs)
{
    const struct {
        const char* path;
        const AUD_CODEC_DESCRIPTION_EX* codec;
        double atLeastSeconds;
    } modules[] = {{"data/music/menu.xm", AUD::CodecXM::getDescriptionEx(), 20.0},
        {"data/music/level.it", AUD::CodecIT::getDescriptionEx(), 20.0},
        {"data/music/danger.mod", AUD::CodecMOD::getDescriptionEx(), 5.0}};
    // A module added to the archive but not to this table makes the counts differ, so none goes
    // unchecked.
    EXPECT_EQ(std::size(modules), entriesEndingWith({".xm", ".it", ".mod"}).size()) << "every module is listed here";
    // Songs play their voices on a system's channels.
    AUD::System system;
    ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
    ASSERT_EQ(system.setOutput(4), AUD_OK);
    ASSERT_EQ(system.setSoftwareFormat(44100, 2, 0, 0, 1), AUD_OK);
    ASSERT_EQ(system.init(16, 0, nullptr), AUD_OK);
    for (const auto& m : modules) {
        SCOPED_TRACE(m.path);
        const std::vector<uint8_t> bytes = readEntry(m.path);
        ASSERT_FALSE(bytes.empty());
        AUD_RESULT result;
        const unsigned int accurateTime = 0x4000;
        AUD::Codec* codec =
            codectest::openWith(m.codec, codectest::memoryFile(bytes), accurateTime, &result, system.address());
        ASSERT_NE(nullptr, codec) << "result " << result;
        const AUD_CODEC_WAVEFORMAT* format = codec->mState.waveformat;
        ASSERT_NE(nullptr, format);
        EXPECT_EQ(2, format->channels);
        const double seconds = double(format->lengthpcm) / format->frequency;
        EXPECT_GE(seconds, m.atLeastSeconds);
        EXPECT_LE(seconds, 300.0);
        // Four seconds of sound: frequency times two channels times two bytes times four, or
        // 705600 bytes at 44100 Hz. It is sized before the release below, as format belongs to the
        // codec.
        codectest::Bytes pcm(size_t(format->frequency) * 2 * 2 * 4);
        unsigned int got = 0;
        EXPECT_EQ(AUD_OK, codec->read(pcm.data(), unsigned(pcm.size()), &got));
        codec->release();
        // Cut to what was really read, since zeros left in the rest of the buffer would lower the
        // loudness measured below.
        pcm.resize(got);
        double energy = 0;
        const std::vector<int16_t> samples = codectest::asSamples(pcm);
        for (int16_t s : samples)
            energy += double(s) * s;
        EXPECT_GT(std::sqrt(energy / std::max<size_t>(samples.size(), 1)) / 32768.0, 0.01) << "silent";
    }
}

}  // namespace
