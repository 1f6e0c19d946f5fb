/*
 * Drives state machines whose states show dialogs, one frame at a time, and checks which dialog is
 * on screen, which effect plays, whether the controls react and what was reported. Dialogs,
 * effects and state scripts are written to files first, then loaded through the fixture's hold()
 * and start(). Two globals link the script with the test: g_next tells a state's update function
 * what to do next, and g_trace collects what the script's functions were called with. Transition
 * effects last until the test stops them, so a phase that waits can be examined before it is
 * released.
 */
#include "engine/client/statedialog.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/client/objstatedialog.h"
#include "engine/platform/application.h"
#include "engine/platform/psanalytics.h"
#include "engine/runtime/enclientlocal.h"
#include "engine/runtime/enginewindow.h"
#include "engine/runtime/objstatemachine.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialogtransition.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/ui/uidialogfixture.h"

namespace {

// Lines have the form "state:argument", or "state:argument@object" from traceObject. It outlives a
// single test, so SetUp() empties it.
std::vector<std::string> g_trace;
// One scripted step per state name, taken by the state's next update:
// "set:X", "push:X", "pop".
std::map<std::string, std::string> g_next;

int traceCall(State* state, StateMachine*, void*, int*, const char** argument)
{
    // Both the argument array and its first entry may be null; either way the line ends after the
    // colon, so a call without an argument still leaves a trace.
    g_trace.push_back(std::string(state->name()) + ":" + (argument && *argument ? *argument : ""));
    return 1;
}

// Reads the object an object-event function is given with its argument.
int traceObject(State* state, StateMachine*, void*, int*, const char** argument)
{
    // The argument pointer does not lead to strings here but to a StateObjectEventArg, so this
    // function fits only ObjectEvent entries. With "init" on Slider in state Menu it records
    // "Menu:init@Slider".
    const StateObjectEventArg* arg = reinterpret_cast<const StateObjectEventArg*>(argument);
    g_trace.push_back(std::string(state->name()) + ":" + arg->argument + "@" + arg->object->getName());
    return 1;
}

// Stands in as the Update function of the states dialogState() writes. Without a script entry it
// returns 1 when the status is a transition and 0 otherwise; with one it queues the change and
// passes on what the machine's queue call returns.
int scriptedUpdate(State* state, StateMachine* machine, void*, int* status, const char**)
{
    auto it = g_next.find(state->name());
    if (it == g_next.end())
        return stateIsTransition(*status) ? 1 : 0;
    // The step is copied because the erase destroys the map's string. Erasing before acting makes
    // a step run once: a later update of the same state finds nothing and stays put.
    const std::string step = it->second;
    g_next.erase(it);
    if (step.rfind("set:", 0) == 0)
        return machine->queueSetState(step.c_str() + 4, status);
    // The offset is the length of the prefix, so "push:Options" hands on "Options", as the 4 above
    // does for "set:". Text with neither prefix counts as a pop.
    if (step.rfind("push:", 0) == 0)
        return machine->queuePushState(step.c_str() + 5, status);
    return machine->queuePopState(status);
}

// A dialog state whose background loader waits for the test's go once it
// has run the state's own begin hook.
std::atomic<bool> g_loadGate(true);
class tsGatedDialog : public StateDialog {
public:
    // Runs on the loader's thread. The base hook comes first because it queues the progress
    // dialog; holding the thread after it keeps the load unfinished while the test looks at the
    // screen.
    void onLoadBegin() override
    {
        StateDialog::onLoadBegin();
        while (!g_loadGate)
            std::this_thread::yield();
    }
};
const StateClassRegistrar g_gatedClass(
    "TestGatedDialog", [] { return static_cast<State*>(memNew(MEM_STATE, tsGatedDialog)()); });

// These are the names the state scripts use, so a name changed here has to change in the script
// text of the tests as well.
const StateFunctionRegistrar g_functions[] = {
    {"Test::trace", traceCall}, {"Test::object", traceObject}, {"Test::update", scriptedUpdate}};

// Records every analytics call as one line.
class tsAnalytics : public psAnalytics {
public:
    int start() override { return 1; }
    void logEvent(const char* name) override { calls.push_back(std::string("event ") + name); }
    void logEventWithParameters(const char* name, const psAnalyticsParams& params) override
    {
        calls.push_back(std::string("event ") + name + text(params));
    }
    // Builds the same text as the overload with a parameter list holding that one pair, for
    // example "event StateDialog Name=Menu". The expectations therefore do not depend on which of
    // the two calls reports the event.
    void logEventWithParameter(const char* name, const char* key, const char* value) override
    {
        calls.push_back(std::string("event ") + name + " " + key + "=" + value);
    }
    void logTimedEvent(const char* name) override { calls.push_back(std::string("timed ") + name); }
    void endTimedEvent(const char* name) override { calls.push_back(std::string("end ") + name); }
    void endTimedEventWithParameters(const char* name, const psAnalyticsParams& params) override
    {
        calls.push_back(std::string("end ") + name + text(params));
    }
    // Walks the list from its head and puts a space before each pair, so the result can be
    // appended directly to the event name and an empty list adds nothing.
    static std::string text(const psAnalyticsParams& params)
    {
        std::string out;
        for (const psAnalyticsParams::Node* n = params.head(); n; n = n->next)
            out += std::string(" ") + n->value.key + "=" + n->value.value;
        return out;
    }
    std::vector<std::string> calls;
};

// A client whose viewport shows the hierarchy; counts the replies it posts.
class tsClient : public tsHostClient {
public:
    tsClient() : tsHostClient(0) { }
};

class StateDialogTest : public DialogTest {
protected:
    // Builds what the tests share: an application with recording analytics, a hierarchy with a 960
    // by 640 root view, and three dialogs. Menu and Options have the same effects and controls,
    // while Busy has neither.
    void SetUp() override
    {
        m_app = new Application();
        m_app->setAnalytics(&analytics);
        DialogTest::SetUp();
        State::s_initialize();
        // The globals keep their values between tests run in one process. A leftover step would
        // move a state unexpectedly, and a closed gate would hold the next loader.
        g_trace.clear();
        g_next.clear();
        g_loadGate = true;

        h = new uiHierarchy();
        h->attachSceneNodes(-1);
        const float size[2] = {960, 640};
        h->setScreenSize(size);
        const std::string root = writeFile("root.ui",
            "uiHierarchy Root\n{\n   uiView Content\n   {\n"
            "      Width = 960.0\n      Height = 640.0\n   }\n}\n");
        ASSERT_EQ(1, Object::loadRoot(h, root.c_str()));
        h->attachSceneNodes(-1);
        viewport.object = h;
        client.setViewport(&viewport);

        // Trans-in and trans-out last until the test finishes them.
        const std::string fx = "objEffect Fx\n{\n   eiGroup Wait\n   {\n      StartTime = [ 100.0, 100.0 ]\n   }\n}\n";
        const std::string in = writeFile("in.ofx", fx);
        const std::string out = writeFile("out.ofx", fx);
        const std::string special = writeFile("special.ofx", fx);
        // Special, TransPush and TransPop all point to the same effect file. The tests tell them
        // apart by the alias that plays, not by the effect's content.
        const std::string aliases = "   objEffectMap TransIn\n   {\n      Effect = ~" + in +
            "\n   }\n   objEffectMap TransOut\n   {\n      Effect = ~" + out +
            "\n   }\n   objEffectMap Special\n   {\n      Effect = ~" + special +
            "\n   }\n   objEffectMap TransPush\n   {\n      Effect = ~" + special +
            "\n   }\n   objEffectMap TransPop\n   {\n      Effect = ~" + special + "\n   }\n";
        const std::string controls = "   tsControl Play\n   {\n      Command = \"Play\"\n   }\n"
                                     "   tsControl Slider\n   {\n   }\n";
        dialogFile("Menu", aliases + controls);
        dialogFile("Options", aliases + controls);
        dialogFile("Busy", "");
    }
    void TearDown() override
    {
        // The machine goes first, while the dialogs and the hierarchy its states work with still
        // exist. Then come one unload for each hold(), the hierarchy, the state system and the
        // base fixture, with the application last. Tests that never call start() leave the pointer
        // null, which delete accepts.
        delete machine;
        machine = nullptr;
        for (const std::string& p : held)
            h->unloadDialog(p.c_str());
        h->destroy();
        State::s_terminate();
        DialogTest::TearDown();
        delete m_app;
    }

