/*
 * Checks the operating-system layer on a POSIX system: clock, default output, threads, locks,
 * semaphores, storage and files. The tests that start threads let them record what they see of
 * themselves or work on shared data, and wait on an atomic flag or a semaphore before reading the
 * results. The file tests share a fixture that writes a ten-byte file. Calls report through return
 * codes, and null or out-of-range arguments are expected to give AUD_ERR_INVALID_PARAM.
 */
#include "audio/platform/aud_os_misc.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(AudOsClock, TicksAreSixtyFourBitAndAgreeBetweenUnits)
{
    uint64_t before = 0, us1 = 0, ms = 0, us2 = 0;
    ASSERT_EQ(AUD_OK, AUD_OS_Time_GetUs(&before));
    ASSERT_EQ(AUD_OK, AUD_OS_Time_Sleep(20));
    // The millisecond reading is bracketed by two microsecond readings, so
    // the check holds however long the thread is descheduled in between.
    ASSERT_EQ(AUD_OK, AUD_OS_Time_GetUs(&us1));
    ASSERT_EQ(AUD_OK, AUD_OS_Time_GetMs(&ms));
    ASSERT_EQ(AUD_OK, AUD_OS_Time_GetUs(&us2));
    // A float-reduced clock loses microsecond steps once uptime passes 2^24 us.
    EXPECT_GE(us1 - before, 20000u);
    // Both units must come from one clock, with milliseconds cut off and not rounded up. If all
    // three readings fell at 1999 us, both bounds would be 1 and a rounded 2 would fail.
    EXPECT_LE(us1 / 1000, ms);
    EXPECT_LE(ms, us2 / 1000);
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_Time_GetUs(nullptr));
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_Time_GetMs(nullptr));
}

TEST(AudOsClock, MicrosecondsStepFinely)
{
    // The smallest of many steps: one preempted sample cannot fail the check.
    uint64_t smallest = UINT64_MAX;
    for (int i = 0; i < 100; ++i) {
        uint64_t a = 0, b = 0;
        AUD_OS_Time_GetUs(&a);
        // Spins until the reading changes, so b - a is at least one step of the clock. A clock
        // moving in whole milliseconds could not give less than 1000 and would fail however many
        // samples are taken.
        do
            AUD_OS_Time_GetUs(&b);
        while (b == a);
        if (b - a < smallest)
            smallest = b - a;
    }
    EXPECT_LT(smallest, 1000u) << "consecutive readings should differ by microseconds, not coarse steps";
}

TEST(AudOsOutput, DefaultTypeAndFixedDriverList)
{
    int type = -1;
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_Output_GetDefaultType(nullptr));
    ASSERT_EQ(AUD_OK, AUD_OS_Output_GetDefaultType(&type));
    EXPECT_EQ(14, type);
    // Starts as true so that the call has to write false; leaving the variable alone would fail
    // the check.
    bool changed = true;
    EXPECT_EQ(AUD_OK, AUD_OS_CheckDriverList(&changed));
    EXPECT_FALSE(changed);
}

// Filled in by the new thread and read by the test. Only the flag is atomic: it is stored last
// with release order and loaded with acquire order, which makes the plain fields written before it
// visible to the reader.
struct ThreadProbe {
    std::atomic<bool> ran {false};
    int policy = -1;
    int priority = -1;
    size_t stack = 0;
    char name[32] = {0};
};

// Asks the system about the calling thread, so it has to run on the thread under test and not on
// the one that created it.
void probeEntry(void* arg)
{
    ThreadProbe* p = static_cast<ThreadProbe*>(arg);
    sched_param param;
    pthread_getschedparam(pthread_self(), &p->policy, &param);
    p->priority = param.sched_priority;
    pthread_attr_t attr;
    // Fetches the attributes of the running thread, not the defaults for new ones. The call
    // initialises attr itself, and it has to be destroyed after use.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &p->stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), p->name, sizeof(p->name));
    p->ran.store(true, std::memory_order_release);
}

// Polls at most 500 times with 2 ms of sleep, about a second, so a thread that does not run fails
// the test instead of hanging it. The handle is destroyed after the probe has reported.
void runProbe(ThreadProbe* probe, const char* name, int priority, int stack)
{
    AUD_OS_THREAD handle = 0;
    ASSERT_EQ(AUD_OK, AUD_OS_Thread_Create(name, probeEntry, probe, priority, nullptr, stack, &handle));
    for (int i = 0; i < 500 && !probe->ran.load(std::memory_order_acquire); ++i)
        AUD_OS_Time_Sleep(2);
    ASSERT_TRUE(probe->ran.load(std::memory_order_acquire));
    EXPECT_EQ(AUD_OK, AUD_OS_Thread_Destroy(handle));
}

