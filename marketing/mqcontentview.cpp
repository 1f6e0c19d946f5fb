#include "marketing/mqcontentview.h"

#include "marketing/mqconfiguration.h"
#include "marketing/mqimage.h"
#include "marketing/mqlog.h"
#include "marketing/mqoverlayview.h"
#include "marketing/mqquerycomponents.h"
#include "marketing/vxjsonparsermq.h"
#include "marketing/vxjsonwritermq.h"
#include "platform/app/screen.h"
#include "platform/foundation/deviceinfo.h"
#include "platform/foundation/memorywarning.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/runloop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

const char* const kMQContentViewMQCallbackNotification = "MQContentViewMQCallbackNotification";
const char* const kMQDeviceOrientationDidChangeNotification = "DeviceOrientationDidChangeNotification";

namespace {

// A printf format: the id goes inside quotes, the response and error as bare JSON. A page's own
// MarqueeAPICallback is preferred, and it too must return "OK" for sendCallback() to count as a
// success. Any other percent sign added here would have to be doubled.
const char* const kCallbackScript =
    "var MarqueeAPICallback = (window[\"MarqueeAPICallback\"])? MarqueeAPICallback : "
    "function(c,r,e){try{Marquee.nativeAPI.callback(c,r,e);return \"OK\";}catch(err){ return "
    "JSON.stringify(err);}}; MarqueeAPICallback(\"%s\",%s,%s)";
const uint32_t kBlack = 0x000000ff;

// Gives JSON text to paste into a script, with "null" for no value or a failed write. A plain
// value is wrapped in an array and the brackets are cut off again: abc is written as ["abc"] and
// returned as "abc", quotes included.
std::string jsonText(const std::optional<MQValue>& value)
{
    if (!value)
        return "null";
    VXJsonWriterMQ writer;
    // The writer takes only objects and arrays: wrap anything else.
    if (!value->isObject() && !value->isArray()) {
        std::optional<std::string> wrapped = writer.stringWithObject(MQValue::array({*value}));
        return wrapped && wrapped->size() >= 2 ? wrapped->substr(1, wrapped->size() - 2) : "null";
    }
    std::optional<std::string> text = writer.stringWithObject(*value);
    return text ? *text : "null";
}

// The callback id goes between quotes in the script: whatever the page
// sent as its id must not end the string early.
std::string scriptQuoted(const std::string& text)
{
    // For a"b the JSON text is "a\"b"; cutting the outer quotes leaves a\"b, which fits between
    // the quotes of the script.
    const std::string quoted = jsonText(MQValue(text));
    return quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string();
}

struct ParsedURL {
    std::string scheme, host, path, query;
};

ParsedURL parseURL(const std::string& url)
{
    ParsedURL parsed;
    const size_t colon = url.find("://");
    if (colon == std::string::npos)
        return parsed;
    parsed.scheme = url.substr(0, colon);
    const size_t hostStart = colon + 3;
    // No match yields npos, which min() turns into the end of the text; the later searches then
    // start there and find nothing.
    const size_t hostEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
    parsed.host = url.substr(hostStart, hostEnd - hostStart);
    const size_t pathEnd = std::min(url.find_first_of("?#", hostEnd), url.size());
    parsed.path = url.substr(hostEnd, pathEnd - hostEnd);
    if (pathEnd < url.size() && url[pathEnd] == '?') {
        const size_t queryEnd = std::min(url.find('#', pathEnd), url.size());
        parsed.query = url.substr(pathEnd + 1, queryEnd - pathEnd - 1);
    }
    return parsed;
}

// A missing dictionary, a missing key and a value that is not a string all give nothing.
std::optional<std::string> textMember(const std::optional<MQValue>& dictionary, const char* key)
{
    const MQValue* value = dictionary ? dictionary->find(key) : nullptr;
    if (!value || !value->isString())
        return std::nullopt;
    return value->text();
}

}  // namespace

std::optional<MQImage> MQContentViewDelegate::contentViewImageForCloseButtonState(MQContentView*, int)
{
    return std::nullopt;
}

// ---- creation and the reuse pool ----

