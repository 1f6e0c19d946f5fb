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
#include "platform/web/webview.h"
#include "tests/platform/net/loopbackserver.h"
#include "tests/platform/xvfbserver.h"

// After the HTTP server: X11 defines names it uses.
#include "tests/platform/x11pixel.h"

extern "C" const char* __lsan_default_suppressions()
{
    return PLATFORM_WEB_LSAN_SUPPRESSIONS;
}

namespace {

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
            response.set_content(
                "<html><head><title>Hello page</title></head>"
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
    EXPECT_EQ(answers, (std::vector<std::string>{"OK", "OK"}));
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

TEST_F(WebViewTest, FloatsOverItsHostWindowWithItsBorder)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int screen = DefaultScreen(display);
    ::Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 80, 320, 240, 0,
                                        BlackPixel(display, screen), WhitePixel(display, screen));
    XMapWindow(display, host);
    XSync(display, False);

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
