#include <cerrno>
#include <ctime>

#include "engine/platform/ios/ios_platform.h"

namespace {

void sleepFor(long long nanoseconds)
{
    if (nanoseconds < 0)
        nanoseconds = 0;
    timespec wait;
    wait.tv_sec = static_cast<time_t>(nanoseconds / 1000000000LL);
    wait.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) { }
}

}  // namespace

// Monotonic, so neither a wall-clock change nor 32-bit wrap-around can make
// a frame step jump.
int64_t ps_getMicroseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void ps_sleepMicroseconds(int microseconds)
{
    sleepFor(static_cast<long long>(microseconds) * 1000);
}

void ps_sleepMilliseconds(int milliseconds)
{
    sleepFor(static_cast<long long>(milliseconds) * 1000000);
}
