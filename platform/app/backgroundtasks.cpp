/*
 * Keeps a process-wide register of background tasks, mapping each id to its expiration handler.
 * begin() adds an entry and end() removes it without running the handler; expireAll() runs the
 * handlers but removes nothing itself. One mutex guards all the state.
 */
#include "platform/app/backgroundtasks.h"

#include <map>
#include <mutex>
#include <vector>

namespace pa {

namespace {

struct State {
    std::mutex mutex;
    bool supported = true;
    // Ids count up from 1 and are not reused when a task ends, so a stale id cannot end a newer
    // task.
    BackgroundTasks::Id next = 1;
    std::map<BackgroundTasks::Id, BackgroundTasks::ExpirationHandler> active;
};

State& state()
{
    static State* s = new State();  // tasks may end on threads running at exit
    return *s;
}

}  // namespace

const BackgroundTasks::Id BackgroundTasks::kInvalid = ~BackgroundTasks::Id(0);

bool BackgroundTasks::supported()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().supported;
}

void BackgroundTasks::setSupported(bool supported)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().supported = supported;
}

BackgroundTasks::Id BackgroundTasks::begin(ExpirationHandler expirationHandler)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Switching support off only refuses new tasks; those already active stay registered.
    if (!state().supported)
        return kInvalid;
    const Id id = state().next++;
    state().active[id] = std::move(expirationHandler);
    return id;
}

void BackgroundTasks::end(Id id)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().active.erase(id);
}

bool BackgroundTasks::isActive(Id id)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().active.count(id) != 0;
}

size_t BackgroundTasks::activeCount()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().active.size();
}

void BackgroundTasks::expireAll()
{
    // The copies let handlers call end() without locking the mutex twice or changing the map
    // during the loop. Handlers run in id order, and a task whose handler does not end it stays
    // active.
    std::vector<ExpirationHandler> handlers;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        for (const auto& entry : state().active)
            handlers.push_back(entry.second);
    }
    // Outside the lock: the handlers end their tasks.
    for (const ExpirationHandler& handler : handlers)
        if (handler)
            handler();
}

}  // namespace pa
