#pragma once

#include <functional>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GtkWidget GtkWidget;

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

// A borderless toplevel that can show through where it is transparent (with
// a compositing window manager), kept out of task bars.
GtkWidget* newFloatingWindow();
// Where the X11 window host's top-left corner is on the screen; (0, 0) for
// no host. → false when the host is gone.
bool hostOrigin(GtkWidget* widget, unsigned long host, int* x, int* y);

// Keeps a floating window at a point of its host; an unmoved host costs
// no request to the server.
class Placement {
public:
    // (x, y) relative to the host's corner (or the screen without a host).
    void place(GtkWidget* window, unsigned long host, int x, int y);
    // The next place() moves the window whatever it thinks.
    void forget() { m_placed = false; }

private:
    int m_x = 0, m_y = 0;
    bool m_placed = false;
};

}  // namespace web
}  // namespace platform
