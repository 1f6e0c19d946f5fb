// The GL view's input: window pointer events become the touches of the
// screen, keys, text and pads become events for the client's manager.
#include <algorithm>

#include "engine/input/inpcontext.h"
#include "engine/input/inpmanager.h"
#include "engine/input/inptouch.h"
#include "engine/input/inptouchevent.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/memorymanager.h"
#include "platform/app/screen.h"
#include "platform/window/window.h"
#include "shell/ios_eaglview.h"
#include "shell/ios_input.h"

namespace {

// Action 2, sent for lifted and cancelled touches, marks every point of the event as ended,
// whatever the finger's own phase. For the other actions the phase decides.
int pointPhase(int phase, int action)
{
    if (action == 2)
        return inpTouchPoint::ENDED;
    switch (phase) {
    case iOS_Touch::BEGAN: return inpTouchPoint::BEGAN;
    case iOS_Touch::MOVED: return inpTouchPoint::MOVED;
    case iOS_Touch::STATIONARY: return inpTouchPoint::STATIONARY;
    case iOS_Touch::ENDED:
    case iOS_Touch::CANCELLED: return inpTouchPoint::ENDED;
    default: return 0;
    }
}

// A fraction of the landscape picture as the view's points: the picture
// is the screen turned, so this undoes the touch transform.
void pictureToView(float fx, float fy, float* x, float* y)
{
    // The bounds are portrait and the picture landscape, so the height scales x and the width
    // scales y. With bounds of 320 x 480 off the pad, the fractions 0.5 and 0.5 become 480 and 320
    // before the transform.
    int width = 0, height = 0;
    pa::Screen::bounds(&width, &height);
    const float s = pa::Screen::idiom() == pa::Screen::IDIOM_PAD ? 1.0f : 2.0f;
    *x = fx * s * static_cast<float>(height);
    *y = fy * s * static_cast<float>(width);
    ps_transformTouchPoint(x, y, 0);
}

// Landscape screen pixels into the space of the engine's interface: a
// landscape view laid over the portrait screen's pixel size, so a touch
// keeps its fraction of the picture.
void landscapeToInterface(float* x, float* y)
{
    int width = 0, height = 0, pixelWidth = 0, pixelHeight = 0;
    pa::Screen::bounds(&width, &height);
    ps_getScreenSize(&pixelWidth, &pixelHeight);
    // This must be the same factor as in pictureToView, or a touch loses its fraction. With 320 x
    // 480 bounds and 640 x 960 pixels, x = 480 is multiplied by 640 / 960 and gives 320, half the
    // width again.
    const float s = pa::Screen::idiom() == pa::Screen::IDIOM_PAD ? 1.0f : 2.0f;
    if (width <= 0 || height <= 0)
        return;
    *x *= static_cast<float>(pixelWidth) / (s * static_cast<float>(height));
    *y *= static_cast<float>(pixelHeight) / (s * static_cast<float>(width));
}

// Keyboard inputs that mean nothing to a text field: Escape, Tab, Shift (for
// Shift+Tab), F1 to F10, Print Screen, Up, Down, F11 and F12.
bool typesIntoField(int key)
{
    static const int kElsewhere[] = {1, 15, 53, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 70, 72, 80, 97, 98};
    for (int other : kElsewhere)
        if (key == other)
            return false;
    return true;
}

}  // namespace

