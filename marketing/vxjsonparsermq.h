#pragma once

#include "marketing/mqvalue.h"
#include "marketing/vxjsonbasemq.h"

#include <optional>
#include <string>

// Strict recursive-descent JSON parser over NUL-terminated UTF-8. The top
// level must be an object or an array; every failure leaves a trace of
// errors, innermost first.
class VXJsonParserMQ : public VXJsonBaseMQ {
public:
    // nullptr stands for a missing input (error 12).
    std::optional<MQValue> objectWithString(const char* utf8);
    std::optional<MQValue> objectWithString(const std::string& utf8) { return objectWithString(utf8.c_str()); }
    // As above; on failure `error`, when given, receives the last error.
    std::optional<MQValue> objectWithString(const char* utf8, MQError* error);

private:
    bool scanValue(MQValue& value);
    bool scanRestOfTrue(MQValue& value);
    bool scanRestOfFalse(MQValue& value);
    bool scanRestOfNull(MQValue& value);
    bool scanRestOfArray(MQValue& value);
    bool scanRestOfDictionary(MQValue& value);
    bool scanRestOfString(std::string& value);
    bool scanEscape(std::string& value);
    bool scanUnicodeChar(std::string& value);
    bool scanHexQuad(unsigned& unit);
    bool scanNumber(MQValue& value);
    bool scanIsAtEnd();

    bool scanWord(const char* rest, const char* message);
    bool scanClose(char closer, const char* endOfInput, bool& closed);
    bool scanSeparator(char closer, const char* trailingComma, const char* missingComma);
    bool appendRun(std::string& value, const char* begin, size_t length);
    void skipWhitespace();
    bool skipDigits();

    const char* c = nullptr;
};
