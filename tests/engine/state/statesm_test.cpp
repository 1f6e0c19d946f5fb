/*
 * Drives a state machine in which a state can run a second machine loaded from a file, and checks
 * how the two interleave, share events and transitions, and end. The helpers write small machine
 * scripts to disk, and the functions those scripts call append lines to a trace. A line starts
 * with I, U or T for Init, Update or Term, then names the state. The tests load a parent machine,
 * step it with update() and take the trace, which empties it for the next comparison. Background
 * cases use g_loadGate and g_gate to hold a worker in place while the parent is examined.
 */
#include "engine/state/statesm.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/state/stateevent.h"
#include "engine/state/statemachine.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/state/statefixture.h"

namespace {

typedef std::vector<std::string> Trace;

// An event state that counts the object events it is offered.
class CountingState : public StateEvent {
public:
    // Status is written only when fail is set, and answer is returned either way, so a test can
    // pair an error with a positive answer and see which one the machine follows.
    int onObjectEvent(const char*, Object*, StateMachine*, void*, int* status) override
    {
        ++calls;
        if (fail)
            *status = S_ERROR;
        return answer;
    }
    int calls = 0;
    int answer = 0;
    bool fail = false;
};

State* createCounting()
{
    return memNew(MEM_STATE, CountingState)();
}
const StateClassRegistrar g_counting("TestCountingState", createCounting);

// Matches a whole line, so looking for "U:Sub:1" would not find "U:Sub:10".
bool contains(const Trace& trace, const std::string& line)
{
    return std::find(trace.begin(), trace.end(), line) != trace.end();
}

class StateSMTest : public StateTest {
protected:
    // Inner machine: In1 (entry, an event state answering "Command Go") and In2.
    std::string inner(const char* script, const char* name = "inner.sm")
    {
        // The script text lands behind Test::update on In1's Update line, so "set:In2" makes In1
        // move on, while an empty script leaves it running. In2 ends the machine on its first
        // update through set:TERM.
        return writeSm(name,
            std::string("StateEvent In1\n{\n   EntryState = true\n   Init = Test::init\n   Term = Test::term\n"
                        "   Update = Test::update ") +
                script +
                "\n   Command \"Go\", Test::event, \"inner\"\n}\n"
                "State In2\n{\n   Init = Test::init\n   Update = Test::update set:TERM\n}\n");
    }

    // Outer machine: Sub (entry) runs the inner file, After follows it.
    std::string outer(const std::string& innerPath, const std::string& keys, const char* type = "StateSM")
    {
        // The onterm:After argument moves Sub to After once its nested machine has ended. Only Sub
        // receives keys, which must end in a newline unless empty, because the closing brace
        // follows directly. An empty innerPath leaves the StateMachine line out.
        return writeSm("outer.sm",
            std::string(type) +
                " Sub\n{\n   EntryState = true\n   Init = Test::init\n   Term = Test::term\n"
                "   Update = Test::update onterm:After\n" +
                (innerPath.empty() ? "" : "   StateMachine = ~" + innerPath + "\n") + keys +
                "}\n"
                "State After\n{\n   Init = Test::init\n   Update = Test::update\n"
                "   Term = Test::term\n}\n");
    }

