#include "marketing/mqglobalidentifier.h"
#include "marketing/mqnotificationview.h"
#include "marketing/mqpixelrecords.h"
#include "marketing/mqpublishercontentrequest.h"
#include "marketing/mqpublishermetadatarequest.h"
#include "marketing/mqreward.h"
#include "marketing/mqstringutil.h"
#include "marketing/vxjsonparsermq.h"
#include "platform/app/screen.h"
#include "platform/foundation/deviceinfo.h"
#include "platform/foundation/notificationcenter.h"
#include "tests/marketing/fakewebview.h"
#include "tests/marketing/marketingservice.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Writes each callback down as a short string. Tests compare the whole list where order matters
// and use has() where other events may come between.
class Watcher : public MQPublisherContentRequestDelegate {
public:
    std::vector<std::string> events;
    void requestWillGetContent(MQPublisherContentRequest&) override { events.push_back("willGet"); }
    void requestDidGetContent(MQPublisherContentRequest&) override { events.push_back("didGet"); }
    void requestContentWillDisplay(MQPublisherContentRequest&, MQContent*) override { events.push_back("willDisplay"); }
    void requestContentDidDisplay(MQPublisherContentRequest&, MQContent*) override { events.push_back("didDisplay"); }
    bool requestContentDidDismissWithType(MQPublisherContentRequest&, const std::string& type) override
    {
        events.push_back("dismiss " + type);
        return true;
    }
    void requestDidFailWithError(MQAPIRequest&, const MQError& error) override
    {
        events.push_back("fail " + std::to_string(error.code));
    }
    void requestDidSucceedWithResponse(MQAPIRequest&, const std::optional<MQValue>&) override
    {
        events.push_back("succeed");
    }
    bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
};

// The frame's right edge is at 100 + 300 = 400 and its top at 200, which is where the tests expect
// the centre of the close button.
const char* const kUnit = "{\"response\":{\"url\":\"http://pages/unit\",\"transition\":\"MQ_DIALOG\","
                          "\"frame\":{\"MQ_PORTRAIT\":{\"x\":100,\"y\":200,\"w\":300,\"h\":400}}}}";

class ContentRequestTest : public MarketingService {
protected:
    void SetUp() override
    {
        MarketingService::SetUp();
        // A pad at scale 1 gives the 768 by 1024 portrait screen that the positions in these tests
        // are worked out from.
        pa::Screen::setDevice(pa::Screen::IDIOM_PAD, 1.0f);
        pf::DeviceInfo::setInterfaceOrientation(1);
        // Real time plus what the test adds, so waits still end.
        loop.setClock([this] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() +
                loopTime;
        });
    }
    void TearDown() override
    {
        MarketingService::TearDown();
        // The clock function holds a pointer to this fixture, so it is taken off here.
        loop.setClock(nullptr);
    }

    // The body is copied into the handler, which answers on the server's side long after this
    // call.
    void route(const std::string& path, const std::string& body)
    {
        server.server().Get(path,
            [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); });
    }

    // Asking again for a placement that is still registered returns the same request and hands it
    // the new delegate, so callbacks then go to the latest caller.
    std::shared_ptr<MQPublisherContentRequest> request(const std::string& placement, MQAPIRequestDelegate* delegate)
    {
        return MQPublisherContentRequest::requestForApp("tok", "sec", placement, delegate);
    }

    // Counts web views in the order they were made, not in the order they are stacked or shown.
    FakeWebView& view(size_t i) { return views[i]; }

    // Seconds added to the real clock. Setting it to 5.0 after 3.0 moves time on by 2 s, not by 5.
    double loopTime = 0;
    FakeWebViews views;
    FakeNativeButtons buttons;
};

