#pragma once

#include <cstdint>
#include <functional>

namespace pf {

class RunLoop;

// Owning handle of a run-loop timer: destroying it invalidates the timer.
// The loop must outlive the handle.
class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // First fire after one interval; repeating timers keep their phase.
    static Timer schedule(RunLoop& loop, double interval, bool repeats, std::function<void()> fire);

    void invalidate();
    bool isValid() const;
    double interval() const { return interval_; }

private:
    RunLoop* loop_ = nullptr;
    uint64_t id_ = 0;
    double interval_ = 0;
};

}  // namespace pf
