#pragma once

#include <cstdint>

namespace pau {

// Every call of the audio session and the output unit answers a status:
// 0 for success, otherwise one of the codes below.
using Status = int32_t;

// The phone's audio services name properties and results by four characters.
constexpr uint32_t fourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
        uint32_t(uint8_t(code[3]));
}

const Status kNoError = 0;
const Status kAlreadyInitialized = Status(fourCC("init"));
const Status kNotInitialized = Status(fourCC("!ini"));
const Status kUnsupportedProperty = Status(fourCC("pty?"));
const Status kBadPropertySize = Status(fourCC("!siz"));
const Status kIncompatibleCategory = Status(fourCC("!cat"));
const Status kFormatNotSupported = Status(fourCC("fmt?"));
const Status kUnitInitialized = Status(fourCC("!uin"));
const Status kDeviceUnavailable = Status(fourCC("!dev"));
const Status kInvalidParameter = Status(fourCC("parm"));
// The category asked for cannot be set.
const Status kCategoryRefused = -12983;
// The machine has no audio device to activate the session on.
const Status kActivationRefused = -12986;

}  // namespace pau
