#pragma once

#include "marketing/mqvalue.h"
#include "platform/foundation/value.h"

#include <optional>

// Answers of the service kept in archives, and read back.
pf::Value MQArchiveValueFromValue(const MQValue& value);
// Nothing for archive kinds an answer never holds (data, dates).
std::optional<MQValue> MQValueFromArchiveValue(const pf::Value& value);
