/*
 * Exercises the engine's memory manager through the global memory functions, comparing counters
 * and reports around allocations, and checks when the number of rasteriser threads is limited. The
 * manager is shared by the whole process, so counters are compared with values taken shortly
 * before instead of fixed totals. Running out of memory is tried in a child process, and changed
 * environment variables are put back after each case.
 */
#include "engine/platform/enmainmemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/log.h"
#include "tests/engine/platform/logcapture.h"

namespace {

const size_t H = MemoryManager::HEADER_SIZE;

enMainMemory& engineMemory()
{
    return *static_cast<enMainMemory*>(memoryManager());
}

TEST(EnMainMemoryTest, GeneralCategoriesOverflowToTheSystem)
{
    memoryManager()->initialize();
    MemoryHeapCounters before = memoryManager()->counters(MEM_MAIN);
    size_t totalBefore = engineMemory().getBytesInUse();
    void* p = memAlloc(MEM_MAIN, 1);
    ASSERT_NE(nullptr, p);
    MemoryHeapCounters after = memoryManager()->counters(MEM_MAIN);
    EXPECT_EQ(before.overflowCount + 1, after.overflowCount);
    EXPECT_EQ(before.bytesInUse + 32 + H, after.bytesInUse) << "1 byte rounds to 32 plus a header";
    EXPECT_EQ(totalBefore + 32 + H, engineMemory().getBytesInUse());

    // Every block of the engine's general categories comes from the system:
    // the report says that is as it should be, and a block still held at the
    // shut-down's leak check is a leak.
    const auto mainLine = [](int checkLeaks) {
        // Returns the report's line on main memory without its line break. Were the line absent,
        // find would give npos and substr would throw, which fails the test.
        LogCapture capture;
        memoryManager()->report(checkLeaks, 0);
        std::string line = capture.plain.substr(capture.plain.find("...Main Memory "));
        return line.substr(0, line.find('\n'));
    };
    std::string line = mainLine(0);
    EXPECT_NE(std::string::npos, line.find("] OK (system allocator)")) << line;
    EXPECT_EQ(std::string::npos, line.find("OVERFLOW")) << line;
    line = mainLine(1);
    EXPECT_NE(std::string::npos, line.find("] LEAK")) << line;
    size_t largest = 0;
    EXPECT_EQ(MEMORY_STATUS_OVERFLOW, memoryManager()->checkHeap(MEM_MAIN, &largest, 0)) << "the status itself stays";
    EXPECT_EQ(0, memFree(MEM_MAIN, p));
}

// The driver's frees never pass by the manager, so a screen change hands
// pages back after however few bytes of ours were freed.
TEST(EnMainMemoryTest, HandsPagesBackBetweenScreensAfterAnyFree)
{
    // Uses up whatever was freed earlier, so the next call starts with nothing to hand back.
    memoryManager()->trimSystemHeap();
    EXPECT_EQ(0, memoryManager()->trimSystemHeap()) << "nothing freed since";
    void* p = memAlloc(MEM_MAIN, 1);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, memFree(MEM_MAIN, p));
    EXPECT_EQ(1, memoryManager()->trimSystemHeap()) << "one small block freed";
}

// Counts its living instances in the caller's int, which shows whether constructor and destructor
// really ran.
struct Probe {
    explicit Probe(int* alive) : alive(alive) { ++*alive; }
    virtual ~Probe() { --*alive; }
    int* alive;
};

TEST(EnMainMemoryTest, NewAndDeleteBuildInPlace)
{
    int alive = 0;
    Probe* p = memNew(MEM_OBJECT, Probe)(&alive);
    EXPECT_EQ(1, alive);
    // Rounds up to the next multiple of 32: a Probe of 16 bytes (two 8-byte pointers) gives 16 -
    // 16 + 32 = 32.
    EXPECT_EQ(sizeof(Probe) - sizeof(Probe) % 32 + 32, memoryManager()->size(MEM_OBJECT, p));
    size_t inUse = memoryManager()->counters(MEM_OBJECT).bytesInUse;
    memDelete(MEM_OBJECT, p);
    EXPECT_EQ(0, alive);
    EXPECT_GT(inUse, memoryManager()->counters(MEM_OBJECT).bytesInUse);
    // Null must do no harm; the type is spelled out because nullptr gives the template nothing to
    // deduce it from.
    memDelete<Probe>(MEM_OBJECT, nullptr);
}

TEST(EnMainMemoryTest, FullLinearCategoryEndsTheProcessWithCode15)
{
    // EXPECT_EXIT runs the block in a child process, so the used-up category and the exit do not
    // touch the other tests. The text is matched as a regular expression, hence the escaped full
    // stops.
    EXPECT_EXIT(
        {
            memoryManager()->initialize();
            memAlloc(MEM_PHYSICS_TRACES, 32768);
            memAlloc(MEM_PHYSICS_TRACES, 1);
        },
        ::testing::ExitedWithCode(15),
        "Out of Memory Error\nGame has run out of memory and must be\nterminated\\. Please ensure that there are not "
        "any\n"
        "unnecessary programs running before attempting\nto execute this application again\\.\n");
}

// Sets the variables of one case for its scope and puts the old ones back.
class Environment {
public:
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        // The old value is copied, as setenv may invalidate what getenv returned. had tells a
        // variable that was unset from one that was empty.
        m_saved.push_back({name, old != nullptr, old ? old : ""});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment()
    {
        // Undone last first, so a name set twice ends at the value it had before the first set.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->had)
                setenv(it->name, it->value.c_str(), 1);
            else
                unsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char* name;
        bool had;
        std::string value;
    };
    std::vector<Saved> m_saved;
};

// Only a run that draws nowhere gives up the rasteriser's threads, and a
// count the caller chose is kept.
TEST(EnMainMemoryTest, RasteriserThreadsAreLimitedOnlyWithoutADisplay)
{
    // Null leaves a variable unset, and an empty string is expected to count the same. A named
    // driver outweighs the display: offscreen gives 0 even with :0, while x11 without a display
    // leaves the threads alone.
    const struct {
        const char* display;
        const char* wayland;
        const char* driver;
        const char* preset;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "0"},
        {"", "", "", nullptr, "0"},
        {":0", nullptr, nullptr, nullptr, nullptr},
        {nullptr, "wayland-0", nullptr, nullptr, nullptr},
        {":0", nullptr, "offscreen", nullptr, "0"},
        {":0", nullptr, "dummy", nullptr, "0"},
        {nullptr, nullptr, "x11", nullptr, nullptr},
        {nullptr, nullptr, nullptr, "3", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("DISPLAY=") + (c.display ? c.display : "-") +
            " WAYLAND_DISPLAY=" + (c.wayland ? c.wayland : "-") + " SDL_VIDEODRIVER=" + (c.driver ? c.driver : "-"));
        Environment env;
        env.set("DISPLAY", c.display);
        env.set("WAYLAND_DISPLAY", c.wayland);
        env.set("SDL_VIDEODRIVER", c.driver);
        env.set("LP_NUM_THREADS", c.preset);
        enMainMemory::limitRasteriserThreads();
        const char* threads = std::getenv("LP_NUM_THREADS");
        if (c.expected)
            EXPECT_STREQ(c.expected, threads);
        else
            EXPECT_EQ(nullptr, threads);
    }
}

}  // namespace
