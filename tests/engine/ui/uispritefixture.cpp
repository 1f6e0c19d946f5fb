/*
 * Builds the sprite art in code and reports what one render draws. SetUp writes two TGA images,
 * then three .spr files whose text points at them, and leaves the .spr paths in the fixture's
 * members for dialog bodies to use. drawn() gives the sprite and background nodes their widget
 * names in the recording driver, renders the hierarchy once and shortens the recorded draw calls
 * to one line of text. SetUp also installs the background hooks, which TearDown takes out again.
 */
#include "tests/engine/ui/uispritefixture.h"

#include <cstdio>
#include <vector>

#include "engine/gfx/gfxscenegraph.h"
#include "engine/ui/uiframe.h"
#include "tests/engine/gfx/spriteart.h"

namespace {

// An uncompressed 32-bit TGA, top-left origin; alpha(x, y) decides each texel.
template <class Alpha> std::string tga(int width, int height, Alpha alpha)
{
    // The header announces 32 bits a texel, so the loops must append exactly four bytes for each
    // one, row by row.
    std::string bytes = tsTgaHeader(width, height, 32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // TGA stores blue, green, red, alpha. Blue follows x and green follows y, so no two
            // texels of one image share a colour; the largest values here are 40 + 63 = 103 and 80
            // + 39 = 119, well inside a byte.
            bytes += static_cast<char>(40 + x);
            bytes += static_cast<char>(80 + y);
            bytes += static_cast<char>(160);
            bytes += static_cast<char>(alpha(x, y));
        }
    return bytes;
}

std::string rect(float l, float t, float r, float b)
{
    // %g needs at most 12 characters for a float, as in -1.17549e-38, so the longest line takes 67
    // bytes with its terminator.
    char text[96];
    snprintf(text, sizeof(text), "Rect = [ %g, %g, %g, %g ]\n", l, t, r, b);
    return text;
}

std::string frameText(float l, float t, float r, float b)
{
    return "Frame\n{\nMaterial = 0\n" + rect(l, t, r, b) + "}\n";
}

std::string sub(const std::string& name, const std::string& frames)
{
    return "SubAnim " + name + "\n{\n" + frames + "}\n";
}

// Cell (column, row) of the panel image, 10 of its 40 pixels a side.
std::string cell(const char* name, int column, int row)
{
    // Cell (1, 1) becomes 0.25, 0.25, 0.5, 0.5, which is texels 10 to 19 each way and so includes
    // the transparent one.
    return sub(name, frameText(column * 0.25f, row * 0.25f, (column + 1) * 0.25f, (row + 1) * 0.25f));
}

}  // namespace

void SpriteWidgetTest::SetUp()
{
    ControlTest::SetUp();
    // A failed ASSERT in the base only returns from the base's own SetUp, so it has to be asked
    // for here.
    if (HasFatalFailure())
        return;
    RecordingDriver::get().imageTextures = true;
    uiBackground::s_installHooks();
    const std::string sheet = writeFile("sheet.tga", tga(64, 16, [](int x, int) { return x >= 4 && x < 8 ? 0 : 255; }));
    const std::string panel =
        writeFile("panel.tga", tga(40, 40, [](int x, int y) { return x == 15 && y == 15 ? 0 : 255; }));
    std::string idle, blink, run;
    // An eighth of 64 pixels is 8, so the five frames end at x = 40, where the first Blink frame
    // starts (0.625 * 64).
    for (int i = 0; i < 5; ++i)
        idle += frameText(i * 0.125f, 0, (i + 1) * 0.125f, 1);
    blink = frameText(0.625f, 0, 0.75f, 0.5f) + frameText(0.75f, 0, 0.875f, 0.5f);
    for (int i = 0; i < 4; ++i)
        run += frameText(i * 0.25f, 0.5f, (i + 1) * 0.25f, 1);
    m_sheet = writeFile("sheet.spr",
        "Material_0 = ~" + sheet + "\nAnim Idle\n{\n" + sub("Walk", idle) + sub("Blink", blink) + "}\nAnim Run\n{\n" +
            sub("Dash", run) + "}\n");
    const char* names[9] = {"TopLeft", "Top", "TopRight", "Left", "Center", "Right", "BotLeft", "Bot", "BotRight"};
    std::string nine;
    // Column and row follow from the index: i = 5, "Right", is column 2, row 1.
    for (int i = 0; i < 9; ++i)
        nine += cell(names[i], i % 3, i / 3);
    // The strip uses the fourth row and the fourth column of cells, which the nine pieces leave
    // free.
    const std::string strip = sub("Left", frameText(0, 0.75f, 0.5f, 1)) + sub("Center", frameText(0.75f, 0, 1, 0.25f)) +
        sub("Right", frameText(0.5f, 0.75f, 1, 1));
    m_panel = writeFile("panel.spr",
        "Material_0 = ~" + panel + "\nAnim Nine\n{\n" + nine + "}\nAnim Strip\n{\n" + strip +
            "}\nAnim CenterOnly\n{\n" + cell("Center", 1, 1) + "}\nAnim Plain\n{\n" + cell("Fill", 1, 1) + "}\n");
    m_buttons = writeFile("buttons.spr",
        "Material_0 = ~" + sheet + "\nAnim Controller\n{\n" + sub("A", frameText(0, 0, 0.125f, 1)) +
            sub("DPad_Up", frameText(0.125f, 0, 0.25f, 1)) + "}\nAnim Keyboard\n{\n" +
            sub("Space", frameText(0.25f, 0, 0.5f, 1)) + "}\n");
}

void SpriteWidgetTest::TearDown()
{
    uiFrame::s_setBackgroundHooks(nullptr);
    ControlTest::TearDown();
}

namespace {

void nameWidgets(const Object* object)
{
    if (object->getType()->isA(&uiSprite::s_type) || object->getType()->isA(&uiBackground::s_type)) {
        uiWidget* w = static_cast<uiWidget*>(const_cast<Object*>(object));
        RecordingDriver::get().names[w->getSceneNodeDesc()] = w->getName();
    }
    // The walk goes down through objects of other types too, since a sprite may sit below them.
    for (const ObjectNode* n = object->firstChildNode(); n; n = n->next)
        if (n->child)
            nameWidgets(n->child);
}

}  // namespace

std::string SpriteWidgetTest::drawn()
{
    RecordingDriver& driver = RecordingDriver::get();
    // Named anew on each call, so widgets made since the last one are covered.
    nameWidgets(h);
    // Drops the calls recorded earlier; only this render is reported.
    driver.calls.clear();
    RecordingRenderer renderer;
    RecordingGeometry geometry(&renderer);
    m_gfx->sceneGraph()->render(h->getSceneNode(), &renderer, &geometry);
    std::string out;
    for (const std::string& call : driver.callsWith("draw ")) {
        // "draw K Name" has the kind at 5 and its end at 6, and gives "K:Name". Only the first two
        // spaces split the call, so the rest stays together as the name.
        const size_t kind = call.find(' ') + 1;
        const size_t name = call.find(' ', kind);
        std::string widget = call.substr(name + 1);
        // The suffix is five characters long; a call that holds nothing else keeps it.
        if (widget.size() > 5 && widget.compare(widget.size() - 5, 5, " [vp]") == 0)
            widget.resize(widget.size() - 5);
        out += (out.empty() ? "" : " ") + call.substr(kind, name - kind) + ":" + widget;
    }
    return out;
}
