#pragma once

#include "marketing/mqvalue.h"
#include "marketing/vxjsonbasemq.h"

#include <optional>
#include <string>

// Writes objects and arrays as JSON text, optionally with sorted keys and
// two-space indentation.
class VXJsonWriterMQ : public VXJsonBaseMQ {
public:
    std::optional<std::string> stringWithObject(const MQValue& value);
    // As above; on failure `error`, when given, receives the last error.
    std::optional<std::string> stringWithObject(const MQValue& value, MQError* error);

    bool sortKeys() const { return m_sortKeys; }
    void setSortKeys(bool sortKeys) { m_sortKeys = sortKeys; }
    bool humanReadable() const { return m_humanReadable; }
    void setHumanReadable(bool humanReadable) { m_humanReadable = humanReadable; }

private:
    bool appendValue(const MQValue& value, std::string& out);
    bool appendNumber(const MQValue& value, std::string& out);
    bool appendArray(const MQValue& value, std::string& out);
    bool appendDictionary(const MQValue& value, std::string& out);
    void appendString(const std::string& text, std::string& out) const;
    void indent(std::string& out) const;

    bool m_sortKeys = false;
    bool m_humanReadable = false;
};
