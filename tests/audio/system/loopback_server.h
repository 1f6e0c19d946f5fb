/*
 * Gives network tests a real peer to connect to, with the answers supplied by the test. The
 * constructor opens the listener and starts a thread that serves one connection at a time, so the
 * handler runs on that thread and not on the test's. Requests are recorded under a mutex before
 * the handler is called, and tests read them back as a copy.
 */
#ifndef TESTS_AUDIO_SYSTEM_LOOPBACK_SERVER_H
#define TESTS_AUDIO_SYSTEM_LOOPBACK_SERVER_H

// A one-thread TCP server on 127.0.0.1 at a port the kernel picks. Each
// connection's request head goes to the handler, whose answer is written
// whole before the connection closes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A listening socket on 127.0.0.1 at a port the kernel picks; -1 on failure.
inline int openLoopbackListener(unsigned short* port)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    // The port in `addr` is zero, which makes bind pick a free one; only getsockname afterwards
    // tells which.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        if (listener >= 0)
            close(listener);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return listener;
}

class LoopbackServer {
public:
    using Handler = std::function<std::string(const std::string& request)>;

    explicit LoopbackServer(Handler handler) : mHandler(std::move(handler))
    {
        mListener = openLoopbackListener(&mPort);
        if (mListener >= 0)
            mThread = std::thread([this] { serve(); });
    }
    ~LoopbackServer()
    {
        mStopping = true;
        // Wakes a thread blocked in accept, which would otherwise hold up the join. The descriptor
        // is closed only after the join, so the thread never uses a number that has been reused.
        shutdown(mListener, SHUT_RDWR);
        if (mThread.joinable())
            mThread.join();
        close(mListener);
    }
    unsigned short port() const { return mPort; }
    // Keeps each connection open this long after the answer, like a
    // station whose next data is late.
    void holdAfterAnswer(int milliseconds) { mHoldMs = milliseconds; }
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRequests;
    }

private:
    void serve()
    {
        while (!mStopping) {
            const int client = accept(mListener, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char c;
            // Reads single bytes so as to stop exactly at the blank line. If the client hangs up
            // early, the partial request is still recorded and answered.
            while (request.find("\r\n\r\n") == std::string::npos && recv(client, &c, 1, 0) == 1)
                request += c;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mRequests.push_back(request);
            }
            const std::string answer = mHandler(request);
            size_t sent = 0;
            while (sent < answer.size()) {
                // MSG_NOSIGNAL turns a client that has gone into an error result; SIGPIPE would
                // end the whole test program.
                const ssize_t n = send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            // Sleeps in short steps so that the destructor need not wait out a long hold.
            for (int waited = 0; waited < mHoldMs && !mStopping; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            close(client);
        }
    }

    Handler mHandler;
    int mListener = -1;
    unsigned short mPort = 0;
    std::atomic<bool> mStopping {false};
    std::atomic<int> mHoldMs {0};
    std::mutex mMutex;
    std::vector<std::string> mRequests;
    std::thread mThread;
};

#endif
