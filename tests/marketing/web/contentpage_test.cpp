#include "marketing/mqglobalidentifier.h"
#include "marketing/mqpixelrecords.h"
#include "marketing/mqpublishercontentrequest.h"
#include "marketing/mqreward.h"
#include "marketing/mqstringutil.h"
#include "marketing/vxjsonparsermq.h"
#include "marketing/web/mqplatformbutton.h"
#include "marketing/web/mqplatformwebview.h"
#include "platform/app/screen.h"
#include "platform/app/urlopener.h"
#include "platform/foundation/deviceinfo.h"
#include "platform/foundation/timer.h"
#include "platform/gl/pngfile.h"
#include "platform/web/leaksuppressions.h"
#include "platform/web/webbutton.h"
#include "platform/web/webview.h"
#include "tests/marketing/marketingservice.h"
#include "tests/platform/xvfbserver.h"

// After the HTTP server: X11 defines names it uses.
#include "tests/platform/x11pixel.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

extern "C" const char* __lsan_default_suppressions()
{
    return PLATFORM_WEB_LSAN_SUPPRESSIONS;
}

namespace {

// The page draws a green field with a red close button in its top-right
// corner; it logs every callback the client sends it.
const char* const kPage = R"html(<!doctype html><html><head><style>
html, body { margin: 0; height: 100%; background: rgb(30, 144, 80); }
#close { position: absolute; right: 10px; top: 10px; width: 80px; height: 80px; border: 0;
         background: rgb(200, 30, 40); }
</style></head><body>
<button id="close" onclick="go('mq://dismiss?callback=bye')"></button>
<script>
window.log = [];
window.Marquee = { nativeAPI: { callback: function (c, r, e) { window.log.push({ c: c, r: r, e: e }); } } };
function go(url) { window.location.href = url; }
</script></body></html>)html";

// The unit: a dialog of 600 x 500 points in landscape.
const MQRect kFrame {212, 134, 600, 500};

class Shopper : public MQPublisherContentRequestDelegate {
public:
    void requestContentDidDisplay(MQPublisherContentRequest&, MQContent*) override { events.push_back("displayed"); }
    bool requestContentDidDismissWithType(MQPublisherContentRequest&, const std::string& type) override
    {
        events.push_back("dismissed " + type);
        return true;
    }
    void requestDidFailWithError(MQAPIRequest&, const MQError& error) override
    {
        events.push_back("failed " + std::to_string(error.code));
    }
    void requestUnlockedReward(MQPublisherContentRequest&, const MQReward& reward) override
    {
        events.push_back("reward " + reward.name() + " x" + std::to_string(reward.quantity()));
    }
    // Like the game: nothing to sell.
    void requestMakePurchase(MQPublisherContentRequest&, const MQPurchase& purchase) override
    {
        events.push_back("purchase " + purchase.productIdentifier().value_or("?"));
        purchase.reportResolution(MQPurchaseOutcomeFailure);
    }
    bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    std::vector<std::string> events;
};

