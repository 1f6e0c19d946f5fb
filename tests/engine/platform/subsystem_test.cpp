/*
 * Tests the public calls of Subsystem, which run a protected hook, reduce its result to 1 or 0 and
 * log the step if the object is verbose. A derived fake records the hooks in the order they run
 * and answers all of them with one fixed result. The tests then compare the calls, the returned
 * values and the captured log lines.
 */
#include "engine/platform/subsystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/log.h"
#include "tests/engine/platform/logcapture.h"

namespace {

class FakeSubsystem : public Subsystem {
public:
    FakeSubsystem(bool verbose, int result) : Subsystem("Fake", verbose), m_result(result) { }
    std::vector<std::string> calls;

protected:
    int _initialize() override { return record("init"); }
    int _update() override { return record("update"); }
    int _shutdown() override { return record("shutdown"); }
    int _restart() override { return record("restart"); }

private:
    int record(const char* call)
    {
        calls.push_back(call);
        return m_result;
    }
    int m_result;
};

// Leaves out lines that hold nothing but the thread prefix, so blank log lines do not matter to
// the comparison. The prefix is that of the name T, which has to be set before anything is logged.
std::vector<std::string> nonEmpty(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l != "[ T ] ")
            out.push_back(l);
    return out;
}

TEST(SubsystemTest, WrappersPassResultsOnAndLogOnlyWhenVerbose)
{
    const struct {
        bool verbose;
        int result;
        // A successful update logs nothing, which is why success expects four lines and failure
        // five.
        std::vector<std::string> lines;
    } cases[] = {
        {true, 1,
            {"[ T ] [Fake] Initializing...", "[ T ] [Fake] Initialization: Success", "[ T ] [Fake] Shutting Down...",
                "[ T ] [Fake] Shutdown: Success"}},
        {true, 0,
            {"[ T ] [Fake] Initializing...", "[ T ] [Fake] Initialization: Failed!", "[ T ] [Fake] Update: Failure!",
                "[ T ] [Fake] Shutting Down...", "[ T ] [Fake] Shutdown: Failed!"}},
        {false, 1, {}},
        {false, 0, {}},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        logSetThreadName("T");
        FakeSubsystem s(c.verbose, c.result);
        const int expected = c.result ? 1 : 0;
        EXPECT_EQ(expected, s.initialize());
        EXPECT_EQ(expected, s.update());
        EXPECT_EQ(expected, s.shutdown());
        logSetThreadName(nullptr);
        // The list is the same in all four cases: a failed initialize does not stop update or
        // shutdown from reaching their hooks.
        EXPECT_EQ((std::vector<std::string> {"init", "update", "shutdown"}), s.calls);
        EXPECT_EQ(c.lines, nonEmpty(capture.lines())) << "verbose " << c.verbose << ", result " << c.result;
    }
}

TEST(SubsystemTest, AnyNonZeroResultIsSuccess)
{
    FakeSubsystem s(false, 7);
    // The hook returns 7, but the caller gets exactly 1.
    EXPECT_EQ(1, s.initialize());
    EXPECT_EQ(1, s.shutdown());
}

}  // namespace
