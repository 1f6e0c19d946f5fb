/*
 * Edits one line of 32-bit text and shows the part that fits, the window from m_windowStart up to
 * but not including m_windowEnd. While m_selecting is set, the selection lies between m_anchor and
 * m_caret. Key and mouse callbacks change the text or these positions and mark RELAYOUT;
 * postUpdate then fits the window, places the caret and carries out postponed changes of focus. A
 * keypad service, if set, holds its own copy of the text: preUpdate takes over what differs there,
 * and edited sends local edits back.
 */
#include "engine/ui/uitextentry.h"

#include <cstring>
#include <strings.h>

#include "engine/common/str.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxsprite.h"
#include "engine/input/inpcontext.h"
#include "engine/runtime/engine.h"
#include "engine/ui/uicontrolreport.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiprimarytouch.h"
#include "engine/ui/uisprite.h"
#include "engine/ui/uitextwidget.h"

namespace {

const float kBlinkPeriod = 0.5f;
// While a drag is held beyond an edge, the caret moves on by one character after each such period.
const float kAutoScrollPeriod = 0.125f;
const uint32_t kCaretText[2] = {'|', 0};
const uint32_t kEmpty[1] = {0};

// Null when there is no keypad. Just the pointer is kept, so the object must outlive its use here.
const uiTextEntry::Keypad* s_keypadServices = nullptr;

// Each context is built with its declaring function, which in turn uses the context, so the
// functions are announced first.
void declareFocusContext();
void declareCursorContext();
inpContext s_focusContext(0, "uiTextEntry", nullptr, declareFocusContext);
inpContext s_cursorContext(0, "uiTextEntry_Cursor", nullptr, declareCursorContext);

void declareFocusContext()
{
    inpContext* c = &s_focusContext;
    inpContext::addChar(c, "Char", "Character Entry", uiTextEntry::s_onChar, "Keyboard.Char", 1);
    inpContext::addAction(c, "Backspace", "Backspace", uiTextEntry::s_onBackspace, "Keyboard.Backspace", 3);
    inpContext::addAction(c, "Delete", "Delete", uiTextEntry::s_onDelete, "Keyboard.Delete", 3);
    inpContext::addAction(c, "CaretLeft", "Move Caret Left", uiTextEntry::s_onCaretLeft, "Keyboard.Left", 3);
    inpContext::addAction(c, "CaretRight", "Move Caret Right", uiTextEntry::s_onCaretRight, "Keyboard.Right", 3);
    inpContext::addAction(c, "CaretHome", "Move Caret Home", uiTextEntry::s_onCaretHome, "Keyboard.Home", 3);
    inpContext::addAction(c, "CaretEnd", "Move Caret End", uiTextEntry::s_onCaretEnd, "Keyboard.End", 3);
    inpContext::addAction(
        c, "SelectLeft", "Move Selection Left", uiTextEntry::s_onSelectLeft, "Keyboard.Shift+Keyboard.Left", 3);
    inpContext::addAction(
        c, "SelectRight", "Move Selection Right", uiTextEntry::s_onSelectRight, "Keyboard.Shift+Keyboard.Right", 3);
    inpContext::addAction(
        c, "SelectHome", "Move Selection Home", uiTextEntry::s_onSelectHome, "Keyboard.Shift+Keyboard.Home", 3);
    inpContext::addAction(
        c, "SelectEnd", "Move Selection End", uiTextEntry::s_onSelectEnd, "Keyboard.Shift+Keyboard.End", 3);
    inpContext::addAction(c, "Confirm", "Confirm", uiTextEntry::s_onConfirm, "Keyboard.Enter", 1);
}

void declareCursorContext()
{
    inpContext* c = &s_cursorContext;
    // The same button is bound twice: plain it sets the caret, with Shift it extends the
    // selection.
    inpContext::addAction(c, "Pressed", "Button Pressed", uiTextEntry::s_onPressed, "Mouse.ButtonLeft", 1);
    inpContext::addAction(
        c, "CursorSelect", "Cursor Select", uiTextEntry::s_onCursorSelect, "Keyboard.Shift+Mouse.ButtonLeft", 1);
    inpContext::addAxis(c, "Move", "Cursor Move", uiTextEntry::s_onMove, "Mouse.Axis", 1);
}

uiTextEntry* entryOf(inpListener* listener)
{
    // The cast is unchecked and relies on the listener being a uiTextEntry, which holds for the
    // contexts this class hands out.
    return listener ? static_cast<uiTextEntry*>(static_cast<Object*>(listener)) : nullptr;
}

uint32_t wideLength(const uint32_t* text)
{
    return text ? static_cast<uint32_t>(strLengthWide(text)) : 0;
}

// Control characters, quotes and backslashes as backslash sequences.
uint32_t* escapeCopy(const uint32_t* text)
{
    // Indexed by character code minus 7: a line feed is 10, so index 3 gives 'n'.
    static const char kLetters[] = "abtnvfr";
    const uint32_t n = wideLength(text);
    // Room for each character to double, plus the terminator: 3 characters need 7 elements of 4
    // bytes. The caller owns the block.
    uint32_t* out = static_cast<uint32_t*>(memAlloc(MEM_OBJECT, (2 * static_cast<size_t>(n) + 1) * 4));
    uint32_t* p = out;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = text[i];
        if (c >= 7 && c <= 13) {
            *p++ = '\\';
            *p++ = static_cast<uint32_t>(kLetters[c - 7]);
        } else {
            if (c == '"' || c == '\'' || c == '\\')
                *p++ = '\\';
            *p++ = c;
        }
    }
    *p = 0;
    return out;
}