    std::string ui(const char* name) const { return m_dir + "/" + name + ".ui"; }
    // Loads the dialog ahead of the states and links its controls, as the
    // control classes will once they link themselves.
    uiDialog* hold(const char* name)
    {
        held.push_back(ui(name));
        // The path is passed from the stored string. A deque leaves its existing elements in place
        // when it grows at the end, so such a pointer stays valid through later calls, which a
        // vector would not guarantee.
        uiDialog* dialog = h->loadDialog(held.back().c_str());
        if (dialog)
            linkControls(dialog);
        return dialog;
    }
    // Returns void because ASSERT_EQ leaves the function with a plain return. That return ends
    // only this helper, not the test that called it.
    void start(const std::string& text)
    {
        const std::string path = writeFile("client.sm", text);
        machine = new StateMachine(&client);
        ASSERT_EQ(1, machine->initialize(path.c_str()));
    }
    // The cast is unchecked, so this is only for scripts whose current state is a StateDialog or
    // derives from it.
    StateDialog* current() const { return static_cast<StateDialog*>(machine->getCurrentState(0)); }
    // Ends whatever transition effect plays on the dialog.
    static void finish(uiDialog* dialog) { dialog->stopEffectTag("Transition", 1); }
    // Names the children of the root view in list order, with one space between them, for example
    // "Menu Options". Nodes without a child are skipped, and an empty view gives an empty string.
    std::string onScreen() const
    {
        std::string out;
        for (const ObjectNode* n = h->rootView()->firstChildNode(); n; n = n->next)
            if (n->child)
                out += (out.empty() ? "" : " ") + std::string(n->child->getName());
        return out;
    }
    static bool enabled(uiDialog* dialog, const char* control) { return find<tsControl>(dialog, control)->enabled; }