MQContentView::MQContentView() = default;

// Once, when the class is first used; the observation lasts the process.
void MQContentView::observeMemoryWarnings()
{
    // The static makes addObserver run once, however often this function is called. The handler
    // captures no view, so it can outlive them all.
    static const uint64_t s_observer = pf::NotificationCenter::defaultCenter().addObserver(
        pf::MemoryWarning::kNotification, nullptr, [](const pf::Notification&) { clearContentViews(); });
    (void)s_observer;
}

std::shared_ptr<MQContentView> MQContentView::create(std::shared_ptr<MQContent> content)
{
    observeMemoryWarnings();
    std::shared_ptr<MQContentView> view(new MQContentView());
    // A provisional size; show() measures the screen again for the current orientation.
    const MQRect app = MQApplicationFrame();
    view->m_frame = MQRect {0, 0, app.w, app.h};
    view->m_webView = MQWebView::make();
    // The handlers live in the view's own table, so capturing a shared_ptr would form a cycle and
    // the view would never be freed. The pointer also serves as the target by which
    // resetRedirects() recognises the view's own entries.
    MQContentView* self = view.get();
    view->redirectRequest("mq://dismiss", self,
        [self](const std::optional<MQValue>& context, const std::optional<std::string>&, MQContentView&) {
            self->handleDismiss(context);
        });
    view->redirectRequest("mq://launch", self,
        [self](const std::optional<MQValue>& context, const std::optional<std::string>& callback, MQContentView&) {
            self->handleLaunch(context, callback);
        });
    view->redirectRequest("mq://loadContext", self,
        [self](const std::optional<MQValue>& context, const std::optional<std::string>& callback, MQContentView&) {
            self->handleLoadContext(context, callback);
        });
    view->m_content = std::move(content);
    return view;
}

MQContentView::~MQContentView()
{
    stopObserving();
    // The web view and the loaders were given this object as a raw delegate pointer, so both must
    // be cut off before it is gone.
    if (m_webView)
        m_webView->setDelegate(nullptr);
    MQURLLoader::invalidateAllLoadersWithDelegate(this);
}

// The live pool, without a lock, so callers must stay on one thread.
std::vector<std::shared_ptr<MQContentView>>& MQContentView::allContentViews()
{
    observeMemoryWarnings();
    static std::vector<std::shared_ptr<MQContentView>> pool;
    return pool;
}

void MQContentView::clearContentViews()
{
    // Drops only the pool's ownership; a view that is also held elsewhere lives on.
    allContentViews().clear();
}

// Hands out the view returned last and gives up the pool's ownership of it. A view that went
// through prepareForReuse() has no content or delegate, so set both again before show().
std::shared_ptr<MQContentView> MQContentView::dequeueContentViewInstance()
{
    std::vector<std::shared_ptr<MQContentView>>& pool = allContentViews();
    if (pool.empty())
        return nullptr;
    std::shared_ptr<MQContentView> view = pool.back();
    pool.pop_back();
    return view;
}

void MQContentView::enqueueContentViewInstance(std::shared_ptr<MQContentView> view)
{
    std::vector<std::shared_ptr<MQContentView>>& pool = allContentViews();
    // A view pooled twice could be handed to two users at once, so a repeat is ignored, as is
    // null.
    if (view && std::find(pool.begin(), pool.end(), view) == pool.end())
        pool.push_back(std::move(view));
}

// ---- dispatch table ----

void MQContentView::redirectRequest(const std::string& dispatchURL, const void* target, Dispatch handler)
{
    if (!target || !handler)
        m_redirects.erase(dispatchURL);
    else
        m_redirects[dispatchURL] = Redirect {target, std::move(handler)};
}

// Removes the entries added for other targets and leaves those whose target is this view. erase()
// returns the next iterator, which keeps the loop valid.
void MQContentView::resetRedirects()
{
    for (auto it = m_redirects.begin(); it != m_redirects.end();)
        it = it->second.target == this ? std::next(it) : m_redirects.erase(it);
}

