/*
 * Checks text entries from three sides: keys typed through a keyboard double, text taken over from
 * an on-screen keypad double, and the filters that decide which characters each kind of entry
 * accepts. The fixture shows a dialog with two entries, runs one frame and clears the event trace,
 * so each test starts with nothing reported. Keys edit the text at once, while confirming, losing
 * focus and reading the keypad are checked after a frame().
 */
#include "engine/ui/uitextentry.h"

#include <string>

#include "engine/ui/ios_textentry_config.h"
#include "engine/ui/uientryfilters.h"
#include "engine/ui/uiwidgetkit.h"
#include "tests/engine/ui/uicontrolfixture.h"
#include "tests/engine/ui/uikeyboardfixture.h"
#include "tests/engine/ui/uitextfixture.h"

namespace {

// The platform keypad as a double: what the entry showed and handed over.
struct tsKeypad {
    // Static because the entry calls the keypad through a table of plain functions, which have no
    // object to keep state in. The fixture resets text and shown before each test, since they
    // outlive it.
    static std::string text;
    static int shown;
    static unsigned maxLength;
    static Object* settings;
    static const uiTextEntry::Keypad services;
};
std::string tsKeypad::text;
int tsKeypad::shown = 0;
unsigned tsKeypad::maxLength = 0;
Object* tsKeypad::settings = nullptr;
// Lambdas without captures turn into the plain function pointers the table needs. The last one
// returns the string's own buffer, so its result holds only until text changes.
const uiTextEntry::Keypad tsKeypad::services = {
    [](int show, unsigned maxLength, Object* settings) {
        // Just the latest call is kept: a hide followed by a show leaves 1.
        tsKeypad::shown = show;
        tsKeypad::maxLength = maxLength;
        tsKeypad::settings = settings;
    },
    [](const char* text) { tsKeypad::text = text ? text : ""; },
    []() { return tsKeypad::text.c_str(); },
};

// extra goes inside the entry's braces, for more properties or a child object. The entry covers x
// to x + 200 and 100 to 130 down, so taps at (150, 115) and (450, 115) hit the two entries of the
// fixture.
std::string entryBody(const char* type, const char* name, float x, const std::string& extra = "")
{
    return std::string("   ") + type + " " + name + "\n   {\n      Position = [ " + std::to_string(x) +
        ", 100.0, 0.0 ]\n      Width = 200.0\n      Height = 30.0\n" + extra + "   }\n";
}

// A dialog with a plain entry "Name" at (100, 100), a name entry "Player"
// at (400, 100) holding eight characters at most, and the keyboard bound
// to whichever entry has focus, as the dialog binds it to the client.
class TextEntryTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        uiWidgetKit::s_installHooks();
        // Installed before the dialog is shown, so no entry ever meets the real keypad.
        uiTextEntry::s_setKeypad(&tsKeypad::services);
        tsKeypad::text.clear();
        tsKeypad::shown = 0;
        dialog = showDialog("D",
            entryBody("uiTextEntry", "Name", 100) +
                entryBody("uiProfileEntry", "Player", 400,
                    "      MaxLength = 8\n      iOS_TextEntry_Config\n      {\n"
                    "         KeyboardType = 4\n      }\n"));
        ASSERT_NE(nullptr, dialog);
        name = find<uiTextEntry>(dialog, "Name");
        player = find<uiTextEntry>(dialog, "Player");
        ASSERT_TRUE(name && player);
        frame();
        // Drops the events that showing the dialog caused.
        takeControlTrace();
    }
    void TearDown() override
    {
        // Unset again, so that later tests do not reach this double.
        uiTextEntry::s_setKeypad(nullptr);
        ControlTest::TearDown();
    }
    // Gives focus without a touch, so what a tap adds, such as selecting the text, does not happen
    // here. The keyboard has to be bound anew for each entry, because it types into the input
    // context it was given last.
    void focus(uiTextEntry* entry)
    {
        entry->setFocus(1);
        keys.bind(entry, entry->getInputContext());
        frame();
    }
    void tap(float x, float y)
    {
        touch->post(1, {{1, 1, x, y}});
        touch->post(2, {{1, 4, x, y}});
        frame();
    }

    uiDialog* dialog = nullptr;
    uiTextEntry* name = nullptr;
    uiTextEntry* player = nullptr;
    tsKeyboard keys;
};

}  // namespace