    Application* m_app = nullptr;
    tsAnalytics analytics;
    tsClient client;
    EngineViewport viewport = {};
    uiHierarchy* h = nullptr;
    StateMachine* machine = nullptr;
    std::deque<std::string> held;
};

// The body goes in unchanged just before the closing brace, so each of its lines has to bring its
// own line break. The Update entry is what makes g_next work for these states.
std::string dialogState(const std::string& name, const std::string& dialog, const std::string& body)
{
    return "StateDialog " + name + "\n{\n   Update = Test::update\n   Dialog = ~" + dialog + "\n" + body + "}\n";
}

}  // namespace

// Follows one state through its whole life: hidden, entering, running, leaving and hidden again.
// Each wait is checked by an update that must change nothing, then by stopping the effect and
// updating once more.
TEST_F(StateDialogTest, ShowsOnEntryEnablesCommandsWhenInAndHidesOnExit)
{
    uiDialog* menu = hold("Menu");
    uiDialog* options = hold("Options");
    ASSERT_NE(nullptr, menu);
    ASSERT_NE(nullptr, options);
    start(dialogState("Menu", ui("Menu"),
              "   EntryState = true\n   Command \"Play\", Test::trace, \"play\"\n"
              "   ObjectEvent \"ValueInit\", \"Slider\", Test::object, \"init\"\n"
              "   TrTransInBegin = Test::trace inBegin\n   TrTransInDone = Test::trace inDone\n"
              "   TrTransOutBegin = Test::trace outBegin\n   TrTransOutDone = Test::trace outDone\n") +
        dialogState("Options", ui("Options"), "   Command \"Play\", Test::trace, \"play\"\n"));

    // The first update already enters the entry state. ValueInit has to come before TrTransInBegin
    // in the trace, so the slider has its value when the trans-in starts.
    ASSERT_EQ(0, machine->update());
    StateDialog* state = current();
    ASSERT_STREQ("Menu", state->name());
    EXPECT_EQ(menu, state->dialog());
    EXPECT_EQ("Menu", onScreen());
    EXPECT_EQ(StateDialog::PHASE_ENTERING, state->phase());
    EXPECT_EQ(1, menu->isEffectPlaying("TransIn", 1)) << "the trans-in plays";
    EXPECT_FALSE(enabled(menu, "Play")) << "no commands during the trans-in";
    EXPECT_FALSE(enabled(menu, "Slider")) << "nor value controls";
    EXPECT_EQ((std::vector<std::string> {"Menu:init@Slider", "Menu:inBegin"}), g_trace);
    EXPECT_EQ((std::vector<std::string> {"event StateDialog Name=Menu"}), analytics.calls);

    EXPECT_EQ(0, machine->update());
    EXPECT_EQ(StateDialog::PHASE_ENTERING, state->phase()) << "waits for the trans-in";
    finish(menu);
    EXPECT_EQ(0, machine->update());
    EXPECT_EQ(StateDialog::PHASE_RUNNING, state->phase());
    EXPECT_TRUE(enabled(menu, "Play"));
    EXPECT_TRUE(enabled(menu, "Slider"));
    EXPECT_EQ("Menu:inDone", g_trace.back());

    // Only the calls made while leaving are of interest from here, so the earlier entries are
    // dropped.
    g_trace.clear();
    // The step is taken by the next update, and that same update starts the trans-out. The change
    // to Options is then held back until the effect ends.
    g_next["Menu"] = "set:Options";
    EXPECT_EQ(0, machine->update());
    EXPECT_EQ(StateDialog::PHASE_LEAVING, state->phase());
    EXPECT_EQ(1, menu->isEffectPlaying("TransOut", 1));
    EXPECT_FALSE(enabled(menu, "Play")) << "a touch during the trans-out cannot start another";
    EXPECT_EQ((std::vector<std::string> {"Menu:outBegin"}), g_trace);
    EXPECT_EQ(0, machine->update());
    EXPECT_STREQ("Menu", current()->name()) << "waits for the trans-out";
    finish(menu);
    EXPECT_EQ(0, machine->update());
    EXPECT_EQ((std::vector<std::string> {"Menu:outBegin", "Menu:outDone"}), g_trace);
    ASSERT_STREQ("Options", current()->name());
    // The pointer still refers to Menu although Options is current; the machine keeps its states
    // after they are left, so the old one can be asked for its phase.
    EXPECT_EQ(StateDialog::PHASE_HIDDEN, state->phase());
    EXPECT_EQ(nullptr, state->dialog()) << "the reference is given back";
    h->update(0.0f);
    EXPECT_EQ("Options", onScreen()) << "the menu is hidden once the next dialog shows";
    EXPECT_EQ(
        (std::vector<std::string> {"event StateDialog Name=Menu", "event StateDialog Name=Options"}), analytics.calls);
}

