/*
 * Serves reads and seeks on a byte source through a buffer of one block or, with read-ahead on, a
 * ring of two. read loops over blocks: checkBuffer sees that the block at the read position is
 * filled, on the caller's thread or by queueing a fill for the file thread, and copyFromBuffer
 * takes the bytes out; large reads may bypass the buffer. Both ways fetch through transfer and the
 * single mRequest, so one transfer runs at a time. Reader and file thread share the positions,
 * flags and mPendingFills. init comes before open, and close drains pending fills before it frees
 * the buffer.
 */
#include "audio/core/aud_file.h"

#include <cstring>

#include "audio/core/aud_filethread.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_string.h"
#include "audio/platform/aud_os_misc.h"
#include "audio/platform/aud_os_net.h"

namespace AUD {

namespace {
const unsigned int WAIT_MS = 10;
// A fill ends soon after a cancel; whoever waits for it (a close on the
// caller's thread) looks again often.
const unsigned int FILL_WAIT_MS = 1;
const unsigned int MIN_READAHEAD_BLOCK = 2048;
// What a forward-only source keeps of its start for the codecs' probing,
// and how far ahead of what it has fetched a seek may send it.
const unsigned int REPLAY_FIRST = 65536;
const unsigned int REPLAY_LIMIT = 1u << 20;
const unsigned int REPLAY_SKIP_LIMIT = 1u << 20;

// Mirrors the bit order of a byte by swapping halves, then pairs, then neighbours: 0x01 becomes
// 0x10, 0x40 and at last 0x80. Applying it twice gives the byte back.
unsigned char reverseBits(unsigned char b)
{
    b = static_cast<unsigned char>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<unsigned char>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<unsigned char>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

void swapItems(unsigned char* data, unsigned int bytes, unsigned int size)
{
    for (unsigned int i = 0; i + size <= bytes; i += size)
        for (unsigned int a = 0, b = size - 1; a < b; ++a, --b) {
            unsigned char t = data[i + a];
            data[i + a] = data[i + b];
            data[i + b] = t;
        }
}
}  // namespace

File::File()
{
    mNode.owner = this;
}

File::~File() = default;

// Puts the buffer, position and request fields into their starting state without freeing anything,
// so it must not run on a file that still owns a buffer. A block size of 0 makes reads go straight
// to the source.
void File::init(SystemI* system, unsigned int length, unsigned int blockSize)
{
    mSystem = system;
    mLength = mInitialLength = mSourceSize = length;
    mBlockSize = blockSize;
    mBufferSize = 0;
    mBufferOffset = mBufferedEnd = mStartOffset = 0;
    mPosition = mFetchPosition = mFillOffset = mValidPrefix = mFillProgress = 0;
    mFillPercent = 0;
    mLastFillResult = AUD_OK;
    mPendingFills = 0;
    mCancel = false;
    mName[0] = 0;
    memset(mKey, 0, sizeof(mKey));
    mKeyLength = mKeyPosition = 0;
    mRequest.handle = nullptr;
    mRequest.offset = mRequest.sizebytes = 0;
    mRequest.priority = 0;
    mRequest.buffer = nullptr;
    mRequest.bytesread = 0;
    mRequest.result = AUD_OK;
    mBuffer = nullptr;
    mOwnedBuffer = nullptr;
    mFileThread = nullptr;
}

AUD_RESULT File::open(const void* name, unsigned int length, int wide, const char* key)
{
    clearFlags(FLAG_BIGENDIAN | FLAG_WAITING);
    mStartOffset = mBufferedEnd = mBufferOffset = 0;
    mPosition = mFetchPosition = mFillOffset = mValidPrefix = mFillProgress = 0;
    mLastFillResult = AUD_OK;
    mKeyLength = mKeyPosition = 0;
    mLength = mSourceSize = length;
    if (wide == 1)
        setFlags(FLAG_WIDENAME);
    else
        clearFlags(FLAG_WIDENAME);
    if (key) {
        int n = AUD_strlen(key);
        mKeyLength = n < 32 ? n : 32;
        memset(mKey, 0, sizeof(mKey));
        memcpy(mKey, key, static_cast<size_t>(mKeyLength));
    }

    mBufferSize = mBlockSize;
    if (mBlockSize && !mBuffer) {
        mOwnedBuffer = AUD_CallocType(mBlockSize, AUD_MEMORY_STREAM_FILE);
        if (!mOwnedBuffer)
            return AUD_ERR_MEMORY;
        mBuffer = static_cast<unsigned char*>(mOwnedBuffer);
    }

    unsigned int size = length;
    AUD_RESULT r = doOpen(name, &size);
    if (r != AUD_OK) {
        freeBuffer();
        return r;
    }
    mSourceSize = size;
    freeReplay();
    mReplayOn = mRecording = getKind() == KIND_NETWORK && mBlockSize > 0;
    mSourceAt = 0;
    if (name && (getFlags() & FLAG_KEEPNAME))
        storeName(name);
    if (getLength() == 0)
        mLength = size;
    mInitialLength = getLength();
    return AUD_OK;
}

void File::storeName(const void* name)
{
    if (getFlags() & FLAG_WIDENAME) {
        AUD_WCHAR wide[129];
        AUD_strncpyW(wide, static_cast<const AUD_WCHAR*>(name), 128);
        wide[128] = 0;
        AUD_strncpy(mName, AUD_narrowInPlace(wide), sizeof(mName));
    } else
        AUD_strncpy(mName, static_cast<const char*>(name), sizeof(mName));
    mName[sizeof(mName) - 1] = 0;
}

void File::freeBuffer()
{
    AUD_Free(mOwnedBuffer);
    mOwnedBuffer = nullptr;
    mBuffer = nullptr;
}

// Polls until the file thread has handed back every queued fill; the acquire load pairs with the
// decrement at the end of fillBuffer and makes the block's bytes visible here. Must not run on the
// file thread, which would wait for itself.
void File::waitForFills() const
{
    while (mPendingFills.load(std::memory_order_acquire) > 0)
        AUD_OS_Time_Sleep(FILL_WAIT_MS);
}

// The order matters: the cancel cuts short what can be cut, then queued fills and a host's
// unanswered request are waited out, then the file leaves its thread, and only then are the source
// closed and the buffers freed. Freeing earlier would let a late transfer write into released
// memory.
AUD_RESULT File::close()
{
    cancel();
    if ((getFlags() & FLAG_FILLING) || mPendingFills.load(std::memory_order_acquire) > 0)
        waitForFills();
    // A host may still write into the buffer until it answers the request.
    while (mRequest.result.load(std::memory_order_acquire) == AUD_ERR_NOTREADY)
        AUD_OS_Time_Sleep(FILL_WAIT_MS);
    if (mFileThread) {
        mFileThread->removeFile(this);
        if (mFileThread->isPrivate())
            FileThread::destroy(mFileThread);
        mFileThread = nullptr;
    }
    AUD_RESULT r = doClose();
    freeBuffer();
    freeReplay();
    mReplayOn = mRecording = false;
    return r;
}

void File::freeReplay()
{
    AUD_Free(mReplay);
    mReplay = nullptr;
    mReplayLength = mReplayCapacity = 0;
}

// Judges by the start of the block, since a buffered read fetches from there. With blocks of 2048,
// target 5000 begins at 4096: it is reachable if more than 4096 bytes were kept, or if the source
// has not passed 4096 and stands at most REPLAY_SKIP_LIMIT before the target.
bool File::replayReaches(unsigned int target) const
{
    const unsigned int block = mBlockSize ? mBlockSize : 1;
    const unsigned int start = target - target % block;
    if (start < mReplayLength)
        return true;
    return start >= mSourceAt && target - mSourceAt <= REPLAY_SKIP_LIMIT;
}

// One read of the source at its own position, kept while recording.
AUD_RESULT File::readSource(unsigned char* dest, unsigned int size, unsigned int* got)
{
    unsigned int n = 0;
    const AUD_RESULT r = doRead(dest, size, &n);
    // The kept copy must be one unbroken run from offset 0, so bytes join it only when the source
    // stands exactly at its end. Passing the limit ends the recording but leaves the earlier bytes
    // usable.
    if (mRecording && n && mSourceAt == mReplayLength) {
        const unsigned int need = mReplayLength + n;
        if (need > REPLAY_LIMIT)
            mRecording = false;
        else {
            if (need > mReplayCapacity) {
                unsigned int capacity = mReplayCapacity ? mReplayCapacity : REPLAY_FIRST;
                while (capacity < need)
                    capacity *= 2;
                void* grown = AUD_Realloc(mReplay, capacity);
                if (grown) {
                    mReplay = static_cast<unsigned char*>(grown);
                    mReplayCapacity = capacity;
                }
            }
            if (need <= mReplayCapacity) {
                memcpy(mReplay + mReplayLength, dest, n);
                mReplayLength = need;
            } else
                mRecording = false;
        }
    }
    mSourceAt += n;
    *got = n;
    return r;
}

// Source offsets of a forward-only source: what was kept comes from memory,
// the rest from the source, skipping ahead to the offset when it lies beyond.
AUD_RESULT File::replayTransfer(unsigned int offset, unsigned int size, unsigned char* dest)
{
    unsigned int got = 0;
    AUD_RESULT r = AUD_OK;
    // A request may straddle both parts: with 10000 bytes kept, 4096 bytes at offset 8192 give
    // 1808 from memory and the other 2288 from the source.
    if (offset < mReplayLength) {
        got = mReplayLength - offset < size ? mReplayLength - offset : size;
        memcpy(dest, mReplay + offset, got);
    } else if (!mRecording && mReplay)
        freeReplay();  // the reader has moved past what was kept
    const unsigned int at = offset + got;
    if (got < size) {
        if (at < mSourceAt)
            r = AUD_ERR_FILE_COULDNOTSEEK;
        // Skipped bytes land in the still unfilled part of dest and are overwritten by later
        // reads; got does not count them. Zero bytes with AUD_OK is taken as the end, as the loop
        // would otherwise never finish.
        while (r == AUD_OK && mSourceAt < at) {
            const unsigned int skip = at - mSourceAt < size - got ? at - mSourceAt : size - got;
            unsigned int n = 0;
            r = readSource(dest + got, skip, &n);
            if (r == AUD_OK && n == 0)
                r = AUD_ERR_FILE_EOF;
        }
        if (r == AUD_OK) {
            unsigned int n = 0;
            r = readSource(dest + got, size - got, &n);
            got += n;
        }
    }
    mRequest.bytesread.store(got, std::memory_order_relaxed);
    mRequest.result.store(r, std::memory_order_release);
    return r;
}

bool File::fetchedToEnd() const
{
    if (getKind() != KIND_NETWORK || !readAheadMode() ||
        mLastFillResult.load(std::memory_order_acquire) != AUD_ERR_FILE_EOF || lengthUnknown())
        return false;
    const unsigned int fetched = mFetchPosition.load();
    const unsigned int position = mPosition.load();
    if (fetched < endPosition() || position > fetched || fetched == 0)
        return false;
    // The ring holds the last two blocks fetched.
    const unsigned int lastBlock = (fetched - 1) - (fetched - 1) % mBlockSize;
    // With blocks of 4096 and 10000 bytes fetched the last block starts at 8192, so a position
    // from 4096 on is still in the ring. The 64-bit sum cannot wrap.
    return uint64_t(position) + mBlockSize >= lastBlock;
}

// Tells whether a read of this many bytes would reach into the block the file thread is still
// fetching. mBufferedEnd already counts that block: at 12288 with blocks of 4096, only bytes below
// 8192 are there, so at position 6000 a read of 2000 goes through and one of 3000 waits.
bool File::readWouldWait(unsigned int bytes) const
{
    if (!readAheadMode() || mPendingFills.load(std::memory_order_acquire) == 0 || fetchedToEnd())
        return false;
    // The block in flight is the last one asked for.
    const unsigned int ready = mBufferedEnd - mBlockSize;
    const unsigned int position = mPosition.load();
    return position >= ready || ready - position < bytes;
}

void File::useBorrowedBuffer(void* buffer)
{
    mBuffer = static_cast<unsigned char*>(buffer);
    setFlags(FLAG_BORROWEDBUFFER);
}

void File::cancel()
{
    mCancel.store(true, std::memory_order_release);
    doCancel();
}

AUD_RESULT File::doReadAsync(FileReadRequest* request)
{
    unsigned int got = 0;
    AUD_RESULT r = doRead(request->buffer, request->sizebytes, &got);
    request->bytesread.store(got, std::memory_order_relaxed);
    request->result.store(r, std::memory_order_release);
    return r;
}

AUD_RESULT File::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, 0x100, mBufferSize);
    return AUD_OK;
}

