#pragma once

#include <cstdint>
#include <functional>

class Thread;

// The one writer of the files a frame must not wait for (saved games, the
// player's file): jobs run on its thread one after another, in the order they
// were queued, so the disk sees them in the order the main thread asked for.
// A write made at once elsewhere drains the queue first, so nothing older
// lands on something newer. The thread starts with the first job and lives
// until the program ends (or s_finish).
class WriteQueue {
public:
    typedef std::function<int()> Job;  // → the job's result
    // How long the program's end waits for the writer.
    enum { END_WAIT_MS = 5000 };

    // Queues job; → its ticket (never 0). When no thread can start, each job
    // waiting runs its fallback on the calling thread instead (the job itself
    // when it has none).
    static uint32_t s_push(Job job, Job fallback = nullptr);
    // → 1 with *result once the ticket's job ran, 0 while it waits; never blocks.
    static int s_poll(uint32_t ticket, int* result);
    // Waits until every job queued so far ran. On the writer's own thread,
    // nothing: a job there must not wait for itself.
    static void s_drain();
    // Drains, then ends the writer's thread; a later job starts another.
    // The program's end calls it (and, failing that, its exit).
    static void s_finish();
    // The program's end: from now on a wait for the writer (s_drain,
    // s_finish) lasts at most milliseconds. A writer the disk holds longer
    // is left behind with every job still waiting (logged by file), no file
    // it was writing is put in place, and nothing waits for it again.
    // 0: no end under way, as at the program's start.
    static void s_endWithin(int milliseconds);
    // → true once an end's wait left the writer behind.
    static bool s_abandoned();
    // Never blocks: the frames are to wait for the ticket's job. A
    // fixed-step run holds its game clock until that job ran, as it does
    // while a loader works, so the same run plays the same game on a busy
    // disk. Only the ticket named last is held for.
    static void s_holdClockFor(uint32_t ticket);
    // → true while the job the clock is held for has not run.
    static bool s_clockHeld();
    // How the writer's thread starts; tests hold it. → 1 when it runs.
    static int (*s_startThread)(Thread* thread);
    // Called as a thread starts waiting for the writer (s_drain, s_finish);
    // tests let the writes they hold go there.
    static void (*s_beforeWait)();
};