    // Steps until done(trace so far) holds, at most a few seconds; → the trace seen.
    template <class P> Trace stepUntil(StateMachine& machine, P done)
    {
        // The condition is tested before a step, so a machine already there is not stepped again.
        // 20000 sleeps of 200 microseconds make at least 4 seconds, time for worker threads to
        // finish. Running out of steps returns normally, so callers have to check the condition or
        // the trace themselves.
        Trace all;
        for (int i = 0; i < 20000 && !done(all); ++i) {
            machine.update();
            Trace t = traceTake();
            all.insert(all.end(), t.begin(), t.end());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return all;
    }
};

// The nested machine steps before the parent state's own Update: in one frame In1 starts, updates
// and leaves, In2 starts, and then comes U:Sub. In the second frame In2 ends the nested machine,
// and Sub's Update sees that at once (10 instead of 6) and moves to After.
TEST_F(StateSMTest, NestedMachineRunsInsideItsStateAndItsEndEndsTheState)
{
    StateMachine machine(nullptr);
    ASSERT_EQ(1, machine.initialize(outer(inner("set:In2"), "").c_str()));
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ((Trace {"I:Sub", "I:In1", "U:In1:6", "T:In1:9", "I:In2", "U:Sub:6"}), traceTake());
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ((Trace {"U:In2:6", "U:Sub:10", "T:Sub:9", "I:After"}), traceTake());
    EXPECT_TRUE(machine.isCurrentState("After", 0));
}

TEST_F(StateSMTest, QueriesEventsAndTransitionsReachTheNestedMachine)
{
    StateMachine machine(nullptr);
    ASSERT_EQ(1, machine.initialize(outer(inner(""), "").c_str()));
    ASSERT_EQ(0, machine.update());
    traceClear();

    // The second argument chooses the depth: 1 looks into the nested machine, 0 stays with this
    // one. For isCurrentState, 1 matches a state at either level, and "in1" shows that case is
    // ignored.
    ASSERT_NE(nullptr, machine.getCurrentState(1));
    EXPECT_STREQ("In1", machine.getCurrentState(1)->name());
    EXPECT_STREQ("Sub", machine.getCurrentState(0)->name());
    EXPECT_EQ(1, machine.isCurrentState("in1", 1));
    EXPECT_EQ(0, machine.isCurrentState("In1", 0));
    EXPECT_EQ(1, machine.isCurrentState("Sub", 1));

    // Only In1 has a Command entry, for "Go", so the event must have come through Sub, and "Stop"
    // finds no taker.
    EXPECT_EQ(1, machine.sendEvent("Command", "Go", nullptr));
    EXPECT_EQ((Trace {"E:In1:inner"}), traceTake());
    EXPECT_EQ(0, machine.sendEvent("Command", "Stop", nullptr));

    // A set aimed at a state only the nested machine has goes there.
    EXPECT_EQ(1, machine.csQueueSetState("In2"));
    EXPECT_FALSE(machine.isTransitionPending());
    EXPECT_EQ(1, machine.isQueued("In2"));
    EXPECT_EQ(1, machine.csQueueSetState("In2")) << "already queued";
    EXPECT_EQ(0, machine.csQueueSetState("Nowhere"));
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ((Trace {"U:In1:10", "T:In1:10", "I:In2", "U:Sub:6"}), traceTake());
    EXPECT_EQ(1, machine.isCurrentState("In2", 1));

    // A push of a state the nested machine lacks is queued here.
    const char* after = "After";
    // The status goes in as S_UPDATE and comes back unchanged, because the push is only queued:
    // the parent reports SM_PENDING and has not moved yet.
    int status = S_UPDATE;
    EXPECT_EQ(1, StateMachine::csPushState(nullptr, &machine, nullptr, &status, &after));
    EXPECT_EQ(S_UPDATE, status);
    EXPECT_EQ(SM_PENDING, machine.getMode());
    EXPECT_EQ(1, machine.isQueued("After"));
    // A pop goes to the deepest machine with a current state.
    EXPECT_EQ(1, machine.csQueuePopState());
    // The nested machine received the pop, so the parent's queued After survives.
    EXPECT_STREQ("After", machine.getNextStateName());
}

// initialize() succeeds in both cases because the nested file is not needed until Sub runs. The
// failure surfaces in the first update(), which returns 1 and leaves the parent in SM_DONE.
TEST_F(StateSMTest, NestedFailuresStopTheParent)
{
    const struct {
        const char* what;
        std::string innerPath;
        const char* message;
    } cases[] = {
        {"missing file", pathOf("absent.sm"), "State[Sub]: Failed to load state machine: "},
        {"no entry state", writeSm("noentry.sm", "State X\n{\n   Update = Test::update\n}\n"), "Missing entry state."},
    };
    for (const auto& c : cases) {
        // A capture per case keeps one case's message from satisfying the next.
        LogCapture log;
        StateMachine machine(nullptr);
        ASSERT_EQ(1, machine.initialize(outer(c.innerPath, "").c_str()));
        EXPECT_EQ(1, machine.update()) << c.what;
        EXPECT_EQ(SM_DONE, machine.getMode()) << c.what;
        EXPECT_NE(std::string::npos, log.plain.find(c.message)) << c.what << ": " << log.plain;
        traceClear();
    }
}

TEST_F(StateSMTest, WithoutNestedFileItIsAPlainState)
{
    StateMachine machine(nullptr);
    ASSERT_EQ(1, machine.initialize(outer("", "").c_str()));
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ((Trace {"I:Sub", "U:Sub:6"}), traceTake());
    EXPECT_EQ(0, machine.sendEvent("Command", "Go", nullptr));
}

TEST_F(StateSMTest, LeavingBeforeTheNestedMachineStartedIsClean)
{
    StateMachine machine(nullptr);
    ASSERT_EQ(1, machine.initialize(outer(inner(""), "").c_str()));
    LogCapture log;
    // After is queued before the first update(), so Sub is entered and left in one frame. No In1
    // line may appear: the pending transition keeps the nested machine from stepping.
    ASSERT_EQ(1, machine.queueSetState("After", nullptr));
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ((Trace {"I:Sub", "U:Sub:10", "T:Sub:9", "I:After"}), traceTake());
    EXPECT_EQ(std::string::npos, log.plain.find("Fatal"));
    EXPECT_NE(SM_DONE, machine.getMode());
}

TEST_F(StateSMTest, DerivedNestedStateTakesFileAndBackgroundRun)
{
    const std::string innerPath = inner("");
    const std::string path = writeSm("derived.sm",
        "StateSM Base\n{\n   StateMachine = ~" + innerPath +
            "\n   BgExec = true\n   BgLoad = true\n   Update = Test::update\n}\n"
            "StateEvent Kid : Base\n{\n   EntryState = true\n}\n");
    StateMachine machine(nullptr);
    ASSERT_EQ(1, machine.initialize(path.c_str()));
    const StateSM* kid = StateSM::s_cast(machine.findState("Kid"));
    ASSERT_NE(nullptr, kid);
    // Kid names no file of its own, so its id can only come from Base. The check against -1 rules
    // out the two being equal merely because neither has a file.
    EXPECT_EQ(static_cast<const StateSM*>(machine.findState("Base"))->nestedFileId(), kid->nestedFileId());
    EXPECT_NE(-1, kid->nestedFileId());
    EXPECT_TRUE(kid->bgExec());
    EXPECT_FALSE(kid->bgLoad()) << "BgLoad is not inherited";
}

TEST_F(StateSMTest, BackgroundLoadHoldsTheStateUntilJoined)
{
    // The closed gate keeps TestGatedSM's loader waiting, so the loading phase lasts as long as
    // the test needs. It has to be closed before the first update(), which enters Sub and starts
    // the load.
    g_loadGate = false;
    StateMachine machine(nullptr);
    ASSERT_EQ(1, machine.initialize(outer(inner(""), "   BgLoad = true\n", "TestGatedSM").c_str()));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, machine.update());
    EXPECT_EQ((Trace {"I:Sub"}), traceTake()) << "no Update while loading";
    StateSM* sub = StateSM::s_cast(machine.getCurrentState(0));
    ASSERT_NE(nullptr, sub);
    EXPECT_TRUE(sub->isBackgroundBusy());
    EXPECT_EQ(sub, machine.getCurrentState(1)) << "the loader's machine is out of reach";
    EXPECT_EQ(0, machine.sendEvent("Command", "Go", nullptr));

