#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/web/webbutton.h"
#include "platform/web/webview.h"
#include "tests/platform/xvfbserver.h"

namespace {

using platform::WebView;

bool mapped(const char* library)
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(library) != std::string::npos;
}

// A program that shows no page never maps the web engine: what runs every
// frame (pump, the keyboard question) leaves it alone until a page or a
// button is asked for. Each case in a process of its own: the toolkit,
// once loaded, stays.
TEST(WebModule, LoadsOnlyWhenAPageIsAskedFor)
{
    if (mapped("libzarvo2_web"))
        GTEST_SKIP() << "an earlier test of this process loaded the module";
    // Forked, not started anew: the child must not start an X server of its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    XvfbServer xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    EXPECT_EXIT(
        {
            setenv("DISPLAY", xvfb.display().c_str(), 1);
            int failures = 0;
            for (int frame = 0; frame < 3; ++frame) {
                WebView::pump();
                failures += WebView::pageHasKeyboard();
            }
            failures += mapped("libwebkit2gtk") || mapped("libgtk-3") || mapped("libzarvo2_web");
            failures += !WebView::available();
            failures += !mapped("libzarvo2_web") || !mapped("libwebkit2gtk");
            std::exit(failures);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv("DISPLAY", xvfb.display().c_str(), 1);
            const bool before = mapped("libwebkit2gtk");
            const bool made = platform::WebButton::create() != nullptr;
            std::exit(!before && made && mapped("libgtk-3") ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
