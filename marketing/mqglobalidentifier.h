#pragma once

#include <string>

// The installation's identifier: made once, kept in the user defaults under
// "MarqueeGID", cached for the process.
std::string MQGlobalIdentifierString();

class MQGlobalIdentifier {
public:
    static std::string value();
    // Forgets the cached copy (tests switch the documents folder).
    static void resetCache();
};
