#pragma once

#include "platform/web/gtk/webtoolkit.h"
#include "platform/web/webbackend.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

namespace platform {
namespace web {

// The toolkit objects behind one WebView.
struct GtkWebView : WebView::Impl {
    explicit GtkWebView(WebView* owner);
    ~GtkWebView() override;

    void setHostWindow(unsigned long x11Window) override;
    void setFrame(WebView::Rect r) override;
    WebView::Rect frame() const override { return rect; }
    void setScale(float scale) override;
    void setBackground(float r, float g, float b, float a) override;
    void setBorder(float width, float r, float g, float b, float a) override;
    void setAlpha(float a) override;
    float alpha() const override { return opacity; }
    void setShown(bool on) override;
    bool shown() const override { return isShown; }
    void setSpinner(bool spinning) override;
    bool spinnerShown() const override;
    void focus() override;
    bool hasFocus() const override;
    void loadHTML(const std::string& html, const std::string& baseURL) override;
    void loadURL(const std::string& url) override;
    void stopLoading() override;
    bool isLoading() const override;
    std::string url() const override;
    bool evaluateScript(const std::string& js, std::string* result, int timeoutMs) override;
    bool snapshotPNG(const std::string& path) override;
    bool clickAt(int x, int y) override;

    WebView* owner = nullptr;
    GtkWidget* window = nullptr;  // the borderless toplevel
    GtkWidget* overlay = nullptr;  // the page, with the spinner over it
    GtkWidget* spinner = nullptr;
    WebKitWebView* view = nullptr;
    GCancellable* cancellable = nullptr;  // pending scripts and snapshots
    // Set while the view exists; callbacks hold a copy to see it go away.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    unsigned long host = 0;
    GdkWindow* hostWindow = nullptr;  // foreign, for stacking
    WebView::Rect rect;
    float scale = 1.0f;
    GdkRGBA background = {0.0, 0.0, 0.0, 0.0};
    GdkRGBA borderColor = {0.0, 0.0, 0.0, 1.0};
    int borderWidth = 0;
    float opacity = 1.0f;
    bool isShown = false;

    // The next navigation is the one loadHTML/loadURL started: not asked.
    bool ownLoadPending = false;
    // The current load failed (or was stopped): its end is no success.
    bool loadFailed = false;

    Placement placement;

    void connectPage();
    WebView::Rect shownRect() const;  // the frame, scaled
    void place();
    void resize();
    void updateMapped();
    void applyBorder();
};

// Every live view, so a pump can keep each over its host window.
std::vector<GtkWebView*>& liveViews();

// The X server's keyboard is in one of the pages.
bool pageHasKeyboard();

// The buttons' side, for the views.
std::unique_ptr<WebButton::Impl> newButton(WebButton* owner);
void raiseButtons();
void followButtonHosts();

}  // namespace web
}  // namespace platform