// The editing keys act on press only.
template <void (uiTextEntry::*F)()> int onPress(inpListener* listener, int value)
{
    uiTextEntry* entry = entryOf(listener);
    if (!entry)
        return 0;
    if (value)
        (entry->*F)();
    // A release does nothing but still counts as handled.
    return 1;
}

// For the caret moves: EXTEND is 1 when the move grows the selection and 0 when it drops it.
template <void (uiTextEntry::*F)(int), int EXTEND> int onPress(inpListener* listener, int value)
{
    uiTextEntry* entry = entryOf(listener);
    if (!entry)
        return 0;
    if (value)
        (entry->*F)(EXTEND);
    return 1;
}

}  // namespace

void uiTextEntryDeclare(objType* t)
{
    t->addText("Text", OBJ_OFFSET(uiTextEntry, m_text), 0, nullptr, objSetter<&uiTextEntry::setTextProperty>);
    t->addBool("Escape", OBJ_OFFSET(uiTextEntry, m_escape), false);
    // Zero means no limit. Escape and MaxLength have no setter: they act on the next text set, and
    // the limit also on the next character typed, not on the text already there.
    t->addUInt("MaxLength", OBJ_OFFSET(uiTextEntry, m_maxLength), 0);
}

objType uiTextEntry::s_type("uiTextEntry", &uiControl::s_type, objCreate<uiTextEntry>, uiTextEntryDeclare);

void uiTextEntry::s_setKeypad(const Keypad* keypad)
{
    s_keypadServices = keypad;
}

const uiTextEntry::Keypad* uiTextEntry::s_keypad()
{
    return s_keypadServices;
}

uiTextEntry::uiTextEntry()
    : m_text(nullptr),
      m_escape(false),
      m_maxLength(0),
      m_textWidget(nullptr),
      m_caretWidget(nullptr),
      m_highlight(nullptr),
      m_cursorX(0),
      m_bits(0),
      m_caret(0),
      m_blink(0),
      m_dragging(false),
      m_autoScroll(0),
      m_selecting(false),
      m_anchor(0),
      m_windowStart(0),
      m_windowEnd(0)
{
    m_highlight = new uiSprite();
    m_highlight->setName("Highlight");
    m_highlight->setStyle("Highlight");
    uiControl::addChild(m_highlight, nullptr);
    m_textWidget = new uiTextWidget();
    m_textWidget->setName("Text");
    m_textWidget->setStyle("Entry_Text");
    uiControl::addChild(m_textWidget, nullptr);
    m_caretWidget = new uiTextWidget();
    m_caretWidget->setName("Caret");
    m_caretWidget->setStyle("Entry_Caret");
    uiControl::addChild(m_caretWidget, nullptr);
    // A copy of the empty text, since m_text is later given to memFree and the constant must not
    // be.
    m_text = strCopyWide(kEmpty, MEM_OBJECT);
    m_caretWidget->setVisible(0);
}

uiTextEntry::~uiTextEntry()
{
    memFree(MEM_OBJECT, m_text);
}

inpContext* uiTextEntry::getInputContext()
{
    return &s_focusContext;
}

inpContext* uiTextEntry::getHoverInputContext()
{
    return &s_cursorContext;
}

uint32_t uiTextEntry::length() const
{
    return wideLength(m_text);
}

// ---- text ----

int uiTextEntry::setTextProperty(const uint32_t* text)
{
    setText(text);
    return 1;
}

// Takes ownership of the text, which must come from MEM_OBJECT. Null leaves the entry without a
// text, which the other methods treat as empty.
void uiTextEntry::replaceText(uint32_t* text)
{
    // Must be read before the old text is freed. A caret at the end goes to the end of the new
    // text; otherwise it goes to the start.
    const bool atEnd = !m_text || m_caret == length();
    clearSelection();
    memFree(MEM_OBJECT, m_text);
    m_text = nullptr;
    m_caret = m_windowStart = m_windowEnd = 0;
    // A text set from outside is not the user's edit, so it must not be reported as one.
    m_bits = static_cast<uint8_t>((m_bits | RELAYOUT) & ~MODIFIED);
    if (!text)
        return;
    if (m_escape) {
        m_text = escapeCopy(text);
        memFree(MEM_OBJECT, text);
    } else {
        m_text = text;
    }
    uint32_t n = length();
    // The limit counts the escaped text: with a limit of 3, a"b becomes a\"b and is cut to a\".
    if (m_maxLength && n > m_maxLength) {
        m_text[m_maxLength] = 0;
        n = m_maxLength;
    }
    m_caret = atEnd ? n : 0;
    // Widths can be measured once the font is there; until then the window stays empty and the
    // marked relayout fits it later.
    if (m_textWidget && gfxSceneGraph::s_resolveSprite(m_textWidget->fontRef().font))
        updateWindow();
}

