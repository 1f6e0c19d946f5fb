/*
 * Checks four concrete file kinds through the buffered interface they share: one backed by disk,
 * one by a memory block, one that delivers counts without data, and one driven by host callbacks.
 * Disk, memory and callback reads are compared with a generated byte pattern. The callbacks find
 * their host through the globals g_host and g_slow, so a test sets these before opening a file and
 * clears them once nothing can call back. The asynchronous tests add a host with its own worker
 * thread, which answers requests late or only after being released, to exercise waiting,
 * cancelling and closing.
 */
#include "audio/core/aud_file_disk.h"
#include "audio/core/aud_file_memory.h"
#include "audio/core/aud_file_null.h"
#include "audio/core/aud_file_user.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "aud_test_source.h"
#include "audio/core/aud_string.h"

namespace {

// Writes the 5000-byte pattern to a new temporary file for each test and deletes it afterwards.
// With 2048-byte blocks that makes two full blocks and a last one of 904 bytes, so reads also meet
// a short final block.
class AudDiskFile : public ::testing::Test {
protected:
    std::string path;
    std::vector<unsigned char> data = makePattern(5000);
    void SetUp() override
    {
        // mkstemp replaces the X characters in place, so the template must be a writable array,
        // and path can be taken from it only after the call.
        char tmpl[] = "/tmp/aud_disk_file_XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(5000, write(fd, data.data(), data.size()));
        close(fd);
        path = tmpl;
    }
    void TearDown() override
    {
        unlink(path.c_str());
        AUD::File::shutDown();
    }
};

TEST_F(AudDiskFile, MissingOrEmptyNamesAreNotFound)
{
    AUD::DiskFile file;
    file.init(nullptr, 0, 2048);
    // A lone terminator forms an empty wide name; the 1 passed to open marks the name as wide.
    const AUD_WCHAR emptyWide[] = {0, 0};
    EXPECT_EQ(AUD_ERR_FILE_NOTFOUND, file.open("", 0, 0, nullptr));
    EXPECT_EQ(AUD_ERR_FILE_NOTFOUND, file.open(emptyWide, 0, 1, nullptr));
    EXPECT_EQ(AUD_ERR_FILE_NOTFOUND, file.open("/nonexistent/sound.wav", 0, 0, nullptr));
}

TEST_F(AudDiskFile, ReadsInPiecesWithAndWithoutReadAhead)
{
    // 2047 is the last byte of the first block and 3333 lies inside the second, so reads begin
    // both at and away from block edges. The 2100-byte piece is longer than a block, so at full
    // length it has to cross an edge.
    for (bool readAhead : {false, true})
        for (unsigned int start : {0u, 1u, 2047u, 3333u}) {
            SCOPED_TRACE(std::string(readAhead ? "read-ahead" : "single block") + " start " + std::to_string(start));
            AUD::DiskFile file;
            file.init(nullptr, 0, 2048);
            ASSERT_EQ(AUD_OK, file.open(path.c_str(), 0, 0, nullptr));
            unsigned int size = 0;
            file.getSize(&size);
            EXPECT_EQ(5000u, size);
            if (readAhead) {
                ASSERT_EQ(AUD_OK, file.enableReadAhead(2048, nullptr));
            }
            readInPieces(file, data, start, {13, 701, 2100});
            EXPECT_EQ(AUD_OK, file.close());
        }
}

TEST_F(AudDiskFile, WideNameIsKeptNarrowed)
{
    // Widens the path character by character. The iterators stop before the terminator, so the
    // zero has to be added by hand because open is given no length.
    std::vector<AUD_WCHAR> wide(path.begin(), path.end());
    wide.push_back(0);
    AUD::DiskFile file;
    file.init(nullptr, 0, 2048);
    ASSERT_EQ(AUD_OK, file.open(wide.data(), 0, 1, nullptr));
    char* name = nullptr;
    file.getName(&name);
    EXPECT_EQ(path, name);
    // Reading real content shows that the narrowed name also led to the right file.
    unsigned char b[3];
    ASSERT_EQ(AUD_OK, file.read(b, 1, 3, nullptr));
    EXPECT_EQ(0, memcmp(b, data.data(), 3));
    file.close();
}

TEST_F(AudDiskFile, MemoryReportCountsOnce)
{
    AUD::DiskFile file;
    file.init(nullptr, 0, 2048);
    ASSERT_EQ(AUD_OK, file.open(path.c_str(), 0, 0, nullptr));
    AUD::MemoryTracker tracker;
    file.getMemoryUsed(nullptr);
    // Two reports to the same tracker must still add up to one object plus its single 2048-byte
    // block buffer.
    file.getMemoryUsed(&tracker);
    file.getMemoryUsed(&tracker);
    EXPECT_EQ(sizeof(AUD::DiskFile) + 2048, tracker.getTotal(0x100, 0));
    file.close();
}

TEST(AudMemoryFile, ReadsAreCutAtTheEndAndSeeksClamp)
{
    std::vector<unsigned char> data = makePattern(100);
    AUD::MemoryFile file;
    file.init(nullptr, 100, 0);
    ASSERT_EQ(AUD_OK, file.open(data.data(), 100, 0, nullptr));
    char* name = nullptr;
    file.getName(&name);
    EXPECT_STREQ("", name) << "the data pointer is not kept as a name";
    // The 0xCD fill makes an overrun visible: of the 150 bytes asked for, 100 arrive, and buf[100]
    // must still hold the fill.
    std::vector<unsigned char> buf(150, 0xCD);
    unsigned int items = 0;
    EXPECT_EQ(AUD_ERR_FILE_EOF, file.read(buf.data(), 1, 150, &items));
    EXPECT_EQ(100u, items);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buf.begin()));
    EXPECT_EQ(0xCD, buf[100]);
    // Seeking past the end succeeds but stops at the length, so 200 becomes 100.
    EXPECT_EQ(AUD_OK, file.seek(200, 0));
    unsigned int pos = 0;
    file.tell(&pos);
    EXPECT_EQ(100u, pos);
    readInPieces(file, data, 7, {3, 11});
    file.close();
}

