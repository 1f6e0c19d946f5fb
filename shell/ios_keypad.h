#pragma once

#include <string>

#include "shell/ios_input.h"

class iOS_EAGLView;
class iOS_KeyPadController;

// Decides what the keypad's text field accepts.
class iOS_KeyPadDelegate {
public:
    static constexpr unsigned kNoLimit = 0xFFFFFFFFu;

    // A change at that character position is accepted below the limit, so
    // the text can reach the limit (a paste at an earlier place is not cut).
    bool shouldChangeCharacters(unsigned location) const { return location < m_maxLength; }
    // Empty text: refused, the keypad stays. Otherwise the field resigns and
    // the view's manager gets Enter pressed and released; → true.
    bool textFieldShouldReturn();
    bool textFieldShouldBeginEditing() const { return true; }
    // The clear button never clears.
    bool textFieldShouldClear() const { return false; }

    unsigned maxLength() const { return m_maxLength; }
    void setMaxLength(unsigned maxLength) { m_maxLength = maxLength; }

    void setField(iOS_KeyPadController* field) { m_field = field; }
    void setView(iOS_EAGLView* view) { m_view = view; }

private:
    unsigned m_maxLength = kNoLimit;
    iOS_KeyPadController* m_field = nullptr;
    iOS_EAGLView* m_view = nullptr;
};

// The keypad's hidden text field. Shown it takes the typed text (the
// window's text input runs); hidden it hears nothing.
class iOS_KeyPadController {
public:
    // Seconds the keypad stays away after the device turned.
    static constexpr double kReshowDelay = 0.5;

    explicit iOS_KeyPadController(iOS_KeyPadDelegate* delegate);
    ~iOS_KeyPadController();

    bool becomeFirstResponder();
    // Refused while the text is empty, unless forced.
    bool resignFirstResponder();
    bool isFirstResponder() const { return m_firstResponder; }
    // The device turned: a shown keypad goes and comes back after a while.
    void didChangeOrientation(double now);
    void readyForNewOrientation();
    // Runs a pending reshow once its time has come.
    void tick(double now);

    // Typing at the end of the text and erasing its last character, as the
    // delegate allows.
    void insertText(const char* utf8);
    void deleteBackward();

    const std::string& text() const { return m_text; }
    void setText(const char* utf8) { m_text = utf8 ? utf8 : ""; }
    const iOS_KeypadTraits& traits() const { return m_traits; }
    void setTraits(const iOS_KeypadTraits& traits) { m_traits = traits; }

    int orient() const { return m_orient; }
    bool forceResign() const { return m_forceResign; }
    void setForceResign(bool force) { m_forceResign = force; }
    bool reshowPending() const { return m_reshowAt >= 0.0; }

private:
    iOS_KeyPadDelegate* m_delegate;
    std::string m_text;
    iOS_KeypadTraits m_traits;
    int m_orient;
    bool m_forceResign;
    bool m_firstResponder;
    double m_reshowAt;  // < 0: none
};
