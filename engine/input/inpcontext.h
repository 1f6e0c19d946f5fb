#pragma once

#include <cstdint>

#include "engine/input/inpmainmemory.h"

class GVFileIter;
class inpContext;
class inpListener;
class inpTouchEvent;
struct inpItem;

// Input kinds; also the event types of the input manager.
enum inpKind {
    INP_BUTTON = 0,
    INP_PAIR = 1,
    INP_TRIGGER = 2,
    INP_AXIS = 3,
    INP_CHAR = 4,
    INP_TOUCHES = 5,
    INP_MOTION = 6,
    INP_RANGE = 7,  // an event that only sets an input's range flag
};

// Every handler gets the manager's user value, the listener its context was
// bound with and the item; non-zero consumes the event.
typedef int (*inpButtonHandler)(int user, inpListener* listener, inpItem* item, int value);
typedef int (*inpPairHandler)(int user, inpListener* listener, inpItem* item, int a, int b);
typedef int (*inpTriggerHandler)(int user, inpListener* listener, inpItem* item, float value);
typedef int (*inpAxisHandler)(int user, inpListener* listener, inpItem* item, float x, float y);
typedef int (*inpCharHandler)(int user, inpListener* listener, inpItem* item, int value);
typedef int (*inpTouchesHandler)(int user, inpListener* listener, inpItem* item, inpTouchEvent* event);
typedef int (*inpMotionHandler)(int user, inpListener* listener, inpItem* item, float x, float y, float z);

union inpHandler {
    inpHandler() : button(nullptr) { }
    inpHandler(inpButtonHandler h) : button(h) { }
    inpHandler(inpPairHandler h) : pair(h) { }
    inpHandler(inpTriggerHandler h) : trigger(h) { }
    inpHandler(inpAxisHandler h) : axis(h) { }
    inpHandler(inpTouchesHandler h) : touches(h) { }
    inpHandler(inpMotionHandler h) : motion(h) { }

    inpButtonHandler button;
    inpPairHandler pair;
    inpTriggerHandler trigger;
    inpAxisHandler axis;
    inpCharHandler character;
    inpTouchesHandler touches;
    inpMotionHandler motion;
};

// "Device.Input" or "Device.Modifier+Device.Input"; ids are filled when the
// input subsystem resolves the text, -1 while unknown.
struct inpBinding {
    enum { TEXT_SIZE = 256 };

    char text[TEXT_SIZE];
    int32_t modifierDevice;
    int32_t modifierInput;
    int32_t device;
    int32_t input;
    inpBinding* next;
};

struct inpItem {
    enum { NAME_SIZE = 32 };
    enum {
        FIXED = 1,  // bindings kept out of the bindings file; unknown inputs not reported
        REPEAT = 2,  // also receives events whose value did not change
    };

    char name[NAME_SIZE];
    const char* description;
    inpBinding binding;
    inpContext* context;
    void* target;
    int32_t flags;
    inpHandler handler;
    // The kind the handler serves: the device calls it only for events of that
    // kind, so a binding to an input of another kind never calls it through
    // the wrong signature.
    int32_t kind;
    inpItem* next;
};

// A named set of input items. Declared contexts are static objects, one per
// class, on a process-wide list; run-time ones are handed to the input
// subsystem, which owns them from then on.
class inpContext : public inpMainMemory {
public:
    enum { NAME_SIZE = 64 };
    typedef void (*DeclareCallback)();

    // The declared form, for static initialisers.
    inpContext(int priority, const char* name, const char* parentName, DeclareCallback declare);
    // The run-time form.
    inpContext(int priority, const char* name, inpContext* parent);
    virtual ~inpContext();

    inpContext(const inpContext&) = delete;
    inpContext& operator=(const inpContext&) = delete;

    // Each adds an item at the head of the list; → the item.
    static inpItem* addAction(inpContext* context, const char* name, const char* description, inpButtonHandler handler,
        const char* binding, int flags);
    static inpItem* addTrigger(inpContext* context, const char* name, const char* description,
        inpTriggerHandler handler, const char* binding, int flags);
    static inpItem* addAxis(inpContext* context, const char* name, const char* description, inpAxisHandler handler,
        const char* binding, int flags);
    static inpItem* addChar(inpContext* context, const char* name, const char* description, inpCharHandler handler,
        const char* binding, int flags);
    static inpItem* addTouches(inpContext* context, const char* name, const char* description,
        inpTouchesHandler handler, const char* binding, int flags);
    // Any kind, for the kinds without an add operation of their own (pair, motion).
    static inpItem* addItem(inpContext* context, const char* name, const char* description, int kind,
        inpHandler handler, const char* binding, int flags);

    // A further binding of the item added last.
    static void addBinding(inpContext* context, const char* text);
    // → the item added last, or null.
    static inpItem* setItemTarget(inpContext* context, void* target);

    // Rebuilds the items through the declare callback.
    void declare();
    void clearItems();
    // Reads or writes the bindings inside the cursor's "Input" group, as the
    // cursor's mode says; → 0 when reading finds no group for the context.
    int serializeBindings(GVFileIter* cursor);

    const char* name() const { return m_name; }
    const char* parentName() const { return m_parentName; }
    inpContext* parent() const { return m_parent; }
    void setParent(inpContext* parent) { m_parent = parent; }
    int priority() const { return m_priority; }
    inpItem* items() const { return m_items; }
    bool isRuntime() const { return m_runtime != 0; }
    inpContext* next() const { return m_next; }
    void setNext(inpContext* next) { m_next = next; }

    // The process-wide list: declared contexts and the first run-time context
    // of every new name.
    static inpContext* s_first();
    static void s_push(inpContext* context);
    // → 1 when the context was on the list.
    static int s_unlink(inpContext* context);

private:
    static void freeItem(inpItem* item);
    static bool hasSavedItems(const inpContext* context);
    static void serializeItem(inpItem* item, GVFileIter* cursor);

    char m_name[NAME_SIZE];
    const char* m_parentName;
    inpContext* m_parent;
    int32_t m_priority;
    DeclareCallback m_declare;
    inpItem* m_items;
    uint8_t m_runtime;
    inpContext* m_next;
};