void uiTextEntry::setText(const uint32_t* text)
{
    replaceText(text ? strCopyWide(text, MEM_OBJECT) : nullptr);
}

void uiTextEntry::setTextUtf8(const char* text)
{
    uint32_t* wide = nullptr;
    if (text)
        strToUtf32In(&wide, text, MEM_OBJECT);
    replaceText(wide);
}

// The copy is in Main Memory and belongs to the caller; null means there is no text.
uint32_t* uiTextEntry::getText() const
{
    return m_text ? strCopyWide(m_text, MEM_MAIN) : nullptr;
}

// Edits made here go to the shown keypad too, or its next poll would undo them.
void uiTextEntry::edited()
{
    m_bits |= RELAYOUT | MODIFIED;
    // Without the focus the keypad's text is not this entry's and must be left alone.
    if (!hasFocus() || !s_keypadServices)
        return;
    char* utf8 = strToUtf8In(m_text ? m_text : kEmpty, MEM_TEMPORARY);
    s_keypadServices->setText(utf8);
    memFree(MEM_TEMPORARY, utf8);
}

void uiTextEntry::clearText()
{
    clearSelection();
    memFree(MEM_OBJECT, m_text);
    m_text = nullptr;
    m_windowStart = m_windowEnd = 0;
    m_caret = 0;
    edited();
}

bool uiTextEntry::acceptChar(uint32_t c)
{
    const gfxSprite* font = m_textWidget ? gfxSceneGraph::s_resolveSprite(m_textWidget->fontRef().font) : nullptr;
    // With no font assigned any character is accepted. With one assigned but not resolved none is,
    // as it can't be checked.
    if (!font)
        return !m_textWidget || m_textWidget->fontRef().font == -1;
    const int32_t anim = m_textWidget->fontRef().anim;
    const gfx::FontTable* table = (anim >= 0 && anim < font->animCount) ? font->anims[anim].fontTable : nullptr;
    // A font without a character table refuses all characters.
    return table && table->find(c);
}

// ---- editing ----

void uiTextEntry::clearSelection()
{
    // m_anchor keeps its value; the caret moves still read it after this call.
    m_selecting = false;
    if (m_highlight) {
        m_highlight->setVisible(0);
        m_highlight->setSize(0, 0);
    }
}

void uiTextEntry::startSelection()
{
    // A running selection keeps its anchor, so repeated Shift moves grow or shrink it from the
    // same place.
    if (m_selecting)
        return;
    m_selecting = true;
    m_anchor = m_caret;
}

void uiTextEntry::showCaret()
{
    if (m_caretWidget)
        m_caretWidget->setVisible(1);
    // Restarting the period keeps the caret visible while it is being moved.
    m_blink = 0;
    m_bits |= RELAYOUT;
}

// Removes the characters from `from` up to but not including `to`. The caret and the window are
// left to the caller.
void uiTextEntry::removeRange(uint32_t from, uint32_t to)
{
    const uint32_t n = length();
    if (to > n)
        to = n;
    // Also covers a null text, whose length of 0 has pulled `to` down to 0.
    if (from >= to)
        return;
    uint32_t* rebuilt = static_cast<uint32_t*>(memAlloc(MEM_OBJECT, (static_cast<size_t>(n - (to - from)) + 1) * 4));
    memcpy(rebuilt, m_text, static_cast<size_t>(from) * 4);
    // The extra element is the terminator: taking 1 to 3 out of "abcde" copies "a", then "de" and
    // its zero.
    memcpy(rebuilt + from, m_text + to, (static_cast<size_t>(n - to) + 1) * 4);
    memFree(MEM_OBJECT, m_text);
    m_text = rebuilt;
}

// Removes the selected characters; the caret goes to their start.
void uiTextEntry::deleteSelection()
{
    // The caret may be on either side of the anchor, depending on which way the selection was
    // made.
    const uint32_t from = m_caret < m_anchor ? m_caret : m_anchor;
    const uint32_t to = m_caret < m_anchor ? m_anchor : m_caret;
    m_caret = from;
    clearSelection();
    removeRange(from, to);
}