TEST_F(ContentRequestTest, SendShowsTheUnitOverTheGame)
{
    route("/v3/publisher/content/", kUnit);
    start();
    Watcher watcher;
    std::shared_ptr<MQPublisherContentRequest> r = request("mq_main_menu", &watcher);
    r->send();
    EXPECT_EQ(r->state(), MQRequestStateLoading);
    EXPECT_FALSE(r->overlayWindow().isShown());  // not before content arrives
    // Also stops at a state past showing, so a request that ended early fails on the next line
    // instead of using up the wait.
    ASSERT_TRUE(pumpUntil([&] { return r->state() >= MQRequestStateShowing; }));
    ASSERT_EQ(r->state(), MQRequestStateShowing);

    const auto query = lastQuery("/v3/publisher/content/");
    EXPECT_EQ(query.find("placement_id")->second, "mq_main_menu");
    EXPECT_EQ(query.find("preload")->second, "0");
    EXPECT_EQ(query.count("signature"), 1u);
    // "didDisplay" is not there yet: it comes once the page has loaded, which the fake does only
    // when told to.
    EXPECT_EQ(watcher.events, (std::vector<std::string> {"willGet", "didGet", "willDisplay"}));
    EXPECT_TRUE(r->overlayWindow().isShown());
    ASSERT_EQ(views.size(), 1u);
    ASSERT_EQ(r->contentViews().size(), 1u);
    MQContentView& shown = *r->contentViews()[0];
    EXPECT_TRUE(view(0).visible);
    EXPECT_EQ(view(0).loaded, std::vector<std::string> {"http://pages/unit"});
    EXPECT_TRUE(shown.isAnimating());  // the dialog bounces in
    for (const char* dispatch : {"mq://subcontent", "mq://reward", "mq://purchase", "mq://closeButton", "mq://dismiss",
             "mq://launch", "mq://loadContext"})
        EXPECT_TRUE(shown.hasRedirect(dispatch)) << dispatch;

    // The button sits on the unit's top-right corner, above the view, hidden for 4 s.
    const MQCloseButton& button = r->closeButton();
    EXPECT_EQ(button.centerX, 400);
    EXPECT_EQ(button.centerY, 200);
    // The last subview lies on top, so the button can be touched above the page.
    EXPECT_EQ(r->overlayWindow().subviews().back(), &button);
    EXPECT_TRUE(button.hidden);
    // Adds 3 s to the little real time spent so far, still short of the 4 s delay; the pump gives
    // a due timer its chance to fire.
    loopTime = 3.0;
    loop.pump();
    EXPECT_TRUE(button.hidden);
    loopTime = 5.0;
    loop.pump();
    EXPECT_FALSE(button.hidden);

    // Ends the page load by hand, which is what brings the "didDisplay" event.
    view(0).finishLoad();
    EXPECT_TRUE(watcher.has("didDisplay"));
    EXPECT_EQ(request("mq_main_menu", nullptr), r);  // still registered: found again
}

TEST_F(ContentRequestTest, PreloadFetchesOnceAndSendShows)
{
    route("/v3/publisher/content/", kUnit);
    start();
    Watcher watcher;
    std::shared_ptr<MQPublisherContentRequest> r = request("mq_load_screen", &watcher);
    r->preload();
    // A preload stops at loaded: the content is there, but no web view has been made.
    ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateLoaded; }));
    EXPECT_EQ(lastQuery("/v3/publisher/content/").find("preload")->second, "1");
    EXPECT_EQ(views.size(), 0u);
    Watcher later;
    std::shared_ptr<MQPublisherContentRequest> again = request("mq_load_screen", &later);
    ASSERT_EQ(again, r);
    // The content is already held, so this shows it at once, without a pump and without a second
    // hit on the server.
    again->send();
    EXPECT_EQ(r->state(), MQRequestStateShowing);
    EXPECT_EQ(views.size(), 1u);
    EXPECT_EQ(hits("/v3/publisher/content/"), 1u);
    // The second caller's delegate hears the display, although the first one started the fetch.
    EXPECT_TRUE(later.has("willDisplay"));
}

TEST_F(ContentRequestTest, AnswersWithoutAUnitEndTheRequest)
{
    route("/v3/publisher/content/", "{\"response\":{}}");
    start();
    Watcher watcher;
    std::shared_ptr<MQPublisherContentRequest> r = request("mq_game_over", &watcher);
    // Brings up the overlay before the answer is known, so the test can see it taken down again
    // when no unit comes.
    r->setShowsOverlayImmediately(true);
    r->send();
    EXPECT_TRUE(r->overlayWindow().isShown());
    ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateDone; }));
    // An answer without a unit is a dismissal with its own type, neither a failure nor a "didGet".
    EXPECT_EQ(watcher.events, (std::vector<std::string> {"willGet", "dismiss MQPublisherNoContentTriggeredDismiss"}));
    EXPECT_FALSE(r->overlayWindow().isShown());
    EXPECT_FALSE(registered(r.get()));
    // A timer left running would later act on the close button of a request that has ended.
    EXPECT_FALSE(r->hasPendingCloseButtonTimer());
    EXPECT_EQ(views.size(), 0u);
}

