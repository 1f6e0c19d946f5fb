/*
 * Checks which observers pf::NotificationCenter calls for a post, in what order, and what happens
 * when one is removed in the middle of a post. Observers append to a local list or counter during
 * post itself, so results are compared right after the call. The first two tests use a private
 * center; the last uses the shared default one and has to clean up after itself.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/appnotices.h"
#include "platform/foundation/notificationcenter.h"

namespace {

TEST(NotificationCenter, DeliversByNameAndSender)
{
    pf::NotificationCenter center;
    int senderA = 0, senderB = 0;
    std::vector<std::string> got;
    center.addObserver("tick", nullptr, [&](const pf::Notification& n) { got.push_back("any:" + n.name); });
    center.addObserver("tick", &senderA, [&](const pf::Notification&) { got.push_back("fromA"); });
    center.addObserver("tock", nullptr, [&](const pf::Notification&) { got.push_back("tock"); });

    // The observer tied to senderA stays silent for senderB, while a null sender at registration
    // hears them all.
    center.post("tick", &senderB);
    EXPECT_EQ(got, (std::vector<std::string> {"any:tick"}));
    got.clear();
    pf::Value info;
    info["n"] = 3;
    center.addObserver("tick", nullptr,
        [&](const pf::Notification& n) { got.push_back("info:" + std::to_string(n.userInfo.find("n")->asInt())); });
    center.post("tick", &senderA, info);
    // Observers are called in the order they were added.
    EXPECT_EQ(got, (std::vector<std::string> {"any:tick", "fromA", "info:3"}));
}

TEST(NotificationCenter, AnObserverRemovedDuringAPostIsNotCalled)
{
    pf::NotificationCenter center;
    int second = 0;
    uint64_t secondId = 0;
    // The id is captured by reference because it is assigned only on the next line; the callback
    // reads it at post time. On the second post it removes an id that is already gone, which must
    // do no harm.
    center.addObserver("x", nullptr, [&](const pf::Notification&) { center.removeObserver(secondId); });
    secondId = center.addObserver("x", nullptr, [&](const pf::Notification&) { ++second; });
    center.post("x");
    center.post("x");
    EXPECT_EQ(second, 0);
}

TEST(AppNotices, PostTheThreeLifeNoticesOnTheDefaultCenter)
{
    pf::NotificationCenter& center = pf::NotificationCenter::defaultCenter();
    std::vector<std::string> got;
    // The callbacks refer to the local list, so they must be removed from the shared center before
    // the test returns.
    std::vector<uint64_t> ids;
    for (const char* name :
        {pf::AppNotices::kDidBecomeActive, pf::AppNotices::kWillResignActive, pf::AppNotices::kWillTerminate})
        ids.push_back(center.addObserver(name, nullptr, [&](const pf::Notification& n) { got.push_back(n.name); }));
    pf::AppNotices::postWillResignActive();
    pf::AppNotices::postDidBecomeActive();
    pf::AppNotices::postWillTerminate();
    for (uint64_t id : ids)
        center.removeObserver(id);
    EXPECT_EQ(got,
        (std::vector<std::string> {"ApplicationWillResignActiveNotification", "ApplicationDidBecomeActiveNotification",
            "ApplicationWillTerminateNotification"}));
}

}  // namespace
