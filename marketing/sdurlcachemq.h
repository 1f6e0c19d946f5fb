#pragma once

#include "platform/foundation/timer.h"
#include "platform/net/urlcache.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pf {
class Operation;
class OperationQueue;
class RunLoop;
}  // namespace pf

// A cached response in the form its entry file keeps: the body, "response",
// "userInfo" and "storagePolicy".
class SDCachedURLResponseMQ {
public:
    static pf::Value encode(const pf::CachedURLResponse& response);
    // Nothing for a record that lacks a member or holds the wrong kinds.
    static std::optional<pf::CachedURLResponse> decode(const pf::Value& record);
};

// The shared URL cache with a disk behind its memory: one keyed archive per
// response in the cache folder, named by its key, and the index
// "cacheInfo.plist" with the usage, each entry's last access and size.
// Least recently accessed entries go first once the disk capacity is
// passed. Writes and maintenance run one at a time on a queue of their own.
class SDURLCacheMQ : public pf::URLCache {
public:
    using Clock = std::function<double()>;  // seconds since 1970

    // `platformKeepsDisk`: the system's own cache already persists, so this
    // one only forwards to memory. Maintenance runs on `maintenanceLoop`.
    SDURLCacheMQ(uint64_t memoryCapacity, uint64_t diskCapacity, const std::string& diskPath,
        pf::RunLoop* maintenanceLoop = nullptr, bool platformKeepsDisk = false);
    ~SDURLCacheMQ() override;

    static std::string defaultCachePath();
    static std::string cacheKeyForURL(const std::string& url);
    static bool isCacheKey(const std::string& name);
    static pf::URLRequest canonicalRequestForRequest(const pf::URLRequest& request);
    static std::optional<double> dateFromHttpDateString(const std::string& text);
    static std::optional<double> expirationDateFromHeaders(const pf::URLResponse& response, long statusCode);
    // Tests move time; an empty clock restores the system clock.
    static void setClock(Clock clock);
    static double now();

    void storeCachedResponse(const pf::CachedURLResponse& response, const pf::URLRequest& request) override;
    std::optional<pf::CachedURLResponse> cachedResponseForRequest(const pf::URLRequest& request) override;
    void removeCachedResponseForRequest(const pf::URLRequest& request) override;
    void removeAllCachedResponses() override;
    uint64_t currentDiskUsage() override;
    bool isFresh(const pf::CachedURLResponse& response) const override;
    bool isCached(const std::string& url);

    void createDiskCachePath();
    void saveCacheInfo();
    void removeCachedResponseForCachedKeys(const std::vector<std::string>& keys);
    void balanceDiskUsage();
    void storeToDisk(const pf::CachedURLResponse& response, const pf::URLRequest& request);
    void periodicMaintenance();

    bool disabled() const { return m_disabled; }
    const std::string& diskCachePath() const { return m_diskCachePath; }
    double minCacheInterval() const { return m_minCacheInterval; }
    void setMinCacheInterval(double seconds) { m_minCacheInterval = seconds; }
    bool ignoreMemoryOnlyStoragePolicy() const { return m_ignoreMemoryOnlyStoragePolicy; }
    void setIgnoreMemoryOnlyStoragePolicy(bool ignore) { m_ignoreMemoryOnlyStoragePolicy = ignore; }
    bool hasMaintenanceTimer() const;
    // Waits for queued disk writes and maintenance.
    void waitForDiskOperations();
    // The index as written: "diskUsage", "accesses", "sizes".
    pf::Value diskCacheInfo();

private:
    struct Index {
        std::map<std::string, double> accesses;
        std::map<std::string, uint64_t> sizes;
        uint64_t usage = 0;
    };

    static std::optional<double> expiration(
        const pf::URLResponse& response, long statusCode, double reference, bool referenceIsResponseDate);
    std::string infoPath() const;
    std::string entryPath(const std::string& key) const;
    Index& index();  // loads it on first use
    static pf::Value infoValue(const Index& index);
    void saveLocked(const Index& index);
    void loadIndex();
    void forget(const std::string& key);  // index lock held
    void queueMaintenance(void (SDURLCacheMQ::*step)());

    bool m_disabled = false;
    std::string m_diskCachePath;
    double m_minCacheInterval = 300;
    bool m_ignoreMemoryOnlyStoragePolicy = true;
    pf::RunLoop* m_maintenanceLoop = nullptr;

    std::recursive_mutex m_indexMutex;  // the index's contents
    std::mutex m_loadMutex;  // loading and dropping it
    Index m_index;
    std::atomic<bool> m_loaded {false};
    bool m_dirty = false;
    std::unique_ptr<pf::Timer> m_timer;
    std::mutex m_operationMutex;
    std::shared_ptr<pf::Operation> m_maintenanceOperation;
    std::unique_ptr<pf::OperationQueue> m_ioQueue;
};
