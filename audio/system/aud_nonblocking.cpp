/*
 * Runs sound opens, stream seeks and stream switches on worker threads. An open creates a
 * placeholder sound, ties a request block to it and queues that block; later seeks and switches of
 * the stream reuse the same block and worker. The worker chooses its job from the sound's open
 * state, so that state has to be set before the request is queued. The outcome goes back into the
 * request and the sound, then to a parent or container, and last to the caller's callback.
 */
#include "audio/system/aud_nonblocking.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/core/aud_global.h"
#include "audio/core/aud_string.h"
#include "audio/platform/aud_os_misc.h"
#include "audio/sound/aud_sample.h"
#include "audio/sound/aud_soundi.h"
#include "audio/sound/aud_stream.h"
#include "audio/sound/aud_streamseek.h"
#include "audio/system/aud_systemi.h"

namespace AUD {

namespace {

const unsigned int MEMORY_TYPE_WORKER = 0x200000;
const unsigned int MODE_OPENMEMORY = 0x800;
const int WORKER_STACK = 49152;
const int WORKER_PRIORITY = 1;

AsyncThread* s_workers[AsyncThread::MAX_WORKERS] = {};
const unsigned int SEEK_POLL_MS = 10;

// The stream's seek goes to the worker its open used.
AUD_RESULT queueSeek(Stream* stream, unsigned int position, unsigned int unit)
{
    AsyncRequest* request = static_cast<AsyncRequest*>(stream->mNonBlocking);
    // The worker is recorded when a request is first queued, so a stream without one has nowhere
    // to send its seek.
    if (!request || !request->worker)
        return AUD_ERR_INTERNAL;
    // Target and state are stored before the request enters the list, because the worker may take
    // it at once.
    request->seekPosition = position;
    request->seekUnit = unit;
    stream->setOpenState(AUD_OPENSTATE_SETPOSITION);
    if (stream->mParent)
        stream->mParent->setOpenState(AUD_OPENSTATE_SETPOSITION);
    return request->worker->queue(request, stream);
}

// The stream and its container wait for the worker to switch it.
AUD_RESULT queueSwitch(Stream* stream)
{
    AsyncRequest* request = static_cast<AsyncRequest*>(stream->mNonBlocking);
    if (!request || !request->worker)
        return AUD_ERR_INTERNAL;
    stream->setOpenState(AUD_OPENSTATE_SEEKING);
    if (stream->mContainer)
        stream->mContainer->setOpenState(AUD_OPENSTATE_SEEKING);
    return request->worker->queue(request, stream);
}

// The sentence starts, or the stream is filled from the start of the
// sub-sound the caller chose.
AUD_RESULT runSwitch(Stream* stream)
{
    // A pending sentence wins over mPendingSubSound, which is then not looked at.
    if (stream->mSentencePending)
        return stream->startSentence();
    SoundI* container = stream->mContainer;
    return container ? container->updateSubSound(stream->mPendingSubSound, true) : AUD_ERR_INTERNAL;
}

size_t stringBytes(const char* text)
{
    // The terminator is counted, so an empty string takes 1 byte and is still copied, while null
    // takes 0.
    return text ? std::strlen(text) + 1 : 0;
}

// The request block with copies of what the caller's record points at.
AsyncRequest* makeRequest(const char* name, unsigned int mode, const AUD_SOUND_CREATEINFO* exinfo,
    unsigned int streamBufferSize, unsigned int streamBufferUnit)
{
    // One allocation holds the request and, behind it, the list, dlsname and encryptionkey in that
    // order. The ints come first so that string lengths cannot misalign them. With 4-byte ints, 3
    // entries, a 9-character dlsname and no key add 12 + 10 + 0 = 22 bytes.
    const size_t list = exinfo && exinfo->inclusionlist && exinfo->inclusionlistnum > 0
        ? sizeof(int) * static_cast<size_t>(exinfo->inclusionlistnum)
        : 0;
    const size_t dls = exinfo ? stringBytes(exinfo->dlsname) : 0;
    const size_t key = exinfo ? stringBytes(exinfo->encryptionkey) : 0;
    void* memory = AUD_Calloc(sizeof(AsyncRequest) + list + dls + key);
    if (!memory)
        return nullptr;
    AsyncRequest* request = new (memory) AsyncRequest();
    // For memory modes name is the data itself and just the pointer is kept, so the caller's block
    // must stay valid until the worker has read it.
    if (mode & (MODE_OPENMEMORY | SOUND_OPENMEMORY_POINT))
        request->memory = name;
    else if (name && (mode & SOUND_UNICODE)) {
        const AUD_WCHAR* wide = reinterpret_cast<const AUD_WCHAR*>(name);
        AUD_WCHAR* copy = reinterpret_cast<AUD_WCHAR*>(request->name);
        // Counted in wide characters, not bytes, with one slot left for the terminator; longer
        // names are cut.
        const int limit = AsyncRequest::NAME_BYTES / static_cast<int>(sizeof(AUD_WCHAR)) - 1;
        for (int i = 0; i < limit && wide[i]; i++)
            copy[i] = wide[i];
    } else if (name)
        AUD_strncpy(request->name, name, 1024);
    request->streamBufferSize = streamBufferSize;
    request->streamBufferUnit = streamBufferUnit;
    request->result = AUD_OK;
    if (exinfo) {
        // A shallow copy: the pointers to the list and strings are redirected below, while others
        // such as userdata remain the caller's.
        request->exinfo = *exinfo;
        request->exinfoGiven = true;
        char* extra = static_cast<char*>(memory) + sizeof(AsyncRequest);
        if (list) {
            std::memcpy(extra, exinfo->inclusionlist, list);
            request->exinfo.inclusionlist = reinterpret_cast<int*>(extra);
            extra += list;
        }
        if (dls) {
            std::memcpy(extra, exinfo->dlsname, dls);
            request->exinfo.dlsname = extra;
            extra += dls;
        }
        if (key) {
            std::memcpy(extra, exinfo->encryptionkey, key);
            request->exinfo.encryptionkey = extra;
        }
    }
    return request;
}

}  // namespace

// Makes a worker the first time its index is asked for and returns the same one until shutDown
// empties the table.
AUD_RESULT AsyncThread::getAsyncThread(int index, AsyncThread** worker)
{
    // Indices past the table are refused rather than folded onto a worker.
    if (index < 0 || index >= MAX_WORKERS || !worker)
        return AUD_ERR_INVALID_PARAM;
    if (!s_workers[index]) {
        void* memory = AUD_CallocType(sizeof(AsyncThread), MEMORY_TYPE_WORKER);
        if (!memory)
            return AUD_ERR_MEMORY;
        AsyncThread* made = new (memory) AsyncThread();
        made->mIndex = index;
        made->mRequestHead.owner = nullptr;
        AUD_RESULT r = AUD_OS_CriticalSection_Create(&made->mRequestLock, false);
        char name[256];
        std::snprintf(name, sizeof(name), "AUD nonblocking thread (%d)", index);
        if (r == AUD_OK)
            r = made->initThread(name, nullptr, made, WORKER_PRIORITY, nullptr, WORKER_STACK, true, 0, made);
        if (r != AUD_OK) {
            // The failed worker was not yet in the table, so a later call with this index tries
            // again.
            made->release();
            return r;
        }
        // Until this is set, threadFunc returns without touching the list.
        made->mActive = true;
        s_workers[index] = made;
        setStreamSeekQueue(queueSeek);
        setStreamSwitchQueue(queueSwitch);
        Global::get()->mShutdownNonBlocking = &AsyncThread::shutDown;
    }
    *worker = s_workers[index];
    return AUD_OK;
}

AUD_RESULT AsyncThread::queue(AsyncRequest* request, SoundI* sound)
{
    // Remembered so that later seeks and switches go to the worker that ran the open.
    request->worker = this;
    AUD_OS_CriticalSection_Enter(mRequestLock);
    request->node.owner = sound;
    // Before the head means the tail of the ring; threadFunc takes from the front, so requests run
    // in the order queued.
    request->node.addBefore(&mRequestHead);
    AUD_OS_CriticalSection_Leave(mRequestLock);
    return wakeupThread();
}

AUD_RESULT AsyncThread::runSeek(Stream* stream, AsyncRequest* request)
{
    // Only once the stream service has seen the request does it stop
    // refilling; a stream that finished meanwhile needs no seek.
    while (!stream->hasStatus(SOUND_STATUS_FINISHED | SOUND_STATUS_SEEKWAIT))
        AUD_OS_Time_Sleep(SEEK_POLL_MS);
    ChannelStream* channel = stream->mStreamChannel;
    if (stream->hasStatus(SOUND_STATUS_FINISHED) || !channel)
        return AUD_OK;
    // Passing true performs the seek here; false would make a non-blocking stream queue it again.
    const AUD_RESULT result = channel->setPositionEx(request->seekPosition, request->seekUnit, true);
    if (result == AUD_ERR_INVALID_HANDLE)
        return AUD_OK;  // stopped meanwhile
    if (result == AUD_OK)
        channel->endQueuedSeek();
    return result;
}

// Handles at most one request per call. The lock covers just the list, so others can queue while a
// slow open or seek runs.
AUD_RESULT AsyncThread::threadFunc()
{
    if (!mActive)
        return AUD_OK;
    AUD_OS_CriticalSection_Enter(mRequestLock);
    AsyncRequest* request = nullptr;
    if (!mRequestHead.isEmpty()) {
        LinkedListNode* node = mRequestHead.next;
        // The node is embedded in the request, so subtracting its offset gives the block: a node
        // at 0x1010 with offset 0x10 belongs to the request at 0x1000.
        request = reinterpret_cast<AsyncRequest*>(reinterpret_cast<char*>(node) - offsetof(AsyncRequest, node));
        node->removeNode();
        mBusy = true;
    }
    AUD_OS_CriticalSection_Leave(mRequestLock);
    if (!request)
        return AUD_OK;

    SoundI* sound = static_cast<SoundI*>(request->node.owner);
    AUD_RESULT result = AUD_OK;
    if (sound->hasStatus(SOUND_STATUS_RELEASING) && sound->openState() == AUD_OPENSTATE_LOADING)
        result = AUD_ERR_FILE_EOF;  // released while queued: nothing to open for
    else if (sound->openState() == AUD_OPENSTATE_LOADING) {
        // Must match the test in makeRequest, which stored either the pointer or a copy of the
        // name.
        const char* name = (sound->mMode & (MODE_OPENMEMORY | SOUND_OPENMEMORY_POINT))
            ? static_cast<const char*>(request->memory)
            : request->name;
        // Hands in the placeholder, the object the caller already holds, as the one to open into.
        SoundI* filled = sound;
        result = request->system->createSoundInternal(name, sound->mMode, request->streamBufferSize,
            request->streamBufferUnit, request->exinfoGiven ? &request->exinfo : nullptr, nullptr, true, &filled);
    } else if (sound->openState() == AUD_OPENSTATE_SETPOSITION)
        result = runSeek(static_cast<Stream*>(sound), request);
    else if (sound->openState() == AUD_OPENSTATE_SEEKING)
        result = runSwitch(static_cast<Stream*>(sound));
    request->result = result;
    sound->recordResult(result);
    // Set before the new state is published and cleared after the callback, so a thread that sees
    // READY can tell the worker still uses the sound.
    sound->setStatus(SOUND_STATUS_BUSY);
    sound->setOpenState(result != AUD_OK ? AUD_OPENSTATE_ERROR : AUD_OPENSTATE_READY);
    if (sound->mParent)
        sound->mParent->setOpenState(sound->openState());
    // A shared stream's container waited with it.
    SoundI* container = sound->isStream() ? static_cast<Stream*>(sound)->mContainer : nullptr;
    if (container && container != sound) {
        container->recordResult(result);
        container->setOpenState(sound->openState());
    }
    mBusy = false;
    // Runs on the worker thread with the final state already visible. The block is reused, so the
    // callback also fires after queued seeks and switches.
    if (request->exinfoGiven && request->exinfo.nonblockcallback) {
        sound->mUserData = request->exinfo.userdata;
        request->exinfo.nonblockcallback(sound, result);
    }
    sound->clearStatus(SOUND_STATUS_BUSY);
    return AUD_OK;
}

AUD_RESULT AsyncThread::release()
{
    mActive = false;
    // The thread is closed before the lock it takes is freed. The object was built in
    // AUD_CallocType memory, hence the explicit destructor call; the pointer is dead afterwards.
    closeThread();
    if (mRequestLock)
        AUD_OS_CriticalSection_Free(mRequestLock, false);
    mRequestLock = nullptr;
    this->~AsyncThread();
    AUD_Free(this);
    return AUD_OK;
}

AUD_RESULT AsyncThread::shutDown()
{
    AUD_OS_CRITICALSECTION* lock = Global::get()->mAsyncLock;
    if (!lock)
        return AUD_OK;
    AUD_OS_CriticalSection_Enter(lock);
    for (AsyncThread*& worker : s_workers) {
        if (worker)
            worker->release();
        // An emptied slot lets getAsyncThread build a fresh worker later.
        worker = nullptr;
    }
    AUD_OS_CriticalSection_Leave(lock);
    return AUD_OK;
}

}  // namespace AUD

