/*
 * Sends marketing requests through the adapter to the fixture's loopback server and checks which
 * arrive and with what parameters. The bundle supplies token, secret and address; the service
 * calls answer 1 when a request is accepted and 0 when it is refused. An accepted request stays in
 * MQAPIRequest::allRequests() until frames have delivered its answer, so the tests tick the
 * application until that list is empty before they read the server's record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "tests/engine/platform/ios/servicesfixture.h"

namespace {

using MarketingAdapterTest = ServicesTest;

// The value of a query parameter of every request to `path`, in order.
std::vector<std::string> queryValues(const LoopbackServer& server, const std::string& path, const std::string& key)
{
    // A request without the key adds "(none)", so the result still has one entry for each request
    // to the path and a missing parameter cannot go unnoticed.
    std::vector<std::string> values;
    for (const LoopbackServer::Seen& seen : server.seen())
        if (seen.path == path)
            values.push_back(seen.params.count(key) ? seen.params.find(key)->second : "(none)");
    return values;
}

// The path is compared exactly, so joining the address's trailing slash to the path must not leave
// two slashes.
TEST_F(MarketingAdapterTest, PlacementsOpenAContentRequestAtTheConfiguredAddress)
{
    ASSERT_TRUE(writeBundle(fullBundle()));  // the address ends in "/"
    ServiceApplication application;
    EXPECT_EQ(1, ps_marketingEnabled());
    EXPECT_TRUE(MQAPIRequest::allRequests().empty()) << "asking whether it is on sends nothing";
    const struct {
        int (*service)();
        const char* placement;
    } placements[] = {
        {ps_marketingMoreGames, "mq_more_games"},
        {ps_marketingLoadScreen, "mq_load_screen"},
        {ps_marketingLevelComplete, "mq_level_complete"},
        {ps_marketingGameOver, "mq_game_over"},
        {ps_marketingMainMenu, "mq_main_menu"},
    };
    std::vector<std::string> expected;
    for (const auto& p : placements) {
        EXPECT_EQ(1, p.service()) << p.placement;
        expected.push_back(p.placement);
    }
    ASSERT_TRUE(tickUntil(application, [] { return MQAPIRequest::allRequests().empty(); }))
        << "the frames deliver the answers and the requests finish";
    // The requests run at once, so the server may see them in any order.
    std::vector<std::string> placed = queryValues(server, "/v3/publisher/content/", "placement_id");
    std::sort(expected.begin(), expected.end());
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(expected, placed);
    // Needs no sorting, unlike the placements: the five values have to be equal.
    EXPECT_EQ(std::vector<std::string>(5, "tok"), queryValues(server, "/v3/publisher/content/", "token"));
    EXPECT_EQ(std::vector<std::string>(5, "com.example.game"), queryValues(server, "/v3/publisher/content/", "app"));
    EXPECT_EQ(std::vector<std::string>(5, "2.0.7"), queryValues(server, "/v3/publisher/content/", "app_version"));
    EXPECT_EQ(5u, server.seen().size()) << "nothing else was asked";
}

// Each row spoils a single setting and leaves the others usable, so the refusal can come only from
// that one. An address made of nothing but slashes counts as none.
TEST_F(MarketingAdapterTest, WithoutTokenSecretOrAddressNothingIsSent)
{
    const struct {
        const char* what;
        const char* token;
        const char* secret;
        const char* address;  // nullptr: the server's
    } cases[] = {
        {"no address", "tok", "sec", ""},
        {"an address of slashes", "tok", "sec", "//"},
        {"no token", "", "sec", nullptr},
        {"no secret", "tok", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceBundle bundle = fullBundle();
        bundle.token = c.token;
        bundle.secret = c.secret;
        if (c.address)
            bundle.marketingURL = c.address;
        ASSERT_TRUE(writeBundle(bundle));
        // No application is started here: the answer has to follow the bundle just written.
        EXPECT_EQ(0, ps_marketingEnabled()) << "the menu shows More games off";
        EXPECT_EQ(0, ps_marketingOpen());
        EXPECT_EQ(0, ps_marketingMoreGames());
        EXPECT_EQ(0, ps_marketingContent("mq_main_menu"));
        EXPECT_TRUE(MQAPIRequest::allRequests().empty());
    }
    // With a complete bundle again, the null placement is the only reason left to refuse.
    ASSERT_TRUE(writeBundle(fullBundle()));
    EXPECT_EQ(0, ps_marketingContent(nullptr));
    EXPECT_TRUE(MQAPIRequest::allRequests().empty());
    // Turns the loop once, so that a request queued by mistake would have its chance to go out
    // before the server's record is read.
    pf::RunLoop::main().pump();
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(MarketingAdapterTest, RequestsFromOtherThreadsAreMadeAtTheNextFrame)
{
    ASSERT_TRUE(writeBundle(fullBundle()));
    ServiceApplication application;
    // The call answers 1 for a request that does not exist yet; acceptance is decided on the
    // calling thread and the request made later. The value is read only after the join.
    int result = 0;
    std::thread loader([&result] { result = ps_marketingLoadScreen(); });
    loader.join();
    EXPECT_EQ(1, result);
    EXPECT_TRUE(MQAPIRequest::allRequests().empty()) << "the loader thread made the request";
    ps_tickApplication(&application);
    // The frame has made the request, but its answer is still to come, so it is found in the list
    // here.
    ASSERT_EQ(1u, MQAPIRequest::allRequests().size());
    ASSERT_TRUE(tickUntil(application, [] { return MQAPIRequest::allRequests().empty(); }));
    EXPECT_EQ(
        std::vector<std::string> {"mq_load_screen"}, queryValues(server, "/v3/publisher/content/", "placement_id"));
}

}  // namespace