TEST_F(ContentRequestTest, ServiceErrorFails)
{
    // The status is 200, so the failure comes from the "error" entry in the body; it is reported
    // with code 0.
    route("/v3/publisher/content/", "{\"error\":\"bad\"}");
    start();
    Watcher watcher;
    std::shared_ptr<MQPublisherContentRequest> r = request("mq_more_games", &watcher);
    r->send();
    ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateDone; }));
    EXPECT_TRUE(watcher.has("fail 0"));
    EXPECT_FALSE(registered(r.get()));
}

TEST_F(ContentRequestTest, DismissalsEndTheRequestOnce)
{
    route("/v3/publisher/content/", kUnit);
    route("/sub", kUnit);
    start();
    // Round one closes two stacked units with the native button, round two lets each page close
    // itself. Both have to end in the same state, checked after the branches.
    for (bool byButton : {true, false}) {
        // Views from the first round would otherwise be kept for reuse and upset both the count of
        // two and the indexes into the fakes.
        MQContentView::clearContentViews();
        views.made.clear();
        Watcher watcher;
        std::shared_ptr<MQPublisherContentRequest> r = request(byButton ? "button" : "page", &watcher);
        r->send();
        ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateShowing; }));
        MQValue context = MQValue::object();
        context.set("url", MQValue(server.baseURL() + "/sub"));
        EXPECT_FALSE(view(0).dispatch("mq://subcontent", context, "cb1"));
        // Sub-content is fetched like any answer, so the second view appears only after pumping,
        // stacked on the first.
        ASSERT_TRUE(pumpUntil([&] { return views.size() == 2; }));
        // The answer goes to the page that asked, not to the new one, and names the unit's own URL
        // instead of the /sub address that was fetched.
        ASSERT_EQ(view(0).callbacks().size(), 1u);
        EXPECT_EQ(*view(0).callbacks()[0].id, "cb1");
        EXPECT_EQ(view(0).callbacks()[0].response->find("url")->text(), "http://pages/unit");
        EXPECT_FALSE(view(0).callbacks()[0].error);
        if (byButton) {
            r->dismissFromButton();  // at once, without the bounce
            EXPECT_FALSE(view(0).visible || view(1).visible);
            // Dismissed views leave the request but remain in the shared pool.
            EXPECT_EQ(MQContentView::allContentViews().size(), 2u);
            // Two units were open, yet the delegate is told of one dismissal, because the button
            // ends the request as a whole.
            EXPECT_EQ(std::count(watcher.events.begin(), watcher.events.end(),
                          "dismiss MQPublisherNativeCloseButtonTriggeredDismiss"),
                1);
        } else {
            // The top unit closes itself: the first stays.
            std::shared_ptr<MQContentView> top = r->contentViews()[1];
            EXPECT_FALSE(view(1).dispatchJSON("mq://dismiss", "", "d1"));
            // The unit bounces out on the run loop, so the view leaves the stack only after some
            // pumping.
            ASSERT_TRUE(pumpUntil([&] { return r->contentViews().size() == 1; }));
            EXPECT_EQ(view(1).alpha, 0);  // bounced out
            EXPECT_EQ(r->state(), MQRequestStateShowing);
            // A dismissal is not answered: the page that sent it is going away.
            EXPECT_TRUE(view(1).callbacks().empty());
            // This is the last unit left, so closing it ends the request as well.
            EXPECT_FALSE(view(0).dispatchJSON("mq://dismiss", "", "d2"));
            ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateDone; }));
            EXPECT_TRUE(watcher.has("dismiss MQPublisherContentUnitTriggeredDismiss"));
            EXPECT_FALSE(top->content());  // ready for reuse
        }
        EXPECT_EQ(r->state(), MQRequestStateDone);
        EXPECT_FALSE(registered(r.get()));
        EXPECT_TRUE(r->contentViews().empty());
    }
}

