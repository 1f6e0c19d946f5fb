/*
 * Implements the checked reads and the converting writes of a variant value. Const accessors never
 * change the value: a wrong type yields the default, an empty value or nullptr. The mutable
 * operator[] and array() instead replace a wrong type with an empty container.
 */
#include "platform/foundation/value.h"

#include <cmath>
#include <cstdint>

namespace pf {

bool Value::isNumber() const
{
    // type() is the variant's index, so Type and the variant's alternatives must keep the same
    // order.
    const Type t = type();
    return t == Type::Bool || t == Type::Integer || t == Type::Real;
}

bool Value::asBool(bool def) const
{
    // Goes through the real value, so 0.5 is true although asInt() gives 0 for it.
    return isNumber() ? asReal() != 0 : def;
}

int64_t Value::asInt(int64_t def) const
{
    if (auto b = std::get_if<bool>(&v_))
        return *b ? 1 : 0;
    if (auto i = std::get_if<int64_t>(&v_))
        return *i;
    if (auto d = std::get_if<double>(&v_)) {
        // Reals come from files too: out-of-range ones saturate rather than
        // converting undefined.
        if (std::isnan(*d))
            return 0;
        // The bound is 2^63, as INT64_MAX has no exact double. A stored 1e19 gives INT64_MAX.
        if (*d >= 9223372036854775808.0)
            return INT64_MAX;
        if (*d <= -9223372036854775808.0)
            return INT64_MIN;
        // Truncates toward zero: -2.7 gives -2.
        return int64_t(*d);
    }
    return def;
}

double Value::asReal(double def) const
{
    if (auto d = std::get_if<double>(&v_))
        return *d;
    return isNumber() ? double(asInt()) : def;
}

const std::string& Value::asString() const
{
    // Static, so the returned reference stays valid after the call.
    static const std::string empty;
    auto s = std::get_if<std::string>(&v_);
    return s ? *s : empty;
}

const Value::Bytes& Value::asData() const
{
    static const Bytes empty;
    auto b = std::get_if<Bytes>(&v_);
    return b ? *b : empty;
}

Date Value::asDate() const
{
    auto d = std::get_if<Date>(&v_);
    return d ? *d : Date();
}

const Value::Array& Value::asArray() const
{
    static const Array empty;
    auto a = std::get_if<Array>(&v_);
    return a ? *a : empty;
}

const Value::Dictionary& Value::asDictionary() const
{
    static const Dictionary empty;
    auto d = std::get_if<Dictionary>(&v_);
    return d ? *d : empty;
}

const Value* Value::find(const std::string& key) const
{
    auto d = std::get_if<Dictionary>(&v_);
    if (!d)
        return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

Value& Value::operator[](const std::string& key)
{
    // Whatever the value held before is discarded here. A missing key is then added as null.
    if (!std::holds_alternative<Dictionary>(v_))
        v_ = Dictionary();
    return std::get<Dictionary>(v_)[key];
}

Value::Array& Value::array()
{
    if (!std::holds_alternative<Array>(v_))
        v_ = Array();
    return std::get<Array>(v_);
}

}  // namespace pf
