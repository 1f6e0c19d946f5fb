#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gl/pngfile.h"
#include "platform/web/leaksuppressions.h"
#include "platform/web/webbutton.h"
#include "platform/web/webview.h"
#include "tests/platform/net/loopbackserver.h"
#include "tests/platform/xvfbserver.h"

// After the HTTP server: X11 defines names it uses.
#include "tests/platform/x11pixel.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern "C" const char* __lsan_default_suppressions()
{
    return PLATFORM_WEB_LSAN_SUPPRESSIONS;
}

namespace {

using platform::WebButton;
using platform::WebView;

// Pumps the toolkit the way the game does, once a frame, until done().
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        WebView::pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

// One X server for every test of the program; each test gets a view that
// records what it reports.
class WebViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Kept to the process's end: the toolkit, once started, keeps its
        // connection and ends the process when the server goes.
        static XvfbServer xvfb("640x480x24");
        ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", xvfb.display().c_str(), 1);
    }

    void SetUp() override
    {
        ASSERT_TRUE(WebView::available());
        view = WebView::create();
        ASSERT_NE(view, nullptr);
        view->onNavigation = [this](const std::string& url) {
            asked.push_back(url);
            return allowNavigation;
        };
        view->onLoadFinished = [this] { ++finished; };
        view->onLoadFailed = [this](const std::string& message) { failures.push_back(message); };
        server.server().Get("/page", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html><head><title>Hello page</title></head>"
                                 "<body style='background: rgb(51, 102, 153)'>page</body></html>",
                "text/html");
        });
        server.server().Get("/other", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html><body>other</body></html>", "text/html");
        });
        // The page's connection is kept by the toolkit's network process;
        // a kept-alive one would hold the server's stop for seconds.
        server.server().set_keep_alive_max_count(1);
        server.start();
        ASSERT_GT(server.port(), 0);
    }

    bool loadAndWait(const std::function<void()>& load)
    {
        const int before = finished;
        load();
        return pumpUntil([&] { return finished > before || !failures.empty(); }) && finished > before;
    }

    LoopbackServer server;
    std::unique_ptr<WebView> view;
    std::vector<std::string> asked;
    std::vector<std::string> failures;
    int finished = 0;
    bool allowNavigation = true;
};

// The page's pixel at (x, y) of a PNG file as "r g b".
std::string pngPixel(const std::string& path, int x, int y)
{
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    if (!pg::readPng(path.c_str(), &rgba, &width, &height))
        return "no PNG";
    if (x >= width || y >= height)
        return "outside " + std::to_string(width) + "x" + std::to_string(height);
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}

