#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace pf {

// The application's user defaults: named values kept in one archive file
// ("defaults.archive" in the documents folder). Changes stay in memory until
// synchronize(). Safe from any thread.
class UserDefaults {
public:
    explicit UserDefaults(std::string path);

    // The shared instance over the documents folder, read on first use.
    static UserDefaults& standard();
    // Drops the shared instance so the next standard() re-reads the
    // documents folder (tests point ZARVO2_HOME elsewhere per case).
    static void resetStandard();

    std::optional<Value> object(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;  // "" when absent or not a text
    void setObject(const std::string& key, const Value& value);
    void removeObject(const std::string& key);

    bool synchronize();  // writes the file; false when it cannot
    const std::string& path() const { return path_; }

private:
    std::string path_;
    mutable std::mutex mutex_;
    Value::Dictionary values_;
};

}  // namespace pf
