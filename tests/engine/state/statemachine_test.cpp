/*
 * Drives a StateMachine through small ".sm" files and checks its order of calls, its stack of
 * pushed states and its mode. A test writes a file, initializes a machine from it, steps it with
 * update() and compares the trace left by the scripted functions. Trace lines end in the status
 * the function saw: 6 is a plain update, 7 a push, 8 a pop, 9 a set, 10 a request to leave and 5 a
 * reset. Since the trace is shared, tests take or clear it between steps so that each comparison
 * covers only the calls since then.
 */
#include "engine/state/statemachine.h"

#include <string>
#include <vector>

#include "tests/engine/platform/logcapture.h"
#include "tests/engine/state/statefixture.h"

namespace {

typedef std::vector<std::string> Trace;

// Builds the five-state file that most tests share. D and E have empty scripts, so they stay put
// until a request moves the machine on.
class StateMachineTest : public StateTest {
protected:
    // States A (entry) to E, each tracing Init, Term and its scripted Update.
    std::string file(const char* a, const char* b = "", const char* c = "", const char* extra = "")
    {
        std::string text;
        // Scripts and names pair up by index, so both arrays need the five entries the loop reads.
        const char* scripts[] = {a, b, c, "", ""};
        const char* names[] = {"A", "B", "C", "D", "E"};
        for (int i = 0; i < 5; ++i) {
            text += std::string("State ") + names[i] + "\n{\n   Init = Test::init\n   Term = Test::term\n";
            text += std::string("   Update = Test::update ") + scripts[i] + "\n";
            // Only A is marked as entry, so a machine started on this file begins there.
            if (i == 0)
                text += "   EntryState = true\n";
            text += "}\n";
        }
        return writeSm("m.sm", text + extra);
    }

