/*
 * Runs a repeated pass over a list of files and fills those whose flags ask for it. Creation
 * starts the thread and then links it into the global list; destruction unlinks it, stops it and
 * frees its memory last. The global file lock guards that list and the shared instance, while each
 * thread's own lock guards its files and the pass's cursor.
 */
#include "audio/core/aud_filethread.h"

#include <new>

#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

namespace {
FileThread* s_shared = nullptr;  // guarded by the global file lock

class ScopedLock {
public:
    explicit ScopedLock(AUD_OS_CRITICALSECTION* cs) : mCs(cs)
    {
        if (mCs)
            AUD_OS_CriticalSection_Enter(mCs);
    }
    ~ScopedLock()
    {
        if (mCs)
            AUD_OS_CriticalSection_Leave(mCs);
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    AUD_OS_CRITICALSECTION* mCs;
};
}  // namespace

AUD_RESULT FileThread::create(int kind, bool isPrivate, FileThread** out)
{
    void* mem = AUD_Calloc(sizeof(FileThread));
    if (!mem)
        return AUD_ERR_MEMORY;
    // Zeroed memory is not enough: the constructor makes the list nodes point at themselves.
    // Placement new also calls for the explicit destructor before AUD_Free.
    FileThread* t = new (mem) FileThread;
    t->mNode.owner = t;
    t->mKind = kind;
    t->mPrivate = isPrivate;
    AUD_RESULT r = AUD_OS_CriticalSection_Create(&t->mLock, false);
    if (r == AUD_OK)
        r = t->mThread.initThread("AUD file thread", pass, t, 1, nullptr, 8192, false, 10, nullptr);
    if (r != AUD_OK) {
        if (t->mLock)
            AUD_OS_CriticalSection_Free(t->mLock, false);
        t->~FileThread();
        AUD_Free(mem);
        return r;
    }
    // The new thread may already be calling pass, which returns at once until this is set.
    t->mStarted.store(true, std::memory_order_release);
    ScopedLock lock(Global::get()->fileLock());
    t->mNode.addBefore(&Global::get()->mFileThreadHead);
    *out = t;
    return AUD_OK;
}

AUD_RESULT FileThread::getShared(FileThread** out)
{
    // Held across create so that two callers cannot both make the shared thread. create enters the
    // same lock again, so it has to be re-entrant.
    ScopedLock lock(Global::get()->fileLock());
    if (!s_shared) {
        AUD_RESULT r = create(KIND_SHARED, false, &s_shared);
        if (r != AUD_OK)
            return r;
    }
    *out = s_shared;
    return AUD_OK;
}

AUD_RESULT FileThread::createPrivate(FileThread** out)
{
    return create(KIND_PRIVATE, true, out);
}

void FileThread::stop()
{
    mStarted.store(false, std::memory_order_release);
    mThread.closeThread();
    // Freed after closeThread because pass enters this lock.
    AUD_OS_CriticalSection_Free(mLock, false);
    mLock = nullptr;
}

void FileThread::destroy(FileThread* thread)
{
    {
        ScopedLock lock(Global::get()->fileLock());
        thread->mNode.removeNode();
        if (thread == s_shared)
            s_shared = nullptr;
    }
    thread->stop();
    thread->~FileThread();
    AUD_Free(thread);
}

void FileThread::destroyAll()
{
    LinkedListNode& head = Global::get()->mFileThreadHead;
    while (!head.isEmpty())
        destroy(static_cast<FileThread*>(head.next->owner));
}

void FileThread::addFile(File* file)
{
    ScopedLock lock(mLock);
    file->mNode.addBefore(&mFileHead);
}

void FileThread::removeFile(File* file)
{
    ScopedLock lock(mLock);
    // removeNode leaves the node pointing at itself, so a pass continuing from it would never
    // reach the list head. With files A, B, C and B due next, removing B makes C next.
    if (mNext == &file->mNode)
        mNext = file->mNode.next;
    file->mNode.removeNode();
}

void FileThread::pass(void* self)
{
    FileThread* t = static_cast<FileThread*>(self);
    if (!t->mStarted.load(std::memory_order_acquire))
        return;
    ScopedLock lock(t->mLock);
    for (LinkedListNode* n = t->mFileHead.next; n != &t->mFileHead; n = t->mNext) {
        // Saved before the lock is released, so removeFile can correct it while fillBuffer runs.
        t->mNext = n->next;
        File* file = static_cast<File*>(n->owner);
        if (file->getFlags() & File::FLAG_FILLREQUESTED) {
            // The list lock is not held while a block is read.
            AUD_OS_CriticalSection_Leave(t->mLock);
            file->fillBuffer(true);
            AUD_OS_CriticalSection_Enter(t->mLock);
        }
    }
    t->mNext = nullptr;
}

}  // namespace AUD