TEST_F(ContentRequestTest, PageDispatchesAnswerThePage)
{
    route("/v3/publisher/content/", kUnit);
    route("/sub-empty", "{\"response\":{}}");
    start();
    std::shared_ptr<MQPublisherContentRequest> r = request("mq_level_complete", nullptr);
    r->send();
    ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateShowing; }));
    FakeWebView& page = view(0);

    MQValue show = MQValue::object();
    show.set("hidden", MQValue::boolean(false));
    // The page may show the button ahead of its delay. The pending timer is dropped too, so that
    // it cannot act on the button later.
    page.dispatch("mq://closeButton", show, "c1");
    EXPECT_FALSE(r->closeButton().hidden);
    EXPECT_FALSE(r->hasPendingCloseButtonTimer());
    // Without a context the dispatch changes nothing and just reports the current state, here
    // "hidden" as false.
    page.dispatch("mq://closeButton", std::nullopt, "c2");
    ASSERT_EQ(page.callbacks().size(), 2u);
    EXPECT_FALSE(page.callbacks()[1].response->find("hidden")->boolValue());

    // Remembered so that the test can tell that a dispatch without a "url" sent nothing.
    const size_t before = server.seen().size();
    page.dispatch("mq://subcontent", MQValue::object(), "c3");  // no "url": answered at once, nothing sent
    ASSERT_EQ(page.callbacks().size(), 3u);
    EXPECT_EQ(page.callbacks()[2].error->find("error")->text(), "1");
    EXPECT_FALSE(page.callbacks()[2].response);
    EXPECT_EQ(server.seen().size(), before);

    MQValue empty = MQValue::object();
    empty.set("url", MQValue(server.baseURL() + "/sub-empty"));
    // Here a request does go out, but its answer holds no unit. The page gets the same error as
    // for a missing "url", and no second view is made.
    page.dispatch("mq://subcontent", empty, "c4");
    ASSERT_TRUE(pumpUntil([&] { return page.callbacks().size() == 4; }));
    EXPECT_EQ(page.callbacks()[3].error->find("error")->text(), "1");
    EXPECT_EQ(views.size(), 1u);
    // Sub-content goes to the page's URL as it is: no signed query.
    for (const LoopbackServer::Seen& seen : server.seen())
        if (seen.path == "/sub-empty") {
            EXPECT_TRUE(seen.params.empty());
        }
}

TEST_F(ContentRequestTest, CancelTakesDownViewsAndRunningSubcontent)
{
    route("/v3/publisher/content/", kUnit);
    // The server's thread may still be waking from the gate after the test
    // returns: the gate must not live on the test's stack.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    // The handler holds its own share of the gate, so the gate lives as long as either side needs
    // it.
    server.server().Get("/slow", [gate](const httplib::Request&, httplib::Response& res) {
        std::unique_lock<std::mutex> lock(gate->mutex);
        // The flag is checked under the lock, so neither an early notify nor a spurious wake-up
        // can let the answer out at the wrong time.
        gate->opened.wait(lock, [&] { return gate->open; });
        res.set_content(kUnit, "application/json");
    });
    start();
    std::shared_ptr<MQPublisherContentRequest> r = request("mq_main_menu", nullptr);
    r->send();
    ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateShowing; }));
    MQValue context = MQValue::object();
    context.set("url", MQValue(server.baseURL() + "/slow"));
    view(0).dispatch("mq://subcontent", context, "s");
    // The content request stays registered while its unit shows, and the running sub-content
    // request is the second.
    EXPECT_EQ(MQAPIRequest::allRequests().size(), 2u);
    // Takes the running sub-content request along with it; otherwise its answer could still open a
    // view for a request that is gone.
    r->cancel();
    EXPECT_TRUE(MQAPIRequest::allRequests().empty());
    EXPECT_FALSE(view(0).visible);
    {
        // Set under the lock so that the waiting handler cannot miss the change. Opening the gate
        // also lets the server's thread finish.
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    loop.pump();
    EXPECT_EQ(views.size(), 1u);
}

