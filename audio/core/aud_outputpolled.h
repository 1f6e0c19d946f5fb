#ifndef AUD_OUTPUTPOLLED_H
#define AUD_OUTPUTPOLLED_H

#include "audio/core/aud_output.h"
#include "audio/core/aud_thread.h"

struct AUD_OS_SEMAPHORE;

namespace AUD {

// An output whose device the library polls from its own "AUD mixer thread":
// each pass fills every device block the device has moved past.
class OutputPolled : public Output {
public:
    OutputPolled() = default;
    ~OutputPolled() override;

    AUD_RESULT start();
    AUD_RESULT stop();
    // One pass of the mixer thread; public so non-thread callers can drive it.
    virtual AUD_RESULT polledPass();

    // Woken mode: the system's update wakes the thread once per update.
    AUD_RESULT wake() { return mThread.wakeupThread(); }
    bool isWoken() const { return mWoken; }
    void setWoken(bool woken) { mWoken = woken; }
    bool isRunning() const { return mThread.isRunning(); }
    unsigned int getNextBlock() const { return mNextBlock; }
    AUD_OS_SEMAPHORE* getPassSemaphore() const { return mPassSemaphore; }

    // Sleep of the timed thread between passes.
    static int timedSleepMs(int blockLength, int rate);

    static const unsigned int INIT_WOKEN_MIXER = 0x400000;

private:
    Thread mThread;
    unsigned int mNextBlock = 0;
    bool mWoken = false;
    AUD_OS_SEMAPHORE* mPassSemaphore = nullptr;

    static void threadEntry(void* self);
};

}  // namespace AUD

#endif
