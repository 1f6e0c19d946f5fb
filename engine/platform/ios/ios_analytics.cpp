#include "engine/platform/ios/ios_analytics.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "analytics/tallyanalytics.h"
#include "analytics/tallyerror.h"
#include "analytics/tallysession.h"
#include "engine/platform/application.h"
#include "engine/platform/ios/ios_platform.h"

namespace {

std::string text(const char* utf8)
{
    return utf8 ? std::string(utf8) : std::string();
}

// A pair without a key or a value has no entry to make; later pairs of a
// key replace earlier ones.
TallyAnalytics::Parameters dictionary(const psAnalyticsParams& parameters)
{
    TallyAnalytics::Parameters entries;
    for (const psAnalyticsParams::Node* node = parameters.head(); node; node = node->next) {
        if (node->value.key && node->value.value)
            entries[node->value.key] = pf::Value(std::string(node->value.value));
    }
    return entries;
}

// The callback sees only the exception's name and reason; the error form
// records them as "name: reason", as the exception form would.
void reportException(const psException* exception)
{
    TallyError error;
    if (exception) {
        error.localizedDescription = text(exception->name);
        error.localizedFailureReason = text(exception->reason);
    }
    TallyAnalytics::logError("Application Exception", "Unhandled Exception", exception ? &error : nullptr);
}

}  // namespace

iOS_Analytics* iOS_Analytics::instance()
{
    static iOS_Analytics s_analytics;
    return &s_analytics;
}

int iOS_Analytics::start()
{
    const std::string key = ps_getBundleText("QZ3_Analytics_Tally_AppKey");
    if (key.empty())
        return 0;
    if (Application* application = Application::instance())
        application->addExceptionCallback(reportException);
    // An empty address keeps every report on the machine.
    const std::string address = ps_getBundleText("QZ3_Analytics_Tally_URL");
    TallyAnalytics::setDefaultServerURLs(address, address);
    TallySession::setBundleVersion(ps_getBundleText("CFBundleVersion"));
    TallyAnalytics::startSession(key);
    return 1;
}

// The client's sessions are not shared between threads: a call from another
// thread (the save-game writer reports the settings it saved) runs on the
// main thread's next frame, with copies of its texts.
void iOS_Analytics::logEvent(const char* name)
{
    ps_runOnMainThread([name = text(name)] { TallyAnalytics::logEvent(name); });
}

void iOS_Analytics::logEventWithParameters(const char* name, const psAnalyticsParams& parameters)
{
    ps_runOnMainThread(
        [name = text(name), entries = dictionary(parameters)] { TallyAnalytics::logEvent(name, entries); });
}

void iOS_Analytics::logEventWithParameter(const char* name, const char* key, const char* value)
{
    psAnalyticsParams parameters;
    parameters.append(psAnalyticsParam {key, value});
    logEventWithParameters(name, parameters);
}

void iOS_Analytics::logTimedEvent(const char* name)
{
    ps_runOnMainThread([name = text(name)] { TallyAnalytics::logEvent(name, true); });
}

void iOS_Analytics::endTimedEvent(const char* name)
{
    ps_runOnMainThread([name = text(name)] { TallyAnalytics::endTimedEvent(name, std::nullopt); });
}

void iOS_Analytics::endTimedEventWithParameters(const char* name, const psAnalyticsParams& parameters)
{
    ps_runOnMainThread(
        [name = text(name), entries = dictionary(parameters)] { TallyAnalytics::endTimedEvent(name, entries); });
}

void ps_reportAnalytics(int kind, const char* event, const char* const* pairs, int count)
{
    Application* application = Application::instance();
    psAnalytics* analytics = application ? application->analytics() : nullptr;
    if (!analytics || !event)
        return;
    psAnalyticsParams parameters;
    for (int i = 0; pairs && i < count; ++i)
        parameters.append(psAnalyticsParam {pairs[2 * i], pairs[2 * i + 1]});
    switch (kind) {
    case PS_ANALYTICS_TIMED_BEGIN: analytics->logTimedEvent(event); break;
    case PS_ANALYTICS_TIMED_END: analytics->endTimedEventWithParameters(event, parameters); break;
    default:
        if (count > 0)
            analytics->logEventWithParameters(event, parameters);
        else
            analytics->logEvent(event);
        break;
    }
}
