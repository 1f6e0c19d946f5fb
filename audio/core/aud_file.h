#ifndef AUD_FILE_H
#define AUD_FILE_H

#include <atomic>
#include <cstdint>

#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/core/aud_memoryreporter.h"

namespace AUD {

class FileThread;
class Metadata;
class SystemI;

// Buffered reading of sound data from any source. Reads of any size become
// block-aligned transfers; in read-ahead mode the buffer is a two-block ring
// that a file thread keeps filled. Subclasses supply the source.
//
// Reader and file thread hand blocks over through the flags word and the
// pending-fill counter (release on hand-over, acquire on pick-up): the
// reader never touches the half being filled, the file thread only the half
// at the fill offset.
class File : public MemoryReporter {
public:
    enum Flags : unsigned int {
        FLAG_SEEKABLE = 0x1,
        FLAG_KEEPNAME = 0x2,
        FLAG_WIDENAME = 0x4,
        FLAG_BIGENDIAN = 0x8,
        FLAG_FILLING = 0x10,
        FLAG_WAITING = 0x20,
        FLAG_FILLREQUESTED = 0x80,
        FLAG_FILLEDFIRST = 0x100,
        FLAG_FILLEDSECOND = 0x200,
        FLAG_ALTKEY = 0x400,
        FLAG_BORROWEDBUFFER = 0x800
    };
    enum Kind { KIND_USER = 0, KIND_MEMORY = 1, KIND_NETWORK = 3, KIND_DISK = 5 };
    static const unsigned int LENGTH_UNKNOWN = 0xFFFFFFFFu;

    File();
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void init(SystemI* system, unsigned int length, unsigned int blockSize);
    AUD_RESULT open(const void* name, unsigned int length, int wide, const char* key);
    AUD_RESULT close();
    void cancel();
    AUD_RESULT read(void* buffer, unsigned int size, unsigned int count, unsigned int* itemsRead);
    AUD_RESULT seek(int offset, int mode);
    AUD_RESULT tell(unsigned int* position) const;
    void setStartOffset(unsigned int offset);
    AUD_RESULT getStartOffset(unsigned int* offset) const;
    AUD_RESULT getName(char** name);
    void setName(const char* name);
    AUD_RESULT enableReadAhead(unsigned int size, void* borrowed);
    // Reads during opening go through the opener's temporary buffer (at
    // least one block); enableReadAhead copies it into a buffer of its own.
    void useBorrowedBuffer(void* buffer);

    AUD_RESULT getByte(unsigned char* value);
    AUD_RESULT getByteAsShort(unsigned short* value);
    AUD_RESULT getByteAsInt(unsigned int* value);
    AUD_RESULT getSignedByte(signed char* value);
    AUD_RESULT getSignedByteAsInt(int* value);
    AUD_RESULT getWord(unsigned short* value);
    AUD_RESULT getWordAsInt(unsigned int* value);
    AUD_RESULT getSignedWordAsInt(int* value);
    AUD_RESULT getDword(unsigned int* value);
    AUD_RESULT getSignedDword(int* value);

    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;
    virtual AUD_RESULT getTags(Metadata** tags);
    virtual AUD_RESULT getSize(unsigned int* size);

    unsigned int getFlags() const { return mFlags.load(std::memory_order_acquire); }
    void setFlags(unsigned int bits) { mFlags.fetch_or(bits, std::memory_order_acq_rel); }
    void clearFlags(unsigned int bits) { mFlags.fetch_and(~bits, std::memory_order_acq_rel); }
    int getKind() const { return mKind; }
    void setKind(int kind) { mKind = kind; }
    unsigned int getLength() const { return mLength.load(std::memory_order_acquire); }
    unsigned int getBlockSize() const { return mBlockSize; }
    unsigned int getBufferSize() const { return mBufferSize; }
    int getFillPercent() const { return mFillPercent.load(std::memory_order_relaxed); }
    // What the last block fill met: a source error stays until the file reopens.
    AUD_RESULT getLastFillResult() const { return mLastFillResult.load(std::memory_order_acquire); }
    SystemI* getSystem() const { return mSystem; }
    // Reads on this thread skip the disk-busy lock (the system's own thread).
    void setOwnerThread(uintptr_t id) { mOwnerThread = id; }

