#pragma once

#include "platform/foundation/value.h"
#include "platform/net/urlerror.h"
#include "platform/net/urlrequest.h"
#include "platform/net/urlresponse.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace pf {

// A response as a cache keeps it: status and headers, body, the caller's
// notes and how it may be stored.
struct CachedURLResponse {
    enum StoragePolicy { kAllowed = 0, kAllowedInMemoryOnly = 1, kNotAllowed = 2 };

    URLResponse response;
    std::string data;
    Value::Dictionary userInfo;
    int storagePolicy = kAllowed;
};

// The process's URL cache: responses kept in memory by request URL, the
// least recently used dropped first once the memory capacity is reached.
// Subclasses add a disk. Loads through loadSynchronously() pass through the
// shared instance. Safe from any thread.
class URLCache {
public:
    URLCache(uint64_t memoryCapacity, uint64_t diskCapacity);
    virtual ~URLCache();
    URLCache(const URLCache&) = delete;
    URLCache& operator=(const URLCache&) = delete;

    static std::shared_ptr<URLCache> shared();  // nullptr until one is set
    static void setShared(std::shared_ptr<URLCache> cache);

    virtual void storeCachedResponse(const CachedURLResponse& response, const URLRequest& request);
    virtual std::optional<CachedURLResponse> cachedResponseForRequest(const URLRequest& request);
    virtual void removeCachedResponseForRequest(const URLRequest& request);
    virtual void removeAllCachedResponses();
    virtual uint64_t currentDiskUsage() { return 0; }
    // Whether a kept response may answer a request of the protocol's default
    // policy without asking the server; the memory cache never decides so.
    virtual bool isFresh(const CachedURLResponse&) const { return false; }

    uint64_t memoryCapacity() const { return memoryCapacity_; }
    uint64_t diskCapacity() const { return diskCapacity_; }
    uint64_t currentMemoryUsage() const;

    // A blocking GET on the calling thread that honours the request's cache
    // policy against the shared cache and stores what it fetched there.
    // False with `error` when no response arrived.
    static bool loadSynchronously(const URLRequest& request, URLResponse& response, std::string& body, URLError& error,
        const std::atomic<bool>* cancelled = nullptr);

private:
    struct Entry {
        std::string key;
        CachedURLResponse response;
    };

    void evictMemoryTo(uint64_t limit);

    const uint64_t memoryCapacity_;
    const uint64_t diskCapacity_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    uint64_t memoryUsage_ = 0;
};

}  // namespace pf
