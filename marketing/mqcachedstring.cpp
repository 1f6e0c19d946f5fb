/*
 * Guards one optional string with a mutex; value() returns a copy, so readers hold no reference
 * after unlocking.
 */
#include "marketing/mqcachedstring.h"

std::optional<std::string> MQCachedString::value() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_value;
}

void MQCachedString::set(const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_value = value;
}

void MQCachedString::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_value.reset();
}
