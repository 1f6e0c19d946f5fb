#pragma once

#include "engine/ui/uiselection.h"
#include "engine/ui/uitriggercontrol.h"

class uiList;
class uiBackground;
struct inpItem;
class inpListener;

// An entry of a list: a trigger control with a "Highlight" background as its
// first child, a selected state shown with the "Selected" effect and by the
// child widgets named "Selected" (shown only while selected) and "Unselected"
// (only while not), and an opaque value for game code.
class uiListItem : public uiTriggerControl {
public:
    static objType s_type;

    uiListItem();
    ~uiListItem() override;

    objType* getType() const override { return &s_type; }
    inpContext* getHoverInputContext() override;
    int preUpdate(float frameTime) override;
    void trigger(int value) override;
    void onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event) override;
    int addChild(Object* child, Object* after) override;
    gfxSceneNodeDesc* getSceneNodeDesc() override;
    // A copy (a pull-down's shown entry) carries the value as well.
    void copyProperties(const Object* other) override;

    // The click action.
    virtual void select();

    void setSelected(int selected);
    int isSelected() const { return m_selected ? 1 : 0; }
    uiList* ownerList() const { return m_owner; }
    void setOwnerList(uiList* list) { m_owner = list; }
    intptr_t userData() const { return m_userData; }
    void setUserData(intptr_t data) { m_userData = data; }
    uiBackground* highlight() const { return m_highlight; }

    static int s_onSelect(int user, inpListener* listener, inpItem* item, int value);
    static int s_onMultiSelect(int user, inpListener* listener, inpItem* item, int value);

private:
    uiList* m_owner;
    uiBackground* m_highlight;
    bool m_selected;
    bool m_chosenLook;
    intptr_t m_userData;
};

// A control holding list items and a selection of them, changed by touch,
// Ctrl+click, a held stick or D-pad direction along its flow layout, or by
// game code; every change goes to the listener (value changed) and to the
// client as "ValueChanged".
class uiList : public uiControl {
public:
    typedef uiSelection<uiListItem>::Node SelectionNode;

    static objType s_type;

    uiList();
    ~uiList() override;

    objType* getType() const override { return &s_type; }
    inpContext* getInputContext() override;
    int preUpdate(float frameTime) override;
    int addChild(Object* child, Object* after) override;
    void removeChild(Object* child) override;
    void setFocus(int focus) override;
    void invalidateBounds() override;
    int onControlEvent(uiControlEvent* event) override { return (void)event, 0; }

    virtual uiListItem* createItem();
    virtual void addToSelection(uiListItem* item, int notify);
    virtual void onNoPreviousItem() { }
    virtual void onNoNextItem() { }
    virtual void onSelectedNext() { }
    virtual void onSelectedPrevious() { }
    // Whether the row shows the chosen look: the selected row of a list
    // that holds the dialog's focus.
    virtual int showsChosen(const uiListItem* item) const;

    uiListItem* addItem(const uint32_t* text, intptr_t data, const char* style);
    uiListItem* addItemUtf8(const char* text, intptr_t data, const char* style);
    void clearItems();
    intptr_t getSelectedData() const;
    SelectionNode* getSelection() const { return m_selection.head; }
    void selectByData(intptr_t data);
    void selectOnly(uiListItem* item);
    void deselect(uiListItem* item, int force);
    void clearSelection();
    void selectNext();
    void selectPrevious();

    int allowNone() const { return m_allowNone ? 1 : 0; }
    int stepNextHeld() const { return m_stepNext; }
    int stepPreviousHeld() const { return m_stepPrevious; }

    // The direction a stick or D-pad asks for, in screen axes.
    int onDirection(float x, float y);
    // An arrow key, in screen axes: → 0 when no row lies that way, so the
    // key may move the dialog's choice instead.
    int onKey(float x, float y, int pressed);
    static int s_onSelectItem(int user, inpListener* listener, inpItem* item, float x, float y);
    static int s_onSelectUp(int user, inpListener* listener, inpItem* item, int value);
    static int s_onSelectDown(int user, inpListener* listener, inpItem* item, int value);
    static int s_onSelectLeft(int user, inpListener* listener, inpItem* item, int value);
    static int s_onSelectRight(int user, inpListener* listener, inpItem* item, int value);
    static int s_onKeyUp(int user, inpListener* listener, inpItem* item, int value);
    static int s_onKeyDown(int user, inpListener* listener, inpItem* item, int value);
    static int s_onKeyLeft(int user, inpListener* listener, inpItem* item, int value);
    static int s_onKeyRight(int user, inpListener* listener, inpItem* item, int value);

protected:
    void notifyChanged();
    // Empties the selection without events.
    void dropSelection();

    // An enabled, visible row.
    int isEligible(Object* child) const;

private:
    friend void uiListDeclare(objType* type);

    // The rows a step forward or back would select; null at either end.
    uiListItem* nextTarget() const;
    uiListItem* previousTarget() const;
    // 0 for a row, 1 for a column; -1 without a flow layout, which takes
    // no directions.
    int flowAxis();
    // -1 back, +1 forward or 0 across the flow, for a screen direction.
    int stepAlong(int axis, float x, float y);

    bool m_allowNone;
    bool m_allowMultiple;
    float m_selectDelay;
    uiSelection<uiListItem> m_selection;
    uint8_t m_stepNext;
    uint8_t m_stepPrevious;
    float m_repeatTimer;
};
