/*
 * Ties a run-loop timer entry to the lifetime of a move-only handle. The loop owns the callback;
 * the handle keeps only the loop pointer, the id and the interval.
 */
#include "platform/foundation/timer.h"

#include "platform/foundation/runloop.h"

namespace pf {

Timer Timer::schedule(RunLoop& loop, double interval, bool repeats, std::function<void()> fire)
{
    Timer t;
    t.loop_ = &loop;
    // Kept as passed, even where the loop raises a tiny interval to 0.0001.
    t.interval_ = interval;
    t.id_ = loop.addTimer(interval, repeats, std::move(fire));
    return t;
}

Timer::~Timer()
{
    invalidate();
}

Timer::Timer(Timer&& other) noexcept : loop_(other.loop_), id_(other.id_), interval_(other.interval_)
{
    // The source must let go, or its destructor would remove the timer just moved.
    other.loop_ = nullptr;
    other.id_ = 0;
}

Timer& Timer::operator=(Timer&& other) noexcept
{
    if (this != &other) {
        invalidate();
        loop_ = other.loop_;
        id_ = other.id_;
        interval_ = other.interval_;
        other.loop_ = nullptr;
        other.id_ = 0;
    }
    return *this;
}

void Timer::invalidate()
{
    if (loop_)
        loop_->removeTimer(id_);
    loop_ = nullptr;
    id_ = 0;
}

bool Timer::isValid() const
{
    // False once a one-shot timer is due, even inside its own callback, as the loop erases it
    // first.
    return loop_ && loop_->hasTimer(id_);
}

}  // namespace pf
