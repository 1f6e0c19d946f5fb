#pragma once

#include <cstdint>

#include "engine/ui/uicontrol.h"

class uiSprite;
class uiTextWidget;
struct inpItem;
class inpListener;

// A one-line text field: keeps its text as UTF-32, shows the window of it
// that fits, draws a blinking caret and a selection highlight, edits from
// character and editing keys, taps and drags, and from the platform keypad,
// whose text it takes over every frame while focused. A changed text is
// reported as "ValueChanged" on focus loss or Enter.
class uiTextEntry : public uiControl {
public:
    enum Bits : uint8_t { RELAYOUT = 1 << 0, MODIFIED = 1 << 1, GIVE_UP_FOCUS = 1 << 2, PASS_CHOICE = 1 << 3 };

    // The platform keypad as the entry uses it; settings is the entry's
    // first unnamed child (a keypad-settings object) or null.
    struct Keypad {
        void (*show)(int show, unsigned maxLength, Object* settings);
        void (*setText)(const char* utf8);
        const char* (*getText)();
    };
    static void s_setKeypad(const Keypad* keypad);
    static const Keypad* s_keypad();

    static objType s_type;

    uiTextEntry();
    ~uiTextEntry() override;

    objType* getType() const override { return &s_type; }
    inpContext* getInputContext() override;
    inpContext* getHoverInputContext() override;
    void setFocus(int focus) override;
    int preUpdate(float frameTime) override;
    int postUpdate(float frameTime) override;
    gfxSceneNodeDesc* getSceneNodeDesc() override;
    void onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event) override;
    int onControlEvent(uiControlEvent* event) override { return (void)event, 0; }

    // Whether the character may be typed: the text's font has a glyph for
    // it (any character without a font).
    virtual bool acceptChar(uint32_t c);

    void setText(const uint32_t* text);
    void setTextUtf8(const char* text);
    // A new copy (Main Memory; the caller frees it), or null.
    uint32_t* getText() const;
    void clearText();

    void insertChar(uint32_t c);
    void backspace();
    void deleteChar();
    void caretLeft(int extend);
    void caretRight(int extend);
    void caretHome(int extend);
    void caretToEnd(int extend);
    // The whole text selected, the caret at its end.
    void selectAll();
    void caretFromCursor(int extend);
    // Enter: reports a modified text and gives up focus at the frame's end.
    void confirm();
    // While keys drive the dialog: the next control of its chain is chosen.
    void passChoiceOn();

    const uint32_t* text() const { return m_text; }
    uint32_t length() const;
    uint32_t caret() const { return m_caret; }
    int hasSelection() const { return m_selecting ? 1 : 0; }
    uint32_t anchor() const { return m_anchor; }
    uint32_t windowStart() const { return m_windowStart; }
    uint32_t windowEnd() const { return m_windowEnd; }
    int isModified() const { return (m_bits & MODIFIED) ? 1 : 0; }
    uint32_t maxLength() const { return m_maxLength; }
    uiTextWidget* textWidget() const { return m_textWidget; }
    uiTextWidget* caretWidget() const { return m_caretWidget; }
    uiSprite* highlight() const { return m_highlight; }

    static int s_onChar(int user, inpListener* listener, inpItem* item, int value);
    static int s_onBackspace(int user, inpListener* listener, inpItem* item, int value);
    static int s_onDelete(int user, inpListener* listener, inpItem* item, int value);
    static int s_onCaretLeft(int user, inpListener* listener, inpItem* item, int value);
    static int s_onCaretRight(int user, inpListener* listener, inpItem* item, int value);
    static int s_onCaretHome(int user, inpListener* listener, inpItem* item, int value);
    static int s_onCaretEnd(int user, inpListener* listener, inpItem* item, int value);
    static int s_onSelectLeft(int user, inpListener* listener, inpItem* item, int value);
    static int s_onSelectRight(int user, inpListener* listener, inpItem* item, int value);
    static int s_onSelectHome(int user, inpListener* listener, inpItem* item, int value);
    static int s_onSelectEnd(int user, inpListener* listener, inpItem* item, int value);
    static int s_onConfirm(int user, inpListener* listener, inpItem* item, int value);
    static int s_onPressed(int user, inpListener* listener, inpItem* item, int value);
    static int s_onCursorSelect(int user, inpListener* listener, inpItem* item, int value);
    static int s_onMove(int user, inpListener* listener, inpItem* item, float x, float y);

private:
    int typedOverSelection(const char* keypad);
    friend void uiTextEntryDeclare(objType* type);

    int setTextProperty(const uint32_t* text);
    void replaceText(uint32_t* text);
    void clearSelection();
    void startSelection();
    void showCaret();
    void removeRange(uint32_t from, uint32_t to);
    void deleteSelection();
    void report();
    void edited();
    void press(int extend);
    void release();
    // Advance of the character at i in entry units; a missing glyph takes
    // the previous character's.
    float advance(uint32_t i) const;
    float caretWidth() const;
    void updateWindow();
    void relayout();
    void placeCaret();

    uint32_t* m_text;
    bool m_escape;
    uint32_t m_maxLength;
    uiTextWidget* m_textWidget;
    uiTextWidget* m_caretWidget;
    uiSprite* m_highlight;
    float m_cursorX;
    uint8_t m_bits;
    uint32_t m_caret;
    float m_blink;
    bool m_dragging;
    float m_autoScroll;
    bool m_selecting;
    uint32_t m_anchor;
    uint32_t m_windowStart;
    uint32_t m_windowEnd;
};
