/*
 * Tests a state machine on small trees of states loaded from text. A test asks for a move by path
 * or name, reads the queued chain of steps as text, then runs frames until the chain is empty and
 * compares the calls made and the state reached. The trace function records its calls in g_calls
 * and takes its results from g_results, which lets a test fail one function of one state. These
 * globals are shared, so SetUp clears them before each test. Further tests cover functions bound
 * by name, damaged files and states deleted while the machine still refers to them.
 */
#include "engine/runtime/objstatemachine.h"

#include <map>
#include <string>
#include <vector>

#include "engine/runtime/objstatecommand.h"
#include "engine/runtime/objstateevent.h"
#include "engine/runtime/objstatefunc.h"
#include "engine/runtime/objstatefuncparam.h"
#include "engine/state/state.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/runtime/objectfixture.h"

namespace {

// "Init:C", "Update:C", "Term:C" for every call of objTest::trace; results
// other than 1 are set per call name.
std::vector<std::string> g_calls;
std::map<std::string, int> g_results;
// Keeps the pointer given to the latest call, to compare with the one passed to setUser.
void* g_user;

// One function serves all three slots, and the function object's name tells them apart. Only the
// state's own name is recorded, so A.D and B.D both give "Init:D". The call is noted before its
// result is looked up, so failing calls are traced too.
int traceFunction(objStateFunc* function, objState* state, objStateMachine*, void* user)
{
    const std::string call = std::string(function->getName()) + ":" + state->getName();
    g_calls.push_back(call);
    g_user = user;
    const auto found = g_results.find(call);
    return found == g_results.end() ? 1 : found->second;
}

// The constructor registers the name, which is how the Function lines in the state texts find
// traceFunction.
const objStateFunctionRegistrar g_traceRegistrar("objTest::trace", traceFunction);

std::string traced(const char* slot)
{
    return std::string("objStateFunc ") + slot + "\n{\n   Function = objTest::trace\n}\n";
}

// The inner text lands before the closing brace, so nested calls give nested states: state("E",
// state("F")) is E with its three functions, followed by F.
std::string state(const std::string& name, const std::string& inner = "")
{
    return "objState " + name + "\n{\n" + traced("Init") + traced("Update") + traced("Term") + inner + "}\n";
}

// A { C, D, E { F } }, B { D }
const std::string TREE = state("A", state("C") + state("D") + state("E", state("F"))) + state("B", state("D"));

// The state's path below its machine, "-" for none.
std::string statePath(const objState* state)
{
    if (!state)
        return "-";
    std::string path = state->getName();
    // Goes upward and puts each parent in front, so F becomes E.F and then A.E.F.
    for (const objState* s = state->parentState(); s; s = s->parentState())
        path = std::string(s->getName()) + "." + path;
    return path;
}

// Counts the object itself and everything below it, functions included. In TREE, B comes to 8: the
// states B and D with three functions each.
int objectCount(const Object* object)
{
    int count = 1;
    for (const ObjectNode* n = object->firstChildNode(); n; n = n->next)
        count += n->child ? objectCount(n->child) : 0;
    return count;
}

// Lists the pending steps from the head on. A step without a target prints as "-"; it ends a
// top-level state, which has no parent to go back to.
std::string chainOf(const objStateMachine& machine)
{
    std::string out;
    for (const objStateMachine::Chain::Node* n = machine.chain().head(); n; n = n->next)
        out += (out.empty() ? "" : " ") + statePath(n->value->target);
    return out;
}

// The cast relies on the search being limited to objState's type.
objState* stateAt(objStateMachine& machine, const char* path)
{
    return static_cast<objState*>(Object::find(&machine, &objState::s_type, path, 1));
}

class ObjStateTest : public ObjectTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, because loading states needs its file layer, cache and
        // type table.
        ObjectTest::SetUp();
        objState::s_link();
        State::s_initialize();
        g_calls.clear();
        g_results.clear();
        g_user = nullptr;
    }

    void TearDown() override
    {
        // The state library ends while the type table still exists; the base fixture, which was
        // set up first, goes last.
        State::s_terminate();
        State::s_setObjectStateTableHooks(nullptr, nullptr);
        ObjectTest::TearDown();
    }

    // Frames until the chain is carried out, then one more; → the frames.
    static int settle(objStateMachine& machine)
    {
        int frames = 0;
        // The limit of 20 keeps a chain that cannot finish from hanging the test; the check below
        // then reports what is left of it.
        while (machine.chain().count() && frames < 20) {
            machine.update();
            ++frames;
        }
        EXPECT_EQ(0u, machine.chain().count()) << "the chain never completes: " << chainOf(machine);
        // A state entered through a chain gets its init in the chain's frames and its first update
        // here. Going from A.C to B.D, the chain ends with Init:D and this frame adds Update:D. A
        // function called here may queue a new chain, which is then still pending on return.
        machine.update();
        return frames + 1;
    }

    void load(objStateMachine& machine, const std::string& text = TREE)
    {
        // A new name each time: the document cache keeps files by path.
        const std::string name = "tree" + std::to_string(++m_files) + ".gvf";
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(1, machine.loadStates(writeFile(name, text).c_str()));
    }

    // Empties g_calls as it returns them, so the next comparison sees only later calls.
    std::vector<std::string> takeCalls()
    {
        std::vector<std::string> out;
        out.swap(g_calls);
        return out;
    }

    int m_files = 0;
};