class ContentPageTest : public MarketingService {
protected:
    void SetUp() override
    {
        MarketingService::SetUp();
        pa::Screen::setDevice(pa::Screen::IDIOM_PAD, 1.0f);
        pf::DeviceInfo::setInterfaceOrientation(3);
        pa::UrlOpener::setHandler([this](const std::string& url) { opened.push_back(url); });
        server.server().Get(
            "/page", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPage, "text/html"); });
        // A page that comes only once the test lets it (or after 30 s).
        server.server().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 3000 && !slowPageMayCome; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content(kPage, "text/html");
        });
        server.server().Get("/go", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/store");
        });
        server.server().Get(
            "/store", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
        server.server().Get("/v3/publisher/content/", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"response\":{\"url\":\"" + server.baseURL() +
                    "/page\",\"transition\":\"MQ_DIALOG\",\"context\":{\"level\":3},\"frame\":{\"MQ_LANDSCAPE\":"
                    "{\"x\":212,\"y\":134,\"w\":600,\"h\":500}}}}",
                "application/json");
        });
        start();
        // The page's first load starts the web engine's processes, slow on a busy machine.
        MQConfiguration::setRequestTimeout(60);
        // The content views fill the screen: no game window to float over.
        MQPlatformWebView::Host host;
        host.pictureRect = [](int* x, int* y, int* w, int* h) {
            *x = *y = 0;
            *w = 1024;
            *h = 768;
        };
        host.escape = [] { MQPublisherContentRequest::dismissFromEscape(); };
        MQWebView::setMaker(MQPlatformWebView::maker(host));
        MQNativeButton::setMaker(MQPlatformButton::maker(host));
        // The toolkit turns with the client's loop.
        pump = pf::Timer::schedule(loop, 0.005, true, [] { platform::WebView::pump(); });
    }
    void TearDown() override
    {
        slowPageMayCome = true;
        MarketingService::TearDown();
        MQConfiguration::setRequestTimeout(10);
        MQContentView::clearContentViews();
        MQWebView::setMaker(nullptr);
        MQNativeButton::setMaker(nullptr);
        pa::UrlOpener::setHandler(nullptr);
        pf::DeviceInfo::setInterfaceOrientation(1);
    }

    std::shared_ptr<MQPublisherContentRequest> send()
    {
        std::shared_ptr<MQPublisherContentRequest> request =
            MQPublisherContentRequest::requestForApp("tok", "sec", "mq_main_menu", &shopper);
        request->send();
        return request;
    }

    // The web engine's processes start slowly on a busy machine.
    template <class Done> bool waitFor(Done done)
    {
        return loop.runUntil([&] { return done(); }, 90.0);
    }

    // The callbacks the page logged, as JSON text.
    std::string pageLog(platform::WebView& page)
    {
        std::string log;
        page.evaluateScript("JSON.stringify(window.log)", &log);
        return log;
    }
    bool pageRuns(platform::WebView& page, const std::string& script)
    {
        std::string ignored;
        return page.evaluateScript(script, &ignored);
    }

    Shopper shopper;
    pf::Timer pump;
    std::atomic<bool> slowPageMayCome {false};
    std::vector<std::string> opened;
};

std::string signedEntry(const std::string& fields, const std::string& signedText)
{
    return "{" + fields + ",\"signature\":\"" + MQStringUtil::hexDigestForString(signedText) + "\"}";
}

// The pixel of a PNG file at (x, y) as "r g b".
std::string pixelOf(const std::string& path, int x, int y)
{
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!pg::readPng(path.c_str(), &rgba, &w, &h) || x >= w || y >= h)
        return "no picture";
    const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}

// One X server for the process: the toolkit, once started, keeps its
// connection and ends the process when the server goes.
bool startDisplay()
{
    static XvfbServer xvfb("1024x768x24");
    if (xvfb.display().empty())
        return false;
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    return platform::WebView::available();
}

// The colours the screen shows in a square of `side` pixels around (x, y).
std::set<std::string> screenColours(int x, int y, int side)
{
    std::set<std::string> colours;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return colours;
    for (int dy = -side / 2; dy < side / 2; dy += 2)
        for (int dx = -side / 2; dx < side / 2; dx += 2)
            colours.insert(x11Pixel(display, DefaultRootWindow(display), x + dx, y + dy));
    XCloseDisplay(display);
    return colours;
}

class LoadWatcher : public MQContentViewDelegate {
public:
    void contentViewDidLoad(MQContentView&) override { loaded = true; }
    void contentViewDidFailWithError(MQContentView&, const MQError&) override { failed = true; }
    bool loaded = false, failed = false;
};

// While a slow page loads, a spinner turns over the middle of its window;
// once the page is there the spinner is gone and only the page shows.
TEST_F(ContentPageTest, TheSpinnerTurnsOverASlowPageUntilItLoads)
{
    ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
    const std::string unit = "{\"url\":\"" + server.baseURL() +
        "/slow\",\"transition\":\"MQ_DIALOG\",\"frame\":{\"MQ_LANDSCAPE\":"
        "{\"x\":212,\"y\":134,\"w\":600,\"h\":500}}}";
    std::shared_ptr<MQContentView> view =
        MQContentView::create(MQContent::contentWithDictionary(*VXJsonParserMQ().objectWithString(unit)));
    LoadWatcher watcher;
    view->setDelegate(&watcher);
    view->show(false);
    ASSERT_NE(view->webView(), nullptr);
    platform::WebView& page = static_cast<MQPlatformWebView*>(view->webView())->view();
    const int centreX = int(kFrame.x + kFrame.w / 2), centreY = int(kFrame.y + kFrame.h / 2);

    ASSERT_TRUE(waitFor([&] { return page.visible() && screenColours(centreX, centreY, 40).size() > 1; }))
        << "nothing turns over the loading page";
    EXPECT_TRUE(page.spinnerShown());
    EXPECT_FALSE(view->activityView().hidden());
    EXPECT_FALSE(watcher.loaded);

    slowPageMayCome = true;
    ASSERT_TRUE(waitFor([&] { return watcher.loaded || watcher.failed; }));
    EXPECT_TRUE(watcher.loaded);
    EXPECT_FALSE(page.spinnerShown());
    EXPECT_TRUE(view->activityView().hidden());
    EXPECT_TRUE(waitFor([&] { return screenColours(centreX, centreY, 40) == std::set<std::string> {"30 144 80"}; }))
        << "the page's own green, and nothing over it";
    view->dismiss(false);
}