// Returns true to let the page navigate and false once the URL was handled or refused.
bool MQContentView::shouldStartLoad(const std::string& url)
{
    const ParsedURL parsed = parseURL(url);
    // Addresses without a host, such as about:blank, are not dispatches and load normally.
    if (parsed.host.empty())
        return true;
    const std::string key = parsed.scheme + "://" + parsed.host + parsed.path;
    auto entry = m_redirects.find(key);
    if (entry == m_redirects.end())
        return parsed.scheme != "mq";  // an unknown dispatch goes nowhere
    const MQValue query = MQQueryComponents::dictionaryFromQueryComponents(parsed.query);
    std::optional<std::string> callback = textMember(query, "callback");
    std::optional<MQValue> context;
    if (std::optional<std::string> text = textMember(query, "context")) {
        VXJsonParserMQ parser;
        context = parser.objectWithString(*text);
        // Handlers look up members by key, so a context that is valid JSON but not an object is
        // passed as nothing.
        if (context && !context->isObject())
            context.reset();
    }
    MQLog::client("Redirecting request with callback: " + callback.value_or("(null)") + " to dispatch " + key);
    // The handler may close this view and drop its last owner.
    std::shared_ptr<MQContentView> keep = shared_from_this();
    // Copied because the handler may close the view, and resetRedirects() could then erase the
    // entry while its function is still running.
    Dispatch handler = entry->second.handler;
    handler(context, callback, *this);
    return false;
}

// ---- showing ----

double MQContentView::statusBarHeight() const
{
    return MQConfiguration::statusBarHidden() ? 0 : 20;
}

void MQContentView::sizeToFitOrientation(bool)
{
    int width = 0, height = 0;
    pa::Screen::bounds(&width, &height);
    m_orientation = pf::DeviceInfo::interfaceOrientation();
    // The screen size is for portrait, so a 320 by 480 screen gives {0, 0, 480, 320} in landscape.
    // The status bar is not taken off here; show() allows for it when placing the page.
    const bool landscape = m_orientation == 3 || m_orientation == 4;
    m_frame = landscape ? MQRect {0, 0, double(height), double(width)} : MQRect {0, 0, double(width), double(height)};
}

void MQContentView::setWebViewFrame(const MQRect& frame)
{
    // Remembered for centring the spinner and for passing the same frame again after a rotation.
    m_webFrame = frame;
    if (m_webView)
        m_webView->setFrame(frame, m_frame);
}

void MQContentView::loadTemplate()
{
    if (!m_webView)
        return;
    m_webView->stopLoading();
    const std::string url = m_content ? m_content->URL() : std::string();
    MQLog::client("Loading content unit template: " + url);
    m_webView->loadURL(url, MQConfiguration::requestTimeout());
}

