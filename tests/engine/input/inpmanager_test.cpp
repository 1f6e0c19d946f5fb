/*
 * Checks the manager's side of input: binding contexts to listeners, queueing events, and handing
 * them out in update(). Tests post events for a device instance, call update() and compare the
 * recorded calls, so nothing is heard between posting and updating. Bindings and devices may come
 * in either order, but posting needs a bound context. Other tests cover who owns a queued touch
 * event, rumble output, events tied to a source event, and a gate that limits which listeners hear
 * input.
 */
#include "engine/input/inpmanager.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/input/inpkeyboard.h"
#include "tests/engine/input/inputfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

enum { ENTER = 28, ESCAPE = 1, SPACE = 56 };

typedef std::vector<std::string> Calls;

// Handlers are plain functions and can't reach the fixture's members, so SetUp() copies the
// manager and keyboard instance here for postEscape().
inpManager* g_manager = nullptr;
inpDeviceInstance* g_keys = nullptr;

// Posts Escape pressed the first time it is called.
int postEscape(int user, inpListener* listener, inpItem* item, int value)
{
    // Only the press posts, so a release of the same key would not queue a second Escape.
    if (value == 1)
        g_manager->postEvent(g_keys, ESCAPE, 1);
    return recordButton(user, listener, item, value);
}

int recordUser(int user, inpListener*, inpItem*, int value)
{
    calls().push_back("user " + std::to_string(user) + "=" + std::to_string(value));
    return 0;
}

class InpManagerTest : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        keyboard = add(new inpKeyboard());
        touch = add(new TestDevice("Touch", {{"Touches", INP_TOUCHES}}));
        manager = g_manager = input->createManager(0);
        // The instances are created but not added to the manager: each test does that itself, as
        // the moment of adding is part of what is tested.
        keys = g_keys = keyboard->createInstance(0);
        fingers = touch->createInstance(0);
        inpContext::addAction(&context, "Enter", nullptr, recordButton, "Keyboard.Enter", 0);
        inpContext::addAction(&context, "Escape", nullptr, recordButton, "Keyboard.Escape", 0);
        inpContext::addChar(&context, "Letter", nullptr, recordChar, "Keyboard.Char", 0);
        inpContext::addTouches(&context, "Touches", nullptr, recordTouches, "Touch.Touches", inpItem::FIXED);
        // Covers only the items added so far. A test that adds another has to resolve again before
        // binding.
        resolve(&context);
    }

    int mainBlocks() const
    {
        // Blocks still in use on the main heap, as allocations less frees. Tests compare two
        // readings to see whether anything was left behind.
        const MemoryHeapCounters c = memoryManager()->counters(MEM_MAIN);
        return c.allocCount - c.freeCount;
    }

    inpKeyboard* keyboard = nullptr;
    TestDevice* touch = nullptr;
    inpManager* manager = nullptr;
    inpDeviceInstance* keys = nullptr;
    inpDeviceInstance* fingers = nullptr;
    inpContext context {0, "Keys", nullptr};
    TestListener listener;
};

TEST_F(InpManagerTest, NothingIsQueuedWhileNoContextIsBound)
{
    manager->addDevice(keys);
    EXPECT_EQ(nullptr, manager->postEvent(keys, ENTER, 1));
    inpTouchEvent* event = touchEvent(1, {{1, 1, 0}});
    EXPECT_EQ(nullptr, manager->postTouchEvent(fingers, 0, event));
    // A null result means the event was not taken over, so the caller has to free it. Once queued,
    // it is the manager's to free.
    memDelete(MEM_MAIN, event);  // still the poster's
    EXPECT_EQ(0, manager->queuedCount());
}

TEST_F(InpManagerTest, EventsAreDispatchedInPostingOrderWithinOneUpdate)
{
    manager->addDevice(keys);
    manager->addDevice(fingers);
    ASSERT_EQ(1, manager->bindContext(&listener, &context));
    inpContext::addAction(&context, "Space", nullptr, postEscape, "Keyboard.Space", 0);
    resolve(&context);
    // The context was bound before Space was added, and binding a bound pair again is refused.
    // Unbinding first lets the second bind take in the new item.
    manager->unbindContext(&listener, &context);
    ASSERT_EQ(1, manager->bindContext(&listener, &context));

    ASSERT_NE(nullptr, manager->postTouchEvent(fingers, 0, touchEvent(1, {{1, 1, 0}})));
    ASSERT_NE(nullptr, manager->postTouchEvent(fingers, 0, touchEvent(4, {{1, 3, 0}})));
    ASSERT_NE(nullptr, manager->postEvent(keys, SPACE, 1));
    EXPECT_EQ(3, manager->queuedCount());
    // Three events were queued but four calls follow, because the Escape posted by the Space
    // handler joins the queue while it is being worked off. The two touch events stay separate and
    // are not merged into the later one.
    EXPECT_EQ(1, manager->update());
    EXPECT_EQ((Calls {"Touches=1 1:1p", "Touches=4 1:3p", "Space=1", "Escape=1"}), takeCalls())
        << "the event a handler posts is handled in the same update";
    EXPECT_EQ(0, manager->queuedCount());
}