TEST_F(ContentPageTest, APageShowsDispatchesAndClosesFromItsButton)
{
    ASSERT_TRUE(startDisplay()) << "Xvfb did not start";

    std::shared_ptr<MQPublisherContentRequest> request = send();
    ASSERT_TRUE(waitFor([&] { return shopper.has("displayed"); })) << ::testing::PrintToString(shopper.events);
    ASSERT_EQ(request->contentViews().size(), 1u);
    MQContentView& view = *request->contentViews()[0];
    platform::WebView& page = static_cast<MQPlatformWebView*>(view.webView())->view();
    ASSERT_TRUE(waitFor([&] { return !view.isAnimating(); }));
    EXPECT_TRUE(page.visible());
    const platform::WebView::Rect frame = page.frame();
    EXPECT_EQ(frame.x, int(kFrame.x));
    EXPECT_EQ(frame.y, int(kFrame.y));
    EXPECT_EQ(frame.w, int(kFrame.w));
    EXPECT_EQ(frame.h, int(kFrame.h));

    // What the page shows: its green field and its red button.
    const std::string shot = std::string(::testing::TempDir()) + "content_page.png";
    ASSERT_TRUE(page.snapshotPNG(shot));
    EXPECT_EQ(pixelOf(shot, 100, 300), "30 144 80");
    EXPECT_EQ(pixelOf(shot, 550, 50), "200 30 40");

    // The page asks for its context, and launches a link.
    ASSERT_TRUE(pageRuns(page, "go('mq://loadContext?callback=ctx')"));
    ASSERT_TRUE(waitFor([&] { return pageLog(page).find("ctx") != std::string::npos; }));
    EXPECT_EQ(pageLog(page), R"([{"c":"ctx","r":{"level":3},"e":null}])");
    std::string version;
    page.evaluateScript("String(window.MarqueeDispatchProtocolVersion)", &version);
    EXPECT_EQ(version, "5");
    ASSERT_TRUE(pageRuns(page,
        "go('mq://launch?callback=L&context=' + encodeURIComponent(JSON.stringify({url: '" + server.baseURL() +
            "/go'})))"));
    ASSERT_TRUE(waitFor([&] { return pageLog(page).find("\"L\"") != std::string::npos; }));
    EXPECT_NE(
        pageLog(page).find(R"({"c":"L","r":{"url":")" + server.baseURL() + R"(/store"},"e":null})"), std::string::npos)
        << pageLog(page);
    EXPECT_EQ(opened, std::vector<std::string> {server.baseURL() + "/store"});

    // A reward signed with the secret is unlocked, a forged one refused.
    const std::string gid = MQGlobalIdentifierString();
    const std::string rewards = "{\"rewards\":[" +
        signedEntry(R"("reward":"coins","quantity":5,"receipt":11)", "coins:5:" + gid + ":11:sec") + "," +
        signedEntry(R"("reward":"gems","quantity":9,"receipt":12)", "gems:9:" + gid + ":12:wrong") + "]}";
    ASSERT_TRUE(pageRuns(page, "go('mq://reward?callback=rw&context=' + encodeURIComponent('" + rewards + "'))"));
    ASSERT_TRUE(waitFor([&] { return pageLog(page).find("\"rw\"") != std::string::npos; }));
    EXPECT_TRUE(shopper.has("reward coins x5"));
    EXPECT_FALSE(shopper.has("reward gems x9"));
    EXPECT_NE(pageLog(page).find(R"({"c":"rw","r":null,"e":null})"), std::string::npos) << pageLog(page);

    // A purchase reaches the delegate, and its outcome the page.
    const std::string purchases = "{\"purchases\":[" +
        signedEntry(R"("product":"com.zarvo.gold","name":"Gold","quantity":1,"receipt":13)",
            "com.zarvo.gold:Gold:1:" + gid + ":13:sec") +
        "]}";
    ASSERT_TRUE(pageRuns(page, "go('mq://purchase?callback=buy&context=' + encodeURIComponent('" + purchases + "'))"));
    ASSERT_TRUE(waitFor([&] { return pageLog(page).find("\"buy\"") != std::string::npos; }));
    EXPECT_TRUE(shopper.has("purchase com.zarvo.gold"));
    EXPECT_NE(pageLog(page).find(R"({"c":"buy","r":{"resolution":"failure"},"e":null})"), std::string::npos)
        << pageLog(page);

    // A click on the page's close button dismisses the unit.
    ASSERT_TRUE(page.clickAt(550, 50));
    ASSERT_TRUE(waitFor([&] { return request->state() == MQRequestStateDone; }));
    EXPECT_TRUE(shopper.has("dismissed MQPublisherContentUnitTriggeredDismiss"));
    EXPECT_FALSE(page.visible());
    EXPECT_FALSE(shopper.has("failed 3"));
}