// An effect can be named from both sides of a change: TransToEffect by the state that leaves and
// TransFromEffect by the state that enters. "MENU" and "changed" are spelled differently from the
// state and the event on purpose, since case must not matter in either match.
TEST_F(StateDialogTest, NamedTransitionsChooseTheEffectsAndObjectEventsFindTheirControl)
{
    uiDialog* menu = hold("Menu");
    uiDialog* options = hold("Options");
    start(dialogState("Menu", ui("Menu"),
              "   EntryState = true\n   TransToEffect \"Options\", \"Special\"\n"
              "   ObjectEvent \"Changed\", \"Slider\", Test::object, \"moved\"\n") +
        dialogState("Options", ui("Options"), "   TransFromEffect \"MENU\", \"Special\"\n"));
    machine->update();
    finish(menu);
    machine->update();

    Object* slider = Object::find(menu, nullptr, "Slider", 1);
    Object* play = Object::find(menu, nullptr, "Play", 1);
    int status = S_UPDATE;
    // An object event runs only if both the name and the object match. The two calls after this
    // one each miss on one of them and return 0, so a single line is left in the trace.
    EXPECT_EQ(1, current()->onObjectEvent("changed", slider, machine, &client, &status));
    EXPECT_EQ(0, current()->onObjectEvent("Changed", play, machine, &client, &status)) << "another object";
    EXPECT_EQ(0, current()->onObjectEvent("Other", slider, machine, &client, &status));
    EXPECT_EQ((std::vector<std::string> {"Menu:moved@Slider"}), g_trace);

    g_next["Menu"] = "set:Options";
    machine->update();
    // The named effect replaces the default one and does not play beside it. It still carries the
    // Transition tag, or finish() could not end it below.
    EXPECT_EQ(1, menu->isEffectPlaying("Special", 1)) << "towards Options";
    EXPECT_EQ(0, menu->isEffectPlaying("TransOut", 1));
    finish(menu);
    machine->update();
    ASSERT_STREQ("Options", current()->name());
    EXPECT_EQ(1, options->isEffectPlaying("Special", 1)) << "coming from Menu";
    EXPECT_EQ(0, options->isEffectPlaying("TransIn", 1));
}

