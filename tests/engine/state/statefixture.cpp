/*
 * Supplies scripted state functions for the state machine tests and a fixture that builds up and
 * tears down the engine parts around a test. Registrars bind the functions to "Test::" names, so
 * the text of a ".sm" file picks them and hands them a script. When called they append lines to
 * one mutex-guarded trace, which a test takes and compares with the calls it expects. Two atomic
 * gates let a test hold back a machine's end or a load.
 */
#include "tests/engine/state/statefixture.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/state/statesm.h"

std::atomic<bool> g_gate(false);
// Starts open so loads run straight through; a test that clears it must set it again before
// waiting for that load.
std::atomic<bool> g_loadGate(true);

namespace {

std::mutex g_traceLock;
std::vector<std::string> g_trace;

void record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_traceLock);
    g_trace.push_back(line);
}

// A null list and a null first entry both read as an empty script.
std::string arg(const char** argument)
{
    return (argument && *argument) ? *argument : "";
}

int testInit(State* state, StateMachine*, void*, int* status, const char** argument)
{
    record("I:" + std::string(state->name()));
    if (arg(argument) == "error")
        *status = S_ERROR;
    return 1;
}

// Queues "set:X", "push:X" or "pop"; 0 for anything else.
int queueScripted(StateMachine* machine, int* status, const std::string& script)
{
    // rfind with position 0 is a prefix test: "set:B" matches, and skipping four characters leaves
    // "B".
    if (script.rfind("set:", 0) == 0)
        return machine->queueSetState(script.c_str() + 4, status);
    if (script.rfind("push:", 0) == 0)
        return machine->queuePushState(script.c_str() + 5, status);
    if (script == "pop")
        return machine->queuePopState(status);
    return 0;
}

// The argument scripts the step: "", "set:X", "push:X", "pop", several of
// those joined by "+" (queued in one call), "one", "error", "onterm:X" (set
// X once told to leave), "gate", "hold".
int testUpdate(State* state, StateMachine* machine, void*, int* status, const char** argument)
{
    record("U:" + std::string(state->name()) + ":" + std::to_string(*status));
    const std::string script = arg(argument);
    if (script.find('+') != std::string::npos) {
        // For "pop+push:D" the first pass takes "pop" and moves begin to 4; the second finds no
        // "+", so end becomes the size, 10, and takes "push:D". Then begin is 11 and the loop
        // ends.
        for (size_t begin = 0; begin <= script.size();) {
            const size_t end = std::min(script.find('+', begin), script.size());
            queueScripted(machine, status, script.substr(begin, end - begin));
            begin = end + 1;
        }
        return 1;
    }
    // A request the machine refuses yields 0 and falls through to the final return 0.
    if (queueScripted(machine, status, script))
        return 1;
    if (script == "one")
        return 1;
    if (script == "error")
        *status = S_ERROR;
    if (script.rfind("onterm:", 0) == 0 && *status == S_TERM)
        machine->queueSetState(script.c_str() + 7, status);
    if (script == "gate" && g_gate)
        return machine->queueSetState("TERM", status);
    return 0;
}

int testTerm(State* state, StateMachine*, void*, int* status, const char**)
{
    record("T:" + std::string(state->name()) + ":" + std::to_string(*status));
    return 1;
}

int testDone(State* state, StateMachine*, void*, int*, const char** argument)
{
    // Records whether an argument list was passed at all, not its text.
    record("D:" + std::string(state->name()) + (argument ? ":arg" : ":none"));
    return 1;
}

int testEvent(State* state, StateMachine*, void*, int*, const char** argument)
{
    record("E:" + std::string(state->name()) + ":" + arg(argument));
    return 1;
}

// Shares the name Test::dup with testDup2; the different results tell which of the two was called.
int testDup1(State*, StateMachine*, void*, int*, const char**)
{
    return 1;
}
int testDup2(State*, StateMachine*, void*, int*, const char**)
{
    return 2;
}

// A nested-machine state whose loader waits for the test's go.
class GatedSM : public StateSM {
public:
    void onLoadBegin() override
    {
        while (!g_loadGate)
            std::this_thread::yield();
    }
};

State* createGatedSM()
{
    return memNew(MEM_STATE, GatedSM)();
}

const StateFunctionRegistrar g_functions[] = {
    {"Test::init", testInit},
    {"Test::update", testUpdate},
    {"Test::term", testTerm},
    {"Test::done", testDone},
    {"Test::event", testEvent},
    {"Test::dup", testDup1},
    {"Test::dup", testDup2},
};
const StateClassRegistrar g_gatedClass("TestGatedSM", createGatedSM);

}  // namespace

std::vector<std::string> traceTake()
{
    std::lock_guard<std::mutex> lock(g_traceLock);
    std::vector<std::string> out;
    // Swapping under the lock reads and empties the trace in one step, so no line is lost or taken
    // twice.
    out.swap(g_trace);
    return out;
}

void traceClear()
{
    traceTake();
}

void StateTest::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "state-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so m_dir can be copied only after it succeeds.
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    m_dir = pattern;
    ASSERT_EQ(1, File::initialize(0));
    m_cache = memNew(MEM_GVF, gvFileFactory)();
    ASSERT_EQ(1, m_cache->initialize());
    State::s_initialize();
    traceClear();
    g_gate = false;
    g_loadGate = true;
    // Measured after s_initialize so that what the registries hold counts as baseline, not as a
    // leak.
    m_stateBytes = memoryManager()->counters(MEM_STATE).bytesInUse;
}

void StateTest::TearDown()
{
    // Must run before s_terminate, while the registries still hold what the baseline included.
    EXPECT_EQ(m_stateBytes, memoryManager()->counters(MEM_STATE).bytesInUse) << "State Memory leaked";
    State::s_terminate();
    memDelete(MEM_GVF, m_cache);
    File::shutdown();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

std::string StateTest::writeSm(const std::string& name, const std::string& text) const
{
    const std::string path = pathOf(name);
    FILE* f = fopen(path.c_str(), "wb");
    // Not fatal: the path is returned even when the file could not be opened.
    EXPECT_NE(nullptr, f) << path;
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    return path;
}