void uiTextEntry::insertChar(uint32_t c)
{
    // Tested before the selection goes, so a refused character does not erase it.
    if (!acceptChar(c))
        return;
    if (m_selecting)
        deleteSelection();
    // Measured after the selection is gone, so a full field can still be typed over.
    const uint32_t n = length();
    if (m_maxLength && n >= m_maxLength)
        return;
    if (m_caret > n)
        m_caret = n;
    uint32_t* grown = static_cast<uint32_t*>(memAlloc(MEM_OBJECT, (static_cast<size_t>(n) + 2) * 4));
    if (m_text)
        memcpy(grown, m_text, static_cast<size_t>(m_caret) * 4);
    grown[m_caret] = c;
    // The tail brings its terminator along; a null text has none, so it is written by hand.
    if (m_text)
        memcpy(grown + m_caret + 1, m_text + m_caret, (static_cast<size_t>(n - m_caret) + 1) * 4);
    else
        grown[m_caret + 1] = 0;
    memFree(MEM_OBJECT, m_text);
    m_text = grown;
    // Moves the caret behind the new character and marks the relayout.
    caretRight(0);
    edited();
}

void uiTextEntry::backspace()
{
    if (m_selecting) {
        deleteSelection();
    } else {
        // Nothing to remove: leaving here keeps the entry from counting as modified.
        if (m_caret == 0 || !m_text)
            return;
        removeRange(m_caret - 1, m_caret);
        caretLeft(0);
    }
    // relayout copies the text up to the window's end, which must not lie behind the shortened
    // text.
    if (length() < m_windowEnd)
        m_windowEnd = length();
    edited();
}

void uiTextEntry::deleteChar()
{
    if (!m_text || !m_text[0])
        return;
    if (m_selecting) {
        deleteSelection();
    } else {
        if (m_caret >= length())
            return;
        // The caret stays where it is and the following text moves up to it.
        removeRange(m_caret, m_caret + 1);
    }
    if (length() < m_windowEnd)
        m_windowEnd = length();
    edited();
}

void uiTextEntry::caretLeft(int extend)
{
    if (extend) {
        startSelection();
    } else if (m_selecting) {
        clearSelection();
        // Without Shift the caret goes to the left edge of the selection. The 1 added is taken off
        // again below: for 2 to 5 the caret becomes 3, then 2. An empty selection moves like a
        // plain caret.
        if (m_caret != m_anchor)
            m_caret = (m_caret < m_anchor ? m_caret : m_anchor) + 1;
    }
    if (m_caret > 0)
        --m_caret;
    showCaret();
}

void uiTextEntry::caretRight(int extend)
{
    if (extend) {
        startSelection();
    } else if (m_selecting) {
        clearSelection();
        if (m_caret != m_anchor) {
            // The mirror of caretLeft: for a selection of 2 to 5 the caret becomes 4, then 5, its
            // right edge.
            const uint32_t larger = m_caret > m_anchor ? m_caret : m_anchor;
            m_caret = larger > 0 ? larger - 1 : 0;
        }
    }
    const uint32_t n = length();
    m_caret = m_caret + 1 < n ? m_caret + 1 : n;
    showCaret();
}

void uiTextEntry::caretHome(int extend)
{
    if (extend)
        startSelection();
    else
        clearSelection();
    m_caret = 0;
    showCaret();
}

void uiTextEntry::caretToEnd(int extend)
{
    if (extend)
        startSelection();
    else
        clearSelection();
    m_caret = length();
    showCaret();
}

void uiTextEntry::caretFromCursor(int extend)
{
    const uint32_t old = m_caret;
    // Before the caret moves, as the anchor is taken from its old place.
    if (extend)
        startSelection();
    float x0 = 0;
    uint32_t found = m_windowEnd;
    for (uint32_t i = m_windowStart; i < m_windowEnd; ++i) {
        const float a = advance(i);
        // The caret goes before the first character whose middle is not left of the cursor. With
        // widths of 10 and the cursor at 14, the first middle, 5, is passed and the second, 15, is
        // not, so the caret goes between the two. Behind the last middle it goes to the window's
        // end.
        if (x0 + a * 0.5f >= m_cursorX) {
            found = i;
            break;
        }
        x0 += a;
    }
    m_caret = found;
    // A drag held beyond an edge finds the same place each time. Once the period has passed, the
    // caret steps one character out of the window, and updateWindow moves the window after it.
    if (extend && m_selecting && m_caret == old && m_autoScroll >= kAutoScrollPeriod) {
        if (m_cursorX < 0 && m_windowStart > 0)
            m_caret = old - 1;
        else if (m_cursorX > x0 && m_windowEnd < length() && m_caret >= m_windowEnd)
            m_caret = old + 1;
        m_autoScroll = 0;
    }
    if (m_caret != old)
        showCaret();
    m_bits |= RELAYOUT;
}

void uiTextEntry::report()
{
    // The focus is given up in the next postUpdate, not while the report runs.
    m_bits |= GIVE_UP_FOCUS;
    uiReportValueChanged(this);
    // Cleared so that a later confirm or loss of focus does not report the same edit twice.
    m_bits &= static_cast<uint8_t>(~MODIFIED);
}

void uiTextEntry::confirm()
{
    // An unchanged text is not reported, and the entry then keeps the focus.
    if (m_bits & MODIFIED)
        report();
}

// ---- focus and polling ----

