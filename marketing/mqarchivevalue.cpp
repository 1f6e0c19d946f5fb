/*
 * Converts the client's JSON values to the platform's archive values and back, recursing through
 * arrays and dictionaries. Writing has a counterpart for each listed JSON kind, while reading can
 * meet archive kinds that JSON lacks and then returns nothing for the whole tree.
 */
#include "marketing/mqarchivevalue.h"

pf::Value MQArchiveValueFromValue(const MQValue& value)
{
    switch (value.type()) {
    case MQValue::Type::Null: return pf::Value();
    case MQValue::Type::Bool: return pf::Value(value.boolValue());
    case MQValue::Type::Integer: return pf::Value(value.integerValue());
    case MQValue::Type::Decimal: return pf::Value(value.doubleValue());
    case MQValue::Type::String: return pf::Value(value.text());
    case MQValue::Type::Array: {
        pf::Value::Array items;
        for (const MQValue& item : value.items())
            items.push_back(MQArchiveValueFromValue(item));
        return pf::Value(std::move(items));
    }
    case MQValue::Type::Object: {
        // Members are stored by key, so a repeated key would keep its last value.
        pf::Value::Dictionary members;
        for (const MQMember& member : value.members())
            members[member.key] = MQArchiveValueFromValue(member.value);
        return pf::Value(std::move(members));
    }
    }
    // Reached only if the type is none of the kinds listed above.
    return pf::Value();
}

std::optional<MQValue> MQValueFromArchiveValue(const pf::Value& value)
{
    switch (value.type()) {
    // An archived null is a successful result holding null; nothing is reserved for failure.
    case pf::Value::Type::Null: return MQValue::null();
    case pf::Value::Type::Bool: return MQValue::boolean(value.asBool());
    case pf::Value::Type::Integer: return MQValue::integer(value.asInt());
    case pf::Value::Type::Real: return MQValue::decimal(value.asReal());
    case pf::Value::Type::String: return MQValue(value.asString());
    case pf::Value::Type::Array: {
        MQValue items = MQValue::array();
        for (const pf::Value& item : value.asArray()) {
            std::optional<MQValue> converted = MQValueFromArchiveValue(item);
            // One bad item fails the whole array: [1, date] gives nothing, not [1], so a caller
            // does not mistake a partial answer for a full one.
            if (!converted)
                return std::nullopt;
            items.append(std::move(*converted));
        }
        return items;
    }
    case pf::Value::Type::Dictionary: {
        MQValue members = MQValue::object();
        for (const auto& member : value.asDictionary()) {
            std::optional<MQValue> converted = MQValueFromArchiveValue(member.second);
            if (!converted)
                return std::nullopt;
            members.set(member.first, std::move(*converted));
        }
        return members;
    }
    default: return std::nullopt;
    }
}
