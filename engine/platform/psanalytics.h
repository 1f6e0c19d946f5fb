#pragma once

#include "engine/common/qz3_list.h"

// One parameter of an analytics event. The texts belong to the caller and
// are only read during the call.
struct psAnalyticsParam {
    const char* key;
    const char* value;
};

typedef qz3_list<psAnalyticsParam> psAnalyticsParams;

// The analytics service the application holds (Application::analytics());
// null until the platform attaches it at start-up, and callers do nothing
// while it is null. All texts are UTF-8.
class psAnalytics {
public:
    virtual ~psAnalytics() { }

    // → 1 when a session was started.
    virtual int start() = 0;
    virtual void logEvent(const char* name) = 0;
    virtual void logEventWithParameters(const char* name, const psAnalyticsParams& parameters) = 0;
    virtual void logEventWithParameter(const char* name, const char* key, const char* value) = 0;
    virtual void logTimedEvent(const char* name) = 0;
    // Keeps the parameters given when the event started.
    virtual void endTimedEvent(const char* name) = 0;
    // Replaces the event's parameters, also by an empty set.
    virtual void endTimedEventWithParameters(const char* name, const psAnalyticsParams& parameters) = 0;
};
