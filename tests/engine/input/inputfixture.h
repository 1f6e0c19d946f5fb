#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/input/inpcontext.h"
#include "engine/input/inpdevice.h"
#include "engine/input/inpdeviceinstance.h"
#include "engine/input/inplistener.h"
#include "engine/input/inpmanager.h"
#include "engine/input/inpsubsystem.h"
#include "engine/input/inptouchevent.h"
#include "tests/engine/platform/gvffixture.h"

// Every handler call, as "item=value" (listener tags prefix it when set).
std::vector<std::string>& calls();
std::vector<std::string> takeCalls();
// Items whose handlers consume what they get.
std::set<std::string>& consumers();

class TestListener : public inpListener {
public:
    explicit TestListener(std::string tag = "") : tag(std::move(tag)) { }
    inpContext* getInputContext() override { return nullptr; }
    std::string tag;
};

int recordButton(int user, inpListener* listener, inpItem* item, int value);
int recordTrigger(int user, inpListener* listener, inpItem* item, float value);
int recordAxis(int user, inpListener* listener, inpItem* item, float x, float y);
int recordChar(int user, inpListener* listener, inpItem* item, int value);
// Records the action and every tracked finger as "id:phase[p]".
int recordTouches(int user, inpListener* listener, inpItem* item, inpTouchEvent* event);

// A device with the given inputs (name, kind) at indices 0, 1, ...
class TestDevice : public inpDevice {
public:
    TestDevice(const char* name, const std::vector<std::pair<std::string, int>>& inputs, int rangeFlag = 0);
};

// A touch event as the platform posts it; fingers are identified by small numbers.
struct Finger {
    int id;
    int phase;
    float x;
};
inpTouchEvent* touchEvent(int action, const std::vector<Finger>& fingers);

// The subsystem with its restart open to the tests.
class TestInput : public inpSubsystem {
public:
    int restart() { return _restart(); }
};

// Builds "Touch", "Accelerometer" and "Keyboard" and registers them with an
// instance each, as the platform does.
int createPlatformDevices();

// A fresh folder with an empty preferences file, the file layer, the
// document cache and a started input subsystem without platform devices;
// calls cleared.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers a device made with new; the subsystem deletes it.
    template <class D> D* add(D* device)
    {
        EXPECT_NE(-1, input->registerDevice(device));
        return device;
    }
    void resolve(inpContext* context) { input->_resolveContextInputs(context); }
    std::string prefsPath() const { return world.path("game.prefs.gvf"); }
    std::string readPrefs() const;
    // Replaces the preferences file and has the document cache read it again.
    void writePrefs(const std::string& text);

    GvfWorld world;
    TestInput* input = nullptr;
};
