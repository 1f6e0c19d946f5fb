// State-machine files: loaded, then stepped a few times with functions that
// set, push and pop the states their arguments name.
#include <cstdlib>
#include <string>

#include "engine/state/state.h"
#include "engine/state/statemachine.h"
#include "fuzz/common/gvfharness.h"

namespace {

// Reads the argument as a small command: "push:Child" skips five characters and queues Child. A
// missing argument or unknown text does nothing and returns 0.
int fuzzUpdate(State*, StateMachine* machine, void*, int* status, const char** argument)
{
    const std::string script = argument && *argument ? *argument : "";
    if (script.rfind("set:", 0) == 0)
        return machine->queueSetState(script.c_str() + 4, status);
    if (script.rfind("push:", 0) == 0)
        return machine->queuePushState(script.c_str() + 5, status);
    if (script == "pop")
        return machine->queuePopState(status);
    // Reports through status alone; the return value is still 0.
    if (script == "error")
        *status = S_ERROR;
    return 0;
}

int fuzzStep(State*, StateMachine*, void*, int*, const char**)
{
    return 1;
}

// State files refer to the functions by these names, so the seed below must spell them the same
// way.
const StateFunctionRegistrar g_functions[] = {
    {"Fuzz::update", fuzzUpdate}, {"Fuzz::init", fuzzStep}, {"Fuzz::term", fuzzStep}, {"Fuzz::event", fuzzStep}};

}  // namespace

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    fuzzAddSourceFiles(seeds, "data/scripts/state", ".sm");
    // Base pushes Child, which derives from it and pops itself, while Old names Base as its parent
    // and sets it.
    seeds.push_back({"derive.sm",
        "State Base\n{\n   Init = Fuzz::init\n   Update = Fuzz::update push:Child\n"
        "   Term = Fuzz::term\n   EntryState = true\n}\n"
        "State Child : Base\n{\n   Update = Fuzz::update pop\n}\n"
        "State Old\n{\n   Parent = \"Base\"\n   Update = Fuzz::update set:Base\n}\n"
        "StateSM Nested\n{\n   Update = Fuzz::update error\n}\n"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        fuzzStartGvf();
        State::s_initialize();
        return true;
    }();
    (void)started;
    const char* path = fuzzScratchFile(data, size, ".sm");
    {
        // The block destroys the machine before the garbage collection below.
        StateMachine machine(nullptr);
        // Eight updates at most, as states that push and pop each other need never finish; a
        // nonzero result stops sooner.
        if (machine.initialize(path))
            for (int i = 0; i < 8 && machine.update() == 0; ++i) { }
    }
    gvFileFactory::instance()->garbageCollect(1);
    return 0;
}
