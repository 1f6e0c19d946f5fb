#pragma once

#include <functional>
#include <string>

extern const char* const kMQSDKVersion;  // "1.11.0"

// The client's log. Client lines carry the "[Marquee-<version>] " prefix;
// plain lines do not. Lines go to standard error unless a sink is set.
class MQLog {
public:
    using Sink = std::function<void(const std::string& line)>;

    static void client(const std::string& message);
    static void plain(const std::string& message);
    // An empty sink restores standard error.
    static void setSink(Sink sink);
};
