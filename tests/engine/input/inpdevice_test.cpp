/*
 * Checks how a device instance turns raw input into handler calls. Each test fills an inpContext,
 * binds it to a listener on the fixture's manager and then calls the instance's on...() methods
 * directly, without the manager's queue. The record handlers append a text such as "Next=1" to a
 * shared list that takeCalls() hands over for comparison, and an item named in consumers() reports
 * its input as consumed. Order matters throughout: texts have to be resolved to device inputs
 * before binding, and an instance has to be on the manager before its input can reach a listener.
 */
#include "engine/input/inpdevice.h"

#include <string>
#include <vector>

#include "engine/input/inpkeyboard.h"
#include "tests/engine/input/inputfixture.h"

namespace {

// Input indices on inpKeyboard, as passed to onButton(). They have to agree with the keyboard's
// own table; the first test checks 28 and 1 by name.
enum { TAB = 15, ENTER = 28, SHIFT = 53, ESCAPE = 1 };

typedef std::vector<std::string> Calls;

TEST(InpKeyboard, NamesItsInputsAndRefusesOthers)
{
    inpKeyboard keyboard;
    EXPECT_STREQ("Keyboard", keyboard.name());
    EXPECT_EQ(-1, keyboard.id());
    // The pair "F2" and "f2" shows that case is ignored in the lookup, and "Mouse" that an unknown
    // name gives -1.
    const struct {
        const char* name;
        int index;
    } cases[] = {{"Escape", 1}, {"F2", 59}, {"f2", 59}, {"\\", 42}, {"Comma", 50}, {"Enter", 28}, {"PrintScreen", 70},
        {"KeypadSlash", 96}, {"F12", 98}, {"Char", 99}, {"Mouse", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.index, keyboard.findInput(c.name)) << c.name;
    // Index 0 exists but has no name, so the named keys start at 1. The last index, 99, is the one
    // character input after the buttons.
    EXPECT_STREQ("", keyboard.input(0)->name);
    EXPECT_EQ(INP_CHAR, keyboard.input(99)->kind);
    EXPECT_EQ(INP_BUTTON, keyboard.input(98)->kind);

    EXPECT_EQ(nullptr, keyboard.addInput(100, "Extra", INP_BUTTON, 0)) << "past the declared count";
    EXPECT_EQ(nullptr, keyboard.addInput(-1, "Extra", INP_BUTTON, 0));
    EXPECT_EQ(nullptr, keyboard.addInput(5, "Extra", INP_BUTTON, 0)) << "already defined";
    // The refused call must not have touched the entry that was already there.
    EXPECT_STREQ("4", keyboard.input(5)->name);

    inpDeviceInstance* instance = keyboard.createInstance(0);
    EXPECT_FALSE(instance->isRegistered());
    EXPECT_EQ(&keyboard, instance->device());
    // There is a state for each index from 0 to 99, the nameless one included, while 100 gives
    // null.
    for (int index = 0; index < inpKeyboard::INPUT_COUNT; ++index)
        ASSERT_NE(nullptr, instance->state(index)) << index;
    EXPECT_EQ(nullptr, instance->state(100));
    EXPECT_EQ(1, static_cast<int>(keyboard.instances().count()));
}

// A keyboard and a pad on one manager, with contexts made by each test.
class InpDeviceTest : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        keyboard = add(new inpKeyboard());
        // The inputs are numbered in list order, so the tests address Stick as 0, Trigger as 1 and
        // Tilt as 2.
        pad = add(new TestDevice("Pad", {{"Stick", INP_AXIS}, {"Trigger", INP_TRIGGER}, {"Tilt", INP_MOTION}}, 1));
        touch = add(new TestDevice("Touch", {{"Touches", INP_TOUCHES}}));
        manager = input->createManager(7);
        keys = keyboard->createInstance(0);
        pads = pad->createInstance(0);
        fingers = touch->createInstance(0);
        manager->addDevice(keys);
        manager->addDevice(pads);
        manager->addDevice(fingers);
    }

    void bind(inpContext* context, inpListener* listener)
    {
        // Resolving comes first, since binding needs the device and input indices and not the
        // texts. A failed ASSERT here leaves only bind(), so the calling test would run on.
        resolve(context);
        ASSERT_EQ(1, manager->bindContext(listener, context));
    }

