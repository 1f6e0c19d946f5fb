#pragma once

#include <cstdint>

#include "engine/runtime/objstate.h"

class uiDialog;
class uiHierarchy;

// An object state that shows a dialog while it is current: plays its
// trans-in, enables the commands of its enabled objStateCommand children
// once the dialog is in, and plays the trans-out before it ends.
class objStateDialog : public objState {
public:
    enum { TEXT_SIZE = 256 };

    static objType s_type;

    objStateDialog();
    ~objStateDialog() override;
    objType* getType() const override { return &s_type; }

    void onMachineSet() override;
    int init() override;
    using objState::update;
    int update() override;
    int term() override;

    uiDialog* dialog() const { return m_dialog; }
    uiHierarchy* hierarchy() const { return m_hierarchy; }
    // The hierarchy used while the machine's client has none to give.
    void setHierarchy(uiHierarchy* hierarchy) { m_hierarchy = hierarchy; }
    bool commandsEnabled() const { return m_commandsEnabled; }

private:
    friend void objStateDialogDeclare(objType* type);
    const char* dialogPath() const;
    int transitionLive() const;

    int32_t m_dialogFile;
    char m_transInEffect[TEXT_SIZE];
    char m_transOutEffect[TEXT_SIZE];
    bool m_commandsEnabled;
    bool m_transInPlaying;
    bool m_transOutPlaying;
    uiDialog* m_dialog;
    uiHierarchy* m_hierarchy;
};
