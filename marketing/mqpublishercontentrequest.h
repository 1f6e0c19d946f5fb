/*
 * Declares one object that plays three roles: it is itself a request to the service, the delegate
 * of the sub-content requests it makes, and the delegate of the content views it stacks. Content
 * comes in through the response handlers, and the pages in those views call back through the
 * dispatch methods, each of which receives the view that sent the dispatch. The overlay, the close
 * button and its timers belong to the request, so they share its lifetime. Handlers take a shared
 * reference to the request while they run, so it has to be owned by a shared_ptr.
 */
#pragma once

#include "marketing/mqapirequest.h"
#include "marketing/mqcontentview.h"
#include "marketing/mqoverlayview.h"
#include "marketing/mqpublishercontentrequestdelegate.h"
#include "platform/foundation/timer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The numbers rise in the order of progress, so a new state belongs at its place in the sequence,
// not simply at the end.
enum MQRequestState {
    MQRequestStateIdle = 0,
    MQRequestStateLoading = 1,
    MQRequestStateLoaded = 2,
    MQRequestStateShowing = 3,
    MQRequestStateDone = 4,
};

extern const char* const kMQPublisherNoContentTriggeredDismiss;
extern const char* const kMQPublisherNativeCloseButtonTriggeredDismiss;
extern const char* const kMQPublisherApplicationBackgroundTriggeredDismiss;
extern const char* const kMQPublisherContentUnitTriggeredDismiss;

// Asks the service what to show at a placement and shows it over the game:
// a dimming overlay, a stack of content views and a native close button.
// Its progress only moves forward (idle, loading, loaded, showing, done).
class MQPublisherContentRequest : public MQAPIRequest, public MQAPIRequestDelegate, public MQContentViewDelegate {
public:
    static const double kCloseButtonDelay;  // 4.0 seconds

    static std::shared_ptr<MQPublisherContentRequest> existingRequestForApp(
        const std::string& token, const std::string& secret, const std::string& placement);
    static std::shared_ptr<MQPublisherContentRequest> requestForApp(const std::string& token, const std::string& secret,
        const std::string& placement, MQAPIRequestDelegate* delegate);

    ~MQPublisherContentRequest() override;

    std::string urlPath() const override;
    MQValue additionalParameters() const override;
    void send() override;
    void preload();
    void continueLoadingIfNeeded();
    void getContent();
    void showContentIfReady();
    bool setState(MQRequestState state);
    MQRequestState state() const { return m_state; }
    void didSucceedWithResponse(const std::optional<MQValue>& response) override;
    void pushContent(const std::shared_ptr<MQContent>& content);
    void removeContentView(MQContentView& view);
    void finish() override;
    void cancel() override;
    void dismissFromButton();
    void dismissToBackground();

    // The overlay is a plain member, so this reference is good only as long as the request lives.
    MQOverlayView& overlayWindow() { return m_overlay; }
    MQCloseButton& closeButton();
    // This is the live list, not a copy. Code that may add or remove views while looping over it
    // should copy it first, or its iterators become invalid.
    const std::vector<std::shared_ptr<MQContentView>>& contentViews() const { return m_contentViews; }
    void showOverlayWindow();
    void hideOverlayWindow();
    void placeCloseButton();
    void showCloseButtonBecauseOfTimeout();
    void hideCloseButton();
    // The button is on the overlay, the overlay on the screen, and neither
    // the timer nor the page keeps it hidden.
    bool closeButtonShows() const;
    // Escape: the unit shown last is dismissed as by its close button, when
    // that button shows. → true when a unit went.
    static bool dismissFromEscape();
    // True while the timer list holds an entry; cancelCloseButtonTimers() makes it false at once.
    bool hasPendingCloseButtonTimer() const { return !m_closeButtonTimers.empty(); }
    static double transformForOrientation(int orientation);  // radians

