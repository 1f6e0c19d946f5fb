// An analytics server that never answers the end-of-session report: the
// program's end-of-session report waits for it, and a kill during that wait
// finds the game already saved as the quit saves it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes parts of its own <regex> for uninitialised when optimising.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "game/server/gameserver_zarvo.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

std::string describeSave(const fs::path& home)
{
    std::string text;
    const fs::path save = home / "savegames" / "adventure_zarvo_2" / "1.sav";
    return gameServer_Zarvo::s_describeSaveGame(save.c_str(), &text) ? text : std::string();
}

// Listens on 127.0.0.1. Connections during play are answered; the first
// that comes once the program has logged the end of its frames is the
// end-of-session report, held open without a word: the program is killed
// right there, while it waits.
class StalledServer {
public:
    StalledServer(fs::path log, fs::path home) : m_log(std::move(log)), m_home(std::move(home))
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_socket, 16) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~StalledServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int held : m_held)
            close(held);
        if (m_socket >= 0)
            close(m_socket);
    }

    int port() const { return m_port; }
    void watch(pid_t pid) { m_pid = pid; }
    bool killedWhileReporting() const { return m_killed; }
    // The save as it stood when the report reached the server.
    const std::string& saveAtReport() const { return m_saveAtReport; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd waiting {m_socket, POLLIN, 0};
            if (poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = accept(m_socket, nullptr, nullptr);
            if (connection < 0)
                continue;
            const pid_t pid = m_pid;
            if (readProgramFile(m_log).find("iOS_ApplicationMain(): Ran ") == std::string::npos) {
                // Reports during play are answered, so none is still waiting
                // when the session ends and holds the end's report back.
                answer(connection);
                continue;
            }
            m_held.push_back(connection);
            if (pid > 0 && !m_killed) {
                m_saveAtReport = describeSave(m_home);
                kill(pid, SIGKILL);
                m_killed = true;
            }
        }
    }

    // Reads one request (its headers and the body they announce) and
    // answers it with an empty 200.
    static void answer(int connection)
    {
        std::string request;
        size_t body = std::string::npos, wanted = 0;
        char buffer[4096];
        while (body == std::string::npos || request.size() < body + wanted) {
            pollfd readable {connection, POLLIN, 0};
            if (poll(&readable, 1, 2000) <= 0)
                break;
            const ssize_t got = read(connection, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            request.append(buffer, static_cast<size_t>(got));
            if (body == std::string::npos) {
                const size_t end = request.find("\r\n\r\n");
                if (end == std::string::npos)
                    continue;
                body = end + 4;
                std::smatch length;
                const std::string headers = request.substr(0, end);
                if (std::regex_search(headers, length, std::regex("[Cc]ontent-[Ll]ength: *([0-9]+)")))
                    wanted = std::stoul(length[1].str());
            }
        }
        static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        const ssize_t sent = write(connection, kReply, sizeof(kReply) - 1);
        (void)sent;
        close(connection);
    }

    fs::path m_log, m_home;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<pid_t> m_pid {0};
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_killed {false};
    std::string m_saveAtReport;
    std::vector<int> m_held;
    std::thread m_thread;
};

TEST(ProgramStalledAnalytics, AKillWhileTheSessionEndWaitsForItsServerFindsTheQuitSaveWritten)
{
    const ProgramScratch scratch("zarvo2-stalled-" + std::to_string(getpid()));
    const std::string arguments = "-iphone -autoplay -fixedstep -nodraw -frames 1500";

    // The same game without analytics, ended by its quit: the save to expect.
    const fs::path referenceHome = playedHome(1500);
    ASSERT_FALSE(referenceHome.empty()) << "the game without analytics did not run";
    const std::string quitSave = describeSave(referenceHome);
    ASSERT_NE(std::string::npos, quitSave.find("checkpoint Server_Play")) << "a game in play: " << quitSave;

    // A copy of the program whose analytics report to the stalled server.
    const fs::path log = scratch.root / "run.log";
    StalledServer server(log, scratch.home);
    ASSERT_GT(server.port(), 0);
    const fs::path built = fs::path(ZARVO2_PROGRAM).parent_path();
    const fs::path folder = scratch.root / "run";
    fs::create_directories(folder);
    fs::create_symlink(built / "data.qzz", folder / "data.qzz");
    fs::create_directory_symlink(built / "locale", folder / "locale");
    fs::copy_file(ZARVO2_PROGRAM, folder / "zarvo2");
    std::string info = readProgramFile(built / "info.gvf");
    info = std::regex_replace(
        info, std::regex("QZ3_Analytics_Tally_AppKey = \"\""), "QZ3_Analytics_Tally_AppKey = \"stalled\"");
    info = std::regex_replace(info, std::regex("QZ3_Analytics_Tally_URL = \"\""),
        "QZ3_Analytics_Tally_URL = \"http://127.0.0.1:" + std::to_string(server.port()) + "/\"");
    std::ofstream(folder / "info.gvf", std::ios::trunc) << info;

    const std::string command = "cd '" + folder.string() +
        "' && exec env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen ZARVO2_HOME='" + scratch.home.string() +
        "' ./zarvo2 " + arguments + " > '" + log.string() + "' 2>&1";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    server.watch(pid);
    int status = 0;
    waitpid(pid, &status, 0);

    ASSERT_TRUE(server.killedWhileReporting()) << "the report reached the server after the frames ended:\n"
                                               << readProgramFile(log);
    EXPECT_EQ(quitSave, server.saveAtReport()) << "the quit's save was written before the report";
    EXPECT_EQ(quitSave, describeSave(scratch.home));
}

}  // namespace
