/*
 * Keeps fetched responses in memory by URL and serves synchronous loads from them or from the
 * network. A list holds the entries, most recently used in front, and an index maps each URL to
 * its list node; both change together under the cache's mutex, along with the running byte total.
 * The process-wide shared cache has a separate mutex, held only while its pointer is copied or
 * replaced.
 */
#include "platform/net/urlcache.h"

#include "platform/net/curltransfer.h"

namespace pf {

namespace {

std::mutex& sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<URLCache>& sharedCache()
{
    static std::shared_ptr<URLCache> cache;
    return cache;
}

// The same sum is added on storing and subtracted on removal, so a stored response must not change
// in between or the total drifts.
uint64_t costOf(const CachedURLResponse& response)
{
    return response.data.size() + response.response.url.size();
}

}  // namespace

URLCache::URLCache(uint64_t memoryCapacity, uint64_t diskCapacity)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity)
{
}

URLCache::~URLCache() = default;

std::shared_ptr<URLCache> URLCache::shared()
{
    std::lock_guard<std::mutex> lock(sharedMutex());
    return sharedCache();
}

void URLCache::setShared(std::shared_ptr<URLCache> cache)
{
    std::lock_guard<std::mutex> lock(sharedMutex());
    sharedCache() = std::move(cache);
}

void URLCache::storeCachedResponse(const CachedURLResponse& response, const URLRequest& request)
{
    if (response.storagePolicy == CachedURLResponse::kNotAllowed)
        return;
    const uint64_t cost = costOf(response);
    std::lock_guard<std::mutex> lock(mutex_);
    // The old entry goes first, even when the new response then proves too large to keep.
    auto found = index_.find(request.url);
    if (found != index_.end()) {
        memoryUsage_ -= costOf(found->second->response);
        entries_.erase(found->second);
        index_.erase(found);
    }
    if (cost > memoryCapacity_)
        return;
    // With a capacity of 100 and a cost of 30, old entries are dropped until at most 70 is in use.
    // The check above keeps the unsigned subtraction from wrapping.
    evictMemoryTo(memoryCapacity_ - cost);
    entries_.push_front(Entry {request.url, response});
    index_[request.url] = entries_.begin();
    memoryUsage_ += cost;
}

std::optional<CachedURLResponse> URLCache::cachedResponseForRequest(const URLRequest& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = index_.find(request.url);
    if (found == index_.end())
        return std::nullopt;
    // splice moves the node without invalidating iterators, so the index needs no update.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->response;
}

void URLCache::removeCachedResponseForRequest(const URLRequest& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = index_.find(request.url);
    if (found == index_.end())
        return;
    memoryUsage_ -= costOf(found->second->response);
    entries_.erase(found->second);
    index_.erase(found);
}

void URLCache::removeAllCachedResponses()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    index_.clear();
    memoryUsage_ = 0;
}

uint64_t URLCache::currentMemoryUsage() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return memoryUsage_;
}

// Drops entries from the back, the least recently used, until the total is within limit. The
// caller must already hold mutex_.
void URLCache::evictMemoryTo(uint64_t limit)
{
    while (memoryUsage_ > limit && !entries_.empty()) {
        memoryUsage_ -= costOf(entries_.back().response);
        // The key lives in the entry, so the index is updated before pop_back destroys it.
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
}

bool URLCache::loadSynchronously(const URLRequest& request, URLResponse& response, std::string& body, URLError& error,
    const std::atomic<bool>* cancelled)
{
    // This reference keeps the cache alive if setShared replaces it during the transfer.
    std::shared_ptr<URLCache> cache = shared();
    if (cache && request.cachePolicy != URLRequest::CachePolicy::ReloadIgnoringCache) {
        std::optional<CachedURLResponse> cached = cache->cachedResponseForRequest(request);
        if (cached &&
            (request.cachePolicy == URLRequest::CachePolicy::ReturnCacheElseLoad || cache->isFresh(*cached))) {
            response = cached->response;
            body = cached->data;
            return true;
        }
    }
    CurlTransfer::Result result = CurlTransfer::perform(request, cancelled);
    if (!result.ok) {
        error = result.error;
        return false;
    }
    response = result.response;
    body = result.body;
    if (cache) {
        CachedURLResponse fetched;
        fetched.response = result.response;
        fetched.data = std::move(result.body);
        cache->storeCachedResponse(fetched, request);
    }
    return true;
}

}  // namespace pf
