/*
 * Tracks which images lie in the file cache and evicts the least recently used when a new one
 * needs room. index_ maps an image id to its file name, and lru_ lists ids from the least recent
 * at the front to the most recent at the back; save, get and remove keep the two in step. The
 * image data itself stays in the file cache. The mutex covers only the shared instance pointer, so
 * calls on one cache from several threads need their own locking.
 */
#include "analytics/tallyimagecache.h"

#include <algorithm>
#include <mutex>

#include "analytics/tallyutil.h"

namespace {

using T = pf::Value::Type;

const char* const kClassName = "TallyImageCache";

struct Instance {
    std::mutex mutex;
    std::shared_ptr<TallyImageCache> cache;
};

Instance& single()
{
    static Instance i;
    return i;
}

const char* idText(const std::optional<std::string>& id)
{
    return id ? id->c_str() : "(null)";
}

}  // namespace

const char* const TallyImageCache::kArchiveName = "imageCache";

// The archive is looked up through TallyFileCache::instance(), not the argument, which becomes the
// store for later images. With an instance already present, the argument is ignored.
std::shared_ptr<TallyImageCache> TallyImageCache::createInstanceWithFileCache(std::shared_ptr<TallyFileCache> fileCache)
{
    std::lock_guard<std::mutex> lock(single().mutex);
    if (single().cache)
        return single().cache;
    std::shared_ptr<TallyImageCache> cache;
    if (std::shared_ptr<TallyFileCache> files = TallyFileCache::instance()) {
        // false asks for the entry that is not tied to the agent version; the image files are
        // stored and read the same way.
        if (std::optional<pf::Value> archived = files->get(kArchiveName, false))
            cache = decode(*archived);
    }
    // decode builds its cache with a null file cache, so one must be attached before save or get
    // can reach a file.
    if (cache)
        cache->setFileCache(std::move(fileCache));
    else
        cache = std::make_shared<TallyImageCache>(std::move(fileCache));
    single().cache = cache;
    return cache;
}

std::shared_ptr<TallyImageCache> TallyImageCache::recreateInstanceWithFileCache(
    std::shared_ptr<TallyFileCache> fileCache)
{
    // dropInstance and createInstanceWithFileCache each take the mutex themselves; holding it
    // across both would deadlock, as std::mutex is not recursive. Holders of the old shared_ptr
    // keep the old cache.
    dropInstance();
    return createInstanceWithFileCache(std::move(fileCache));
}

std::shared_ptr<TallyImageCache> TallyImageCache::instance()
{
    std::lock_guard<std::mutex> lock(single().mutex);
    return single().cache;
}

void TallyImageCache::dropInstance()
{
    std::lock_guard<std::mutex> lock(single().mutex);
    single().cache.reset();
}

TallyImageCache::TallyImageCache(std::shared_ptr<TallyFileCache> fileCache) : fileCache_(std::move(fileCache)) { }

std::string TallyImageCache::imageIdToFileName(const std::string& imageId)
{
    return "tallyImage" + imageId;
}

void TallyImageCache::save(const std::optional<pf::Value>& image, const std::optional<std::string>& imageId)
{
    TallyUtil::log("Tally: Image cache saving imageId[%s]", idText(imageId));
    if (!image || !imageId || !fileCache_)
        return;
    // Room is made only for an id not yet indexed: at 400 entries a new id evicts the front one,
    // while saving a known id evicts nothing. The cast turns a negative limit into a huge one, -1
    // into 4294967295, so such a limit doesn't force evictions.
    if (index_.count(*imageId) == 0 && index_.size() >= size_t(uint32_t(maxImageCached_)) && !lru_.empty()) {
        const std::string oldest = lru_.front();
        TallyUtil::log("Tally: Image cache full, remove oldest entry[%s]", oldest.c_str());
        remove(oldest);
    }
    const std::string fileName = imageIdToFileName(*imageId);
    // The index changes only after the file is written, so a failed save adds no entry; an entry
    // evicted just above stays gone.
    if (!fileCache_->save(*image, fileName, false))
        return;
    index_[*imageId] = fileName;
    setAsMostRecentlyUsed(imageId);
}

