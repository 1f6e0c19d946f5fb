/*
 * Runs a subclass's start, update and stop steps, reduces their results to 1 or 0 and logs them
 * when verbose. Starting and stopping share one routine that takes the step as a member pointer;
 * updating logs failures only, which keeps a normal frame silent.
 */
#include "engine/platform/subsystem.h"

#include <cstdio>

#include "engine/platform/log.h"

Subsystem::Subsystem(const char* name, bool verbose) : m_verbose(verbose)
{
    std::snprintf(m_name, sizeof(m_name), "%s", name ? name : "");
}

// Runs one start or stop step, framed by log lines when verbose.
int Subsystem::logged(int (Subsystem::*step)(), const char* starting, const char* finished)
{
    if (m_verbose) {
        logInfo("\n^W[^B%s^^] %s^^\f", m_name, starting);
        logIndent();
    }
    // The pointer names a virtual method, so the call reaches the subclass's override.
    const int ok = (this->*step)() != 0;
    if (m_verbose) {
        logUnindent();
        if (ok)
            logInfo("^W[^B%s^^] %s: ^GSuccess^^^^\n\f", m_name, finished);
        else
            logInfo("^W[^B%s^^] %s: ^RFailed!^^^^\n\f", m_name, finished);
    }
    return ok;
}

int Subsystem::initialize()
{
    return logged(&Subsystem::_initialize, "Initializing...", "Initialization");
}

int Subsystem::update()
{
    if (_update())
        return 1;
    if (m_verbose)
        logInfo("^W[^B%s^^] Update: ^RFailure!^^^^\n\f", m_name);
    return 0;
}

int Subsystem::shutdown()
{
    return logged(&Subsystem::_shutdown, "Shutting Down...", "Shutdown");
}
