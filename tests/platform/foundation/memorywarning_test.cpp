#include <gtest/gtest.h>

#include <signal.h>

#include "platform/foundation/memorywarning.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/runloop.h"

namespace {

// The signal only marks the warning; the main run loop posts it, once for
// any number of signals between two looks.
TEST(MemoryWarning, ASignalIsPostedOnTheMainRunLoop)
{
    int warnings = 0;
    pf::NotificationCenter& center = pf::NotificationCenter::defaultCenter();
    const uint64_t observer =
        center.addObserver(pf::MemoryWarning::kNotification, nullptr, [&](const pf::Notification&) { ++warnings; });
    pf::RunLoop& main = pf::RunLoop::main();
    ASSERT_TRUE(pf::MemoryWarning::watchSignal(SIGUSR1));
    raise(SIGUSR1);
    raise(SIGUSR1);
    EXPECT_EQ(warnings, 0) << "nothing is posted from the handler";
    EXPECT_TRUE(main.runUntil([&] { return warnings > 0; }, 10.0));
    main.runUntil([] { return false; }, 0.2);
    EXPECT_EQ(warnings, 1);
    raise(SIGUSR1);
    EXPECT_TRUE(main.runUntil([&] { return warnings > 1; }, 10.0));
    pf::MemoryWarning::post();
    EXPECT_EQ(warnings, 3) << "a post is heard at once";
    center.removeObserver(observer);
}

}  // namespace
