#pragma once

#include "marketing/mqcontent.h"
#include "marketing/mqerror.h"
#include "marketing/mqurlloader.h"
#include "marketing/mqvalue.h"
#include "marketing/mqwebview.h"
#include "platform/foundation/timer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MQContentView;
class MQOverlayView;
struct MQImage;

extern const char* const kMQContentViewMQCallbackNotification;
extern const char* const kMQDeviceOrientationDidChangeNotification;

// What a content view reports to the request that shows it; every
// operation is optional.
class MQContentViewDelegate {
public:
    virtual ~MQContentViewDelegate() = default;
    virtual void contentViewDidShow(MQContentView&) { }
    virtual void contentViewDidLoad(MQContentView&) { }
    virtual void contentViewDidDismiss(MQContentView&) { }
    virtual void contentViewDidFailWithError(MQContentView&, const MQError&) { }
    // state 0 normal, 1 highlighted; `view` may be null.
    virtual std::optional<MQImage> contentViewImageForCloseButtonState(MQContentView* view, int state);
    // RGBA; nothing keeps the view's own black border.
    virtual std::optional<uint32_t> borderColorForContentView(MQContentView&) { return std::nullopt; }
};

// The spinner over a page while it loads: gray, hidden while stopped.
struct MQActivityIndicator {
    double centerX = 0, centerY = 0;  // points in the content view
    bool animating = false;
    bool inView = false;  // added over the page by show()
    bool hidden() const { return !inView || !animating; }
};

// Shows one content unit: a web page in the unit's frame over the game,
// brought in and out by the unit's transition. The page talks to the
// client by navigating to "mq://" dispatch URLs, which the view turns into
// calls of their handlers; the client answers by running the callback
// script in the page.
class MQContentView : public std::enable_shared_from_this<MQContentView>,
                      private MQWebViewDelegate,
                      private MQURLLoaderDelegate {
public:
    // A dispatch from the page: its context (a dictionary or nothing), its
    // callback id and the view it came from.
    using Dispatch = std::function<void(
        const std::optional<MQValue>& context, const std::optional<std::string>& callback, MQContentView& source)>;
    static constexpr int kDispatchProtocolVersion = 5;
    static constexpr double kSlideTime = 0.25;
    static constexpr double kBounceStepTime = 0.125;

    // A view with no content, its web view made by the installed maker.
    static std::shared_ptr<MQContentView> create(std::shared_ptr<MQContent> content = nullptr);

    // The reuse pool; a memory warning (pf::MemoryWarning) empties it.
    static std::vector<std::shared_ptr<MQContentView>>& allContentViews();
    static void clearContentViews();
    static std::shared_ptr<MQContentView> dequeueContentViewInstance();
    static void enqueueContentViewInstance(std::shared_ptr<MQContentView> view);

    ~MQContentView() override;

    void show(bool animated);
    void dismiss(bool animated) { closeView(animated); }
    void closeView(bool animated);
    void dismissWithError(const MQError& error);
    void dismissFromButton();
    // An empty handler removes the entry. `target` names who registered it.
    void redirectRequest(const std::string& dispatchURL, const void* target, Dispatch handler);
    void resetRedirects();
    bool hasRedirect(const std::string& dispatchURL) const { return m_redirects.count(dispatchURL) != 0; }
    // true when the page answered "OK".
    bool sendCallback(const std::optional<std::string>& callback, const std::optional<MQValue>& response,
        const std::optional<MQValue>& error);
    void loadTemplate();
    void sizeToFitOrientation(bool transform);
    void orientationDidChange();
    void prepareForReuse();
    // Made on first use, turning until the page has loaded.
    const MQActivityIndicator& activityView();

    void handleDismiss(const std::optional<MQValue>& context);
    void handleLaunch(const std::optional<MQValue>& context, const std::optional<std::string>& callback);
    void handleLoadContext(const std::optional<MQValue>& context, const std::optional<std::string>& callback);

    // The page's navigation decision: true lets the page navigate.
    bool shouldStartLoad(const std::string& url);

    const std::shared_ptr<MQContent>& content() const { return m_content; }
    void setContent(std::shared_ptr<MQContent> content) { m_content = std::move(content); }
    MQContentViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(MQContentViewDelegate* delegate) { m_delegate = delegate; }
    MQOverlayView* targetView() const { return m_targetView; }
    void setTargetView(MQOverlayView* view) { m_targetView = view; }
    MQWebView* webView() const { return m_webView.get(); }
    // The view's own frame, fitted to the interface's orientation.
    const MQRect& frame() const { return m_frame; }
    const MQRect& webViewFrame() const { return m_webFrame; }
    int orientation() const { return m_orientation; }
    bool isAnimating() const { return m_animation.isValid(); }

private:
    struct Pose {
        double scale = 1, alpha = 1, offsetY = 0;
    };
    struct Redirect {
        const void* target;
        Dispatch handler;
    };
    enum class Curve { EaseIn, EaseOut };

    MQContentView();

    bool webViewShouldStartLoad(MQWebView& webView, const std::string& url) override;
    void webViewDidFinishLoad(MQWebView& webView) override;
    void webViewDidFailLoad(MQWebView& webView, const MQError& error) override;
    void loaderFinished(MQURLLoader& loader) override;
    void loaderFailed(MQURLLoader& loader) override;

    void viewDidShow();
    void viewDidDismiss();
    void bounceIn();
    void continueBounceIn();
    void finishBounceIn();
    void bounceOut();
    void continueBounceOut();
    void finishBounceOut();
    void setPose(const Pose& pose);
    void animate(const Pose& to, double seconds, Curve curve, void (MQContentView::*then)());
    void stopAnimation();
    void setWebViewFrame(const MQRect& frame);
    void startObserving();
    void stopObserving();
    static void observeMemoryWarnings();
    void setActivityAnimating(bool animating);
    double statusBarHeight() const;

    std::shared_ptr<MQContent> m_content;
    int m_orientation = 0;
    MQContentViewDelegate* m_delegate = nullptr;
    std::unique_ptr<MQWebView> m_webView;
    bool m_willAnimate = false;
    std::map<std::string, Redirect> m_redirects;
    MQOverlayView* m_targetView = nullptr;
    MQRect m_frame;
    MQRect m_webFrame;
    Pose m_pose;
    pf::Timer m_animation;
    std::vector<uint64_t> m_observers;
    std::unique_ptr<MQActivityIndicator> m_activityView;
};
