#pragma once

#include <cstdint>

// The engine's frame clock: measures the time step of every frame, clamps
// it to [minimum delta, maximum delta], scales it and keeps a running mean.
class FrameTimer {
public:
    typedef int64_t (*ClockFunc)();
    typedef void (*SleepFunc)(int microseconds);

    // Null functions take the platform clock and sleep.
    explicit FrameTimer(ClockFunc clock = nullptr, SleepFunc sleep = nullptr);

    // → 1 for a frame, 0 when less than minimumFrame µs passed and wait is
    // not set. With wait set, sleeps until the minimum has passed.
    int tick(uint64_t minimumFrame, bool wait);
    void reset();

    uint64_t delta() const { return m_delta; }
    float deltaSeconds() const { return m_deltaSeconds; }
    float timeScale() const { return m_timeScale; }
    void setTimeScale(float scale) { m_timeScale = scale; }
    uint64_t frameCount() const { return m_frameCount; }
    uint64_t minimumDelta() const { return m_minimumDelta; }
    uint64_t maximumDelta() const { return m_maximumDelta; }
    float averageFrameTime() const { return m_average; }

private:
    uint64_t now() const;
    void sleep(uint64_t microseconds) const;

    ClockFunc m_clock;
    SleepFunc m_sleep;
    uint64_t m_delta;
    float m_deltaSeconds;
    float m_timeScale;
    uint64_t m_frameCount;
    uint64_t m_minimumDelta;
    uint64_t m_maximumDelta;
    float m_average;
    uint64_t m_lastMark;
    uint64_t m_current;
};

// The global frame clock, ticked at the start of every engine frame.
FrameTimer& frameTimer();
