/*
 * Runs a callback on a pthread and keeps its result, joining the thread on destruction.
 */
#include "engine/platform/thread.h"

#include <cstdint>

#include "engine/platform/ios/ios_platform.h"

namespace {

void* entry(void* record)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(ps_threadEntry(static_cast<Thread*>(record))));
}

}  // namespace

Thread::Thread(Callback callback, void* user)
    : m_handle(), m_started(false), m_callback(callback), m_user(user), m_running(false), m_result(0)
{
}

Thread::~Thread()
{
    if (m_started)
        pthread_join(m_handle, nullptr);
}

int Thread::start()
{
    // m_started is never cleared, so an object starts at most one thread, even after its callback
    // has returned.
    if (m_started)
        return 0;
    // Set first because the new thread may finish and clear it before pthread_create returns.
    m_running = true;
    if (pthread_create(&m_handle, nullptr, entry, this) != 0) {
        m_running = false;
        return 0;
    }
    m_started = true;
    return 1;
}

int Thread::run()
{
    m_result = m_callback ? m_callback(m_user) : 0;
    m_running = false;
    return m_result;
}
