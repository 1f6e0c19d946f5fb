#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace pf {

// A per-thread loop of timers and queued tasks. Nothing runs by itself: the
// program calls pump() once per frame (tests call it by hand), or a thread
// that waits for an exchange calls runUntil(). The clock is injectable so
// tests can move time without sleeping.
class RunLoop {
public:
    using Clock = std::function<double()>;  // seconds, monotonic
    using Task = std::function<void()>;

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The main loop; the first thread that asks for it becomes the main thread.
    static RunLoop& main();
    // The calling thread's loop (the main loop on the main thread).
    static RunLoop& current();
    static bool isMainThread();

    void setClock(Clock clock);  // empty: the steady system clock
    double now() const;

    // Timer entries; most callers use pf::Timer, which owns one.
    uint64_t addTimer(double interval, bool repeats, Task fire);
    void removeTimer(uint64_t id);
    bool hasTimer(uint64_t id) const;

    // Safe from any thread: the task runs on this loop's next pump.
    void perform(Task task);

    // Runs queued tasks, then every timer that is due; answers how many ran.
    int pump();

    // Pumps, sleeping in between, until done() holds (true) or the timeout
    // in seconds of this loop's clock has passed (false).
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);

private:
    struct TimerEntry {
        double fireAt;
        double interval;
        bool repeats;
        Task fire;
    };

    int runTasks();
    int runTimers();
    double nextFireTime() const;  // < 0 when no timer

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Clock clock_;
    std::map<uint64_t, TimerEntry> timers_;
    std::vector<Task> tasks_;
    uint64_t nextId_ = 1;
};

}  // namespace pf
