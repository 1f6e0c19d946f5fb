#pragma once

#include "marketing/mqvalue.h"

#include <optional>
#include <string>

// Device and network facts the requests report, and a text coercion.

// The device model string (the machine's hardware name).
std::string MQHardwareString();
// 0 no connection, 1 cellular, 2 Wi-Fi.
int MQConnectionType();
bool MQWiFiAddressPresent();
// 12 lowercase hex digits, or nothing (after a log line).
std::optional<std::string> MQWiFiMACAddress();
// Nothing for nothing, else the value's description.
std::optional<std::string> MQStringFromAny(const std::optional<MQValue>& value);
