#include "marketing/mqpublishercontentrequest.h"

#include "marketing/mqconfiguration.h"
#include "marketing/mqlog.h"
#include "marketing/mqpixelrecords.h"
#include "marketing/mqpublishersubcontentrequest.h"
#include "platform/app/screen.h"
#include "platform/foundation/deviceinfo.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/runloop.h"

#include <algorithm>
#include <cmath>

// These types go to the delegate through notifyDismissal and tell what ended the content.
const char* const kMQPublisherNoContentTriggeredDismiss = "MQPublisherNoContentTriggeredDismiss";
const char* const kMQPublisherNativeCloseButtonTriggeredDismiss = "MQPublisherNativeCloseButtonTriggeredDismiss";
const char* const kMQPublisherApplicationBackgroundTriggeredDismiss =
    "MQPublisherApplicationBackgroundTriggeredDismiss";
const char* const kMQPublisherContentUnitTriggeredDismiss = "MQPublisherContentUnitTriggeredDismiss";

// Counted from send(), not from when the content shows.
const double MQPublisherContentRequest::kCloseButtonDelay = 4.0;

namespace {

// What a page receives when its subcontent call fails: an object whose "error" is the text "1".
MQValue errorOne()
{
    MQValue error = MQValue::object();
    error.set("error", MQValue("1"));
    return error;
}

}  // namespace

// ---- creation ----

MQPublisherContentRequest::MQPublisherContentRequest(
    const std::string& token, const std::string& secret, const std::string& placement, MQAPIRequestDelegate* delegate)
    : MQAPIRequest(token, secret), m_placement(placement)
{
    setDelegate(delegate);
}

MQPublisherContentRequest::~MQPublisherContentRequest()
{
    // The callbacks hold only weak pointers, so a late one would do nothing; this takes the timers
    // and the observer themselves away.
    cancelCloseButtonTimers();
    stopObservingOrientation();
}

std::shared_ptr<MQPublisherContentRequest> MQPublisherContentRequest::existingRequestForApp(
    const std::string& token, const std::string& secret, const std::string& placement)
{
    for (const std::shared_ptr<MQAPIRequest>& request : allRequests()) {
        auto content = std::dynamic_pointer_cast<MQPublisherContentRequest>(request);
        // Token, secret and placement must all match; the same placement under another app is a
        // different request.
        if (content && content->placement() == placement && content->token() == token && content->secret() == secret)
            return content;
    }
    return nullptr;
}

std::shared_ptr<MQPublisherContentRequest> MQPublisherContentRequest::requestForApp(
    const std::string& token, const std::string& secret, const std::string& placement, MQAPIRequestDelegate* delegate)
{
    if (std::shared_ptr<MQPublisherContentRequest> existing = existingRequestForApp(token, secret, placement)) {
        // The newest caller takes over, and the earlier delegate hears nothing more. This is how a
        // preloaded request is picked up again: send() on it shows the loaded content without a
        // second fetch.
        existing->setDelegate(delegate);
        return existing;
    }
    return create<MQPublisherContentRequest>(token, secret, placement, delegate);
}

std::string MQPublisherContentRequest::urlPath() const
{
    return MQConfiguration::apiBaseURL() + "/v3/publisher/content/";
}

MQValue MQPublisherContentRequest::additionalParameters() const
{
    MQValue parameters = MQValue::object();
    parameters.set("placement_id", MQValue(m_placement));
    // Follows the target state, so send() and preload() must set the target before they start
    // loading.
    parameters.set("preload", MQValue::boolean(m_targetState == MQRequestStateLoaded));
    return parameters;
}

MQPublisherContentRequestDelegate* MQPublisherContentRequest::contentDelegate() const
{
    // Yields nullptr for no delegate and also for one that implements only the base interface;
    // such a delegate just misses the content calls.
    return dynamic_cast<MQPublisherContentRequestDelegate*>(delegate());
}

// ---- the state machine ----

bool MQPublisherContentRequest::setState(MQRequestState state)
{
    // Repeated and backward moves are refused, and callers use the result to run a transition
    // once. A second finish(), for instance, finds the state done already and stops.
    if (state <= m_state)
        return false;
    m_state = state;
    return true;
}

void MQPublisherContentRequest::send()
{
    // Raising the target is all it takes while a preload is still loading: the content then shows
    // when the answer arrives. From idle this starts the fetch, and from loaded it shows at once.
    m_targetState = MQRequestStateShowing;
    if (m_showsOverlayImmediately)
        showOverlayWindow();
    scheduleCloseButtonTimer();
    continueLoadingIfNeeded();
}

