#ifndef AUD_THREAD_H
#define AUD_THREAD_H

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "audio/core/aud_common.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

typedef void (*THREAD_CALLBACK)(void* userdata);

// A worker thread that runs passes until closed: each pass waits on the
// wake semaphore (when it has one), calls the callback (or threadFunc), then
// sleeps the given milliseconds.
class Thread {
public:
    Thread() = default;
    virtual ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    AUD_RESULT initThread(const char* name, THREAD_CALLBACK callback, void* userdata, int priority, void* reserved,
        int stacksize, bool wakeSemaphore, int sleepMs, void* owner);
    AUD_RESULT closeThread();
    AUD_RESULT wakeupThread();

    bool isRunning() const { return mRunning.load(std::memory_order_acquire); }
    const char* getName() const { return mName; }
    // A pool block freed when the thread is closed.
    void setOwnedBlock(void* block) { mOwnedBlock = block; }

protected:
    virtual AUD_RESULT threadFunc() { return AUD_OK; }

private:
    char mName[256] = {0};
    AUD_OS_THREAD mHandle = 0;
    std::atomic<bool> mRunning {false};
    void* mUserData = nullptr;
    void* mOwnedBlock = nullptr;
    AUD_OS_SEMAPHORE* mWakeSem = nullptr;
    AUD_OS_SEMAPHORE* mEndSem = nullptr;
    THREAD_CALLBACK mCallback = nullptr;
    int mSleepMs = 0;
    // The rest between passes ends early when the thread is closed, so a
    // close never waits out a whole rest.
    std::mutex mRestLock;
    std::condition_variable mRestEnd;

    // Entry of every worker: runs passes until the running flag drops.
    static void callback(void* self);
    void rest();
    void freeSemaphores();
};

}  // namespace AUD

#endif
