#pragma once

#include <functional>

namespace pw {

// Paces the frames of a display link or a repeating timer: a frame falls due
// once per period, the first one period after the start. Frames keep their
// phase; a late caller gets one frame and skips the ones it missed rather
// than catching up in a burst. The clock is injectable so tests move time
// by hand.
class FramePacer {
public:
    using Clock = std::function<double()>;  // seconds, monotonic

    // The phone's display refreshes 60 times a second.
    static constexpr double kRefreshPeriod = 1.0 / 60.0;

    FramePacer();

    void setClock(Clock clock);  // empty: the steady system clock
    double now() const;

    // Starts (or restarts) with the period in seconds; a period <= 0 stops.
    void start(double period);
    void stop();
    bool isRunning() const { return m_period > 0.0; }
    double period() const { return m_period; }

    // → true when a frame is due now; the next one falls a period later.
    bool fire();
    // Seconds until the next frame: 0 when one is due, < 0 when stopped.
    double timeUntilNext() const;

private:
    Clock m_clock;
    double m_period;
    double m_next;
};

}  // namespace pw