void MQPublisherContentRequest::preload()
{
    m_targetState = MQRequestStateLoaded;
    continueLoadingIfNeeded();
}

void MQPublisherContentRequest::continueLoadingIfNeeded()
{
    // In the other states there is nothing to start: a load under way comes back here by itself
    // when it succeeds.
    if (m_state == MQRequestStateIdle)
        getContent();
    else if (m_state == MQRequestStateLoaded)
        showContentIfReady();
}

void MQPublisherContentRequest::getContent()
{
    if (!setState(MQRequestStateLoading))
        return;
    // The base version is named because this class's own send() would raise the target to showing
    // and so turn a preload into a display.
    MQAPIRequest::send();
    if (MQPublisherContentRequestDelegate* listener = contentDelegate())
        listener->requestWillGetContent(*this);
    // Builds the button and follows the orientation from now on, for a preload too; the button
    // stays hidden until the timer or a page shows it.
    placeCloseButton();
}

void MQPublisherContentRequest::didSucceedWithResponse(const std::optional<MQValue>& response)
{
    // finish() may drop the last other reference to this request while the method still runs.
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    m_content = response ? MQContent::contentWithDictionary(*response) : nullptr;
    if (m_content) {
        if (MQPublisherContentRequestDelegate* listener = contentDelegate())
            listener->requestDidGetContent(*this);
        // The state is still loading during the delegate call above, so a send() made there only
        // raises the target, and the content is shown from here.
        if (setState(MQRequestStateLoaded))
            continueLoadingIfNeeded();
        return;
    }
    MQLog::client("This request was successful but did not contain any displayable content. Dismissing now.");
    // An answer without content counts as a dismissal, not as a failure.
    notifyDismissal(kMQPublisherNoContentTriggeredDismiss);
    finish();
}

void MQPublisherContentRequest::showContentIfReady()
{
    if (m_targetState < MQRequestStateShowing)
        return;
    // The delegate is told before the state changes. If it finishes the request during the call,
    // setState refuses the step back and nothing is shown.
    if (MQPublisherContentRequestDelegate* listener = contentDelegate())
        listener->requestContentWillDisplay(*this, m_content.get());
    if (setState(MQRequestStateShowing)) {
        showOverlayWindow();
        pushContent(m_content);
    }
}

void MQPublisherContentRequest::pushContent(const std::shared_ptr<MQContent>& content)
{
    // Views are pooled: removeContentView puts them back, and a new one is made only when the pool
    // has none.
    std::shared_ptr<MQContentView> view = MQContentView::dequeueContentViewInstance();
    if (!view)
        view = MQContentView::create();
    std::weak_ptr<MQAPIRequest> weak = shared_from_this();
    // Wraps a member function as a page handler. It holds the request weakly, so a view that still
    // carries the handler after the request is gone does nothing with it.
    auto route = [weak](void (MQPublisherContentRequest::*action)(
                     const std::optional<MQValue>&, const std::optional<std::string>&, MQContentView&)) {
        return [weak, action](const std::optional<MQValue>& context, const std::optional<std::string>& callback,
                   MQContentView& source) {
            if (std::shared_ptr<MQAPIRequest> request = weak.lock())
                (static_cast<MQPublisherContentRequest&>(*request).*action)(context, callback, source);
        };
    };
    // The handlers go in before the content, so a page can use them from its first dispatch.
    view->redirectRequest("mq://subcontent", this, route(&MQPublisherContentRequest::requestSubcontent));
    view->redirectRequest("mq://reward", this, route(&MQPublisherContentRequest::requestRewards));
    view->redirectRequest("mq://purchase", this, route(&MQPublisherContentRequest::requestPurchases));
    view->redirectRequest("mq://closeButton", this, route(&MQPublisherContentRequest::requestCloseButton));
    view->setContent(content);
    view->setDelegate(this);
    view->setTargetView(&m_overlay);
    // Must come before show(): a view that fails inside it reports to contentViewDidFailWithError,
    // which looks the view up in this list and ends the request when none is left.
    m_contentViews.push_back(view);
    view->show(m_animated);
    if (m_state == MQRequestStateDone)
        return;  // the view could not show and was the last one
    // Repeated for each view, as the button has to move above the new one and to the corner of its
    // frame.
    placeCloseButton();
}