AUD_RESULT File::getTags(Metadata**)
{
    return AUD_ERR_TAGNOTFOUND;
}

AUD_RESULT File::getSize(unsigned int* size)
{
    if (!size)
        return AUD_ERR_INVALID_PARAM;
    *size = getLength();
    return AUD_OK;
}

AUD_RESULT File::tell(unsigned int* position) const
{
    if (!position)
        return AUD_ERR_INVALID_PARAM;
    *position = mPosition - mStartOffset;
    return AUD_OK;
}

// Works from mInitialLength, not the current length, so repeated calls do not shrink the file step
// by step. With a source of 1500 bytes and an initial length of 1000, offset 300 leaves 1000,
// offset 800 cuts it to 700 and offset 2000 gives 0.
void File::setStartOffset(unsigned int offset)
{
    mStartOffset = offset;
    unsigned int initial = mInitialLength;
    unsigned int source = sourceSize();
    uint64_t wanted = uint64_t(offset) + initial;
    if (initial != LENGTH_UNKNOWN && source < wanted)
        mLength = source > offset ? source - offset : 0;
    else
        mLength = initial;
}

AUD_RESULT File::getStartOffset(unsigned int* offset) const
{
    if (!offset)
        return AUD_ERR_INVALID_PARAM;
    *offset = mStartOffset;
    return AUD_OK;
}

