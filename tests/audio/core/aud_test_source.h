/*
 * Provides predictable bytes, a source that serves them from memory, and a check that reads a file
 * in pieces and compares the result. A test sets the public fields, calls openDefault and then
 * reads through the base class, which reaches the data by way of doOpen, doSeek and doRead. Those
 * three share mPos as the source's cursor. The log has its own mutex because reads may arrive on a
 * thread other than the opener's.
 */
#ifndef AUD_TEST_SOURCE_H
#define AUD_TEST_SOURCE_H

// A File over bytes held by the test, logging every transfer of its source.

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "audio/core/aud_file.h"
#include "audio/platform/aud_os_misc.h"

// The i * 7 term alone repeats every 256 bytes. Adding i / 251 breaks that: byte 0 is 0 but byte
// 256 is 1, so data taken from the wrong block is noticed.
inline std::vector<unsigned char> makePattern(size_t size)
{
    std::vector<unsigned char> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(i * 7 + i / 251);
    return data;
}

#include <gtest/gtest.h>

// Reads the whole file from `start` in pieces of the given sizes (cycled)
// and compares with the source.
inline void readInPieces(
    AUD::File& file, const std::vector<unsigned char>& src, unsigned int start, const std::vector<unsigned int>& pieces)
{
    ASSERT_EQ(AUD_OK, file.seek(static_cast<int>(start), 0));
    std::vector<unsigned char> got;
    // The list of pieces must not be empty, as its size is the divisor, and needs a nonzero entry
    // or the loop would not end.
    for (size_t i = 0; got.size() + start < src.size(); ++i) {
        unsigned int want = pieces[i % pieces.size()];
        std::vector<unsigned char> buf(want);
        unsigned int items = 0;
        AUD_RESULT r = file.read(buf.data(), 1, want, &items);
        bool atEnd = start + got.size() + want >= src.size();
        // Only a read that asks for more than is left reports the end. With 10 bytes, pieces of 4
        // end in EOF with 2 items, while pieces of 5 return AUD_OK twice.
        ASSERT_EQ(atEnd && start + got.size() + want > src.size() ? AUD_ERR_FILE_EOF : AUD_OK, r)
            << "piece " << i << " of " << want << " at " << start + got.size();
        got.insert(got.end(), buf.begin(), buf.begin() + items);
    }
    ASSERT_EQ(src.size() - start, got.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(src[start + i], got[i]) << "byte " << start + i << " from start " << start;
}

class TestSource : public AUD::File {
public:
    explicit TestSource(std::vector<unsigned char> bytes) : data(std::move(bytes)) { }

    std::vector<unsigned char> data;
    // Consulted in doOpen as well as doSeek, so it has to be set before opening.
    bool seekable = true;
    unsigned int failAt = 0xFFFFFFFF;  // a read starting here fails with 19
    unsigned int delayMs = 0;
    std::atomic<bool> inRead {false};
    std::atomic<int> backgroundReads {0};  // reads on a thread other than the opener's

    std::vector<std::pair<unsigned int, unsigned int>> transfers()
    {
        std::lock_guard<std::mutex> lock(mLogLock);
        return mLog;
    }
    void clearLog()
    {
        std::lock_guard<std::mutex> lock(mLogLock);
        mLog.clear();
    }
    AUD_RESULT openDefault(unsigned int blockSize, unsigned int length = 0, const char* name = "test source")
    {
        init(nullptr, 0, blockSize);
        // Recorded before open, so that a read made while opening is already compared with the
        // right thread.
        mOpener = pthread_self();
        return open(name, length, 0, nullptr);
    }

protected:
    AUD_RESULT doOpen(const void*, unsigned int* sourceSize) override
    {
        mPos = 0;
        *sourceSize = static_cast<unsigned int>(data.size());
        if (!seekable)
            clearFlags(FLAG_SEEKABLE);
        return AUD_OK;
    }
    AUD_RESULT doClose() override { return AUD_OK; }
    AUD_RESULT doRead(void* buffer, unsigned int size, unsigned int* bytesRead) override
    {
        inRead = true;
        if (!pthread_equal(mOpener, pthread_self()))
            backgroundReads.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(mLogLock);
            // Logged with the requested size before the outcome is known, so failed and short
            // reads appear too.
            mLog.emplace_back(mPos, size);
        }
        if (delayMs)
            AUD_OS_Time_Sleep(delayMs);
        AUD_RESULT r = AUD_OK;
        unsigned int n = 0;
        // Only the starting position counts: with failAt at 50, a read of 100 bytes from 0
        // succeeds.
        if (mPos == failAt)
            r = AUD_ERR_FILE_BAD;
        else {
            unsigned int left = static_cast<unsigned int>(data.size()) - mPos;
            n = size < left ? size : left;
            std::copy(data.begin() + mPos, data.begin() + mPos + n, static_cast<unsigned char*>(buffer));
            mPos += n;
            r = n < size ? AUD_ERR_FILE_EOF : AUD_OK;
        }
        *bytesRead = n;
        inRead = false;
        return r;
    }
    AUD_RESULT doSeek(unsigned int position) override
    {
        if (!seekable)
            return AUD_ERR_FILE_COULDNOTSEEK;
        // Clamping to the size keeps the subtraction in doRead from wrapping below zero.
        mPos = position < data.size() ? position : static_cast<unsigned int>(data.size());
        return AUD_OK;
    }

private:
    unsigned int mPos = 0;
    pthread_t mOpener = pthread_self();
    std::mutex mLogLock;
    std::vector<std::pair<unsigned int, unsigned int>> mLog;
};

#endif
