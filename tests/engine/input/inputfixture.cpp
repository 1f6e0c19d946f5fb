/*
 * Gives the input tests their recording handlers, sample devices and a subsystem started on an
 * empty preferences file. Each handler turns its values into text and passes it to record(), which
 * appends to one shared list; tests then compare that list with takeCalls(). The set of consumers
 * decides what a handler returns. List and set are file-wide, so SetUp() empties both before each
 * test.
 */
#include "tests/engine/input/inputfixture.h"

#include <fstream>
#include <sstream>

#include "engine/input/inpkeyboard.h"
#include "engine/platform/gvfileiter.h"

namespace {

std::vector<std::string> g_calls;
std::set<std::string> g_consumers;

// The cast gives null for a null listener or one of another class, and the prefix is then empty.
// With the tag "a", a call reads "a:Press=1".
std::string prefix(inpListener* listener)
{
    TestListener* test = dynamic_cast<TestListener*>(listener);
    return (test && !test->tag.empty()) ? test->tag + ":" : "";
}

// The %g format drops trailing zeros, so 1.0 is recorded as "1" and 0.5 as "0.5".
std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// Returns 1, meaning consumed, only for items named in consumers(). The call is recorded either
// way.
int record(inpListener* listener, inpItem* item, const std::string& value)
{
    g_calls.push_back(prefix(listener) + item->name + "=" + value);
    return g_consumers.count(item->name) ? 1 : 0;
}

}  // namespace

std::vector<std::string>& calls()
{
    return g_calls;
}

// Swapping empties the list, so each check sees only the calls made since the one before.
std::vector<std::string> takeCalls()
{
    std::vector<std::string> out;
    out.swap(g_calls);
    return out;
}

std::set<std::string>& consumers()
{
    return g_consumers;
}

int recordButton(int, inpListener* listener, inpItem* item, int value)
{
    return record(listener, item, std::to_string(value));
}

int recordTrigger(int, inpListener* listener, inpItem* item, float value)
{
    return record(listener, item, number(value));
}

int recordAxis(int, inpListener* listener, inpItem* item, float x, float y)
{
    return record(listener, item, number(x) + "," + number(y));
}

int recordChar(int, inpListener* listener, inpItem* item, int value)
{
    return record(listener, item, std::string(1, static_cast<char>(value)));
}

// Action 1 with a primary finger 2 in phase 0 gives "1 2:0p".
int recordTouches(int, inpListener* listener, inpItem* item, inpTouchEvent* event)
{
    std::string text = std::to_string(event->action);
    for (auto* node = event->touches.head(); node; node = node->next) {
        const inpTouchPoint* p = node->value;
        text += " " + std::to_string(reinterpret_cast<intptr_t>(p->identity)) + ":" + std::to_string(p->phase) +
            (p->primary ? "p" : "");
    }
    return record(listener, item, text);
}

// The number of inputs goes to the base class first; each pair then takes its position as index,
// and all share one range flag.
TestDevice::TestDevice(const char* name, const std::vector<std::pair<std::string, int>>& inputs, int rangeFlag)
    : inpDevice(name, static_cast<int>(inputs.size()))
{
    for (size_t i = 0; i < inputs.size(); ++i)
        addInput(static_cast<int>(i), inputs[i].first.c_str(), inputs[i].second, rangeFlag);
}

inpTouchEvent* touchEvent(int action, const std::vector<Finger>& fingers)
{
    inpTouchEvent* event = memNew(MEM_MAIN, inpTouchEvent)();
    event->action = action;
    for (const Finger& f : fingers) {
        inpTouchPoint* p = event->addPoint();
        // The number is stored in the pointer itself and is never dereferenced; recordTouches()
        // converts it back.
        p->identity = reinterpret_cast<void*>(static_cast<intptr_t>(f.id));
        p->phase = f.phase;
        p->x = f.x;
        p->tapCount = 1;
    }
    return event;
}

// Runs while a subsystem is starting, as it registers with s_running(). The order of the array
// fixes the device numbers: Touch 0, Accelerometer 1, Keyboard 2.
int createPlatformDevices()
{
    inpDevice* devices[] = {new TestDevice("Touch", {{"Touches", INP_TOUCHES}}),
        new TestDevice("Accelerometer", {{"Touch", INP_MOTION}}), new inpKeyboard()};
    for (inpDevice* device : devices) {
        if (inpSubsystem::s_running()->registerDevice(device) == -1) {
            // A refused device was not taken over, so it is deleted here, and the 0 reports the
            // failure.
            delete device;
            return 0;
        }
        device->createInstance(1);
    }
    return 1;
}

void InputTest::SetUp()
{
    takeCalls();
    consumers().clear();
    // The file has to exist before start() opens it.
    ASSERT_TRUE(world.write("game.prefs.gvf", ""));
    input = memNew(MEM_MAIN, TestInput)();
    ASSERT_EQ(1, input->start(prefsPath().c_str()));
}

void InputTest::TearDown()
{
    // Null if SetUp() stopped at the file, since TearDown() runs even then.
    if (input) {
        input->shutdown();
        memDelete(MEM_MAIN, input);
    }
    input = nullptr;
}

void InputTest::writePrefs(const std::string& text)
{
    ASSERT_TRUE(world.write("game.prefs.gvf", text));
    // Writing the file alone would leave the old text in the document cache, and the next start
    // would use that.
    GVFileIter cursor(prefsPath().c_str(), GVFileIter::READ);
    ASSERT_EQ(1, cursor.load(1));
}

// Reads the disk, not the cached document, and in binary mode so that line ends stay as written.
std::string InputTest::readPrefs() const
{
    std::ifstream in(prefsPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
