#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pa {

// Work the application asks to finish after it left the foreground. The
// desktop keeps running anyway, so a task only records that it was asked
// for; the system's time running out is simulated by expireAll().
class BackgroundTasks {
public:
    typedef uint64_t Id;
    typedef std::function<void()> ExpirationHandler;
    static const Id kInvalid;  // never a task's id

    // Whether the system offers background tasks (tests switch it off).
    static bool supported();
    static void setSupported(bool supported);

    // kInvalid when not supported.
    static Id begin(ExpirationHandler expirationHandler);
    // Ending an unknown or ended task does nothing.
    static void end(Id id);
    static bool isActive(Id id);
    static size_t activeCount();
    // Runs the expiration handler of every active task, as the system does
    // when the time granted is over; the handlers are expected to end them.
    static void expireAll();
};

}  // namespace pa
