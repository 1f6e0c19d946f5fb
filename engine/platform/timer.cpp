/*
 * Measures time as the difference between two clock readings; stopping replaces the elapsed time,
 * while accumulating adds to it.
 */
#include "engine/platform/timer.h"

#include <cstdio>
#include <cstring>

#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"

Timer::Timer(const char* label, ClockFunc clock)
    : m_clock(clock ? clock : ps_getMicroseconds), m_start(0), m_end(0), m_elapsed(0), m_label(label)
{
}

uint64_t Timer::now() const
{
    return static_cast<uint64_t>(m_clock());
}

void Timer::start()
{
    m_start = now();
}

void Timer::stop()
{
    m_end = now();
    m_elapsed = m_end - m_start;
}

// Leaves m_start alone, so each span needs its own start(): started at 0, calls at 10 and 30 give
// 10 + 30 = 40.
void Timer::accumulate()
{
    m_end = now();
    m_elapsed += m_end - m_start;
}

void Timer::report(const char* label)
{
    // The end lies before the start when start() has run with no stop since.
    if (m_end < m_start)
        stop();
    if (label)
        m_label = label;
    if (!m_label)
        m_label = "";
    char text[64];
    ps_formatThousands(static_cast<int64_t>(m_elapsed), text, sizeof(text));
    // The micro sign, as UTF-8 like every other text of the log.
    std::strncat(text, " \xC2\xB5", sizeof(text) - std::strlen(text) - 1);
    logInfo("[^CTIMER^^] ^Y%s^^: ^W%s^^\f", m_label, text);
    start();
}
