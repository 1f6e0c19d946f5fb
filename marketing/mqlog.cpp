/*
 * Sends log lines to an installed sink, or to stderr when none is set.
 */
#include "marketing/mqlog.h"

#include <cstdio>
#include <mutex>

const char* const kMQSDKVersion = "1.11.0";

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

MQLog::Sink& currentSink()
{
    static MQLog::Sink sink;
    return sink;
}

}  // namespace

void MQLog::client(const std::string& message)
{
    plain(std::string("[Marquee-") + kMQSDKVersion + "] " + message);
}

// The DNS check logs from its own thread, hence the lock.
void MQLog::plain(const std::string& message)
{
    // The lock is held while the sink runs, so a sink must not log or call setSink() itself.
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (currentSink())
        currentSink()(message);
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

// Passing an empty sink brings back stderr output.
void MQLog::setSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    currentSink() = std::move(sink);
}