    // A transition waits for the load.
    ASSERT_EQ(1, machine.queueSetState("After", nullptr));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, machine.update());
    EXPECT_TRUE(machine.isCurrentState("Sub", 0));
    EXPECT_TRUE(traceTake().empty());

    g_loadGate = true;
    const Trace seen = stepUntil(machine, [&](const Trace&) { return machine.isCurrentState("After", 0) != 0; });
    EXPECT_EQ((Trace {"U:Sub:10", "T:Sub:9", "I:After"}), seen)
        << "Update runs from the join, the nested machine never ran";
}

TEST_F(StateSMTest, BackgroundLoadedMachineStepsFromTheFrameAfterTheJoin)
{
    StateMachine machine(nullptr);
    ASSERT_EQ(1, machine.initialize(outer(inner(""), "   BgLoad = true\n").c_str()));
    // How many frames the load takes is not known, so the test steps until Sub's first Update,
    // which marks the join. In1 starts one update later, ahead of Sub's Update as in the
    // foreground case.
    const Trace seen = stepUntil(machine, [](const Trace& t) { return contains(t, "U:Sub:6"); });
    ASSERT_TRUE(contains(seen, "U:Sub:6"));
    EXPECT_FALSE(contains(seen, "I:In1")) << "the join frame steps nothing nested";
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ((Trace {"I:In1", "U:In1:6", "U:Sub:6"}), traceTake());
}

TEST_F(StateSMTest, BackgroundRunHoldsTransitionsAndCallsDoneBeforeLeaving)
{
    // BgExec runs the nested machine on its own thread, and the "gate" argument keeps that run
    // going until g_gate is set. BgDone names a function that traces a D line.
    StateMachine machine(nullptr);
    ASSERT_EQ(
        1, machine.initialize(outer(inner("gate"), "   BgExec = true\n   BgDone = Test::done ignored\n").c_str()));
    EXPECT_EQ(0, machine.update());
    StateSM* sub = StateSM::s_cast(machine.getCurrentState(0));
    ASSERT_NE(nullptr, sub);
    EXPECT_TRUE(sub->isBackgroundBusy());
    EXPECT_EQ(0, machine.sendEvent("Command", "Go", nullptr)) << "the run thread owns the nested machine";
    EXPECT_EQ(0, machine.csQueueSetState("In2")) << "nor can transitions be aimed into it";

    ASSERT_EQ(1, machine.queueSetState("After", nullptr));
    const Trace before = stepUntil(machine, [](const Trace& t) { return contains(t, "U:In1:6"); });
    EXPECT_TRUE(contains(before, "U:In1:6")) << "the nested machine runs on its thread";
    EXPECT_TRUE(machine.isCurrentState("Sub", 0));
    EXPECT_FALSE(contains(before, "D:Sub:none"));
    EXPECT_FALSE(contains(before, "U:Sub:10")) << "the held state's Update does not run";

    g_gate = true;
    Trace seen = stepUntil(machine, [&](const Trace&) { return machine.isCurrentState("After", 0) != 0; });
    // Lines from the nested thread may come first in any number, so only the last four are
    // compared. The minimum keeps the iterator inside a trace shorter than four.
    const Trace tail(seen.end() - std::min<size_t>(seen.size(), 4), seen.end());
    EXPECT_EQ((Trace {"D:Sub:none", "U:Sub:10", "T:Sub:9", "I:After"}), tail);
    EXPECT_FALSE(sub->isBackgroundBusy());
    EXPECT_EQ(nullptr, sub->nestedMachine());
}