TEST_F(ContentRequestTest, CloseButtonFollowsTheOrientation)
{
    route("/v3/publisher/content/", kUnit);
    start();
    std::shared_ptr<MQPublisherContentRequest> r = request("mq_main_menu", nullptr);
    r->send();
    // Before content: the default corner for each orientation (768 × 1024).
    struct Case {
        int orientation;
        // Each centre lies 20 in from two edges, half of the 40 by 40 button: 768 - 20 = 748 and
        // 1024 - 20 = 1004. These are portrait coordinates, so the corner and the rotation change
        // with the orientation.
        double x, y, rotation;
    } cases[] = {{1, 748, 20, 0}, {2, 20, 1004, -M_PI}, {3, 748, 1004, M_PI / 2}, {4, 20, 20, -M_PI / 2}};
    for (const Case& c : cases) {
        // Setting the orientation is followed by the notification, which is what the request
        // listens to for moving its button.
        pf::DeviceInfo::setInterfaceOrientation(c.orientation);
        pf::NotificationCenter::defaultCenter().post(kMQDeviceOrientationDidChangeNotification);
        EXPECT_EQ(r->closeButton().centerX, c.x) << c.orientation;
        EXPECT_EQ(r->closeButton().centerY, c.y) << c.orientation;
        EXPECT_DOUBLE_EQ(r->closeButton().rotation, c.rotation) << c.orientation;
        // The platform's button stands upright: the interface's top-right corner.
        ASSERT_NE(buttons.last, nullptr);
        const bool landscape = c.orientation >= 3;
        // The native button's coordinates turn with the interface, so in landscape width and
        // height swap.
        EXPECT_EQ(buttons.last->bounds, (landscape ? MQRect {0, 0, 1024, 768} : MQRect {0, 0, 768, 1024}))
            << c.orientation;
        // Always the top-right corner, 40 in from the right edge: 1024 - 40 = 984 in landscape,
        // 768 - 40 = 728 in portrait.
        EXPECT_EQ(buttons.last->frame, (MQRect {landscape ? 984.0 : 728.0, 0, 40, 40})) << c.orientation;
    }
    // The orientation is process-wide, so it is put back to portrait.
    pf::DeviceInfo::setInterfaceOrientation(1);
}

// The game is dimmed while a unit shows; the platform's close button shows
// the built-in images once it may, and a touch on it dismisses the unit.
TEST_F(ContentRequestTest, DimmedGameAndNativeCloseButton)
{
    route("/v3/publisher/content/", kUnit);
    start();
    std::vector<const MQOverlayView*> presented;
    // The presenter is static and writes into a local vector, so it has to be removed before the
    // test returns.
    MQOverlayView::setPresenter([&](const MQOverlayView* shown) { presented.push_back(shown); });
    Watcher watcher;
    std::shared_ptr<MQPublisherContentRequest> r = request("mq_main_menu", &watcher);
    r->send();
    ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateShowing; }));
    const MQOverlayView& overlay = r->overlayWindow();
    // A null pointer means that nothing is shown; then the overlay is presented exactly once.
    ASSERT_EQ(presented, (std::vector<const MQOverlayView*> {nullptr, &overlay}));
    EXPECT_EQ(overlay.whiteLevel, 0.0);
    EXPECT_EQ(overlay.alpha, 0.5);
    EXPECT_EQ(overlay.frame, (MQRect {0, 0, 768, 1024}));

    ASSERT_NE(buttons.last, nullptr);
    FakeNativeButton& button = *buttons.last;
    EXPECT_EQ(button.normal.rgba, MQImageFromPixelRecord(MQPixelRecords::closeButton())->rgba);
    EXPECT_EQ(button.highlighted.rgba, MQImageFromPixelRecord(MQPixelRecords::closeButtonHighlighted())->rgba);
    // The centre (400, 200) less half the button's size, 20, in both directions.
    EXPECT_EQ(button.frame, (MQRect {380, 180, 40, 40}));  // on the unit's top-right corner
    EXPECT_FALSE(button.visible);
    EXPECT_FALSE(MQPublisherContentRequest::dismissFromEscape());  // not while the button waits
    EXPECT_EQ(r->state(), MQRequestStateShowing);
    loopTime = 5.0;
    loop.pump();
    EXPECT_TRUE(button.visible);

    // Ends the request within the call: the checks below need no pump.
    button.touchUpInside();
    EXPECT_EQ(r->state(), MQRequestStateDone);
    EXPECT_TRUE(watcher.has("dismiss MQPublisherNativeCloseButtonTriggeredDismiss"));
    EXPECT_FALSE(view(0).visible);
    EXPECT_EQ(presented.back(), nullptr);
    EXPECT_EQ(MQOverlayView::topShown(), nullptr);
    EXPECT_FALSE(button.visible);
    MQOverlayView::setPresenter(nullptr);
}

