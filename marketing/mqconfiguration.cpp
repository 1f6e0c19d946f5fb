/*
 * Keeps the client's process-wide settings in one struct behind one mutex. Accessors lock for the
 * length of their own call, so two getters in a row may see settings from before and after a
 * change. Device facts and the run loop fall back to the platform when no override is stored. The
 * mutex is not recursive: code that holds it must not call another accessor.
 */
#include "marketing/mqconfiguration.h"

#include "marketing/mqutilities.h"
#include "marketing/openudidmq.h"
#include "platform/foundation/deviceinfo.h"
#include "platform/foundation/runloop.h"

#include <mutex>

namespace {

struct Settings {
    std::string apiBaseURL;
    std::string mediaBaseURL;
    std::string bundleIdentifier;
    std::optional<std::string> bundleVersion;
    std::optional<MQDeviceFacts> deviceFacts;
    // Not owned; null selects the main loop.
    pf::RunLoop* runLoop = nullptr;
    double requestTimeout = 10.0;
    std::string appStoreHost;
    bool statusBarHidden = true;
};

// A local static is built on first use, so settings can be reached even while other files' globals
// are being initialised.
std::mutex& settingsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Call only with settingsMutex() held, since the reference gives direct access to the shared
// struct.
Settings& settings()
{
    static Settings instance;
    return instance;
}

}  // namespace

// The platform has no device identifier of its own; the shared one has the
// same 40-digit form.
MQDeviceFacts MQDeviceFacts::fromPlatform()
{
    MQDeviceFacts facts;
    facts.deviceIdentifier = OpenUDIDMQ::value();
    facts.hardware = MQHardwareString();
    facts.systemName = pf::DeviceInfo::systemName();
    facts.systemVersion = pf::DeviceInfo::systemVersion();
    facts.idiom = pf::DeviceInfo::isPad() ? 1 : 0;
    facts.connection = MQConnectionType();
    // The platform gives one language code, so the preferred-first list has a single entry here.
    facts.languages.push_back(pf::DeviceInfo::languageCode());
    return facts;
}

// The getter's copy is made before the lock is released. Setters take a const reference for each
// type, which is why even the bool setting has a const bool& parameter.
#define MQ_SETTING(Type, getter, setter, field)                                                                        \
    Type MQConfiguration::getter()                                                                                     \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(settingsMutex());                                                             \
        return settings().field;                                                                                       \
    }                                                                                                                  \
    void MQConfiguration::setter(const Type& value)                                                                    \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(settingsMutex());                                                             \
        settings().field = value;                                                                                      \
    }

MQ_SETTING(std::string, apiBaseURL, setApiBaseURL, apiBaseURL)
MQ_SETTING(std::string, mediaBaseURL, setMediaBaseURL, mediaBaseURL)
MQ_SETTING(std::string, bundleIdentifier, setBundleIdentifier, bundleIdentifier)
MQ_SETTING(std::optional<std::string>, bundleVersion, setBundleVersion, bundleVersion)
MQ_SETTING(std::string, appStoreHost, setAppStoreHost, appStoreHost)
MQ_SETTING(bool, statusBarHidden, setStatusBarHidden, statusBarHidden)

MQDeviceFacts MQConfiguration::deviceFacts()
{
    // The override is copied under the lock, but the platform is asked after it is released: those
    // reads would otherwise hold up other settings, and would deadlock if one of them used an
    // accessor here.
    std::optional<MQDeviceFacts> facts;
    {
        std::lock_guard<std::mutex> lock(settingsMutex());
        facts = settings().deviceFacts;
    }
    return facts ? *facts : MQDeviceFacts::fromPlatform();
}

void MQConfiguration::setDeviceFacts(const std::optional<MQDeviceFacts>& facts)
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    settings().deviceFacts = facts;
}

pf::RunLoop& MQConfiguration::runLoop()
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    return settings().runLoop ? *settings().runLoop : pf::RunLoop::main();
}

void MQConfiguration::setRunLoop(pf::RunLoop* loop)
{
    // Only the pointer is stored, so the loop must outlive its use here; null goes back to the
    // main loop.
    std::lock_guard<std::mutex> lock(settingsMutex());
    settings().runLoop = loop;
}

double MQConfiguration::requestTimeout()
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    return settings().requestTimeout;
}

void MQConfiguration::setRequestTimeout(double seconds)
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    settings().requestTimeout = seconds;
}