    inpKeyboard* keyboard = nullptr;
    TestDevice* pad = nullptr;
    TestDevice* touch = nullptr;
    inpManager* manager = nullptr;
    inpDeviceInstance* keys = nullptr;
    inpDeviceInstance* pads = nullptr;
    inpDeviceInstance* fingers = nullptr;
    TestListener listener;
};

TEST_F(InpDeviceTest, ModifierBindingsAreOfferedFirst)
{
    inpContext context(0, "Keys", nullptr);
    inpContext::addAction(&context, "Next", nullptr, recordButton, "Keyboard.Tab", 0);
    inpContext::addAction(&context, "Back", nullptr, recordButton, "Keyboard.Shift+Keyboard.Tab", 0);
    bind(&context, &listener);

    keys->onButton(0, TAB, 1);
    keys->onButton(0, TAB, 0);
    EXPECT_EQ((Calls {"Next=1", "Next=0"}), takeCalls()) << "without Shift the modifier entry is skipped";

    keys->onButton(0, SHIFT, 1);
    keys->onButton(0, TAB, 1);
    // Shift is held, so both items match Tab. Neither consumes it, so the press goes to the
    // modifier item first and then on to the plain one.
    EXPECT_EQ((Calls {"Back=1", "Next=1"}), takeCalls());
    keys->onButton(0, TAB, 0);
    takeCalls();

    // Shift is still down from above. Once Back consumes the press, Next gets neither the press
    // nor the release that follows.
    consumers().insert("Back");
    keys->onButton(0, TAB, 1);
    keys->onButton(0, TAB, 0);
    EXPECT_EQ((Calls {"Back=1", "Back=0"}), takeCalls()) << "the modifier item consumes Tab";
}

TEST_F(InpDeviceTest, AReleaseReachesThePressedItemAfterItsModifierWasLetGo)
{
    inpContext context(0, "Keys", nullptr);
    inpContext::addAction(&context, "Back", nullptr, recordButton, "Keyboard.Shift+Keyboard.Tab", 0);
    bind(&context, &listener);
    keys->onButton(0, SHIFT, 1);
    keys->onButton(0, TAB, 1);
    // Shift goes up before Tab. The release is still owed to the item that took the press, so the
    // modifier is not tested again; otherwise Back would stay pressed.
    keys->onButton(0, SHIFT, 0);
    keys->onButton(0, TAB, 0);
    EXPECT_EQ((Calls {"Back=1", "Back=0"}), takeCalls());
}

TEST_F(InpDeviceTest, PressRepeatReleaseAndDoublePress)
{
    // Without REPEAT a value is delivered only when it differs from the last one: 1, 1, 0 gives
    // two calls, and 1, 2, 2, 0 gives three. A release with no press before it gives none.
    const struct {
        int flags;
        std::vector<int> values;
        Calls expected;
    } cases[] = {
        {0, {1, 1, 0}, {"Go=1", "Go=0"}},
        {inpItem::REPEAT, {1, 1, 1, 0}, {"Go=1", "Go=1", "Go=1", "Go=0"}},
        {0, {0}, {}},
        // A device that counts clicks reports a second press as 2.
        {0, {1, 0, 2, 0}, {"Go=1", "Go=0", "Go=2", "Go=0"}},
        {0, {1, 2, 2, 0}, {"Go=1", "Go=2", "Go=0"}},
    };
    for (const auto& c : cases) {
        inpContext context(0, "Keys", nullptr);
        inpContext::addAction(&context, "Go", nullptr, recordButton, "Keyboard.Enter", c.flags);
        bind(&context, &listener);
        for (int value : c.values)
            keys->onButton(0, ENTER, value);
        EXPECT_EQ(c.expected, takeCalls()) << "flags " << c.flags << ", " << c.values.size() << " values";
        // The context ends with this pass while the manager lives on, so the pair is unbound
        // before the next pass binds its own Go to the same key.
        manager->unbindContext(&listener, &context);
    }
}

TEST_F(InpDeviceTest, LowerPriorityContextsOfOneListenerComeFirst)
{
    inpContext high(1, "High", nullptr);
    inpContext::addAction(&high, "High", nullptr, recordButton, "Keyboard.Enter", 0);
    inpContext low(0, "Low", nullptr);
    inpContext::addAction(&low, "Low", nullptr, recordButton, "Keyboard.Enter", 0);
    bind(&high, &listener);
    bind(&low, &listener);
    consumers().insert("Low");
    keys->onButton(0, ENTER, 1);
    keys->onButton(0, ENTER, 0);
    EXPECT_EQ((Calls {"Low=1", "Low=0"}), takeCalls()) << "the consumed press never reaches High, nor its release";
}

