#pragma once

#include <string>
#include <vector>

#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "tests/engine/ui/uifixture.h"

// A control as the dialogs see it: its screen rectangle ("Rect": left, top,
// right, bottom), enabled and focusable bytes, a command, and a focus
// context unless "Context" is false. Triggers are recorded.
class tsControl : public uiFrame {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    inpContext* getInputContext() override;

    float rect[4] = {0, 0, 0, 0};
    bool enabled = true;
    bool focusable = true;
    bool context = true;
    char command[32] = {0};
    std::vector<int> triggers;
};

// A shortcut item and a further binding under it.
class tsInputItem : public Object {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    bool isPrivate = false;
};

class tsInputBinding : public Object {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    char binding[64] = {0};
};

// Installs the test controls as the dialogs' control classes.
class DialogTest : public UiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Links every tsControl below the dialog into its chain, in tree order.
    static void linkControls(uiDialog* dialog, Object* from = nullptr);
    std::string dialogFile(const std::string& name, const std::string& body);
    // The name of the dialog's focused control, or "-".
    static std::string focused(const uiDialog* dialog);
};