// The native close button floats above the page on the unit's top-right
// corner once the page lets it show; a click on it, or Escape typed into the
// page, dismisses the unit as the user's.
TEST_F(ContentPageTest, TheNativeCloseButtonAndEscapeDismissTheUnit)
{
    ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const MQImage disc = *MQImageFromPixelRecord(MQPixelRecords::closeButton());
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "click");
        shopper.events.clear();
        std::shared_ptr<MQPublisherContentRequest> request = send();
        ASSERT_TRUE(waitFor([&] { return shopper.has("displayed"); })) << ::testing::PrintToString(shopper.events);
        MQContentView& view = *request->contentViews()[0];
        platform::WebView& page = static_cast<MQPlatformWebView*>(view.webView())->view();
        ASSERT_TRUE(waitFor([&] { return !view.isAnimating(); }));
        ASSERT_TRUE(
            pageRuns(page, "go('mq://closeButton?callback=cb&context=' + encodeURIComponent('{\"hidden\":false}'))"));
        ASSERT_TRUE(waitFor([&] { return request->closeButtonShows(); }));
        platform::WebButton& button = static_cast<MQPlatformButton*>(request->closeButton().native.get())->button();
        EXPECT_TRUE(button.visible());
        const platform::WebView::Rect frame = button.frame();
        // Centred on the unit's top-right corner (812, 134), 40 points square.
        EXPECT_EQ(frame.x, 792);
        EXPECT_EQ(frame.y, 114);
        EXPECT_EQ(frame.w, 40);
        EXPECT_EQ(frame.h, 40);
        // The built-in image, drawn at its size from (5, 5), above the page;
        // the button's corner, outside its disc, shows the page.
        const uint8_t* p = &disc.rgba[(size_t(20) * disc.width + 14) * 4];
        const std::string inDisc = std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
        auto screen = [&](int x, int y) { return x11Pixel(display, DefaultRootWindow(display), x, y); };
        EXPECT_TRUE(waitFor([&] { return screen(792 + 5 + 14, 114 + 5 + 20) == inDisc; }))
            << screen(792 + 5 + 14, 114 + 5 + 20) << " is not " << inDisc;
        // The page under the corner may be drawn a moment after the button.
        EXPECT_TRUE(waitFor([&] { return screen(792 + 1, 134 + 2) == "30 144 80"; })) << screen(792 + 1, 134 + 2);

        if (byEscape) {
            ASSERT_TRUE(page.clickAt(100, 300));  // into the page: it takes the keys
            ASSERT_TRUE(waitFor([&] { return page.hasFocus(); }));
            const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
            XTestFakeKeyEvent(display, escape, True, CurrentTime);
            XTestFakeKeyEvent(display, escape, False, CurrentTime);
            XSync(display, False);
        } else {
            // As in the game, only the registry holds the request: the click
            // ends it, and its button, from inside the button's own handler.
            std::weak_ptr<MQPublisherContentRequest> held = request;
            request.reset();
            ASSERT_TRUE(button.clickAt(20, 20));
            ASSERT_TRUE(waitFor([&] { return held.expired(); }));
            EXPECT_TRUE(shopper.has("dismissed MQPublisherNativeCloseButtonTriggeredDismiss"))
                << ::testing::PrintToString(shopper.events);
            EXPECT_FALSE(page.visible());
            EXPECT_EQ(MQOverlayView::topShown(), nullptr);
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return request->state() == MQRequestStateDone; }));
        EXPECT_TRUE(shopper.has("dismissed MQPublisherNativeCloseButtonTriggeredDismiss"))
            << ::testing::PrintToString(shopper.events);
        EXPECT_FALSE(page.visible());
        EXPECT_EQ(MQOverlayView::topShown(), nullptr);
    }
    XCloseDisplay(display);
}

}  // namespace