// Each case brings a new machine to its start, then checks the chain as queued, the calls made
// while carrying it out and the state reached.
TEST_F(ObjStateTest, NavigationLeavesUpToTheCommonAncestorAndEntersDownToTheTarget)
{
    typedef std::vector<std::string> Calls;
    struct Case {
        const char* from;  // "" starts without a current state
        const char* to;
        const char* chain;
        Calls calls;
    };
    // The first case in steps: "A" leaves C (Term:C), "-" leaves A (Term:A), "B" enters B
    // (Init:B), "B.D" hands over to D (Init:D), and settle's extra frame runs Update:D. A move to
    // the current state queues nothing, so only that extra frame shows, as Update:C.
    const Case cases[] = {
        {"A.C", "B.D", "A - B B.D", {"Term:C", "Term:A", "Init:B", "Init:D", "Update:D"}},
        // A resumes for one step without its update function and hands over.
        {"A.C", "A.D", "A A.D", {"Term:C", "Init:D", "Update:D"}},
        {"A.C", "A", "A", {"Term:C", "Update:A"}},
        // Into a descendant the machine hands over directly, leaving nothing.
        {"A", "A.E.F", "A.E A.E.F", {"Init:E", "Init:F", "Update:F"}},
        {"A.E", "A.E.F", "A.E.F", {"Init:F", "Update:F"}},
        {"A.E.F", "B", "A.E A - B", {"Term:F", "Term:E", "Term:A", "Init:B", "Update:B"}},
        {"A.E.F", "A.C", "A.E A A.C", {"Term:F", "Term:E", "Init:C", "Update:C"}},
        {"B.D", "A.E.F", "B - A A.E A.E.F", {"Term:D", "Term:B", "Init:A", "Init:E", "Init:F", "Update:F"}},
        {"", "A.E.F", "A A.E A.E.F", {"Init:A", "Update:A", "Init:E", "Init:F", "Update:F"}},
        {"A.C", "A.C", "", {"Update:C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        objStateMachine machine;
        load(machine);
        if (c.from[0]) {
            ASSERT_EQ(1, machine._navigate(c.from));
            settle(machine);
            ASSERT_EQ(c.from, statePath(machine.currentState()));
        }
        // Drops the calls made on the way to the start.
        takeCalls();
        ASSERT_EQ(1, machine._navigate(c.to));
        // Must be read before the first frame, since carrying out the chain empties it.
        EXPECT_EQ(c.chain, chainOf(machine));
        settle(machine);
        EXPECT_EQ(c.calls, takeCalls());
        EXPECT_EQ(c.to, statePath(machine.currentState()));
        EXPECT_EQ(objState::RUNNING, machine.currentState()->phase());
    }
}

// Takes one machine from A to B and back while forcing results, to show which ones fail a frame
// and which steps are tried again.
TEST_F(ObjStateTest, EndedStatesRestartAndFailedStepsRepeat)
{
    objStateMachine machine;
    int user = 0;
    machine.setUser(&user);
    load(machine);

    g_results["Init:A"] = 0;
    ASSERT_EQ(1, machine._navigate("A"));
    // The init is tried again in each frame, and the update function is not reached until it
    // succeeds: three frames give three times Init:A and no Update:A.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(0, machine.update()) << "a failing init fails the frame";
    EXPECT_EQ(std::vector<std::string>(3, "Init:A"), takeCalls());
    EXPECT_EQ(objState::NOT_ENTERED, stateAt(machine, "A")->phase());
    EXPECT_EQ(&user, g_user) << "functions get the machine's user pointer";

    g_results.clear();
    EXPECT_EQ(1, machine.update());
    // Entering from no current state runs init and update in the same frame, unlike a state
    // entered from another one.
    EXPECT_EQ((std::vector<std::string> {"Init:A", "Update:A"}), takeCalls());
    EXPECT_EQ(0u, machine.chain().count()) << "entering is done even when the first tick failed";

    g_results["Update:A"] = 0;
    EXPECT_EQ(0, machine.update());
    g_results["Update:A"] = 2;
    EXPECT_EQ(1, machine.update()) << "only 0 fails an update";

    // Leaving for B: A's term fails twice and is tried again, the chain waits.
    g_results.clear();
    ASSERT_EQ(1, machine._navigate("B"));
    // A result of 2 passes for an update but not for a term: the frame returns 0, and A stays
    // current in phase ENDED until its term gives 1.
    g_results["Term:A"] = 2;
    takeCalls();
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ(objState::ENDED, stateAt(machine, "A")->phase());
    EXPECT_EQ(stateAt(machine, "A"), machine.currentState());
    g_results.clear();
    EXPECT_EQ(1, machine.update());
    EXPECT_EQ((std::vector<std::string> {"Term:A", "Term:A", "Term:A"}), takeCalls());
    // B becomes current in the frame in which A's term succeeds, but its init has not run yet. The
    // traced calls end with Term:A, and Init:B follows during the next settle.
    EXPECT_EQ(stateAt(machine, "B"), machine.currentState());

    // An ended state made current again starts over with its init.
    settle(machine);
    ASSERT_EQ(1, machine._navigate("A"));
    settle(machine);
    EXPECT_EQ((std::vector<std::string> {"Init:B", "Update:B", "Term:B", "Init:A", "Update:A"}), takeCalls());
}

// Leads one machine through a series of moves, so each block starts from the state the one before
// it left. A refused request returns 0, logs its reason under the machine's name and queues
// nothing.
TEST_F(ObjStateTest, SetPushAndPopQueueTheirChainsAndRefuseWhatTheyCannotDo)
{
    objStateMachine machine;
    load(machine);
    LogCapture log;
    EXPECT_EQ(0, machine._popState());
    EXPECT_NE(
        std::string::npos, log.plain.find("StateMachine[ Untitled ]: Failed to pop state. There is no current state."))
        << log.plain;

    // Without a current state a set is a push among the machine's children.
    ASSERT_EQ(1, machine._setState("a"));
    // The lower-case "a" found A, so state names are matched case-blind.
    EXPECT_EQ("A", chainOf(machine));
    settle(machine);

    machine.setName("Menu");
    EXPECT_EQ(1, machine._setState("A")) << "the current state's own name";
    EXPECT_EQ("", chainOf(machine));

    ASSERT_EQ(1, machine._pushState("E"));
    // A push queues only the new state, because A is not left.
    EXPECT_EQ("A.E", chainOf(machine));
    log.clear();
    // The order matters, as the log lines are compared by index below. _navigate words its refusal
    // as a failed set, so the first two lines read the same.
    EXPECT_EQ(0, machine._navigate("B"));
    EXPECT_EQ(0, machine._setState("B"));
    EXPECT_EQ(0, machine._pushState("B"));
    EXPECT_EQ("A.E", chainOf(machine)) << "refusals leave the pending chain alone";
    const std::vector<std::string> lines = log.lines();
    // Has to stop the test on a wrong count, because the lines are indexed next.
    ASSERT_EQ(3u, lines.size()) << log.plain;
    EXPECT_NE(std::string::npos,
        lines[0].find("StateMachine[ Menu ]: Failed to set state 'B'. A navigation chain already exists."));
    EXPECT_NE(std::string::npos,
        lines[1].find("StateMachine[ Menu ]: Failed to set state 'B'. A navigation chain already exists."));
    EXPECT_NE(std::string::npos,
        lines[2].find("StateMachine[ Menu ]: Failed to push state 'B'. A navigation chain already exists."));
    log.clear();
    // The refusal names the current state A, not the pending A.E.
    EXPECT_EQ(0, machine._popState());
    EXPECT_NE(std::string::npos,
        log.plain.find("StateMachine[ Menu ]: Failed to pop state 'A'. A navigation chain already exists."));

    // Drops the calls for entering A, so the list compared further down starts with the push of E.
    takeCalls();
    settle(machine);
    EXPECT_EQ("A.E", statePath(machine.currentState()));
    EXPECT_EQ(objState::RUNNING, stateAt(machine, "A")->phase()) << "A waits below the pushed state";

    // Set among the current state's siblings: leave to the parent, then hand over.
    ASSERT_EQ(1, machine._setState("C"));
    EXPECT_EQ("A A.C", chainOf(machine));
    settle(machine);
    EXPECT_EQ("A.C", statePath(machine.currentState()));

    ASSERT_EQ(1, machine._popState());
    EXPECT_EQ("A", chainOf(machine));
    settle(machine);
    EXPECT_EQ("A", statePath(machine.currentState()));
    // Three moves together: the push gives Init:E and Update:E, the set gives Term:E, Init:C and
    // Update:C, and the pop gives Term:C and Update:A. There is no Update:A between E and C,
    // because A only hands over there.
    EXPECT_EQ((std::vector<std::string> {"Init:E", "Update:E", "Term:E", "Init:C", "Update:C", "Term:C", "Update:A"}),
        takeCalls())
        << "A resumes with its update function";

    ASSERT_EQ(1, machine._setState("B"));
    EXPECT_EQ("- B", chainOf(machine)) << "a top-level state ends without a parent to return to";
    settle(machine);
    EXPECT_EQ("B", statePath(machine.currentState()));

    log.clear();
    // A push looks only among the current state's children. C exists below A, but the current
    // state is B, so it is not found.
    EXPECT_EQ(0, machine._pushState("C"));
    EXPECT_EQ(0, machine._setState("Nowhere"));
    EXPECT_EQ(0, machine._navigate("B.Nowhere"));
    EXPECT_EQ("", chainOf(machine));
    EXPECT_NE(std::string::npos,
        log.plain.find("StateMachine[ Menu ]: Failed to push state 'C'. State not found in state 'B'."));
    EXPECT_NE(
        std::string::npos, log.plain.find("StateMachine[ Menu ]: Failed to set state 'Nowhere'. State not found."));
    EXPECT_NE(std::string::npos,
        log.plain.find("StateMachine[ Menu ]: Failed to set state 'B.Nowhere'. State does not exist."));

    objStateMachine empty;
    log.clear();
    EXPECT_EQ(0, empty._pushState("A"));
    EXPECT_NE(
        std::string::npos, log.plain.find("StateMachine[ Untitled ]: Failed to push state 'A'. State not found."));
    EXPECT_EQ(0, empty.update()) << "no current state";
}

// Here the states drive the machine themselves: their update functions are the machine's own
// navigate, pushState, popState and setState, bound by name in the file.
TEST_F(ObjStateTest, RegisteredFunctionsNavigateByTheirStateParameter)
{
    ASSERT_NE(nullptr, objState::s_findFunction("OBJSTATEMACHINE::NAVIGATE")) << "names are case-blind";
    // navigate takes a path from the top, "B.D", while pushState below takes the name of a child,
    // "Inner".
    const std::string goTo = "objStateFunc Update\n{\n   Function = objStateMachine::navigate\n"
                             "   objStateFuncParam State\n   {\n      Value = \"B.D\"\n   }\n}\n";
    const std::string push = "objStateFunc Update\n{\n   Function = objStateMachine::pushState\n"
                             "   objStateFuncParam State\n   {\n      Value = \"Inner\"\n   }\n}\n";
    const std::string pop = "objStateFunc Update\n{\n   Function = objStateMachine::popState\n}\n";
    const std::string bare = "objStateFunc Update\n{\n   Function = objStateMachine::setState\n}\n";
    // A goes to B.D, D pushes Inner, and Inner pops back to D. Bare asks for a set without saying
    // which state.
    const std::string text = "objState A\n{\n" + goTo + "}\nobjState B\n{\n" + traced("Update") + "objState D\n{\n" +
        push + "objState Inner\n{\n" + pop + "}\n}\n}\nobjState Bare\n{\n" + bare + "}\n";
    objStateMachine machine;
    load(machine, text);
    ASSERT_EQ(1, machine._navigate("A"));
    // A is entered from no current state, so this one frame also runs its update, which queues the
    // next chain.
    EXPECT_EQ(1, machine.update());
    EXPECT_EQ("- B B.D", chainOf(machine)) << "A's update asked for B.D";
    settle(machine);
    EXPECT_EQ("B.D", statePath(machine.currentState()));
    // The chain to B.D was finished; settle's extra frame then ran D's update, which queued this
    // new one.
    EXPECT_EQ("B.D.Inner", chainOf(machine)) << "D's update pushes Inner";
    // This frame only hands over to Inner. Its update, which pops, runs in the next one.
    EXPECT_EQ(1, machine.update());
    EXPECT_EQ("B.D.Inner", statePath(machine.currentState()));
    EXPECT_EQ(1, machine.update());
    EXPECT_EQ("B.D", chainOf(machine)) << "Inner's update pops back";

    // The binding survives a save: the function is written by its name.
    const std::string saved = pathOf("saved.gvf");
    ASSERT_EQ(1, Object::save(&machine, saved.c_str(), 0, 0));
    EXPECT_NE(std::string::npos, readFile(saved).find("objStateMachine::navigate")) << readFile(saved);

    LogCapture log;
    objStateMachine bareMachine;
    load(bareMachine, text);
    ASSERT_EQ(1, bareMachine._navigate("Bare"));
    EXPECT_EQ(0, bareMachine.update()) << "no State parameter: the function fails";
    EXPECT_NE(std::string::npos, log.plain.find("Unknown name: State")) << log.plain;

    objStateMachine unknown;
    // An unknown function name is logged but does not fail the load, for load asserts a result of
    // 1. The function object stays in its slot, holding no function.
    load(unknown, "objState A\n{\n   objStateFunc Update\n   {\n      Function = objTest::nothing\n   }\n}\n");
    EXPECT_NE(std::string::npos, log.plain.find("Object state function \"objTest::nothing\" not found.")) << log.plain;
    ASSERT_NE(nullptr, stateAt(unknown, "A")->updateFunction());
    EXPECT_EQ(nullptr, stateAt(unknown, "A")->updateFunction()->function());
    ASSERT_EQ(1, unknown._navigate("A"));
    EXPECT_EQ(1, unknown.update()) << "a function object without a function does nothing";

    // The table lives with the state library's.
    State::s_terminate();
    EXPECT_EQ(nullptr, objState::s_findFunction("objStateMachine::navigate"));
    // Started again for the lookup below, and because TearDown terminates the library once more.
    State::s_initialize();
    EXPECT_NE(nullptr, objState::s_findFunction("objStateMachine::navigate"));
}

// Builds the tree in code instead of loading it, to show what adding and removing children does to
// a state's function slots and to its machine.
TEST_F(ObjStateTest, ChildrenBindFunctionsAndStatesJoinTheMachine)
{
    objState* top = static_cast<objState*>(Object::create("Top", "objState", 0, 1, nullptr));
    Object* init = Object::create("iNiT", "objStateEvent", 0, 1, top);
    Object* term = Object::create("Term", "objStateCommand", 0, 1, top);
    // Its name matches none of the slots, so updateFunction stays null.
    Object::create("Other", "objStateFunc", 0, 1, top);
    objState* inner = static_cast<objState*>(Object::create("Inner", "objState", 0, 1, top));
    EXPECT_EQ(init, top->initFunction()) << "subclasses bind too, names case-blind";
    EXPECT_EQ(term, top->termFunction());
    EXPECT_EQ(nullptr, top->updateFunction());
    EXPECT_TRUE(static_cast<objStateCommand*>(term)->isEnabled());
    // Removing the child empties its slot and leaves the object to the test, which deletes it
    // below.
    top->removeChild(init);
    EXPECT_EQ(nullptr, top->initFunction());
    delete init;
    // No machine is above the tree yet, so there is none to report.
    EXPECT_EQ(nullptr, inner->machine());

    objStateMachine machine;
    machine.addChild(top, nullptr);
    EXPECT_EQ(&machine, top->machine());
    EXPECT_EQ(&machine, inner->machine()) << "the whole subtree joins";
    objState* late = static_cast<objState*>(Object::create("Late", "objState", 0, 1, inner));
    EXPECT_EQ(&machine, late->machine()) << "a state added below a machine's state joins";

    EXPECT_EQ(nullptr, machine.getClient());
    machine.setClientIndex(3);
    EXPECT_EQ(nullptr, machine.getClient()) << "no engine runs";

    LogCapture log;
    EXPECT_EQ(nullptr, Object::create("M", "objStateMachine", 1, 1, nullptr)) << "not made from files";
}

// Cuts a saved file at each possible length and feeds in unsuitable documents. A load must either
// fail and add nothing or bring in whole top-level states.
TEST_F(ObjStateTest, DamagedStateFilesAreRefused)
{
    objStateMachine source;
    load(source);
    const std::string whole = pathOf("whole.gvf");
    ASSERT_EQ(1, Object::save(&source, whole.c_str(), 0, 1));
    const std::string bytes = readFile(whole);
    ASSERT_GT(bytes.size(), 10u);

    // A binary document cut between two top-level groups is a shorter
    // document; any other cut must be refused, never half read.
    std::vector<std::pair<std::string, int>> wholeStates;  // name, objects up to and including it
    int objects = 0;
    for (const ObjectNode* n = source.firstChildNode(); n; n = n->next) {
        // Keeps a running total. A with C, D, E and F has 20 objects and B with D has 8, so the
        // entries are A with 20 and B with 28.
        objects += objectCount(n->child);
        wholeStates.emplace_back(n->child->getName(), objects);
    }
    LogCapture log;
    // Uses a new machine for each file, so a child count of 0 speaks for that file alone.
    auto refused = [&](const std::string& path) {
        objStateMachine machine;
        const int loaded = machine.loadStates(path.c_str());
        EXPECT_EQ(0, machine.childCount()) << "a refused file leaves nothing behind";
        return loaded == 0;
    };
    int shorter = 0;
    // Runs from 1 to one byte less than the full size, so each file is truly cut and none is
    // empty. Each also gets its own name, since the cache keeps files by path.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        const std::string path = writeFile("cut" + std::to_string(cut) + ".gvf", bytes.substr(0, cut));
        objStateMachine machine;
        if (!machine.loadStates(path.c_str())) {
            EXPECT_EQ(0, machine.childCount()) << "cut at " << cut;
            continue;
        }
        ++shorter;
        const int states = machine.childCount();
        // A cut file must hold fewer top-level states than the whole one. This also keeps the
        // index below in range.
        ASSERT_LT(states, static_cast<int>(wholeStates.size())) << "cut at " << cut;
        // The machine itself is taken off the count. With one state loaded, 20 objects must remain
        // and the last child must be A.
        EXPECT_EQ(wholeStates[states - 1].second, objectCount(&machine) - 1) << "whole states only; cut at " << cut;
        const ObjectNode* last = machine.firstChildNode();
        while (last->next)
            last = last->next;
        EXPECT_EQ(wholeStates[states - 1].first, last->child->getName()) << "cut at " << cut;
    }
    EXPECT_LE(shorter, 1) << "one boundary between the two top-level states";
    EXPECT_TRUE(refused(pathOf("missing.gvf")));
    EXPECT_TRUE(refused(
        writeFile("noise.gvf", std::string("objState A\n{\n   objState B\n   {\n      Value = [ 1, ") + "\x01\xff\n")));
    // A is well formed, yet the unknown class after it makes the whole file fail.
    EXPECT_TRUE(refused(writeFile("stranger.gvf", "objState A\n{\n}\nobjStrange B\n{\n}\n")));
    EXPECT_TRUE(refused(writeFile("machine.gvf", "objStateMachine M\n{\n   objState A\n   {\n   }\n}\n")));
    // The file can be read, but a function at top level is no state, so the load fails with a
    // message of its own.
    EXPECT_TRUE(refused(writeFile("nostate.gvf", "objStateFunc Update\n{\n}\n")));
    EXPECT_NE(std::string::npos,
        log.plain.find("objStateMachine::loadStates( " + pathOf("nostate.gvf") + " ): File holds no states."))
        << log.plain;

    // Loads the uncut file as a cross-check, so the refusals above cannot come from a bad save.
    objStateMachine machine;
    ASSERT_EQ(1, machine.loadStates(whole.c_str()));
    ASSERT_EQ(1, machine._navigate("A.E.F"));
    settle(machine);
    EXPECT_EQ("A.E.F", statePath(machine.currentState())) << "the whole binary file works";
}

// Deletes states while they are current, queued or the start of a chain, and checks that the
// machine drops its references to them.
TEST_F(ObjStateTest, StatesThatGoAwayLeaveTheMachineNothingToFollow)
{
    objStateMachine machine;
    load(machine);
    ASSERT_EQ(1, machine._navigate("A.E.F"));
    settle(machine);
    ASSERT_EQ(1, machine._navigate("B"));
    // A term that returns 0 keeps F current and the chain pending, so the delete below hits both.
    g_results["Term:F"] = 0;
    EXPECT_EQ(0, machine.update()) << "F's term fails: the chain waits with its first entry started";
    delete stateAt(machine, "A.E.F");
    EXPECT_EQ(nullptr, machine.currentState());
    EXPECT_EQ("", chainOf(machine)) << "a chain built from a state that is gone is dropped";
    // Without a current state a frame returns 0.
    EXPECT_EQ(0, machine.update());
    ASSERT_EQ(1, machine._navigate("A.C"));
    settle(machine);
    EXPECT_EQ("A.C", statePath(machine.currentState()));

    ASSERT_EQ(1, machine._navigate("A.E"));
    delete stateAt(machine, "A");
    EXPECT_EQ(nullptr, machine.currentState()) << "the current state was below the deleted one";
    EXPECT_EQ("", chainOf(machine));
    // A and everything below it are gone, so the tree is loaded again to reach A.C.
    load(machine);
    ASSERT_EQ(1, machine._navigate("A.C"));
    settle(machine);

    ASSERT_EQ(1, machine._navigate("B.D"));
    delete stateAt(machine, "B");
    EXPECT_EQ("", chainOf(machine)) << "a chain through a deleted state is dropped";
    // Only the chain went through B. The current state lies outside the deleted part and stays.
    EXPECT_EQ("A.C", statePath(machine.currentState()));
    settle(machine);

    // A state taken out of the tree may outlive its machine.
    objState* kept = stateAt(machine, "A.D");
    ASSERT_NE(nullptr, kept);
    // Taken out of the tree, the state belongs to the test, which deletes it at the end.
    kept->getParent()->removeChild(kept);
    {
        // Created on the heap, so the machine can be deleted before the state that was once in it.
        objStateMachine* shortLived =
            static_cast<objStateMachine*>(Object::create("", "objStateMachine", 0, 1, nullptr));
        shortLived->addChild(kept, nullptr);
        shortLived->removeChild(kept);
        delete shortLived;
    }
    // By now the second machine is gone, so the state must hold no link back to it.
    delete kept;
}

}  // namespace
