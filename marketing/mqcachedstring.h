#pragma once

#include <mutex>
#include <optional>
#include <string>

// A process-wide value computed once and kept until cleared.
class MQCachedString {
public:
    std::optional<std::string> value() const;
    void set(const std::string& value);
    void clear();

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_value;
};
