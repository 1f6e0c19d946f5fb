/*
 * Turns a microsecond clock into frame time steps. tick() measures from the last mark, may sleep
 * to fill a minimum frame, caps, scales and floors the step, then sets a new mark; reset() moves
 * the mark to the present without counting a frame.
 */
#include "engine/platform/frametimer.h"

#include <algorithm>

#include "engine/platform/ios/ios_platform.h"

FrameTimer::FrameTimer(ClockFunc clock, SleepFunc sleep)
    : m_clock(clock ? clock : ps_getMicroseconds),
      m_sleep(sleep ? sleep : ps_sleepMicroseconds),
      m_delta(0),
      m_deltaSeconds(0.0f),
      m_timeScale(1.0f),
      m_frameCount(0),
      m_minimumDelta(1),
      m_maximumDelta(100000),
      m_average(0.0f)
{
    m_lastMark = m_current = now();
}

uint64_t FrameTimer::now() const
{
    return static_cast<uint64_t>(m_clock());
}

void FrameTimer::sleep(uint64_t microseconds) const
{
    m_sleep(static_cast<int>(microseconds));
}

int FrameTimer::tick(uint64_t minimumFrame, bool wait)
{
    m_current = now();
    uint64_t delta = m_current - m_lastMark;
    if (delta < minimumFrame) {
        if (!wait)
            return 0;
        sleep(minimumFrame - delta);
        m_current = now();
        delta = m_current - m_lastMark;
    }
    // Measured before the clamp: with a minimum of 16000 and a delta of 17500, the 1500 left over
    // moves the next mark back by that much.
    const uint64_t excess = minimumFrame && delta > minimumFrame ? delta - minimumFrame : 0;
    bool clamped = false;
    if (delta > m_maximumDelta) {
        delta = m_maximumDelta;
        clamped = true;
    }
    delta = static_cast<uint64_t>(static_cast<float>(delta) * m_timeScale);
    ++m_frameCount;
    if (delta < m_minimumDelta) {
        sleep(m_minimumDelta - delta);
        delta = m_minimumDelta;
    }
    m_delta = delta;
    m_deltaSeconds = static_cast<float>(delta) / 1000000.0f;
    // A clamped step stays out of the mean. Others weigh 1/n for the first 50 frames and 1/50 from
    // then on.
    if (!clamped) {
        const float n = static_cast<float>(std::min<uint64_t>(m_frameCount, 50));
        m_average = (m_deltaSeconds + (n - 1.0f) * m_average) / n;
    }
    // Time beyond the minimum frame time counts towards the next frame.
    m_lastMark = now() - excess;
    return 1;
}

void FrameTimer::reset()
{
    m_lastMark = m_current = now();
}

FrameTimer& frameTimer()
{
    static FrameTimer s_frameTimer;
    return s_frameTimer;
}