TEST_F(TextEntryTest, KeysTypeEditAndConfirmOnce)
{
    focus(name);
    keys.type("Zoë ");
    keys.type("x");
    EXPECT_EQ("Zoë x", utf8Of(name->text()));
    keys.tap(tsKeyboard::BACKSPACE);
    // One step passes the space and the next the "ë", though that is two bytes in UTF-8: the caret
    // counts characters. It goes from 4 to 2, and the "!" typed there moves it on to 3.
    keys.tap(tsKeyboard::LEFT);
    keys.tap(tsKeyboard::LEFT);
    keys.type("!");
    EXPECT_EQ("Zo!ë ", utf8Of(name->text())) << "typed at the caret";
    keys.hold(tsKeyboard::SHIFT, 1);
    keys.tap(tsKeyboard::HOME);
    keys.hold(tsKeyboard::SHIFT, 0);
    EXPECT_EQ(1, name->hasSelection());
    EXPECT_EQ(3u, name->anchor());
    EXPECT_EQ(0u, name->caret()) << "Shift+Home selects to the start, plain Home did not run";
    // The selection runs from 0 to 3, so this takes out "Zo!" as a whole.
    keys.tap(tsKeyboard::DELETE);
    EXPECT_EQ("ë ", utf8Of(name->text()));
    keys.tap(tsKeyboard::END);
    keys.tap(tsKeyboard::DELETE);
    EXPECT_EQ("ë ", utf8Of(name->text())) << "Delete at the end does nothing";
    EXPECT_TRUE(takeControlTrace().empty()) << "nothing is reported while typing";

    keys.tap(tsKeyboard::ENTER);
    // Enter confirms, but the focus is given up only as the frame ends, so it is checked after
    // one.
    frame();
    EXPECT_EQ((std::vector<std::string> {"ValueChanged:Name"}), takeControlTrace());
    EXPECT_EQ(0, name->hasFocus()) << "Enter with changes gives up focus at the frame's end";
    EXPECT_EQ(0, name->isModified());
}

TEST_F(TextEntryTest, ConfirmWithoutChangesKeepsFocus)
{
    focus(name);
    keys.tap(tsKeyboard::ENTER);
    frame();
    EXPECT_EQ(1, name->hasFocus());
    EXPECT_TRUE(takeControlTrace().empty());
}

// While keys drive the dialog the field chosen offers its text to be typed
// over, and Enter chooses the next control: given up alone, the focus would
// come straight back to the field, the first control.
TEST_F(TextEntryTest, OnKeysTheTextIsOfferedAndEnterChoosesTheNextControl)
{
    h->setKeysMode(1);
    // Set by code, not typed, so the entry has no changes to confirm; with keys driving, Enter
    // moves on all the same.
    name->setTextUtf8("ABC");
    focus(name);
    EXPECT_EQ(1, name->hasSelection());
    EXPECT_EQ(0u, name->anchor());
    EXPECT_EQ(3u, name->caret());
    keys.tap(tsKeyboard::ENTER);
    frame();
    EXPECT_EQ(0, name->hasFocus());
    EXPECT_EQ(1, player->hasFocus());

    h->setKeysMode(0);
    // Enter left the focus on the other entry; it is taken away there before the pointer case
    // begins.
    player->setFocus(0);
    focus(name);
    EXPECT_EQ(0, name->hasSelection()) << "a click selects, as the keypad test shows; focus alone does not";
    keys.tap(tsKeyboard::ENTER);
    frame();
    EXPECT_EQ(1, name->hasFocus()) << "on a pointer, Enter without changes keeps the field";
}

