/*
 * Keeps one shared object per store name in a process-wide registry and mirrors persistent stores
 * to archive files. find() looks in the registry first and then tries the file; open() falls back
 * to a new empty store in memory. The registry has its own mutex, while each store's mutex_ guards
 * its items and persistent flag. Once a store is persistent, each setData() rewrites its file.
 */
#include "platform/foundation/sharedstore.h"

#include <cstdio>
#include <map>

#include "platform/foundation/folders.h"
#include "platform/foundation/keyedarchive.h"

namespace pf {

const char* const SharedStore::kTextType = "public.text";

namespace {

std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

std::map<std::string, std::shared_ptr<SharedStore>>& registry()
{
    static std::map<std::string, std::shared_ptr<SharedStore>> stores;
    return stores;
}

// Store names become file names: keep them to a safe alphabet.
std::string fileName(const std::string& name)
{
    // Other bytes become % and two hex digits, so "a/b" gives "a%2Fb". The % itself is escaped
    // too, which keeps different names from sharing a file.
    std::string out;
    for (unsigned char c : name) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-' || c == '_';
        if (safe) {
            out += char(c);
        } else {
            // Room for the %, two digits and the terminating null.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

SharedStore::SharedStore(std::string name) : name_(std::move(name)) { }

std::string SharedStore::filePath(const std::string& name)
{
    return Folders::documents() + "shared/" + fileName(name) + ".store";
}

std::shared_ptr<SharedStore> SharedStore::find(const std::string& name)
{
    // Held through the load, so two threads asking for the same name cannot each build a store
    // from the file.
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(name);
    if (it != registry().end())
        return it->second;
    auto store = std::make_shared<SharedStore>(name);
    // load() runs without the store's mutex_, which is fine only because no other thread can reach
    // the store before it is registered.
    if (!store->load())
        return nullptr;
    registry()[name] = store;
    return store;
}

std::shared_ptr<SharedStore> SharedStore::open(const std::string& name)
{
    // Must come before the lock below: find() takes the same non-recursive mutex.
    if (auto store = find(name))
        return store;
    std::lock_guard<std::mutex> lock(registryMutex());
    // Looked up again because another thread may have registered the name since find() returned;
    // its store is then kept.
    auto& slot = registry()[name];
    if (!slot)
        slot = std::make_shared<SharedStore>(name);
    return slot;
}

void SharedStore::remove(const std::string& name)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    // Callers that still hold the shared_ptr keep their object; it is just no longer found by
    // name.
    registry().erase(name);
    std::remove(filePath(name).c_str());
}

void SharedStore::resetAll()
{
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().clear();
}

bool SharedStore::load()
{
    Value root;
    if (!KeyedArchive::readFile(filePath(name_), root))
        return false;
    const Value* items = root.find("items");
    // The archive carries the store's own name, and a file whose name does not match counts as no
    // store.
    if (!items || root.find("name") == nullptr || root.find("name")->asString() != name_)
        return false;
    for (const auto& [type, bytes] : items->asDictionary())
        items_.emplace_back(type, bytes.asData());
    // A store that came from disk stays persistent, so later changes go back to its file.
    persistent_ = true;
    return true;
}

void SharedStore::save() const
{
    if (!persistent_)
        return;
    Value root;
    root["name"] = name_;
    Value& items = root["items"];
    items = Value::Dictionary();
    for (const auto& [type, bytes] : items_)
        items[type] = bytes;
    Folders::makePath(Folders::documents() + "shared/");
    KeyedArchive::writeFile(filePath(name_), root);
}

bool SharedStore::persistent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return persistent_;
}

void SharedStore::setPersistent(bool persistent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (persistent_ == persistent)
        return;
    // Set before save(), which returns early while the flag is false. Turning it off deletes the
    // file but leaves the items in memory.
    persistent_ = persistent;
    if (persistent)
        save();
    else
        std::remove(filePath(name_).c_str());
}

std::optional<SharedStore::Bytes> SharedStore::data(const std::string& type) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [t, bytes] : items_)
        if (t == type)
            return bytes;
    return std::nullopt;
}

void SharedStore::setData(const std::string& type, const Bytes& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Like a pasteboard, setting an item replaces the store's contents.
    items_.clear();
    items_.emplace_back(type, bytes);
    save();
}

std::optional<std::string> SharedStore::text() const
{
    auto bytes = data(kTextType);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

void SharedStore::setText(const std::string& text)
{
    setData(kTextType, Bytes(text.begin(), text.end()));
}

}  // namespace pf
