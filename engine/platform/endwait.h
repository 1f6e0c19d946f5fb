#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/platform/file.h"

// At the program's end: waits on ready until done() holds or what is left
// of the end's wait for the disk runs out, and counts the time as used of
// it. → whether done() held; waited gets the milliseconds waited.
template <typename Done>
bool waitWithinEnd(std::condition_variable& ready, std::unique_lock<std::mutex>& lock, Done done, int* waited)
{
    const auto start = std::chrono::steady_clock::now();
    const bool ended = ready.wait_for(lock, std::chrono::milliseconds(File::endWaitLeft()), done);
    *waited = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    File::endWaitUsed(*waited);
    return ended;
}