AUD_RESULT File::getName(char** name)
{
    if (!name)
        return AUD_ERR_INVALID_PARAM;
    *name = mName;
    return AUD_OK;
}

void File::setName(const char* name)
{
    AUD_strncpy(mName, name ? name : "", sizeof(mName));
    mName[sizeof(mName) - 1] = 0;
}

AUD_RESULT File::seek(int offset, int mode)
{
    if (mode < 0 || mode > 2)
        return AUD_ERR_INVALID_PARAM;
    mCancel.store(false, std::memory_order_release);
    unsigned int base = mode == 0 ? mStartOffset : mode == 1 ? mPosition.load() : mStartOffset + getLength();
    unsigned int target = base + static_cast<unsigned int>(offset);
    if (target > endPosition())
        target = offset < 0 ? 0 : static_cast<unsigned int>(endPosition());

    if (!(getFlags() & FLAG_SEEKABLE)) {
        // Only the window the buffer still covers can be reached, or what a
        // forward-only source kept and what lies ahead of it.
        bool allowed;
        // Before the first fill only the first block counts as reachable; later it is the block in
        // the buffer and the one after it. With blocks of 2048 and mBufferedEnd 4096 that means
        // 2048 to 6143.
        if (mBufferedEnd == 0)
            allowed = target < mBlockSize;
        else
            allowed = !readAheadMode() && mBufferedEnd >= mBlockSize && target >= mBufferedEnd - mBlockSize &&
                uint64_t(target) < uint64_t(mBufferedEnd) + mBlockSize;
        if (!allowed && !(mReplayOn && replayReaches(target)))
            return AUD_ERR_FILE_COULDNOTSEEK;
    }
    mPosition = target;
    if (mKeyLength)
        mKeyPosition = static_cast<int>(target % static_cast<unsigned int>(mKeyLength));
    if (mBufferSize) {
        mBufferOffset = target % mBufferSize;
        return AUD_OK;
    }
    return doSeek(target);
}