    // One file-thread pass over this file: fills the requested block.
    AUD_RESULT fillBuffer(bool fromFileThread);
    // Whether reading `bytes` more now would wait for the file thread: the
    // half being filled is still in flight and the ready data falls short.
    bool readWouldWait(unsigned int bytes) const;
    // A station has ended (hung up) and the ring holds every byte from the
    // read position to its end: no read needs the file thread any more.
    bool fetchedToEnd() const;

    // Stops every file thread and frees the shared OS services.
    static void shutDown();

    LinkedListNode mNode;  // membership in a file thread's list

protected:
    virtual AUD_RESULT doOpen(const void* name, unsigned int* sourceSize) = 0;
    virtual AUD_RESULT doClose() = 0;
    virtual AUD_RESULT doRead(void* buffer, unsigned int size, unsigned int* bytesRead) = 0;
    virtual AUD_RESULT doSeek(unsigned int position) = 0;
    virtual AUD_RESULT doCancel() { return AUD_OK; }
    virtual AUD_RESULT doReadAsync(FileReadRequest* request);

    bool isWideName() const { return (getFlags() & FLAG_WIDENAME) != 0; }
    bool isCancelled() const { return mCancel.load(std::memory_order_acquire); }

    void* mUserData = nullptr;
    void* mHandle = nullptr;
    unsigned int sourceSize() const { return mSourceSize.load(std::memory_order_acquire); }
    uintptr_t mOwnerThread = 0;

private:
    std::atomic<unsigned int> mLength {0};
    std::atomic<unsigned int> mInitialLength {0};
    std::atomic<unsigned int> mSourceSize {0};
    int mKind = KIND_USER;
    char mName[256] = {0};
    unsigned char mKey[32] = {0};
    int mKeyLength = 0;
    int mKeyPosition = 0;
    unsigned int mBufferOffset = 0;
    unsigned int mBufferSize = 0;
    std::atomic<unsigned int> mValidPrefix {0};
    unsigned int mBlockSize = 0;
    std::atomic<unsigned int> mFillOffset {0};
    std::atomic<unsigned int> mPosition {0};
    unsigned int mBufferedEnd = 0;
    std::atomic<unsigned int> mFetchPosition {0};
    unsigned int mStartOffset = 0;
    std::atomic<int> mFillPercent {0};
    std::atomic<AUD_RESULT> mLastFillResult {AUD_OK};
    FileThread* mFileThread = nullptr;
    std::atomic<int> mPendingFills {0};
    std::atomic<bool> mCancel {false};
    std::atomic<unsigned int> mFlags {FLAG_SEEKABLE | FLAG_KEEPNAME};
    SystemI* mSystem = nullptr;
    FileReadRequest mRequest;
    std::atomic<unsigned int> mFillProgress {0};
    unsigned char* mBuffer = nullptr;
    void* mOwnedBuffer = nullptr;
    // A source that only reads forward (the network) keeps what it has
    // delivered from its start while the codecs probe it, so that their
    // seeks back are served from memory; seeks forward read on.
    bool mReplayOn = false;
    bool mRecording = false;
    unsigned char* mReplay = nullptr;
    unsigned int mReplayLength = 0;
    unsigned int mReplayCapacity = 0;
    unsigned int mSourceAt = 0;

    bool readAheadMode() const { return mBufferSize != mBlockSize; }
    bool canReposition() const { return (getFlags() & FLAG_SEEKABLE) || mReplayOn; }
    bool replayReaches(unsigned int target) const;
    AUD_RESULT replayTransfer(unsigned int offset, unsigned int size, unsigned char* dest);
    AUD_RESULT readSource(unsigned char* dest, unsigned int size, unsigned int* got);
    void freeReplay();
    bool lengthUnknown() const { return getLength() == LENGTH_UNKNOWN; }
    uint64_t endPosition() const { return uint64_t(mStartOffset) + getLength(); }
    AUD_RESULT checkBuffer();
    AUD_RESULT syncFill(int blocksAhead);
    AUD_RESULT resyncBuffer();
    AUD_RESULT attachFileThread();
    AUD_RESULT transfer(unsigned int offset, unsigned int size, void* dest, bool wait);
    AUD_RESULT directRead(unsigned char* dest, unsigned int remaining, unsigned int* got);
    void copyFromBuffer(unsigned char* dest, unsigned int remaining, unsigned int* got);
    void requestFill();
    void waitForFills() const;
    void updateFillPercent();
    void descramble(unsigned char* data, unsigned int bytes);
    void storeName(const void* name);
    void freeBuffer();
};

}  // namespace AUD

#endif
