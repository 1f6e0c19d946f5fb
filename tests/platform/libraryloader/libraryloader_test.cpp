/*
 * Checks pf::loadedOnce with three loaders that fill the same Math table through pf::openLibrary
 * and pf::resolve. One loader succeeds and is requested by several threads together; the other two
 * fail, at a missing function and at a missing library. Because the loader is a template argument,
 * each test works on its own instantiations and the outcome of one loader does not stand in for
 * another's.
 */
#include "platform/libraryloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kMath = "libm.so.6";
const char* const kAbsent = "libzarvo_absent.so.1";

struct Math {
    double (*cosine)(double) = nullptr;
    double (*absent)(double) = nullptr;
};

// Raised by loadCosine alone, and atomic so that a wrongly repeated load on several threads would
// still be counted correctly.
std::atomic<int> g_loads {0};

bool loadCosine(Math& math, std::string& problem)
{
    ++g_loads;
    void* library = pf::openLibrary(kMath, problem);
    return library && pf::resolve(library, kMath, "cos", math.cosine, problem);
}

// The first function resolves, the second does not.
bool loadMissingFunction(Math& math, std::string& problem)
{
    void* library = pf::openLibrary(kMath, problem);
    return library && pf::resolve(library, kMath, "cos", math.cosine, problem) &&
        pf::resolve(library, kMath, "zarvo_no_such_function", math.absent, problem);
}

bool loadMissingLibrary(Math& math, std::string& problem)
{
    void* library = pf::openLibrary(kAbsent, problem);
    return library && pf::resolve(library, kAbsent, "cos", math.cosine, problem);
}

TEST(LibraryLoader, ThreadsAskingAtOnceShareOneLoad)
{
    constexpr int kThreads = 8;
    // Each thread writes only its own slot of seen and problems, and the slots are read after the
    // joins, so no lock is needed.
    std::vector<const Math*> seen(kThreads, nullptr);
    std::vector<std::string> problems(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            const char* problem = nullptr;
            seen[i] = pf::loadedOnce<Math, loadCosine>(&problem);
            // A null message becomes "(null)", since building a std::string from null is
            // undefined; the comparison with "" below then fails readably.
            problems[i] = problem ? problem : "(null)";
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(g_loads.load(), 1);
    // Stops the test here on null, because the last line calls through seen[0].
    ASSERT_NE(seen[0], nullptr);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]) << "thread " << i;
        EXPECT_EQ(problems[i], "") << "thread " << i;
    }
    EXPECT_EQ(seen[0]->cosine(0.0), 1.0);
}

// A load that fails names its library (and function), hands out no table,
// even one whose first entries resolved, and is not tried again.
TEST(LibraryLoader, AFailedLoadSaysWhatIsMissingAndHandsOutNothing)
{
    struct Case {
        const char* name;
        const Math* (*get)(const char**);
        std::string expected;
        bool exact;
    };
    const Case cases[] = {
        {"missing function", &pf::loadedOnce<Math, loadMissingFunction>, "libm.so.6 has no zarvo_no_such_function",
            true},
        {"missing library", &pf::loadedOnce<Math, loadMissingLibrary>, kAbsent, false},
    };
    for (const Case& c : cases) {
        // The second call must again give null and a message, so the failure has to be remembered
        // along with its text.
        for (int call = 0; call < 2; ++call) {
            const char* problem = nullptr;
            EXPECT_EQ(c.get(&problem), nullptr) << c.name << ", call " << call;
            ASSERT_NE(problem, nullptr) << c.name;
            if (c.exact)
                EXPECT_EQ(std::string(problem), c.expected) << c.name << ", call " << call;
            else
                EXPECT_NE(std::string(problem).find(c.expected), std::string::npos) << c.name << ": " << problem;
        }
    }
}

}  // namespace