// Copies piece by piece until the request is met or an error stops it. A request that runs past
// the end is cut there and delivers what is left with AUD_ERR_FILE_EOF; one that starts beyond the
// end fails with AUD_ERR_FILE_BAD.
AUD_RESULT File::read(void* buffer, unsigned int size, unsigned int count, unsigned int* itemsRead)
{
    // A product that wraps would read less than asked and still report success.
    uint64_t bytes = uint64_t(size) * count;
    if (!buffer || bytes > 0x7FFFFFFFu)
        return AUD_ERR_INVALID_PARAM;
    unsigned int want = static_cast<unsigned int>(bytes);
    mCancel.store(false, std::memory_order_release);

    bool cut = false;
    uint64_t end = endPosition();
    if (uint64_t(mPosition) + want > end) {
        if (mPosition > end)
            return AUD_ERR_FILE_BAD;
        want = static_cast<unsigned int>(end - mPosition);
        cut = true;
    }

    unsigned char* dest = static_cast<unsigned char*>(buffer);
    unsigned int done = 0;
    AUD_RESULT result = AUD_OK;
    while (done < want) {
        unsigned int remaining = want - done;
        unsigned int got = 0;
        bool direct = mBlockSize == 0 ||
            (!readAheadMode() && remaining > mBlockSize && mBufferOffset == 0 && (getFlags() & FLAG_SEEKABLE));
        if (direct) {
            result = directRead(dest + done, remaining, &got);
            if (result != AUD_OK)
                break;
        } else {
            AUD_RESULT r = checkBuffer();
            // The end met during a fill does not stop the copy, because want has already been cut
            // to the known end. Without read-ahead and with the length still unknown there is no
            // such bound, so the end is passed on.
            if (r != AUD_OK && (r != AUD_ERR_FILE_EOF || (!readAheadMode() && lengthUnknown()))) {
                result = r;
                break;
            }
            copyFromBuffer(dest + done, remaining, &got);
        }
        done += got;
    }

    // Swapping comes before descrambling because the key runs over the bytes in their swapped
    // order; exchanging the steps would pair key bytes with the wrong data bytes.
    if ((getFlags() & FLAG_BIGENDIAN) && (size == 2 || size == 4))
        swapItems(dest, done, size);
    if (mKeyLength)
        descramble(dest, done);
    if (itemsRead)
        *itemsRead = size ? done / size : 0;
    if (result != AUD_OK)
        return result;
    return cut ? AUD_ERR_FILE_EOF : AUD_OK;
}