// Escape closes the unit shown last as its close button would, only while
// that button shows: not before its delay, nor while the page hides it.
TEST_F(ContentRequestTest, EscapeDismissesOnlyWhileTheCloseButtonShows)
{
    route("/v3/publisher/content/", kUnit);
    start();
    struct Case {
        const char* name;
        // Case by case: whether time runs past the delay, what the page asks for, and whether
        // Escape should then work. In the last case the page hides the button and the passing of
        // the delay must not bring it back.
        bool waitOut;  // the 4 s pass
        std::optional<bool> pageHides;  // the page's "mq://closeButton" request
        bool dismissed;
    } cases[] = {
        {"waiting", false, std::nullopt, false},
        {"shown by time", true, std::nullopt, true},
        {"shown by the page", false, false, true},
        {"hidden by the page", true, true, false},
    };
    for (const Case& c : cases) {
        Watcher watcher;
        // A placement of its own per case, so that no case finds the request of an earlier one.
        std::shared_ptr<MQPublisherContentRequest> r = request(std::string("mq_") + c.name, &watcher);
        // Back to zero, because an earlier case may have left 5.0 here; setting 5.0 again would
        // then not move the clock past this request's delay.
        loopTime = 0;
        r->send();
        ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateShowing; })) << c.name;
        // Empty means that the page says nothing; a value of false is still a request, namely to
        // show the button.
        if (c.pageHides) {
            MQValue context = MQValue::object();
            context.set("hidden", MQValue::boolean(*c.pageHides));
            view(views.size() - 1).dispatch("mq://closeButton", context, "c");
        }
        if (c.waitOut) {
            loopTime = 5.0;
            loop.pump();
        }
        EXPECT_EQ(buttons.last->visible, c.dismissed) << c.name;
        // The result tells whether a unit was dismissed, and has to agree with the button's
        // visibility.
        EXPECT_EQ(MQPublisherContentRequest::dismissFromEscape(), c.dismissed) << c.name;
        EXPECT_EQ(r->state(), c.dismissed ? MQRequestStateDone : MQRequestStateShowing) << c.name;
        EXPECT_EQ(watcher.has("dismiss MQPublisherNativeCloseButtonTriggeredDismiss"), c.dismissed) << c.name;
        // Ends the cases that are still showing; otherwise the next Escape could meet a unit from
        // this one, and its watcher would be gone.
        r->cancel();
    }
}

// ---- rewards and purchases ----

class Shopper : public MQPublisherContentRequestDelegate {
public:
    // One line per reward, such as "coins x5 #77" for five coins under receipt 77.
    void requestUnlockedReward(MQPublisherContentRequest&, const MQReward& reward) override
    {
        rewards.push_back(reward.name() + " x" + std::to_string(reward.quantity()) + " #" + reward.receipt());
    }
    void requestMakePurchase(MQPublisherContentRequest&, const MQPurchase& purchase) override
    {
        // Kept as a copy, because the test reports the outcome long after this callback has
        // returned.
        purchases.push_back(purchase);
    }
    std::vector<std::string> rewards;
    std::vector<MQPurchase> purchases;
};

// The fields must be valid JSON, since the parse result is used unchecked. The signed text is
// passed separately, so a test can make a signature that does not fit the fields.
MQValue signedEntry(const std::string& fields, const std::string& signedText)
{
    MQValue entry = *VXJsonParserMQ().objectWithString(fields);
    entry.set("signature", MQValue(MQStringUtil::hexDigestForString(signedText)));
    return entry;
}

