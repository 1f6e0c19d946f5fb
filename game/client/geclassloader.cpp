/*
 * Runs class initialisers one per step from a table sorted by rank. Classes are added while the
 * state is PENDING; step then walks the table with m_next, and run repeats it for as long as the
 * state is RUNNING. DONE, FAILED and CANCELLED hold until shutdownAll rewinds the walk, which
 * keeps the registered entries.
 */
#include "game/client/geclassloader.h"

#include <cstring>

#include "engine/platform/log.h"

const char* const geClassLoader::s_order[] = {"uiGameFrame", "geGamePath", "geGameShooter", "geGamePiece",
    "geGameBullet", "geGameCollapse", "geGamePowerup", "geGameScore"};
const int geClassLoader::s_orderCount = static_cast<int>(sizeof(s_order) / sizeof(s_order[0]));

geClassLoader::geClassLoader() : m_entries(), m_count(0), m_next(0), m_state(PENDING), m_cancel(0) { }

int geClassLoader::add(const char* className, InitFunc init, ShutdownFunc shutdown)
{
    if (!className || !init || m_count >= MAX_CLASSES || m_state != PENDING) {
        logError("geClassLoader::add(): cannot add class %s\n", className ? className : "(null)");
        return 0;
    }
    for (int i = 0; i < m_count; ++i) {
        if (strcmp(m_entries[i].name, className) == 0) {
            logError("geClassLoader::add(): class %s added twice\n", className);
            return 0;
        }
    }
    // A name outside s_order ranks behind the listed ones and behind earlier strangers: with 8
    // listed names and 3 entries in the table it gets 11.
    int rank = s_orderCount + m_count;
    for (int i = 0; i < s_orderCount; ++i) {
        if (strcmp(s_order[i], className) == 0)
            rank = i;
    }
    // Keep the table sorted by rank so a step is a plain walk.
    int at = m_count;
    while (at > 0 && m_entries[at - 1].rank > rank) {
        m_entries[at] = m_entries[at - 1];
        --at;
    }
    m_entries[at] = Entry {className, init, shutdown, rank};
    ++m_count;
    return 1;
}

geClassLoader::State geClassLoader::step()
{
    if (m_state == DONE || m_state == FAILED || m_state == CANCELLED)
        return m_state;
    // Asked between classes only: never before the first, never after the last.
    if (m_next > 0 && m_cancel.load()) {
        m_state = CANCELLED;
        return m_state;
    }
    if (m_next >= m_count)
        return finish();
    m_state = RUNNING;
    const Entry& entry = m_entries[m_next];
    logInfo("%s::s_init(): ", entry.name);
    // m_next stays on the class that failed, so loadedCount counts only those that succeeded.
    if (!entry.init()) {
        logInfo("^RFailed^^\f");
        logError("gameClientLocal_Zarvo::s_loadCachedGameData(): Failed to initialize %s.\f", entry.name);
        m_state = FAILED;
        return m_state;
    }
    logInfo("^GSuccess^^\f");
    ++m_next;
    // Finishing within the last class's own step leaves no later step for a cancel to act on.
    if (m_next >= m_count)
        return finish();
    return m_state;
}

geClassLoader::State geClassLoader::finish()
{
    m_state = DONE;
    logInfo("geGameScore::_loadCachedGameData(): ^WFinished^^\f");
    return m_state;
}

geClassLoader::State geClassLoader::run()
{
    State state;
    while ((state = step()) == RUNNING) { }
    return state;
}

void geClassLoader::shutdownAll()
{
    // Runs for entries whose init failed or was never reached too, so a shutdown function must
    // cope with that.
    for (int i = m_count - 1; i >= 0; --i) {
        if (m_entries[i].shutdown)
            m_entries[i].shutdown();
    }
    m_next = 0;
    m_state = PENDING;
    // A request left standing would cancel the next run after its first class.
    m_cancel.store(0);
}
