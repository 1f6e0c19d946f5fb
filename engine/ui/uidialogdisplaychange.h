#pragma once

#include <cstdint>

#include "engine/ui/uidialog.h"

class uiTextWidget;

// Asks to keep a new display mode: a countdown in its "Revert_Timer" text,
// "Confirm" and "Revert" commands; "Revert", or the countdown running out,
// asks the window to go back. While it is up its client is held: the game
// under it stands still (its window runs without time), the client refuses
// events, so the commands reach the dialog, and input reaches nothing but
// the dialog. The dialog itself runs on the engine's frame time.
class uiDialogDisplayChange : public uiDialog {
public:
    static objType s_type;
    // The dialog file the program shows when the display changes.
    static const char s_dialogPath[];

    uiDialogDisplayChange();
    ~uiDialogDisplayChange() override;

    objType* getType() const override { return &s_type; }
    void applySceneNodeFlags() override;
    void removeFromSceneGraph() override;
    int updateTree(float frameTime) override;
    int onCommand(const char* text) override;

    float remaining() const { return m_remaining; }
    float revertDelay() const { return m_revertDelay; }
    int isAnswered() const { return m_answered ? 1 : 0; }
    uiTextWidget* timerText() const { return m_timer; }

    // What the dialog asks of the platform: how many display changes there
    // were so far, and to go back to the mode before the last one.
    struct Display {
        unsigned (*changeCount)();
        void (*revert)();
        const char* dialogPath;  // the dialog file shown
        // Holds or releases the client while the question is up.
        void (*hold)(int32_t clientId, uiDialog* dialog, int on);
    };
    // The engine's hold: the client's hold flag, and its input gated to the dialog.
    static void s_holdEngineClient(int32_t clientId, uiDialog* dialog, int on);
    // Every hierarchy then shows the dialog when the count moves.
    static void s_installHooks(const Display* display);
    static void s_watch(uiHierarchy* hierarchy);

private:
    friend void uiDialogDisplayChangeDeclare(objType* type);

    void showCountdown();
    void answer(int revert);
    void setHold(int on);

    float m_remaining;
    float m_revertDelay;
    uint32_t* m_format;
    uiTextWidget* m_timer;
    int32_t m_shownSeconds;
    bool m_answered;
    bool m_commandsOn;
    bool m_onScreen;
    bool m_holding;
};
