#pragma once

#include "engine/platform/psanalytics.h"

// The analytics service over the analytics client. One object lives for the
// whole process; ps_startApplication attaches it to the application and
// starts it. Its key and report address are the bundle values
// "QZ3_Analytics_Tally_AppKey" and "QZ3_Analytics_Tally_URL".
class iOS_Analytics : public psAnalytics {
public:
    // Made on the first call.
    static iOS_Analytics* instance();

    // → 0 without a key: no session, no exception report.
    int start() override;
    void logEvent(const char* name) override;
    void logEventWithParameters(const char* name, const psAnalyticsParams& parameters) override;
    void logEventWithParameter(const char* name, const char* key, const char* value) override;
    void logTimedEvent(const char* name) override;
    void endTimedEvent(const char* name) override;
    void endTimedEventWithParameters(const char* name, const psAnalyticsParams& parameters) override;
};

// The game's events as kind, name and count key/value pairs (2 × count
// texts) for the application's analytics; nothing without one.
enum { PS_ANALYTICS_EVENT = 0, PS_ANALYTICS_TIMED_BEGIN = 1, PS_ANALYTICS_TIMED_END = 2 };
void ps_reportAnalytics(int kind, const char* event, const char* const* pairs, int count);
