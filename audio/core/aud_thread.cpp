/*
 * Runs a worker loop on an OS thread and starts and stops it in step with the caller. The atomic
 * running flag drives the loop: the worker raises it and closeThread drops it. The optional wake
 * semaphore starts a pass, and the end semaphore tells closeThread that the loop is over.
 */
#include "audio/core/aud_thread.h"

#include "audio/core/aud_global.h"
#include "audio/core/aud_string.h"

#include <chrono>

namespace AUD {

void Thread::freeSemaphores()
{
    if (mWakeSem)
        AUD_OS_Semaphore_Free(mWakeSem);
    if (mEndSem)
        AUD_OS_Semaphore_Free(mEndSem);
    mWakeSem = mEndSem = nullptr;
}

AUD_RESULT Thread::initThread(const char* name, THREAD_CALLBACK callback, void* userdata, int priority, void* reserved,
    int stacksize, bool wakeSemaphore, int sleepMs, void* owner)
{
    mCallback = callback;
    mUserData = userdata;
    mSleepMs = sleepMs;
    mRunning.store(false, std::memory_order_relaxed);

    AUD_RESULT r = AUD_OS_Semaphore_Create(&mEndSem);
    if (r != AUD_OK)
        return r;
    if (wakeSemaphore && (r = AUD_OS_Semaphore_Create(&mWakeSem)) != AUD_OK) {
        freeSemaphores();
        return r;
    }
    if (priority < -2 || priority > 3) {
        freeSemaphores();
        return AUD_ERR_INVALID_PARAM;
    }
    AUD_strncpy(mName, name ? name : "?????", sizeof(mName) - 1);
    mName[sizeof(mName) - 1] = 0;

    r = AUD_OS_Thread_Create(mName, &Thread::callback, this, priority, reserved, stacksize, &mHandle);
    if (r != AUD_OK) {
        freeSemaphores();
        return r;
    }
    // Waits until the worker has raised the flag; otherwise a close right after init would take
    // the thread for one never started and return at once.
    while (!mRunning.load(std::memory_order_acquire))
        AUD_OS_Time_Sleep(1);
    THREADSTARTCALLBACK started = Global::get()->mThreadStart;
    if (started)
        started(owner, 3, mHandle, mName);
    return AUD_OK;
}

void Thread::callback(void* arg)
{
    Thread* t = static_cast<Thread*>(arg);
    t->mRunning.store(true, std::memory_order_release);
    while (t->mRunning.load(std::memory_order_acquire)) {
        if (t->mWakeSem)
            AUD_OS_Semaphore_Wait(t->mWakeSem);
        // Checked again because closeThread also signals the wake semaphore, to get the worker out
        // of its wait without one more pass.
        if (t->mRunning.load(std::memory_order_acquire)) {
            if (t->mCallback)
                t->mCallback(t->mUserData);
            else
                t->threadFunc();
        }
        if (t->mSleepMs)
            t->rest();
    }
    // Must stay the worker's last use of the object, since closeThread then frees the semaphores.
    AUD_OS_Semaphore_Signal(t->mEndSem);
}

void Thread::rest()
{
    std::unique_lock<std::mutex> lock(mRestLock);
    mRestEnd.wait_for(
        lock, std::chrono::milliseconds(mSleepMs), [this] { return !mRunning.load(std::memory_order_acquire); });
}

// Not to be called from the worker itself: it would wait for an end signal that only that worker
// can send. Closing a stopped thread does nothing.
AUD_RESULT Thread::closeThread()
{
    if (!mRunning.load(std::memory_order_acquire))
        return AUD_OK;
    {
        // The flag changes under the lock of rest, so the change cannot slip in between its check
        // and its wait and leave the notification unheard.
        std::lock_guard<std::mutex> lock(mRestLock);
        mRunning.store(false, std::memory_order_release);
    }
    mRestEnd.notify_all();
    AUD_RESULT r;
    if (mWakeSem && (r = AUD_OS_Semaphore_Signal(mWakeSem)) != AUD_OK)
        return r;
    if ((r = AUD_OS_Semaphore_Wait(mEndSem)) != AUD_OK)
        return r;
    freeSemaphores();
    AUD_OS_Thread_Destroy(mHandle);
    mHandle = 0;
    if (mOwnedBlock) {
        AUD_Free(mOwnedBlock);
        mOwnedBlock = nullptr;
    }
    return AUD_OK;
}

AUD_RESULT Thread::wakeupThread()
{
    return mWakeSem ? AUD_OS_Semaphore_Signal(mWakeSem) : AUD_OK;
}

}  // namespace AUD
