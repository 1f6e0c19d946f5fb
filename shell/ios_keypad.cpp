/*
 * Runs the hidden text field behind the keypad: it takes text while it is first responder, and the
 * window's text input is switched on and off with that state. The ps_ functions reach the field
 * through the application delegate's GL view and change nothing when there is none. Typing and
 * erasing pass the delegate's length check first. A turn of the device hides the field and leaves
 * a time at which tick shows it again.
 */
#include "shell/ios_keypad.h"

#include "engine/input/inpkeyboard.h"
#include "engine/input/inpmanager.h"
#include "platform/window/window.h"
#include "shell/ios_appdelegate.h"
#include "shell/ios_eaglview.h"

namespace {

int currentOrientation()
{
    iOS_AppDelegate* delegate = iOS_AppDelegate::s_instance();
    return delegate ? delegate->oldOrient() : 0;
}

// Characters, not bytes: continuation bytes are not counted.
unsigned characterCount(const std::string& text)
{
    // "né" is the bytes 6E C3 A9: A9 has the top bits 10 and is skipped, so the count is 2.
    unsigned count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

// The field the window's text input runs for. That input is shared, so a field stops it only while
// it is still the one named here.
iOS_KeyPadController* s_shownField = nullptr;

}  // namespace

bool iOS_KeyPadDelegate::textFieldShouldReturn()
{
    if (!m_field || m_field->text().empty())
        return false;
    // Not refused here, as the text was just found not empty.
    m_field->resignFirstResponder();
    inpManager* manager = m_view ? m_view->inputManager() : nullptr;
    inpDeviceInstance* keyboard = iOS_inputInstance(IOS_KEYBOARD);
    if (manager && keyboard) {
        manager->postEvent(keyboard, inpKeyboard::ENTER, 1);
        manager->postEvent(keyboard, inpKeyboard::ENTER, 0);
    }
    return true;
}

iOS_KeyPadController::iOS_KeyPadController(iOS_KeyPadDelegate* delegate)
    : m_delegate(delegate), m_traits(), m_orient(0), m_forceResign(false), m_firstResponder(false), m_reshowAt(-1.0)
{
    if (m_delegate)
        m_delegate->setField(this);
}

iOS_KeyPadController::~iOS_KeyPadController()
{
    if (s_shownField == this) {
        pw::Window::stopTextInput();
        s_shownField = nullptr;
    }
}

bool iOS_KeyPadController::becomeFirstResponder()
{
    m_orient = currentOrientation();
    m_forceResign = false;
    // Showing the field by any route cancels a reshow that is still waiting.
    m_reshowAt = -1.0;
    if (m_delegate && !m_delegate->textFieldShouldBeginEditing())
        return false;
    m_firstResponder = true;
    s_shownField = this;
    pw::Window::startTextInput();
    return true;
}

bool iOS_KeyPadController::resignFirstResponder()
{
    // The force flag serves one call: it is cleared once it has let the field go, so the next
    // empty field refuses again. A field that is not shown still answers true.
    if (!m_forceResign && m_text.empty())
        return false;
    m_forceResign = false;
    if (m_firstResponder) {
        m_firstResponder = false;
        if (s_shownField == this) {
            s_shownField = nullptr;
            pw::Window::stopTextInput();
        }
    }
    return true;
}

void iOS_KeyPadController::didChangeOrientation(double now)
{
    const int orientation = currentOrientation();
    if (!m_firstResponder || m_orient == orientation)
        return;
    m_orient = orientation;
    // Forced, since an empty field would refuse to go. Turned at 10.0, the field comes back at the
    // first tick from 10.5 on; a second turn during the wait does not move that time, because the
    // field is no longer first responder.
    m_forceResign = true;
    resignFirstResponder();
    m_reshowAt = now + kReshowDelay;
}

void iOS_KeyPadController::readyForNewOrientation()
{
    becomeFirstResponder();
}

void iOS_KeyPadController::tick(double now)
{
    if (m_reshowAt >= 0.0 && now >= m_reshowAt) {
        m_reshowAt = -1.0;
        readyForNewOrientation();
    }
}

void iOS_KeyPadController::insertText(const char* utf8)
{
    if (!m_firstResponder || !utf8 || !*utf8)
        return;
    // The present count is the position of the new character: with a limit of 3, two characters
    // let a third in (2 < 3) and three refuse a fourth.
    if (m_delegate && !m_delegate->shouldChangeCharacters(characterCount(m_text)))
        return;
    m_text += utf8;
}

void iOS_KeyPadController::deleteBackward()
{
    if (!m_firstResponder || m_text.empty())
        return;
    // Steps back over continuation bytes to the character's first byte, so that erasing never
    // leaves half a character: for C3 A9, at goes from 1 to 0.
    size_t at = m_text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(m_text[at]) & 0xC0) == 0x80)
        --at;
    if (m_delegate && !m_delegate->shouldChangeCharacters(characterCount(m_text) - 1))
        return;
    m_text.erase(at);
}

namespace {

iOS_EAGLView* keypadView()
{
    iOS_AppDelegate* delegate = iOS_AppDelegate::s_instance();
    return delegate ? delegate->glView() : nullptr;
}

}  // namespace

void ps_showKeypad(int show, unsigned maxLength, const iOS_KeypadTraits* traits)
{
    iOS_EAGLView* view = keypadView();
    iOS_KeyPadController* field = view ? view->keypadController() : nullptr;
    if (!field)
        return;
    // Forced so that an empty field hides too. Hiding comes first even for a show, so the traits
    // and the limit are in place before the field appears again.
    field->setForceResign(true);
    field->resignFirstResponder();
    if (show != 1)
        return;
    if (traits)
        field->setTraits(*traits);
    // The text entry's 0 is "no limit"; counting from 0 would refuse every key.
    view->keypadDelegate()->setMaxLength(maxLength ? maxLength : iOS_KeyPadDelegate::kNoLimit);
    field->becomeFirstResponder();
}

void ps_setKeypadText(const char* text)
{
    iOS_EAGLView* view = keypadView();
    if (iOS_KeyPadController* field = view ? view->keypadController() : nullptr)
        field->setText(text);
}

const char* ps_getKeypadText()
{
    iOS_EAGLView* view = keypadView();
    iOS_KeyPadController* field = view ? view->keypadController() : nullptr;
    return field ? field->text().c_str() : "";
}
