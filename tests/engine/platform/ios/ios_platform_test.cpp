#include "engine/platform/ios/ios_platform.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "tests/engine/platform/logcapture.h"

namespace {

TEST(IosPlatformTest, TitleIsCopiedUpTo259Characters)
{
    EXPECT_STREQ("game", ps_getAppName());
    const struct {
        std::string given;
        std::string kept;
    } cases[] = {
        {"Zarvo 2", "Zarvo 2"},
        {"", ""},
        {std::string(300, 't'), std::string(259, 't')},
    };
    for (const auto& c : cases) {
        ps_setAppTitle(c.given.c_str());
        EXPECT_EQ(c.kept, ps_getAppTitle()) << "given " << c.given.size() << " characters";
    }
}

TEST(IosPlatformTest, MessageBoxReachesTheLog)
{
    LogCapture capture;
    logSetThreadName("M");
    ps_messageBox(nullptr, "Title", "value %d", 42);
    logSetThreadName(nullptr);
    EXPECT_EQ((std::vector<std::string>{"[ M ] [ Error ] Title", "[ M ] [ Error ] value 42"}), capture.lines());
}

TEST(IosPlatformTest, OutOfMemoryShowsTheMessageWithTheTitle)
{
    EXPECT_EXIT(
        {
            ps_setAppTitle("Zarvo Test");
            MemoryManager m;
            m.addHeap(0, HEAP_LINEAR, "Tiny", 32, false);
            m.initialize();
            m.alloc(MEM_MAIN, 64, __FILE__, __LINE__);
        },
        ::testing::ExitedWithCode(15), "Out of Memory Error\nZarvo Test has run out of memory and must be\nterminated");
}

}  // namespace
