#pragma once

#include <deque>
#include <string>
#include <vector>

#include "engine/input/inpcontext.h"
#include "engine/input/inpdevice.h"
#include "engine/input/inpdeviceinstance.h"
#include "engine/ui/uibutton.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "tests/engine/ui/uifixture.h"

// Everything the cursor widgets, the client stand-in and the dialogs saw, in order.
std::vector<std::string>& controlTrace();
std::vector<std::string> takeControlTrace();

// A frame that traces its tracking ("begin:Name", "end:Name") and every
// cursor event ("Name phase[o][c]..." per touch: o owner, c consumed); with
// "capture" it captures its own touch when it begins and consumes it.
class tsTracker : public uiFrame {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    void onCursorTrackBegin() override;
    void onCursorTrackEnd() override;
    void onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event) override;
    int isCursorTarget() override { return target ? 1 : 0; }
    bool capture = false;
    bool target = true;
    bool consume = false;
};

// A dialog whose onCommand traces "dialog:Text" and answers "handles".
class tsCommandDialog : public uiDialog {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    int onCommand(const char* text) override;
    int handles = 0;
};

// A "Touch" device with one touches input whose instance feeds the
// hierarchy's "Touches" item, as the input system resolves it.
class tsTouchDevice : public inpDevice {
public:
    enum { DEVICE_ID = 41 };
    tsTouchDevice();
    // Fingers are small numbers; x and y in screen points.
    struct Finger {
        int id;
        int phase;
        float x, y;
        int taps = 1;
    };
    void post(int action, const std::vector<Finger>& fingers);
    inpDeviceInstance* instance = nullptr;
};

// A hierarchy of 960 by 640 points with its root view, the control classes
// installed, the running engine's client 3 showing it, its events going to
// the trace ("Command:Text@3", "Selected:Name"; every client answers
// "clientHandles"), and a touch device.
class objEffectFactory;

class ControlTest : public UiTest {
public:
    static int clientHandles;

protected:
    ControlTest();
    void SetUp() override;
    void TearDown() override;

    // Loads and shows a dialog file with the body; → the dialog.
    uiDialog* showDialog(const std::string& name, const std::string& body, const char* type = "uiDialog");
    void frame() { h->update(0.0f); }
    // An effect that runs until stopped, and an alias of it named name.
    std::string alias(const char* name);
    // Gives each control a "Selected" and an "Unselected" look; → the names
    // of the controls, in order, whose look named look shows.
    static void addSelectionLooks(const std::vector<uiWidget*>& controls);
    static std::string showingLook(const std::vector<uiWidget*>& controls, const char* look);

    uiHierarchy* h = nullptr;
    tsTouchDevice* touch = nullptr;
    std::deque<std::string> texts;

private:
    objEffectFactory* m_effects = nullptr;
    tsEngineHost m_engine;
};
