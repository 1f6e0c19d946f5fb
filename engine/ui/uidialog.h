#pragma once

#include <cstdint>

#include "engine/scene/objscenelayerroot.h"
#include "engine/ui/uiframe.h"

class inpContext;
struct inpItem;

// The root of a dialog file: a frame the UI hierarchy loads, caches, shows
// and hides. It keeps the chain of its controls and a focus stack whose top
// entry holds the focused control, moves the focus by chain order or by
// direction, owns its input context ("Dialog_%s" under the shared
// "uiDialog") and a table of the render layers declared inside it.
class uiDialog : public uiFrame, public objSceneLayerRoot {
public:
    enum ZOrder { ZORDER_TOP = 0, ZORDER_BOTTOM = 1, ZORDER_TOPMOST = 2 };

    // What dialogs need of the control classes, which register themselves
    // here: the types the dialog looks for and the control state it reads.
    struct ControlHooks {
        const objType* controlType;  // every control of the chain
        const objType* triggerType;  // controls with a "Command"; null for none
        const objType* menuType;  // menus opened over the dialog; null for none
        const objType* inputItemType;  // shortcut items under trigger controls
        const objType* inputBindingType;  // further bindings under an item
        int (*isEnabled)(uiWidget* control);
        int (*isFocusable)(uiWidget* control);  // the control's focusable byte
        // left, top, right, bottom on the screen; y grows downwards.
        void (*getScreenRect)(uiWidget* control, float* rect);
        int (*trigger)(uiWidget* control, int value);
        const char* (*getCommand)(uiWidget* control);
        void (*setCommandEnabled)(uiWidget* control, int enabled);
        int (*isItemPrivate)(Object* item);
        const char* (*getBindingText)(Object* binding);
        void (*clearSelection)(uiWidget* menu);
        // State dialogs switch the controls they fill off while they fill them.
        void (*setEnabled)(uiWidget* control, int enabled);
    };
    static void s_setControlHooks(const ControlHooks* hooks);
    static const ControlHooks* s_controlHooks();
    // Tells the root view how to read dialogs; the hierarchy calls it.
    static void s_installViewHooks();
    // The shared context of the navigation inputs.
    static inpContext* s_sharedContext();

    static objType s_type;

    uiDialog();
    ~uiDialog() override;

    objType* getType() const override { return &s_type; }
    inpContext* getInputContext() override;
    objSceneLayerRoot* addSceneLayer(objSceneLayer* layer) override;
    int32_t getSceneLayerId(const char* name, const char* group) override;
    uiWidget* getControlAt(float x, float y, int descend, int convert) override;
    void onFocusGained(uiWidget* control) override;
    void onFocusLost(uiWidget* control) override;

    // → non-zero when the dialog handled a command its client did not.
    virtual int onCommand(const char* text) { return (void)text, 0; }
    virtual void resetAnimation() { }
    virtual void setGameData(int kind, void* value) { (void)kind, (void)value; }
    virtual const char* getSceneHierarchyName() { return "snSceneHierarchy"; }

    void _createInputContext();
    void setActive(int value);
    void updatePointerMode(int pointerMode);

    // The control chain, in attachment order; controls link themselves in
    // when they are attached below the dialog and out when they leave.
    void linkControl(uiWidget* control);
    void unlinkControl(uiWidget* control);
    uiWidget* firstControl() const;
    uiWidget* lastControl() const;
    int isFocusableControl(uiWidget* control) const;

    uiWidget* nextControl(uiWidget* focused);
    uiWidget* prevControl(uiWidget* focused);
    // edge: the coordinate to search from; lo, hi: the span on the other
    // axis; direction +1 down or right, -1 up or left.
    uiWidget* searchVertical(uiWidget* current, float edge, float lo, float hi, int direction, int wrap, int nested);
    uiWidget* searchHorizontal(uiWidget* current, float edge, float lo, float hi, int direction, int wrap, int nested);
    // Moves the focus one step: 0 up, 1 down, 2 left, 3 right; → the target or null.
    uiWidget* moveFocus(int direction);

    // Menus and focus layers.
    int openMenu(const char* name, const float* position, int keep);
    uiWidget* findMenu(const char* name);
    int openMenuObject(uiWidget* menu);
    int popFocus();
    void clearFocus();

    // Controls by object name or by command.
    void enableControl(const char* name);
    void disableControl(const char* name);
    int isCommandEnabled(const char* text);
    void disableAllCommands();
    void showCommand(const char* text);
    void hideCommand(const char* text);

    uiWidget* focusedControl() const { return m_focus ? m_focus->control : nullptr; }
    uiWidget* openMenuWidget() const { return m_openMenu; }
    inpContext* ownInputContext() const { return m_inputContext; }
    int zOrder() const { return m_zOrder; }
    int takesFocus() const { return m_takeFocus ? 1 : 0; }
    int isCursorOnly() const { return m_cursorOnly ? 1 : 0; }
    int isActive() const { return (m_active & 1) ? 1 : 0; }
    int focusDepth() const;
    // Whether the focused control's input context is bound to the client.
    int isFocusBound() const { return (m_focus && m_focus->bound) ? 1 : 0; }

    static int s_gvcZOrder_Read(void* value, const char* text);
    static char* s_gvcZOrder_Write(const void* value);
    static const gvCustomType s_zOrderType;

    // The navigation items' handlers, named as the shared context names them.
    static int s_onControlPrev(int user, inpListener* listener, inpItem* item, int pressed);
    static int s_onControlNext(int user, inpListener* listener, inpItem* item, int pressed);
    static int s_onControlAxis(int user, inpListener* listener, inpItem* item, float x, float y);
    static int s_onControlUp(int user, inpListener* listener, inpItem* item, int pressed);
    static int s_onControlDown(int user, inpListener* listener, inpItem* item, int pressed);
    static int s_onControlLeft(int user, inpListener* listener, inpItem* item, int pressed);
    static int s_onControlRight(int user, inpListener* listener, inpItem* item, int pressed);
    static int s_onShortcut(int user, inpListener* listener, inpItem* item, int value);

private:
    friend void uiDialogDeclare(objType* type);

    struct FocusEntry {
        uiWidget* control;
        uint8_t bound;
        FocusEntry* next;
    };
    struct ControlLink {
        uiWidget* control;
        ControlLink* prev;
        ControlLink* next;
    };

    FocusEntry* pushFocusEntry();
    void freeTopEntry();
    int closeOpenMenu();
    void showMenu(uiWidget* menu);
    ControlLink* linkOf(const uiWidget* control) const;
    void bindToClient(inpContext* context, inpListener* listener, int bind);
    void addContextItems(Object* object);
    void addShortcutItems(uiWidget* trigger);
    uiWidget* search(
        int vertical, uiWidget* current, float edge, float lo, float hi, int direction, int wrap, int nested);
    int acceptsFocus(uiWidget* control) const;
    void noteKeyStep(int pressed);
    int stepFocus(int pressed, int direction);
    int stepChain(int pressed, int forward);
    void focusTarget(uiWidget* target);
    template <class F> void forEachTrigger(F f);

    bool m_takeFocus;
    bool m_cursorOnly;
    int32_t m_zOrder;
    bool m_autoFocus;
    bool m_stickFired;
    uiWidget* m_openMenu;
    ControlLink* m_firstControl;
    ControlLink* m_lastControl;
    FocusEntry* m_focus;
    inpContext* m_inputContext;
    uint8_t m_active;
};