void iOS_EAGLView::touchesGeneric(const TouchList& touches, int action)
{
    inpDeviceInstance* device = iOS_inputInstance(IOS_TOUCH);
    // Checked before the event is allocated, so a dropped touch leaves nothing to free.
    if (!m_inpMgr || !device)
        return;
    inpTouchEvent* event = memNew(MEM_MAIN, inpTouchEvent)();
    for (const iOS_Touch& touch : touches) {
        inpTouchPoint* point = event->addPoint();
        // A list element keeps its address while others are added or erased, so a finger has one
        // identity from press to lift. Passing a copy of the list, or using a vector, would break
        // that.
        point->identity = const_cast<iOS_Touch*>(&touch);
        point->tapCount = touch.tapCount;
        point->x = touch.x;
        point->y = touch.y;
        ps_transformTouchPoint(&point->x, &point->y, 1);
        landscapeToInterface(&point->x, &point->y);
        // The previous position takes the same two conversions as the current one, so the
        // difference between them is a movement in interface space.
        point->previousX = touch.previousX;
        point->previousY = touch.previousY;
        ps_transformTouchPoint(&point->previousX, &point->previousY, 1);
        landscapeToInterface(&point->previousX, &point->previousY);
        point->phase = pointPhase(touch.phase, action);
    }
    event->action = action;
    // A refused event is still ours and is freed here; once accepted it must not be touched.
    if (!m_inpMgr->postTouchEvent(device, inpTouch::TOUCHES, event))
        memDelete(MEM_MAIN, event);
}

void iOS_EAGLView::handlePointer(const pw::Event& event)
{
    TouchList::iterator at =
        std::find_if(m_touches.begin(), m_touches.end(), [&](const iOS_Touch& t) { return t.pointer == event.id; });
    float x = 0.0f, y = 0.0f;
    pictureToView(event.x, event.y, &x, &y);
    if (event.type == pw::Event::POINTER_DOWN && at == m_touches.end()) {
        // Every event carries all the fingers down, so the phases left from the last event are
        // reset first, or an old press or move would be reported again.
        for (iOS_Touch& other : m_touches)
            other.phase = iOS_Touch::STATIONARY;
        // The previous position equals the current one, so a new touch starts without movement.
        // The tap count is at least 1.
        m_touches.push_back(iOS_Touch {event.id, iOS_Touch::BEGAN, std::max(1, event.taps), x, y, x, y});
        touchesBegan(m_touches);
        return;
    }
    // A move or lift of an unknown finger is dropped, for instance one whose press the input
    // filter took.
    if (at == m_touches.end())
        return;
    for (iOS_Touch& other : m_touches)
        other.phase = iOS_Touch::STATIONARY;
    // The old position is saved before it is overwritten below.
    at->previousX = at->x;
    at->previousY = at->y;
    at->x = x;
    at->y = y;
    if (event.type == pw::Event::POINTER_MOVED) {
        at->phase = iOS_Touch::MOVED;
        touchesMoved(m_touches);
        return;
    }
    at->phase = iOS_Touch::ENDED;
    touchesEnded(m_touches);
    // Erased only after the event is sent: the lifted finger has to be in it, and the points carry
    // its address.
    m_touches.erase(at);
}

void iOS_EAGLView::handleController(const pw::Event& event)
{
    // An added pad is connected even while there is no input manager, since this comes before the
    // check. The added event itself posts nothing further.
    inpDeviceInstance* pad =
        event.type == pw::Event::CONTROLLER_ADDED ? iOS_controllerConnected() : iOS_inputInstance(IOS_CONTROLLER);
    if (!m_inpMgr || !pad)
        return;
    if (event.type == pw::Event::CONTROLLER_BUTTON) {
        if (event.button >= 0 && event.button < inpController::BUTTON_COUNT)
            m_inpMgr->postEvent(pad, event.button, event.down ? 1 : 0);
        return;
    }
    if (event.type != pw::Event::CONTROLLER_AXIS || event.button < 0 || event.button > 5)
        return;
    // Axes 4 and 5 are the triggers, mapped to LEFT_TRIGGER and the input after it; values below 0
    // count as 0.
    if (event.button >= 4) {
        if (inpEvent* trigger =
                m_inpMgr->allocEvent(pad, inpController::LEFT_TRIGGER + event.button - 4, INP_TRIGGER)) {
            trigger->values[0].f = std::max(0.0f, event.value);
            trigger->rangeFlag = 0;
        }
        return;
    }
    // Axes 0 to 3 are the halves of two sticks: axis 3 is stick 1, half 1. An event brings one
    // half, so the other comes from m_stick and both are posted together. The value is stored
    // before allocEvent, so it is kept even when no event can be had.
    const int stick = event.button / 2;
    m_stick[stick][event.button % 2] = event.value;
    if (inpEvent* axis = m_inpMgr->allocEvent(pad, inpController::LEFT_STICK + stick, INP_AXIS)) {
        axis->values[0].f = m_stick[stick][0];
        axis->values[1].f = m_stick[stick][1];
        axis->rangeFlag = 1;
    }
}

