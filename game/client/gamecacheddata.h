#pragma once

#include <atomic>

#include "engine/platform/thread.h"
#include "game/client/geclassloader.h"

class Thread;

// The game client's cached-data loader: runs the play-field visual classes'
// s_init on a thread of its own, "CacheGameData", started from the engine's
// menu loader. The client cancels and joins it before releasing the class
// resources.
class gameCachedData {
public:
    gameCachedData();
    // Stops the thread and shuts every class down.
    ~gameCachedData();

    gameCachedData(const gameCachedData&) = delete;
    gameCachedData& operator=(const gameCachedData&) = delete;

    geClassLoader& loader() { return m_loader; }
    // Registers the play field's classes (game frame, shooter, pieces,
    // bullets, collapses, powerups, score texts) with the loader; → 1 when
    // all were added.
    int addPlayFieldClasses();

    // → 1 when the thread started; it runs once.
    int start();
    // Set by the thread once every class loaded.
    bool isLoaded() const { return m_loaded.load(); }
    bool isWorking() const { return m_thread && m_thread->isRunning(); }
    // Cancels between classes, joins the thread, runs every s_shutdown;
    // once until the next start.
    void stop();

    // The file naming the class files by global ("GAME_GE_GAME_PIECE" ...).
    static const char* const kClassVariables;
    // Loads it unless the data set's variables already define them.
    static void s_loadClassVariables();

private:
    static int s_threadBody(void* user);

    geClassLoader m_loader;
    Thread* m_thread;
    std::atomic<bool> m_loaded;
    bool m_stopped;
};
