/*
 * Feeds UI tests with keyboard and mouse events through one input manager. A test first binds a
 * listener with its context, which prepares the binding ids that events are matched against. After
 * that each key, character or pointer call posts its event and updates the manager before it
 * returns, so a test can check the result on its next line.
 */
#include "tests/engine/ui/uikeyboardfixture.h"

#include <cstring>
#include <string>

#include "engine/common/str.h"
#include "engine/input/inpcontext.h"
#include "engine/input/inpdeviceinstance.h"

// The device ids are set before the instances are made and handed to the manager; resolve() later
// writes these same ids into the bindings.
tsKeyboard::tsKeyboard() : m_manager(0)
{
    m_keyboard.setId(KEYBOARD_ID);
    m_mouse.setId(MOUSE_ID);
    m_keys = m_keyboard.createInstance(0);
    m_pointer = m_mouse.createInstance(0);
    m_manager.addDevice(m_keys);
    m_manager.addDevice(m_pointer);
}

tsKeyboard::~tsKeyboard()
{
    m_manager.forgetDevice(m_keys);
    m_manager.forgetDevice(m_pointer);
}

// "Device.Input" → ids, or -1 for a device this keyboard does not have.
static void resolveOne(
    const inpDevice* keyboard, const inpDevice* mouse, const std::string& text, int32_t* device, int32_t* input)
{
    const size_t dot = text.find('.');
    // Without a dot, substr(0, npos) keeps the whole text as the device name and the input name is
    // empty: "Keyboard" gives "Keyboard" and "".
    const std::string name = text.substr(0, dot), what = dot == std::string::npos ? "" : text.substr(dot + 1);
    const inpDevice* d = name == "Keyboard" ? keyboard : name == "Mouse" ? mouse : nullptr;
    *device = d ? d->id() : -1;
    *input = d ? d->findInput(what.c_str()) : -1;
}

void tsKeyboard::resolve(inpContext* context)
{
    for (inpContext* c = context; c; c = c->parent())
        for (inpItem* item = c->items(); item; item = item->next) {
            inpBinding& b = item->binding;
            const std::string text = b.text;
            const size_t plus = text.find('+');
            if (plus == std::string::npos) {
                // A text without '+' has both modifier ids set to -1, so none is left over from
                // before. With '+', the part in front becomes the modifier and the part behind it
                // the main input.
                b.modifierDevice = b.modifierInput = -1;
                resolveOne(&m_keyboard, &m_mouse, text, &b.device, &b.input);
            } else {
                resolveOne(&m_keyboard, &m_mouse, text.substr(0, plus), &b.modifierDevice, &b.modifierInput);
                resolveOne(&m_keyboard, &m_mouse, text.substr(plus + 1), &b.device, &b.input);
            }
        }
}

// The linking loop ends at a context that names no parent, already has one, or names one that is
// not found. If several contexts carry the name, the last in the list becomes the parent.
void tsKeyboard::bind(inpListener* listener, inpContext* context)
{
    // Declared parents are linked by name, as the input subsystem links them.
    for (inpContext* c = context; c && c->parentName() && *c->parentName() && !c->parent(); c = c->parent())
        for (inpContext* other = inpContext::s_first(); other; other = other->next())
            if (std::strcmp(other->name(), c->parentName()) == 0)
                c->setParent(other);
    // This comes before resolve(), which can only fill in items that exist. Contexts that already
    // have items are not declared again.
    for (inpContext* c = context; c; c = c->parent())
        if (!c->items())
            c->declare();
    resolve(context);
    m_manager.bindContext(listener, context);
}

void tsKeyboard::unbind(inpListener* listener, inpContext* context)
{
    m_manager.unbindContext(listener, context);
}

void tsKeyboard::hold(int key, int down)
{
    m_manager.postEvent(m_keys, key, down);
    dispatch();
}

void tsKeyboard::tap(int key)
{
    hold(key, 1);
    hold(key, 0);
}

// Each code point is an event with its own dispatch, so a handler sees the characters one by one.
// An empty string dispatches nothing.
void tsKeyboard::type(const char* utf8)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        uint32_t c = 0;
        p += strDecodeUtf8(p, &c);
        if (inpEvent* e = m_manager.allocEvent(m_keys, inpKeyboard::CHAR, INP_CHAR))
            e->values[0].i = static_cast<int32_t>(c);
        dispatch();
    }
}

void tsKeyboard::mouseAt(float x, float y)
{
    // Both coordinates travel in one event, so a handler never sees a new x with an old y.
    if (inpEvent* e = m_manager.allocEvent(m_pointer, inpMouse::AXIS, INP_AXIS)) {
        e->values[0].f = x;
        e->values[1].f = y;
    }
    dispatch();
}

void tsKeyboard::mouseButton(int value)
{
    mouseButtonOf(inpMouse::BUTTON_LEFT, value);
}

void tsKeyboard::mouseButtonOf(int button, int value)
{
    m_manager.postEvent(m_pointer, button, value);
    dispatch();
}

void tsKeyboard::mouseWheel(int input)
{
    mouseButtonOf(input, 1);
    mouseButtonOf(input, 0);
}