namespace AUD {

// Returns with the sound still loading; the open's own result shows up later in its state. On a
// failure before queueing, *sound is left unwritten.
AUD_RESULT createSoundNonBlocking(SystemI* system, const char* name, unsigned int mode,
    const AUD_SOUND_CREATEINFO* exinfo, unsigned int streamBufferSize, unsigned int streamBufferUnit, SoundI** sound)
{
    SoundI* placeholder = nullptr;
    if (mode & SOUND_CREATESTREAM) {
        void* memory = AUD_Calloc(sizeof(Stream));
        if (memory) {
            Stream* stream = new (memory) Stream();
            stream->mSystem = system->getSoundHost();
            placeholder = stream;
        }
    } else {
        // The real format is unknown until the worker opens the data, so the sample starts as mono
        // at 44100 Hz with the other fields zero.
        AUD_CODEC_WAVEFORMAT empty {};
        empty.channels = 1;
        empty.frequency = 44100;
        Sample* sample = nullptr;
        if (system->createSample(mode, &empty, &sample) == AUD_OK)
            placeholder = sample;
    }
    if (!placeholder)
        return AUD_ERR_MEMORY;
    placeholder->mMode = mode;
    placeholder->setOpenState(AUD_OPENSTATE_LOADING);
    AsyncRequest* request = makeRequest(name, mode, exinfo, streamBufferSize, streamBufferUnit);
    if (!request) {
        placeholder->release(true);
        return AUD_ERR_MEMORY;
    }
    request->system = system;
    placeholder->mNonBlocking = request;
    if (exinfo && exinfo->initialsoundgroup)
        placeholder->setSoundGroup(exinfo->initialsoundgroup);

    AsyncThread* worker = nullptr;
    // Without exinfo worker 0 is used; an out-of-range nonblockthreadid fails here.
    const AUD_RESULT result = AsyncThread::getAsyncThread(exinfo ? exinfo->nonblockthreadid : 0, &worker);
    if (result != AUD_OK) {
        // No worker will finish this open, so the state leaves LOADING before the release.
        placeholder->setOpenState(AUD_OPENSTATE_ERROR);
        placeholder->release(true);
        return result;
    }
    *sound = placeholder;
    return worker->queue(request, placeholder);
}

}  // namespace AUD
