#pragma once

#include <cstdint>

#include "engine/ui/uidialog.h"

// A dialog shown between two screens: it plays its trans-in effect each time
// it is put on the screen, and its trans-out effect when whoever ends the
// transition asks; that driver then hides it by the path it was shown under.
class uiDialogTransition : public uiDialog {
public:
    enum { EFFECT_SIZE = 256 };

    static objType s_type;

    uiDialogTransition();

    objType* getType() const override { return &s_type; }
    void applySceneNodeFlags() override;

    void setTransInEffect(const char* name);
    void setTransOutEffect(const char* name);
    void setTargetDialog(int32_t fileId) { m_fileId = fileId; }
    void playTransOut();
    // An empty trans-out name counts as done.
    int isTransOutDone() const;

    const char* transInEffect() const { return m_transIn; }
    const char* transOutEffect() const { return m_transOut; }
    int32_t targetDialog() const { return m_fileId; }

    // Keeps the transition effect item in the program.
    static void s_installHooks();

private:
    char m_transIn[EFFECT_SIZE];
    char m_transOut[EFFECT_SIZE];
    int32_t m_fileId;
};
