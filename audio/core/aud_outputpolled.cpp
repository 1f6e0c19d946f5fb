/*
 * Keeps a device's ring filled from a mixer thread. start launches the thread, either timed with a
 * fixed sleep or woken from outside, and each pass asks the device for its position, then locks,
 * mixes and unlocks blocks until mNextBlock reaches the block being played. mNextBlock carries
 * over between passes. In woken mode a semaphore tells that a pass has ended; it is created before
 * the thread and freed after it.
 */
#include "audio/core/aud_outputpolled.h"

#include "audio/core/aud_outputsystem.h"
#include "audio/core/aud_timestamp.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

OutputPolled::~OutputPolled()
{
    // Released while running: the thread must not outlive the object it polls.
    stop();
}

int OutputPolled::timedSleepMs(int blockLength, int rate)
{
    if (rate <= 0)
        return 10;
    // At 48000, 1024 samples last 21.3 ms and give a sleep of 10; 512 last 10.7 ms and give 3; 64
    // last 1.3 ms, which a third rounds down to 0, so 1 is returned.
    const float blockMs = static_cast<float>(blockLength) * 1000.0f / static_cast<float>(rate);
    if (blockMs >= 20.0f)
        return 10;
    const int ms = static_cast<int>(blockMs / 3.0f);
    return ms < 1 ? 1 : ms;
}

void OutputPolled::threadEntry(void* self)
{
    static_cast<OutputPolled*>(self)->polledPass();
}

AUD_RESULT OutputPolled::start()
{
    if (mThread.isRunning())
        return AUD_OK;
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    // The flag can only switch woken mode on; a mode chosen earlier through setWoken stays when
    // the flag is absent.
    if (mSystem->getInitFlags() & INIT_WOKEN_MIXER)
        mWoken = true;
    if (mWoken) {
        // Made before the thread so its first pass never sees it half made.
        AUD_RESULT result = AUD_OS_Semaphore_Create(&mPassSemaphore);
        if (result != AUD_OK)
            return result;
        result = mThread.initThread("AUD mixer thread", threadEntry, this, 3, nullptr, 49152, true, 0, this);
        if (result != AUD_OK) {
            // No thread exists to signal it, and a later start creates a new one.
            AUD_OS_Semaphore_Free(mPassSemaphore);
            mPassSemaphore = nullptr;
        }
        return result;
    }
    // Read once, so a change of block length or rate alters the sleep only after a stop and a new
    // start.
    const int sleepMs = timedSleepMs(mSystem->getDSPBlockLength(), mSystem->getOutputRate());
    return mThread.initThread("AUD mixer thread", threadEntry, this, 3, nullptr, 49152, false, sleepMs, this);
}

AUD_RESULT OutputPolled::stop()
{
    // The thread ends first because its pass signals the semaphore. If closing fails, the
    // semaphore is kept for the thread that may still run.
    const AUD_RESULT result = mThread.closeThread();
    if (result != AUD_OK)
        return result;
    if (mPassSemaphore)
        AUD_OS_Semaphore_Free(mPassSemaphore);
    mPassSemaphore = nullptr;
    return AUD_OK;
}

AUD_RESULT OutputPolled::polledPass()
{
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    const int blockLength = mSystem->getDSPBlockLength();
    const int blocks = mSystem->getNumDSPBlocks() + mExtraLatencyBlocks;
    if (blockLength <= 0 || blocks <= 0)
        return AUD_ERR_INVALID_PARAM;
    const unsigned int L = static_cast<unsigned int>(blockLength);
    const unsigned int N = static_cast<unsigned int>(blocks);

    // Stays 0 for a device without getposition, which makes block 0 the playing one.
    unsigned int position = 0;
    if (mDescription.getposition) {
        const AUD_RESULT result = mDescription.getposition(prepareState(), &position);
        if (result != AUD_OK)
            return result;
    }
    TimeStamp* stamp = mSystem->getMixerTimeStamp();
    if (stamp)
        stamp->stampIn();

    const int format = mSystem->getOutputFormat();
    const int channels = outputMixChannels(mSystem->getSpeakerMode(), mSystem->getOutputChannels());
    // With L 1024 and N 4, position 5000 lies in block 4 % 4 = 0. If mNextBlock is 2, blocks 2 and
    // 3 are filled and the loop stops before the block being played.
    const unsigned int deviceBlock = (position / L) % N;
    // A pass after a change of block count starts from a block that exists.
    mNextBlock %= N;
    AUD_RESULT result = AUD_OK;
    while (mNextBlock != deviceBlock) {
        if (channels <= 0) {
            result = AUD_ERR_INVALID_PARAM;
            break;
        }
        if (format < 0 || format > 12) {
            result = AUD_ERR_FORMAT;
            break;
        }
        // Taken modulo N as a signed value: the blocks behind the first are
        // the last ones of the ring, never an offset before its start.
        const long long latency = mExtraLatencyBlocks % blocks;
        // The remainder of a negative number is negative in C++, hence the added blocks: with 4
        // blocks, latency 1 and mNextBlock 0, -1 becomes 3.
        const unsigned int block =
            static_cast<unsigned int>(((static_cast<long long>(mNextBlock) - latency) % blocks + blocks) % blocks);
        const unsigned int blockBytes = outputBytesForSamples(format, L) * static_cast<unsigned int>(channels);
        void* ptr1 = nullptr;
        void* ptr2 = nullptr;
        unsigned int len1 = 0;
        unsigned int len2 = 0;
        if (mDescription.lock) {
            result = mDescription.lock(prepareState(), block * blockBytes, blockBytes, &ptr1, &ptr2, &len1, &len2);
            if (result != AUD_OK)
                break;
        }
        const unsigned int frameSamples = outputBytesForSamples(format, 1) * static_cast<unsigned int>(channels);
        // len1 is in bytes while mix counts samples per channel; a format with no whole bytes for
        // one sample gives 0 here instead of a division by zero.
        unsigned int samples = frameSamples ? len1 / frameSamples : 0;
        // Never more than the block asked for, whatever the device handed out.
        if (samples > L)
            samples = L;
        if (ptr1 && samples) {
            result = mix(ptr1, samples);
            if (result != AUD_OK)
                break;
        }
        if (mDescription.unlock) {
            result = mDescription.unlock(prepareState(), ptr1, ptr2, len1, len2);
            if (result != AUD_OK)
                break;
        }
        // Reached only when every step worked, so a block that failed is tried again on the next
        // pass.
        mNextBlock = (mNextBlock + 1) % N;
    }

    // Also done after an error in the loop, so a waiter still learns that the pass is over.
    if (mPassSemaphore)
        AUD_OS_Semaphore_Signal(mPassSemaphore);
    if (stamp)
        stamp->stampOut(95);
    return result;
}

}  // namespace AUD
