#pragma once

#include "platform/web/webtoolkit.h"
#include "platform/web/webview.h"

#include <webkit2/webkit2.h>

#include <memory>

namespace platform {

// The toolkit objects behind one WebView. Only this folder sees it.
struct WebView::Impl {
    WebView* owner = nullptr;
    GtkWidget* window = nullptr;  // the borderless toplevel
    WebKitWebView* view = nullptr;
    GCancellable* cancellable = nullptr;  // pending scripts and snapshots
    // Set while the view exists; callbacks hold a copy to see it go away.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    unsigned long host = 0;
    GdkWindow* hostWindow = nullptr;  // foreign, for stacking
    Rect frame;
    float scale = 1.0f;
    GdkRGBA background = {0.0, 0.0, 0.0, 0.0};
    GdkRGBA borderColor = {0.0, 0.0, 0.0, 1.0};
    int borderWidth = 0;
    float alpha = 1.0f;
    bool shown = false;

    // The next navigation is the one loadHTML/loadURL started: not asked.
    bool ownLoadPending = false;
    // The current load failed (or was stopped): its end is no success.
    bool loadFailed = false;

    web::Placement placement;

    void connectPage();
    Rect shownRect() const;  // the frame, scaled
    void place();
    void resize();
    void updateMapped();
    void applyBorder();
};

}  // namespace platform
