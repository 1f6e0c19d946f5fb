// The module's entry: the one symbol the program looks up.
#include "platform/web/gtk/gtkwebview.h"

namespace platform {
namespace web {

namespace {

// Answers the program's virtual calls with the toolkit's functions; both create methods return
// null when the toolkit did not start.
class GtkBackend : public Backend {
public:
    bool available() override { return startToolkit(); }

    std::unique_ptr<WebView::Impl> createView(WebView* owner) override
    {
        if (!startToolkit())
            return nullptr;
        return std::unique_ptr<WebView::Impl>(new GtkWebView(owner));
    }

    std::unique_ptr<WebButton::Impl> createButton(WebButton* owner) override
    {
        return startToolkit() ? newButton(owner) : nullptr;
    }

    void pump() override
    {
        // Events run first, since a callback may destroy a view; the list of live views is walked
        // only afterwards.
        pumpToolkit();
        for (GtkWebView* view : liveViews())
            view->place();
        followButtonHosts();
    }

    // The web:: prefix reaches the free function; without it the method would call itself.
    bool pageHasKeyboard() override { return web::pageHasKeyboard(); }
};

}  // namespace

}  // namespace web
}  // namespace platform

extern "C" __attribute__((visibility("default"))) platform::web::Backend* platformWebBackend()
{
    static platform::web::GtkBackend s_backend;
    return &s_backend;
}
