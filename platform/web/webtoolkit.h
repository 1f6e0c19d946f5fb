#pragma once

#include <functional>

typedef struct _WebKitWebContext WebKitWebContext;

namespace platform {
namespace web {

// The toolkit (GTK on X11) is started once per process, on first use.
// → false when there is no display or it cannot start (said once on stderr).
bool startToolkit();
bool toolkitRunning();
// Runs the toolkit's pending events without blocking.
void pumpToolkit();
// Runs the toolkit's events until done() or timeoutMs pass. → done().
bool pumpUntil(const std::function<bool()>& done, int timeoutMs);
// The web context every view shares: nothing is kept on disk.
WebKitWebContext* sharedContext();

}  // namespace web
}  // namespace platform
