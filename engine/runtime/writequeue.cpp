#include "engine/runtime/writequeue.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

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
std::condition_variable g_idle;
std::deque<Entry> g_jobs;
std::map<uint32_t, int> g_results;
uint32_t g_lastTicket = 0;
uint32_t g_lastRun = 0;
uint32_t g_awaited = 0;
// A writer thread owns the queue until it finds it empty.
bool g_writing = false;
std::unique_ptr<Thread> g_thread;
thread_local bool t_isWriter = false;

void keepResult(uint32_t ticket, int result)
{
    g_results[ticket] = result;
    g_lastRun = ticket;
    while (!g_results.empty() && g_results.begin()->first + kResultsKept < ticket)
        g_results.erase(g_results.begin());
}

int writerMain(void*)
{
    t_isWriter = true;
    std::unique_lock<std::mutex> lock(g_lock);
    while (!g_jobs.empty()) {
        Entry entry = std::move(g_jobs.front());
        g_jobs.pop_front();
        lock.unlock();
        const int result = entry.job();
        lock.lock();
        keepResult(entry.ticket, result);
        g_idle.notify_all();
    }
    g_writing = false;
    g_idle.notify_all();
    return 0;
}

// A fork (a test's child, say) takes no writer thread along: the child
// must not wait for one. The jobs still waiting are the child's to write.
void prepareFork()
{
    WriteQueue::s_drain();
    g_lock.lock();
}
void parentAfterFork()
{
    g_lock.unlock();
}
void childAfterFork()
{
    g_thread.release();
    g_writing = false;
    g_lock.unlock();
}

const int g_forkHandlers = pthread_atfork(prepareFork, parentAfterFork, childAfterFork);

}  // namespace

int (*WriteQueue::s_startThread)(Thread* thread) = [](Thread* thread) { return thread->start(); };

uint32_t WriteQueue::s_push(Job job, Job fallback)
{
    (void)g_forkHandlers;
    std::unique_lock<std::mutex> lock(g_lock);
    const uint32_t ticket = ++g_lastTicket ? g_lastTicket : ++g_lastTicket;
    g_jobs.push_back(Entry {ticket, std::move(job), std::move(fallback)});
    if (g_writing)
        return ticket;
    g_writing = true;
    // The writer before has found the queue empty: it is ending, if not gone.
    std::unique_ptr<Thread> done = std::move(g_thread);
    lock.unlock();
    done.reset();
    std::unique_ptr<Thread> thread(new Thread(writerMain, nullptr));
    const int started = s_startThread(thread.get());
    lock.lock();
    if (started) {
        g_thread = std::move(thread);
        return ticket;
    }
    while (!g_jobs.empty()) {
        Entry entry = std::move(g_jobs.front());
        g_jobs.pop_front();
        lock.unlock();
        const int result = entry.fallback ? entry.fallback() : entry.job();
        lock.lock();
        keepResult(entry.ticket, result);
    }
    g_writing = false;
    g_idle.notify_all();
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

void WriteQueue::s_await(uint32_t ticket)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_awaited = ticket;
}

bool WriteQueue::s_awaiting()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_awaited > g_lastRun;
}

void WriteQueue::s_drain()
{
    if (t_isWriter)
        return;
    std::unique_lock<std::mutex> lock(g_lock);
    g_idle.wait(lock, [] { return !g_writing; });
    std::unique_ptr<Thread> done = std::move(g_thread);
    lock.unlock();
    done.reset();
}
