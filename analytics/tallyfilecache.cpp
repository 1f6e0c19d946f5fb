/*
 * Stores archived values as files in a "Tally" folder under the platform's caches folder, with one
 * shared instance per process. Saving, reading and removing build the path the same way from name,
 * key and optionally agent version, so a value is found only with the same three. Failures are
 * logged and returned as an empty result or false.
 */
#include "analytics/tallyfilecache.h"

#include <filesystem>
#include <system_error>

#include "analytics/tallyutil.h"
#include "platform/foundation/folders.h"
#include "platform/foundation/keyedarchive.h"

namespace {

// Callers receive a copy of the shared_ptr made under the lock, so dropping the instance does not
// destroy a cache someone is still using.
struct Instance {
    std::mutex mutex;
    std::shared_ptr<TallyFileCache> cache;
};

Instance& single()
{
    static Instance i;
    return i;
}

std::string folderPath()
{
    std::string caches = pf::Folders::caches();
    // Avoids a double slash: "/a/Caches/" and "/a/Caches" both lead to "/a/Caches/Tally".
    if (caches.size() > 1 && caches.back() == '/')
        caches.pop_back();
    return caches + "/Tally";
}

const char* objectText(const pf::Value& v)
{
    return v.isNull() ? "(null)" : v.type() == pf::Value::Type::Dictionary ? "{object}" : "<object>";
}

}  // namespace

std::shared_ptr<TallyFileCache> TallyFileCache::createInstanceWithApiKey(
    const std::string& apiKey, const std::string& agentVersion)
{
    std::lock_guard<std::mutex> lock(single().mutex);
    // The first key and version win; later arguments are ignored until dropInstance is called.
    if (!single().cache)
        single().cache = std::make_shared<TallyFileCache>(apiKey, agentVersion);
    return single().cache;
}

std::shared_ptr<TallyFileCache> TallyFileCache::instance()
{
    std::lock_guard<std::mutex> lock(single().mutex);
    return single().cache;
}

void TallyFileCache::dropInstance()
{
    std::lock_guard<std::mutex> lock(single().mutex);
    single().cache.reset();
}

TallyFileCache::TallyFileCache(const std::string& apiKey, const std::string& agentVersion)
    : apiKey_(apiKey), agentVersion_(agentVersion)
{
}

std::string TallyFileCache::createDirectoryPath() const
{
    const std::string dir = folderPath();
    return pf::Folders::makePath(dir) ? dir : std::string();
}

std::string TallyFileCache::createFilePath(const std::string& name, bool forCurrentAgentVersion) const
{
    // For name "index", key "K" and version "1.0" the file is "tallyCache_index_K_1.0.archive".
    // Without the version the last underscore stays: "tallyCache_index_K_.archive".
    return folderPath() + "/tallyCache_" + name + "_" + apiKey_ + "_" +
        (forCurrentAgentVersion ? agentVersion_ : std::string()) + ".archive";
}

std::string TallyFileCache::safeFilePath(const std::string& name, bool forCurrentAgentVersion) const
{
    const std::string path = createFilePath(name, forCurrentAgentVersion);
    // A '/' in a name, key or version (a damaged index, say) would reach
    // files outside the folder.
    const std::string file = path.substr(folderPath().size() + 1);
    // A NUL is refused as well, since file calls taking C strings would stop there and reach a
    // different file.
    return file.find('/') == std::string::npos && file.find('\0') == std::string::npos ? path : std::string();
}

std::optional<std::string> TallyFileCache::save(
    const pf::Value& object, const std::string& name, bool forCurrentAgentVersion) const
{
    const std::string path = safeFilePath(name, forCurrentAgentVersion);
    // The checks run in this order so that a refused name creates no folder.
    if (path.empty() || createDirectoryPath().empty() || !pf::KeyedArchive::writeFile(path, object)) {
        TallyUtil::log("Tally: object[%s] cannot be saved to disk", objectText(object));
        return std::nullopt;
    }
    TallyUtil::log("Tally: object[%s] saved to disk at path[%s]", objectText(object), path.c_str());
    return path;
}

std::optional<pf::Value> TallyFileCache::get(const std::string& name, bool forCurrentAgentVersion) const
{
    const std::string path = safeFilePath(name, forCurrentAgentVersion);
    pf::Value object;
    // A damaged file reads as none, as a missing one does.
    const bool found = !path.empty() && pf::KeyedArchive::readFile(path, object);
    TallyUtil::log(
        "Tally: object[%s] retrieved from disk at path[%s]", found ? objectText(object) : "(null)", path.c_str());
    if (!found)
        return std::nullopt;
    return object;
}

bool TallyFileCache::remove(const std::string& name, bool forCurrentAgentVersion) const
{
    const std::string path = safeFilePath(name, forCurrentAgentVersion);
    std::error_code ec;
    // False covers a refused name, a missing file and a failed removal alike; a missing file sets
    // no error code.
    const bool removed = !path.empty() && std::filesystem::remove(path, ec) && !ec;
    TallyUtil::log("Tally: object at path[%s] removed from disk successful[%d]", path.c_str(), int(removed));
    return removed;
}

bool TallyFileCache::removeCache() const
{
    const std::string dir = folderPath();
    std::error_code ec;
    // On failure remove_all returns the largest unsigned value, which also passes the test for
    // more than 0, so the error code must be checked too. The whole folder goes, including files
    // of other keys and versions.
    const bool removed = std::filesystem::remove_all(dir, ec) > 0 && !ec;
    TallyUtil::log("Tally: object at path[%s] removed from disk successful[%d]", dir.c_str(), int(removed));
    return removed;
}
