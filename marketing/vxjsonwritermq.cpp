/*
 * Turns an MQValue tree into JSON text by recursive descent, appending to one string passed down
 * by reference. stringWithObject clears the error trace and the depth, then calls appendValue,
 * which picks a routine by type; the array and object routines call it back for their children. A
 * false result travels up the same path and the partial text is dropped.
 */
#include "marketing/vxjsonwritermq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::optional<std::string> VXJsonWriterMQ::stringWithObject(const MQValue& value)
{
    clearErrorTrace();
    if (value.isArray() || value.isObject()) {
        // A failed run returns out of open containers without leaveNesting, so a reused writer
        // must start from a fresh depth.
        resetDepth();
        std::string out;
        out.reserve(128);
        if (appendValue(value, out))
            return out;
    }
    // Reached by a scalar at the top and also by a failure deeper down, where this error joins
    // those already recorded.
    addErrorWithCode(4, "Not valid type for JSON");
    return std::nullopt;
}

std::optional<std::string> VXJsonWriterMQ::stringWithObject(const MQValue& value, MQError* error)
{
    std::optional<std::string> text = stringWithObject(value);
    if (!text && error)
        *error = lastError();
    return text;
}

bool VXJsonWriterMQ::appendValue(const MQValue& value, std::string& out)
{
    switch (value.type()) {
    case MQValue::Type::Object: return appendDictionary(value, out);
    case MQValue::Type::Array: return appendArray(value, out);
    case MQValue::Type::String: appendString(value.text(), out); return true;
    case MQValue::Type::Null: out += "null"; return true;
    case MQValue::Type::Bool: out += value.boolValue() ? "true" : "false"; return true;
    case MQValue::Type::Integer:
    case MQValue::Type::Decimal: return appendNumber(value, out);
    }
    return false;
}

bool VXJsonWriterMQ::appendNumber(const MQValue& value, std::string& out)
{
    // JSON has no spelling for NaN or infinity, so both are refused before any text is appended.
    if (value.isDecimal()) {
        const double d = value.doubleValue();
        if (std::isnan(d)) {
            addErrorWithCode(1, "NaN is not a valid number in JSON");
            return false;
        }
        if (std::isinf(d)) {
            addErrorWithCode(1, "Infinity is not a valid number in JSON");
            return false;
        }
    }
    out += value.description();
    return true;
}

bool VXJsonWriterMQ::appendArray(const MQValue& value, std::string& out)
{
    if (!enterNesting())
        return false;
    out += '[';
    bool first = true;
    for (const MQValue& element : value.items()) {
        if (!first)
            out += ',';
        first = false;
        if (m_humanReadable)
            indent(out);
        if (!appendValue(element, out))
            return false;
    }
    // Leaving first puts the closing bracket one level further out than the elements. An empty
    // array stays "[]" even in readable form, because first is still true.
    leaveNesting();
    if (m_humanReadable && !first)
        indent(out);
    out += ']';
    return true;
}

bool VXJsonWriterMQ::appendDictionary(const MQValue& value, std::string& out)
{
    if (!enterNesting())
        return false;
    out += '{';
    std::vector<const MQMember*> members;
    for (const MQMember& member : value.members())
        members.push_back(&member);
    // Sorting pointers leaves the value's own order alone. Duplicate keys keep their relative
    // order, and all of them are written.
    if (m_sortKeys)
        std::stable_sort(
            members.begin(), members.end(), [](const MQMember* a, const MQMember* b) { return a->key < b->key; });
    bool first = true;
    for (const MQMember* member : members) {
        if (!first)
            out += ',';
        first = false;
        if (m_humanReadable)
            indent(out);
        appendString(member->key, out);
        out += m_humanReadable ? " : " : ":";
        if (!appendValue(member->value, out)) {
            // Each enclosing object adds its key on the way out: for {"a":{"b":NaN}} the trace
            // gets the number error, then key b, then key a.
            addErrorWithCode(1, "Unsupported value for key " + member->key + " in object");
            return false;
        }
    }
    leaveNesting();
    if (m_humanReadable && !first)
        indent(out);
    out += '}';
    return true;
}

void VXJsonWriterMQ::appendString(const std::string& text, std::string& out) const
{
    out += '"';
    for (const char ch : text) {
        switch (ch) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (static_cast<unsigned char>(ch) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(ch));
                out += escape;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void VXJsonWriterMQ::indent(std::string& out) const
{
    out += '\n';
    out.append(2 * static_cast<size_t>(depth()), ' ');
}
