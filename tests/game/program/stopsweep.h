#pragma once

#include <stdlib.h>

#include <string>

#include "tests/game/program/programrun.h"

// What run() returns, the program told to end itself at the write-th write
// of the player's files (not told when write is 0).
template <typename Run> ProgramRun stoppingAt(int write, Run run)
{
    if (write > 0)
        setenv("ZARVO2_STOP_AT_WRITE", std::to_string(write).c_str(), 1);
    ProgramRun made = run();
    unsetenv("ZARVO2_STOP_AT_WRITE");
    return made;
}

// Whether the run ended itself at a write it was told to stop at.
inline bool stoppedAtAWrite(const ProgramRun& run)
{
    return run.output.find("stopped at a write (ZARVO2_STOP_AT_WRITE)") != std::string::npos;
}

// The first write that a stop finds past some point of a run, for runs
// stopped at a write: a stop before it is not past, a stop from it on is.
// Steps from the guess by 1, 2, 4... writes, down while the stops are past
// and up while they are not, until the point lies between two stops tried
// (or the writes reach 256), then halves that stretch: a guess that holds
// costs two stops, and a sweep can start there without stopping at every
// write before it. → that write, 1 when every write is past.
template <typename Past> int firstWritePast(int guess, Past past)
{
    int before = 0, after = 256;  // a stop not past (0: none), one past
    if (past(guess)) {
        after = guess;
        for (int step = 1; after - step > 0; step *= 2) {
            if (!past(after - step)) {
                before = after - step;
                break;
            }
            after -= step;
        }
    } else {
        before = guess;
        for (int step = 1; before + step < 256; step *= 2) {
            if (past(before + step)) {
                after = before + step;
                break;
            }
            before += step;
        }
    }
    while (after - before > 1) {
        const int middle = (before + after) / 2;
        (past(middle) ? after : before) = middle;
    }
    return after;
}