TEST_F(InpDeviceTest, BindingAChildBindsItsParentFirst)
{
    inpContext parent(0, "Parent", nullptr);
    inpContext::addAction(&parent, "Cancel", nullptr, recordButton, "Keyboard.Escape", 0);
    inpContext child(0, "Child", &parent);
    inpContext::addAction(&child, "Confirm", nullptr, recordButton, "Keyboard.Enter", 0);
    // bind() resolves only the context it is given, so the parent, which gets bound along with the
    // child, is resolved separately.
    resolve(&parent);
    bind(&child, &listener);
    keys->onButton(0, ESCAPE, 1);
    keys->onButton(0, ENTER, 1);
    EXPECT_EQ((Calls {"Cancel=1", "Confirm=1"}), takeCalls());

    manager->unbindContext(&listener, &child);
    keys->onButton(0, ESCAPE, 0);
    keys->onButton(0, ENTER, 0);
    EXPECT_EQ(Calls {}, takeCalls()) << "unbinding the child unbinds the parent's items too";
}

// A dialog closed by the press it is handed unbinds its own context while
// the press is dispatched: the entries it frees are walked no further, and
// a press it lets through still reaches nobody freed (the sanitizers tell).
namespace {
// The handler is a plain function with a fixed parameter list, so the manager and context it has
// to unbind reach it through these two. Both must be set before the press is sent.
inpManager* s_closing = nullptr;
inpContext* s_closed = nullptr;
int closeOnPress(int user, inpListener* listener, inpItem* item, int value)
{
    // The call is recorded first, then the context unbound. The name can still be read afterwards
    // because the item belongs to the context, not to the entries that were freed. The result is
    // 1, consumed, for "Close" and 0 for any other name.
    recordButton(user, listener, item, value);
    s_closing->unbindContext(listener, s_closed);
    return std::string(item->name) == "Close";
}
}  // namespace

TEST_F(InpDeviceTest, AHandlerThatUnbindsItsOwnContextEndsTheWalk)
{
    for (const char* name : {"Close", "Pass"}) {
        SCOPED_TRACE(name);
        inpContext context(0, "Dialog", nullptr);
        inpContext::addAction(&context, name, nullptr, closeOnPress, "Keyboard.Enter", 0);
        // Also is bound to the same key but must stay silent in both passes. For Close the press
        // is consumed; for Pass it is not, and only the end of the walk keeps Also from being
        // called.
        inpContext::addAction(&context, "Also", nullptr, recordButton, "Keyboard.Enter", 0);
        s_closing = manager;
        s_closed = &context;
        bind(&context, &listener);
        keys->onButton(0, ENTER, 1);
        EXPECT_EQ((Calls {std::string(name) + "=1"}), takeCalls());
        keys->onButton(0, ENTER, 0);
        EXPECT_EQ(Calls {}, takeCalls()) << "the context is gone";
    }
    // A typed letter's walk alike.
    inpContext context(0, "Dialog", nullptr);
    // The button-style handler serves a character item here, so recordButton() writes the letter
    // as a number: 'x' is 120.
    inpContext::addChar(&context, "Pass", nullptr, closeOnPress, "Keyboard.Char", 0);
    inpContext::addChar(&context, "Also", nullptr, recordChar, "Keyboard.Char", 0);
    s_closing = manager;
    s_closed = &context;
    bind(&context, &listener);
    keys->onCharacter(0, inpKeyboard::CHAR, 'x');
    EXPECT_EQ((Calls {"Pass=120"}), takeCalls());
}

TEST_F(InpDeviceTest, HandlersOnlyServeTheirOwnKind)
{
    inpContext context(0, "Keys", nullptr);
    // Look and Typed are each bound to an input of another kind than their handler, so of the
    // three items only Letter may answer.
    inpContext::addAxis(&context, "Look", nullptr, recordAxis, "Keyboard.Enter", 0);
    inpContext::addAction(&context, "Typed", nullptr, recordButton, "Keyboard.Char", 0);
    inpContext::addChar(&context, "Letter", nullptr, recordChar, "Keyboard.Char", 0);
    bind(&context, &listener);
    keys->onButton(0, ENTER, 1);
    keys->onCharacter(0, inpKeyboard::CHAR, 'x');
    EXPECT_EQ((Calls {"Letter=x"}), takeCalls()) << "an axis handler bound to a key is never called as a button";
}

