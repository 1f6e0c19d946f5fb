/*
 * Runs JSON units through MQContent and MQContentView while the test plays both the page and the
 * platform. A unit's JSON becomes an MQContent, the fixture's shown() puts that in a view with a
 * delegate and an overlay, and the view then drives a FakeWebView that records what it is told.
 * The test answers as the page through navigate(), dispatch(), finishLoad() or failLoad(), and
 * reads the outcome from the recorded fields, the scripts run and the watcher's events. Fake
 * surfaces are found by the order in which they were made, so webs[i] depends on how many views
 * the test has shown before.
 */
#include "marketing/mqcontentview.h"
#include "marketing/mqoverlayview.h"
#include "marketing/vxjsonparsermq.h"
#include "platform/app/screen.h"
#include "platform/app/urlopener.h"
#include "platform/foundation/deviceinfo.h"
#include "platform/foundation/memorywarning.h"
#include "platform/foundation/notificationcenter.h"
#include "tests/marketing/fakewebview.h"
#include "tests/marketing/marketingservice.h"

namespace {

// Parses test JSON. It uses EXPECT because ASSERT needs a function returning void. Bad text
// therefore marks the test failed and yields an empty object, so the caller can go on without a
// value missing.
MQValue json(const std::string& text)
{
    std::optional<MQValue> value = VXJsonParserMQ().objectWithString(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(MQValue::object());
}

TEST(ContentUnitTest, ParsesUnitsAndTheirFrames)
{
    // The full-screen frames below are this device's points: 768 by 1024 upright, 1024 by 768 on
    // its side.
    pa::Screen::setDevice(pa::Screen::IDIOM_PAD, 1.0f);
    struct Case {
        const char* json;
        bool unit;
        MQContentTransition transition;
        // An empty optional means the unit has no frame for that way up. Cases that make no unit
        // leave both empty, and they are not looked at.
        std::optional<MQRect> portrait, landscape;
    } cases[] = {
        {R"({"url":"u","transition":"MQ_MODAL"})", false, MQTransitionUnset, {}, {}},
        {R"({"frame":"MQ_FULLSCREEN","transition":"MQ_MODAL"})", false, MQTransitionUnset, {}, {}},
        {R"({"frame":"MQ_FULLSCREEN","url":"u"})", false, MQTransitionUnset, {}, {}},
        {R"({"frame":5,"url":"u","transition":"MQ_MODAL"})", false, MQTransitionUnset, {}, {}},
        {R"({"frame":"MQ_FULLSCREEN","url":"u","transition":"MQ_MODAL"})", true, MQTransitionModal,
            MQRect {0, 0, 768, 1024}, MQRect {0, 0, 1024, 768}},
        {R"({"frame":{"MQ_LANDSCAPE":{"x":10,"y":20,"w":300}},"url":"u","transition":"MQ_DIALOG"})", true,
            MQTransitionDialog, {}, MQRect {10, 20, 300, 0}},
        {R"({"frame":{"MQ_PORTRAIT":{"x":1,"y":2,"w":3,"h":4},"MQ_FULLSCREEN":0},"url":"u","transition":"slide"})",
            true, MQTransitionUnset, MQRect {0, 0, 768, 1024}, MQRect {0, 0, 1024, 768}},
    };
    // The first four cases lack a frame, a url or a transition, or have a number as frame, and
    // give no unit. An unknown transition such as "slide" still gives one, with the transition
    // unset. A missing "h" reads as 0, and the MQ_FULLSCREEN key outweighs MQ_PORTRAIT even with
    // the value 0.
    for (const Case& c : cases) {
        std::shared_ptr<MQContent> unit = MQContent::contentWithDictionary(json(c.json));
        ASSERT_EQ(unit != nullptr, c.unit) << c.json;
        // The assertion above has passed, so a null unit here is the expected result and has
        // nothing further to compare.
        if (!unit)
            continue;
        EXPECT_EQ(unit->transition(), c.transition) << c.json;
        // Orientations 1 and 2 take the portrait frame, 3 and 4 the landscape one.
        for (int o = 1; o <= 4; ++o) {
            const std::optional<MQRect> expected = o >= 3 ? c.landscape : c.portrait;
            EXPECT_EQ(unit->frameForOrientation(o), expected) << c.json << " orientation " << o;
        }
    }
    std::shared_ptr<MQContent> unit = MQContent::contentWithDictionary(json(
        R"({"frame":"MQ_FULLSCREEN","url":"http://x/p","transition":"MQ_MODAL","context":{"k":[1]},"close_delay":0,"close_ping":"http://x/ping"})"));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->URL(), "http://x/p");
    EXPECT_EQ(*unit->context(), json(R"({"k":[1]})"));
    // A close_delay of 0 is not taken as "at once": the unit reports 10.0 instead.
    EXPECT_EQ(unit->closeButtonDelay(), 10.0);  // 0 is not above 0
    EXPECT_EQ(*unit->closeButtonURLPath(), "http://x/ping");
}

// Records what a content view reports.
class ViewWatcher : public MQContentViewDelegate {
public:
    void contentViewDidShow(MQContentView&) override { events.push_back("show"); }
    void contentViewDidLoad(MQContentView&) override { events.push_back("load"); }
    void contentViewDidDismiss(MQContentView&) override { events.push_back("dismiss"); }
    // Only the code is kept, so a failure with code 2 reads "fail 2" in the expected lists.
    void contentViewDidFailWithError(MQContentView&, const MQError& error) override
    {
        events.push_back("fail " + std::to_string(error.code));
    }
    std::vector<std::string> events;
};

// Gives each test a pad lying on its side, a recorder for opened URLs and the objects a view
// points to. The delegate and the overlay are handed over as plain addresses, so they are members
// here and outlive the views a test holds in local variables.
class ContentViewTest : public MarketingService {
protected:
    void SetUp() override
    {
        MarketingService::SetUp();
        pa::Screen::setDevice(pa::Screen::IDIOM_PAD, 1.0f);
        // With orientation 3 a view asks its unit for the landscape frame, which is the only one
        // kDialog has.
        pf::DeviceInfo::setInterfaceOrientation(3);
        pa::UrlOpener::setHandler([this](const std::string& url) { opened.push_back(url); });
    }
    void TearDown() override
    {
        // The handler captured this fixture, so it has to go before the fixture does. The
        // orientation is shared by the whole process and goes back to upright for the next test.
        pa::UrlOpener::setHandler(nullptr);
        pf::DeviceInfo::setInterfaceOrientation(1);
        MarketingService::TearDown();
    }

    // Creates a view for the unit and shows it. The delegate must be set before show(), because a
    // missing frame or web view is reported during that call, before the caller gets the view
    // back.
    std::shared_ptr<MQContentView> shown(const std::string& unitJSON, bool animated)
    {
        std::shared_ptr<MQContentView> view = MQContentView::create(MQContent::contentWithDictionary(json(unitJSON)));
        view->setDelegate(&watcher);
        view->setTargetView(&overlay);
        view->show(animated);
        return view;
    }

    // Its constructor installs the maker before SetUp() runs, and its destructor empties the view
    // pool before taking the maker away.
    FakeWebViews webs;
    ViewWatcher watcher;
    MQOverlayView overlay;
    std::vector<std::string> opened;
};

// The dialog sits in the middle of the 1024 by 768 screen: (1024 - 800) / 2 = 112 and (768 - 600)
// / 2 = 84.
const char* const kDialog =
    R"({"frame":{"MQ_LANDSCAPE":{"x":112,"y":84,"w":800,"h":600}},"url":"http://pages/d","transition":"MQ_DIALOG","context":{"level":3}})";
const char* const kModal = R"({"frame":"MQ_FULLSCREEN","url":"http://pages/m","transition":"MQ_MODAL"})";

TEST_F(ContentViewTest, ShowsInItsTransitionAndFailsWithoutAFrameOrAPageSurface)
{
    std::shared_ptr<MQContentView> dialog = shown(kDialog, true);
    FakeWebView& web = webs[0];
    // The page is already loading while the dialog is still animating; the load does not wait for
    // the animation.
    EXPECT_EQ(web.loaded, std::vector<std::string> {"http://pages/d"});
    EXPECT_EQ(web.loadTimeout, 10.0);
    EXPECT_EQ(web.frame, (MQRect {112, 84, 800, 600}));
    EXPECT_EQ(web.bounds, (MQRect {0, 0, 1024, 768}));
    EXPECT_EQ(web.borderWidth, 1.0);
    EXPECT_EQ(web.borderColor, 0x000000ffu);
    // Read before the loop has turned, so these are the animation's starting values.
    EXPECT_EQ(web.scale, 0.8);  // the bounce starts small and clear
    EXPECT_EQ(web.alpha, 0);
    ASSERT_TRUE(loop.runUntil([&] { return !dialog->isAnimating(); }, 5.0));
    EXPECT_EQ(web.scale, 1);
    EXPECT_EQ(web.alpha, 1);
    EXPECT_EQ(watcher.events, std::vector<std::string> {"show"});
    web.finishLoad();
    EXPECT_EQ(watcher.events.back(), "load");

    // A modal page slides up from below the screen.
    watcher.events.clear();
    std::shared_ptr<MQContentView> modal = shown(kModal, true);
    EXPECT_EQ(webs[1].frame, (MQRect {0, 0, 1024, 768}));
    // The frame already holds the final place, and only the offset moves: from 768, the height of
    // the screen on its side, to 0.
    EXPECT_EQ(webs[1].offsetY, 768);
    ASSERT_TRUE(loop.runUntil([&] { return !modal->isAnimating(); }, 5.0));
    EXPECT_EQ(webs[1].offsetY, 0);
    EXPECT_EQ(watcher.events, std::vector<std::string> {"show"});

    // Portrait only, shown in landscape: the view fails before anything moves.
    watcher.events.clear();
    std::shared_ptr<MQContentView> portrait =
        shown(R"({"frame":{"MQ_PORTRAIT":{"w":10,"h":10}},"url":"u","transition":"MQ_DIALOG"})", true);
    // Orientation 3 finds no frame in this unit, which is code 2. A surface was made all the same,
    // so the next view's is webs[3].
    EXPECT_EQ(watcher.events, std::vector<std::string> {"fail 2"});
    EXPECT_FALSE(webs[2].visible);

    // Neither modal nor dialog: a page of no size that never says it showed.
    watcher.events.clear();
    std::shared_ptr<MQContentView> unset = shown(R"({"frame":"MQ_FULLSCREEN","url":"u","transition":"x"})", true);
    EXPECT_EQ(webs[3].frame, MQRect());
    // Having never reported a show, the view reports no dismissal either.
    unset->dismiss(true);
    EXPECT_TRUE(watcher.events.empty());

    // No web view on this machine: the failure reaches the delegate at once.
    webs.available = false;
    std::shared_ptr<MQContentView> headless = shown(kModal, true);
    // The maker returned null, which is code 4, and the view is left without a surface.
    EXPECT_EQ(watcher.events, std::vector<std::string> {"fail 4"});
    EXPECT_EQ(headless->webView(), nullptr);
}

TEST_F(ContentViewTest, DispatchesReachTheirHandlersAndCallbacksRunTheScript)
{
    std::shared_ptr<MQContentView> view = shown(kDialog, false);
    // Without animation the show is reported before show() returns, so no loop has to run.
    EXPECT_EQ(watcher.events, std::vector<std::string> {"show"});
    watcher.events.clear();
    FakeWebView& web = webs[0];
    std::vector<std::string> seen;
    view->redirectRequest("mq://probe", this,
        [&seen](const std::optional<MQValue>& context, const std::optional<std::string>& callback, MQContentView&) {
            seen.push_back(callback.value_or("-") + " " + (context ? context->description() : "nil"));
        });
    // "loads" is what the web view is told about the URL. The mq: URLs here are refused whether or
    // not a handler knows them. In the first probe, %7B, %22 and %3A decode to a brace, a quote
    // and a colon and each + to a space, giving {"k": "v w"}.
    struct Case {
        const char* url;
        bool loads;
    } cases[] = {
        {"about:blank", true}, {"http://pages/other", true}, {"mq://unknown?callback=1", false},
        {"mq://probe?callback=a&context=%7B%22k%22%3A+%22v+w%22%7D", false},
        {"mq://probe?callback=b&context=%5B1%5D", false},  // an array is no context
        {"mq://probe/more?callback=c", false},  // the path is part of the key: an unknown dispatch
    };
    for (const Case& c : cases)
        EXPECT_EQ(web.navigate(c.url), c.loads) << c.url;
    EXPECT_EQ(seen, (std::vector<std::string> {"a {\"k\":\"v w\"}", "b nil"}));

    web.scripts.clear();
    MQValue response = MQValue::object();
    response.set("a", MQValue::integer(1));
    EXPECT_TRUE(view->sendCallback(std::string("7"), response, std::nullopt));
    ASSERT_EQ(web.scripts.size(), 1u);
    // The script uses the page's MarqueeAPICallback if there is one and defines it otherwise. That
    // function returns "OK" or the caught error as JSON, which is how the view learns whether the
    // page took the call. The absent error is written as null.
    EXPECT_EQ(web.scripts[0],
        "var MarqueeAPICallback = (window[\"MarqueeAPICallback\"])? MarqueeAPICallback : "
        "function(c,r,e){try{Marquee.nativeAPI.callback(c,r,e);return \"OK\";}catch(err){ return "
        "JSON.stringify(err);}}; MarqueeAPICallback(\"7\",{\"a\":1},null)");
    // An id cannot end its string early.
    view->sendCallback(std::string("x\");evil(\""), std::nullopt, std::nullopt);
    EXPECT_NE(web.scripts.back().find("MarqueeAPICallback(\"x\\\");evil(\\\"\",null,null)"), std::string::npos);

    // The page asks for its context: the protocol version, then the unit's context.
    web.scripts.clear();
    EXPECT_FALSE(web.dispatchJSON("mq://loadContext", "{}", "ctx"));
    ASSERT_EQ(web.scripts.size(), 2u);
    EXPECT_EQ(web.scripts[0], "window.MarqueeDispatchProtocolVersion = 5");
    // callbacks() skips scripts that don't call MarqueeAPICallback, so its entry 0 comes from
    // scripts[1], not from the version line.
    EXPECT_EQ(*web.callbacks()[0].id, "ctx");
    EXPECT_EQ(*web.callbacks()[0].response, json(R"({"level":3})"));
    EXPECT_TRUE(watcher.events.empty());

    // A page that does not take the context closes with code 3.
    web.answer = std::string("{\"message\":\"no Marquee\"}");
    // Any answer was "OK" until now. This one is an error text, and the view fails and hides
    // within the dispatch itself.
    web.dispatchJSON("mq://loadContext", "{}", "ctx2");
    EXPECT_EQ(watcher.events, std::vector<std::string> {"fail 3"});
    EXPECT_FALSE(web.visible);
}

TEST_F(ContentViewTest, LaunchFollowsTheLinkAndAnswersThePage)
{
    server.server().Get("/go", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/store/game");
    });
    server.server().Get(
        "/store/game", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    start();
    std::shared_ptr<MQContentView> view = shown(kDialog, false);
    FakeWebView& web = webs[0];
    MQValue context = MQValue::object();
    context.set("url", MQValue(server.baseURL() + "/go"));
    // The dispatch returns before the link has been followed; the answer comes later as a callback
    // with the same id, L1.
    EXPECT_FALSE(web.dispatch("mq://launch", context, "L1"));
    EXPECT_FALSE(web.dispatch("mq://launch", MQValue::object(), "L2"));  // no "url": nothing
    ASSERT_TRUE(pumpUntil([&] { return !web.callbacks().empty(); }));
    // Just one callback: L2 carried no url and gets no answer.
    ASSERT_EQ(web.callbacks().size(), 1u);
    EXPECT_EQ(*web.callbacks()[0].id, "L1");
    // Both the page and the opener get the address after the redirect, /store/game, not the /go
    // that was asked for.
    EXPECT_EQ(web.callbacks()[0].response->find("url")->text(), server.baseURL() + "/store/game");
    EXPECT_FALSE(web.callbacks()[0].error);
    EXPECT_EQ(opened, std::vector<std::string> {server.baseURL() + "/store/game"});
}

}  // namespace

namespace {

// The page's spinner turns from show() until the page has loaded, or until
// the page failed or the view closed first.
TEST_F(ContentViewTest, TheSpinnerTurnsOverThePageWhileItLoads)
{
    struct Case {
        const char* name;
        // Takes both sides, since a load ends through the page in two cases and through the view
        // in the third. The lambdas capture nothing, which lets them convert to plain function
        // pointers.
        void (*end)(FakeWebView& web, MQContentView& view);
        const char* event;
    } cases[] = {
        {"loaded", [](FakeWebView& web, MQContentView&) { web.finishLoad(); }, "load"},
        {"failed", [](FakeWebView& web, MQContentView&) { web.failLoad(); }, "fail -1"},
        {"closed", [](FakeWebView&, MQContentView& view) { view.dismiss(false); }, "dismiss"},
    };
    // Declared outside the loop because the view closed in the last case is used again below.
    std::shared_ptr<MQContentView> view;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        watcher.events.clear();
        view = shown(kDialog, false);
        FakeWebView& web = webs[i];
        EXPECT_TRUE(web.spinner) << c.name;
        const MQActivityIndicator& spinner = view->activityView();
        EXPECT_FALSE(spinner.hidden()) << c.name;
        // 112 + 400 = 512 and 84 + 300 = 384, measured on the screen and not within the page.
        EXPECT_EQ(spinner.centerX, 112 + 800 / 2) << c.name;  // over the middle of the page
        EXPECT_EQ(spinner.centerY, 84 + 600 / 2) << c.name;
        c.end(web, *view);
        EXPECT_FALSE(web.spinner) << c.name;
        EXPECT_TRUE(view->activityView().hidden()) << c.name;
        EXPECT_EQ(watcher.events.back(), c.event) << c.name;
    }
    // The closed view, used again, turns again for its next page.
    view->setContent(MQContent::contentWithDictionary(json(kModal)));
    view->setTargetView(&overlay);
    view->show(false);
    // The reused view keeps the surface it was given in the third case, so this is still webs[2].
    EXPECT_TRUE(webs[2].spinner);
    EXPECT_FALSE(view->activityView().hidden());
}

// Idle views are dropped on a memory warning; one on the screen goes on.
TEST_F(ContentViewTest, AMemoryWarningEmptiesThePoolAndLeavesAShowingViewAlone)
{
    std::shared_ptr<MQContentView> showing = shown(kDialog, false);
    // Weak pointers, so that the test itself doesn't keep the idle views alive and can see them
    // go.
    std::weak_ptr<MQContentView> idle[2];
    for (std::weak_ptr<MQContentView>& view : idle) {
        std::shared_ptr<MQContentView> made = MQContentView::create(nullptr);
        view = made;
        // Once "made" leaves scope at the end of the pass, the pool holds the last strong
        // reference.
        MQContentView::enqueueContentViewInstance(made);
    }
    // Three views exist, but the showing one was never enqueued and is not counted.
    ASSERT_EQ(MQContentView::allContentViews().size(), 2u);
    pf::MemoryWarning::post();
    EXPECT_TRUE(MQContentView::allContentViews().empty());
    EXPECT_TRUE(idle[0].expired() && idle[1].expired()) << "nothing else keeps an idle view";
    // The showing view must keep its delegate, surface and spinner, and its later load must still
    // be reported.
    EXPECT_EQ(showing->delegate(), &watcher);
    EXPECT_TRUE(webs[0].visible);
    EXPECT_TRUE(webs[0].spinner);
    EXPECT_EQ(watcher.events, std::vector<std::string> {"show"});
    webs[0].finishLoad();
    EXPECT_EQ(watcher.events.back(), "load");
}

}  // namespace