// Large reads go straight into the caller's buffer in whole blocks.
AUD_RESULT File::directRead(unsigned char* dest, unsigned int remaining, unsigned int* got)
{
    unsigned int bytes = remaining;
    if (mBlockSize) {
        if (mPosition != mBufferedEnd) {
            AUD_RESULT r = resyncBuffer();
            if (r != AUD_OK)
                return r;
        }
        bytes = remaining / mBlockSize * mBlockSize;
    }
    AUD_RESULT r = transfer(mBufferedEnd, bytes, dest, true);
    unsigned int moved = mRequest.bytesread.exchange(0);
    clearFlags(FLAG_FILLING);
    if (r != AUD_OK && r != AUD_ERR_FILE_EOF)
        return r;
    mFetchPosition = mBufferedEnd;
    mBufferedEnd += moved;
    if (r == AUD_ERR_FILE_EOF || moved == 0)
        return AUD_ERR_FILE_EOF;  // the next read transfers these bytes again
    mPosition += moved;
    *got = moved;
    return AUD_OK;
}

// Stops at the end of the block, since the following one may not be filled yet; read passes
// through checkBuffer before it copies on. After the last block of the buffer the offset returns
// to 0.
void File::copyFromBuffer(unsigned char* dest, unsigned int remaining, unsigned int* got)
{
    unsigned int inBlock = mBlockSize - mBufferOffset % mBlockSize;
    unsigned int n = remaining < inBlock ? remaining : inBlock;
    memcpy(dest, mBuffer + mBufferOffset, n);
    mBufferOffset += n;
    if (mBufferOffset >= mBufferSize)
        mBufferOffset = 0;
    mPosition += n;
    *got = n;
}

// Starts one transfer of the source; with `wait` polls until it completes
// or the file is cancelled. Returns the request's result (54 while pending).
AUD_RESULT File::transfer(unsigned int offset, unsigned int size, void* dest, bool wait)
{
    mRequest.handle = mHandle;
    mRequest.offset = offset;
    mRequest.sizebytes = size;
    mRequest.buffer = dest;
    mRequest.bytesread.store(0, std::memory_order_relaxed);
    mRequest.result.store(AUD_OK, std::memory_order_relaxed);
    if (mReplayOn)
        return replayTransfer(offset, size, static_cast<unsigned char*>(dest));
    doReadAsync(&mRequest);
    AUD_RESULT r = mRequest.result.load(std::memory_order_acquire);
    // A cancel leaves this loop with the request still unanswered, so the host may go on writing
    // into dest; close therefore waits for the answer separately.
    while (wait && r == AUD_ERR_NOTREADY && !isCancelled()) {
        AUD_OS_Time_Sleep(WAIT_MS);
        r = mRequest.result.load(std::memory_order_acquire);
    }
    return r;
}

// The key position carries over from call to call, so consecutive reads decode as one stream and
// seek must set it anew. The flag decides the order: byte 0x01 with key byte 0x01 gives 0x00 when
// the exclusive or comes first, and 0x81 when the bits are reversed first.
void File::descramble(unsigned char* data, unsigned int bytes)
{
    bool alternate = (getFlags() & FLAG_ALTKEY) != 0;
    for (unsigned int i = 0; i < bytes; ++i) {
        unsigned char k = mKey[mKeyPosition];
        data[i] = alternate ? reverseBits(static_cast<unsigned char>(data[i] ^ k)) : (reverseBits(data[i]) ^ k);
        if (++mKeyPosition >= mKeyLength)
            mKeyPosition = 0;
    }
}

void File::updateFillPercent()
{
    float ahead = static_cast<float>(int64_t(mFetchPosition.load()) - int64_t(mPosition.load()));
    int percent = static_cast<int>(ahead / static_cast<float>(mBufferSize) * 100.0f);
    mFillPercent.store(percent > 0 ? percent : 0, std::memory_order_relaxed);
}