TEST_F(InpDeviceTest, AxesTriggersAndMotionConvertRangesAndSkipUnchangedValues)
{
    inpContext context(0, "Pad", nullptr);
    inpContext::addAxis(&context, "Stick", nullptr, recordAxis, "Pad.Stick", 0);
    inpContext::addTrigger(&context, "Fire", nullptr, recordTrigger, "Pad.Trigger", inpItem::REPEAT);
    inpHandler tilt;
    tilt.motion = [](int, inpListener*, inpItem* item, float x, float y, float z) {
        // Scaled by ten and cut to whole numbers, so the expected texts don't depend on how a
        // float is printed.
        calls().push_back(std::string(item->name) + "=" + std::to_string(static_cast<int>(x * 10)) + "," +
            std::to_string(static_cast<int>(y * 10)) + "," + std::to_string(static_cast<int>(z * 10)));
        return 0;
    };
    inpContext::addItem(&context, "Tilt", nullptr, INP_MOTION, tilt, "Pad.Tilt", 0);
    bind(&context, &listener);

    // The pad's inputs run from -1 to 1; an event from 0 to 1 is moved there.
    pads->onAxis(0, 0, 1.0f, 0.5f, 0);
    // The previous event, marked 0 to 1, was stored as 1, 0 (0.5 * 2 - 1 = 0). This one is marked
    // -1 to 1 and needs no conversion, so it equals the stored value and is skipped.
    pads->onAxis(0, 0, 1.0f, 0.0f, 1);
    pads->onAxis(0, 0, -0.5f, 0.25f, 1);
    pads->onTrigger(0, 1, 0.25f, 1);
    pads->onTrigger(0, 1, 0.25f, 1);
    // Each part is moved by v * 2 - 1: 0.5 becomes 0, 0 becomes -1 and 1 stays 1, recorded as
    // 0,-10,10.
    pads->onMotion(0, 2, 0.5f, 0.0f, 1.0f, 0);
    pads->onMotion(0, 2, 0.5f, 0.0f, 1.0f, 0);
    EXPECT_EQ((Calls {"Stick=1,0", "Stick=-0.5,0.25", "Fire=0.25", "Fire=0.25", "Tilt=0,-10,10", "Tilt=0,-10,10"}),
        takeCalls())
        << "an unchanged stick is skipped; the repeat trigger and motion are not";

    // Now the trigger input runs from 0 to 1, so the conversion goes the other way: (0 + 1) / 2 =
    // 0.5.
    pads->setRangeFlag(1, 0);
    pads->onTrigger(0, 1, 0.0f, 1);
    EXPECT_EQ((Calls {"Fire=0.5"}), takeCalls()) << "-1 to 1 moved into 0 to 1";
}

TEST_F(InpDeviceTest, TouchesTrackEveryFingerThatIsDown)
{
    inpContext context(0, "Fingers", nullptr);
    inpContext::addTouches(&context, "Touches", nullptr, recordTouches, "Touch.Touches", inpItem::FIXED);
    bind(&context, &listener);

    fingers->onTouches(0, 0, touchEvent(1, {{1, 1, 0}}));
    fingers->onTouches(0, 0, touchEvent(1, {{1, 2, 0}, {2, 1, 0}}));
    fingers->onTouches(0, 0, touchEvent(2, {{1, 4, 0}, {2, 2, 0}}));
    fingers->onTouches(0, 0, touchEvent(4, {{2, 3, 0}}));
    EXPECT_EQ((Calls {"Touches=1 1:1p", "Touches=1 1:2p 2:1", "Touches=2 1:4p 2:2", "Touches=4 2:3"}), takeCalls());

    // A finger the platform stopped reporting ends in a delivery of its own.
    fingers->onTouches(0, 0, touchEvent(1, {{2, 2, 0}, {3, 1, 0}}));
    // Finger 2 was last reported with 2 and is missing here, so an extra delivery lists it with 4,
    // beside finger 3 as it stood, before this event is delivered. Finger 1 above was already
    // reported with 4 when it dropped out and got no such extra call.
    fingers->onTouches(0, 0, touchEvent(4, {{3, 3, 0}}));
    EXPECT_EQ((Calls {"Touches=1 2:2 3:1", "Touches=2 2:4 3:1", "Touches=4 3:3"}), takeCalls());
    // The state keeps the touches of the last event only, here finger 3.
    EXPECT_EQ(1, static_cast<int>(fingers->state(0)->touchEvent.touches.count()));
}

}  // namespace