TEST_F(InpManagerTest, HandlersGetTheManagersUserValue)
{
    // Only this manager has the keyboard and the context, so the 42 recorded below can only be its
    // own value and not the fixture manager's 0.
    inpManager* other = input->createManager(42);
    other->addDevice(keys);
    inpContext::addAction(&context, "User", nullptr, recordUser, "Keyboard.Space", 0);
    resolve(&context);
    ASSERT_EQ(1, other->bindContext(&listener, &context));
    other->postEvent(keys, SPACE, 1);
    other->update();
    EXPECT_EQ((Calls {"user 42=1"}), takeCalls());
    input->destroyManager(other);
}

TEST_F(InpManagerTest, BindingAPairTwiceIsRefused)
{
    manager->addDevice(keys);
    // Has to exist before the second bind, whose message it is to catch.
    LogCapture log;
    EXPECT_EQ(1, manager->bindContext(&listener, &context));
    EXPECT_EQ(0, manager->bindContext(&listener, &context));
    EXPECT_NE(std::string::npos, log.plain.find("inpManager::bindContext(): Binding already exists for: Keys"))
        << log.plain;
    // The refused call must leave no second entry: one press below gives one Enter=1, not two.
    EXPECT_EQ(1, manager->bindingCount());
    manager->postEvent(keys, ENTER, 1);
    manager->update();
    EXPECT_EQ((Calls {"Enter=1"}), takeCalls());

    manager->unbindContext(&listener, &context);
    manager->unbindContext(&listener, &context);  // not bound: nothing
    EXPECT_EQ(0, manager->bindingCount());
}

TEST_F(InpManagerTest, ANewInstanceGetsEntriesForEveryBoundContext)
{
    inpContext second(0, "Second", nullptr);
    inpContext::addAction(&second, "Again", nullptr, recordButton, "Keyboard.Enter", 0);
    resolve(&second);
    TestListener other("other");
    // Both contexts are bound while the manager has no device, so their entries can only be made
    // when an instance is added later.
    ASSERT_EQ(1, manager->bindContext(&listener, &context));
    ASSERT_EQ(1, manager->bindContext(&other, &second));

    std::vector<std::string> added;
    // Lambdas passed as function pointers can't capture, so the vector travels as the user
    // pointer. The minus sign marks a removal.
    manager->setDeviceCallbacks(
        &added,
        [](void* user, const char* name, int count) {
            static_cast<std::vector<std::string>*>(user)->push_back(std::string(name) + " " + std::to_string(count));
            return 0;
        },
        [](void* user, const char* name, int count) {
            static_cast<std::vector<std::string>*>(user)->push_back(
                std::string("-") + name + " " + std::to_string(count));
            return 0;
        });
    inpDeviceInstance* spare = keyboard->createInstance(0);
    manager->addDevice(keys);
    manager->addDevice(spare);
    // The reported count is taken after the change: 1 and 2 as the two keyboards arrive, then 1
    // left once the spare is gone.
    manager->removeDevice(spare);
    EXPECT_EQ((Calls {"Keyboard 1", "Keyboard 2", "-Keyboard 1"}), added);

    manager->postEvent(keys, ENTER, 1);
    manager->update();
    EXPECT_EQ((Calls {"other:Again=1", "Enter=1"}), takeCalls()) << "each listener's entries, newest binding first";
}

TEST_F(InpManagerTest, RumbleIsSummedPerFrameAndCleared)
{
    manager->addDevice(keys);
    std::vector<std::string> outputs;
    // Values are recorded in whole hundredths. The amounts used, 0.25, 0.5 and 1, are exact as
    // floats, so cutting off the fraction loses nothing.
    keys->setOutput(
        [](void* user, int channel, float value) {
            static_cast<std::vector<std::string>*>(user)->push_back(
                std::to_string(channel) + ":" + std::to_string(static_cast<int>(value * 100)));
        },
        &outputs);
    manager->addRumble(0, 0.25f);
    manager->addRumble(0, 0.5f);
    manager->addRumble(1, 1.0f);
    manager->update();
    // The first update sends the sums, 0.25 + 0.5 = 0.75 on channel 0 and 1 on channel 1. Nothing
    // was added since, so this one sends a zero to each, without which the motors would keep
    // running.
    manager->update();
    EXPECT_EQ((Calls {"0:75", "1:100", "0:0", "1:0"}), outputs);
}

TEST_F(InpManagerTest, AnEventWithoutDeviceReleasesHeldButtons)
{
    manager->addDevice(keys);
    ASSERT_EQ(1, manager->bindContext(&listener, &context));
    manager->postEvent(keys, ENTER, 1);
    manager->postEvent(keys, ESCAPE, 1);
    // With a null device and input -1 the event names no key; it makes the manager send a release
    // for each button still held. Escape, pressed second, is released first.
    manager->allocEvent(nullptr, -1, INP_BUTTON);
    manager->update();
    EXPECT_EQ((Calls {"Enter=1", "Escape=1", "Escape=0", "Enter=0"}), takeCalls());
}