TEST_F(WebViewTest, ServedPageLoadsAnswersScriptsAndShowsItsColours)
{
    view->setFrame({0, 0, 200, 120});
    view->show();
    ASSERT_TRUE(loadAndWait([&] { view->loadURL(server.baseURL() + "/page"); })) << testing::PrintToString(failures);
    EXPECT_TRUE(asked.empty()) << "the view's own load is not asked: " << testing::PrintToString(asked);
    EXPECT_EQ(view->url(), server.baseURL() + "/page");

    struct Case {
        const char* script;
        bool ok;
        const char* result;
    } cases[] = {
        {"1+1", true, "2"},
        {"document.title", true, "Hello page"},
        {"'say \"OK\"'", true, "say \"OK\""},
        {"({a: [1, 'x'], b: null})", true, "{\"a\":[1,\"x\"],\"b\":null}"},
        {"var kept = 7; kept * 2", true, "14"},
        {"kept", true, "7"},  // the page's global scope
        {"true", true, "true"},
        {"undefined", true, "undefined"},
        // A failure's result is the error's message.
        {"throw new Error('boom')", false, "boom"},
        {"no_such_name.x", false, "no_such_name"},
    };
    for (const Case& c : cases) {
        std::string result;
        EXPECT_EQ(view->evaluateScript(c.script, &result), c.ok) << c.script << " gave " << result;
        if (c.ok) {
            EXPECT_EQ(result, c.result) << c.script;
        } else {
            EXPECT_NE(result.find(c.result), std::string::npos) << c.script << " gave " << result;
        }
    }

    const std::string png = testing::TempDir() + "webview_snapshot.png";
    std::remove(png.c_str());
    ASSERT_TRUE(view->snapshotPNG(png));
    EXPECT_EQ(pngPixel(png, 150, 100), "51 102 153");

    // Nothing listens there: the load fails, once, and does not finish.
    const int before = finished;
    view->loadURL("http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()) + "/gone");
    ASSERT_TRUE(pumpUntil([&] { return !failures.empty(); })) << "no load failure";
    pumpFor(200);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(finished, before);
    EXPECT_TRUE(asked.empty());
}

TEST_F(WebViewTest, NavigationsAreAskedAndRefusedOnesStay)
{
    view->setFrame({10, 10, 300, 200});
    view->show();
    const std::string html =
        "<html><body style='margin: 0'><a id='link' href='/other'>other</a>"
        "<button id='close' style='position: absolute; left: 40px; top: 50px; width: 80px; height: 30px'"
        " onclick='location.href = \"mq://dismiss?callback=2\"'>close</button></body></html>";
    ASSERT_TRUE(loadAndWait([&] { view->loadHTML(html, server.baseURL() + "/start"); }));
    EXPECT_TRUE(asked.empty()) << testing::PrintToString(asked);

    // A dispatch answers the page from inside the question, as the
    // content view's callbacks do, and refuses the navigation.
    std::vector<std::string> answers;
    view->onNavigation = [&](const std::string& url) {
        asked.push_back(url);
        std::string answer;
        view->evaluateScript("window.calls = (window.calls || 0) + 1; 'OK'", &answer);
        answers.push_back(answer);
        return false;
    };
    std::string result;
    ASSERT_TRUE(view->evaluateScript("location.href = 'mq://dismiss?callback=1&context=%7B%7D'", &result));
    ASSERT_TRUE(pumpUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(asked.back(), "mq://dismiss?callback=1&context=%7B%7D");

    ASSERT_TRUE(view->clickAt(80, 65));
    ASSERT_TRUE(pumpUntil([&] { return asked.size() == 2; })) << "the click did not reach the button";
    EXPECT_EQ(asked.back(), "mq://dismiss?callback=2");
    EXPECT_EQ(answers, (std::vector<std::string> {"OK", "OK"}));
    ASSERT_TRUE(view->evaluateScript("window.calls", &result));
    EXPECT_EQ(result, "2");

    view->onNavigation = [this](const std::string& url) {
        asked.push_back(url);
        return allowNavigation;
    };
    allowNavigation = false;

    // A refused link leaves the page where it is.
    ASSERT_TRUE(view->evaluateScript("document.getElementById('link').click()", &result));
    ASSERT_TRUE(pumpUntil([&] { return asked.size() == 3; }));
    EXPECT_EQ(asked.back(), server.baseURL() + "/other");
    pumpFor(300);
    EXPECT_EQ(view->url(), server.baseURL() + "/start");
    ASSERT_TRUE(view->evaluateScript("document.getElementById('close') ? 'here' : 'gone'", &result));
    EXPECT_EQ(result, "here");
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);

    // An allowed one loads.
    allowNavigation = true;
    ASSERT_TRUE(loadAndWait([&] { view->evaluateScript("document.getElementById('link').click()", &result); }));
    EXPECT_EQ(asked.back(), server.baseURL() + "/other");
    EXPECT_EQ(view->url(), server.baseURL() + "/other");

    // A question may end its own view (a dispatch that closes the page).
    view->onNavigation = [this](const std::string&) {
        view.reset();
        return false;
    };
    view->evaluateScript("location.href = 'mq://dismiss'", &result);
    ASSERT_TRUE(pumpUntil([&] { return view == nullptr; }));
    pumpFor(200);
}

// A plain white window for a view to float over, mapped.
::Window whiteWindow(Display* display, int x, int y, int w, int h)
{
    const int screen = DefaultScreen(display);
    ::Window window = XCreateSimpleWindow(
        display, DefaultRootWindow(display), x, y, w, h, 0, BlackPixel(display, screen), WhitePixel(display, screen));
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

TEST_F(WebViewTest, FloatsOverItsHostWindowWithItsBorder)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ::Window host = whiteWindow(display, 100, 80, 320, 240);

    view->setHostWindow(host);
    view->setFrame({20, 30, 120, 80});
    view->setBorder(2.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(loadAndWait([&] { view->loadHTML("<body style='margin: 0; background: #00ff00'></body>", ""); }));
    view->show();
    EXPECT_TRUE(view->visible());

    const std::string green = "0 255 0", red = "255 0 0", white = "255 255 255";
    auto screenPixel = [](Display* display, int x, int y) {
        return x11Pixel(display, DefaultRootWindow(display), x, y);
    };
    auto shows = [&](int x, int y, const std::string& colour) {
        return pumpUntil([&] { return screenPixel(display, x, y) == colour; }, 15000);
    };
    // Frame (20, 30) in the host at (100, 80): the page inside the border.
    EXPECT_TRUE(shows(180, 150, green)) << screenPixel(display, 180, 150);
    EXPECT_TRUE(shows(120, 110, red)) << "border: " << screenPixel(display, 120, 110);
    EXPECT_TRUE(shows(239, 189, red)) << "border: " << screenPixel(display, 239, 189);
    EXPECT_EQ(screenPixel(display, 110, 100), white);

    XMoveWindow(display, host, 200, 150);
    EXPECT_TRUE(shows(280, 220, green)) << "the view did not follow its host: " << screenPixel(display, 280, 220);

    // Half the size about the same centre: the frame's corner shows the host.
    view->setScale(0.5f);
    EXPECT_TRUE(shows(225, 185, white)) << screenPixel(display, 225, 185);
    EXPECT_TRUE(shows(250, 200, red)) << "scaled border: " << screenPixel(display, 250, 200);
    EXPECT_EQ(screenPixel(display, 280, 220), green);

    view->hide();
    EXPECT_FALSE(view->visible());
    EXPECT_TRUE(shows(280, 220, white)) << screenPixel(display, 280, 220);

    // Letting go of the host leaves a working view (it crashed in the toolkit).
    view->setHostWindow(0);
    view->show();
    EXPECT_TRUE(view->visible());
    std::string sum;
    EXPECT_TRUE(view->evaluateScript("1+1", &sum));
    EXPECT_EQ(sum, "2");

    XDestroyWindow(display, host);
    XCloseDisplay(display);
}

// A disc of one colour on a clear square: what a round button draws.
WebButton::Image disc(int size, uint8_t r, uint8_t g, uint8_t b)
{
    WebButton::Image image;
    image.width = image.height = size;
    image.rgba.assign(size_t(size) * size * 4, 0);
    const double c = (size - 1) / 2.0, radius = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            if ((x - c) * (x - c) + (y - c) * (y - c) > radius * radius)
                continue;
            uint8_t* p = &image.rgba[(size_t(y) * size + x) * 4];
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    return image;
}

std::string screenPixel(Display* display, int x, int y)
{
    return x11Pixel(display, DefaultRootWindow(display), x, y);
}

// A button over a page shows only its disc, stays above a page mapped after
// it, lights while pressed, and fires on a release over itself only.
TEST_F(WebViewTest, ButtonFloatsAbovePagesAndFiresOnReleaseInside)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::unique_ptr<WebButton> button = WebButton::create();
    ASSERT_NE(button, nullptr);
    int clicks = 0;
    button->onClicked = [&] { ++clicks; };
    button->setImages(disc(29, 0, 0, 255), disc(29, 255, 255, 0), 58, 58);
    button->setFrame({300, 200, 80, 80});
    button->show();

    // The page maps after the button, under it.
    view->setFrame({250, 150, 200, 200});
    ASSERT_TRUE(loadAndWait([&] { view->loadHTML("<body style='margin: 0; background: #00ff00'></body>", ""); }));
    view->show();
    const std::string blue = "0 0 255", yellow = "255 255 0", green = "0 255 0";
    auto shows = [&](int x, int y, const std::string& colour) {
        return pumpUntil([&] { return screenPixel(display, x, y) == colour; }, 15000);
    };
    EXPECT_TRUE(shows(340, 240, blue)) << "the disc: " << screenPixel(display, 340, 240);
    // Outside the disc, inside the button's square: the page.
    EXPECT_TRUE(shows(304, 204, green)) << "the corner: " << screenPixel(display, 304, 204);

    // Pressed and dragged off: lit while over it, no click.
    bool litWhilePressed = false;
    ASSERT_TRUE(button->dragFromTo(
        40, 40, 120, 120, [&] { litWhilePressed = button->highlighted() && shows(340, 240, yellow); }));
    pumpFor(200);
    EXPECT_TRUE(litWhilePressed);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button->highlighted());
    EXPECT_TRUE(shows(340, 240, blue));

    ASSERT_TRUE(button->clickAt(40, 40));
    EXPECT_TRUE(pumpUntil([&] { return clicks == 1; })) << "the click did not reach the button";

    button->hide();
    EXPECT_TRUE(shows(340, 240, green)) << screenPixel(display, 340, 240);
    XCloseDisplay(display);
}

