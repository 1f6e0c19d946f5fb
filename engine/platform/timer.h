#pragma once

#include <cstdint>

// A microsecond stopwatch on the platform clock that can log its result.
class Timer {
public:
    typedef int64_t (*ClockFunc)();

    // A null clock takes the platform clock.
    explicit Timer(const char* label = nullptr, ClockFunc clock = nullptr);

    void start();
    void stop();
    // Adds the time since the last start to the elapsed time.
    void accumulate();
    // Logs the elapsed time under the given label (or the stored one) and
    // starts the stopwatch again; a running stopwatch is stopped first.
    void report(const char* label = nullptr);

    uint64_t elapsed() const { return m_elapsed; }
    const char* label() const { return m_label; }

private:
    uint64_t now() const;

    ClockFunc m_clock;
    uint64_t m_start;
    uint64_t m_end;
    uint64_t m_elapsed;
    const char* m_label;
};