TEST_F(ContentRequestTest, SignedRewardsAndPurchasesReachTheDelegate)
{
    route("/v3/publisher/content/", kUnit);
    start();
    Shopper shopper;
    std::shared_ptr<MQPublisherContentRequest> r = request("mq_level_complete", &shopper);
    r->send();
    ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateShowing; }));
    const std::string gid = MQGlobalIdentifierString();

    MQValue rewards = MQValue::array();
    // A reward is signed over name, quantity, gid, receipt and secret joined by colons; "sec" is
    // the secret this request was made with.
    rewards.append(signedEntry(R"({"reward":"coins","quantity":5,"receipt":77})", "coins:5:" + gid + ":77:sec"));
    // Signed with another secret, so it is dropped. The valid entry after it must still get
    // through.
    rewards.append(signedEntry(R"({"reward":"gems","quantity":1,"receipt":78})", "gems:1:" + gid + ":78:other"));
    rewards.append(signedEntry(R"({"reward":"lives","quantity":2,"receipt":79})", "lives:2:" + gid + ":79:sec"));
    // The fields are genuine but the signature covers "COINS", which shows that the comparison
    // minds upper and lower case.
    MQValue forgedCase = signedEntry(R"({"reward":"coins","quantity":5,"receipt":77})", "coins:5:" + gid + ":77:sec");
    forgedCase.set("signature", MQValue(MQStringUtil::hexDigestForString("COINS:5:" + gid + ":77:sec")));
    rewards.append(forgedCase);
    MQValue rewardContext = MQValue::object();
    rewardContext.set("rewards", rewards);
    EXPECT_FALSE(view(0).dispatch("mq://reward", rewardContext, "r1"));
    EXPECT_EQ(shopper.rewards, (std::vector<std::string> {"coins x5 #77", "lives x2 #79"}));
    ASSERT_EQ(view(0).callbacks().size(), 1u);  // one answer after the list, with nothing in it
    EXPECT_EQ(*view(0).callbacks()[0].id, "r1");
    EXPECT_FALSE(view(0).callbacks()[0].response || view(0).callbacks()[0].error);
    view(0).dispatch("mq://reward", MQValue::object(), "r2");  // no list: still answered
    EXPECT_EQ(view(0).callbacks().size(), 2u);

    // A purchase is signed over the whole UTF-8 text of its name.
    MQValue purchases = MQValue::array();
    // The quantity is a string and the receipt a number; both are accepted, and the signed text
    // uses their plain digits, 3 and 9.
    purchases.append(signedEntry(R"({"product":"com.x.gold","name":"Gold für Ärger","quantity":"3","receipt":9})",
        "com.x.gold:Gold für Ärger:3:" + gid + ":9:sec"));
    purchases.append(signedEntry(
        R"({"product":"com.x.fake","name":"Fake","quantity":1,"receipt":1})", "com.x.fake:Fake:1:" + gid + ":1:sec"));
    // Takes the correctly signed second entry and renames it afterwards, so its signature no
    // longer covers the name and the entry is dropped.
    MQValue forged = purchases.items()[1];
    forged.set("name", MQValue("Fake!"));
    MQValue purchaseContext = MQValue::object();
    purchaseContext.set("purchases", MQValue::array({purchases.items()[0], forged}));
    view(0).dispatch("mq://purchase", purchaseContext, "p1");
    ASSERT_EQ(shopper.purchases.size(), 1u);
    const MQPurchase& purchase = shopper.purchases[0];
    EXPECT_EQ(*purchase.productIdentifier(), "com.x.gold");
    EXPECT_EQ(*purchase.name(), "Gold für Ärger");
    EXPECT_EQ(purchase.quantity(), 3);
    EXPECT_EQ(*purchase.receipt(), "9");
    EXPECT_EQ(view(0).callbacks().size(), 2u);  // the page waits for the outcome

    // The outcome reaches the page of every view shown, under the purchase's id.
    for (int outcome : {3, 2, 7, 0})
        purchase.reportResolution(outcome);
    // Outcome 3 answers "failure", 2 answers "error", 7 is treated like 2, and 0 answers "buy".
    // Each report sends its own answer, in the order made.
    std::vector<std::string> answers;
    // The id is checked before the response is read, because the reward answers in the same list
    // carry no response.
    for (const FakeWebView::Callback& c : view(0).callbacks())
        if (c.id == std::optional<std::string>("p1"))
            answers.push_back(c.response->find("resolution")->text());
    EXPECT_EQ(answers, (std::vector<std::string> {"failure", "error", "error", "buy"}));
}

// ---- metadata and the notification badge ----

