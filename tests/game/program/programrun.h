#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/game/program/filebytes.h"

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// A hung program neither writes nor computes. A loaded machine slows a
// sanitized run tenfold, but a slow run still does one or the other, so
// runs are judged by their progress, not by the clock: a run counts as
// hung once it has done neither for this long.
const int kProgramStallSeconds = 300;
// Tests that wait on their own clock give a run this long.
const int kProgramTimeout = 600;

// CPU time the process has used in all its threads, in clock ticks; -1 once
// it is gone.
inline long long processTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The name in brackets may hold spaces: the fields count from its end.
    const size_t name = stat.rfind(')');
    if (name == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(name + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::atoll(field.c_str());
        else if (i == 15)
            system = std::atoll(field.c_str());
    }
    return fields ? user + system : -1;
}

// Tells when a running program stops making progress: no more output and
// no more CPU time for the stall's length.
class ProgressWatch {
public:
    ProgressWatch(pid_t pid, int stallSeconds) : m_pid(pid), m_stall(stallSeconds) { }
    // → whether the program has made no progress for the stall's length.
    bool stalled(size_t outputSize)
    {
        const long long ticks = processTicks(m_pid);
        const auto now = std::chrono::steady_clock::now();
        if (ticks != m_ticks || outputSize != m_outputSize) {
            m_ticks = ticks;
            m_outputSize = outputSize;
            m_since = now;
        }
        return now - m_since >= std::chrono::seconds(m_stall);
    }

private:
    pid_t m_pid;
    int m_stall;
    long long m_ticks = -1;
    size_t m_outputSize = 0;
    std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
};

// The shell command that runs the program in its build folder (beside its
// archives), with a documents folder of its own when home is given;
// headless, or in a window on the X display given. exec leaves the program
// with the shell's process id. The GL driver keeps the shaders it compiles
// in the build folder, as it keeps them in a player's cache: a run that
// draws compiled them all again, a good part of its time (the test
// programs turn the cache off for their own drawing).
inline std::string programCommand(const std::string& arguments, const std::string& home, const std::string& programPath,
    const std::string& display = "")
{
    const std::filesystem::path program(programPath);
    const std::string screen = display.empty()
        ? "-u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen"
        : "-u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u EGL_PLATFORM DISPLAY='" + display + "'";
    const std::string shaders = " MESA_SHADER_CACHE_DISABLE=false MESA_SHADER_CACHE_DIR='" +
        (std::filesystem::path(ZARVO_BINARY_DIR) / "tests" / "shader-cache").string() + "'";
    return "cd '" + program.parent_path().string() + "' && exec env " + screen + shaders +
        (home.empty() ? "" : " ZARVO2_HOME='" + home + "'") + " ./" + program.filename().string() + " " + arguments;
}

// Starts sh -c command with the given output, killed by the kernel if the
// test process dies first. → its process id, or -1.
inline pid_t startProgramShell(const std::string& command, int output)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(127);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        if (output != STDOUT_FILENO && output != STDERR_FILENO)
            close(output);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Runs the program headless and waits for its end; a run that stops making