// Classes 1, 2 and 3 map to FIFO priorities 90, 94 and 99. Whether FIFO is granted depends on the
// user's rights, so the test takes the policy the thread really got and checks the priority that
// belongs to it.
TEST(AudOsThread, PriorityClassesRunFifoOrFallBackToNormal)
{
    struct Case {
        int priorityClass;
        int fifoPriority;
    } cases[] = {{-2, 0}, {-1, 0}, {0, 0}, {1, 90}, {2, 94}, {3, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE("priority class " + std::to_string(c.priorityClass));
        ThreadProbe probe;
        runProbe(&probe, "AUD test thread", c.priorityClass, 0);
        if (probe.policy == SCHED_FIFO) {
            EXPECT_EQ(c.fifoPriority, probe.priority);
        } else {
            // Refused real-time scheduling (ordinary users) runs normally.
            EXPECT_EQ(SCHED_OTHER, probe.policy);
            EXPECT_EQ(0, probe.priority);
        }
        // The branches above accept either policy, so the classes up to 0 are held to ordinary
        // scheduling here.
        if (c.priorityClass <= 0) {
            EXPECT_EQ(SCHED_OTHER, probe.policy);
        }
    }
}

// A request of 4096 bytes must end up as 8192 or more, while a large request is kept. The first
// name is exactly 15 characters and arrives whole; the second is cut after 15 and must not make
// the creation fail.
TEST(AudOsThread, StackIsRaisedToMinimumAndNameReachesTheOs)
{
    ThreadProbe small;
    runProbe(&small, "AUD file thread", 1, 4096);
    EXPECT_GE(small.stack, 8192u);
    EXPECT_STREQ("AUD file thread", small.name);

    ThreadProbe big;
    runProbe(&big, "AUD stream thread with a long name", 0, 49152 * 4);
    EXPECT_GE(big.stack, 49152u * 4);
    EXPECT_STREQ("AUD stream thre", big.name) << "the OS keeps 15 characters";
}

TEST(AudOsThread, CreateRefusesBadArguments)
{
    AUD_OS_THREAD handle = 0;
    ThreadProbe probe;
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_Thread_Create("x", probeEntry, &probe, 0, nullptr, 0, nullptr));
    // Class 4 is one above the highest valid class, 3.
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_Thread_Create("x", probeEntry, &probe, 4, nullptr, 0, &handle));
}

// The counter is a plain long guarded by the section alone, so a lock that let two threads in
// could lose increments.
struct LockShare {
    AUD_OS_CRITICALSECTION* cs;
    long counter = 0;
};

// The second Enter on the same thread would block for ever on a lock that is not recursive. Each
// Enter needs its own Leave, since the section is still held after the first one.
void hammer(void* arg)
{
    LockShare* s = static_cast<LockShare*>(arg);
    for (int i = 0; i < 20000; ++i) {
        AUD_OS_CriticalSection_Enter(s->cs);
        AUD_OS_CriticalSection_Enter(s->cs);  // recursive
        ++s->counter;
        AUD_OS_CriticalSection_Leave(s->cs);
        AUD_OS_CriticalSection_Leave(s->cs);
    }
}

// Three threads and the test's own thread add 20000 each, so the count must come to exactly 80000.
TEST(AudOsLock, RecursiveSectionSerialisesThreads)
{
    LockShare share;
    ASSERT_EQ(AUD_OK, AUD_OS_CriticalSection_Create(&share.cs, false));
    AUD_OS_SEMAPHORE* done = nullptr;
    ASSERT_EQ(AUD_OK, AUD_OS_Semaphore_Create(&done));
    struct Job {
        LockShare* share;
        AUD_OS_SEMAPHORE* done;
    } job {&share, done};
    auto entry = [](void* arg) {
        Job* j = static_cast<Job*>(arg);
        hammer(j->share);
        AUD_OS_Semaphore_Signal(j->done);
    };
    for (int t = 0; t < 3; ++t) {
        AUD_OS_THREAD h;
        ASSERT_EQ(AUD_OK, AUD_OS_Thread_Create("hammer", entry, &job, 0, nullptr, 0, &h));
    }
    hammer(&share);
    // One wait for each thread started. The shared data lives in this function, so all three
    // signals must have arrived before the count is read and the lock is freed.
    for (int t = 0; t < 3; ++t)
        ASSERT_EQ(AUD_OK, AUD_OS_Semaphore_Wait(done));
    EXPECT_EQ(4 * 20000, share.counter);
    EXPECT_EQ(AUD_OK, AUD_OS_Semaphore_Free(done));
    EXPECT_EQ(AUD_OK, AUD_OS_CriticalSection_Free(share.cs, false));
}