// A push leaves the lower state alive with its dialog on screen but its commands off. They come
// back only after the pop, when the lower state gets an update of its own.
TEST_F(StateDialogTest, APushKeepsCommandsOffUntilThePushedStatePops)
{
    uiDialog* menu = hold("Menu");
    uiDialog* options = hold("Options");
    start(dialogState("Menu", ui("Menu"), "   EntryState = true\n   Command \"Play\", Test::trace\n") +
        dialogState("Options", ui("Options"), ""));
    machine->update();
    finish(menu);
    machine->update();
    ASSERT_TRUE(enabled(menu, "Play"));

    g_next["Menu"] = "push:Options";
    machine->update();
    ASSERT_STREQ("Options", current()->name());
    StateDialog* menuState = static_cast<StateDialog*>(machine->findState("Menu"));
    EXPECT_TRUE(menuState->isPushed());
    EXPECT_FALSE(enabled(menu, "Play"));
    EXPECT_EQ(1, menu->isEffectPlaying("TransPush", 1));
    // TransPush uses the same effect file as Special, so the missing tag comes from the way the
    // state plays it. Nothing waits for this effect, and finish(menu) would not stop it.
    EXPECT_EQ(0, menu->countEffectTag("Transition", 1)) << "the push effect is no transition";
    EXPECT_EQ("Menu Options", onScreen()) << "the pushing dialog stays";

    // Options has to reach its running phase before its update can take the pop. The pop then
    // plays a trans-out, which needs the second finish().
    finish(options);
    machine->update();
    g_next["Options"] = "pop";
    machine->update();
    finish(options);
    machine->update();
    ASSERT_STREQ("Menu", current()->name());
    // The update that removes Options makes Menu current again but does not resume it yet. The
    // next update clears the pushed flag, enables the commands and plays TransPop.
    EXPECT_FALSE(enabled(menu, "Play"));
    machine->update();
    EXPECT_FALSE(menuState->isPushed());
    EXPECT_TRUE(enabled(menu, "Play")) << "back on once popped";
    EXPECT_EQ(1, menu->isEffectPlaying("TransPop", 1));
}

// With DialogTransOut off, a single update leads from Menu to Options, as no effect holds the
// change back. Options has DialogTransIn off and does not appear, so Menu is what remains on
// screen.
TEST_F(StateDialogTest, WithoutTransOutTheDialogStaysUntilTheMachineResets)
{
    uiDialog* menu = hold("Menu");
    hold("Options");
    start(dialogState("Menu", ui("Menu"), "   EntryState = true\n   DialogTransOut = false\n") +
        dialogState("Options", ui("Options"), "   DialogTransIn = false\n"));
    machine->update();
    finish(menu);
    machine->update();
    g_next["Menu"] = "set:Options";
    machine->update();
    EXPECT_EQ(0, menu->isEffectPlaying("TransOut", 1)) << "no trans-out";
    ASSERT_STREQ("Options", current()->name()) << "nothing to wait for";
    EXPECT_EQ("Menu", onScreen()) << "left on screen; Options does not show itself";

    // After a reset the next update enters the entry state again, whichever state was current
    // before.
    machine->reset();
    machine->update();
    EXPECT_STREQ("Menu", current()->name());
}