    // The ASSERT returns from this helper only; the calling test runs on after a failure.
    void start(StateMachine& machine, const std::string& path) { ASSERT_EQ(1, machine.initialize(path.c_str())); }
};

TEST_F(StateMachineTest, SetLeavesAndEntersInOneStepAndTheTargetRunsNext)
{
    StateMachine machine(nullptr);
    start(machine, file("set:B"));
    EXPECT_EQ(0, machine.update());
    // One update() covers all four calls: A is entered and updated with 6, its script turns the
    // status into 9, Term sees that 9, and B is entered. B's own Update waits for the next step.
    EXPECT_EQ((Trace {"I:A", "U:A:6", "T:A:9", "I:B"}), traceTake());
    // The lower-case "b" also checks that state names match without regard to case.
    EXPECT_TRUE(machine.isCurrentState("b", 0));
    EXPECT_STREQ("A", machine.getPreviousStateName());
    EXPECT_EQ(S_UPDATE, machine.getStatus());
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ((Trace {"U:B:6"}), traceTake());
}

TEST_F(StateMachineTest, PushKeepsTheStateAndPopResumesItWithoutInit)
{
    StateMachine machine(nullptr);
    start(machine, file("push:B", "pop"));
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ((Trace {"I:A", "U:A:6", "I:B"}), traceTake()) << "no Term for the pushed state";
    EXPECT_EQ(1, machine.stackDepth());
    EXPECT_EQ(0, machine.update());
    // B leaves with status 8 and no "I:A" follows: A was kept on the stack and is resumed, not
    // entered anew.
    EXPECT_EQ((Trace {"U:B:6", "T:B:8"}), traceTake());
    EXPECT_TRUE(machine.isCurrentState("A", 0));
    EXPECT_EQ(S_UPDATE, machine.getStatus());
    EXPECT_EQ(0, machine.stackDepth());
    // A pushes again at once: resumed with S_UPDATE.
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ((Trace {"U:A:6", "I:B"}), traceTake());
}

// The name TERM ends a machine in either case of letters. Set and pop run A's Term with 9 and 8,
// while a push runs no Term, even when its target is TERM.
TEST_F(StateMachineTest, EndsByTermOrByPopOnAnEmptyStack)
{
    const struct {
        const char* script;
        Trace trace;
    } cases[] = {
        {"set:TERM", {"I:A", "U:A:6", "T:A:9"}},
        {"set:term", {"I:A", "U:A:6", "T:A:9"}},
        {"push:TERM", {"I:A", "U:A:6"}},
        {"pop", {"I:A", "U:A:6", "T:A:8"}},
    };
    for (const auto& c : cases) {
        StateMachine machine(nullptr);
        start(machine, file(c.script));
        EXPECT_EQ(1, machine.update()) << c.script;
        EXPECT_EQ(c.trace, traceTake()) << c.script;
        EXPECT_EQ(nullptr, machine.getCurrentState(0)) << c.script;
    }
}

TEST_F(StateMachineTest, QueueKeepsOneOfTwoEqualRequests)
{
    StateMachine machine(nullptr);
    start(machine, file(""));
    ASSERT_EQ(0, machine.update());
    traceClear();
    // A local status takes the results, so these requests do not touch the machine's own.
    int status = S_UPDATE;
    EXPECT_EQ(1, machine.queueSetState("B", &status));
    EXPECT_EQ(S_SET, status);
    // Returns 1 although "b" repeats the waiting "B"; the repeat is accepted but adds no entry.
    EXPECT_EQ(1, machine.queueSetState("b", &status));
    // Same name but another kind of request, so it counts as a new entry.
    EXPECT_EQ(1, machine.queuePushState("B", &status));
    EXPECT_EQ(S_PUSH, status);
    EXPECT_EQ(1, machine.isQueued("B"));
    EXPECT_EQ(0, machine.isQueued("C"));
    // Two entries: set B, then push B.
    machine.setMode(SM_PENDING);
    EXPECT_EQ(0, machine.update());
    EXPECT_TRUE(machine.isCurrentState("B", 0));
    EXPECT_EQ(0, machine.update());
    // Step one sets B and step two pushes B on top of B, giving depth 1. Had the repeated set been
    // kept, step two would have run it and the depth would still be 0.
    EXPECT_EQ(1, machine.stackDepth()) << "the push is the second entry";
    EXPECT_FALSE(machine.isTransitionPending());
    EXPECT_EQ(SM_RUN, machine.getMode());
}

TEST_F(StateMachineTest, UnknownNamesAreLoggedAndNotQueued)
{
    StateMachine machine(nullptr);
    const std::string path = file("");
    start(machine, path);
    ASSERT_EQ(0, machine.update());
    // Created after the first step, so it captures just the messages of the refused requests.
    LogCapture log;
    int status = S_UPDATE;
    EXPECT_EQ(0, machine.queueSetState("Nowhere", &status));
    EXPECT_EQ(0, machine.queuePushState("Nowhere", nullptr));
    // A null name is refused like an unknown one, and a null status pointer is accepted.
    EXPECT_EQ(0, machine.queueSetState(nullptr, nullptr));
    // A refused request leaves the caller's status as it was, so the state would carry on
    // updating.
    EXPECT_EQ(S_UPDATE, status);
    EXPECT_FALSE(machine.isTransitionPending());
    EXPECT_EQ(SM_RUN, machine.getMode());
    EXPECT_NE(std::string::npos, log.plain.find("StateMachine[" + path + "]: unknown state Nowhere for Q_PUSH."));
    EXPECT_NE(std::string::npos, log.plain.find("unknown state Nowhere for Q_POP."));
}

// With no status pointer the request switches the mode to SM_PENDING at once. The current state
// then gets one more Update that shows what is coming: 10 before a set, where Term follows, or 7
// before a push, where it does not.
TEST_F(StateMachineTest, RequestsFromOutsideShowAsTermOrPush)
{
    const struct {
        bool push;
        Trace trace;
        int depth;
    } cases[] = {
        {false, {"U:A:10", "T:A:10", "I:C"}, 0},
        {true, {"U:A:7", "I:C"}, 1},
    };
    for (const auto& c : cases) {
        StateMachine machine(nullptr);
        start(machine, file(""));
        ASSERT_EQ(0, machine.update());
        traceClear();
        ASSERT_EQ(1, c.push ? machine.queuePushState("C", nullptr) : machine.queueSetState("C", nullptr));
        EXPECT_EQ(SM_PENDING, machine.getMode());
        EXPECT_STREQ("C", machine.getNextStateName());
        EXPECT_EQ(0, machine.update());
        EXPECT_EQ(c.trace, traceTake()) << c.push;
        EXPECT_EQ(c.depth, machine.stackDepth());
        EXPECT_EQ(SM_RUN, machine.getMode());
    }
}

// Several transitions queued in one call run one per step, in order, each
// after the state then current has seen it; nothing else has to wake the
// machine. A (B and C pushed on it) queues from C.
TEST_F(StateMachineTest, TransitionsQueuedTogetherRunOnePerStepInOrder)
{
    const struct {
        const char* script;
        // Calls made in the second step only; the first step's trace is cleared. For "pop+push:D",
        // step one pops C and leaves B on A. In step two B sees 7 for the waiting push and D is
        // entered, so the depth goes from 1 to 2.
        Trace second;
        const char* current;
        int depth;
    } cases[] = {
        {"pop+pop", {"U:B:10", "T:B:10"}, "A", 0},
        {"pop+push:D", {"U:B:7", "I:D"}, "D", 2},
        {"set:D+pop", {"U:D:10", "T:D:10"}, "B", 1},
    };
    for (const auto& c : cases) {
        StateMachine machine(nullptr);
        // Only C has a script, so A and B queue nothing while the stack is being built.
        start(machine, file("", "", c.script));
        ASSERT_EQ(0, machine.update());
        machine.queuePushState("B", nullptr);
        ASSERT_EQ(0, machine.update());
        machine.queuePushState("C", nullptr);
        ASSERT_EQ(0, machine.update());
        ASSERT_TRUE(machine.isCurrentState("C", 0));
        // Drops the calls that built the stack A, B, C.
        traceClear();
        EXPECT_EQ(0, machine.update()) << c.script;
        traceClear();
        EXPECT_EQ(0, machine.update()) << c.script;
        EXPECT_EQ(c.second, traceTake()) << c.script;
        EXPECT_TRUE(machine.isCurrentState(c.current, 0)) << c.script;
        EXPECT_EQ(c.depth, machine.stackDepth()) << c.script;
        EXPECT_FALSE(machine.isTransitionPending()) << c.script;
        EXPECT_EQ(SM_RUN, machine.getMode()) << c.script;
    }
}

// An event function that queues and then answers "not handled" loses its
// status; what it queued still runs on the following steps.
TEST_F(StateMachineTest, QueuedTransitionsWhoseStatusWasDroppedStillRun)
{
    StateMachine machine(nullptr);
    start(machine, file(""));
    ASSERT_EQ(0, machine.update());
    machine.queuePushState("B", nullptr);
    ASSERT_EQ(0, machine.update());
    traceClear();
    // This status is never handed to the machine, just as when an event function's answer is
    // discarded, so the queue alone has to drive the next steps.
    int dropped = S_UPDATE;
    machine.queueSetState("C", &dropped);
    machine.queuePopState(&dropped);
    EXPECT_EQ(0, machine.update());
    // B sees 10 for the waiting set, leaves, and C is entered; the pop stays queued for the next
    // step.
    EXPECT_EQ((Trace {"U:B:10", "T:B:10", "I:C"}), traceTake());
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ((Trace {"U:C:10", "T:C:10"}), traceTake());
    // The pop takes C off and resumes A, which was below B when C replaced it.
    EXPECT_TRUE(machine.isCurrentState("A", 0));
    EXPECT_EQ(0, machine.stackDepth());
}

// A result of 1 from Update with nothing queued makes update() return 1, but the machine is not
// finished: A stays current and is called again on each of the three steps.
TEST_F(StateMachineTest, UpdateReturningOneWithoutQueueKeepsReportingStopped)
{
    StateMachine machine(nullptr);
    start(machine, file("one"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(1, machine.update());
    EXPECT_TRUE(machine.isCurrentState("A", 0));
    EXPECT_NE(SM_DONE, machine.getMode());
    EXPECT_EQ((Trace {"I:A", "U:A:6", "U:A:6", "U:A:6"}), traceTake());
}

TEST_F(StateMachineTest, ErrorsAndMissingEntryStopForGood)
{
    {
        // Each block has its own capture and machine, so a message from one case cannot satisfy
        // the check of another.
        LogCapture log;
        StateMachine machine(nullptr);
        start(machine, writeSm("noentry.sm", "State A\n{\n   Update = Test::update\n}\n"));
        EXPECT_EQ(1, machine.update());
        EXPECT_EQ(SM_DONE, machine.getMode());
        EXPECT_NE(std::string::npos, log.plain.find("Missing entry state."));
    }
    {
        LogCapture log;
        StateMachine machine(nullptr);
        start(machine, file("error"));
        EXPECT_EQ(1, machine.update());
        EXPECT_EQ(SM_DONE, machine.getMode());
        EXPECT_NE(std::string::npos, log.plain.find("State[A]: S_ERROR on update()"));
        traceClear();
        EXPECT_EQ(1, machine.update());
        EXPECT_TRUE(traceTake().empty()) << "a stopped machine calls no state";
        // A request from outside does not revive it; a reset does.
        machine.queueSetState("B", nullptr);
        EXPECT_EQ(SM_DONE, machine.getMode());
        machine.reset();
        EXPECT_EQ(1, machine.update());
        // A was still current after the error, so the reset makes it leave with status 5 before it
        // is entered again. B does not appear, so the request is gone, and the "error" script
        // stops the machine once more.
        EXPECT_EQ((Trace {"T:A:5", "I:A", "U:A:6"}), traceTake());
    }
    {
        LogCapture log;
        StateMachine machine(nullptr);
        start(machine,
            writeSm("initerr.sm",
                "State A\n{\n   EntryState = true\n   Init = Test::init error\n   Update = Test::update\n}\n"));
        EXPECT_EQ(1, machine.update());
        EXPECT_EQ(SM_DONE, machine.getMode());
        EXPECT_NE(std::string::npos, log.plain.find("State[A]: S_ERROR on init()"));
    }
}

TEST_F(StateMachineTest, RequestBeforeTheFirstStepIsSeenByTheEntryState)
{
    StateMachine machine(nullptr);
    start(machine, file(""));
    LogCapture log;
    ASSERT_EQ(1, machine.queueSetState("B", nullptr));
    // The early request does not replace SM_START with SM_PENDING, so the entry state is still
    // entered first.
    EXPECT_EQ(SM_START, machine.getMode());
    EXPECT_EQ(0, machine.update());
    // A's first Update already sees 10 instead of 6, and the whole change to B fits into the first
    // step.
    EXPECT_EQ((Trace {"I:A", "U:A:10", "T:A:10", "I:B"}), traceTake());
    EXPECT_TRUE(machine.isCurrentState("B", 0));
    EXPECT_EQ(std::string::npos, log.plain.find("Fatal"));
}

TEST_F(StateMachineTest, ResetLeavesEveryStackedStateAndStartsAgain)
{
    StateMachine machine(nullptr);
    start(machine, file("push:B", "push:C"));
    // Two steps stack A and B below C, one push per step.
    ASSERT_EQ(0, machine.update());
    ASSERT_EQ(0, machine.update());
    ASSERT_EQ(2, machine.stackDepth());
    traceClear();
    machine.queueSetState("D", nullptr);
    EXPECT_EQ(1, machine.reset());
    EXPECT_EQ(0, machine.update());
    // States leave from the top of the stack down, C, B, A, each with status 5. A then starts
    // afresh and its script pushes B again, hence depth 1 and not 0.
    EXPECT_EQ((Trace {"T:C:5", "T:B:5", "T:A:5", "I:A", "U:A:6", "I:B"}), traceTake())
        << "the queued request is dropped by the reset";
    EXPECT_EQ(1, machine.stackDepth());
}

TEST_F(StateMachineTest, DefaultUpdateCallbackLetsQueuedTransitionsThrough)
{
    StateMachine machine(nullptr);
    start(machine,
        writeSm("default.sm",
            "State A\n{\n   EntryState = true\n   Update = State::update_defaultCb\n}\n"
            "State B\n{\n   Init = Test::init\n   Update = State::update_defaultCb\n}\n"));
    EXPECT_EQ(0, machine.update());
    machine.queueSetState("B", nullptr);
    EXPECT_EQ(0, machine.update());
    EXPECT_TRUE(machine.isCurrentState("B", 0));
    // Only B has a traced function, its Init, so this single line shows that the change got past
    // A's default callback.
    EXPECT_EQ((Trace {"I:B"}), traceTake());
}

TEST_F(StateMachineTest, RegisteredFunctionsQueueThroughTheCallersStatus)
{
    StateMachine machine(nullptr);
    start(machine, file(""));
    ASSERT_EQ(0, machine.update());
    // Its address serves as an argument list whose first entry is the target state.
    const char* name = "C";
    const struct {
        StateFunction function;
        int status;
        int depth;
    } cases[] = {
        {StateMachine::setState, S_SET, 0},
        {StateMachine::pushState, S_PUSH, 0},
        {StateMachine::termState, S_TERM, 0},
    };
    for (const auto& c : cases) {
        int status = S_UPDATE;
        // The state and the third argument may be null here; the machine and the caller's status
        // carry the request.
        EXPECT_EQ(1, c.function(nullptr, &machine, nullptr, &status, &name));
        EXPECT_EQ(c.status, status);
    }
    EXPECT_EQ(SM_RUN, machine.getMode()) << "with a status pointer nothing is forced";
    int status = S_UPDATE;
    EXPECT_EQ(1, StateMachine::popState(nullptr, &machine, nullptr, &status, nullptr));
    EXPECT_EQ(S_POP, status);
    // Null arguments are tolerated.
    EXPECT_EQ(1, StateMachine::setState(nullptr, &machine, nullptr, &status, nullptr));
}

}  // namespace
