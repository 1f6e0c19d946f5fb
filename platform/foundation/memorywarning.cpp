/*
 * Turns a signal into a notice in two steps: the handler sets a flag, and a repeating timer on the
 * main run loop sees it and posts.
 */
#include "platform/foundation/memorywarning.h"

#include <signal.h>

#include <atomic>

#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/timer.h"

namespace pf {

const char* const MemoryWarning::kNotification = "ApplicationDidReceiveMemoryWarningNotification";

namespace {

std::atomic<bool> s_pending {false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// How often the main run loop looks for a warning a signal raised.
const double kPollSeconds = 0.05;

void onSignal(int)
{
    // Only a flag is set here, because posting takes a mutex and allocates, which a signal handler
    // must not do.
    s_pending.store(true);
}

void deliverPending()
{
    // Reads and clears in one step, so a signal during the post is kept for the next poll.
    if (s_pending.exchange(false))
        MemoryWarning::post();
}

}  // namespace

void MemoryWarning::post()
{
    NotificationCenter::defaultCenter().post(kNotification);
}

bool MemoryWarning::watchSignal(int signo)
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(signo, &action, nullptr) != 0)
        return false;
    // Being static, the timer is scheduled once and shared by all watched signals.
    static Timer s_poll = Timer::schedule(RunLoop::main(), kPollSeconds, true, deliverPending);
    return true;
}

}  // namespace pf