void MQPublisherContentRequest::removeContentView(MQContentView& view)
{
    auto it = std::find_if(m_contentViews.begin(), m_contentViews.end(),
        [&view](const std::shared_ptr<MQContentView>& v) { return v.get() == &view; });
    // A view already taken out is ignored, so a view cannot enter the pool twice by this path.
    if (it == m_contentViews.end())
        return;
    // Keeps the view alive after the erase, which may drop the list's last reference.
    std::shared_ptr<MQContentView> removed = *it;
    m_contentViews.erase(it);
    m_overlay.removeSubview(removed.get());
    MQContentView::enqueueContentViewInstance(removed);
}

void MQPublisherContentRequest::finish()
{
    if (!setState(MQRequestStateDone))
        return;
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    // Subcontent requests have this object as their delegate, so those still running are stopped
    // before the overlay goes.
    cancelAllRequestsWithDelegate(this);
    hideOverlayWindow();
    hideCloseButton();
    MQAPIRequest::finish();
}

void MQPublisherContentRequest::cancel()
{
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    // A copy, because removeContentView erases from the member list during the loop.
    const std::vector<std::shared_ptr<MQContentView>> views = m_contentViews;
    for (const std::shared_ptr<MQContentView>& view : views) {
        // Cleared before dismiss(), or the view could report back to contentViewDidDismiss, which
        // would announce a content unit dismissal and finish the request.
        view->setDelegate(nullptr);
        view->dismiss(false);
        removeContentView(*view);
    }
    MQAPIRequest::cancel();
}

void MQPublisherContentRequest::notifyDismissal(const char* type)
{
    MQPublisherContentRequestDelegate* listener = contentDelegate();
    // The call with a type comes first; the plain one follows only when that returns false, so a
    // delegate that handles the type is told once.
    if (listener && !listener->requestContentDidDismissWithType(*this, type))
        listener->requestContentDidDismiss(*this);
}

void MQPublisherContentRequest::dismissFromButton()
{
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    MQLog::client("The content unit was dismissed by the user");
    // The whole stack goes, not just the top view. As in cancel(), it works on a copy, and the
    // views lose their delegate first, so only the notice below is sent.
    const std::vector<std::shared_ptr<MQContentView>> views = m_contentViews;
    for (const std::shared_ptr<MQContentView>& view : views) {
        view->setDelegate(nullptr);
        view->dismiss(false);
        removeContentView(*view);
    }
    // Sent before finish(), while the request is not yet marked done.
    notifyDismissal(kMQPublisherNativeCloseButtonTriggeredDismiss);
    finish();
}

void MQPublisherContentRequest::dismissToBackground()
{
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    MQLog::client("The content unit was dismissed because the app has been backgrounded.");
    // Same steps as for the button; only the log line and the type given to the delegate differ.
    const std::vector<std::shared_ptr<MQContentView>> views = m_contentViews;
    for (const std::shared_ptr<MQContentView>& view : views) {
        view->setDelegate(nullptr);
        view->dismiss(false);
        removeContentView(*view);
    }
    notifyDismissal(kMQPublisherApplicationBackgroundTriggeredDismiss);
    finish();
}

// ---- content views ----

void MQPublisherContentRequest::contentViewDidLoad(MQContentView& view)
{
    // Only the first view announces the display; subcontent stacked over it loads without a
    // further call.
    if (m_contentViews.size() != 1)
        return;
    if (MQPublisherContentRequestDelegate* listener = contentDelegate())
        listener->requestContentDidDisplay(*this, view.content().get());
}

void MQPublisherContentRequest::contentViewDidDismiss(MQContentView& view)
{
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    removeContentView(view);
    // With two views stacked, dismissing one leaves the request running; dismissing the other
    // sends the notice and finishes it.
    if (!m_contentViews.empty())
        return;
    notifyDismissal(kMQPublisherContentUnitTriggeredDismiss);
    finish();
}

void MQPublisherContentRequest::contentViewDidFailWithError(MQContentView& view, const MQError& error)
{
    std::shared_ptr<MQAPIRequest> keep = shared_from_this();
    removeContentView(view);
    if (!m_contentViews.empty())
        return;
    MQPublisherContentRequestDelegate* listener = contentDelegate();
    // One failure call is made at most: the deprecated one if the delegate responds to it,
    // otherwise the general one. No dismissal notice goes out on this path.
    if (listener && listener->respondsToContentDidFail()) {
        MQLog::client(
            "It seems like you're using the -request:contentDidFailWithError: delegate method. This delegate has been "
            "deprecated, please use -request:didFailWithError: instead.");
        listener->requestContentDidFailWithError(*this, error);
    } else if (delegate()) {
        delegate()->requestDidFailWithError(*this, error);
    }
    finish();
}