// Menu has no Dialog or Update line and gets both from Base, along with the effect and the
// transition. Analytic entries are the exception: Base's timed "Screen" must not show up among
// Menu's calls.
TEST_F(StateDialogTest, AnalyticEntriesReportOnEntryAndExitAndDerivedStatesKeepTheirBase)
{
    hold("Menu");
    hold("Options");
    start(dialogState("Base", ui("Menu"),
              "   EffectTransIn = \"Special\"\n   Analytic \"Screen\", \"Timed\"\n"
              "   TransToEffect \"Options\", \"Special\"\n") +
        "StateDialog Menu : Base\n{\n   EntryState = true\n   Analytic \"Open\", \"Normal\"\n"
        "   Analytic \"Spent\", \"TimedEnd\"\n   Analytic \"Odd\", \"Sometimes\"\n}\n" +
        dialogState("Options", ui("Options"), ""));
    StateDialog* menu = static_cast<StateDialog*>(machine->findState("Menu"));
    ASSERT_NE(nullptr, menu);
    EXPECT_STREQ("Special", menu->effectTransIn()) << "inherited";
    ASSERT_NE(nullptr, menu->findTransition("options"));
    EXPECT_STREQ("Special", menu->findTransition("options")->transTo);

    // A TimedEnd entry is silent on entry, so "Spent" is absent here. It is reported as "end
    // Spent" when Menu is left, ahead of the event for Options.
    machine->update();
    EXPECT_EQ((std::vector<std::string> {"event Open", "event Odd", "event StateDialog Name=Menu"}), analytics.calls)
        << "the base's entries are not inherited; an unknown kind counts as Normal";
    analytics.calls.clear();
    finish(menu->dialog());
    machine->update();
    g_next["Menu"] = "set:Options";
    machine->update();
    finish(menu->dialog());
    machine->update();
    ASSERT_STREQ("Options", current()->name());
    EXPECT_EQ((std::vector<std::string> {"end Spent", "event StateDialog Name=Options"}), analytics.calls);
}

// Loading the script succeeds, because a state's own dialog is loaded only on entry. The failure
// therefore shows in the first update, which returns 1 where a running machine returns 0.
TEST_F(StateDialogTest, AMissingDialogStopsTheMachine)
{
    LogCapture log;
    start(dialogState("Menu", m_dir + "/missing.ui", "   EntryState = true\n"));
    EXPECT_EQ(1, machine->update());
    EXPECT_NE(std::string::npos, log.plain.find("State[Menu]: Failed to load dialog: " + m_dir + "/missing.ui"));
    EXPECT_NE(
        std::string::npos, log.plain.find("StateDialog::init(): Failed to load dialog: " + m_dir + "/missing.ui"));
}

// Unlike the main dialog, the progress dialog is loaded together with the state, so a bad path
// already drops the state while the script is read. The machine is set up without start(), which
// would insist on success.
TEST_F(StateDialogTest, AProgressDialogThatCannotLoadFailsTheLoad)
{
    LogCapture log;
    const std::string path = writeFile("bad.sm",
        dialogState("Menu", ui("Menu"), "   EntryState = true\n   ProgressDialog = ~" + m_dir + "/none.ui\n"));
    machine = new StateMachine(&client);
    machine->initialize(path.c_str());
    EXPECT_EQ(nullptr, machine->findState("Menu")) << "the state is not kept";
    EXPECT_NE(std::string::npos, log.plain.find("State[Menu]: Failed to load dialog: " + m_dir + "/none.ui"));

    // Without a hierarchy the state says so.
    client.setViewport(nullptr);
    // A second machine reads the same file after the viewport is taken away, so the only
    // difference is the missing hierarchy and the message has to change with it.
    StateMachine other(&client);
    other.initialize(path.c_str());
    EXPECT_EQ(nullptr, other.findState("Menu"));
    EXPECT_NE(std::string::npos, log.plain.find("State[Menu]: Failed to find hierarchy."));
}

// A request to set a state arms a reply, and the reply must not go out when the state is merely
// entered. It stays armed through two updates and is released by the one that finds the trans-in
// finished.
TEST_F(StateDialogTest, TheServerIsAnsweredOnlyOnceTheDialogIsIn)
{
    uiDialog* menu = hold("Menu");
    start(dialogState("Menu", ui("Menu"), "   EntryState = true\n"));
    const char* name = "Menu";
    enMessage request;
    request.type = EN_MSG_SET_STATE;
    // The state name travels as a pointer inside an integer parameter.
    request.param3 = reinterpret_cast<intptr_t>(name);
    client.handleMessage(&request);
    ASSERT_TRUE(client.isReplyArmed());
    machine->update();
    machine->update();
    EXPECT_TRUE(client.isReplyArmed()) << "the trans-in still plays";
    finish(menu);
    machine->update();
    EXPECT_FALSE(client.isReplyArmed());
}

