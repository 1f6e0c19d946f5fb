/*
 * Runs timers and queued tasks on whichever thread pumps the loop. Other threads may add work
 * under mutex_, but callbacks run with the mutex released, so they can call back into the loop. A
 * timer's next fire time is computed from now(), which is either an injected clock or the steady
 * clock. runUntil() alternates pumping with short waits on wake_, which perform() and addTimer()
 * notify.
 */
#include "platform/foundation/runloop.h"

#include <algorithm>
#include <chrono>

namespace pf {

namespace {

std::thread::id& mainThreadId()
{
    static std::thread::id id;
    return id;
}

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

RunLoop::RunLoop() = default;
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main()
{
    // The initializer runs once even when threads race here, and it records the calling thread's
    // id before anyone can see the loop.
    static RunLoop* loop = [] {
        mainThreadId() = std::this_thread::get_id();
        return new RunLoop();  // never destroyed: timers may be torn down at exit
    }();
    return *loop;
}

RunLoop& RunLoop::current()
{
    if (isMainThread())
        return main();
    thread_local RunLoop loop;
    return loop;
}

bool RunLoop::isMainThread()
{
    // Makes sure the id is set before the comparison. If nobody has asked for the main loop yet,
    // the caller becomes the main thread and gets true.
    main();
    return std::this_thread::get_id() == mainThreadId();
}

void RunLoop::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(clock);
}

double RunLoop::now() const
{
    // The clock is copied and called outside the lock, because mutex_ is not recursive and a clock
    // may use the loop itself.
    Clock clock;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clock = clock_;
    }
    return clock ? clock() : steadySeconds();
}

uint64_t RunLoop::addTimer(double interval, bool repeats, Task fire)
{
    // A repeating timer of no interval would spin the loop.
    if (interval < 0.0001)
        interval = 0.0001;
    // Read before locking, since now() takes mutex_ too.
    const double start = now();
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids start at 1 and are not reused, so a stale id cannot hit a newer timer and 0 can stand
    // for no timer.
    const uint64_t id = nextId_++;
    timers_[id] = TimerEntry {start + interval, interval, repeats, std::move(fire)};
    wake_.notify_all();
    return id;
}

void RunLoop::removeTimer(uint64_t id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    timers_.erase(id);
}

bool RunLoop::hasTimer(uint64_t id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.count(id) != 0;
}

void RunLoop::perform(Task task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_all();
}

int RunLoop::pump()
{
    return runTasks() + runTimers();
}

int RunLoop::runTasks()
{
    // Swapping the list out lets tasks call perform() without deadlock; what they add waits for
    // the next runTasks().
    std::vector<Task> tasks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks.swap(tasks_);
    }
    for (Task& task : tasks)
        task();
    return int(tasks.size());
}

int RunLoop::runTimers()
{
    const double t = now();
    // Ids are kept rather than iterators because a callback may remove other timers. They come in
    // map order, so due timers run in the order they were added, not by fireAt.
    std::vector<uint64_t> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [id, entry] : timers_)
            if (entry.fireAt <= t)
                due.push_back(id);
    }
    int ran = 0;
    for (uint64_t id : due) {
        Task fire;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = timers_.find(id);
            if (it == timers_.end())
                continue;  // invalidated by an earlier callback
            TimerEntry& e = it->second;
            // Copied, since the entry may be erased below or by the callback while it runs.
            fire = e.fire;
            // The entry is updated before the callback. With interval 1, fireAt 5 and t 7.5, the
            // timer fires once and fireAt becomes 8.
            if (e.repeats) {
                // Missed fires collapse into one; the phase is kept.
                while (e.fireAt <= t)
                    e.fireAt += e.interval;
            } else {
                timers_.erase(it);
            }
        }
        fire();
        ++ran;
    }
    return ran;
}

double RunLoop::nextFireTime() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    double next = -1;
    for (const auto& [id, entry] : timers_)
        if (next < 0 || entry.fireAt < next)
            next = entry.fireAt;
    return next;
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds)
{
    const double deadline = now() + timeoutSeconds;
    for (;;) {
        // Pumping comes before both checks, so even a zero timeout gives work that is ready one
        // chance to run.
        pump();
        if (done())
            return true;
        const double t = now();
        if (t >= deadline)
            return false;
        double wait = deadline - t;
        const double next = nextFireTime();
        if (next >= 0)
            wait = std::min(wait, std::max(0.0, next - t));
        // Short slices: an injected clock may move without waking us.
        wait = std::min(wait, 0.01);
        // Checking tasks_ under the lock that perform() takes means a task queued since the pump
        // skips the wait instead of losing its wake-up.
        std::unique_lock<std::mutex> lock(mutex_);
        if (tasks_.empty())
            wake_.wait_for(lock, std::chrono::duration<double>(wait));
    }
}

}  // namespace pf
