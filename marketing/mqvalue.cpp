/*
 * Implements a tagged value: m_type says which of the fields counts, and the factories start from
 * a null value and fill what their type needs. Readers convert leniently, giving false, 0 or 0.0
 * for types that hold no number, and set and append ignore values of the wrong type. description
 * turns a value into text, handing containers to VXJsonWriterMQ.
 */
#include "marketing/mqvalue.h"

#include "marketing/vxjsonwritermq.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

MQValue::MQValue() : m_type(Type::Null), m_bool(false), m_integer(0), m_double(0.0) { }

// A null pointer becomes an empty string, since std::string cannot be built from one.
MQValue::MQValue(const char* text) : MQValue(std::string(text ? text : "")) { }

MQValue::MQValue(std::string text) : MQValue()
{
    m_type = Type::String;
    m_text = std::move(text);
}

MQValue MQValue::null()
{
    return MQValue();
}

MQValue MQValue::boolean(bool value)
{
    MQValue v;
    v.m_type = Type::Bool;
    v.m_bool = value;
    return v;
}

MQValue MQValue::integer(int64_t value)
{
    MQValue v;
    v.m_type = Type::Integer;
    v.m_integer = value;
    return v;
}

MQValue MQValue::decimal(double value)
{
    MQValue v;
    v.m_type = Type::Decimal;
    v.m_double = value;
    return v;
}

MQValue MQValue::decimal(std::string text, double value)
{
    // The text is kept beside the double so that description returns it unchanged instead of
    // formatting the number.
    MQValue v = decimal(value);
    v.m_text = std::move(text);
    return v;
}

MQValue MQValue::string(std::string text)
{
    return MQValue(std::move(text));
}

MQValue MQValue::array(Array items)
{
    MQValue v;
    v.m_type = Type::Array;
    v.m_items = std::move(items);
    return v;
}

MQValue MQValue::object()
{
    MQValue v;
    v.m_type = Type::Object;
    return v;
}

// Booleans count as numbers, matching the 1 and 0 that the numeric readers give for them.
bool MQValue::isNumber() const
{
    return m_type == Type::Bool || m_type == Type::Integer || m_type == Type::Decimal;
}

bool MQValue::boolValue() const
{
    switch (m_type) {
    case Type::Bool: return m_bool;
    case Type::Integer: return m_integer != 0;
    case Type::Decimal: return m_double != 0.0;
    default: return false;
    }
}

int64_t MQValue::integerValue() const
{
    switch (m_type) {
    case Type::Bool: return m_bool ? 1 : 0;
    case Type::Integer: return m_integer;
    case Type::Decimal:
        // Casting a double outside the int64_t range is undefined, so NaN, infinities and
        // magnitudes from 9.2e18 up give 0; others lose their fraction, -2.7 becoming -2.
        return std::isfinite(m_double) && std::fabs(m_double) < 9.2e18 ? static_cast<int64_t>(m_double) : 0;
    default: return 0;
    }
}

double MQValue::doubleValue() const
{
    switch (m_type) {
    case Type::Bool: return m_bool ? 1.0 : 0.0;
    case Type::Integer: return static_cast<double>(m_integer);
    case Type::Decimal: return m_double;
    default: return 0.0;
    }
}

void MQValue::append(MQValue value)
{
    if (m_type == Type::Array)
        m_items.push_back(std::move(value));
}

const MQValue::Object& MQValue::members() const
{
    return m_members;
}

// Members are searched in order, and a value that is not an object has none, so the answer is then
// nullptr. The pointer goes stale once a member is added or removed.
const MQValue* MQValue::find(const std::string& key) const
{
    for (const MQMember& m : m_members)
        if (m.key == key)
            return &m.value;
    return nullptr;
}

MQValue* MQValue::find(const std::string& key)
{
    for (MQMember& m : m_members)
        if (m.key == key)
            return &m.value;
    return nullptr;
}

void MQValue::set(const std::string& key, MQValue value)
{
    if (m_type != Type::Object)
        return;
    if (MQValue* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    m_members.push_back(MQMember {key, std::move(value)});
}

bool MQValue::remove(const std::string& key)
{
    for (auto it = m_members.begin(); it != m_members.end(); ++it) {
        if (it->key == key) {
            m_members.erase(it);
            return true;
        }
    }
    return false;
}

size_t MQValue::count() const
{
    if (m_type == Type::Array)
        return m_items.size();
    if (m_type == Type::Object)
        return m_members.size();
    return 0;
}

// For 1/3, 15 digits read back as a different double and 16 match, so the loop stops there. NaN
// never equals itself and ends with the 17-digit precision.
static std::string formatDouble(double value)
{
    char buffer[40];
    // Shortest form that reads back as the same double.
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value)
            break;
    }
    return buffer;
}

std::string MQValue::description() const
{
    switch (m_type) {
    case Type::Null: return "<null>";
    case Type::Bool: return m_bool ? "1" : "0";
    case Type::Integer: return std::to_string(m_integer);
    case Type::Decimal: return m_text.empty() ? formatDouble(m_double) : m_text;
    case Type::String: return m_text;
    case Type::Array:
    case Type::Object: {
        VXJsonWriterMQ writer;
        // A container the writer gives nothing for becomes empty text.
        return writer.stringWithObject(*this).value_or(std::string());
    }
    }
    return std::string();
}

// No conversion across types: integer 1 differs from boolean true. Objects must hold equal members
// in the same order, and a decimal read from text differs from an equal double without text.
bool MQValue::operator==(const MQValue& other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::Null: return true;
    case Type::Bool: return m_bool == other.m_bool;
    case Type::Integer: return m_integer == other.m_integer;
    case Type::Decimal: return m_double == other.m_double && m_text == other.m_text;
    case Type::String: return m_text == other.m_text;
    case Type::Array: return m_items == other.m_items;
    case Type::Object:
        if (m_members.size() != other.m_members.size())
            return false;
        for (size_t i = 0; i < m_members.size(); ++i)
            if (m_members[i].key != other.m_members[i].key || m_members[i].value != other.m_members[i].value)
                return false;
        return true;
    }
    return false;
}