TEST_F(StateSMTest, DeletingTheParentEndsABackgroundRunThatNeverFinishes)
{
    {
        // The inner block destroys the machine while the nested run is still held, so the
        // destructor has to end that run before the trace is read below.
        StateMachine machine(nullptr);
        ASSERT_EQ(1, machine.initialize(outer(inner("hold"), "   BgExec = true\n").c_str()));
        const Trace trace = stepUntil(machine, [](const Trace& t) { return contains(t, "U:In1:6"); });
        EXPECT_TRUE(contains(trace, "U:In1:6"));
    }
    EXPECT_FALSE(contains(traceTake(), "T:Sub:10")) << "deleting runs no Term";
}

TEST_F(StateSMTest, LeftOverNestedMachineIsReplacedOnReentry)
{
    // The nested entry state is itself loading in the background, so the
    // nested machine cannot finish when the parent leaves.
    const std::string deepest = inner("", "deepest.sm");
    const std::string middle = writeSm("middle.sm",
        "TestGatedSM M\n{\n   EntryState = true\n   BgLoad = true\n"
        "   Update = Test::update\n   StateMachine = ~" +
            deepest + "\n}\n");
    const std::string path = writeSm("outer.sm",
        "StateSM Sub\n{\n   EntryState = true\n   Update = Test::update\n"
        "   StateMachine = ~" +
            middle +
            "\n}\n"
            "State After\n{\n   Update = Test::update set:Sub\n}\n");
    // The closed gate keeps M loading, so Sub's nested machine is still busy when After takes
    // over. After's own Update sets Sub again, which brings the parent back once the gate is open.
    g_loadGate = false;
    StateMachine machine(nullptr);
    ASSERT_EQ(1, machine.initialize(path.c_str()));
    EXPECT_EQ(0, machine.update());
    ASSERT_EQ(1, machine.queueSetState("After", nullptr));
    EXPECT_EQ(0, machine.update());
    EXPECT_TRUE(machine.isCurrentState("After", 0)) << "the parent left with its nested machine still busy";
    g_loadGate = true;
    EXPECT_EQ(0, machine.update());
    EXPECT_TRUE(machine.isCurrentState("Sub", 0));
    EXPECT_EQ(0, machine.update());
    EXPECT_EQ(1, machine.isCurrentState("M", 1)) << "a fresh nested machine";
    // Teardown checks that no state of the first nested machine was lost.
}

TEST_F(StateSMTest, ObjectEventsAreOfferedOnceToTheCurrentState)
{
    StateMachine machine(nullptr);
    ASSERT_EQ(1,
        machine.initialize(writeSm("obj.sm",
            "TestCountingState C\n{\n   EntryState = true\n   Update = Test::update\n}\n"
            "State P\n{\n   Update = Test::update\n}\n")
                               .c_str()));
    ASSERT_EQ(0, machine.update());
    CountingState* state = static_cast<CountingState*>(machine.getCurrentState(0));
    EXPECT_EQ(0, machine.sendObjectEvent("Click", nullptr, nullptr));
    EXPECT_EQ(1, state->calls);
    state->answer = 1;
    EXPECT_EQ(1, machine.sendObjectEvent("Click", nullptr, nullptr));
    EXPECT_EQ(2, state->calls);
    LogCapture log;
    // answer is still 1 here, so the 0 from sendObjectEvent comes from the error and not from the
    // state's answer.
    state->fail = true;
    EXPECT_EQ(0, machine.sendObjectEvent("Click", nullptr, nullptr));
    EXPECT_NE(std::string::npos, log.plain.find("Event[Click]: invocation error."));
    EXPECT_EQ(S_UPDATE, machine.getStatus()) << "an error is not kept";

    machine.queueSetState("P", nullptr);
    machine.update();
    ASSERT_TRUE(machine.isCurrentState("P", 0));
    EXPECT_EQ(0, machine.sendObjectEvent("Click", nullptr, nullptr)) << "a plain state takes none";
}

}  // namespace
