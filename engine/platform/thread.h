#pragma once

#include <pthread.h>

#include <atomic>

// The engine's thread object: runs a callback on a new thread through the
// platform's thread entry. The owner polls isRunning() without a lock, so
// the flag is atomic: once it reads false, the result is visible too.
class Thread {
public:
    typedef int (*Callback)(void* user);

    Thread(Callback callback, void* user);
    // Joins a thread that was started.
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // → 1 when the thread started; the running flag is set before it starts
    // and cleared when it could not.
    int start();
    bool isRunning() const { return m_running; }
    // The callback's result once joined.
    int result() const { return m_result; }

    // Runs by ps_threadEntry on the new thread.
    int run();

private:
    pthread_t m_handle;
    bool m_started;
    Callback m_callback;
    void* m_user;
    std::atomic<bool> m_running;
    int m_result;
};