// Two threads take part: the loader queues the progress dialog, and the test's thread applies it
// with h->update(). The gate keeps the loader busy in between, so the dialog is seen before the
// load can finish.
TEST_F(StateDialogTest, TheProgressDialogShowsWhileTheNestedMachineLoads)
{
    uiDialog* menu = hold("Menu");
    const std::string inner = writeFile("inner.sm", "State Inner\n{\n   EntryState = true\n}\n");
    start("TestGatedDialog Menu\n{\n   EntryState = true\n   Dialog = ~" + ui("Menu") + "\n   StateMachine = ~" +
        inner + "\n   BgLoad = true\n   ProgressDialog = ~" + ui("Busy") + "\n}\n");
    StateDialog* state = static_cast<StateDialog*>(machine->findState("Menu"));
    ASSERT_NE(nullptr, state);
    ASSERT_NE(nullptr, state->progressDialog()) << "loaded with the state";
    // The gate has to be closed before this update, because entering the state starts the loader.
    g_loadGate = false;
    machine->update();
    // The loader queues the show from its own thread; the next frame applies it.
    // Bounded, so a loader that never queues fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (h->queuedCommands() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_NE(0, h->queuedCommands()) << "the loader queued the progress dialog";
    h->update(0.0f);
    EXPECT_EQ("Menu Busy", onScreen());
    // Both are needed for the load to end: the open gate lets the loader finish, and the ended
    // trans-in lets the state join it.
    g_loadGate = true;
    finish(menu);
    // The state joins its loader once the trans-in is done; frames until then.
    for (int frame = 0; frame < 100000 && state->isBackgroundBusy(); ++frame) {
        ASSERT_EQ(0, machine->update());
        std::this_thread::yield();
    }
    ASSERT_FALSE(state->isBackgroundBusy());
    h->update(0.0f);
    EXPECT_EQ("Menu", onScreen()) << "hidden when the load ends";
}

// Covers the object-based states, which have their own machine. The local machine hides the
// fixture's pointer of the same name, which stays null, and it is destroyed before TearDown()
// takes the hierarchy apart.
TEST_F(StateDialogTest, ObjectStateDialogsShowPlayAndEnableTheirCommands)
{
    uiDialog* menu = hold("Menu");
    uiDialog* options = hold("Options");
    const std::string path = writeFile("tree.gvf",
        "objStateDialog Menu\n{\n   Dialog = ~" + ui("Menu") +
            "\n   objStateCommand Play\n   {\n      Command = \"Play\"\n   }\n}\n"
            "objStateDialog Options\n{\n   Dialog = ~" +
            ui("Options") + "\n   TransInEffect = \"Special\"\n}\n");
    objStateMachine machine;
    {
        LogCapture log;
        ASSERT_EQ(1, machine.loadStates(path.c_str()));
        EXPECT_NE(std::string::npos, log.plain.find("State[Menu]: Failed to find hierarchy.")) << "no client";
    }
    objStateDialog* menuState =
        static_cast<objStateDialog*>(Object::find(&machine, &objStateDialog::s_type, "Menu", 1));
    objStateDialog* optionsState =
        static_cast<objStateDialog*>(Object::find(&machine, &objStateDialog::s_type, "Options", 1));
    ASSERT_NE(nullptr, menuState);
    ASSERT_NE(nullptr, optionsState);
    // Loading without a client found no hierarchy, so each state is given one by hand. Calling
    // onMachineSet() again then lets it find its dialog.
    for (objStateDialog* s : {menuState, optionsState}) {
        s->setHierarchy(h);
        s->onMachineSet();
    }
    EXPECT_EQ(menu, menuState->dialog());

    ASSERT_EQ(1, machine._navigate("Menu"));
    machine.update();
    EXPECT_EQ("Menu", onScreen());
    EXPECT_EQ(1, menu->isEffectPlaying("TransIn", 1));
    EXPECT_FALSE(enabled(menu, "Play"));
    machine.update();
    EXPECT_FALSE(enabled(menu, "Play")) << "still coming in";
    finish(menu);
    machine.update();
    EXPECT_TRUE(enabled(menu, "Play"));

    ASSERT_EQ(1, machine._navigate("Options"));
    // Menu has to play its trans-out before Options becomes current. Stopping the effect every
    // frame ends it whenever it starts, and the limit of ten frames keeps a stuck change from
    // looping forever.
    for (int frame = 0; frame < 10 && machine.currentState() != optionsState; ++frame) {
        machine.update();
        finish(menu);
    }
    ASSERT_EQ(optionsState, machine.currentState());
    EXPECT_FALSE(enabled(menu, "Play")) << "commands go with the dialog";
    machine.update();
    EXPECT_EQ(1, options->isEffectPlaying("Special", 1));
    h->update(0.0f);
    EXPECT_EQ("Options", onScreen());
}