// Queues one block for the file thread. mBufferedEnd moves on before any byte has arrived, so it
// includes the block in flight, while mFetchPosition marks where that block starts. The count is
// raised after both, because a file thread that sees it relies on them.
void File::requestFill()
{
    mFetchPosition = mBufferedEnd;
    mBufferedEnd += mBlockSize;
    mPendingFills.fetch_add(1, std::memory_order_release);
    setFlags(FLAG_FILLREQUESTED | FLAG_FILLING);
}

// Decides by the number of blocks ahead of the read position: 2 in a ring needs nothing, 1 lets
// the reader go on and in a ring queues the next block, and 0 or -1 fills on this thread. An
// earlier fill's error is returned again, except for an ejected disk or the end of the source.
AUD_RESULT File::checkBuffer()
{
    AUD_RESULT last = mLastFillResult.load(std::memory_order_acquire);
    if (last != AUD_OK && last != AUD_ERR_FILE_DISKEJECTED && last != AUD_ERR_FILE_EOF)
        return last;

    int blocksAhead = -1;
    unsigned int flags = getFlags();
    if (mBufferedEnd >= mPosition) {
        bool stale = readAheadMode() && !(flags & (FLAG_FILLREQUESTED | FLAG_FILLEDSECOND)) &&
            mBufferedEnd - mPosition > mBlockSize;
        if (!stale) {
            updateFillPercent();
            if (mValidPrefix.load())
                mFillPercent.store(0, std::memory_order_relaxed);
            // Rounded up: with blocks of 4096 and mBufferedEnd 8192, position 8192 gives 0, 5000
            // gives 1 and 4000 gives 2. A value left at -1 means the buffer does not count as
            // covering the position.
            blocksAhead = static_cast<int>((mBufferedEnd - mPosition + mBlockSize - 1) / mBlockSize);
        }
    }

    bool skipToWait = false;
    if (mValidPrefix.load()) {
        if (blocksAhead < 3) {
            // Keep the bytes read while opening; fill the rest of the block.
            mFetchPosition = mValidPrefix.load();
            mBufferedEnd = mPosition - mBufferOffset;
            blocksAhead = -1;
            skipToWait = true;
        } else
            mValidPrefix = 0;
    }

    if (!skipToWait && blocksAhead == 2 && readAheadMode())
        return AUD_OK;
    // A source that has ended (a station that hung up) left its last bytes
    // in the ring: a fill asked for now would only meet the end on the file
    // thread's next pass, and the reader would wait for that pass.
    if (!skipToWait && blocksAhead >= 1 && fetchedToEnd())
        return AUD_OK;
    if (skipToWait || blocksAhead != 2) {
        if (getFlags() & FLAG_FILLING) {
            setFlags(FLAG_WAITING);
            waitForFills();
            clearFlags(FLAG_WAITING);
        }
        if (blocksAhead == 1) {
            if (!readAheadMode())
                return AUD_OK;
            waitForFills();
            requestFill();
            return AUD_OK;
        }
    }
    return syncFill(blocksAhead);
}

AUD_RESULT File::syncFill(int blocksAhead)
{
    if (blocksAhead != 0 && canReposition()) {
        AUD_RESULT r = resyncBuffer();
        if (r != AUD_OK)
            return r;
    }
    // After a resync to position 13000 with blocks of 4096 the ring starts at 8192 and the
    // position lies 4808 into it, in the second block, so both blocks must be filled before the
    // reader can go on.
    int fills = readAheadMode() && mBufferOffset >= mBlockSize ? 2 : 1;
    AUD_RESULT r = AUD_OK;
    for (int i = 0; i < fills; ++i) {
        r = fillBuffer(false);
        if (r == AUD_ERR_FILE_DISKEJECTED) {
            setFlags(FLAG_WAITING);
            return r;
        }
        if (r != AUD_OK && r != AUD_ERR_FILE_EOF)
            return r;
        clearFlags(FLAG_WAITING);
        if (!readAheadMode() && r == AUD_ERR_FILE_EOF && lengthUnknown())
            return r;
        mFetchPosition = mBufferedEnd;
        mBufferedEnd += mBlockSize;
    }
    return r;
}

// Starts the buffer over at the aligned offset that holds the position, leaving the position
// itself alone. It waits for running fills first, because the file thread works with the very
// fields reset here.
AUD_RESULT File::resyncBuffer()
{
    if (getFlags() & FLAG_FILLING)
        waitForFills();
    mBufferOffset = mPosition % mBufferSize;
    mFillOffset = 0;
    mBufferedEnd = mPosition - mBufferOffset;
    mFetchPosition = mBufferedEnd;
    mValidPrefix = 0;
    mFillProgress = 0;
    clearFlags(FLAG_FILLEDFIRST | FLAG_FILLEDSECOND);
    // A forward-only source is read at the offsets each transfer names.
    return mReplayOn ? AUD_OK : doSeek(mBufferedEnd);
}

