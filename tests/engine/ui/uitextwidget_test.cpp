/*
 * Covers what a text widget shows rather than where: translated keys and variables, formatted and
 * raw texts, the reuse of its buffers, and its answer to broken UTF-8, a font that cannot be made
 * or no text at all. Tests that need the string table use UiTextStringsTest, the others
 * UiTextTest. A widget keeps the source set by its Text property apart from the text on display,
 * and several tests check that pair.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/ui/uilist.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/ui/uitextfixture.h"

namespace {

const uint32_t* wide(const char32_t* text)
{
    // The literals are char32_t and the widget takes uint32_t; both hold one code point per
    // element.
    return reinterpret_cast<const uint32_t*>(text);
}

}  // namespace

TEST_F(UiTextStringsTest, DialogFilesShowTheTranslationsOfTheirKeysAndVariables)
{
    // Only "Key" has a font. The others must still resolve and count their characters, since
    // translation does not depend on one.
    const std::string ui = writeFile("dialog.ui",
        "uiContainer Dialog\n{\n"
        "   uiTextWidget Key\n   {\n      Font = ~" +
            m_fontPath +
            "\n      Text = \"PLAY\"\n   }\n"
            "   uiTextWidget Var\n   {\n      Text = \"T(  Title )\"\n   }\n"
            "   uiTextWidget Short\n   {\n      Text = \"T()\"\n   }\n"
            "   uiTextWidget Spaced\n   {\n      Text = \"T( )\"\n   }\n"
            "   uiTextWidget NoVar\n   {\n      Text = \"T(Nothing)\"\n   }\n"
            "   uiTextWidget Unknown\n   {\n      Text = \"NOPE\"\n   }\n"
            "   uiTextWidget Centre\n   {\n      Justify = center\n      Layered = true\n   }\n"
            "   uiTextWidget Odd\n   {\n      Justify = SIDEWAYS\n      Anim = \"Small\"\n   }\n}\n");
    // Created before load(), because the messages checked below are logged while the file is read.
    LogCapture log;
    Object* dialog = load(ui);
    ASSERT_NE(nullptr, dialog);
    // "T(  Title )" takes two steps: the name is trimmed to Title, whose value "PLAY" is then
    // looked up as a key and gives "Play". A missing variable shows nothing, while a missing key
    // shows itself.
    const struct {
        const char* name;
        const char* shown;
        const char* source;
    } cases[] = {
        {"Key", "Play", "PLAY"},
        {"Var", "Play", "T(  Title )"},
        {"Short", "T()", "T()"},  // too short to name a variable: an unknown key
        {"Spaced", "", "T( )"},
        {"NoVar", "", "T(Nothing)"},
        {"Unknown", "NOPE", "NOPE"},
    };
    for (const auto& c : cases) {
        uiTextWidget* w = find<uiTextWidget>(dialog, c.name);
        ASSERT_NE(nullptr, w) << c.name;
        EXPECT_EQ(c.shown, utf8Of(w->displayText())) << c.name;
        // strlen() can stand for the character count because every expected text is plain ASCII.
        EXPECT_EQ(static_cast<int32_t>(strlen(c.shown)), w->glyphCount()) << c.name;
        EXPECT_EQ(c.source, utf8Of(w->sourceText())) << c.name;
    }
    EXPECT_NE(std::string::npos, log.plain.find("StringTable::translate( NOPE ): Value not found."));
    EXPECT_NE(std::string::npos, log.plain.find("StringTable::translateVariable( Nothing ): Variable not found."));
    EXPECT_EQ(std::string::npos, log.plain.find("translateVariable(  )")) << "an empty name reads nothing";

    uiTextWidget* key = find<uiTextWidget>(dialog, "Key");
    EXPECT_NE(-1, key->fontRef().font);
    EXPECT_EQ(UI_ANCHOR_LEFT, key->justify());
    EXPECT_EQ(UI_ANCHOR_CENTER, find<uiTextWidget>(dialog, "Centre")->justify());
    EXPECT_EQ(2, find<uiTextWidget>(dialog, "Centre")->passCount());
    EXPECT_EQ(UI_ANCHOR_LEFT, find<uiTextWidget>(dialog, "Odd")->justify()) << "an unknown word keeps the value";
    EXPECT_NE(std::string::npos, log.plain.find("Unknown AnchorHorz value: SIDEWAYS!"));

    // The file keeps the keys, not what is shown.
    const std::string saved = m_dir + "/saved.ui";
    // Saving the translation instead of the key would tie the file to the language that was loaded
    // at the time.
    ASSERT_EQ(1, Object::save(dialog, saved.c_str(), 1, 0));
    const std::string text = readFile(saved);
    EXPECT_NE(std::string::npos, text.find("\"PLAY\"")) << text;
    EXPECT_EQ(std::string::npos, text.find("\"Play\"")) << text;
    EXPECT_NE(std::string::npos, text.find("CENTER")) << text;
    EXPECT_NE(std::string::npos, text.find("Small")) << text;
    static_cast<uiWidget*>(dialog)->destroy();
}

TEST_F(UiTextStringsTest, GameCodeShowsKeysFormatsAndTextsAsGiven)
{
    uiTextWidget* w = makeText("T");
    w->setTranslatedText("SCORE");
    EXPECT_EQ("Score", utf8Of(w->displayText()));
    EXPECT_EQ(nullptr, w->sourceText()) << "only the Text property sets the source";
    w->setTranslatedText("EURO");
    EXPECT_EQ("\xE2\x82\xAC"
              "5",
        utf8Of(w->displayText()));

    w->setTextf("%s %d", "Level", 7);
    EXPECT_EQ("Level 7", utf8Of(w->displayText()));
    const std::string longText(300, 'x');
    w->setTextf("%s", longText.c_str());
    EXPECT_EQ(258, w->glyphCount()) << "cut to the formatting buffer";
    w->setTextfW(wide(U"%d \u20AC %s"), 12, "left");
    EXPECT_EQ("12 \xE2\x82\xAC left", utf8Of(w->displayText()));
    // Each euro sign takes 3 bytes in UTF-8. 86 of them need 258 bytes and a terminator; one more
    // would need 261 and no longer fit in 260.
    std::u32string wideFormat(400, U'\u20AC');
    w->setTextfW(wide(wideFormat.c_str()));
    EXPECT_EQ(86, w->glyphCount()) << "as many 3-byte characters as fit in 260 bytes with the terminator";

    // The same text again is not laid out again; another one is.
    settle();
    w->showTextUtf8("AB");
    settle();
    // Rendering clears the relayout flag, so any later 1 comes from the calls that follow.
    render();
    ASSERT_EQ(0, w->textNode()->relayout);
    w->showTextUtf8("AB");
    w->showText(wide(U"AB"));
    EXPECT_EQ(0, w->textNode()->relayout) << "an equal text is left alone";
    w->showTextUtf8("BA");
    EXPECT_EQ(1, w->textNode()->relayout);
    // Read without another settle(): the positions are already those of "BA", with A after the 20
    // units of B.
    EXPECT_EQ(20.0f, w->glyphs()[1].x);

    // Null and empty texts show nothing.
    w->setTranslatedText(nullptr);
    EXPECT_EQ(0, w->glyphCount());
    w->setTextf(nullptr);
    w->setTextfW(nullptr);
    EXPECT_EQ(0, w->glyphCount()) << "a null format changes nothing";
    // Unlike setTranslatedText(), setText() also stores the source, so null has to clear both the
    // display and the source.
    w->setText(wide(U"PLAY"));
    EXPECT_EQ("Play", utf8Of(w->displayText()));
    w->setText(nullptr);
    EXPECT_EQ(0, w->glyphCount());
    EXPECT_EQ(nullptr, w->sourceText());
}

TEST_F(UiTextTest, BuffersGrowOnlyAndALaterLayerHasRoomForTheLongestText)
{
    uiTextWidget* w = makeText("T");
    settle();
    w->showText(wide(U"ABABABABAB"));
    const gfxGlyphRecord* store = w->glyphs();
    const uint32_t* display = w->displayText();
    // Ten characters and the terminator. The capacity is counted for one pass: it stays 11 with
    // the layer on, when the same text fills 20 records.
    EXPECT_EQ(11u, w->capacity());
    w->showText(wide(U"AB"));
    EXPECT_EQ(store, w->glyphs()) << "a shorter text reuses the store";
    EXPECT_EQ(display, w->displayText());
    EXPECT_EQ(11u, w->capacity());

    w->setLayered(true);
    EXPECT_EQ(2, w->passCount());
    // Both passes of the longest text fit without growing (ASan checks the writes).
    w->showText(wide(U"BABABABABA"));
    EXPECT_EQ(11u, w->capacity());
    settle();
    // Records 9 and 19 are the last character in each pass. It stands after four pairs of 30 and
    // one B of 20, at 140.
    EXPECT_EQ(w->glyphs()[9].x, w->glyphs()[19].x) << "no offset: the passes coincide";
    EXPECT_EQ(140.0f, w->glyphs()[19].x);

    // A text shown from the widget's own buffer survives the resize.
    w->showText(wide(U"AB"));
    // The source lies inside the buffer that is about to be written, so the widget must not
    // overwrite or release it before it has been read.
    w->showText(w->displayText() + 1);
    EXPECT_EQ("B", utf8Of(w->displayText()));
}

TEST_F(UiTextTest, InvalidUtf8UnknownFontsAndEmptyTextsStayInBounds)
{
    uiTextWidget* w = makeText("T");
    // Exactly sized: a sequence cut short by the terminator must not read past it.
    const struct {
        const char* bytes;
        size_t size;
        std::vector<uint32_t> shown;
    } cases[] = {
        {"A\xE2", 3, {'A', 0x02}},
        {"\xFC", 2, {0}},
        {"\xC3\xA9", 3, {0xE9}},
        {"\xF0\x9F\x98\x80"
         "B",
            6, {0x1F600, 'B'}},
        {"\x80Z", 3, {0, 'Z'}},
    };
    for (const auto& c : cases) {
        char* bytes = static_cast<char*>(malloc(c.size));
        memcpy(bytes, c.bytes, c.size);
        w->showTextUtf8(bytes);
        // Freed before anything is compared, so the widget has to hold its own decoded copy.
        free(bytes);
        ASSERT_EQ(static_cast<int32_t>(c.shown.size()), w->glyphCount()) << c.bytes;
        for (size_t i = 0; i < c.shown.size(); ++i)
            EXPECT_EQ(c.shown[i], w->displayText()[i]) << c.bytes << " at " << i;
        EXPECT_EQ(0u, w->displayText()[c.shown.size()]);
    }
    settle();
    render();

    // A font that cannot be made: a warning, no font, nothing laid out or drawn.
    LogCapture log;
    int32_t missing = -1;
    // Registering a path gives an id whether or not the file exists; the failure shows only when
    // the font is made.
    File::registerPath((m_dir + "/missing.font").c_str(), &missing);
    // Made without the test font, so -1 below means that no font was ever set.
    uiTextWidget* lost = makeText("Lost", false);
    lost->setFontName(missing);
    EXPECT_NE(std::string::npos,
        log.plain.find("uiTextWidget::setFontName(" + m_dir + "/missing.font): Failed to create font."))
        << log.plain;
    EXPECT_EQ(-1, lost->fontRef().font);
    lost->showText(wide(U"AB"));
    settle();
    render();
    EXPECT_EQ(0.0f, lost->maxLineWidth());
    EXPECT_FALSE(uiRectValid(lost->bounds()));
    EXPECT_EQ("glyphs=0 lines=0 runs=", runsOf(lost->textNode()));

    // No text at all: nothing to lay out, nothing drawn.
    uiTextWidget* empty = makeText("Empty");
    settle();
    render();
    EXPECT_EQ(0, empty->glyphCount());
    EXPECT_EQ(nullptr, empty->glyphs());
}

// A list item's text is data, a name or a size: a name that happens to be a
// key is not translated, and no "Value not found" is logged for a real one.
TEST_F(UiTextStringsTest, AListShowsItsItemsTextsAsGiven)
{
    // Has to exist before the items are added, as a failed lookup would be logged at that moment.
    LogCapture log;
    uiList* list = new uiList();
    m_root->addChild(list, nullptr);
    // "PLAY" is a key in the table and would turn into "Play" if the list translated it. The other
    // two are not keys and would each log a failed lookup.
    for (const char* given : {"PLAY", "Zed", "1024x768"}) {
        uiListItem* item = list->addItemUtf8(given, 0, nullptr);
        ASSERT_NE(nullptr, item);
        uiTextWidget* label = nullptr;
        // The item's label is found by its type, so the test does not depend on its name or its
        // place among the children.
        for (const ObjectNode* n = item->firstChildNode(); n && !label; n = n->next)
            if (n->child->getType()->isA(&uiTextWidget::s_type))
                label = static_cast<uiTextWidget*>(n->child);
        ASSERT_NE(nullptr, label);
        EXPECT_EQ(given, utf8Of(label->displayText()));
    }
    EXPECT_EQ(std::string::npos, log.plain.find("Value not found")) << log.plain;
}