std::optional<MQImage> MQPublisherContentRequest::contentViewImageForCloseButtonState(MQContentView* view, int state)
{
    // State 0 is the normal image and 1 the highlighted one. The native button asks with a null
    // view, and an empty result makes it use the built-in record.
    MQPublisherContentRequestDelegate* listener = contentDelegate();
    if (!listener)
        return std::nullopt;
    return listener->requestCloseButtonImageForControlState(*this, state, view ? view->content().get() : nullptr);
}

std::optional<uint32_t> MQPublisherContentRequest::borderColorForContentView(MQContentView& view)
{
    MQPublisherContentRequestDelegate* listener = contentDelegate();
    if (!listener)
        return std::nullopt;
    return listener->requestBorderColorForContent(*this, view.content().get());
}

// ---- overlay and close button ----

void MQPublisherContentRequest::showOverlayWindow()
{
    // The screen is measured on the first showing only; later calls keep that frame.
    if (!m_overlayCreated) {
        int width = 0, height = 0;
        pa::Screen::bounds(&width, &height);
        m_overlay.frame = MQRect {0, 0, double(width), double(height)};
        m_overlayCreated = true;
    }
    m_overlay.setShown(true);
    updateNativeCloseButton();
}

void MQPublisherContentRequest::hideOverlayWindow()
{
    if (m_overlayCreated)
        m_overlay.setShown(false);
    updateNativeCloseButton();
}

MQCloseButton& MQPublisherContentRequest::closeButton()
{
    // Built on first use and then kept, so the delegate is asked for its images once per request.
    if (!m_closeButton) {
        m_closeButton.reset(new MQCloseButton);
        for (int state = 0; state < 2; ++state) {
            m_closeButtonImages[state] = contentViewImageForCloseButtonState(nullptr, state);
            if (!m_closeButtonImages[state])
                m_closeButtonImages[state] = MQImageFromPixelRecord(
                    state ? MQPixelRecords::closeButtonHighlighted() : MQPixelRecords::closeButton());
        }
        // May be nullptr; the button then lives on as a model whose position and hidden flag are
        // still kept.
        m_closeButton->native = MQNativeButton::make();
        if (MQNativeButton* native = m_closeButton->native.get()) {
            native->setImages(m_closeButtonImages[0].value_or(MQImage {}), m_closeButtonImages[1].value_or(MQImage {}));
            // Weak, because the request owns the button: a strong pointer in its handler would be
            // a cycle that keeps both alive.
            std::weak_ptr<MQAPIRequest> weak = shared_from_this();
            native->onTouchUpInside = [weak] {
                if (std::shared_ptr<MQAPIRequest> request = weak.lock())
                    static_cast<MQPublisherContentRequest&>(*request).dismissFromButton();
            };
        }
    }
    return *m_closeButton;
}

// Radians: orientation 2 is a half turn, 3 and 4 are quarter turns in opposite directions, and the
// rest stay upright.
double MQPublisherContentRequest::transformForOrientation(int orientation)
{
    switch (orientation) {
    case 2: return -M_PI;
    case 3: return M_PI / 2;
    case 4: return -M_PI / 2;
    default: return 0;
    }
}

