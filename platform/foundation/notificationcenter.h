#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace pf {

struct Notification {
    std::string name;
    const void* sender = nullptr;
    Value userInfo;
};

// Delivers notifications synchronously, on the posting thread, to the
// observers registered for the name (and, when given, the sender).
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // sender nullptr: any sender. Answers an id for removeObserver.
    uint64_t addObserver(const std::string& name, const void* sender, Handler handler);
    void removeObserver(uint64_t id);
    void post(const Notification& notification);
    void post(const std::string& name, const void* sender = nullptr, Value userInfo = Value());

private:
    struct Observer {
        uint64_t id;
        std::string name;
        const void* sender;
        Handler handler;
    };

    std::mutex mutex_;
    std::vector<Observer> observers_;
    uint64_t nextId_ = 1;
};

}  // namespace pf
