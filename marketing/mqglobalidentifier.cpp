/*
 * Supplies the installation's identifier from the process cache, then from the user defaults, and
 * makes a new UUID only when both are empty.
 */
#include "marketing/mqglobalidentifier.h"

#include "marketing/mqcachedstring.h"
#include "marketing/mqstringutil.h"
#include "platform/foundation/userdefaults.h"

static const char* const kGlobalIdentifierKey = "MarqueeGID";

static MQCachedString& cache()
{
    static MQCachedString cached;
    return cached;
}

std::string MQGlobalIdentifierString()
{
    return MQGlobalIdentifier::value();
}

std::string MQGlobalIdentifier::value()
{
    if (std::optional<std::string> cached = cache().value())
        return *cached;
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    std::string stored = defaults.stringForKey(kGlobalIdentifierKey);
    if (stored.empty()) {
        stored = MQStringUtil::uuid();
        defaults.setObject(kGlobalIdentifierKey, pf::Value(stored));
        // A new identifier is stored before it is cached, so later runs can find it.
        defaults.synchronize();
    }
    cache().set(stored);
    return stored;
}

void MQGlobalIdentifier::resetCache()
{
    // The stored default stays, so the next value() reads it again.
    cache().clear();
}
