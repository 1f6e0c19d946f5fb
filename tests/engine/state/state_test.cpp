/*
 * Tests the state library from its registry of classes and functions up to running machines. The
 * registry tests look names up directly. The loading tests write small .sm texts through the
 * fixture, initialize a StateMachine from them and inspect the states found. The event and server
 * tests also step the machine with update() and compare the trace left by the Test:: callbacks, in
 * entries such as "U:Menu:9" or "E:Menu:pressed". The first update() enters the entry state, so
 * several tests call it and clear the trace before they check what later steps do.
 */
#include "engine/state/state.h"

#include <cstring>
#include <string>

#include "engine/state/stateevent.h"
#include "engine/state/statemachine.h"
#include "engine/state/stateserver.h"
#include "engine/state/statesm.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/state/statefixture.h"

namespace {

// An alias gives these tests a suite name of their own while they share the StateTest fixture; the
// groups further down do the same.
typedef StateTest StateRegistryTest;

TEST_F(StateRegistryTest, ClassesAreFoundByNameWithoutCaseAndKnowTheirBases)
{
    const struct {
        const char* name;
        const char* type;
        // What isA() must answer for each base. StateEvent counts as a StateSM as well, while
        // StateServer derives from State without being a StateSM.
        bool sm, event, server;
    } cases[] = {
        {"State", State::s_typeName, false, false, false},
        {"statesm", StateSM::s_typeName, true, false, false},
        {"STATEEVENT", StateEvent::s_typeName, true, true, false},
        {"StateServer", StateServer::s_typeName, false, false, true},
    };
    for (const auto& c : cases) {
        State* state = State::s_createClass(c.name);
        ASSERT_NE(nullptr, state) << c.name;
        // Both sides are const char*, so EXPECT_EQ compares addresses. That is intended, because a
        // type is identified by the address of its name.
        EXPECT_EQ(c.type, state->getTypeName()) << c.name;
        EXPECT_TRUE(state->isA(State::s_typeName)) << c.name;
        EXPECT_EQ(c.sm, state->isA(StateSM::s_typeName)) << c.name;
        EXPECT_EQ(c.event, state->isA(StateEvent::s_typeName)) << c.name;
        EXPECT_EQ(c.server, state->isA(StateServer::s_typeName)) << c.name;
        // Identity is the registered text's address, not its spelling.
        EXPECT_FALSE(state->isA("State")) << c.name;
        State::s_destroy(state);
    }
}

TEST_F(StateRegistryTest, UnknownNamesWarnAndGiveNothing)
{
    // The capture has to exist before the lookups, since their warnings are checked at the end.
    LogCapture log;
    EXPECT_EQ(nullptr, State::s_createClass("StateNope"));
    EXPECT_EQ(nullptr, State::s_createClass(nullptr));
    // Starts as null so that the check after both failed lookups shows that neither wrote to it.
    StateFunction f = nullptr;
    EXPECT_EQ(0, State::s_findFunction(&f, "Test::nope"));
    EXPECT_EQ(0, State::s_findFunction(&f, nullptr));
    EXPECT_EQ(nullptr, f);
    EXPECT_NE(std::string::npos, log.plain.find("[State] Type StateNope not found."));
    EXPECT_NE(std::string::npos, log.plain.find("State function \"Test::nope\" not found."));
}

TEST_F(StateRegistryTest, FunctionsAreFoundWithoutCaseAndTheLastRegistrationWins)
{
    StateFunction f = nullptr;
    ASSERT_EQ(1, State::s_findFunction(&f, "stateMACHINE::setstate"));
    EXPECT_EQ(&StateMachine::setState, f);
    // The name stands for more than one registration. The answer 2 below tells which of the
    // functions was found.
    ASSERT_EQ(1, State::s_findFunction(&f, "Test::dup"));
    int status = S_UPDATE;
    EXPECT_EQ(2, f(nullptr, nullptr, nullptr, &status, nullptr));
}

TEST_F(StateRegistryTest, LibraryStartsAgainAfterTerminate)
{
    // Terminating empties the registry, so even the library's own functions are gone until
    // s_initialize() registers them again. The test leaves the library initialized.
    State::s_terminate();
    StateFunction f = nullptr;
    EXPECT_EQ(0, State::s_findFunction(&f, "StateMachine::popState"));
    State::s_initialize();
    EXPECT_EQ(1, State::s_findFunction(&f, "StateMachine::popState"));
    State* state = State::s_createClass("StateEvent");
    EXPECT_NE(nullptr, state);
    State::s_destroy(state);
}

TEST_F(StateRegistryTest, DefaultCallbacksAnswerByStatus)
{
    // Walks the status values as consecutive numbers from S_ENTER to S_ERROR, so the order of the
    // enum matters here, as it does for the range S_PUSH to S_TERM below.
    for (int status = S_ENTER; status <= S_ERROR; ++status) {
        // The callbacks take a pointer to the status and could write through it, so they get a
        // copy and the loop counter stays untouched.
        int s = status;
        // The default update answers 1 just for the statuses from S_PUSH to S_TERM and 0 for the
        // others, while the default event callback answers 1 whatever the status.
        EXPECT_EQ(status >= S_PUSH && status <= S_TERM ? 1 : 0,
            State::update_defaultCb(nullptr, nullptr, nullptr, &s, nullptr))
            << status;
        EXPECT_EQ(1, StateEvent::event_defaultCb(nullptr, nullptr, nullptr, &s, nullptr));
    }
}

TEST_F(StateRegistryTest, BindingTextsSplitIntoFunctionAndArgument)
{
    // Longer than the 255 bytes a binding text may have, to reach the cut.
    const std::string longWord(400, 'x');
    const struct {
        std::string text;
        int result;
        const char* argument;
    } cases[] = {
        {"Test::event", 1, ""},
        {"Test::event Menu", 1, "Menu"},
        {"Test::event \"Menu\"", 1, "Menu"},
        {"Test::event   Menu   Extra words", 1, "Menu"},
        {"Test::event\tMenu", 1, "Menu"},
        {"  Test::event Menu", 1, "Menu"},
        // A quoted argument keeps its blanks.
        {"Test::event \"Main Menu\" more", 1, "Main Menu"},
        {"Test::event \"open", 1, "open"},
        {"test::EVENT x", 1, "x"},
        {"Test::missing Menu", 0, "previous"},
        {"Test::event " + longWord, 1, nullptr},
    };
    for (const auto& c : cases) {
        StateBinding binding;
        // Both fields get known values first. For the missing function the argument must still
        // read "previous", so a failed binding leaves the old argument in place.
        binding.function = nullptr;
        strcpy(binding.argument, "previous");
        LogCapture log;
        EXPECT_EQ(c.result, State::_bindFunction(&binding, c.text.c_str())) << c.text;
        // A null argument marks the overlong case. "Test::event " takes 12 of the 255 bytes, so
        // 243 of the 400 x's are left.
        if (c.argument)
            EXPECT_STREQ(c.argument, binding.argument) << c.text;
        else
            EXPECT_EQ(std::string(255 - strlen("Test::event "), 'x'), binding.argument)
                << "cut to the text's 255 bytes";
        if (c.result) {
            EXPECT_NE(nullptr, binding.function) << c.text;
        } else {
            EXPECT_EQ(nullptr, binding.function) << c.text;
            // The message shows the function and the argument apart, so the text is split before
            // the lookup fails.
            EXPECT_NE(std::string::npos, log.plain.find("State function \"Test::missing( Menu )\" not found."))
                << log.plain;
        }
    }
}

// The comparison takes pointers to the function pointers, in the manner of a qsort callback, and
// has to give a consistent order.
TEST_F(StateRegistryTest, EventFunctionsCompareNullFirstThenByAddress)
{
    StateFunction none = nullptr;
    StateFunction a = &StateMachine::setState;
    StateFunction b = &StateMachine::popState;
    EXPECT_EQ(0, State::s_compareEventFunction(&none, &none));
    EXPECT_LT(State::s_compareEventFunction(&none, &a), 0);
    EXPECT_GT(State::s_compareEventFunction(&a, &none), 0);
    // Swapping the operands must flip the sign. Which of the two functions comes first depends on
    // their addresses, so the test does not fix it.
    EXPECT_EQ(-State::s_compareEventFunction(&a, &b), State::s_compareEventFunction(&b, &a));
    EXPECT_NE(0, State::s_compareEventFunction(&a, &b));
}

// ---- loading ----

typedef StateTest StateLoadTest;

TEST_F(StateLoadTest, StatesDeriveFromStatesAboveThem)
{
    // A base can be named after a colon or by the older Parent entry. It has to stand above the
    // state that uses it, because the file is read from top to bottom: Early names Later, which is
    // not loaded yet.
    const std::string path = writeSm("derive.sm",
        "State Base\n{\n   Init = Test::init first\n   Update = Test::update one\n"
        "   Term = Test::term\n   EntryState = true\n}\n"
        "State Child : Base\n{\n   Update = Test::update set:Base\n}\n"
        "State Old\n{\n   Parent = \"Base\"\n   EntryState = false\n}\n"
        "State Early : Later\n{\n   Update = Test::update\n}\n"
        "State Later\n{\n   Update = Test::update\n}\n");
    LogCapture log;
    StateMachine machine(nullptr);
    ASSERT_EQ(1, machine.initialize(path.c_str()));

    State* base = machine.findState("BASE");
    State* child = machine.findState("child");
    State* old = machine.findState("Old");
    ASSERT_TRUE(base && child && old);
    EXPECT_EQ(base, child->base());
    // Child gives no Init of its own, so it takes both the function and the argument from Base.
    // Its own Update replaces the inherited one without changing Base.
    EXPECT_EQ(base->initBinding().function, child->initBinding().function);
    EXPECT_STREQ("first", child->initBinding().argument);
    EXPECT_STREQ("set:Base", child->updateBinding().argument);
    EXPECT_STREQ("one", base->updateBinding().argument) << "the base keeps its own";
    EXPECT_EQ(base->termBinding().function, child->termBinding().function);
    EXPECT_TRUE(child->isEntry()) << "the entry flag is inherited";
    EXPECT_EQ(base, old->base());
    // The state's own value beats the inherited one: Base is an entry state, but Old says false.
    EXPECT_FALSE(old->isEntry());
    EXPECT_NE(std::string::npos, log.plain.find("State[Old]: state uses old 'Parent=\"name\"' derivation method."));
    EXPECT_EQ(nullptr, machine.findState("Early")) << "a base below the state is not there yet";
    EXPECT_NE(std::string::npos, log.plain.find("State[Early]: base state [Later] does not exist."));
    // A state with an unknown base is left out, and loading goes on with the next one.
    EXPECT_NE(nullptr, machine.findState("Later"));
}

TEST_F(StateLoadTest, LoadWarnsAboutMissingUpdateAndSecondEntry)
{
    // Three flaws in one file: B has no Update and is a second entry state, and the class of C
    // does not exist. Each gives a warning, but initialize() still succeeds.
    const std::string path = writeSm("warn.sm",
        "State A\n{\n   EntryState = true\n   Update = Test::update\n}\n"
        "State B\n{\n   EntryState = true\n}\n"
        "StateBogus C\n{\n   Update = Test::update\n}\n");
    LogCapture log;
    StateMachine machine(nullptr);
    ASSERT_EQ(1, machine.initialize(path.c_str()));
    EXPECT_NE(std::string::npos, log.plain.find("State[B]: missing update function."));
    EXPECT_NE(std::string::npos, log.plain.find("State[B]: multiple entry states defined for state machine."));
    // The warning names the state that comes second, not the one that was the entry state first.
    EXPECT_EQ(std::string::npos, log.plain.find("State[A]: multiple entry states"));
    EXPECT_NE(std::string::npos, log.plain.find("Failed to create state class: StateBogus"));
    EXPECT_EQ(nullptr, machine.findState("C"));
    // The last entry state of the file is entered.
    EXPECT_EQ(0, machine.update());
    // B is entered although it has no Update, so the missing function does not keep a state from
    // being current.
    EXPECT_TRUE(machine.isCurrentState("B", 0));
}

TEST_F(StateLoadTest, DamagedOrMissingFilesFailInitialize)
{
    const struct {
        const char* name;
        const char* text;  // null: no file
    } cases[] = {
        {"missing.sm", nullptr},
        {"syntax.sm", "State A\n{\n   EntryState = \n   Update = Test::update\n}\n"},
        {"badvalue.sm", "State A\n{\n   Update = [ 1 ]\n}\n"},
        {"quote.sm", "State A\n{\n   Update = \"Test::update\n}\n"},
    };
    for (const auto& c : cases) {
        const std::string path = c.text ? writeSm(c.name, c.text) : pathOf(c.name);
        LogCapture log;
        StateMachine machine(nullptr);
        EXPECT_EQ(0, machine.initialize(path.c_str())) << c.name;
        // A damaged file is reported with the same "not found" text as a missing one, so the
        // message alone does not tell the two apart.
        EXPECT_NE(std::string::npos, log.plain.find("StateMachine::initialize(): " + path + " not found.")) << c.name;
        // After a failed load update() answers 1, while a machine that runs answers 0.
        EXPECT_EQ(1, machine.update()) << c.name << ": nothing to run";
    }
    StateMachine machine(nullptr);
    EXPECT_EQ(0, machine.initialize(nullptr));
}

// Names, binding texts and client states hold 255 characters at most. Longer ones are cut, and
// loading still succeeds.
TEST_F(StateLoadTest, LongNamesAndArgumentsAreCut)
{
    const std::string longName(600, 'N');
    const std::string longArg(600, 'a');
    const std::string path = writeSm("long.sm",
        "State " + longName + "\n{\n   EntryState = true\n   Update = Test::update " + longArg +
            "\n}\n"
            "StateServer S\n{\n   Update = Test::update\n   ClientState = \"" +
            longArg + "\"\n}\n");
    StateMachine machine(nullptr);
    ASSERT_EQ(1, machine.initialize(path.c_str()));
    // The name was cut when it was stored, so the lookup has to use the same first 255 of the 600
    // characters.
    State* state = machine.findState(longName.substr(0, 255).c_str());
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(255u, strlen(state->name()));
    // The cast holds because the file declares S as a StateServer; findState() itself returns a
    // plain State.
    StateServer* server = static_cast<StateServer*>(machine.findState("S"));
    ASSERT_NE(nullptr, server);
    EXPECT_EQ(255u, strlen(server->clientState()));
}

// ---- events ----

typedef StateTest StateEventTest;

// Shared by the two tests that follow. Base has handlers written with commas and quotes and others
// with blanks only, a handler whose function does not exist, and an entry of a kind that is not
// loaded. Menu binds "Play" anew, adds "Help" and inherits the rest.
const char* const EVENTS_SM = "StateEvent Base\n{\n   Update = Test::update\n"
                              "   Event \"Touch\", \"Button\", Test::event, \"pressed\"\n"
                              "   Command \"Play\", StateMachine::setState, \"Game\"\n"
                              "   Command Quit Test::event bye\n"
                              "   Event Key Escape Test::event esc\n"
                              "   Command \"Broken\", Test::missing, \"x\"\n"
                              "   Other \"Ignored\", Test::event\n"
                              "}\n"
                              "StateEvent Menu : Base\n{\n   EntryState = true\n"
                              "   Command \"Play\", Test::event, \"mine\"\n"
                              "   Command \"Help\", Test::event\n}\n"
                              "State Game\n{\n   Update = Test::update\n}\n";

TEST_F(StateEventTest, HandlersAreLoadedReboundAndInherited)
{
    const std::string path = writeSm("events.sm", EVENTS_SM);
    StateMachine machine(nullptr);
    ASSERT_EQ(1, machine.initialize(path.c_str()));
    StateEvent* base = static_cast<StateEvent*>(machine.findState("Base"));
    StateEvent* menu = static_cast<StateEvent*>(machine.findState("Menu"));
    ASSERT_TRUE(base && menu);
    StateFunction event = nullptr, set = nullptr;
    ASSERT_EQ(1, State::s_findFunction(&event, "Test::event"));
    ASSERT_EQ(1, State::s_findFunction(&set, "StateMachine::setState"));
    const struct {
        StateEvent* state;
        const char* type;
        const char* target;
        bool present;
        StateFunction function;
        const char* argument;
    } cases[] = {
        {base, "touch", "BUTTON", true, event, "pressed"},
        {base, "Command", "Play", true, set, "Game"},
        {base, "Command", "Quit", true, event, "bye"},
        {base, "Key", "Escape", true, event, "esc"},
        {base, "Command", "Broken", true, nullptr, "x"},
        {base, "Other", "Ignored", false, nullptr, ""},
        {menu, "Command", "Play", true, event, "mine"},
        {menu, "Command", "Help", true, event, ""},
        {menu, "Touch", "Button", true, event, "pressed"},
        {menu, "Command", "Quit", true, event, "bye"},
    };
    for (const auto& c : cases) {
        // The lookup takes two steps, first the event type within the state and then the target
        // within that type. Both ignore case, as the first row shows.
        const StateEvent::Handler* h = StateEvent::findHandler(c.state->findType(c.type), c.target);
        // Stops the test when a handler is missing that should be there, since the lines below
        // read through h.
        ASSERT_EQ(c.present, h != nullptr) << c.state->name() << " " << c.type << "/" << c.target;
        if (!h)
            continue;
        EXPECT_EQ(c.function, h->binding.function) << c.type << "/" << c.target;
        EXPECT_STREQ(c.argument, h->binding.argument) << c.type << "/" << c.target;
        // Handlers are enabled from the start, even the one whose function was not found.
        EXPECT_EQ(1, h->enabled);
    }
    menu->setCommandEnabled("help", 0);
    EXPECT_EQ(0, StateEvent::findHandler(menu->findType("Command"), "Help")->enabled);
    menu->setEventEnabled("Touch", "Nobody", 0);  // nothing to change
    EXPECT_EQ(1, StateEvent::findHandler(base->findType("Command"), "Play")->enabled) << "the base's own copy";
}

TEST_F(StateEventTest, EventsReachHandlersAndTheirTransitionsRunOnTheNextStep)
{
    const std::string path = writeSm("events.sm", EVENTS_SM);
    StateMachine machine(nullptr);
    ASSERT_EQ(1, machine.initialize(path.c_str()));
    // Enters Menu, the entry state. Before this step there is no current state to receive events.
    ASSERT_EQ(0, machine.update());
    traceClear();

    EXPECT_EQ(1, machine.sendEvent("Touch", "Button", nullptr));
    // Menu inherits this handler from Base, and the trace shows that it runs on behalf of Menu,
    // the current state.
    EXPECT_EQ((std::vector<std::string> {"E:Menu:pressed"}), traceTake());
    EXPECT_EQ(0, machine.sendEvent("Touch", "Elsewhere", nullptr)) << "known type, unknown target";
    EXPECT_EQ(0, machine.sendEvent("Swipe", "Button", nullptr));
    // The handler exists, but without a function there is nothing to call, so the event counts as
    // not handled.
    EXPECT_EQ(0, machine.sendEvent("Command", "Broken", nullptr)) << "a handler without function";
    EXPECT_TRUE(traceTake().empty());
    EXPECT_TRUE(machine.isCurrentState("Menu", 0));

    // The menu rebinds "Play"; the base's binding would have set "Game".
    EXPECT_EQ(1, machine.sendEvent("Command", "Play", nullptr));
    EXPECT_EQ((std::vector<std::string> {"E:Menu:mine"}), traceTake());
    EXPECT_FALSE(machine.isTransitionPending());

    // The base's own handler queues through the status it is handed.
    int status = S_UPDATE;
    StateEvent* base = static_cast<StateEvent*>(machine.findState("Base"));
    // Dispatched to Base directly, although Menu is the current state. The handler setState queues
    // "Game" in the machine and sets the local status to S_SET.
    EXPECT_EQ(1, StateEvent::_dispatchEvent(base, "Command", "Play", &machine, nullptr, &status));
    EXPECT_EQ(S_SET, status);
    ASSERT_NE(nullptr, machine.getNextStateName());
    EXPECT_STREQ("Game", machine.getNextStateName());
    // The machine's own status was not touched: the next step shows Menu
    // the entry as a request from outside, and it leaves.
    EXPECT_EQ(0, machine.update());
    // The queued transition needed one update() to take place, and nothing is left pending after
    // it.
    EXPECT_TRUE(machine.isCurrentState("Game", 0));
    EXPECT_FALSE(machine.isTransitionPending());
    // Game is a plain state: nothing there takes events.
    EXPECT_EQ(0, machine.sendEvent("Command", "Play", nullptr));
}

TEST_F(StateEventTest, EventHandlerSetsTheStateThroughTheMachineStatus)
{
    const std::string path = writeSm("set.sm",
        "StateEvent Menu\n{\n   EntryState = true\n   Update = Test::update\n"
        "   Command \"Play\", StateMachine::setState, \"Game\"\n}\n"
        "State Game\n{\n   Init = Test::init\n   Update = Test::update\n}\n");
    StateMachine machine(nullptr);
    ASSERT_EQ(1, machine.initialize(path.c_str()));
    ASSERT_EQ(0, machine.update());
    traceClear();
    // Unlike the direct dispatch in the test above, sendEvent() hands the handler the machine's
    // own status, so S_SET can be read back from getStatus().
    ASSERT_EQ(1, machine.sendEvent("command", "PLAY", nullptr));
    EXPECT_EQ(S_SET, machine.getStatus());
    EXPECT_EQ(0, machine.update());
    // The order matters: Menu's Update runs once more and sees the change of status, then Game's
    // Init runs. Game's Update is not part of this step.
    EXPECT_EQ((std::vector<std::string> {"U:Menu:9", "I:Game"}), traceTake());
    EXPECT_TRUE(machine.isCurrentState("Game", 0));
}

// ---- server state ----

typedef StateTest StateServerTest;

// Plays the owner of the machine: it records which client state was asked for and holds the answer
// to whether the client is ready.
struct FakeServer {
    std::string requested;
    int ready = 0;
};

// The owner arrives as an untyped pointer. The cast relies on the machine having been built with a
// FakeServer, as the test below does.
void requestClient(void* owner, const char* name)
{
    static_cast<FakeServer*>(owner)->requested = name;
}

int clientReady(void* owner)
{
    return static_cast<FakeServer*>(owner)->ready;
}

TEST_F(StateServerTest, WaitsForTheClientButLetsTransitionsThrough)
{
    // The order of the two functions must match the Hooks fields: the request first, then the
    // question whether the client is ready.
    const StateServer::Hooks hooks = {requestClient, clientReady};
    StateServer::s_setHooks(&hooks);
    const std::string path = writeSm("server.sm",
        "StateServer Base\n{\n   ClientState = \"Client_Menu\"\n}\n"
        "StateServer Wait : Base\n{\n   EntryState = true\n   Update = Test::update\n}\n"
        "StateServer Free\n{\n   Update = Test::update\n}\n");
    FakeServer server;
    StateMachine machine(&server);
    ASSERT_EQ(1, machine.initialize(path.c_str()));
    // Wait has no ClientState of its own; it takes the one from Base.
    EXPECT_STREQ("Client_Menu", static_cast<StateServer*>(machine.findState("Wait"))->clientState());

    // The first step enters Wait and sends the request. The second finds the client not ready and
    // leaves Update out, and only the third, with ready set to 1, runs it.
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ("Client_Menu", server.requested);
    EXPECT_EQ(0, machine.update());
    EXPECT_TRUE(traceTake().empty()) << "no Update before the client reports";
    server.ready = 1;
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ((std::vector<std::string> {"U:Wait:6"}), traceTake());

    // Entered again and never answered: a transition from outside still leaves it.
    machine.reset();
    // Set back to 0 so that Wait is held again when it is entered anew.
    server.ready = 0;
    EXPECT_EQ(0, machine.update());
    traceClear();
    // Comes from outside the states, because Wait's own Update does not run while it waits and so
    // could not ask for the change.
    ASSERT_EQ(1, machine.queueSetState("Free", nullptr));
    EXPECT_EQ(0, machine.update());
    EXPECT_TRUE(machine.isCurrentState("Free", 0));
    EXPECT_EQ((std::vector<std::string> {}), traceTake()) << "Free's Update runs from the next step";
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ((std::vector<std::string> {"U:Free:6"}), traceTake()) << "no client state: runs at once";
    // The hooks are static and their functions expect a FakeServer as owner, so they are taken out
    // before other tests run their machines.
    StateServer::s_setHooks(nullptr);
}

}  // namespace
