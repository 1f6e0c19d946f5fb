#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <pthread.h>
#include <typeinfo>
#include <unistd.h>

#include "engine/platform/application.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"

namespace {

const size_t kAlternateStackSize = 65536;
// Kept for the life of the process: the kernel runs the handlers on it.
void* s_alternateStack = nullptr;

struct HandledSignal {
    int number;
    const char* name;
};

const HandledSignal kSignals[] = {
    {SIGABRT, "SIGABRT"},
    {SIGBUS, "SIGBUS"},
    {SIGFPE, "SIGFPE"},
    {SIGILL, "SIGILL"},
    {SIGSEGV, "SIGSEGV"},
    {SIGTRAP, "SIGTRAP"},
};

void writeText(const char* text)
{
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// The signal being handled; its default action ends the process.
volatile sig_atomic_t s_fatalSignal = 0;

void endBySignal(int number)
{
    struct sigaction reset;
    std::memset(&reset, 0, sizeof(reset));
    reset.sa_handler = SIG_DFL;
    sigaction(number, &reset, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, number);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(number);
    // A signal the kernel raised again on return ends the process there.
    _exit(128 + number);
}

// Logging and the callbacks are not safe inside a signal handler (a crash in
// the allocator holds its lock): should they hang, the alarm still ends the
// process by the original signal.
void s_watchdog(int)
{
    endBySignal(s_fatalSignal ? static_cast<int>(s_fatalSignal) : SIGABRT);
}

void reportException(const psException& exception)
{
    logError("s_UncaughtExceptionHandler( %s ): %s\f", exception.name, exception.reason);
    if (Application* application = Application::instance())
        application->_notifyException(&exception);
}

// A short note on standard error first (async-signal-safe), then the signal
// as a platform exception to the log and the application's callbacks, then
// the default action, which ends the process as the signal means to.
void s_signalHandler(int number, siginfo_t* /*info*/, void* /*context*/)
{
    const int savedErrno = errno;
    const char* name = "signal";
    for (const HandledSignal& s : kSignals) {
        struct sigaction reset;
        std::memset(&reset, 0, sizeof(reset));
        reset.sa_handler = SIG_DFL;
        sigaction(s.number, &reset, nullptr);
        if (s.number == number)
            name = s.name;
    }
    writeText("\nFatal signal ");
    writeText(name);
    writeText(": the program stops.\n");
    if (s_fatalSignal == 0) {
        s_fatalSignal = number;
        struct sigaction watchdog;
        std::memset(&watchdog, 0, sizeof(watchdog));
        watchdog.sa_handler = s_watchdog;
        sigaction(SIGALRM, &watchdog, nullptr);
        alarm(2);
        const psException exception = {strsignal(number), std::strerror(savedErrno)};
        reportException(exception);
    }
    endBySignal(number);
}

void s_UncaughtExceptionHandler()
{
    psException exception = {"unknown", ""};
    char* demangled = nullptr;
    try {
        if (std::exception_ptr current = std::current_exception())
            std::rethrow_exception(current);
    } catch (const std::exception& e) {
        int status = 0;
        demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        exception.name = demangled ? demangled : typeid(e).name();
        exception.reason = e.what();
    } catch (...) {
    }
    reportException(exception);
    std::free(demangled);
    // The abort is the platform's default end, not a second report.
    struct sigaction reset;
    std::memset(&reset, 0, sizeof(reset));
    reset.sa_handler = SIG_DFL;
    sigaction(SIGABRT, &reset, nullptr);
    std::abort();
}

}  // namespace

int __ps_initExceptionHandling()
{
    std::set_terminate(s_UncaughtExceptionHandler);
    if (!s_alternateStack)
        s_alternateStack = std::malloc(kAlternateStackSize);
    stack_t stack;
    stack.ss_sp = s_alternateStack;
    stack.ss_size = kAlternateStackSize;
    stack.ss_flags = 0;
    if (!stack.ss_sp || sigaltstack(&stack, nullptr) != 0) {
        logError("__ps_initExceptionHandling(): sigaltstack() failed!\f");
        return 0;
    }
    for (const HandledSignal& s : kSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        sigemptyset(&action.sa_mask);
        action.sa_sigaction = s_signalHandler;
        action.sa_flags = SA_ONSTACK | SA_SIGINFO;
        if (sigaction(s.number, &action, nullptr) != 0) {
            logError("s_registerHandlerForSignal(): sigaction( %s ) failed: %s\f", strsignal(s.number),
                std::strerror(errno));
            return 0;
        }
    }
    return 1;
}
