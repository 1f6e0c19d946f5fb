#pragma once

#include <memory>
#include <string>

// An error value of the client: a domain, a code, a message and, for
// errors that explain an earlier one, the error underneath.
struct MQError {
    std::string domain;
    int code = 0;
    std::string message;
    std::shared_ptr<const MQError> underlying;
};

extern const char* const kMQSDKErrorDomain;

// The client's own errors, codes 0 to 6, each with its fixed message.
// Codes outside the table give an empty message.
MQError MQMakeSDKError(int code);
