#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

// Archived objects kept as one file per name in the caches folder. Every file
// name carries the API key, and version-specific ones the agent version, so
// another key's or another agent's entries are never read.
class TallyFileCache {
public:
    // The process's one cache, made by the first call; later calls answer it
    // and ignore their arguments.
    static std::shared_ptr<TallyFileCache> createInstanceWithApiKey(
        const std::string& apiKey, const std::string& agentVersion);
    static std::shared_ptr<TallyFileCache> instance();
    // Forgets the instance, as a new process would start without one.
    static void dropInstance();

    TallyFileCache(const std::string& apiKey, const std::string& agentVersion);

    // The folder, made with its parents when missing; "" when it cannot be made.
    std::string createDirectoryPath() const;
    std::string createFilePath(const std::string& name, bool forCurrentAgentVersion) const;

    // The path written, or nullopt when the object could not be archived.
    std::optional<std::string> save(
        const pf::Value& object, const std::string& name, bool forCurrentAgentVersion = true) const;
    std::optional<pf::Value> get(const std::string& name, bool forCurrentAgentVersion = true) const;
    bool remove(const std::string& name, bool forCurrentAgentVersion = true) const;
    bool removeCache() const;

    const std::string& apiKey() const { return apiKey_; }
    void setApiKey(const std::string& key) { apiKey_ = key; }
    const std::string& agentVersion() const { return agentVersion_; }
    void setAgentVersion(const std::string& version) { agentVersion_ = version; }

private:
    // The path for a name, or "" when key, name or version would lead it
    // out of the folder.
    std::string safeFilePath(const std::string& name, bool forCurrentAgentVersion) const;

    std::string apiKey_;
    std::string agentVersion_;
};
