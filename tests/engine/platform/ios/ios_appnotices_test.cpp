/*
 * Checks that frames and the system's notices drive the run loop and both service clients.
 * Activation sends an open request to the marketing service, while pausing and terminating make
 * the analytics session report. Work is only queued until a frame or runPending() turns the loop,
 * so the tests turn it before they count.
 */
#include <gtest/gtest.h>

#include "tests/engine/platform/ios/servicesfixture.h"

namespace {

using AppNoticesTest = ServicesTest;

TEST_F(AppNoticesTest, FramesTurnTheRunLoop)
{
    ServiceApplication application;
    int ran = 0;
    // perform() only queues the work, hence the zero before the frame.
    pf::RunLoop::main().perform([&ran] { ++ran; });
    EXPECT_EQ(0, ran);
    EXPECT_EQ(0, ps_tickApplication(&application));
    EXPECT_EQ(1, ran);
}

TEST_F(AppNoticesTest, ActivityPauseAndTerminationReachBothClients)
{
    ASSERT_TRUE(writeBundle(fullBundle()));
    ServiceApplication application;
    ASSERT_EQ(1, ps_startApplication(&application));
    ASSERT_EQ(1u, runPending());
    const std::shared_ptr<TallySession> session = TallySession::currentSession();
    ASSERT_NE(nullptr, session);
    const auto openRequests = [this] { return hits("/v3/publisher/open/"); };
    // An open request counts as done once the client no longer lists it, which takes further
    // frames.
    const auto settled = [] { return MQAPIRequest::allRequests().empty(); };

    // The first activation follows the launch: the marketing service hears
    // the application open; the session goes on.
    ps_applicationDidBecomeActive();
    ASSERT_TRUE(tickUntil(application, settled));
    EXPECT_EQ(1u, openRequests());
    EXPECT_EQ("S1", MQAPIRequest::session()) << "the open answer reached the client";
    EXPECT_EQ(session, TallySession::currentSession());

    now += 2;
    ps_applicationWillResignActive();
    EXPECT_EQ(1u, runPending()) << "the pause report";
    ASSERT_EQ(2u, reports().size());

    // The clock counts seconds and the session milliseconds: 5 becomes the 5000 below.
    now += 5;
    ps_applicationDidBecomeActive();
    EXPECT_EQ(session, TallySession::currentSession()) << "a short pause continues the session";
    EXPECT_EQ(5000, session->totalPauseIntervalMillis());
    ASSERT_TRUE(tickUntil(application, settled));
    EXPECT_EQ(2u, openRequests()) << "every activation opens";

    now += 1;
    ps_applicationWillTerminate();
    EXPECT_EQ(nullptr, TallySession::currentSession());
    EXPECT_EQ(3u, reports().size()) << "the last report";
    EXPECT_EQ(0u, runPending());
}

}  // namespace