void MQPublisherContentRequest::placeCloseButton()
{
    MQCloseButton& button = closeButton();
    // Registers once: later calls, including those the observer makes on each orientation change,
    // find it already set.
    if (!m_overlay.contains(&button) && !m_orientationObserver) {
        std::weak_ptr<MQAPIRequest> weak = shared_from_this();
        m_orientationObserver = pf::NotificationCenter::defaultCenter().addObserver(
            kMQDeviceOrientationDidChangeNotification, nullptr, [weak](const pf::Notification&) {
                if (std::shared_ptr<MQAPIRequest> request = weak.lock())
                    static_cast<MQPublisherContentRequest&>(*request).placeCloseButton();
            });
    }
    const int o = pf::DeviceInfo::interfaceOrientation();
    // The status bar's height in points, none when it is hidden; H below is the height without it.
    const double S = MQConfiguration::statusBarHidden() ? 0 : 20;
    int width = 0, height = 0;
    pa::Screen::bounds(&width, &height);
    const double W = width, H = height - S;
    double x, y;
    // The corner that appears as the top right in each orientation, 20 points in from both edges
    // and in portrait points. On 320 × 480 with the status bar, S is 20 and H 460: the default
    // gives (300, 40), 2 gives (20, 440), 3 gives (300, 440) and 4 gives (40, 20).
    switch (o) {
    case 2: x = 20, y = H - 20; break;
    case 3: x = W - 20, y = H - 20; break;
    case 4: x = S + 20, y = 20; break;
    default: x = W - 20, y = S + 20; break;
    }
    // The top view's frame can pull the centre onto its own corner, but min and max let it move
    // only inwards from the screen's. In the default case above, a frame with maxX 280 and minY 30
    // moves it from (300, 40) to (280, 50).
    if (!m_contentViews.empty() && m_contentViews.back()->content()) {
        if (std::optional<MQRect> frame = m_contentViews.back()->content()->frameForOrientation(o)) {
            const MQRect& F = *frame;
            switch (o) {
            case 2: x = std::max(x, W - F.maxX()), y = std::min(y, H - F.minY()); break;
            case 3: x = std::min(x, W - F.minY()), y = std::min(y, F.maxX()); break;
            case 4: x = std::max(x, F.minY() + S), y = std::max(y, H - F.maxX()); break;
            default: x = std::min(x, F.maxX()), y = std::max(y, F.minY() + S); break;
            }
        }
    }
    button.centerX = x;
    button.centerY = y;
    button.rotation = transformForOrientation(o);
    // Both calls take the button out before adding it, so placing it again leaves no duplicate.
    if (m_contentViews.empty())
        m_overlay.addSubview(&button);
    else
        m_overlay.insertSubviewAbove(&button, m_contentViews.back().get());
    updateNativeCloseButton();
}

bool MQPublisherContentRequest::closeButtonShows() const
{
    // Not being hidden is not enough: the overlay must be up and hold the button. The native
    // button's visibility and the Escape key both go by this.
    return m_closeButton && !m_closeButton->hidden && m_overlay.isShown() && m_overlay.contains(m_closeButton.get());
}

// The platform's button stands upright on the desktop: its centre goes from
// the screen's portrait points into the interface's orientation.
void MQPublisherContentRequest::updateNativeCloseButton()
{
    MQNativeButton* native = m_closeButton ? m_closeButton->native.get() : nullptr;
    if (!native)
        return;
    int width = 0, height = 0;
    pa::Screen::bounds(&width, &height);
    const double W = width, H = height, x = m_closeButton->centerX, y = m_closeButton->centerY;
    const MQRect& size = m_closeButton->frame;
    MQRect bounds {0, 0, W, H};
    double cx = x, cy = y;
    // On 320 × 480 in orientation 3, a centre at (300, 440) becomes (440, 20) within bounds of 480
    // × 320, the top right of the turned screen. The frame below then starts at (420, 0).
    switch (pf::DeviceInfo::interfaceOrientation()) {
    case 2: cx = W - x, cy = H - y; break;
    case 3: cx = y, cy = W - x, bounds = MQRect {0, 0, H, W}; break;
    case 4: cx = H - y, cy = x, bounds = MQRect {0, 0, H, W}; break;
    default: break;
    }
    native->setFrame(MQRect {cx - size.w / 2, cy - size.h / 2, size.w, size.h}, bounds);
    // The platform's button learns of changes only here, so whatever alters the position, the
    // hidden flag or the overlay must call this afterwards.
    native->setVisible(closeButtonShows());
}

bool MQPublisherContentRequest::dismissFromEscape()
{
    const std::vector<std::shared_ptr<MQAPIRequest>> requests = allRequests();
    // Goes from the end of the list and dismisses one request per call. Requests whose close
    // button does not show are passed over, so Escape cannot close what the button could not;
    // false means nothing was dismissed.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        auto content = std::dynamic_pointer_cast<MQPublisherContentRequest>(*it);
        if (!content || content->state() != MQRequestStateShowing || !content->closeButtonShows())
            continue;
        content->dismissFromButton();
        return true;
    }
    return false;
}

void MQPublisherContentRequest::scheduleCloseButtonTimer()
{
    std::weak_ptr<MQAPIRequest> weak = shared_from_this();
    m_closeButtonTimers.push_back(pf::Timer::schedule(MQConfiguration::runLoop(), kCloseButtonDelay, false, [weak] {
        if (std::shared_ptr<MQAPIRequest> request = weak.lock())
            static_cast<MQPublisherContentRequest&>(*request).showCloseButtonBecauseOfTimeout();
    }));
}

