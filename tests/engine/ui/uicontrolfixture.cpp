/*
 * Collects what trackers, dialogs and engine clients see as lines in one shared trace, and builds
 * the scene the control and cursor tests run in. SetUp joins a hierarchy and its root view, an
 * engine with extra clients, and a touch device bound to the hierarchy's cursor context. A test
 * posts fingers to the device, whose instance passes them to the hierarchy; the trackers they
 * reach add their lines, which the test compares. Hooks and the effect factory are installed
 * globally, so TearDown takes back what SetUp put in place.
 */
#include "tests/engine/ui/uicontrolfixture.h"

#include <cstdint>

#include "engine/scene/objeffectfactory.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uicontrol.h"

std::vector<std::string>& controlTrace()
{
    static std::vector<std::string> trace;
    return trace;
}

std::vector<std::string> takeControlTrace()
{
    std::vector<std::string> out;
    // The swap leaves the shared trace empty, so the next call returns only what was added after
    // this one.
    out.swap(controlTrace());
    return out;
}

objType tsTracker::s_type("tsTracker", &uiFrame::s_type, objCreate<tsTracker>);
objType tsCommandDialog::s_type("tsCommandDialog", &uiDialog::s_type, objCreate<tsCommandDialog>);

void tsTracker::onCursorTrackBegin()
{
    controlTrace().push_back("begin:" + std::string(getName()));
}

void tsTracker::onCursorTrackEnd()
{
    controlTrace().push_back("end:" + std::string(getName()));
}

void tsTracker::onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event)
{
    // A touch is written down before this widget acts on it, so a capture made here shows no "c"
    // in its own line, only in the line of the widget served next.
    std::string line = getName();
    for (uiTouchList::Node* n = event->touches->head(); n; n = n->next) {
        inpTouchPoint* p = n->value;
        line += " " + std::to_string(reinterpret_cast<intptr_t>(p->identity)) + ":" + std::to_string(p->phase) +
            (p->primary ? "o" : "") + (p->flag ? "c" : "");
        if (p->primary && p->phase == inpTouchPoint::BEGAN && capture && hierarchy->canReceiveCursor(this)) {
            hierarchy->setCursorCapture(p, this, 1);
            p->flag = 1;
        }
        if (p->primary && consume)
            p->flag = 1;
    }
    controlTrace().push_back(line);
}

int tsCommandDialog::onCommand(const char* text)
{
    controlTrace().push_back("dialog:" + std::string(text));
    return handles;
}

tsTouchDevice::tsTouchDevice() : inpDevice("Touch", 1)
{
    // Input 0 and DEVICE_ID are the pair SetUp writes into the binding of the "Touches" item.
    addInput(0, "Touches", INP_TOUCHES, 0);
    setId(DEVICE_ID);
    instance = createInstance(0);
}

void tsTouchDevice::post(int action, const std::vector<Finger>& fingers)
{
    inpTouchEvent* event = memNew(MEM_MAIN, inpTouchEvent)();
    event->action = action;
    for (const Finger& f : fingers) {
        inpTouchPoint* p = event->addPoint();
        p->phase = f.phase;
        p->tapCount = f.taps;
        // Both positions are equal, so a posted touch carries no movement of its own; a test moves
        // a finger by posting it again elsewhere.
        p->x = p->previousX = f.x;
        p->y = p->previousY = f.y;
        // The id is stored as a pointer value and only turned back into a number, so a test can
        // name finger 1 with reinterpret_cast<void*>(1).
        p->identity = reinterpret_cast<void*>(static_cast<intptr_t>(f.id));
    }
    instance->onTouches(0, 0, event);
}

int ControlTest::clientHandles = 0;

namespace {

// The clients the controls' events reach through the engine.
class tsTraceClient : public tsHostClient {
public:
    using tsHostClient::tsHostClient;
    int onEvent(const char* type, const char* text) override
    {
        controlTrace().push_back(std::string(type) + ":" + text + "@" + std::to_string(index()));
        return ControlTest::clientHandles;
    }
    int onObjectEvent(const char* type, Object* object) override
    {
        controlTrace().push_back(std::string(type) + ":" + (object ? object->getName() : "-"));
        return 0;
    }
};

}  // namespace