void uiTextEntry::setFocus(int focus)
{
    // Read before the base call changes it; below it tells gaining or losing the focus from a
    // repeated call.
    const int had = hasFocus();
    uiControl::setFocus(focus);
    if (focus) {
        if (m_caretWidget) {
            float c[4];
            memcpy(c, m_caretWidget->colour(), sizeof(c));
            // getSceneNodeDesc made the caret transparent; the focus makes it opaque again.
            c[3] = 1.0f;
            m_caretWidget->setColour(c);
        }
        m_blink = 0;
        // A release of focus still waiting from an earlier report must not end the new one.
        m_bits &= static_cast<uint8_t>(~GIVE_UP_FOCUS);
        // Chosen by keys, the field offers its text to be typed over, as
        // a click on it does.
        if (!had)
            if (uiHierarchy* hierarchy = getHierarchy())
                if (hierarchy->keysMode())
                    selectAll();
        if (s_keypadServices) {
            Object* settings = nullptr;
            // The first child without a name is passed to the keypad as its settings. The entry's
            // own three children have names and are passed over.
            for (const ObjectNode* n = firstChildNode(); n && !settings; n = n->next)
                if (n->child && !n->child->getName()[0])
                    settings = n->child;
            // The keypad gets the text before it is shown, or the next poll would take over what
            // it held before.
            char* utf8 = strToUtf8In(m_text ? m_text : kEmpty, MEM_TEMPORARY);
            s_keypadServices->setText(utf8);
            memFree(MEM_TEMPORARY, utf8);
            s_keypadServices->show(1, m_maxLength, settings);
        }
        return;
    }
    if (!had)
        return;
    if (m_caretWidget)
        m_caretWidget->setVisible(0);
    clearSelection();
    // Leaving the field reports edits that were not confirmed.
    if (m_bits & MODIFIED)
        report();
    if (s_keypadServices)
        s_keypadServices->show(0, 0, nullptr);
}

int uiTextEntry::preUpdate(float frameTime)
{
    const int result = uiControl::preUpdate(frameTime);
    if (!hasFocus() || !s_keypadServices)
        return result;
    const char* keypad = s_keypadServices->getText();
    if (!keypad)
        return result;
    char* own = strToUtf8In(m_text ? m_text : kEmpty, MEM_TEMPORARY);
    // A change of letter case alone is not taken over.
    const bool same = (!*keypad && !*own) || (*keypad && *own && strcasecmp(keypad, own) == 0);
    memFree(MEM_TEMPORARY, own);
    // The keypad works on its whole text and knows no selection, so a change that fits one is
    // tried first; otherwise its text replaces this one.
    if (!same && !typedOverSelection(keypad)) {
        setTextUtf8(keypad);
        // Set afterwards, because replacing the text clears it.
        m_bits |= MODIFIED;
    }
    return result;
}

void uiTextEntry::selectAll()
{
    clearSelection();
    m_caret = 0;
    // The caret must be at 0 with no selection running, so that the extending move below takes 0
    // as its anchor.
    showCaret();
    caretToEnd(1);
}

// The keypad types at the end of its copy of the text. While a part of the
// text is selected, text added at the end replaces that part and one
// character taken off the end erases it; → 1 when the change was taken so.
int uiTextEntry::typedOverSelection(const char* keypad)
{
    if (!m_selecting || m_caret == m_anchor)
        return 0;
    char* own = strToUtf8In(m_text ? m_text : kEmpty, MEM_TEMPORARY);
    const size_t ownLength = strlen(own);
    const size_t keypadLength = strlen(keypad);
    // Both tests compare the start: against "abc", "abcd" adds "d" and "ab" is an erasure. Any
    // shorter beginning counts as an erasure, and a change in the middle as neither.
    const bool added = keypadLength > ownLength && strncmp(keypad, own, ownLength) == 0;
    const bool erased = keypadLength < ownLength && strncmp(keypad, own, keypadLength) == 0;
    memFree(MEM_TEMPORARY, own);
    if (!added && !erased)
        return 0;
    deleteSelection();
    // With "ab" selected in "abc" and "abcd" on the keypad, the deletion leaves "c" and the "d"
    // goes in at the caret: "dc".
    if (added) {
        uint32_t* typed = nullptr;
        strToUtf32(&typed, keypad + ownLength);
        for (const uint32_t* c = typed; c && *c; ++c)
            insertChar(*c);
        memFree(MEM_MAIN, typed);
    }
    // Sends the result to the keypad even when nothing was inserted, so that the next poll finds
    // both texts equal.
    edited();
    return 1;
}

// ---- layout ----

float uiTextEntry::advance(uint32_t i) const
{
    const gfxSprite* font = m_textWidget ? gfxSceneGraph::s_resolveSprite(m_textWidget->fontRef().font) : nullptr;
    const int32_t anim = font ? m_textWidget->fontRef().anim : -1;
    const gfx::FontTable* table = (anim >= 0 && anim < font->animCount) ? font->anims[anim].fontTable : nullptr;
    // Without a font table each character counts as having no width.
    if (!table || !m_text)
        return 0;
    float a = 0;
    // A character the font lacks takes the advance of the one before it.
    for (uint32_t k = i + 1; k-- > 0;)
        if (const gfxFontChar* entry = table->find(m_text[k])) {
            a = entry->width;
            break;
        }
    // Font units times the text widget's scales, the same factors placeCaret applies to glyph
    // positions.
    return a * m_textWidget->scale()[0] * m_textWidget->sizeScale()[0];
}

