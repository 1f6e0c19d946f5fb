/*
 * Provokes fatal signals and an uncaught exception in child processes and reads what they leave on
 * stderr. A log sink on stderr and recordException, registered as a callback, both write there, so
 * one pattern can check the log line, the callback and their order. The way the child ends is
 * checked as well, since handling a crash must not keep the process alive.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/platform/application.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/logsink.h"

namespace {

// A null new action makes sigaction only read the current one. The flag has to be tested first,
// because the two handler fields may share storage; a default action lacks the flag and gives
// null.
void (*handlerOf(int signal))(int, siginfo_t*, void*)
{
    struct sigaction current;
    sigaction(signal, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) ? current.sa_sigaction : nullptr;
}

void recordException(const psException* exception)
{
    std::fprintf(stderr, "callback saw %s / %s\n", exception->name, exception->reason);
}

// The signal reaches the log and the application's callbacks as an
// exception named by its description, and still ends the process.
TEST(PlatformCrashTest, FatalSignalsAreLoggedHandedToTheCallbacksAndStillEndTheProcess)
{
    const int signals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGTRAP};
    for (int number : signals) {
        // Copied at once, since strsignal may reuse its buffer.
        const std::string description = strsignal(number);
        EXPECT_EXIT(
            {
                LogFileSink console(stderr, true);
                Application application;
                application.addExceptionCallback(recordException);
                raise(number);
            },
            ::testing::KilledBySignal(number),
            "Fatal signal SIG[A-Z]+: the program stops(.|\n)*s_UncaughtExceptionHandler\\( " + description +
                " \\)(.|\n)*callback saw " + description)
            << "signal " << number;
    }
}

TEST(PlatformCrashTest, UncaughtExceptionsReachTheCallbacksThenAbort)
{
    EXPECT_EXIT(
        {
            LogFileSink console(stderr, true);
            Application application;
            application.addExceptionCallback(recordException);
            // Escaping a thread's function, the exception is nobody's to catch.
            std::thread([] { throw std::runtime_error("bad level"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT),
        "s_UncaughtExceptionHandler\\( std::runtime_error \\): bad level(.|\n)*callback saw std::runtime_error / bad "
        "level");
}

TEST(PlatformCrashTest, OnlyTheFirstApplicationInstallsTheHandlers)
{
    // Handlers belong to the whole process, so the child keeps the changes away from other tests.
    // SIGTRAP is put back to its default between the two objects: had the second installed
    // handlers, one would be found there again.
    EXPECT_EXIT(
        {
            Application first;
            const bool installed = handlerOf(SIGSEGV) != nullptr && Application::instance() == &first;
            std::signal(SIGTRAP, SIG_DFL);
            Application second;
            const bool untouched = handlerOf(SIGTRAP) == nullptr && Application::instance() == &first;
            std::_Exit(installed && untouched ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
