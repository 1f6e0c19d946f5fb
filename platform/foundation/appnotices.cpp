/*
 * Posts each life notice by name on the default notification centre, without sender or user info;
 * the observers run on the calling thread, so they are done when the post returns.
 */
#include "platform/foundation/appnotices.h"

#include "platform/foundation/notificationcenter.h"

namespace pf {

const char* const AppNotices::kDidBecomeActive = "ApplicationDidBecomeActiveNotification";
const char* const AppNotices::kWillResignActive = "ApplicationWillResignActiveNotification";
const char* const AppNotices::kWillTerminate = "ApplicationWillTerminateNotification";

void AppNotices::postDidBecomeActive()
{
    NotificationCenter::defaultCenter().post(kDidBecomeActive);
}
void AppNotices::postWillResignActive()
{
    NotificationCenter::defaultCenter().post(kWillResignActive);
}
void AppNotices::postWillTerminate()
{
    NotificationCenter::defaultCenter().post(kWillTerminate);
}

}  // namespace pf