// Makes doRead callable from the test, so that the source's own end-of-file handling can be
// checked without the cutting and counting done by read.
class NullProbe : public AUD::NullFile {
public:
    using AUD::NullFile::doRead;
};

TEST(AudNullFile, CountsBytesWithoutWritingAndEndsWithEndOfFile)
{
    NullProbe file;
    file.init(nullptr, 1000, 0);
    // There is no name to open; the length argument alone decides where the end lies.
    ASSERT_EQ(AUD_OK, file.open(nullptr, 1000, 0, nullptr));
    std::vector<unsigned char> buf(1000, 0xCD);
    unsigned int items = 0;
    EXPECT_EQ(AUD_OK, file.read(buf.data(), 1, 1000, &items));
    EXPECT_EQ(1000u, items);
    EXPECT_EQ(0xCD, buf[0]);
    EXPECT_EQ(0xCD, buf[999]);
    EXPECT_EQ(AUD_ERR_FILE_EOF, file.read(buf.data(), 1, 1, &items));
    EXPECT_EQ(0u, items);

    // doRead takes no position, so the seek has to place the source first. From 990, a request for
    // 50 bytes leaves 1000 - 990 = 10.
    file.seek(990, 0);
    unsigned int got = 0;
    EXPECT_EQ(AUD_ERR_FILE_EOF, file.doRead(buf.data(), 50, &got)) << "a read past the length is end of file";
    EXPECT_EQ(10u, got);
    file.close();
}

// Host callbacks over one in-memory "file" of 5000 bytes.
struct Host {
    std::vector<unsigned char> data = makePattern(5000);
    // Must not exceed data.size(), because hostRead subtracts it from the size in unsigned
    // arithmetic.
    unsigned int pos = 0;
    bool seekFails = false;
    int opens = 0, closes = 0, cancels = 0;
};
// Used by hostOpen, which runs before a handle exists, and by hostClose. hostRead and hostSeek
// work from the handle that hostOpen gave out.
Host* g_host = nullptr;

