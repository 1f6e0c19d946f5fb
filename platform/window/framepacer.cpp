/*
 * Compares the clock with a stored due time: start() puts it one period ahead, fire() moves it on,
 * and a period of 0 means stopped.
 */
#include "platform/window/framepacer.h"

#include <chrono>
#include <cmath>
#include <utility>

namespace pw {

FramePacer::FramePacer() : m_period(0.0), m_next(0.0) { }

void FramePacer::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

double FramePacer::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void FramePacer::start(double period)
{
    if (period <= 0.0) {
        stop();
        return;
    }
    m_period = period;
    m_next = now() + period;
}

void FramePacer::stop()
{
    m_period = 0.0;
    m_next = 0.0;
}

bool FramePacer::fire()
{
    if (!isRunning())
        return false;
    // One reading serves test and step: with period 1, m_next 5 and t 7.5, floor(2.5) + 1 = 3
    // periods move m_next to 8.
    const double t = now();
    if (t < m_next)
        return false;
    // Whole periods missed are skipped; the phase stays.
    m_next += m_period * (std::floor((t - m_next) / m_period) + 1.0);
    return true;
}

double FramePacer::timeUntilNext() const
{
    if (!isRunning())
        return -1.0;
    const double wait = m_next - now();
    return wait > 0.0 ? wait : 0.0;
}

}  // namespace pw