TEST_F(InpManagerTest, AConsumedCharacterDropsTheEventsItCaused)
{
    manager->addDevice(keys);
    ASSERT_EQ(1, manager->bindContext(&listener, &context));
    // The pass without consuming has to come first, since a name put into consumers() stays there
    // for the rest of the loop.
    for (bool consume : {false, true}) {
        if (consume)
            consumers().insert("Letter");
        // Allocated directly so that the letter can be written into its values and the pointer
        // kept for the key events that follow.
        inpEvent* typed = manager->allocEvent(keys, inpKeyboard::CHAR, INP_CHAR);
        typed->values[0].i = 'q';
        // Marks both Enter events as caused by the letter. Writing through the result relies on
        // the context being bound, as postEvent() returns null otherwise.
        manager->postEvent(keys, ENTER, 1)->source = typed;
        manager->postEvent(keys, ENTER, 0)->source = typed;
        manager->postEvent(keys, ESCAPE, 1);
        manager->update();
        // A consumed letter takes the two Enter events with it. Escape has no source and is
        // delivered in both passes.
        const Calls expected =
            consume ? Calls {"Letter=q", "Escape=1"} : Calls {"Letter=q", "Enter=1", "Enter=0", "Escape=1"};
        EXPECT_EQ(expected, takeCalls()) << "consume " << consume;
        // Escape is let go so that the next pass starts from a released key; an unchanged 1 would
        // be skipped.
        manager->postEvent(keys, ESCAPE, 0);
        manager->update();
        takeCalls();
    }
}

TEST_F(InpManagerTest, QueuedTouchEventsNobodyTakesAreFreed)
{
    manager->addDevice(fingers);
    ASSERT_EQ(1, manager->bindContext(&listener, &context));
    manager->removeDevice(fingers);
    // Read after binding and removing, so only the blocks of the touch event can make a
    // difference.
    const int before = mainBlocks();
    manager->postTouchEvent(fingers, 0, touchEvent(1, {{1, 1, 0}, {2, 1, 0}}));
    manager->update();
    EXPECT_EQ(before, mainBlocks()) << "the event of a removed instance";

    // Read before the second manager exists, so whatever it allocates for itself, its bindings and
    // its queue has to be given back by the time it is destroyed.
    const int withoutManager = mainBlocks();
    inpManager* doomed = input->createManager(0);
    doomed->addDevice(fingers);
    ASSERT_EQ(1, doomed->bindContext(&listener, &context));
    doomed->postTouchEvent(fingers, 0, touchEvent(1, {{1, 1, 0}}));
    doomed->postEvent(keys, ENTER, 1);
    // No update ran, so both events are still queued. They must be freed without reaching a
    // handler, and the touch instance moves to the unassigned list, whose node is the one extra
    // block.
    input->destroyManager(doomed);
    EXPECT_EQ(1, input->unassignedCount());
    EXPECT_EQ(withoutManager + 1, mainBlocks()) << "all freed but the unassigned list's node";
    EXPECT_EQ(Calls {}, takeCalls());
}

}  // namespace

// A question that must be answered first: only the listeners the gate lets
// through hear input; a press they heard before still gets its release.
TEST_F(InpManagerTest, AGateLetsOnlyItsListenersHearInput)
{
    manager->addDevice(keys);
    TestListener game("game");
    TestListener question("question");
    ASSERT_EQ(1, manager->bindContext(&game, &context));
    ASSERT_EQ(1, manager->bindContext(&question, &context));
    // Pressed while there is no gate, so both listeners have this press and each is owed its
    // release.
    manager->postEvent(keys, ESCAPE, 1);
    manager->update();
    takeCalls();
    // The gate is asked about a listener and answers 1 to let it hear input. The user pointer is
    // the question, so the game is shut out.
    manager->setGate([](void* user, inpListener* l) { return l == user ? 1 : 0; }, &question);
    manager->postEvent(keys, ENTER, 1);
    manager->postEvent(keys, ENTER, 0);
    manager->postEvent(keys, ESCAPE, 0);
    manager->update();
    Calls heard = takeCalls();
    // Sorted because the order between listeners is not what is tested; as text, Enter=0 then
    // comes before Enter=1.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ((Calls {"game:Escape=0", "question:Enter=0", "question:Enter=1", "question:Escape=0"}), heard)
        << "the game hears only the release of the press it had";
    // A null gate lets everyone hear again, so the single press below reaches both listeners and
    // gives two calls.
    manager->setGate(nullptr, nullptr);
    manager->postEvent(keys, ENTER, 1);
    manager->update();
    EXPECT_EQ(2u, takeCalls().size()) << "open again";
}