// The order matters: the orientation is read before the frame is chosen for it, and the web view
// is checked before its first use. Both error exits go through dismissWithError().
void MQContentView::show(bool animated)
{
    std::shared_ptr<MQContentView> keep = shared_from_this();
    m_pose = Pose();
    // Kept so that a later error or a dismiss from the page closes the view in the way it was
    // opened.
    m_willAnimate = animated;
    if (m_targetView)
        m_targetView->addSubview(this);
    sizeToFitOrientation(true);
    if (!m_webView) {
        // No page surface on this machine (no display, or no web engine).
        dismissWithError(MQMakeSDKError(4));
        return;
    }
    setPose(m_pose);
    // Set on each show, because closeView() clears it, and before the load starts so that the
    // load's events arrive here.
    m_webView->setDelegate(this);
    loadTemplate();
    const std::optional<MQRect> F = m_content ? m_content->frameForOrientation(m_orientation) : std::nullopt;
    // Modal content needs a frame for the orientation too, although its size is not used below.
    // Passing this check also proves that m_content is set.
    if (!F) {
        dismissWithError(MQMakeSDKError(2));
        return;
    }
    const double S = statusBarHeight();
    const MQContentTransition transition = m_content->transition();
    if (transition == MQTransitionModal) {
        // A modal page fills the view below the status bar: {0, 20, 320, 460} in a 320 by 480 view
        // with a visible bar.
        setWebViewFrame(MQRect {0, S, m_frame.w, m_frame.h - S});
        m_webView->setBorder(0, 0);
        m_webView->setVisible(true);
        if (animated) {
            // Starts one view height away and slides to offset 0; viewDidShow() runs when the
            // animation ends.
            setPose(Pose {1, 1, m_frame.h});
            animate(Pose {1, 1, 0}, kSlideTime, Curve::EaseIn, &MQContentView::viewDidShow);
        } else {
            viewDidShow();
        }
    } else if (transition == MQTransitionDialog) {
        // The unit's frame does not count the status bar, so y moves by its height: with a visible
        // bar, 30 becomes 50.
        setWebViewFrame(MQRect {F->x, F->y + S, F->w, F->h});
        std::optional<uint32_t> border = m_delegate ? m_delegate->borderColorForContentView(*this) : std::nullopt;
        m_webView->setBorder(1.0, border.value_or(kBlack));
        m_webView->setVisible(true);
        if (animated)
            bounceIn();
        else
            viewDidShow();
    }
    // Over the page's middle, turning until the page has loaded.
    activityView();
    // Half the size is added to the origin: the frame {0, 20, 320, 460} has its middle at (160,
    // 250).
    m_activityView->centerX = m_webFrame.x + m_webFrame.w / 2;
    m_activityView->centerY = m_webFrame.y + m_webFrame.h / 2;
    m_activityView->inView = true;
    setActivityAnimating(true);
    startObserving();
}

// Built on first request, so a view that is never shown need not have one.
const MQActivityIndicator& MQContentView::activityView()
{
    if (!m_activityView) {
        m_activityView = std::make_unique<MQActivityIndicator>();
        setActivityAnimating(true);
    }
    return *m_activityView;
}

void MQContentView::setActivityAnimating(bool animating)
{
    if (!m_activityView)
        return;
    m_activityView->animating = animating;
    if (m_webView)
        m_webView->setActivityIndicator(!m_activityView->hidden());
}

void MQContentView::startObserving()
{
    // Drops earlier registrations, so a second call does not make each notice arrive twice.
    stopObserving();
    // A weak pointer lets the view be freed while the notification centre still holds the
    // handlers.
    std::weak_ptr<MQContentView> weak = shared_from_this();
    pf::NotificationCenter& center = pf::NotificationCenter::defaultCenter();
    m_observers.push_back(
        center.addObserver(kMQContentViewMQCallbackNotification, nullptr, [weak](const pf::Notification& notice) {
            std::shared_ptr<MQContentView> view = weak.lock();
            // The notice carries its payload as the sender. The cast is unchecked, so whoever
            // posts this notification must pass a pointer to an MQValue that stays valid during
            // the call.
            const MQValue* object = static_cast<const MQValue*>(notice.sender);
            if (!view || !object)
                return;
            const MQValue* callback = object->find("callback");
            const MQValue* response = object->find("response");
            const MQValue* error = object->find("error");
            view->sendCallback(
                callback && callback->isString() ? std::optional<std::string>(callback->text()) : std::nullopt,
                response ? std::optional<MQValue>(*response) : std::nullopt,
                error ? std::optional<MQValue>(*error) : std::nullopt);
        }));
    m_observers.push_back(
        center.addObserver(kMQDeviceOrientationDidChangeNotification, nullptr, [weak](const pf::Notification&) {
            if (std::shared_ptr<MQContentView> view = weak.lock())
                view->orientationDidChange();
        }));
}

void MQContentView::stopObserving()
{
    for (uint64_t id : m_observers)
        pf::NotificationCenter::defaultCenter().removeObserver(id);
    m_observers.clear();
}

