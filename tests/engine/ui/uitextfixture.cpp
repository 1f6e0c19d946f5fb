/*
 * Builds the setting for the text widget tests: a font with two textures written to disk, a root
 * container attached to the scene graph, and helpers that turn a widget's glyph records into
 * values a test can compare. UiTextTest::SetUp() has to finish before makeText() or render() is
 * used, since both work on m_root and makeText() also needs the registered font id.
 * UiTextStringsTest puts a started application and a loaded string table around that setup, and
 * its TearDown() releases the widgets before the application.
 */
#include "tests/engine/ui/uitextfixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "engine/common/str.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/stringtable.h"
#include "tests/engine/gfx/spriteart.h"

namespace {

// An uncompressed 24-bit TGA, top-left origin.
std::string tga(int width, int height)
{
    // The pixel bytes are all alike, so just their number matters: 128 x 16 takes 128 * 16 * 3 =
    // 6144. The cast comes first so that the whole product is computed in size_t.
    std::string bytes = tsTgaHeader(width, height, 24);
    bytes.append(static_cast<size_t>(width) * height * 3, '\x5a');
    return bytes;
}

// A character of pixel width w (textures are 128 wide) and the given height share.
std::string glyph(const char* utf8, int material, float left, float width, float heightShare)
{
    char rect[96];
    // The rectangle is left, top, right, bottom as shares of the texture: 'B' at 10 with width 20
    // gives 0.078125, 0, 0.234375, 1. A height share of 0.5 makes a glyph 8 pixels high.
    snprintf(rect, sizeof(rect), "%g, 0, %g, %g", left / 128.0f, (left + width) / 128.0f, heightShare);
    return std::string("SubAnim Char \"") + utf8 + "\"\n{\nFrame\n{\nMaterial = " + std::to_string(material) +
        "\nRect = [ " + rect + " ]\n}\n}\n";
}

}  // namespace

void UiTextTest::SetUp()
{
    UiTest::SetUp();
    RecordingDriver::get().imageTextures = true;
    const std::string sheet = writeFile("glyphs.tga", tga(128, 16));
    const std::string second = writeFile("second.tga", tga(128, 16));
    // 'Z' has the same rectangle as 'A' and differs only in its material, so a text with both must
    // be split into runs by texture.
    const std::string font = "Material_0 = ~" + sheet + "\nMaterial_1 = ~" + second + "\nAnim Main\n{\n" +
        glyph("A", 0, 0, 10, 1) + glyph("B", 0, 10, 20, 1) + glyph(" ", 0, 30, 10, 1) + glyph("i", 0, 40, 5, 1) +
        glyph("Z", 1, 0, 10, 1) + "}\nAnim Small\n{\n" + glyph("A", 0, 0, 4, 0.5f) + glyph("B", 0, 4, 8, 0.5f) + "}\n";
    m_fontPath = writeFile("test.font", font);
    File::registerPath(m_fontPath.c_str(), &m_fontId);
    m_root = static_cast<uiContainer*>(Object::create("Root", "uiContainer", 0, 1, nullptr));
    ASSERT_NE(nullptr, m_root);
    ASSERT_EQ(1, m_root->attachSceneNodes(-1));
}

void UiTextTest::TearDown()
{
    // googletest calls TearDown() even after a failed assertion in SetUp(), when there may be no
    // root yet.
    if (m_root)
        m_root->destroy();
    m_root = nullptr;
    UiTest::TearDown();
}

uiTextWidget* UiTextTest::makeText(const char* name, bool withFont)
{
    uiTextWidget* w = static_cast<uiTextWidget*>(Object::create(name, "uiTextWidget", 0, 1, m_root));
    // An ASSERT cannot stand here: it returns without a value, and this function returns a
    // pointer.
    EXPECT_NE(nullptr, w);
    if (!w)
        return nullptr;
    if (withFont)
        w->setFontName(m_fontId);
    return w;
}

void UiTextTest::render()
{
    RecordingRenderer renderer;
    RecordingGeometry geometry(&renderer);
    m_gfx->sceneGraph()->render(m_root->getSceneNode(), &renderer, &geometry);
}

std::string UiTextTest::runsOf(const gfxTextNodeDesc* desc)
{
    std::string out =
        "glyphs=" + std::to_string(desc->glyphCount) + " lines=" + std::to_string(desc->lineCount) + " runs=";
    // Each run's first record holds the run's length. Following groupLink length - 1 times reaches
    // its last record, whose own link is the head of the next run. The limit of 64 runs ends the
    // walk if the links form a circle.
    const gfxGlyphRecord* run = desc->groups;
    for (int n = 0; run && run->groupCount > 0 && n < 64; ++n) {
        const std::string texture = std::filesystem::path(recordedTextureName(run->texture)).stem().string();
        out += (n ? "," : "") + texture + "x" + std::to_string(run->groupCount);
        const gfxGlyphRecord* last = run;
        for (int i = 1; i < run->groupCount && last; ++i)
            last = last->groupLink;
        run = last ? last->groupLink : nullptr;
    }
    return out;
}

void UiTextStringsTest::SetUp()
{
    // The application's services come first: its file layer start would
    // forget the paths the UI services register.
    std::string pattern = (std::filesystem::temp_directory_path() / "uitext-app-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    m_appDir = pattern;
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(m_appDir);
    m_app = new Application();
    const int started = m_app->initialize();
    // Restored before the assertion, so that a failed start does not leave the process in the
    // temporary directory.
    std::filesystem::current_path(back);
    ASSERT_EQ(1, started);
    UiTextTest::SetUp();

    StringTable* table = Application::stringTable();
    ASSERT_NE(nullptr, table);
    // The literal is split before the 5 because a hex escape takes every hex digit that follows
    // it.
    const std::string strings = writeFile("strings.gvf",
        "String \"PLAY\" \"Play\"\nString \"SCORE\" \"Score\"\nString \"EURO\" \"\xE2\x82\xAC"
        "5\"\n");
    ASSERT_EQ(1, table->load(strings.c_str()));
    const std::string variables = writeFile("variables.gvf", "Title = \"PLAY\"\nBlank = \"\"\n");
    table->setVariables(memNew(MEM_GVF, GVFileIter)(variables.c_str(), GVFileIter::READ));
}

void UiTextStringsTest::TearDown()
{
    UiTextTest::TearDown();
    if (m_app) {
        m_app->shutdown();
        delete m_app;
    }
    std::error_code ec;
    std::filesystem::remove_all(m_appDir, ec);
}

std::string utf8Of(const uint32_t* text)
{
    if (!text)
        return "(null)";
    char* utf8 = strToUtf8(text);
    std::string out = utf8;
    memFree(MEM_MAIN, utf8);
    return out;
}

namespace {

std::vector<float> fieldOf(const uiTextWidget* w, int pass, float gfxGlyphRecord::*field)
{
    std::vector<float> out;
    // Records lie pass after pass: with 4 glyphs, pass 1 starts at record 4.
    for (int32_t i = 0; i < w->glyphCount(); ++i)
        out.push_back(w->glyphs()[pass * w->glyphCount() + i].*field);
    return out;
}

}  // namespace

std::vector<float> xsOf(const uiTextWidget* w, int pass)
{
    return fieldOf(w, pass, &gfxGlyphRecord::x);
}

std::vector<float> ysOf(const uiTextWidget* w, int pass)
{
    return fieldOf(w, pass, &gfxGlyphRecord::y);
}