// Leaving Menu for Options plays an effect that puts a curtain over the
// screen; Menu lasts while the curtain comes in, and Options, which has no
// trans-in of its own to end it, opens it and waits until it is open.
TEST_F(StateDialogTest, ATransitionDialogCoversTheChangeAndTheNextStateWaitsForItsOut)
{
    // Both hooks go in before the machine runs: the states learn about a covering dialog through
    // them.
    uiDialogTransition::s_installHooks();
    StateDialog::s_installTransitionHooks();
    const std::string fx = "objEffect Fx\n{\n   eiGroup Wait\n   {\n      StartTime = [ 100.0, 100.0 ]\n   }\n}\n";
    const std::string in = writeFile("curtain_in.ofx", fx), out = writeFile("curtain_out.ofx", fx);
    const std::string curtain = writeFile("Curtain.ui",
        "uiDialogTransition Curtain\n{\n   zOrder = TOPMOST\n   objEffectMap Close\n   {\n      Effect = ~" + in +
            "\n   }\n   objEffectMap Open\n   {\n      Effect = ~" + out + "\n   }\n}\n");
    const std::string cover = writeFile("cover.ofx",
        "objEffect Fx\n{\n   eiTransition T\n   {\n      Dialog = ~" + curtain +
            "\n      TransInEffect = \"Close\"\n"
            "      TransOutEffect = \"Open\"\n   }\n}\n");
    uiDialog* menu = hold("Menu");
    uiDialog* options = hold("Options");
    start(dialogState("Menu", ui("Menu"), "   EntryState = true\n   TransToEffect \"Options\", \"" + cover + "\"\n") +
        dialogState("Options", ui("Options"), "   EffectTransIn = \"\"\n"));
    machine->update();
    finish(menu);
    machine->update();
    ASSERT_EQ(StateDialog::PHASE_RUNNING, current()->phase());

    g_next["Menu"] = "set:Options";
    machine->update();
    // The machine only starts the effect; the hierarchy's own frames advance it far enough to put
    // the curtain up.
    h->update(0.1f);
    h->update(0.1f);
    uiDialogTransition* shown = static_cast<uiDialogTransition*>(h->getTransitionDialog());
    ASSERT_NE(nullptr, shown) << "the curtain is up";
    EXPECT_EQ(1, shown->isEffectPlaying("Close", 0)) << "its trans-in plays";
    for (int i = 0; i < 3; ++i) {
        machine->update();
        h->update(0.1f);
    }
    EXPECT_STREQ("Menu", current()->name()) << "Menu lasts while the curtain closes";

    shown->stopEffect("Close", 1);
    // The name is wrapped in a string because == on two char pointers would compare addresses. The
    // loop stops as soon as Options is current, so Options gets no extra update before the checks.
    for (int i = 0; i < 3 && std::string(current()->name()) == "Menu"; ++i) {
        h->update(0.1f);
        machine->update();
    }
    ASSERT_STREQ("Options", current()->name());
    EXPECT_EQ(1, shown->isEffectPlaying("Open", 0)) << "entering Options opens the curtain";
    // No transition effect runs on the Options dialog itself, so only the curtain can be what
    // keeps the state in its entering phase.
    EXPECT_EQ(0, options->countEffectTag("Transition", 1));
    for (int i = 0; i < 3; ++i) {
        machine->update();
        h->update(0.1f);
    }
    EXPECT_EQ(StateDialog::PHASE_ENTERING, current()->phase()) << "Options waits for the curtain to open";
    EXPECT_EQ(shown, h->getTransitionDialog());

    // The effect plays on the curtain, so it is stopped there by name; finish() on Menu or Options
    // would not reach it. One more round takes the curtain away, and the update after that lets
    // Options run.
    shown->stopEffect("Open", 1);
    machine->update();
    h->update(0.1f);
    EXPECT_EQ(nullptr, h->getTransitionDialog()) << "the open curtain is taken away";
    machine->update();
    EXPECT_EQ(StateDialog::PHASE_RUNNING, current()->phase());
}