// Typed keys reach a page that has the keyboard; Escape goes to onEscape,
// and a hidden page gives the keyboard back to its host.
TEST_F(WebViewTest, PageTakesTypedKeysAndEscape)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ::Window host = whiteWindow(display, 0, 0, 400, 300);
    view->setHostWindow(host);
    view->setFrame({20, 20, 300, 200});
    int escapes = 0;
    view->onEscape = [&] { ++escapes; };
    ASSERT_TRUE(loadAndWait([&] {
        view->loadHTML("<body style='margin: 0'><input id='name' style='width: 200px; height: 40px'>"
                       "<script>document.getElementById('name').focus()</script></body>",
            "");
    }));
    view->show();
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(display, 300, 200) != "255 255 255"; }, 15000));

    // A click into the page gives it the keys, with no window manager.
    ASSERT_TRUE(view->clickAt(100, 20));
    ASSERT_TRUE(pumpUntil([&] { return view->hasFocus(); })) << "the page did not take the keyboard";
    EXPECT_TRUE(WebView::pageHasKeyboard());
    auto type = [&](KeySym key) {
        const KeyCode code = XKeysymToKeycode(display, key);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    };
    type(XK_a);
    type(XK_b);
    std::string value;
    EXPECT_TRUE(pumpUntil([&] {
        view->evaluateScript("document.getElementById('name').value", &value);
        return value == "ab";
    })) << value;
    type(XK_Escape);
    EXPECT_TRUE(pumpUntil([&] { return escapes == 1; }));
    view->evaluateScript("document.getElementById('name').value", &value);
    EXPECT_EQ(value, "ab");

    view->hide();
    pumpFor(100);
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    EXPECT_EQ(focused, host);
    EXPECT_FALSE(WebView::pageHasKeyboard());
    view->setHostWindow(0);
    XDestroyWindow(display, host);
    XCloseDisplay(display);
}

// The toolkit starts once per process, so this runs in one of its own.
TEST(WebViewWithoutDisplay, IsUnavailableAndCreatesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            const bool available = WebView::available();
            const bool created = WebView::create() != nullptr;
            WebView::pump();
            std::exit(!available && !created ? 0 : 1);
        },
        testing::ExitedWithCode(0), "no display");
}

}  // namespace