class RecordingCanvas : public MQCanvas {
public:
    std::vector<std::string> calls;
    // The image's height tells which picture was drawn; sizes are cut to whole numbers so that the
    // strings compare exactly.
    void drawImage(const MQImage& image, const MQRect& rect, double leftCap, double) override
    {
        calls.push_back("image " + std::to_string(image.height) + " " + std::to_string(int(rect.w)) + "x" +
            std::to_string(int(rect.h)) + " cap " + std::to_string(int(leftCap)));
    }
    void drawText(const std::string& text, double x, double y, double size) override
    {
        calls.push_back("text " + text + " at " + std::to_string(int(x)) + "," + std::to_string(int(y)) + " size " +
            std::to_string(int(size)));
    }
};

TEST_F(ContentRequestTest, NotificationViewShowsThePlacementsBadge)
{
    route("/v3/publisher/content/", "{\"response\":{\"notification\":{\"type\":\"badge\",\"value\":\"12\"}}}");
    start();
    // A fixed measure in place of a real font: half the size per byte, so "12" at size 17 is 2 *
    // 17 / 2 = 17 wide. It is static and is taken off again at the end.
    MQNotificationBadgeRenderer::setTextWidth(
        [](const std::string& text, double size) { return text.size() * size / 2; });
    MQNotificationView badge("tok", "sec", "mq_more_games");
    badge.setCenter(50, 50);
    badge.refresh();
    MQAPIRequest* running = badge.runningRequest();
    ASSERT_NE(running, nullptr);
    badge.refresh();  // one at a time
    EXPECT_EQ(MQAPIRequest::allRequests().size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return badge.notificationData().has_value(); }));
    const auto query = lastQuery("/v3/publisher/content/");
    EXPECT_EQ(query.find("placement_id")->second, "mq_more_games");
    EXPECT_EQ(query.find("metadata")->second, "1");
    // The three counts add up to 3 when each parameter is sent once: unlike sub-content, this
    // request is signed.
    EXPECT_EQ(query.count("signature") + query.count("nonce") + query.count("gid"), 3u);
    // The text's 17 plus 20 beside it; the draw call below starts the text at 10, half of that
    // extra width.
    EXPECT_EQ(badge.frame().w, 17 + 20);
    EXPECT_EQ(badge.frame().h, 35);
    // The badge has grown around its centre instead of its left edge.
    EXPECT_EQ(badge.centerX(), 50);
    RecordingCanvas canvas;
    badge.drawRect(badge.frame(), canvas);
    EXPECT_EQ(canvas.calls, (std::vector<std::string> {"image 35 37x35 cap 14", "text 12 at 10,1 size 17"}));

    // A count of "0" and a type other than "badge" both shrink the view to no width and draw
    // nothing, while the centre stays.
    struct Case {
        const char* json;
        double width;
    } cases[] = {{"{\"type\":\"badge\",\"value\":\"0\"}", 0}, {"{\"type\":\"star\",\"value\":\"3\"}", 0}};
    for (const Case& c : cases) {
        VXJsonParserMQ parser;
        badge.setNotificationData(parser.objectWithString(c.json));
        RecordingCanvas quiet;
        badge.drawRect(badge.frame(), quiet);
        EXPECT_EQ(badge.frame().w, c.width) << c.json;
        EXPECT_TRUE(quiet.calls.empty()) << c.json;
        EXPECT_EQ(badge.centerY(), 50) << c.json;
    }
    // Shows a one-character sample without asking the server: 17 / 2 = 8.5 wide, plus the same 20.
    badge.test();
    EXPECT_EQ(badge.frame().w, 8.5 + 20);
    badge.clear();
    EXPECT_FALSE(badge.notificationData());
    MQNotificationBadgeRenderer::setTextWidth(nullptr);
}

TEST_F(ContentRequestTest, ClearedNotificationViewHearsNoLateAnswer)
{
    route("/v3/publisher/content/", "{\"response\":{\"notification\":{\"type\":\"badge\",\"value\":\"1\"}}}");
    start();
    MQNotificationView badge("tok", "sec", "p");
    badge.refresh();
    // Holding a share keeps the address valid for the registry lookups below, even after the
    // registry has let the request go.
    std::shared_ptr<MQAPIRequest> running = MQAPIRequest::allRequests().at(0);
    // Cleared while the request is still under way, so a badge in the answer must no longer reach
    // the view.
    badge.clear();
    // Waits until the request has left the registry, by whichever way it ends, before looking at
    // the view.
    ASSERT_TRUE(pumpUntil([&] { return !registered(running.get()); }));
    EXPECT_FALSE(badge.notificationData());
}

}  // namespace