std::optional<pf::Value> TallyImageCache::get(const std::optional<std::string>& imageId)
{
    TallyUtil::log("Tally: Image cache retrieving imageId[%s]", idText(imageId));
    if (!imageId)
        return std::nullopt;
    const auto it = index_.find(*imageId);
    if (it == index_.end())
        return std::nullopt;
    // Touches lru_ alone, so the iterator into index_ stays valid for the read below.
    setAsMostRecentlyUsed(imageId);
    std::optional<pf::Value> image = fileCache_ ? fileCache_->get(it->second, false) : std::nullopt;
    // No image came back, so the entry is dropped from index and order, undoing the step above;
    // the id then no longer counts towards the limit.
    if (!image)
        forget(*imageId);
    return image;
}

// Answers true only if the file cache removed the file. The id leaves the index and the order
// either way.
bool TallyImageCache::remove(const std::optional<std::string>& imageId)
{
    TallyUtil::log("Tally: Image cache removing imageId[%s]", idText(imageId));
    if (!imageId)
        return false;
    bool removed = false;
    const auto it = index_.find(*imageId);
    if (it != index_.end()) {
        removed = fileCache_ && fileCache_->remove(it->second, false);
        index_.erase(it);
    }
    // Runs even for an id missing from the index, because decode does not check that index and
    // order hold the same ids.
    lru_.erase(std::remove(lru_.begin(), lru_.end(), *imageId), lru_.end());
    return removed;
}

void TallyImageCache::forget(const std::string& imageId)
{
    index_.erase(imageId);
    lru_.erase(std::remove(lru_.begin(), lru_.end(), imageId), lru_.end());
}

// Erases every occurrence before appending, so an id stands in the order once: a, b, c becomes b,
// c, a after a is used. The id is not looked up in the index.
void TallyImageCache::setAsMostRecentlyUsed(const std::optional<std::string>& imageId)
{
    if (!imageId)
        return;
    TallyUtil::log("Tally: Image cache setting imageId[%s] as most recently used", imageId->c_str());
    lru_.erase(std::remove(lru_.begin(), lru_.end(), *imageId), lru_.end());
    lru_.push_back(*imageId);
}

std::vector<std::string> TallyImageCache::storedIds() const
{
    std::vector<std::string> ids;
    for (const auto& entry : index_)
        ids.push_back(entry.first);
    return ids;
}

pf::Value TallyImageCache::encode() const
{
    TallyUtil::log("Tally: Encode TallyImageCache");
    pf::Value v;
    // decode refuses a value without this exact marker.
    v["$class"] = kClassName;
    pf::Value& index = v["index"] = pf::Value::Dictionary();
    for (const auto& [id, file] : index_)
        index[id] = file;
    pf::Value& lru = v["lru"];
    // Called even when there are no ids, since decode insists on an array here.
    lru.array();
    for (const std::string& id : lru_)
        lru.array().push_back(id);
    v["maxImageCached"] = maxImageCached_;
    v["cacheUpdateTimestamp"] = cacheUpdateTimestamp_;
    return v;
}

// Accepts all or nothing: a missing key, a wrong type or one bad entry yields nullptr, and
// createInstanceWithFileCache then starts with an empty cache.
std::shared_ptr<TallyImageCache> TallyImageCache::decode(const pf::Value& archived)
{
    const pf::Value* cls = archived.find("$class");
    const pf::Value* index = archived.find("index");
    const pf::Value* lru = archived.find("lru");
    const pf::Value* max = archived.find("maxImageCached");
    const pf::Value* stamp = archived.find("cacheUpdateTimestamp");
    if (!cls || cls->asString() != kClassName || !index || index->type() != T::Dictionary || !lru ||
        lru->type() != T::Array || !max || max->type() != T::Integer || !stamp || stamp->type() != T::Integer)
        return nullptr;
    // Checked before the cast to int32_t below, which would otherwise change the limit silently.
    if (max->asInt() < INT32_MIN || max->asInt() > INT32_MAX)
        return nullptr;
    auto cache = std::make_shared<TallyImageCache>(nullptr);
    for (const auto& [id, file] : index->asDictionary()) {
        // Only names this cache could have written: anything else might
        // point the file cache at another file.
        if (file.type() != T::String || file.asString() != imageIdToFileName(id))
            return nullptr;
        cache->index_[id] = file.asString();
    }
    for (const pf::Value& id : lru->asArray()) {
        if (id.type() != T::String)
            return nullptr;
        cache->lru_.push_back(id.asString());
    }
    cache->maxImageCached_ = int32_t(max->asInt());
    cache->cacheUpdateTimestamp_ = stamp->asInt();
    return cache;
}