TEST_F(TextEntryTest, ANameEntryRefusesOtherCharactersAndStopsAtItsLength)
{
    focus(player);
    // "_", "é" and "-" are dropped one by one and the rest goes in, which makes seven characters.
    keys.type("Ann_é 2-Bo");
    EXPECT_EQ("Ann 2Bo", utf8Of(player->text()));
    // The "b" takes the eighth place, and "X" and "Y" find none.
    keys.type("bXY");
    EXPECT_EQ("Ann 2Bob", utf8Of(player->text())) << "eight characters at most";
    // Text set by code is cut to the same length: six letters, the space and the "c".
    player->setTextUtf8("Twelve chars");
    EXPECT_EQ("Twelve c", utf8Of(player->text()));
}

TEST_F(TextEntryTest, TheKeypadIsShownWithTheTextAndItsTypingIsTakenOver)
{
    name->setTextUtf8("ABC");
    tap(150, 115);
    ASSERT_EQ(1, name->hasFocus()) << "a tap on the entry gives it focus";
    EXPECT_EQ(1, tsKeypad::shown);
    EXPECT_EQ("ABC", tsKeypad::text);
    EXPECT_EQ(nullptr, tsKeypad::settings) << "no settings child";

    EXPECT_EQ(0u, name->anchor()) << "the tap that gives the focus selects the whole text";
    EXPECT_EQ(3u, name->caret());

    // Writing to the double stands for the user's typing. The entry notices only in the next
    // frame, when it compares the keypad's text with its own.
    tsKeypad::text = "abc";
    frame();
    EXPECT_EQ("ABC", utf8Of(name->text())) << "a change of case alone is not taken over";
    // The keypad has one character more than before, the "D". As the whole text is selected, that
    // character replaces it, and the result is written back so both sides agree again.
    tsKeypad::text = "ABCD";
    frame();
    EXPECT_EQ("D", utf8Of(name->text())) << "typing replaces the text given in advance";
    EXPECT_EQ("D", tsKeypad::text);
    tsKeypad::text = "DE";
    frame();
    EXPECT_EQ("DE", utf8Of(name->text())) << "then it goes on at the end";
    // Erasing over a selection takes the selected part.
    name->selectAll();
    // Shorter than "DE", so it counts as erasing; with everything selected nothing is left, not
    // even the "D" the keypad still shows.
    tsKeypad::text = "D";
    frame();
    EXPECT_EQ("", utf8Of(name->text()));
    // Several characters can arrive between two frames and are all taken.
    tsKeypad::text = "ABCD";
    frame();
    EXPECT_EQ("ABCD", utf8Of(name->text()));

    tap(450, 115);
    EXPECT_EQ(0, name->hasFocus()) << "another entry takes the focus";
    // Losing the focus confirms what the keypad changed, and reports it once.
    EXPECT_EQ((std::vector<std::string> {"ValueChanged:Name"}), takeControlTrace());
    ASSERT_EQ(1, player->hasFocus());
    EXPECT_EQ(1, tsKeypad::shown) << "hidden for the old entry, shown for the new";
    // The settings are the entry's own child object, handed over with its length limit; the plain
    // entry had none to give.
    ASSERT_NE(nullptr, tsKeypad::settings);
    EXPECT_EQ(&iOS_TextEntry_Config::s_type, tsKeypad::settings->getType());
    EXPECT_EQ(8u, tsKeypad::maxLength);
}

TEST_F(TextEntryTest, CaretMovesCollapseASelectionToItsEnds)
{
    name->setTextUtf8("abcdefgh");
    focus(name);
    // The selection made below runs from 2 to 6 with the caret at 6. A caret that simply moved on
    // would stop at 5 or 7; the right answers are the two ends.
    const struct {
        int key;
        uint32_t caret;
    } cases[] = {{tsKeyboard::LEFT, 2}, {tsKeyboard::RIGHT, 6}};
    for (const auto& c : cases) {
        // Starts each round from 0, wherever the last one left the caret.
        keys.tap(tsKeyboard::HOME);
        keys.tap(tsKeyboard::RIGHT);
        keys.tap(tsKeyboard::RIGHT);
        keys.hold(tsKeyboard::SHIFT, 1);
        for (int i = 0; i < 4; ++i)
            keys.tap(tsKeyboard::RIGHT);
        keys.hold(tsKeyboard::SHIFT, 0);
        ASSERT_EQ(1, name->hasSelection());
        keys.tap(c.key);
        EXPECT_EQ(c.caret, name->caret()) << "key " << c.key;
        EXPECT_EQ(0, name->hasSelection());
    }
    keys.tap(tsKeyboard::HOME);
    keys.tap(tsKeyboard::BACKSPACE);
    EXPECT_EQ("abcdefgh", utf8Of(name->text())) << "Backspace at the start does nothing";
}