void MQContentView::orientationDidChange()
{
    const int o = pf::DeviceInfo::interfaceOrientation();
    // A notice without a real change must not lay out the page again.
    if (o == m_orientation)
        return;
    const std::optional<MQRect> F = m_content ? m_content->frameForOrientation(o) : std::nullopt;
    if (!F) {
        dismissWithError(MQMakeSDKError(2));
        return;
    }
    // Saved before sizeToFitOrientation() overwrites m_frame, because the modal branch passes the
    // old container size along with the old page frame.
    const MQRect previous = m_frame;
    sizeToFitOrientation(true);
    if (m_content->transition() == MQTransitionDialog) {
        setWebViewFrame(MQRect {F->x, F->y + statusBarHeight(), F->w, F->h});
    } else if (m_webView) {
        m_webView->setFrame(m_webFrame, previous);  // a modal page keeps its frame
    }
}

void MQContentView::viewDidShow()
{
    if (m_delegate)
        m_delegate->contentViewDidShow(*this);
}

// ---- closing ----

void MQContentView::closeView(bool animated)
{
    std::shared_ptr<MQContentView> keep = shared_from_this();
    if (m_webView) {
        // Cleared before stopLoading(), so that an event caused by the stop cannot come back here
        // as a load failure.
        m_webView->setDelegate(nullptr);
        m_webView->stopLoading();
    }
    setActivityAnimating(false);
    m_willAnimate = animated;
    const MQContentTransition transition = m_content ? m_content->transition() : MQTransitionUnset;
    const bool canAnimate = animated && m_webView;
    if (transition == MQTransitionModal) {
        // The slide starts from the current offset: a view 480 high that rests at 0 moves to 480.
        if (canAnimate)
            animate(Pose {m_pose.scale, m_pose.alpha, m_pose.offsetY + m_frame.h}, kSlideTime, Curve::EaseIn,
                &MQContentView::viewDidDismiss);
        else
            viewDidDismiss();
    } else if (transition == MQTransitionDialog) {
        if (canAnimate)
            bounceOut();
        else
            viewDidDismiss();
    }
    // An animated close is still running at this point; from here on a rotation or a callback
    // notice no longer disturbs it.
    stopObserving();
}

void MQContentView::dismissWithError(const MQError& error)
{
    MQContentViewDelegate* delegate = m_delegate;
    if (!delegate)
        return;
    std::shared_ptr<MQContentView> keep = shared_from_this();
    // Cleared before closing, so that viewDidDismiss() finds no delegate and the owner hears of
    // the failure alone, not of a dismissal as well. It also makes a second error during the close
    // return early.
    m_delegate = nullptr;
    closeView(m_willAnimate);
    MQLog::client("Error with content view: " + error.message);
    delegate->contentViewDidFailWithError(*this, error);
}

void MQContentView::dismissFromButton()
{
    MQValue context = MQValue::object();
    if (m_content && m_content->closeButtonURLPath())
        context.set("ping", MQValue(*m_content->closeButtonURLPath()));
    handleDismiss(context);
}

void MQContentView::viewDidDismiss()
{
    // Copied first because prepareForReuse() clears the member. The reset comes before the report,
    // so the delegate can pool the view or show it again straight away.
    MQContentViewDelegate* delegate = m_delegate;
    std::shared_ptr<MQContentView> keep = shared_from_this();
    prepareForReuse();
    if (delegate)
        delegate->contentViewDidDismiss(*this);
}

// Clears what belonged to the last content and keeps the web view. Size and pose are left alone,
// since show() sets them anew.
void MQContentView::prepareForReuse()
{
    stopAnimation();
    m_content.reset();
    m_delegate = nullptr;
    resetRedirects();
    if (m_webView) {
        m_webView->setVisible(false);
        // Empties the page so that the old content does not appear when the view is next shown.
        m_webView->evaluateScript("document.open();document.close();");
    }
    stopObserving();
    // A loader still running for the old content would otherwise send its answer into the next
    // page.
    MQURLLoader::invalidateAllLoadersWithDelegate(this);
    if (m_activityView) {
        setActivityAnimating(false);
        m_activityView->inView = false;
    }
}

// ---- page events ----

bool MQContentView::webViewShouldStartLoad(MQWebView&, const std::string& url)
{
    return shouldStartLoad(url);
}

void MQContentView::webViewDidFinishLoad(MQWebView&)
{
    setActivityAnimating(false);
    if (m_delegate)
        m_delegate->contentViewDidLoad(*this);
}

