#pragma once

#include "marketing/mqerror.h"
#include "platform/foundation/value.h"

#include <string>

// A device identifier of 40 hex digits shared by every application that
// follows the same scheme: each keeps a record in its user defaults and a
// copy in one of 100 shared slots, and the identifier most copies agree on
// wins. An opted-out application reads 40 zeros.
class OpenUDIDMQ {
public:
    static const int kSlotCount = 100;
    static const char* const kSlotPrefix;
    static const char* const kSlotType;
    static const char* const kErrorDomain;

    static std::string value();
    // `error`, when given, receives code 0 (retrieved), 1 (opted out) or 2
    // (stored value disagrees with the shared copies).
    static std::string valueWithError(MQError* error);
    static void setOptOut(bool optOut);
    // Forgets the cached value (tests switch the documents folder).
    static void resetCache();

    static std::string _generateFreshOpenUDID();
    // The slot's record; empty when the slot is missing or holds no record.
    static pf::Value::Dictionary _getDictFromPasteboard(const std::string& slotName);
    static void _setDictForPasteboard(const pf::Value::Dictionary& record, const std::string& slotName);

private:
    struct Scan;
    static std::string slotName(int index);
    static std::string applicationIdentifier();
    static void scanSlots(const std::string& appUID, Scan& scan);
    static std::string mostReliable(const Scan& scan);
    static void fillError(MQError* error, int code, const std::string& description);
};
