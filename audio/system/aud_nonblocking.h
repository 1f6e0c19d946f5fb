#ifndef AUD_NONBLOCKING_H
#define AUD_NONBLOCKING_H

#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/core/aud_thread.h"

namespace AUD {

class SoundI;
class Stream;
class SystemI;

// What one background open needs once the caller has returned: the name
// (or memory address), the stream buffer settings and a copy of the
// caller's record. The inclusion list and the record's strings follow the
// block in the same allocation. The sound frees it on release.
struct AsyncRequest {
    static const int NAME_BYTES = 2048;

    char name[NAME_BYTES];
    unsigned int streamBufferSize;
    unsigned int streamBufferUnit;
    class AsyncThread* worker;
    SystemI* system;
    LinkedListNode node;  // owner: the sound the request is for
    const void* memory;
    AUD_SOUND_CREATEINFO exinfo;
    bool exinfoGiven;
    unsigned int seekPosition;
    unsigned int seekUnit;
    AUD_RESULT result;
};

// One of up to five workers that open sounds created with the non-blocking
// bit, so that the caller never waits for a slow file.
class AsyncThread : public Thread {
public:
    static const int MAX_WORKERS = 5;

    // The worker of that index, started on first use.
    static AUD_RESULT getAsyncThread(int index, AsyncThread** worker);
    // Frees every worker; the last system's close calls it.
    static AUD_RESULT shutDown();

    // Hands the request to this worker and wakes it.
    AUD_RESULT queue(AsyncRequest* request, SoundI* sound);
    AUD_RESULT release();
    bool isBusy() const { return mBusy; }

protected:
    AUD_RESULT threadFunc() override;

private:
    bool mActive = false;

    AUD_RESULT runSeek(Stream* stream, AsyncRequest* request);
    LinkedListNode mRequestHead;
    AUD_OS_CRITICALSECTION* mRequestLock = nullptr;
    bool mBusy = false;
    int mIndex = 0;
};

// The non-blocking half of createSound: a placeholder sound in open state 1
// now, the real open on a worker.
AUD_RESULT createSoundNonBlocking(SystemI* system, const char* name, unsigned int mode,
    const AUD_SOUND_CREATEINFO* exinfo, unsigned int streamBufferSize, unsigned int streamBufferUnit, SoundI** sound);

}  // namespace AUD

#endif
