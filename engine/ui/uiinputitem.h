#pragma once

#include "engine/runtime/object.h"

// A shortcut input a dialog file declares under a trigger control; its
// uiInputBinding children name the inputs. Plain descriptions: the dialog
// reads them when it builds its input context.
class uiInputItem : public Object {
public:
    static objType s_type;

    objType* getType() const override { return &s_type; }
    // A private item is not written with the user's bindings.
    bool isPrivate() const { return m_private; }

private:
    friend void uiInputItemDeclare(objType* type);

    bool m_private = true;
};

class uiInputBinding : public Object {
public:
    static objType s_type;

    ~uiInputBinding() override;
    objType* getType() const override { return &s_type; }
    // "Device.Input", modifiers joined by "+"; null when unset.
    const char* binding() const { return m_binding; }

private:
    friend void uiInputBindingDeclare(objType* type);

    char* m_binding = nullptr;  // Main Memory, as the property reader makes it
};
