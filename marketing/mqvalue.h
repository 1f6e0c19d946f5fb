#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MQMember;

// The client's one value type: what JSON answers decode to, what query
// dictionaries and stored records are built of. Objects keep their members
// in insertion order; setting an existing key replaces its value in place.
class MQValue {
public:
    enum class Type { Null, Bool, Integer, Decimal, String, Array, Object };
    using Array = std::vector<MQValue>;
    using Object = std::vector<MQMember>;

    MQValue();
    MQValue(const char* text);
    MQValue(std::string text);

    static MQValue null();
    static MQValue boolean(bool value);
    static MQValue integer(int64_t value);
    static MQValue decimal(double value);
    // A decimal read from text: `text` is its canonical form, `value` its double.
    static MQValue decimal(std::string text, double value);
    static MQValue string(std::string text);
    static MQValue array(Array items = Array());
    static MQValue object();

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    bool isBool() const { return m_type == Type::Bool; }
    bool isInteger() const { return m_type == Type::Integer; }
    bool isDecimal() const { return m_type == Type::Decimal; }
    bool isNumber() const;
    bool isString() const { return m_type == Type::String; }
    bool isArray() const { return m_type == Type::Array; }
    bool isObject() const { return m_type == Type::Object; }

    bool boolValue() const;
    int64_t integerValue() const;
    double doubleValue() const;
    // Text of strings and of decimals read from text; empty otherwise.
    const std::string& text() const { return m_text; }

    const Array& items() const { return m_items; }
    void append(MQValue value);

    const Object& members() const;
    const MQValue* find(const std::string& key) const;
    MQValue* find(const std::string& key);
    void set(const std::string& key, MQValue value);
    bool remove(const std::string& key);

    // Elements of an array or members of an object.
    size_t count() const;

    // Plain text of a value as it goes into a query: strings as they are,
    // booleans "1"/"0", numbers in decimal, null "<null>", containers as JSON.
    std::string description() const;

    bool operator==(const MQValue& other) const;
    bool operator!=(const MQValue& other) const { return !(*this == other); }

private:
    Type m_type;
    bool m_bool;
    int64_t m_integer;
    double m_double;
    std::string m_text;
    Array m_items;
    std::vector<MQMember> m_members;
};

struct MQMember {
    std::string key;
    MQValue value;
};
