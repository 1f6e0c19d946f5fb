#include "game/client/gamecacheddata.h"

#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/thread.h"

gameCachedData::gameCachedData() : m_thread(nullptr), m_loaded(false), m_stopped(false) {}

gameCachedData::~gameCachedData()
{
    stop();
}

int gameCachedData::start()
{
    if (m_thread)
        return 0;
    m_stopped = false;
    m_thread = memNew(MEM_MAIN, Thread)(s_threadBody, this);
    return m_thread->start();
}

int gameCachedData::s_threadBody(void* user)
{
    logSetThreadName("CacheGameData");
    gameCachedData* self = static_cast<gameCachedData*>(user);
    if (self->m_loader.run() != geClassLoader::DONE)
        return 0;
    self->m_loaded.store(true);
    return 1;
}

void gameCachedData::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_loader.cancel();
    if (m_thread) {
        // The thread object joins on destruction.
        memDelete(MEM_MAIN, m_thread);
        m_thread = nullptr;
    }
    m_loaded.store(false);
    m_loader.shutdownAll();
}
