#pragma once

// For tests that run the machine's audio headless: waiting for what the
// device thread brings about, and SDL's disk driver writing what it plays
// to a file the test then reads.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace pau_test {

// The deadline only keeps a broken build from hanging.
inline bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Points the audio driver at a temporary file for the object's lifetime.
// Given a file instead, the device writes there: "/dev/full" makes a device
// that stops by itself at its first buffer, as a device pulled out does.
class DiskDevice {
public:
    explicit DiskDevice(const char* file = nullptr)
    {
        const char* driver = getenv("SDL_AUDIODRIVER");
        savedDriver_ = driver ? driver : "";
        if (file) {
            path_ = file;
        } else {
            char path[] = "/tmp/zarvo-audio-XXXXXX";
            const int fd = mkstemp(path);
            if (fd >= 0)
                close(fd);
            path_ = fd >= 0 ? path : "";
            temporary_ = fd >= 0;
        }
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
    }
    ~DiskDevice()
    {
        if (temporary_)
            std::remove(path_.c_str());
        setenv("SDL_AUDIODRIVER", savedDriver_.c_str(), 1);
    }
    DiskDevice(const DiskDevice&) = delete;
    DiskDevice& operator=(const DiskDevice&) = delete;

    bool ok() const { return !path_.empty(); }
    // What the device has written; read once it is closed.
    std::vector<char> bytes() const
    {
        std::ifstream file(path_, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
    std::string savedDriver_;
    bool temporary_ = false;
};

}  // namespace pau_test
