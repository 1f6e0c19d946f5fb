#pragma once

namespace pf {

// The system's memory warning: a notice on the default notification centre,
// posted on the main thread. Whoever keeps memory it can make again (caches,
// pools of idle views) drops it then.
class MemoryWarning {
public:
    static const char* const kNotification;  // "ApplicationDidReceiveMemoryWarningNotification"

    // Posts the warning now, on the calling (main) thread.
    static void post();
    // From now on the signal raises the warning: the handler only marks it,
    // and the main run loop's next pump posts it (at most once a pump).
    // → false when the signal cannot be caught.
    static bool watchSignal(int signo);
};

}  // namespace pf