AUD_RESULT hostOpen(const char*, int, unsigned int* size, void** handle, void** userdata)
{
    ++g_host->opens;
    *size = static_cast<unsigned int>(g_host->data.size());
    *handle = g_host;
    *userdata = g_host;
    return AUD_OK;
}

AUD_RESULT hostClose(void*, void*)
{
    ++g_host->closes;
    return AUD_OK;
}

// Delivers what is left and reports end of file only when that is less than the request. At pos
// 4990 a request for 16 bytes gets 10 and AUD_ERR_FILE_EOF, while a request for exactly 10 gets
// AUD_OK.
AUD_RESULT hostRead(void* handle, void* buffer, unsigned int size, unsigned int* got, void*)
{
    Host* h = static_cast<Host*>(handle);
    unsigned int left = static_cast<unsigned int>(h->data.size()) - h->pos;
    *got = size < left ? size : left;
    memcpy(buffer, h->data.data() + h->pos, *got);
    h->pos += *got;
    return *got < size ? AUD_ERR_FILE_EOF : AUD_OK;
}

AUD_RESULT hostSeek(void* handle, unsigned int pos, void*)
{
    Host* h = static_cast<Host*>(handle);
    // A refused seek leaves pos alone, so the next hostRead carries on where the last one stopped.
    if (h->seekFails)
        return AUD_ERR_FILE_COULDNOTSEEK;
    h->pos = pos;
    return AUD_OK;
}

class AudUserFile : public ::testing::Test {
protected:
    Host host;
    AUD_FILE_CALLBACKS system;
    void SetUp() override
    {
        g_host = &host;
        system.open = hostOpen;
        system.close = hostClose;
        system.read = hostRead;
        system.seek = hostSeek;
    }
    void TearDown() override
    {
        // Shut down before clearing g_host, so that no file thread is left that could call back
        // into a host that is gone.
        AUD::File::shutDown();
        g_host = nullptr;
    }
};

TEST_F(AudUserFile, ReadNearTheEndDeliversWhatIsLeft)
{
    AUD::UserFile file;
    file.setCallbacks(nullptr, &system);
    file.init(nullptr, 0, 2048);
    ASSERT_EQ(AUD_OK, file.open("sound.ogg", 0, 0, nullptr));
    EXPECT_EQ(1, host.opens);
    // Mode 2 counts from the end: 5000 - 100 = 4900, which leaves 100 of the 2048 bytes requested.
    ASSERT_EQ(AUD_OK, file.seek(-100, 2));
    std::vector<unsigned char> buf(2048);
    unsigned int items = 0;
    EXPECT_EQ(AUD_ERR_FILE_EOF, file.read(buf.data(), 1, 2048, &items));
    EXPECT_EQ(100u, items);
    EXPECT_EQ(0, memcmp(buf.data(), host.data.data() + 4900, 100));
    file.close();
    EXPECT_EQ(1, host.closes);
    file.close();
    EXPECT_EQ(1, host.closes) << "the host's handle is given back once";
}

TEST_F(AudUserFile, UnseekableSourceOpensAndReadsInOrder)
{
    // With each host seek refused, the data can match only if it is read in order from byte 0.
    // Opening must still succeed and merely leave FLAG_SEEKABLE clear.
    host.seekFails = true;
    AUD::UserFile file;
    file.setCallbacks(nullptr, &system);
    file.init(nullptr, 0, 2048);
    ASSERT_EQ(AUD_OK, file.open("stream", 0, 0, nullptr));
    EXPECT_FALSE(file.getFlags() & AUD::File::FLAG_SEEKABLE);
    readInPieces(file, host.data, 0, {700, 3});
    file.close();
}