ControlTest::ControlTest()
{
    // Set in the constructor, so that both are in place before SetUp runs.
    m_host = &m_engine;
    m_makeClient = [](int id) -> tsHostClient* { return memNew(MEM_MAIN, tsTraceClient)(id); };
}

void ControlTest::SetUp()
{
    UiTest::SetUp();
    controlTrace().clear();
    clientHandles = 0;
    // A factory that is already installed is left alone; m_effects then stays null and TearDown
    // removes nothing.
    if (!objEffectFactory::s_get()) {
        m_effects = memNew(MEM_OBJECT, objEffectFactory)();
        ASSERT_EQ(1, m_effects->initialize());
        objEffectFactory::s_install(m_effects);
    }
    uiControl::s_installHooks();
    uiDialog::s_installViewHooks();
    uiDialog::s_sharedContext()->declare();
    // The interface under test belongs to the fourth client, so an event
    // sent to the first one would show.
    for (int id = 1; id <= 3; ++id)
        ASSERT_EQ(id, m_engine.addClient());

    h = new uiHierarchy();
    h->attachSceneNodes(-1);
    const float size[2] = {960, 640};
    h->setScreenSize(size);
    const std::string root = writeFile("root.ui",
        "uiHierarchy Root\n{\n   uiView Content\n   {\n      Width = 960.0\n"
        "      Height = 640.0\n      LogicalWidth = -1.0\n      LogicalHeight = -1.0\n"
        "   }\n}\n");
    ASSERT_EQ(1, Object::loadRoot(h, root.c_str()));
    h->attachSceneNodes(-1);
    h->setClient(3);

    touch = new tsTouchDevice();
    inpContext* cursor = uiHierarchy::s_cursorContext();
    cursor->declare();
    // What the input subsystem does when it resolves "Touch.Touches".
    for (inpItem* item = cursor->items(); item; item = item->next)
        if (std::string(item->name) == "Touches") {
            item->binding.device = tsTouchDevice::DEVICE_ID;
            item->binding.input = 0;
        }
    touch->instance->bindContext(h, cursor);
}

void ControlTest::TearDown()
{
    delete touch;
    touch = nullptr;
    // TearDown also runs after an ASSERT in SetUp has failed, when h may still be null.
    if (h)
        h->destroy();
    h = nullptr;
    if (m_effects) {
        // Uninstalled before it is freed, so the global never points to a dead factory.
        objEffectFactory::s_install(nullptr);
        memDelete(MEM_OBJECT, m_effects);
        m_effects = nullptr;
    }
    uiDialog::s_setControlHooks(nullptr);
    uiView::s_setDialogHooks(nullptr);
    UiTest::TearDown();
}

uiDialog* ControlTest::showDialog(const std::string& name, const std::string& body, const char* type)
{
    const std::string path = writeFile(name + ".ui", std::string(type) + " " + name + "\n{\n" + body + "}\n");
    // A deque keeps its elements in place when more are added, so path references and c_str
    // pointers taken earlier stay valid.
    texts.push_back(path);
    uiDialog* dialog = h->loadDialog(path.c_str());
    if (!dialog || !h->showDialog(texts.back().c_str()))
        return nullptr;
    frame();
    return dialog;
}

std::string ControlTest::alias(const char* name)
{
    const std::string file = writeFile(
        std::string("fx_") + name + ".ofx", "objEffect Fx\n{\n   eiGroup G\n   {\n      Loop = true\n   }\n}\n");
    return std::string("   objEffectMap ") + name + "\n   {\n      Effect = ~" + file + "\n   }\n";
}

void ControlTest::addSelectionLooks(const std::vector<uiWidget*>& controls)
{
    for (uiWidget* control : controls)
        for (const char* name : {"Selected", "Unselected"}) {
            uiBackground* look = new uiBackground();
            look->setName(name);
            control->addChild(look, nullptr);
        }
}

std::string ControlTest::showingLook(const std::vector<uiWidget*>& controls, const char* look)
{
    std::string out;
    // The look must exist, as the result of find is used unchecked. Names are joined without a
    // separator: "A" and "B" both showing give "AB".
    for (uiWidget* control : controls)
        out += find<uiWidget>(control, look)->isVisible() ? control->getName() : "";
    return out;
}
