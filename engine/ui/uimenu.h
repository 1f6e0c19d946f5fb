#pragma once

#include "engine/ui/uibutton.h"
#include "engine/ui/uilist.h"

class uiDialog;

// A list that pops up over its dialog: hidden until the dialog opens it,
// holding the dialog's focus while open and closing when it loses focus,
// when an item is chosen or on Escape. Up and Down walk its rows and
// Return chooses one. Its node hangs under the dialog so no clip frame
// cuts it.
class uiMenu : public uiList {
public:
    static objType s_type;

    uiMenu();
    ~uiMenu() override;

    objType* getType() const override { return &s_type; }
    inpContext* getInputContext() override;
    void setFocus(int focus) override;
    uiListItem* createItem() override;
    void addToSelection(uiListItem* item, int notify) override;
    const float* getClipRect() override { return nullptr; }
    int usesFrameOffset() override { return 0; }
    int contributesToBounds() override { return 0; }
    int addToSceneGraph(int32_t after) override;
    void removeChild(Object* child) override;
    int showsChosen(const uiListItem* item) const override;

    // The row the keys stand on while the menu is open.
    uiListItem* keyItem() const { return m_keyItem; }

    // Escape: closes this menu (and only this one).
    static int s_onCancel(int user, inpListener* listener, inpItem* item, int value);
    static int s_onKeyUp(int user, inpListener* listener, inpItem* item, int value);
    static int s_onKeyDown(int user, inpListener* listener, inpItem* item, int value);
    // Return, keypad Enter, Space: chooses the row the keys stand on.
    static int s_onChoose(int user, inpListener* listener, inpItem* item, int value);
    // Makes dialogs open and reset menus.
    static void s_installHooks();

private:
    void stepKeyItem(int direction);

    // Only Return selects: stepping through a list of display sizes must
    // not change the display at every row.
    uiListItem* m_keyItem;
};

class uiMenuItem : public uiListItem {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
};

// An item that opens a further menu beside itself; its own menu stays open.
class uiSubMenu : public uiMenuItem {
public:
    static objType s_type;

    uiSubMenu();
    objType* getType() const override { return &s_type; }
    void select() override;

    const char* menuName() const { return m_menu; }

private:
    friend void uiSubMenuDeclare(objType* type);
    char m_menu[256];
};

// A button that opens (or, when open, closes) a named menu of its dialog
// below itself.
class uiMenuButton : public uiButton {
public:
    static objType s_type;

    uiMenuButton();
    objType* getType() const override { return &s_type; }
    void press(int value) override;

private:
    friend void uiMenuButtonDeclare(objType* type);
    char m_menu[256];
};

// A compact selector: a copy of the chosen entry and an "Expand" button
// that opens its own menu above or below itself, whichever has room.
class uiPulldownMenu : public uiControl {
public:
    static objType s_type;

    uiPulldownMenu();
    ~uiPulldownMenu() override;

    objType* getType() const override { return &s_type; }
    int onControlEvent(uiControlEvent* event) override;
    int preUpdate(float frameTime) override;
    void invalidateBounds() override;
    void removeChild(Object* child) override;
    // The open menu lies outside the pull-down's own bounds.
    void hitTest(uiWidgetList* collector, float x, float y) override;

    uiListItem* addItem(const char* text, intptr_t data);
    void clearItems();
    void selectByData(intptr_t data);

    uiMenu* menu() const { return m_menu; }
    uiButton* expandButton() const { return m_expand; }
    uiFrame* currentFrame() const { return m_current; }
    uiListItem* shownCopy() const { return m_shown; }

private:
    void toggleMenu();
    void showSelection();

    bool m_notify;
    // The keys stand on the button: the whole pull-down shows it ("Focus"),
    // its button having no face of its own.
    bool m_chosenLook;
    uiFrame* m_current;
    uiListItem* m_shown;
    uiButton* m_expand;
    uiMenu* m_menu;
};
