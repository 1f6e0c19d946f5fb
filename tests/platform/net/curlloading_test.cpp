#include "platform/net/curltransfer.h"
#include "tests/platform/net/loopbackserver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

bool mapped(const char* library)
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(library) != std::string::npos;
}

// libcurl and the two dozen libraries it brings are opened by the first
// exchange: a run that makes none never maps them. The test runs in a
// process of its own (and first of this file's program), as the library
// stays once loaded.
TEST(CurlLoading, TheLibraryOpensWithTheFirstExchange)
{
    ASSERT_FALSE(mapped("libcurl")) << "mapped before any exchange";
    ASSERT_FALSE(mapped("libgssapi")) << "mapped before any exchange";
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            int failures = 0;
            LoopbackServer server;
            server.server().Get(
                "/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
            server.start();
            pf::URLRequest request;
            request.url = server.baseURL() + "/ok";
            const pf::CurlTransfer::Result result = pf::CurlTransfer::perform(request, nullptr);
            failures += result.ok && result.response.statusCode == 200 && result.body == "fine" ? 0 : 2;
            failures += mapped("libcurl") ? 0 : 4;
            std::exit(failures);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