float uiTextEntry::caretWidth() const
{
    if (!m_caretWidget)
        return 0;
    const float* b = m_caretWidget->bounds();
    const float w = b[2] > b[0] ? b[2] - b[0] : 0;
    return w * m_caretWidget->scale()[0] * m_caretWidget->sizeScale()[0];
}

void uiTextEntry::updateWindow()
{
    const uint32_t n = length();
    // Two caret widths are kept free of text.
    const float room = m_width - 2 * caretWidth();
    if (m_windowStart > n)
        m_windowStart = n;
    // A caret left of the window pulls the window's start to it.
    if (m_caret < m_windowStart)
        m_windowStart = m_caret;
    if (m_windowStart == m_windowEnd || (m_caret >= m_windowStart && m_caret <= m_windowEnd) ||
        m_caret < m_windowStart) {
        // Fits the end again from a fixed start, as text or width may have changed: with widths of
        // 10 and room for 45, a start of 0 gives an end of 4.
        float sum = 0;
        uint32_t end = m_windowStart;
        while (end < n && sum + advance(end) <= room)
            sum += advance(end++);
        m_windowEnd = end;
    }
    // A caret beyond the end becomes the new end, and the window is filled backwards from it: with
    // the same widths a caret at 7 gives 3 to 7.
    if (m_caret > m_windowEnd) {
        m_windowEnd = m_caret;
        float sum = 0;
        uint32_t start = m_windowEnd;
        while (start > 0 && sum + advance(start - 1) <= room)
            sum += advance(--start);
        m_windowStart = start;
    }
    if (!m_selecting || !m_highlight)
        return;
    const uint32_t lo = m_caret < m_anchor ? m_caret : m_anchor;
    const uint32_t hi = m_caret < m_anchor ? m_anchor : m_caret;
    // Both ends are held inside the window: a selection of 1 to 5 in a window of 3 to 7 is drawn
    // from 3 to 5, so x is 0 and w covers two characters.
    const uint32_t from = lo < m_windowStart ? m_windowStart : (lo > m_windowEnd ? m_windowEnd : lo);
    const uint32_t to = hi > m_windowEnd ? m_windowEnd : (hi < m_windowStart ? m_windowStart : hi);
    float x = 0, w = 0;
    for (uint32_t i = m_windowStart; i < from; ++i)
        x += advance(i);
    for (uint32_t i = from; i < to; ++i)
        w += advance(i);
    const float at[3] = {x, m_highlight->position()[1], m_highlight->position()[2]};
    m_highlight->setPosition(at);
    m_highlight->setSize(w, m_textWidget ? m_textWidget->height() : 0);
    m_highlight->setVisible(1);
}

void uiTextEntry::relayout()
{
    if (!m_textWidget)
        return;
    if (m_text) {
        updateWindow();
        const uint32_t count = m_windowEnd - m_windowStart;
        // The window has no terminator of its own inside m_text, so the text widget is given a
        // terminated copy.
        uint32_t* shown = static_cast<uint32_t*>(memAlloc(MEM_TEMPORARY, (static_cast<size_t>(count) + 1) * 4));
        memcpy(shown, m_text + m_windowStart, static_cast<size_t>(count) * 4);
        shown[count] = 0;
        m_textWidget->showText(shown);
        memFree(MEM_TEMPORARY, shown);
    } else {
        m_textWidget->showText(kEmpty);
    }
    // Done at once, because postUpdate places the caret from the new glyphs right after.
    m_textWidget->layout();
    m_textWidget->fitScale();
    m_textWidget->invalidateBounds();
    m_textWidget->updateLocalMatrix();
}

void uiTextEntry::placeCaret()
{
    if (!m_caretWidget || !m_textWidget)
        return;
    float x = 0;
    // At the window's start x stays 0, as no shown character comes before the caret.
    if (m_caret > m_windowStart && m_caret <= m_windowEnd) {
        // Index of the glyph before the caret, counted from the window: caret 5 in a window from 3
        // gives 1.
        const uint32_t before = m_caret - 1 - m_windowStart;
        const gfxGlyphRecord* glyphs = m_textWidget->glyphs();
        const float s = m_textWidget->scale()[0] * m_textWidget->sizeScale()[0];
        // Without a glyph record for that character, the widths from the window's start are added
        // up instead.
        if (glyphs && static_cast<int32_t>(before) < m_textWidget->glyphCount())
            x = glyphs[before].x * s + advance(m_caret - 1);
        else
            for (uint32_t i = m_windowStart; i < m_caret; ++i)
                x += advance(i);
    }
    const float at[3] = {x - caretWidth() * 0.25f, m_caretWidget->position()[1], m_caretWidget->position()[2]};
    m_caretWidget->setPosition(at);
}

