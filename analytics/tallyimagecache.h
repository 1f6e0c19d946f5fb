#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/tallyfilecache.h"
#include "platform/foundation/value.h"

// Up to a fixed number of images kept in the file cache, evicting the least
// recently used first. The index and the order live in memory; an archived
// image cache found in the file cache at creation is taken over.
class TallyImageCache {
public:
    static const int32_t kDefaultMaxImageCached = 400;
    static const char* const kArchiveName;  // "imageCache"

    static std::shared_ptr<TallyImageCache> createInstanceWithFileCache(std::shared_ptr<TallyFileCache> fileCache);
    static std::shared_ptr<TallyImageCache> recreateInstanceWithFileCache(std::shared_ptr<TallyFileCache> fileCache);
    static std::shared_ptr<TallyImageCache> instance();
    // Forgets the instance, as a new process would start without one.
    static void dropInstance();

    explicit TallyImageCache(std::shared_ptr<TallyFileCache> fileCache);

    void save(const std::optional<pf::Value>& image, const std::optional<std::string>& imageId);
    std::optional<pf::Value> get(const std::optional<std::string>& imageId);
    bool remove(const std::optional<std::string>& imageId);
    void setAsMostRecentlyUsed(const std::optional<std::string>& imageId);
    std::vector<std::string> storedIds() const;
    static std::string imageIdToFileName(const std::string& imageId);

    pf::Value encode() const;
    // nullptr when the value is no intact archived image cache.
    static std::shared_ptr<TallyImageCache> decode(const pf::Value& archived);

    const std::shared_ptr<TallyFileCache>& fileCache() const { return fileCache_; }
    void setFileCache(std::shared_ptr<TallyFileCache> cache) { fileCache_ = std::move(cache); }
    int64_t cacheUpdateTimestamp() const { return cacheUpdateTimestamp_; }
    void setCacheUpdateTimestamp(int64_t t) { cacheUpdateTimestamp_ = t; }
    int32_t maxImageCached() const { return maxImageCached_; }
    const std::vector<std::string>& lru() const { return lru_; }

private:
    void forget(const std::string& imageId);

    std::shared_ptr<TallyFileCache> fileCache_;
    std::map<std::string, std::string> index_;
    int32_t maxImageCached_ = kDefaultMaxImageCached;
    std::vector<std::string> lru_;
    int64_t cacheUpdateTimestamp_ = 0;
};
