#pragma once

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

// Runs the program headless in its build folder (beside its archives), with
// a documents folder of its own when home is given; the time limit turns a
// hang into a failure. Another copy of the program runs on the archives
// beside it.
// A loaded machine slows a sanitized run tenfold; only a hang takes this long.
const int kProgramTimeout = 600;

inline ProgramRun runProgram(const std::string& arguments, const std::string& home,
    int timeoutSeconds = kProgramTimeout, const std::string& programPath = ZARVO2_PROGRAM)
{
    const std::filesystem::path program(programPath);
    const std::string command = "cd '" + program.parent_path().string() +
        "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen" +
        (home.empty() ? "" : " ZARVO2_HOME='" + home + "'") + " timeout " + std::to_string(timeoutSeconds) + " ./" +
        program.filename().string() + " " + arguments + " 2>&1";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        run.output.append(buffer, got);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The bytes of a file; empty when it does not open.
inline std::string readProgramFile(const std::filesystem::path& path)
{
    return readFileBytes(path);
}

// A copy of the program in folder, with the built language archives and
// identity beside it and a data archive packed from data (a folder shaped
// like the source's data/) with the generated art. → whether it was packed.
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
        "/data_gen/data' --prefix data/ --exclude CMakeLists.txt --exclude README.md"
        " --store '*.png' --store '*.jpg' --store '*.ogg' > /dev/null 2>&1";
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
// killed by the kernel if the test process dies first. Tests wait on what
// the game itself shows (a log line, a file reaching a state), never on the
// clock: with -fixedstep a fast build plays many game seconds in one.
class ProgramProcess {
public:
    ProgramProcess(const std::string& arguments, const std::filesystem::path& home, const std::filesystem::path& log,
        const std::string& programPath = ZARVO2_PROGRAM)
        : m_log(log)
    {
        const std::filesystem::path program(programPath);
        const std::string command = "cd '" + program.parent_path().string() +
            "' && exec env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen" +
            (home.empty() ? "" : " ZARVO2_HOME='" + home.string() + "'") + " ./" + program.filename().string() + " " +
            arguments + " > '" + log.string() + "' 2>&1";
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
                _exit(127);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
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
    // (or only a hang's time passed).
    template <typename Condition> bool waitFor(Condition condition, int timeoutSeconds = kProgramTimeout)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            if (m_reaped || waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_reaped = true;
                return condition();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool waitForLog(const std::string& text, size_t from = 0, int timeoutSeconds = kProgramTimeout)
    {
        return waitFor([&] { return logHas(text, from); }, timeoutSeconds);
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