// → true when the shown keypad took the event.
bool iOS_EAGLView::handleKeypad(const pw::Event& event)
{
    iOS_KeyPadController* field = m_keypadController.get();
    if (!field || !field->isFirstResponder())
        return false;
    if (event.type == pw::Event::TEXT) {
        field->insertText(event.text);
        return true;
    }
    // Pointers and pads still reach the game while the keypad is shown.
    if (event.type != pw::Event::KEY)
        return false;
    // A desktop's keypad is the keyboard itself: the keys that type nothing
    // still move the menus' choice, take a picture or toggle the overlays,
    // or a player on keys alone could never leave the field.
    if (!typesIntoField(event.key))
        return false;
    // Characters arrive as TEXT events, so of the keys only 14 deletes and 28 or 95 submit, on the
    // press. The rest, releases included, are swallowed so that typing does not also play the
    // game.
    if (event.down && event.key == 14)
        field->deleteBackward();
    else if (event.down && (event.key == 28 || event.key == 95))
        m_keypadDelegate->textFieldShouldReturn();
    return true;
}

namespace {

iOS_EAGLView::InputFilter& inputFilter()
{
    // Built on first use, so a filter can be set at any time, even during static initialisation.
    static iOS_EAGLView::InputFilter filter;
    return filter;
}

}  // namespace

void iOS_EAGLView::s_setInputFilter(InputFilter filter)
{
    inputFilter() = std::move(filter);
}

bool iOS_EAGLView::s_filterTakes(const pw::Event& event)
{
    // Calling an empty function would throw, so it is tested first.
    return inputFilter() && inputFilter()(event);
}

void iOS_EAGLView::handleInput(const pw::Event& event)
{
    // The order decides who gets an event: the filter, then the shown keypad, then touches and
    // pads, and last the mouse and keyboard. Text without a shown keypad ends here unused.
    if (s_filterTakes(event))
        return;
    if (handleKeypad(event))
        return;
    switch (event.type) {
    case pw::Event::POINTER_DOWN:
    case pw::Event::POINTER_MOVED:
    case pw::Event::POINTER_UP: handlePointer(event); return;
    case pw::Event::CONTROLLER_ADDED:
    case pw::Event::CONTROLLER_BUTTON:
    case pw::Event::CONTROLLER_AXIS: handleController(event); return;
    default: break;
    }
    inpDeviceInstance* mouse = iOS_inputInstance(IOS_MOUSE);
    inpDeviceInstance* keyboard = iOS_inputInstance(IOS_KEYBOARD);
    if (!m_inpMgr || !mouse || !keyboard)
        return;
    if (event.type == pw::Event::MOUSE_MOVED) {
        inpEvent* axis = m_inpMgr->allocEvent(mouse, inpMouse::AXIS, INP_AXIS);
        if (axis) {
            axis->values[0].f = event.x;
            axis->values[1].f = event.y;
        }
    } else if (event.type == pw::Event::MOUSE_BUTTON) {
        // Wheel steps are posted as buttons too; an unknown button becomes -1 and is dropped.
        const int button = event.button == 1        ? inpMouse::BUTTON_LEFT
            : event.button == 2                     ? inpMouse::BUTTON_MIDDLE
            : event.button == 3                     ? inpMouse::BUTTON_RIGHT
            : event.button == pw::Event::kWheelUp   ? inpMouse::WHEEL_UP
            : event.button == pw::Event::kWheelDown ? inpMouse::WHEEL_DOWN
                                                    : -1;
        if (button != -1)
            m_inpMgr->postEvent(mouse, button, event.down ? 1 : 0);
    } else if (event.type == pw::Event::KEY) {
        m_inpMgr->postEvent(keyboard, event.key, event.down ? 1 : 0);
    }
}
