#include "engine/runtime/writequeue.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "engine/platform/endwait.h"
#include "engine/platform/file.h"
#include "engine/platform/log.h"
#include "engine/platform/thread.h"

namespace {

struct Entry {
    uint32_t ticket;
    WriteQueue::Job job;
    WriteQueue::Job fallback;
};

// Results are kept this long after their job ran: a ticket is polled within
// a few frames, never after so many later writes.
const uint32_t kResultsKept = 1024;

std::mutex g_lock;
std::condition_variable g_idle;  // a job ran
std::condition_variable g_work;  // a job was queued, or the writer is to end
std::deque<Entry> g_jobs;
std::map<uint32_t, int> g_results;
uint32_t g_lastTicket = 0;
uint32_t g_lastRun = 0;
uint32_t g_awaited = 0;
// A job taken from the queue and not yet done.
bool g_running = false;
// The writer's thread is started (or starting): it takes every job queued
// until it is told to end and finds the queue empty.
bool g_threadUp = false;
bool g_ending = false;
std::unique_ptr<Thread> g_thread;
// A writer the disk held past the program's end: never joined, never waited
// for again. Kept here, where it is still reachable.
Thread* g_abandoned = nullptr;
bool g_leftBehind = false;

bool idle()
{
    return g_jobs.empty() && !g_running;
}

// Under the lock: the disk holds a write past the end's wait. The program
// ends without it and without what waits behind it; every file keeps what
// it had. Logged by file.
void abandonWriter(std::unique_lock<std::mutex>& lock, int waited)
{
    const std::vector<std::string> held = File::stopWritesUnderway();
    const size_t waiting = g_jobs.size();
    g_jobs.clear();
    g_abandoned = g_thread ? g_thread.release() : g_abandoned;
    g_leftBehind = true;
    lock.unlock();
    for (const std::string& path : held)
        logError("WriteQueue::s_endWithin(): \"%s\" was not written: the disk held its write for %d ms; it is kept "
                 "as it was.\f",
            path.c_str(), waited);
    if (held.empty() || waiting)
        logError("WriteQueue::s_endWithin(): A write did not end within %d ms; the program ends without it and %u "
                 "more queued; their files are kept as they were.\f",
            waited, static_cast<unsigned>(waiting));
    lock.lock();
}

// Until the writer is idle; at the end only so long. → false when it was
// left behind.
bool waitIdle(std::unique_lock<std::mutex>& lock)
{
    if (g_leftBehind)
        return false;
    // Before the end the file layer has no wait left to give.
    if (File::endWaitLeft() <= 0) {
        g_idle.wait(lock, idle);
        return true;
    }
    // The end's writes on this thread wait out of the same budget: a disk
    // that holds the writer and then the end's own write holds the quit
    // for one wait, not two.
    int waited = 0;
    if (waitWithinEnd(g_idle, lock, idle, &waited))
        return true;
    abandonWriter(lock, waited);
    return false;
}

thread_local bool t_isWriter = false;

void keepResult(uint32_t ticket, int result)
{
    g_results[ticket] = result;
    g_lastRun = ticket;
    while (!g_results.empty() && g_results.begin()->first + kResultsKept < ticket)
        g_results.erase(g_results.begin());
}

// Runs the first job waiting, its fallback instead when asked; the lock is
// let go while it runs.
void runFirst(std::unique_lock<std::mutex>& lock, bool fallback)
{
    Entry entry = std::move(g_jobs.front());
    g_jobs.pop_front();
    g_running = true;
    lock.unlock();
    const int result = fallback && entry.fallback ? entry.fallback() : entry.job();
    lock.lock();
    g_running = false;
    keepResult(entry.ticket, result);
    g_idle.notify_all();
}

int writerMain(void*)
{
    t_isWriter = true;
    std::unique_lock<std::mutex> lock(g_lock);
    for (;;) {
        g_work.wait(lock, [] { return !g_jobs.empty() || g_ending; });
        if (g_jobs.empty())
            break;
        runFirst(lock, false);
    }
    // Under the lock, with the queue empty: a job queued from now on starts
    // the next writer.
    g_threadUp = false;
    g_ending = false;
    return 0;
}

// A fork takes no thread along: the writer ends before it (its jobs done),
// and the next job in either process starts one of its own.
void prepareFork()
{
    WriteQueue::s_finish();
    g_lock.lock();
}
void afterFork()
{
    g_lock.unlock();
}

const int g_forkHandlers = pthread_atfork(prepareFork, afterFork, afterFork);

// The program's end: the writer finishes what was queued and its thread is
// joined before anything it may use goes.
struct FinishAtExit {
    ~FinishAtExit() { WriteQueue::s_finish(); }
} g_finishAtExit;

}  // namespace

int (*WriteQueue::s_startThread)(Thread* thread) = [](Thread* thread) { return thread->start(); };
void (*WriteQueue::s_beforeWait)() = nullptr;

uint32_t WriteQueue::s_push(Job job, Job fallback)
{
    (void)g_forkHandlers;
    std::unique_lock<std::mutex> lock(g_lock);
    const uint32_t ticket = ++g_lastTicket ? g_lastTicket : ++g_lastTicket;
    g_jobs.push_back(Entry {ticket, std::move(job), std::move(fallback)});
    if (g_threadUp) {
        g_work.notify_one();
        return ticket;
    }
    g_threadUp = true;
    // The writer that ended last is joined before the next one starts.
    std::unique_ptr<Thread> ended = std::move(g_thread);
    lock.unlock();
    ended.reset();
    std::unique_ptr<Thread> thread(new Thread(writerMain, nullptr));
    const int started = s_startThread(thread.get());
    lock.lock();
    if (started) {
        g_thread = std::move(thread);
        return ticket;
    }
    g_threadUp = false;
    while (!g_jobs.empty())
        runFirst(lock, true);
    return ticket;
}

int WriteQueue::s_poll(uint32_t ticket, int* result)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (ticket == 0 || ticket > g_lastRun)
        return 0;
    const auto at = g_results.find(ticket);
    if (result)
        *result = at != g_results.end() ? at->second : 0;
    return 1;
}

void WriteQueue::s_holdClockFor(uint32_t ticket)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_awaited = ticket;
}

bool WriteQueue::s_clockHeld()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_awaited > g_lastRun;
}

void WriteQueue::s_drain()
{
    if (t_isWriter)
        return;
    if (s_beforeWait)
        s_beforeWait();
    std::unique_lock<std::mutex> lock(g_lock);
    waitIdle(lock);
}

void WriteQueue::s_finish()
{
    if (t_isWriter)
        return;
    if (s_beforeWait)
        s_beforeWait();
    std::unique_lock<std::mutex> lock(g_lock);
    if (!waitIdle(lock))
        return;
    if (g_threadUp) {
        g_ending = true;
        g_work.notify_all();
    }
    std::unique_ptr<Thread> writer = std::move(g_thread);
    lock.unlock();
    writer.reset();
}

bool WriteQueue::s_abandoned()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_leftBehind;
}

void WriteQueue::s_endWithin(int milliseconds)
{
    // The writer is then waited for only so long, and the writes made at
    // once on the main thread (the player's file, the settings) out of the
    // same budget.
    File::endWritesWithin(milliseconds);
}
