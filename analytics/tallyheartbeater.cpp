/*
 * Keeps one process-wide beater whose repeating timer posts a notification through the default
 * center. g_lock guards creating, finding and dropping the instance but not the use of a pointer
 * or reference already handed out, so dropInstance must come after the last such use.
 */
#include "analytics/tallyheartbeater.h"

#include <mutex>

#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/runloop.h"

const char* const TallyHeartBeater::kNotificationName = "TallyHeartBeatNotification";

namespace {

std::mutex g_lock;
TallyHeartBeater* g_instance = nullptr;

}  // namespace

TallyHeartBeater& TallyHeartBeater::createAndStartInstance(double intervalSeconds)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_instance) {
        // Lives for the process, like the run loop it beats on.
        g_instance = new TallyHeartBeater();
        g_instance->start(intervalSeconds);
    }
    return *g_instance;
}

TallyHeartBeater* TallyHeartBeater::instance()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_instance;
}

void TallyHeartBeater::dropInstance()
{
    std::lock_guard<std::mutex> lock(g_lock);
    delete g_instance;  // its timer goes with it
    g_instance = nullptr;
}

void TallyHeartBeater::start(double intervalSeconds)
{
    // The callback holds a raw this, so the beater must live as long as its timer can fire.
    timer_ = pf::Timer::schedule(pf::RunLoop::current(), intervalSeconds, true, [this] { heartBeat(); });
}

void TallyHeartBeater::heartBeat()
{
    pf::NotificationCenter::defaultCenter().post(kNotificationName);
}
