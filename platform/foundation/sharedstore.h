#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// A small named store that several parts of the program (and, for
// persistent stores, later runs) share: typed items of bytes, one of them
// the store's text. Persistent stores live as archives under
// "shared/<name>.store" in the documents folder; the others only in memory
// for the process. Safe from any thread.
class SharedStore {
public:
    using Bytes = std::vector<uint8_t>;
    static const char* const kTextType;  // "public.text"

    // The store by name, or nullptr when there is none.
    static std::shared_ptr<SharedStore> find(const std::string& name);
    // The store by name, made (not persistent, empty) when absent.
    static std::shared_ptr<SharedStore> open(const std::string& name);
    // Removes the store from memory and from disk.
    static void remove(const std::string& name);
    // Forgets every store held in memory (tests change the documents folder).
    static void resetAll();

    explicit SharedStore(std::string name);

    const std::string& name() const { return name_; }
    bool persistent() const;
    void setPersistent(bool persistent);  // true writes the file at once

    std::optional<Bytes> data(const std::string& type) const;
    // Replaces every item of the store by this one.
    void setData(const std::string& type, const Bytes& bytes);
    std::optional<std::string> text() const;
    void setText(const std::string& text);

private:
    static std::string filePath(const std::string& name);
    bool load();
    void save() const;  // caller holds mutex_

    std::string name_;
    mutable std::mutex mutex_;
    bool persistent_ = false;
    std::vector<std::pair<std::string, Bytes>> items_;
};

}  // namespace pf
