/*
 * Keeps a list of observers and calls the matching ones in the order they were added. The mutex
 * guards the list and the id counter but is never held while a handler runs, so handlers may call
 * back into the centre.
 */
#include "platform/foundation/notificationcenter.h"

#include <algorithm>

namespace pf {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* center = new NotificationCenter();  // lives past static teardown
    return *center;
}

uint64_t NotificationCenter::addObserver(const std::string& name, const void* sender, Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids count up from 1 and are not reused, so an old id cannot remove a newer observer.
    const uint64_t id = nextId_++;
    observers_.push_back(Observer {id, name, sender, std::move(handler)});
    return id;
}

void NotificationCenter::removeObserver(uint64_t id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.erase(
        std::remove_if(observers_.begin(), observers_.end(), [id](const Observer& o) { return o.id == id; }),
        observers_.end());
}

void NotificationCenter::post(const Notification& notification)
{
    // Handlers may add or remove observers: deliver from a copy, and skip
    // observers removed by an earlier handler of the same post.
    std::vector<Observer> matching;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An observer added by a handler is not in the copy and first hears the next post.
        for (const Observer& o : observers_)
            if (o.name == notification.name && (!o.sender || o.sender == notification.sender))
                matching.push_back(o);
    }
    for (const Observer& o : matching) {
        bool live;
        {
            // Locked anew for each observer and released before the call; the mutex is not
            // recursive, so a handler that adds or removes would otherwise deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            live = std::any_of(observers_.begin(), observers_.end(), [&](const Observer& x) { return x.id == o.id; });
        }
        if (live)
            o.handler(notification);
    }
}

void NotificationCenter::post(const std::string& name, const void* sender, Value userInfo)
{
    post(Notification {name, sender, std::move(userInfo)});
}

}  // namespace pf