    // Page dispatches.
    void requestSubcontent(
        const std::optional<MQValue>& context, const std::optional<std::string>& callback, MQContentView& source);
    void requestCloseButton(
        const std::optional<MQValue>& context, const std::optional<std::string>& callback, MQContentView& source);
    void requestRewards(
        const std::optional<MQValue>& context, const std::optional<std::string>& callback, MQContentView& source);
    void requestPurchases(
        const std::optional<MQValue>& context, const std::optional<std::string>& callback, MQContentView& source);
    bool isValidReward(const MQValue& entry) const;
    bool isValidPurchase(const MQValue& entry) const;

    const std::string& placement() const { return m_placement; }
    void setPlacement(const std::string& placement) { m_placement = placement; }
    bool animated() const { return m_animated; }
    void setAnimated(bool animated) { m_animated = animated; }
    bool showsOverlayImmediately() const { return m_showsOverlayImmediately; }
    void setShowsOverlayImmediately(bool shows) { m_showsOverlayImmediately = shows; }
    // Null until content has been set.
    const std::shared_ptr<MQContent>& content() const { return m_content; }
    // The close button's images for states 0 and 1, once it exists.
    const std::optional<MQImage>& closeButtonImage(int state) const { return m_closeButtonImages[state ? 1 : 0]; }

    // As delegate of its sub-content requests.
    void requestDidSucceedWithResponse(MQAPIRequest& request, const std::optional<MQValue>& response) override;
    void requestDidFailWithError(MQAPIRequest& request, const MQError& error) override;

    // As delegate of its content views.
    void contentViewDidLoad(MQContentView& view) override;
    void contentViewDidDismiss(MQContentView& view) override;
    void contentViewDidFailWithError(MQContentView& view, const MQError& error) override;
    // The view comes as a pointer here, unlike in the other view callbacks, so the signature
    // allows null.
    std::optional<MQImage> contentViewImageForCloseButtonState(MQContentView* view, int state) override;
    std::optional<uint32_t> borderColorForContentView(MQContentView& view) override;

protected:
    // Protected because handlers call shared_from_this(), which needs an owning shared_ptr; an
    // instance on the stack would break them.
    MQPublisherContentRequest(const std::string& token, const std::string& secret, const std::string& placement,
        MQAPIRequestDelegate* delegate);
    const char* className() const override { return "MQPublisherContentRequest"; }

private:
    // Lets the base's create template reach the protected constructor.
    friend class MQAPIRequest;

    // Can be null, so callers test the result before each use.
    MQPublisherContentRequestDelegate* contentDelegate() const;
    void notifyDismissal(const char* type);
    void scheduleCloseButtonTimer();
    // Destroying the timers is the whole of the cancelling; there is no separate stop call.
    void cancelCloseButtonTimers() { m_closeButtonTimers.clear(); }
    void stopObservingOrientation();
    void updateNativeCloseButton();
    // Response and error are both optional, and a plain acknowledgement passes neither, as
    // requestRewards() does.
    void answerPage(MQContentView& source, const std::optional<std::string>& callback,
        const std::optional<MQValue>& response, const std::optional<MQValue>& error);

    std::string m_placement;
    bool m_animated = true;
    // Ownership is shared, so a view taken off this list lives on while someone else still holds
    // it.
    std::vector<std::shared_ptr<MQContentView>> m_contentViews;
    bool m_showsOverlayImmediately = false;
    std::unique_ptr<MQCloseButton> m_closeButton;
    // Index 0 is the normal image and 1 the highlighted one, as in the delegate's image callback.
    std::optional<MQImage> m_closeButtonImages[2];
    MQOverlayView m_overlay;
    // The overlay object exists from construction on, so its being there says nothing about
    // set-up; this flag records that separately.
    bool m_overlayCreated = false;
    std::shared_ptr<MQContent> m_content;
    MQRequestState m_state = MQRequestStateIdle;
    MQRequestState m_targetState = MQRequestStateIdle;
    std::vector<pf::Timer> m_closeButtonTimers;
    // Stays 0 until an observer is registered.
    uint64_t m_orientationObserver = 0;
};