int uiTextEntry::postUpdate(float frameTime)
{
    // Followed on each update, not on mouse moves, so the text goes on scrolling while the mouse
    // is held still.
    if (m_dragging) {
        caretFromCursor(1);
        m_autoScroll += frameTime;
    }
    if (m_state & STATE_BOUNDS_DIRTY)
        m_bits |= RELAYOUT;
    // Remembered, since the bit is cleared before the caret code below needs it.
    const bool relaid = (m_bits & RELAYOUT) != 0;
    if (relaid) {
        relayout();
        m_bits &= static_cast<uint8_t>(~RELAYOUT);
    }
    if (hasFocus() && m_caretWidget) {
        if (m_blink >= kBlinkPeriod) {
            m_caretWidget->setVisible(m_caretWidget->isVisible() ? 0 : 1);
            // Takes off whole periods, so after a long frame the caret changes once and does not
            // flicker to catch up: 1.2 leaves about 0.2.
            while (m_blink >= kBlinkPeriod)
                m_blink -= kBlinkPeriod;
        }
        placeCaret();
        // Not done for mere blinking.
        if (relaid)
            m_caretWidget->ensureVisible();
        m_blink += frameTime;
    }
    // Comes before the focus is given up, since passChoiceOn needs this entry still to be the
    // dialog's focused control. Confirming an edit sets both bits.
    if (m_bits & PASS_CHOICE) {
        m_bits &= static_cast<uint8_t>(~PASS_CHOICE);
        passChoiceOn();
    }
    if (m_bits & GIVE_UP_FOCUS) {
        m_bits &= static_cast<uint8_t>(~GIVE_UP_FOCUS);
        if (hasFocus())
            setFocus(0);
    }
    return uiControl::postUpdate(frameTime);
}

gfxSceneNodeDesc* uiTextEntry::getSceneNodeDesc()
{
    if (m_textWidget)
        m_textWidget->showText(m_text ? m_text : kEmpty);
    if (m_caretWidget) {
        m_caretWidget->showText(kCaretText);
        float c[4];
        memcpy(c, m_caretWidget->colour(), sizeof(c));
        // Transparent until setFocus makes it opaque.
        c[3] = 0.0f;
        m_caretWidget->setColour(c);
    }
    // Starting at the end also makes replaceText keep the caret at the end of later texts.
    m_caret = length();
    m_bits |= RELAYOUT;
    if (m_highlight) {
        m_highlight->setVisible(0);
        m_highlight->setSize(0, 0);
    }
    return uiControl::getSceneNodeDesc();
}

// ---- cursor ----

void uiTextEntry::press(int extend)
{
    // Read before setFocus, which changes the answer.
    const bool focusing = !hasFocus();
    if (focusing)
        setFocus(1);
    setHeld(1);
    m_dragging = true;
    // The click that brings the focus selects the whole text, so typing
    // replaces a text given in advance (a default name).
    if (focusing) {
        selectAll();
        // A drag left running would move the caret to the cursor in the next postUpdate and cut
        // the selection down.
        m_dragging = false;
        return;
    }
    if (extend) {
        // The anchor stays at the old caret or that of the running selection, so Shift extends
        // from there.
        caretFromCursor(1);
        return;
    }
    caretFromCursor(0);
    clearSelection();
    // Starts an empty selection at the new caret, which the drag then extends.
    startSelection();
}

void uiTextEntry::release()
{
    // A click without a drag leaves this empty selection behind; it is dropped.
    if (m_selecting && m_caret == m_anchor)
        clearSelection();
    setHeld(0);
    m_dragging = false;
}

void uiTextEntry::onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event)
{
    inpTouchPoint* touch = uiPrimaryTouch(event);
    // A set flag means the touch has been taken, as it is marked below.
    if (!hierarchy || !touch || touch->flag)
        return;
    if (touch->phase == inpTouchPoint::BEGAN) {
        if (hasFocus()) {
            float x = touch->x, y = touch->y;
            hierarchy->screenToView(&x, &y);
            // Looks for this entry among the focus targets under the touch; a touch elsewhere
            // gives up the focus and is left unflagged for others.
            uiWidgetList hits;
            hierarchy->hitTestFocus(&hits, x, y);
            bool hit = false;
            for (uiWidgetList::Node* n = hits.head(); n && !hit; n = n->next)
                hit = n->value == this;
            if (!hit) {
                setFocus(0);
                hierarchy->setCursorCapture(touch, this, 0);
                return;
            }
            touch->flag = 1;
        }
        if (hierarchy->isCursorOver(touch, this)) {
            hierarchy->setCursorCapture(touch, this, 1);
            // As with the mouse, the touch that brings the focus selects the text to be typed
            // over.
            if (!hasFocus()) {
                setFocus(1);
                selectAll();
            }
            touch->flag = 1;
        }
        return;
    }
    // Once captured, the touch stays taken until it ends, even outside the entry.
    if (hierarchy->hasCursorCapture(touch, this)) {
        touch->flag = 1;
        if (touch->phase == inpTouchPoint::ENDED)
            hierarchy->setCursorCapture(touch, this, 0);
    }
}

