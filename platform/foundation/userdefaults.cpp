/*
 * Holds named values in a dictionary that is read from an archive in the constructor and written
 * back by synchronize(). Each instance guards its values with its own mutex, while a separate one
 * guards creating and dropping the shared instance.
 */
#include "platform/foundation/userdefaults.h"

#include <memory>

#include "platform/foundation/folders.h"
#include "platform/foundation/keyedarchive.h"

namespace pf {

namespace {

std::mutex& standardMutex()
{
    static std::mutex m;
    return m;
}

std::unique_ptr<UserDefaults>& standardInstance()
{
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

}  // namespace

UserDefaults::UserDefaults(std::string path) : path_(std::move(path))
{
    Value root;
    // Without a readable file the defaults start empty; a root that is not a dictionary gives the
    // same result.
    if (KeyedArchive::readFile(path_, root))
        values_ = root.asDictionary();
}

UserDefaults& UserDefaults::standard()
{
    std::lock_guard<std::mutex> lock(standardMutex());
    auto& instance = standardInstance();
    if (!instance)
        instance = std::make_unique<UserDefaults>(Folders::documents() + "defaults.archive");
    return *instance;
}

void UserDefaults::resetStandard()
{
    std::lock_guard<std::mutex> lock(standardMutex());
    // References obtained from standard() must not be used after this, and changes not yet
    // synchronized are lost.
    standardInstance().reset();
}

std::optional<Value> UserDefaults::object(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    // Returned as a copy, so the caller can use it after the lock is released.
    return it->second;
}

std::string UserDefaults::stringForKey(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second.asString();
}

void UserDefaults::setObject(const std::string& key, const Value& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_[key] = value;
}

void UserDefaults::removeObject(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_.erase(key);
}

bool UserDefaults::synchronize()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The whole dictionary is written each time, not only the changed keys.
    return KeyedArchive::writeFile(path_, Value(values_));
}

}  // namespace pf
