/*
 * Loads the play field's visual classes on a worker thread and releases them again.
 * addPlayFieldClasses fills the loader, start makes the thread, and the thread reads the class
 * variables before it runs the loader, raising m_loaded only when that run completes. Registration
 * belongs before start, as the running thread uses the same loader.
 */
#include "game/client/gamecacheddata.h"

#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/thread.h"
#include "game/client/gegamebullet.h"
#include "game/client/gegamecollapse.h"
#include "game/client/gegamelevel.h"
#include "game/client/gegamepiece.h"
#include "game/client/gegameshooter.h"
#include "game/client/uigameframe.h"

const char* const gameCachedData::kClassVariables = "data/scripts/game/classes.gvf";

gameCachedData::gameCachedData() : m_thread(nullptr), m_loaded(false), m_stopped(false) { }

gameCachedData::~gameCachedData()
{
    stop();
}

int gameCachedData::addPlayFieldClasses()
{
    // Dialog files make the frame and the level by name alone.
    objType::s_keepLinked({&uiGameFrame::s_type, &geGameLevel::s_type, &geGamePiece::s_type, &geGameBullet::s_type,
        &geGameCollapse::s_type, &geGamePowerup::s_type, &geGameScore::s_type, &geGameShooter::s_type});
    // An add that returns 0 clears the result for good, yet the classes after it are still
    // registered.
    int ok = 1;
    ok &= m_loader.add("uiGameFrame", uiGameFrame::s_init, uiGameFrame::s_shutdown);
    ok &= m_loader.add("geGameShooter", geGameShooter::s_init, geGameShooter::s_shutdown);
    ok &= m_loader.add("geGamePiece", geGamePiece::s_init, geGamePiece::s_shutdown);
    ok &= m_loader.add("geGameBullet", geGameBullet::s_init, geGameBullet::s_shutdown);
    ok &= m_loader.add("geGameCollapse", geGameCollapse::s_init, geGameCollapse::s_shutdown);
    ok &= m_loader.add("geGamePowerup", geGamePowerup::s_init, geGamePowerup::s_shutdown);
    ok &= m_loader.add("geGameScore", geGameScore::s_init, geGameScore::s_shutdown);
    return ok;
}

int gameCachedData::start()
{
    // m_thread stays set after the thread's body has ended, so another start is refused until
    // stop() has deleted the object.
    if (m_thread)
        return 0;
    m_stopped = false;
    m_thread = memNew(MEM_MAIN, Thread)(s_threadBody, this);
    return m_thread->start();
}

void gameCachedData::s_loadClassVariables()
{
    // The device variables normally include the class files' globals; a
    // data set whose variables lack them still finds its classes.
    if (gvFile::findGlobal("GAME_GE_GAME_PIECE"))
        return;
    GVFileIter variables(kClassVariables, GVFileIter::READ);
    if (variables.load(0) != 1)
        logWarning("gameCachedData: No play-field class variables in ^B%s^^.\f", kClassVariables);
}

int gameCachedData::s_threadBody(void* user)
{
    logSetThreadName("CacheGameData");
    File::attachThread();
    gameCachedData* self = static_cast<gameCachedData*>(user);
    s_loadClassVariables();
    const bool done = self->m_loader.run() == geClassLoader::DONE;
    // Detached before the result is looked at, so a cancelled run leaves the file system's thread
    // list too.
    File::detachThread();
    if (!done)
        return 0;
    self->m_loaded.store(true);
    return 1;
}

void gameCachedData::stop()
{
    // The destructor comes here as well; the flag keeps the classes from being shut down twice. It
    // is false before the first start, so stopping a loader that never ran still goes through.
    if (m_stopped)
        return;
    m_stopped = true;
    // Cancelled before the delete, which waits for the thread and would otherwise sit through the
    // remaining classes.
    m_loader.cancel();
    if (m_thread) {
        // The thread object joins on destruction.
        memDelete(MEM_MAIN, m_thread);
        m_thread = nullptr;
    }
    // Cleared after the join, since a thread still running could set it again; for the same reason
    // no s_init can overlap the shutdowns below.
    m_loaded.store(false);
    m_loader.shutdownAll();
}