TEST_F(AudUserFile, OwnCallbacksWinAndMissingOnesFallBack)
{
    // Static so that the lambda can count without a capture; a capturing lambda would not convert
    // to the plain function pointer the callback needs.
    static int ownReads = 0;
    AUD_FILE_CALLBACKS own;
    // The handle arriving here was made by the system's hostOpen, so callbacks taken from the two
    // tables must work on the same handle.
    own.read = [](void* h, void* b, unsigned int s, unsigned int* g, void* u) {
        ++ownReads;
        return hostRead(h, b, s, g, u);
    };
    AUD::UserFile file;
    file.setCallbacks(&own, &system);
    file.init(nullptr, 0, 512);
    ASSERT_EQ(AUD_OK, file.open("mixed", 0, 0, nullptr));
    readInPieces(file, host.data, 0, {1000});
    EXPECT_GT(ownReads, 0);
    EXPECT_EQ(1, host.opens) << "the system's open fills the gap";
    file.close();
    EXPECT_EQ(1, host.closes);
}

// A host that completes asynchronous reads later, on its own thread.
class SlowHost {
public:
    explicit SlowHost(unsigned int delayMs) : mDelay(delayMs), mWorker([this] { run(); }) { }
    // Setting mQuit under the lock keeps the worker from missing it between testing its condition
    // and going to sleep. Requests still queued are dropped unanswered, so files have to be closed
    // before the host is destroyed.
    ~SlowHost()
    {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mQuit = true;
        }
        mWake.notify_all();
        mWorker.join();
    }
    // Only queues the request and returns; the worker fills it in later. The request and its
    // buffer must therefore stay alive until its result is stored.
    void submit(AUD::FileReadRequest* info)
    {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mQueue.push_back(info);
            ++requests;
        }
        mWake.notify_all();
    }
    // Holding stops the worker from taking further requests, but one it has already taken is still
    // completed.
    void setHeld(bool held)
    {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mHeld = held;
        }
        mWake.notify_all();
    }
    std::vector<unsigned char> data = makePattern(5000);
    std::atomic<int> requests {0};
    std::atomic<int> cancels {0};

private:
    unsigned int mDelay;
    std::mutex mLock;
    std::condition_variable mWake;
    std::deque<AUD::FileReadRequest*> mQueue;
    bool mQuit = false;
    bool mHeld = false;
    // Declared last because members are initialised in declaration order: the thread starts run at
    // once, which already needs the lock, the queue, the flags and the data.
    std::thread mWorker;

    void run()
    {
        std::unique_lock<std::mutex> lock(mLock);
        for (;;) {
            // Quitting is tested apart from the hold, otherwise destroying a held host would block
            // forever in join.
            mWake.wait(lock, [this] { return mQuit || (!mHeld && !mQueue.empty()); });
            if (mQuit)
                return;
            AUD::FileReadRequest* info = mQueue.front();
            mQueue.pop_front();
            // The delay and the copy run unlocked, so submit and setHeld do not stall behind a
            // slow read.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(mDelay));
            unsigned int left = info->offset < data.size() ? static_cast<unsigned int>(data.size()) - info->offset : 0;
            unsigned int n = info->sizebytes < left ? info->sizebytes : left;
            memcpy(info->buffer, data.data() + info->offset, n);
            info->bytesread.store(n, std::memory_order_relaxed);
            // The result is stored last and with release order: a reader that sees it through an
            // acquire load also sees the byte count and the buffer contents. The worker does not
            // touch the request after this.
            info->result.store(n < info->sizebytes ? AUD_ERR_FILE_EOF : AUD_OK, std::memory_order_release);
            lock.lock();
        }
    }
};
SlowHost* g_slow = nullptr;

AUD_RESULT slowRead(AUD::FileReadRequest* info, void*)
{
    g_slow->submit(info);
    // AUD_OK means that the request was accepted, not that it is finished; the outcome arrives
    // later in info->result.
    return AUD_OK;
}

AUD_RESULT slowCancel(void*, void*)
{
    g_slow->cancels.fetch_add(1);
    g_slow->setHeld(false);  // let anything outstanding finish
    return AUD_OK;
}