// progress for stallSeconds is killed and fails (exit code -1). Another
// copy of the program runs on the archives beside it.
inline ProgramRun runProgram(const std::string& arguments, const std::string& home,
    int stallSeconds = kProgramStallSeconds, const std::string& programPath = ZARVO2_PROGRAM)
{
    ProgramRun run;
    int fds[2];
    // The read end closes in the program: only the test holds it.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return run;
    const pid_t pid = startProgramShell(programCommand(arguments, home, programPath), fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return run;
    }
    ProgressWatch watch(pid, stallSeconds);
    bool hung = false;
    char buffer[4096];
    for (;;) {
        pollfd readable = {fds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, 1000);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            const ssize_t got = read(fds[0], buffer, sizeof(buffer));
            if (got > 0)
                run.output.append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
        if (watch.stalled(run.output.size())) {
            hung = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (hung)
        run.output +=
            "\n[the test killed the program: no output and no CPU time for " + std::to_string(stallSeconds) + " s]\n";
    // A signal's end reads as a shell tells it: 128 and the signal.
    if (!hung && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (!hung && WIFSIGNALED(status))
        run.exitCode = 128 + WTERMSIG(status);
    return run;
}

// The bytes of a file; empty when it does not open.
inline std::string readProgramFile(const std::filesystem::path& path)
{
    return readFileBytes(path);
}

// A copy of the program in folder, with the built language archives and
// identity beside it and a data archive packed from data (a folder shaped
// like the source's data/) with the generated art, as the build packs its
// own: the sound bank stored, not compressed again. → whether it was packed.
inline bool packProgramCopy(const std::filesystem::path& data, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    const fs::path built = fs::path(ZARVO2_PROGRAM).parent_path();
    fs::create_directories(folder);
    fs::create_directory_symlink(built / "locale", folder / "locale");
    fs::copy_file(built / "info.gvf", folder / "info.gvf");
    fs::copy_file(ZARVO2_PROGRAM, folder / "zarvo2");
    const std::string pack = std::string("'") + QZZ_TOOL + "' pack '" + data.string() + "' '" +
        (folder / "data.qzz").string() + "' --also '" + ZARVO_BINARY_DIR +
        "/data_gen/data' --prefix data/ --exclude CMakeLists.txt --exclude README.md --exclude 'locale/*'"
        " --exclude 'sounds/*.wav' --store '*.png' --store '*.jpg' --store '*.ogg' --store '*.sbk' > /dev/null 2>&1";
    return std::system(pack.c_str()) == 0;
}

// The first player's profile as GVF text, converted by the gvf tool into a
// file in scratch; empty when there is none.
inline std::string programProfileText(const std::filesystem::path& home, const std::filesystem::path& scratch)
{
    namespace fs = std::filesystem;
    for (const fs::directory_entry& entry : fs::directory_iterator(home / "profiles")) {
        const fs::path text = scratch / "profile.txt";
        const std::string convert = std::string("'") + GVF_TOOL + "' text '" + entry.path().string() + "' '" +
            text.string() + "' > /dev/null 2>&1";
        if (std::system(convert.c_str()) != 0)
            return {};
        std::ifstream in(text);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    return {};
}

// A copy of the program running beside the test, its output in a log file,
// killed by the kernel if the test process dies first; headless, or in a
// window when an X display is given. Tests wait on what the game itself
// shows (a log line, a file reaching a state), never on the clock: with
// -fixedstep a fast build plays many game seconds in one.
class ProgramProcess {
public:
    ProgramProcess(const std::string& arguments, const std::filesystem::path& home, const std::filesystem::path& log,
        const std::string& programPath = ZARVO2_PROGRAM, const std::string& display = "")
        : m_log(log)
    {
        const std::string command =
            programCommand(arguments, home.string(), programPath, display) + " > '" + log.string() + "' 2>&1";
        m_pid = startProgramShell(command, STDOUT_FILENO);
        m_reaped = m_pid < 0;
    }
    ~ProgramProcess()
    {
        if (!m_reaped)
            kill(m_pid, SIGKILL), reap();
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return m_pid; }
    std::string log() const { return readProgramFile(m_log); }
    bool logHas(const std::string& text, size_t from = 0) const { return log().find(text, from) != std::string::npos; }

    // Polls until the condition holds: false when the program ended first
    // or made no progress (no output, no CPU time) for stallSeconds.
    template <typename Condition> bool waitFor(Condition condition, int stallSeconds = kProgramStallSeconds)
    {
        ProgressWatch watch(m_pid, stallSeconds);
        for (;;) {
            if (condition())
                return true;
            if (m_reaped || waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_reaped = true;
                return condition();
            }
            std::error_code ec;
            const uintmax_t size = std::filesystem::file_size(m_log, ec);
            if (watch.stalled(ec ? 0 : static_cast<size_t>(size)))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool waitForLog(const std::string& text, size_t from = 0, int stallSeconds = kProgramStallSeconds)
    {
        return waitFor([&] { return logHas(text, from); }, stallSeconds);
    }

    // Sends the signal and waits for the end: → whether the signal ended it.
    bool killWith(int signal)
    {
        if (m_reaped)
            return false;
        kill(m_pid, signal);
        reap();
        return WIFSIGNALED(m_status) && WTERMSIG(m_status) == signal;
    }
    // → the wait status once it ends by itself, or -1 when it made no
    // progress for stallSeconds first (it is killed then).
    int waitForEnd(int stallSeconds = kProgramStallSeconds)
    {
        waitFor([] { return false; }, stallSeconds);
        if (!m_reaped) {
            kill(m_pid, SIGKILL);
            reap();
            return -1;
        }
        return m_status;
    }
    // → the wait status once it ends by itself.
    int wait()
    {
        if (!m_reaped)
            reap();
        return m_status;
    }

private:
    void reap()
    {
        while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) { }
        m_reaped = true;
    }

    std::filesystem::path m_log;
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_reaped = false;
};