void MQPublisherContentRequest::showCloseButtonBecauseOfTimeout()
{
    cancelCloseButtonTimers();
    closeButton().hidden = false;
    updateNativeCloseButton();
}

void MQPublisherContentRequest::stopObservingOrientation()
{
    // Zero means no observer, so a second call does nothing and placeCloseButton can tell whether
    // to register.
    if (m_orientationObserver)
        pf::NotificationCenter::defaultCenter().removeObserver(m_orientationObserver);
    m_orientationObserver = 0;
}

void MQPublisherContentRequest::hideCloseButton()
{
    cancelCloseButtonTimers();
    stopObservingOrientation();
    // Taken out before the update below, which then finds that the button no longer shows and
    // hides the platform's one.
    if (m_closeButton)
        m_overlay.removeSubview(m_closeButton.get());
    updateNativeCloseButton();
}

// ---- page dispatches ----

void MQPublisherContentRequest::answerPage(MQContentView& source, const std::optional<std::string>& callback,
    const std::optional<MQValue>& response, const std::optional<MQValue>& error)
{
    source.sendCallback(callback, response, error);
}

void MQPublisherContentRequest::requestCloseButton(
    const std::optional<MQValue>& context, const std::optional<std::string>& callback, MQContentView& source)
{
    // Once a page has spoken, the timeout must not overrule it by showing the button.
    cancelCloseButtonTimers();
    MQCloseButton& button = closeButton();
    // Without "hidden" the button keeps its state, so a page can also use the call just to ask for
    // it.
    if (const MQValue* hidden = context ? context->find("hidden") : nullptr)
        button.hidden = hidden->boolValue();
    updateNativeCloseButton();
    MQValue response = MQValue::object();
    response.set("hidden", MQValue::boolean(button.hidden));
    answerPage(source, callback, response, std::nullopt);
}

void MQPublisherContentRequest::requestSubcontent(
    const std::optional<MQValue>& context, const std::optional<std::string>& callback, MQContentView& source)
{
    const MQValue* url = context ? context->find("url") : nullptr;
    // Anything but a text with at least one character is answered with the error, and no request
    // is made.
    if (!url || !url->isString() || url->text().empty()) {
        answerPage(source, callback, std::nullopt, errorOne());
        return;
    }
    // Found in the list to get a shared pointer to the source. It stays empty if the view has
    // already been removed, and the page then gets no answer.
    std::shared_ptr<MQContentView> view;
    for (const std::shared_ptr<MQContentView>& shown : m_contentViews)
        if (shown.get() == &source)
            view = shown;
    std::shared_ptr<MQPublisherSubContentRequest> request =
        MQPublisherSubContentRequest::requestForApp(token(), secret());
    // Brings the answer back to the two methods below and lets finish() cancel the request with
    // this object. All the settings come before send(), which may need them.
    request->setDelegate(this);
    request->setUrlPath(url->text());
    request->setCallback(callback);
    request->setSource(view);
    request->send();
}

void MQPublisherContentRequest::requestDidSucceedWithResponse(
    MQAPIRequest& request, const std::optional<MQValue>& response)
{
    auto* sub = dynamic_cast<MQPublisherSubContentRequest*>(&request);
    if (!sub)
        return;
    std::shared_ptr<MQContentView> source = sub->source();
    std::shared_ptr<MQContent> unit = response ? MQContent::contentWithDictionary(*response) : nullptr;
    if (unit) {
        // The new view is pushed before the page hears of it. The local pointer keeps the source
        // alive meanwhile, even if the push fails and changes the stack.
        pushContent(unit);
        if (source)
            answerPage(*source, sub->callback(), response, std::nullopt);
    } else if (source) {
        // An answer that holds no content is an error to the page, while the views already shown
        // stay.
        answerPage(*source, sub->callback(), std::nullopt, errorOne());
    }
}

void MQPublisherContentRequest::requestDidFailWithError(MQAPIRequest& request, const MQError&)
{
    auto* sub = dynamic_cast<MQPublisherSubContentRequest*>(&request);
    if (!sub)
        return;
    // A failed subcontent request fails only the page's call; this request and its views carry on.
    if (std::shared_ptr<MQContentView> source = sub->source())
        answerPage(*source, sub->callback(), std::nullopt, errorOne());
}
