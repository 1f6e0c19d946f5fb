#pragma once

#include "platform/foundation/timer.h"

// Posts "TallyHeartBeatNotification" at a fixed interval on the run loop of
// the thread that started it, for whoever listens.
class TallyHeartBeater {
public:
    static const char* const kNotificationName;

    // The first call makes the instance and starts it; later calls answer
    // it and ignore the interval.
    static TallyHeartBeater& createAndStartInstance(double intervalSeconds);
    static TallyHeartBeater* instance();
    // Stops and forgets the instance, as a new process would start without one.
    static void dropInstance();

    void start(double intervalSeconds);
    void heartBeat();
    const pf::Timer& timer() const { return timer_; }

private:
    pf::Timer timer_;
};