// A page that could not load shows no spinner, whoever hears of it.
void MQContentView::webViewDidFailLoad(MQWebView&, const MQError& error)
{
    setActivityAnimating(false);
    dismissWithError(error);
}

// ---- callbacks into the page ----

bool MQContentView::sendCallback(const std::optional<std::string>& callback, const std::optional<MQValue>& response,
    const std::optional<MQValue>& error)
{
    if (callback)
        MQLog::client("Sending callback with id: " + *callback);
    const std::string id = scriptQuoted(callback.value_or("null"));
    const std::string responseText = jsonText(response);
    const std::string errorText = jsonText(error);
    // The first pass only measures the text, and the second writes it. The extra byte in the
    // second size is for the terminator, which lands on the string's own closing zero.
    std::string script(
        std::snprintf(nullptr, 0, kCallbackScript, id.c_str(), responseText.c_str(), errorText.c_str()), '\0');
    std::snprintf(&script[0], script.size() + 1, kCallbackScript, id.c_str(), responseText.c_str(), errorText.c_str());
    const std::optional<std::string> result = m_webView ? m_webView->evaluateScript(script) : std::nullopt;
    if (result && *result == "OK")
        return true;
    MQLog::client(
        "content template callback failed. If this is a recurring issue, please include this console message along "
        "with the following information in your support request: " +
        result.value_or("(null)"));
    return false;
}

// ---- built-in dispatches ----

void MQContentView::handleLoadContext(const std::optional<MQValue>&, const std::optional<std::string>& callback)
{
    // Set before the callback runs, so that the page can already read the version there.
    if (m_webView)
        m_webView->evaluateScript(
            "window.MarqueeDispatchProtocolVersion = " + std::to_string(kDispatchProtocolVersion));
    const std::optional<MQValue> context = m_content ? m_content->context() : std::nullopt;
    // A page that cannot take its context cannot work, so the view closes with an error. Content
    // without a context sends null, which is not a failure.
    if (!sendCallback(callback, context, std::nullopt))
        dismissWithError(MQMakeSDKError(3));
}

void MQContentView::handleLaunch(const std::optional<MQValue>& context, const std::optional<std::string>& callback)
{
    std::optional<std::string> url = textMember(context, "url");
    // Without a text "url" there is nothing to open, and the page gets no reply.
    if (!url)
        return;
    std::shared_ptr<MQURLLoader> loader = MQURLLoader::create();
    loader->setTargetURL(*url);
    loader->setDelegate(this);
    // The callback id travels with the loader, so several launches can run at once and each reply
    // finds its own id.
    MQValue loaderContext = MQValue::object();
    if (callback)
        loaderContext.set("callback", MQValue(*callback));
    loader->setContext(loaderContext);
    loader->open();
}

void MQContentView::handleDismiss(const std::optional<MQValue>& context)
{
    // No delegate is given, so the result is not reported, and the invalidation by delegate in
    // prepareForReuse() does not match this loader when the view closes.
    if (std::optional<std::string> ping = textMember(context, "ping")) {
        std::shared_ptr<MQURLLoader> loader = MQURLLoader::create();
        loader->setTargetURL(*ping);
        loader->setOpensFinalURLOnDevice(false);
        loader->open();
    }
    dismiss(m_willAnimate);
}

// Answers the launch under the id that handleLaunch() stored; if the page gave none,
// sendCallback() uses the text "null".
void MQContentView::loaderFinished(MQURLLoader& loader)
{
    MQValue response = MQValue::object();
    response.set("url", MQValue(loader.targetURL()));
    sendCallback(textMember(loader.context(), "callback"), response, std::nullopt);
}

// Sends the URL as on success, plus the error object {"error":"1"}, so the page can tell which
// launch failed.
void MQContentView::loaderFailed(MQURLLoader& loader)
{
    MQValue response = MQValue::object();
    response.set("url", MQValue(loader.targetURL()));
    MQValue error = MQValue::object();
    error.set("error", MQValue("1"));
    sendCallback(textMember(loader.context(), "callback"), response, error);
}