// ---- bindings ----

int uiTextEntry::s_onChar(int, inpListener* listener, inpItem*, int value)
{
    uiTextEntry* entry = entryOf(listener);
    if (!entry)
        return 0;
    if (value > 0)
        entry->insertChar(static_cast<uint32_t>(value));
    return 1;
}

int uiTextEntry::s_onBackspace(int, inpListener* l, inpItem*, int v)
{
    return onPress<&uiTextEntry::backspace>(l, v);
}

int uiTextEntry::s_onDelete(int, inpListener* l, inpItem*, int v)
{
    return onPress<&uiTextEntry::deleteChar>(l, v);
}

int uiTextEntry::s_onCaretLeft(int, inpListener* l, inpItem*, int v)
{
    return onPress<&uiTextEntry::caretLeft, 0>(l, v);
}

int uiTextEntry::s_onCaretRight(int, inpListener* l, inpItem*, int v)
{
    return onPress<&uiTextEntry::caretRight, 0>(l, v);
}

int uiTextEntry::s_onCaretHome(int, inpListener* l, inpItem*, int v)
{
    return onPress<&uiTextEntry::caretHome, 0>(l, v);
}

int uiTextEntry::s_onCaretEnd(int, inpListener* l, inpItem*, int v)
{
    return onPress<&uiTextEntry::caretToEnd, 0>(l, v);
}

int uiTextEntry::s_onSelectLeft(int, inpListener* l, inpItem*, int v)
{
    return onPress<&uiTextEntry::caretLeft, 1>(l, v);
}

int uiTextEntry::s_onSelectRight(int, inpListener* l, inpItem*, int v)
{
    return onPress<&uiTextEntry::caretRight, 1>(l, v);
}

int uiTextEntry::s_onSelectHome(int, inpListener* l, inpItem*, int v)
{
    return onPress<&uiTextEntry::caretHome, 1>(l, v);
}

int uiTextEntry::s_onSelectEnd(int, inpListener* l, inpItem*, int v)
{
    return onPress<&uiTextEntry::caretToEnd, 1>(l, v);
}

int uiTextEntry::s_onConfirm(int, inpListener* listener, inpItem*, int value)
{
    if (uiTextEntry* entry = entryOf(listener))
        if (value) {
            entry->confirm();
            // Not here: a change of focus unbinds the keys being dispatched.
            entry->m_bits |= PASS_CHOICE;
        }
    // Enter also reaches whatever else is bound to it.
    return 0;
}

// On keys, Enter ends the typing by choosing the control after the field
// (the screen's confirming button, which the next Enter presses); given up
// alone, the focus would come straight back to the field, the dialog's
// first control, and its keypad would hold every key again.
void uiTextEntry::passChoiceOn()
{
    uiHierarchy* hierarchy = getHierarchy();
    uiDialog* owner = dialog();
    if (!hierarchy || !hierarchy->keysMode() || !owner || owner->focusedControl() != this)
        return;
    // The same control may come back, as when it is the only one; then the choice stays.
    uiWidget* next = owner->nextControl(this);
    if (next && next != this)
        next->setFocus(1);
}

int uiTextEntry::s_onPressed(int, inpListener* listener, inpItem*, int value)
{
    uiTextEntry* entry = entryOf(listener);
    if (!entry)
        return 0;
    // A value of 2 selects the whole text without starting a drag.
    if (value == 2) {
        entry->clearSelection();
        entry->m_caret = 0;
        entry->showCaret();
        entry->caretToEnd(1);
    } else if (value) {
        entry->press(0);
    } else {
        entry->release();
    }
    return 1;
}

int uiTextEntry::s_onCursorSelect(int, inpListener* listener, inpItem*, int value)
{
    uiTextEntry* entry = entryOf(listener);
    if (!entry)
        return 0;
    if (value)
        entry->press(1);
    else
        entry->release();
    return 1;
}

int uiTextEntry::s_onMove(int, inpListener* listener, inpItem*, float x, float y)
{
    // The result is 0 in any case, so a move is not claimed by the entry.
    uiTextEntry* entry = entryOf(listener);
    uiHierarchy* ui = entry ? entry->getHierarchy() : nullptr;
    if (!ui)
        return 0;
    // The mouse gives its fraction of the screen; the conversion down the
    // tree starts from the view's.
    const float* screen = ui->screenSize();
    float p[3] = {x, y, 0};
    // On a screen 1920 wide an x of 0.5 becomes 960 before the view conversions. They are skipped
    // while the screen has no size.
    if (screen[0] > 0.0f && screen[1] > 0.0f) {
        p[0] *= screen[0];
        p[1] *= screen[1];
        ui->screenToView(&p[0], &p[1]);
        ui->normalizeToView(p);
    }
    entry->screenToLocal(p);
    // The text is a single line, so x is enough; caretFromCursor compares it with the added widths
    // of the shown characters.
    entry->m_cursorX = p[0];
    return 0;
}
