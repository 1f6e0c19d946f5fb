#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace pf {

// A point in time: seconds since 1970-01-01 UTC.
struct Date {
    double seconds = 0;
    bool operator==(const Date& o) const { return seconds == o.seconds; }
    bool operator!=(const Date& o) const { return !(*this == o); }
};

// The values the clients keep in archives, defaults and notices: null,
// booleans, integers, reals, texts, bytes, dates, arrays and dictionaries.
class Value {
public:
    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };
    using Bytes = std::vector<uint8_t>;
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value>;

    Value() = default;
    Value(bool b) : v_(b) { }
    Value(int i) : v_(int64_t(i)) { }
    Value(int64_t i) : v_(i) { }
    Value(double d) : v_(d) { }
    Value(const char* s) : v_(std::string(s)) { }
    Value(std::string s) : v_(std::move(s)) { }
    Value(Bytes b) : v_(std::move(b)) { }
    Value(Date d) : v_(d) { }
    Value(Array a) : v_(std::move(a)) { }
    Value(Dictionary d) : v_(std::move(d)) { }

    Type type() const { return Type(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isNumber() const;

    // Numbers convert among bool, integer and real; other types give def.
    bool asBool(bool def = false) const;
    int64_t asInt(int64_t def = 0) const;
    double asReal(double def = 0) const;
    // Wrong types give an empty value.
    const std::string& asString() const;
    const Bytes& asData() const;
    Date asDate() const;
    const Array& asArray() const;
    const Dictionary& asDictionary() const;

    // Dictionary member or nullptr.
    const Value* find(const std::string& key) const;
    // Turns a non-dictionary into an empty dictionary first.
    Value& operator[](const std::string& key);
    // Turns a non-array into an empty array first.
    Array& array();

    bool operator==(const Value& o) const { return v_ == o.v_; }
    bool operator!=(const Value& o) const { return !(v_ == o.v_); }

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, Bytes, Date, Array, Dictionary> v_;
};

}  // namespace pf