TEST_F(TextEntryTest, EscapedTextKeepsControlCharactersAsSequences)
{
    // The second dialog holds the escaping entry; the fixture's own entry stays in use as the
    // plain counterpart.
    uiDialog* other = showDialog("E", entryBody("uiTextEntry", "Raw", 100, "      Escape = true\n"));
    ASSERT_NE(nullptr, other);
    uiTextEntry* raw = find<uiTextEntry>(other, "Raw");
    ASSERT_NE(nullptr, raw);
    // The line break, the quote and the backslash each become two characters, so six turn into
    // nine.
    raw->setTextUtf8("a\nb\"c\\");
    EXPECT_EQ("a\\nb\\\"c\\\\", utf8Of(raw->text()));
    name->setTextUtf8("a\nb");
    EXPECT_EQ("a\nb", utf8Of(name->text())) << "without Escape the text stays as it is";
}

// Needs no dialog: each entry is made by itself and asked whether it would take one character at
// its caret. What counts is the text that would result, so the same character can be refused
// beside the old text and accepted over a selection. A "7" before "-1.5" would put a digit ahead
// of the sign, but over the selected text it leaves just "7". A "." in "15" at caret 1 gives
// "1.5", while a second point is refused.
TEST(EntryFilters, EachEntryTakesOnlyItsCharacters)
{
    struct Case {
        const objType* type;
        const char* text;
        int caret;  // -1: the whole text selected
        uint32_t c;
        bool accepted;
    } cases[] = {
        {&uiFloatEntry::s_type, "-1.5", 0, '7', false},
        {&uiFloatEntry::s_type, "-1.5", 0, '-', false},
        {&uiFloatEntry::s_type, "-1.5", -1, '7', true},
        {&uiFloatEntry::s_type, "-1.5", -1, '-', true},
        {&uiFloatEntry::s_type, "1.5", 3, '.', false},
        {&uiFloatEntry::s_type, "1.5", -1, '.', true},
        {&uiFloatEntry::s_type, "15", 1, '.', true},
        {&uiFloatEntry::s_type, "15", 1, 'e', false},
        {&uiIntegerEntry::s_type, "12", 0, '-', true},
        {&uiIntegerEntry::s_type, "12", 1, '-', false},
        {&uiIntegerEntry::s_type, "12", 2, '.', false},
        {&uiIntegerEntry::s_type, "12", 2, 0x663, false},  // an Arabic-Indic digit
        {&uiProfileEntry::s_type, "", 0, 'Q', true},
        {&uiProfileEntry::s_type, "", 0, ' ', true},
        {&uiProfileEntry::s_type, "", 0, '7', true},
        {&uiProfileEntry::s_type, "", 0, '_', false},
        {&uiProfileEntry::s_type, "", 0, 0xE9, false},
    };
    for (const Case& c : cases) {
        // Made through the type's own factory, so a single loop serves all the classes; each entry
        // is deleted at the end of its round.
        uiTextEntry* entry = static_cast<uiTextEntry*>(c.type->createFunc()());
        entry->setTextUtf8(c.text);
        if (c.caret < 0) {
            // The argument says whether the move extends the selection: from the start with 0,
            // then to the end with 1, selects everything.
            entry->caretHome(0);
            entry->caretToEnd(1);
        } else {
            // Goes to the start first, so the count does not depend on where setting the text left
            // the caret.
            entry->caretHome(0);
            for (int i = 0; i < c.caret; ++i)
                entry->caretRight(0);
        }
        // The character is an unsigned number, so a failure prints its code: "7" shows as 55.
        EXPECT_EQ(c.accepted, entry->acceptChar(c.c))
            << c.type->name() << " \"" << c.text << "\" caret " << c.caret << " char " << c.c;
        delete entry;
    }
}