// Fills the block at mFillOffset, over several passes if need be. An unfinished transfer on the
// file thread returns at once and keeps its state; a later pass adds the bytes that came in and
// asks for the remainder. On the reader's thread transfer waits instead. However the loop ends,
// the slot counts as done and its result is kept for checkBuffer.
AUD_RESULT File::fillBuffer(bool fromFileThread)
{
    if (mRequest.result.load(std::memory_order_acquire) == AUD_ERR_NOTREADY)
        return AUD_ERR_NOTREADY;
    if (fromFileThread && mPendingFills.load(std::memory_order_acquire) == 0)
        return AUD_ERR_NOTREADY;

    setFlags(FLAG_FILLING);
    AUD_RESULT result = AUD_OK;
    for (;;) {
        unsigned int done = mValidPrefix.load() + mFillProgress.load();
        if (done >= mBlockSize)
            break;
        unsigned char* dest = mBuffer + mFillOffset.load() + done;

        AUD_RESULT pending = mRequest.result.load(std::memory_order_acquire);
        unsigned int earlier = mRequest.bytesread.load(std::memory_order_relaxed);
        if (pending != AUD_OK && pending != AUD_ERR_FILE_EOF) {
            result = pending;
            break;
        }
        if (earlier) {
            // An asynchronous transfer of an earlier pass has completed.
            mFillProgress += earlier;
            mFetchPosition += earlier;
            mRequest.bytesread.store(0, std::memory_order_relaxed);
            mRequest.result.store(AUD_OK, std::memory_order_relaxed);
            updateFillPercent();
            continue;
        }
        unsigned int fetch = mFetchPosition.load();
        if (!lengthUnknown() && mBufferedEnd > mStartOffset && mBufferedEnd >= endPosition() &&
            fetch >= endPosition()) {
            result = AUD_ERR_FILE_EOF;
            break;
        }

        // requestFill has already moved mBufferedEnd past a queued block, so the file thread goes
        // by the fetch position; on the reader's own fill mBufferedEnd is still the start of the
        // block.
        unsigned int offset = fromFileThread ? fetch : mBufferedEnd + done;
        AUD_RESULT r = transfer(offset, mBlockSize - done, dest, !fromFileThread);
        if (r == AUD_ERR_NOTREADY) {
            if (fromFileThread)
                return r;  // finished by a later pass
            result = r;
            break;
        }
        unsigned int got = mRequest.bytesread.exchange(0);
        mRequest.result.store(AUD_OK, std::memory_order_relaxed);
        // The end of a source of unknown length is where this transfer
        // stopped; the fetch position lags behind it on a reader's own fill.
        if (r == AUD_ERR_FILE_EOF && lengthUnknown() && offset + got != 0) {
            mLength = mInitialLength = mSourceSize = offset + got;
        }
        if (got) {
            mFetchPosition += got;
            mFillProgress += got;
            updateFillPercent();
        }
        if (r != AUD_OK || got == 0) {
            result = r;
            break;
        }
        if (mCancel.exchange(false))
            break;
    }

    unsigned int fillOffset = mFillOffset.load();
    setFlags(fillOffset ? FLAG_FILLEDSECOND : FLAG_FILLEDFIRST);
    fillOffset += mBlockSize;
    mFillOffset = fillOffset >= mBufferSize ? 0 : fillOffset;
    mValidPrefix = 0;
    mFillProgress = 0;
    mLastFillResult.store(result, std::memory_order_release);
    clearFlags(FLAG_FILLING | FLAG_FILLREQUESTED);
    // Hand the block over last: the reader may touch it once this drops.
    if (fromFileThread)
        mPendingFills.fetch_sub(1, std::memory_order_acq_rel);
    return result;
}

