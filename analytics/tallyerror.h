#pragma once

#include <string>

// A failure reported by a platform service rather than raised: the
// counterpart of an error object with code, domain and descriptions.
struct TallyError {
    int code = 0;
    std::string domain;
    std::string localizedDescription;
    std::string localizedFailureReason;
    std::string userInfo;  // description of the extra information
};