TEST(AudOsLock, NullArgumentsAreRefused)
{
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_CriticalSection_Create(nullptr, false));
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_CriticalSection_Free(nullptr, false));
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_CriticalSection_Enter(nullptr));
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_CriticalSection_Leave(nullptr));
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_Semaphore_Create(nullptr));
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_Semaphore_Wait(nullptr));
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_Semaphore_Signal(nullptr));
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_Semaphore_Free(nullptr));
}

// With the static flag set, Create hands out one common section, so the second call must succeed
// and return the same pointer.
TEST(AudOsLock, StaticSectionIsOneSharedSlot)
{
    AUD_OS_CRITICALSECTION *a = nullptr, *b = nullptr;
    ASSERT_EQ(AUD_OK, AUD_OS_CriticalSection_Create(&a, true));
    ASSERT_EQ(AUD_OK, AUD_OS_CriticalSection_Create(&b, true));
    EXPECT_EQ(a, b);
    EXPECT_EQ(AUD_OK, AUD_OS_CriticalSection_Enter(a));
    EXPECT_EQ(AUD_OK, AUD_OS_CriticalSection_Leave(a));
}

TEST(AudOsLock, StorageComesFromInstalledAllocator)
{
    // The lambdas below become plain function pointers and so cannot capture; static counters can
    // be used without a capture.
    static int allocs = 0, frees = 0;
    AUD_OS_SetStorageAllocator(
        [](size_t size) {
            ++allocs;
            return malloc(size);
        },
        [](void* p) {
            ++frees;
            free(p);
        });
    AUD_OS_CRITICALSECTION* cs = nullptr;
    AUD_OS_SEMAPHORE* sem = nullptr;
    ASSERT_EQ(AUD_OK, AUD_OS_CriticalSection_Create(&cs, false));
    ASSERT_EQ(AUD_OK, AUD_OS_Semaphore_Create(&sem));
    // A block goes back to the allocator it came from, even after a switch.
    AUD_OS_SetStorageAllocator(nullptr, nullptr);
    AUD_OS_CriticalSection_Free(cs, false);
    AUD_OS_Semaphore_Free(sem);
    // One block for the section and one for the semaphore. Both frees must reach the counting
    // function although it was no longer installed when they were made.
    EXPECT_EQ(2, allocs);
    EXPECT_EQ(2, frees);
}

// mkstemp fills in the X characters to make a new, unique name, so runs side by side do not
// collide. Ten bytes are written without the terminator, so offset n holds the digit n.
class AudOsFile : public ::testing::Test {
protected:
    std::string path;
    void SetUp() override
    {
        char tmpl[] = "/tmp/aud_os_file_XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        const char data[] = "0123456789";
        ASSERT_EQ(10, write(fd, data, 10));
        close(fd);
        path = tmpl;
    }
    void TearDown() override { unlink(path.c_str()); }
};

TEST_F(AudOsFile, OpenMeasuresAndReadsToTheEnd)
{
    FILE* fp = nullptr;
    unsigned int size = 0;
    ASSERT_EQ(AUD_OK, AUD_OS_File_Open(path.c_str(), "rb", 0, &size, &fp));
    EXPECT_EQ(10u, size);
    char buf[16] = {0};
    unsigned int got = 0;
    ASSERT_EQ(AUD_OK, AUD_OS_File_Seek(fp, 6));
    // Eight bytes are asked for at offset 6, where four are left. The read reports the end of the
    // file and still delivers those four with their count.
    EXPECT_EQ(AUD_ERR_FILE_EOF, AUD_OS_File_Read(fp, buf, 8, &got)) << "partial count with end of file";
    EXPECT_EQ(4u, got);
    EXPECT_EQ(0, memcmp(buf, "6789", 4));
    EXPECT_EQ(AUD_OK, AUD_OS_File_Close(fp));
}

TEST_F(AudOsFile, WideNamesOpenAndMissingFilesFail)
{
    // Wide names are 16-bit units ending in a zero, whatever the size of wchar_t, so the path is
    // widened one character at a time and the terminator is added by hand.
    std::vector<uint16_t> wide(path.begin(), path.end());
    wide.push_back(0);
    FILE* fp = nullptr;
    // The flag is 1 for a wide name and 0 for a narrow one, and the size may be left out by
    // passing null.
    ASSERT_EQ(AUD_OK, AUD_OS_File_Open(wide.data(), "rb", 1, nullptr, &fp));
    AUD_OS_File_Close(fp);
    EXPECT_EQ(AUD_ERR_FILE_NOTFOUND, AUD_OS_File_Open("/nonexistent/aud", "rb", 0, nullptr, &fp));
    unsigned int got;
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_File_Read(nullptr, &got, 1, &got));
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, AUD_OS_File_Seek(nullptr, 0));
}

}  // namespace
