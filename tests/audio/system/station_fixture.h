#ifndef TESTS_AUDIO_SYSTEM_STATION_FIXTURE_H
#define TESTS_AUDIO_SYSTEM_STATION_FIXTURE_H

// A misbehaving station on 127.0.0.1 and the sound files it serves: one
// tone as WAV, Ogg Vorbis and MP3, the last two made by sox and lame.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "system_recorder.h"

namespace station {

// What the station does once a player has sent its request.
enum Behaviour {
    STALLS,  // sends its head, then nothing more until it is taken down
    NEVER_ANSWERS,  // accepts and keeps quiet
    ENDLESS_HEADERS,  // a status line and header lines without end
    CLOSES  // sends its head and hangs up
};

class TroubledStation {
public:
    TroubledStation(Behaviour behaviour, std::string head) : mBehaviour(behaviour), mHead(std::move(head))
    {
        mListener = openLoopbackListener(&mPort);
        if (mListener >= 0)
            mThread = std::thread([this] { serve(); });
    }
    ~TroubledStation()
    {
        mStopping = true;
        if (mThread.joinable())
            mThread.join();
        close(mListener);
    }
    unsigned short port() const { return mPort; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(mPort) + path; }

private:
    bool waitReadable(int fd)
    {
        pollfd entry {fd, POLLIN, 0};
        while (!mStopping)
            if (poll(&entry, 1, 10) > 0)
                return true;
        return false;
    }
    bool sendAll(int fd, const std::string& text)
    {
        size_t sent = 0;
        while (sent < text.size() && !mStopping) {
            pollfd entry {fd, POLLOUT, 0};
            if (poll(&entry, 1, 10) <= 0)
                continue;
            const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN)
                return false;
            sent += n > 0 ? static_cast<size_t>(n) : 0;
        }
        return sent == text.size();
    }
    void serve()
    {
        while (waitReadable(mListener)) {
            const int client = accept(mListener, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request;
            char c;
            while (request.find("\r\n\r\n") == std::string::npos && waitReadable(client) && recv(client, &c, 1, 0) == 1)
                request += c;
            if (mBehaviour == STALLS || mBehaviour == CLOSES)
                sendAll(client, mHead);
            if (mBehaviour == ENDLESS_HEADERS && sendAll(client, "HTTP/1.1 200 OK\r\n"))
                for (unsigned long line = 0; !mStopping; line++)
                    if (!sendAll(client, "X-Filler-" + std::to_string(line) + ": more of the same\r\n"))
                        break;
            while (mBehaviour != CLOSES && !mStopping)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            close(client);
        }
    }

    Behaviour mBehaviour;
    std::string mHead;
    int mListener = -1;
    unsigned short mPort = 0;
    std::atomic<bool> mStopping {false};
    std::thread mThread;
};

struct Format {
    const char* name;
    const char* path;  // the URL path, whose extension names the format
};

inline const std::vector<Format>& formats()
{
    static const std::vector<Format> all = {{"WAV", "/tone.wav"}, {"Ogg", "/tone.ogg"}, {"MP3", "/tone.mp3"}};
    return all;
}

// Six seconds of a 440 Hz tone at the recorder's rate, with enough noise
// in it that the compressed files have a bit rate a station would send.
inline std::vector<short> toneSamples()
{
    std::vector<short> samples(static_cast<size_t>(TestRecorder::RATE) * 6);
    unsigned int seed = 12345;
    for (size_t i = 0; i < samples.size(); i++) {
        seed = seed * 1103515245u + 12345u;
        const double noise = static_cast<double>((seed >> 16) & 0x7FFF) / 32767.0 - 0.5;
        samples[i] = static_cast<short>(
            10000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / TestRecorder::RATE) + 6000.0 * noise);
    }
    return samples;
}

inline std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tone in the format, made once per run; `tags` adds ID3 title and
// artist to the MP3.
inline std::string toneFile(const std::string& format, bool tags = false)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    // Removed with its files when the test program ends.
    static struct Folder {
        std::string path;
        ~Folder()
        {
            if (!path.empty())
                std::system(("rm -rf " + path).c_str());
        }
    } made;
    std::string& folder = made.path;
    if (folder.empty()) {
        char pattern[] = "/tmp/zarvo_station_XXXXXX";
        if (!mkdtemp(pattern))
            return std::string();
        folder = pattern;
        const std::vector<char> wav = testWavImage(toneSamples(), TestRecorder::RATE);
        std::ofstream(folder + "/tone.wav", std::ios::binary)
            .write(wav.data(), static_cast<std::streamsize>(wav.size()));
        const std::string in = folder + "/tone.wav";
        if (std::system(("sox -q " + in + " " + folder + "/tone.ogg").c_str()) != 0 ||
            std::system(("lame --quiet -b 64 " + in + " " + folder + "/tone.mp3").c_str()) != 0 ||
            std::system(("lame --quiet -b 64 --add-id3v2 --tt 'Night Theme' --ta 'Zarvo Band' " + in + " " + folder +
                "/tagged.mp3")
                            .c_str()) != 0)
            return std::string();
    }
    if (format == "MP3" && tags)
        return readWhole(folder + "/tagged.mp3");
    const std::string name = format == "WAV" ? "tone.wav" : format == "Ogg" ? "tone.ogg" : "tone.mp3";
    return readWhole(folder + "/" + name);
}

}  // namespace station

#endif