TEST_F(AudUserFile, SlowAsynchronousHostIsWaitedFor)
{
    // The file is opened by the system's hostOpen, which reports the size of host.data, while the
    // bytes come from slow.data. Both are 5000-byte patterns, so size and content agree.
    SlowHost slow(3);
    g_slow = &slow;
    AUD_FILE_CALLBACKS own;
    own.asyncread = slowRead;
    own.asynccancel = slowCancel;
    for (bool readAhead : {false, true})
        for (unsigned int start : {0u, 1999u, 4000u}) {
            SCOPED_TRACE(std::string(readAhead ? "read-ahead" : "single block") + " start " + std::to_string(start));
            AUD::UserFile file;
            file.setCallbacks(&own, &system);
            file.init(nullptr, 0, 2048);
            ASSERT_EQ(AUD_OK, file.open("slow", 0, 0, nullptr));
            if (readAhead) {
                ASSERT_EQ(AUD_OK, file.enableReadAhead(2048, nullptr));
            }
            readInPieces(file, slow.data, start, {333, 2500, 1});
            EXPECT_EQ(AUD_OK, file.close());
        }
    // Two modes times three starts give six files, hence six cancels. Even a start at 4000 needs
    // data from two blocks, so there must be more than six requests.
    EXPECT_GT(slow.requests.load(), 6);
    EXPECT_EQ(6, slow.cancels.load()) << "each close cancels through the host";
    // slow is destroyed at the end of this body, before TearDown runs, so the file threads have to
    // stop here while the host still exists.
    AUD::File::shutDown();
    g_slow = nullptr;
}

TEST_F(AudUserFile, RefusedAsynchronousReadIsAnErrorNotAWait)
{
    AUD_FILE_CALLBACKS own;
    own.asyncread = [](AUD::FileReadRequest*, void*) -> AUD_RESULT {
        return AUD_ERR_FILE_BAD;
    };  // never answers the request
    AUD::UserFile file;
    file.setCallbacks(&own, &system);
    file.init(nullptr, 0, 2048);
    ASSERT_EQ(AUD_OK, file.open("refused", 0, 0, nullptr));
    std::atomic<bool> done {false};
    std::atomic<AUD_RESULT> result {AUD_OK};
    std::vector<unsigned char> buf(16);
    std::thread reader([&] {
        result = file.read(buf.data(), 1, 16, nullptr);
        done = true;
    });
    // Bounded wait so a regression fails instead of hanging.
    for (int i = 0; i < 5000 && !done.load(); ++i)
        AUD_OS_Time_Sleep(1);
    // Sampled before the rescue, so that a reader freed by cancel still counts as a failure.
    bool finished = done.load();
    if (!finished)
        file.cancel();
    reader.join();
    EXPECT_TRUE(finished) << "the reader kept waiting for a request the host refused";
    EXPECT_EQ(AUD_ERR_FILE_BAD, result.load());
    if (finished)  // else close would wait for the unanswered request too
    {
        EXPECT_EQ(AUD_OK, file.close());
    }
}

TEST_F(AudUserFile, CancelEndsTheWaitForAnOutstandingRead)
{
    SlowHost slow(0);
    g_slow = &slow;
    AUD_FILE_CALLBACKS own;
    own.asyncread = slowRead;  // no cancel callback: the host is released by hand
    AUD::UserFile file;
    file.setCallbacks(&own, &system);
    file.init(nullptr, 0, 2048);
    ASSERT_EQ(AUD_OK, file.open("held", 0, 0, nullptr));
    // Held before the reader starts, so its request cannot be answered before the cancel.
    slow.setHeld(true);
    std::atomic<AUD_RESULT> result {AUD_OK};
    std::vector<unsigned char> buf(16);
    std::thread reader([&] { result = file.read(buf.data(), 1, 16, nullptr); });
    while (slow.requests.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The request is counted inside submit, before the reader begins to wait. The pause gives it
    // time to get there, so that cancel meets a waiting reader.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    file.cancel();
    reader.join();
    EXPECT_EQ(AUD_ERR_NOTREADY, result.load());
    // Must come before close, which waits for the pending answer and has no cancel callback here
    // to lift the hold.
    slow.setHeld(false);
    EXPECT_EQ(AUD_OK, file.close()) << "close waits for the host to answer the request";
    g_slow = nullptr;
}

}  // namespace
