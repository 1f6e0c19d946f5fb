#ifndef AUD_FILETHREAD_H
#define AUD_FILETHREAD_H

#include <atomic>

#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/core/aud_thread.h"

struct AUD_OS_CRITICALSECTION;

namespace AUD {

class File;

// Background filler of read-ahead files: every 10 ms it fills the blocks
// its files have asked for. One thread is shared by all files; network
// streams get one each.
class FileThread {
public:
    static AUD_RESULT getShared(FileThread** out);
    static AUD_RESULT createPrivate(FileThread** out);
    static void destroy(FileThread* thread);
    static void destroyAll();

    void addFile(File* file);
    void removeFile(File* file);
    bool isPrivate() const { return mPrivate; }

private:
    enum { KIND_SHARED = 5, KIND_PRIVATE = 3 };

    LinkedListNode mNode;  // in the library's list of file threads
    Thread mThread;
    std::atomic<bool> mStarted {false};
    LinkedListNode mFileHead;
    LinkedListNode* mNext = nullptr;  // the pass's next file, moved by removeFile
    AUD_OS_CRITICALSECTION* mLock = nullptr;
    int mKind = KIND_SHARED;
    bool mPrivate = false;

    static AUD_RESULT create(int kind, bool isPrivate, FileThread** out);
    static void pass(void* self);
    void stop();
};

}  // namespace AUD

#endif