AUD_RESULT File::enableReadAhead(unsigned int size, void* borrowed)
{
    unsigned int oldBlock = mBlockSize;
    if (oldBlock == 0)
        return AUD_OK;
    unsigned int block = size > MIN_READAHEAD_BLOCK ? size : MIN_READAHEAD_BLOCK;
    if (block < oldBlock)
        block = oldBlock;
    // The ring block stays a multiple of the opening block: 5000 asked with an old block of 2048
    // gives 4096.
    block -= block % oldBlock;

    void* fresh;
    if (borrowed) {
        fresh = AUD_CallocType(2 * block, AUD_MEMORY_STREAM_FILE);
        if (fresh)
            memcpy(fresh, borrowed, mBufferSize);
    } else
        fresh = AUD_Realloc(mOwnedBuffer, 2 * block);
    if (!fresh)
        return AUD_ERR_MEMORY;
    if (borrowed)
        AUD_Free(mOwnedBuffer);
    mOwnedBuffer = fresh;
    mBuffer = static_cast<unsigned char*>(fresh);
    clearFlags(FLAG_BORROWEDBUFFER);

    mBufferSize = 2 * block;
    mBlockSize = block;
    mFillOffset = 0;
    mFillProgress = 0;
    mRecording = false;
    if (mReplayOn) {
        // A station is read ahead from where the opening left it, by the
        // file thread: the opener never waits for the next blocks.
        const unsigned int position = mPosition;
        mBufferOffset = position % mBufferSize;
        mFillOffset = mBufferOffset - mBufferOffset % block;
        mBufferedEnd = mFetchPosition = position - position % block;
        mValidPrefix = 0;
        clearFlags(FLAG_FILLEDFIRST | FLAG_FILLEDSECOND);
        AUD_RESULT r = attachFileThread();
        // Only after the thread is attached, or nobody would take the fill and a reader would wait
        // without end.
        if (r == AUD_OK)
            requestFill();
        return r;
    }
    if (canReposition()) {
        // Streams turn this on after prebuffering, anywhere in the data:
        // the ring starts over at the block that holds the position.
        AUD_RESULT r = resyncBuffer();
        if (r != AUD_OK)
            return r;
    } else {
        mValidPrefix = oldBlock;  // the bytes read while opening stay
        mBufferedEnd = block;
        mFetchPosition = block;
    }

    AUD_RESULT r = attachFileThread();
    if (r != AUD_OK)
        return r;
    // The first fill runs on the caller's thread. Meeting the end here only means a short source,
    // which read deals with.
    r = checkBuffer();
    return (r == AUD_OK || r == AUD_ERR_FILE_EOF) ? AUD_OK : r;
}

AUD_RESULT File::attachFileThread()
{
    // A network source gets a thread of its own, so a stalled connection holds up no other file's
    // fills. The name test can only match if a name was stored.
    bool network = getKind() == KIND_NETWORK || AUD_strnicmp(mName, "http://", 7) == 0;
    AUD_RESULT r = network ? FileThread::createPrivate(&mFileThread) : FileThread::getShared(&mFileThread);
    if (r != AUD_OK)
        return r;
    mFileThread->addFile(this);
    return AUD_OK;
}

void File::shutDown()
{
    // The file threads go first, so that the network layer and the lock outlast them.
    FileThread::destroyAll();
    AUD_OS_Net_Shutdown();
    Global::get()->destroyDiskBusyLock();
}

namespace {
// Raw sets the width read and the sign extension: byte 0xFF becomes 255 through unsigned char and
// -1 through signed char. A read that brings nothing leaves 0. One item of sizeof(Raw) is asked
// for, so the byte-order flag applies to values of 2 and 4 bytes. A null target still consumes the
// bytes.
template <typename Raw, typename Out> AUD_RESULT readValue(File& file, Out* value)
{
    Raw raw = 0;
    AUD_RESULT r = file.read(&raw, sizeof(Raw), 1, nullptr);
    if (value)
        *value = static_cast<Out>(raw);
    return r;
}
}  // namespace

AUD_RESULT File::getByte(unsigned char* value)
{
    return readValue<unsigned char>(*this, value);
}

AUD_RESULT File::getByteAsShort(unsigned short* value)
{
    return readValue<unsigned char>(*this, value);
}

AUD_RESULT File::getByteAsInt(unsigned int* value)
{
    return readValue<unsigned char>(*this, value);
}

AUD_RESULT File::getSignedByte(signed char* value)
{
    return readValue<signed char>(*this, value);
}

AUD_RESULT File::getSignedByteAsInt(int* value)
{
    return readValue<signed char>(*this, value);
}

AUD_RESULT File::getWord(unsigned short* value)
{
    return readValue<unsigned short>(*this, value);
}

AUD_RESULT File::getWordAsInt(unsigned int* value)
{
    return readValue<unsigned short>(*this, value);
}

// Sign-extends: the word 0xFFFE arrives as -2, while getWordAsInt gives 65534.
AUD_RESULT File::getSignedWordAsInt(int* value)
{
    return readValue<short>(*this, value);
}

AUD_RESULT File::getDword(unsigned int* value)
{
    return readValue<unsigned int>(*this, value);
}

AUD_RESULT File::getSignedDword(int* value)
{
    return readValue<int>(*this, value);
}

}  // namespace AUD
