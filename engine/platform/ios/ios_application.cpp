/*
 * Carries the application through its life: start, one tick per frame and end, plus the notices
 * for becoming active, resigning and terminating. Analytics and the loop banner follow only a
 * successful startup. A task given to ps_runOnMainThread from another thread waits in the main run
 * loop, which is pumped by the ticks and once more at termination.
 */
#include <utility>

#include "engine/platform/application.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/ios/ios_analytics.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/preferences.h"
#include "engine/platform/thread.h"
#include "platform/foundation/appnotices.h"
#include "platform/foundation/runloop.h"

namespace {

const char* const kRule = "^W-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-^^\f";

void logFolders()
{
    logInfo("^WOutput Folders:\f");
    logIndent();
    logInfo("Cache:            \"^G%s^^\"\f", ps_getCacheFolder());
    logInfo("Common App. Data: \"^G%s^^\"\f", ps_getCommonAppDataFolder());
    logInfo("User Data:        \"^G%s^^\"\f", ps_getUserDataFolder());
    logUnindent();
}

}  // namespace

int ps_startApplication(Application* application)
{
    iOS_Analytics* analytics = iOS_Analytics::instance();
    if (!application || !application->startup())
        return 0;
    // Reached only after startup() succeeds; the result of start() is ignored, so a missing
    // analytics key does not stop the launch.
    application->setAnalytics(analytics);
    analytics->start();
    logFolders();
    logInfo(kRule);
    logInfo("^W               Beginning Application Loop^^\f");
    logInfo(kRule);
    return 1;
}

int ps_tickApplication(Application* application)
{
    // The platform's run loop turns between frames: the service clients'
    // answers and timers, and calls handed over from other threads.
    pf::RunLoop::current().pump();
    const int result = application->update();
    if (result == 1 && application->fileFactory())
        application->fileFactory()->garbageCollect(0);
    // Flips the lowest bit: an update() result of 1 returns 0, and 0 returns 1.
    return result ^ 1;
}

void ps_endApplication(Application* application)
{
    logInfo(kRule);
    logInfo("^W                 Ending Application Loop^^\f");
    logInfo(kRule);
    Preferences::save();
    if (application)
        application->terminate();
}

void ps_applicationDidBecomeActive()
{
    pf::AppNotices::postDidBecomeActive();
    ps_marketingOpen();
}

void ps_applicationWillResignActive()
{
    pf::AppNotices::postWillResignActive();
}

void ps_applicationWillTerminate()
{
    // Tasks still queued by other threads run here, before the notice goes out.
    pf::RunLoop::main().pump();
    pf::AppNotices::postWillTerminate();
}

void ps_runOnMainThread(std::function<void()> task)
{
    // On the main thread the task has finished when this returns; elsewhere it runs later, so it
    // must own what it captures.
    if (pf::RunLoop::isMainThread())
        task();
    else
        pf::RunLoop::main().perform(std::move(task));
}

int ps_threadEntry(Thread* thread)
{
    return thread ? thread->run() : 0;
}
