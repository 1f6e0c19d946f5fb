/*
 * Keeps one process-wide audio session: stored properties, an activation that holds SDL's audio
 * up, and listeners told of interruptions, route changes and lost devices. Device and background
 * signals set or clear cause bits, and the first bit set and the last one cleared become the begin
 * and end of an interruption. The per-frame pump looks over the registered output units and
 * reopens those left without a working device. Listeners are called with no lock held, so they can
 * call back in. Activation and property access answer kNotInitialized until initialize has been
 * called.
 */
#include "platform/audio/audiosession.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio/outputunit.h"
#include "platform/audio/unitregistry.h"

namespace pau {

const char* const RouteChange::kReasonKey = "OutputDeviceDidChange_Reason";
const char* const RouteChange::kOldRouteKey = "OutputDeviceDidChange_OldRoute";

bool RouteChange::getNumber(const char* key, int32_t* value) const
{
    if (!key || !value || std::strcmp(key, kReasonKey) != 0)
        return false;
    *value = reason;
    return true;
}

// Relies on oldRoute being terminated, which postRouteChange ensures. For "Speaker" (7 characters)
// a size of 8 copies all 7 and puts the terminator at index 7; a size of 4 gives "Spe".
bool RouteChange::getText(const char* key, char* buffer, size_t size) const
{
    if (!key || !buffer || size == 0 || std::strcmp(key, kOldRouteKey) != 0)
        return false;
    const size_t n = std::min(std::strlen(oldRoute), size - 1);
    std::memcpy(buffer, oldRoute, n);
    buffer[n] = '\0';
    return true;
}

namespace {

const char kDefaultRoute[] = "Speaker";

// Opening a device takes tens of milliseconds: the per-frame poll tries one
// that keeps failing, or none to be had, once in this long, not every frame.
const std::chrono::milliseconds kReopenInterval(1000);

struct Listener {
    uint32_t property;
    AudioSession::PropertyListener listener;
    void* userData;
};

// Lock order is unitMutex first, then mutex: pump and postDeviceLost hold unitMutex while a unit's
// reopen reads ioBufferDuration under mutex. Taking them the other way round could deadlock.
struct Session {
    std::mutex mutex;
    bool initialized = false;
    AudioSession::InterruptionListener interruption = nullptr;
    void* interruptionData = nullptr;
    bool active = false;
    uint32_t category = kCategorySoloAmbient;
    uint32_t mixWithOthers = 0;
    float ioBufferDuration = 0.0f;
    double hardwareRate = 0.0;
    uint32_t routeOverride = 0;
    uint32_t inputAvailable = 0;
    uint32_t otherAudio = 0;
    char route[256] = {};
    std::vector<Listener> listeners;

    // Held while units are registered, unregistered or moved to another device.
    std::mutex unitMutex;
    // Not owned: a unit adds itself when initialised and takes itself out before it closes its
    // device, so no pointer here outlives its unit.
    std::vector<OutputUnit*> units;
    bool pumpReopened = false;
    std::chrono::steady_clock::time_point pumpReopenedAt;

    Session() { std::strcpy(route, kDefaultRoute); }
};

Session& session()
{
    static Session* s = new Session();  // lives past static teardown
    return *s;
}

// What keeps an interruption begun by the program's signals going.
const unsigned kCauseDevice = 1;
const unsigned kCauseBackground = 2;

struct Signals {
    std::mutex mutex;
    unsigned causes = 0;
    // SDL's audio held while the device is away, so that its return is reported.
    bool watching = false;
};

Signals& signals()
{
    static Signals* s = new Signals();  // lives past static teardown
    return *s;
}

// Posts the begin when the first cause comes and the end when the last goes.
void changeCause(unsigned cause, bool present)
{
    Signals& g = signals();
    bool post = false;
    uint32_t state = kInterruptionEnd;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        const unsigned before = g.causes;
        g.causes = present ? before | cause : before & ~cause;
        // Only a move between zero and non-zero posts. Device lost (0 to 1) begins; background on
        // top (1 to 3) is silent; device back (3 to 2) is silent; foreground (2 to 0) ends. A
        // repeated signal posts nothing.
        if (!before && g.causes) {
            post = true;
            state = kInterruptionBegin;
        } else if (before && !g.causes) {
            post = true;
        }
    }
    // Posted after the lock is gone, since a listener may ask isInterrupted, which takes the same
    // mutex.
    if (post)
        AudioSession::postInterruption(state);
}

// Gives back the one SDL reference that deviceRemoved took; the flag keeps a second call from
// giving back one that belongs to the session or a unit.
void stopWatching()
{
    Signals& g = signals();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.watching)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g.watching = false;
}

// The init and quit are a pair, so SDL's reference count ends where it began. A count of -1, SDL's
// answer when it can't list the devices, is taken as none.
bool outputDeviceLeft()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    const bool left = SDL_GetNumAudioDevices(0) > 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return left;
}

bool isKnownCategory(uint32_t category)
{
    return category == kCategoryAmbient || category == kCategorySoloAmbient || category == kCategoryMediaPlayback ||
        category == kCategoryPlayAndRecord;
}

// The caller's buffer may be larger than the value but not smaller: 8 bytes offered for a uint32_t
// succeed and size comes back as 4. On failure neither size nor value is touched.
template <class T> Status readValue(const T& from, uint32_t* size, void* value)
{
    if (!size || !value)
        return kInvalidParameter;
    if (*size < sizeof(T))
        return kBadPropertySize;
    std::memcpy(value, &from, sizeof(T));
    *size = sizeof(T);
    return kNoError;
}

template <class T> Status writeValue(T* to, uint32_t size, const void* value)
{
    if (!value)
        return kInvalidParameter;
    // Unlike reading, writing wants the exact size.
    if (size != sizeof(T))
        return kBadPropertySize;
    std::memcpy(to, value, sizeof(T));
    return kNoError;
}

// Copies the matches in the order they were added. A listener removed during a notice can still be
// called by it, so its userData has to stay valid until that notice is over.
std::vector<Listener> listenersFor(uint32_t property)
{
    Session& s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<Listener> found;
    for (const Listener& l : s.listeners)
        if (l.property == property)
            found.push_back(l);
    return found;
}

void notify(uint32_t property, uint32_t size, const void* value)
{
    // Outside the lock: listeners read and set properties themselves.
    for (const Listener& l : listenersFor(property))
        l.listener(l.userData, property, size, value);
}

}  // namespace

namespace detail {

void registerUnit(OutputUnit* unit)
{
    Session& s = session();
    std::lock_guard<std::mutex> lock(s.unitMutex);
    if (std::find(s.units.begin(), s.units.end(), unit) == s.units.end())
        s.units.push_back(unit);
}

void unregisterUnit(OutputUnit* unit)
{
    Session& s = session();
    std::lock_guard<std::mutex> lock(s.unitMutex);
    s.units.erase(std::remove(s.units.begin(), s.units.end(), unit), s.units.end());
}

float preferredIOBufferDuration()
{
    Session& s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.ioBufferDuration;
}

}  // namespace detail

Status AudioSession::initialize(InterruptionListener listener, void* userData)
{
    Session& s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.initialized)
        return kAlreadyInitialized;
    s.initialized = true;
    s.interruption = listener;
    s.interruptionData = userData;
    return kNoError;
}

Status AudioSession::setActive(bool active)
{
    Session& s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialized)
        return kNotInitialized;
    // Asking for the current state changes nothing, so an active session holds exactly one SDL
    // reference however often it is activated.
    if (active == s.active)
        return kNoError;
    if (active) {
        // Held for as long as the session is active; units hold their own.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return kActivationRefused;
        // Argument 1 counts capture devices. The answer stands until postInputAvailable, the next
        // activation or a reset.
        s.inputAvailable = SDL_GetNumAudioDevices(1) > 0 ? 1 : 0;
    } else {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    s.active = active;
    return kNoError;
}

bool AudioSession::isActive()
{
    Session& s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.active;
}

Status AudioSession::getProperty(uint32_t property, uint32_t* size, void* value)
{
    Session& s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialized)
        return kNotInitialized;
    switch (property) {
    case kPropertyCategory: return readValue(s.category, size, value);
    case kPropertyInputAvailable: return readValue(s.inputAvailable, size, value);
    case kPropertyMixWithOthers: return readValue(s.mixWithOthers, size, value);
    case kPropertyIOBufferDuration: return readValue(s.ioBufferDuration, size, value);
    case kPropertyHardwareRate: return readValue(s.hardwareRate, size, value);
    case kPropertyRouteOverride: return readValue(s.routeOverride, size, value);
    case kPropertyOtherAudioPlaying: return readValue(s.otherAudio, size, value);
    case kPropertyRoute: {
        if (!size || !value)
            return kInvalidParameter;
        // Counts the terminator, so "Speaker" needs 8 bytes. A smaller buffer is refused, not
        // filled with a cut text as in getText.
        const uint32_t length = uint32_t(std::strlen(s.route)) + 1;
        if (*size < length)
            return kBadPropertySize;
        std::memcpy(value, s.route, length);
        *size = length;
        return kNoError;
    }
    default: return kUnsupportedProperty;
    }
}

// Values that need a check go through a local first, so a refused one leaves the stored value as
// it was. Setting a property calls no listeners.
Status AudioSession::setProperty(uint32_t property, uint32_t size, const void* value)
{
    Session& s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialized)
        return kNotInitialized;
    switch (property) {
    case kPropertyCategory: {
        uint32_t category = 0;
        const Status status = writeValue(&category, size, value);
        if (status != kNoError)
            return status;
        if (!isKnownCategory(category))
            return kCategoryRefused;
        s.category = category;
        return kNoError;
    }
    case kPropertyMixWithOthers: return writeValue(&s.mixWithOthers, size, value);
    case kPropertyRouteOverride: return writeValue(&s.routeOverride, size, value);
    case kPropertyIOBufferDuration: {
        float seconds = 0.0f;
        const Status status = writeValue(&seconds, size, value);
        if (status != kNoError)
            return status;
        // Written as a negated range so that NaN, which fails both comparisons, is refused too;
        // the hardware rate below does the same. A new duration takes effect when a unit next
        // opens its device.
        if (!(seconds >= 0.0f && seconds <= 1.0f))
            return kInvalidParameter;
        s.ioBufferDuration = seconds;
        return kNoError;
    }
    case kPropertyHardwareRate: {
        double rate = 0.0;
        const Status status = writeValue(&rate, size, value);
        if (status != kNoError)
            return status;
        if (!(rate >= 0.0 && rate <= 384000.0))
            return kInvalidParameter;
        s.hardwareRate = rate;
        return kNoError;
    }
    default: return kUnsupportedProperty;
    }
}

Status AudioSession::addPropertyListener(uint32_t property, PropertyListener listener, void* userData)
{
    if (!listener)
        return kInvalidParameter;
    Session& s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialized)
        return kNotInitialized;
    for (const Listener& l : s.listeners)
        if (l.property == property && l.listener == listener && l.userData == userData)
            return kNoError;
    s.listeners.push_back(Listener {property, listener, userData});
    return kNoError;
}

// Needs the same three values as the add. No match is still kNoError, and the session need not be
// initialised.
Status AudioSession::removePropertyListener(uint32_t property, PropertyListener listener, void* userData)
{
    Session& s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.listeners.erase(std::remove_if(s.listeners.begin(), s.listeners.end(),
                          [&](const Listener& l) {
                              return l.property == property && l.listener == listener && l.userData == userData;
                          }),
        s.listeners.end());
    return kNoError;
}

// Copies the pair under the lock and calls it outside, as setActive and the property calls lock
// the same mutex. A direct call leaves the cause bits alone, so isInterrupted doesn't change.
void AudioSession::postInterruption(uint32_t state)
{
    InterruptionListener listener;
    void* userData;
    {
        Session& s = session();
        std::lock_guard<std::mutex> lock(s.mutex);
        listener = s.interruption;
        userData = s.interruptionData;
    }
    if (listener)
        listener(userData, state);
}

void AudioSession::postRouteChange(int32_t reason, const char* newRoute)
{
    RouteChange change;
    change.reason = reason;
    {
        Session& s = session();
        std::lock_guard<std::mutex> lock(s.mutex);
        // The old route must be saved before the new one overwrites it, under the same lock so
        // that two changes can't mix. With a null newRoute the old route reported is also the
        // current one.
        std::memcpy(change.oldRoute, s.route, sizeof(change.oldRoute));
        if (newRoute) {
            std::strncpy(s.route, newRoute, sizeof(s.route) - 1);
            s.route[sizeof(s.route) - 1] = '\0';
        }
    }
    // The change lives on this stack frame: a listener that wants it later has to copy it during
    // the call.
    notify(kPropertyRouteChange, sizeof(change), &change);
}

void AudioSession::postServerDied()
{
    notify(kPropertyServerDied, 0, nullptr);
}

void AudioSession::postInputAvailable(bool available)
{
    const uint32_t value = available ? 1 : 0;
    {
        Session& s = session();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Stored before the notice, so that a listener reading the property gets the new value.
        s.inputAvailable = value;
    }
    notify(kPropertyInputAvailable, sizeof(value), &value);
}

void AudioSession::postOtherAudio(bool playing)
{
    // Read only and polled: nobody listens for it.
    Session& s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.otherAudio = playing ? 1 : 0;
}

void AudioSession::postDeviceLost()
{
    {
        Session& s = session();
        std::lock_guard<std::mutex> lock(s.unitMutex);
        // A unit that finds no device now stays silent and is tried again at
        // the next notice or pump.
        for (OutputUnit* unit : s.units)
            unit->reopen();
    }
    // Comes after unitMutex is released, so a route listener can initialise or dispose of units,
    // both of which may lock it.
    postRouteChange(kRouteChangeOldDeviceUnavailable, nullptr);
}

void AudioSession::pump()
{
    bool lost = false;
    {
        Session& s = session();
        std::lock_guard<std::mutex> lock(s.unitMutex);
        const auto now = std::chrono::steady_clock::now();
        // A poll that found nothing to reopen lets the next frame poll in full. After one that
        // did, at 0 ms say, calls up to 999 ms return here and one at 1000 ms polls again.
        if (s.pumpReopened && now - s.pumpReopenedAt < kReopenInterval)
            return;
        bool reopened = false;
        for (OutputUnit* unit : s.units) {
            if (unit->isDeviceLost()) {
                // Only noted here: postDeviceLost locks unitMutex itself, so it has to wait until
                // this lock is gone.
                lost = true;
            } else if (!unit->hasDevice()) {
                unit->reopen();  // still none: tried again at a later pump
                reopened = true;
            }
        }
        s.pumpReopened = lost || reopened;
        s.pumpReopenedAt = now;
    }
    if (lost)
        postDeviceLost();
}

void AudioSession::deviceRemoved(bool capture)
{
    if (capture)
        return;
    {
        Signals& g = signals();
        std::lock_guard<std::mutex> lock(g.mutex);
        // Must come before the interruption begins: a listener that deactivates the session may
        // drop the last other SDL reference, and the device's return would go unreported. The flag
        // keeps repeated removals down to one reference.
        if (!g.watching)
            g.watching = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    // The suspension lets go of the lost device; another one takes over at once.
    changeCause(kCauseDevice, true);
    if (outputDeviceLeft())
        deviceAdded(false);
}

void AudioSession::deviceAdded(bool capture)
{
    if (capture)
        return;
    {
        Signals& g = signals();
        std::lock_guard<std::mutex> lock(g.mutex);
        // Without a removal before it an arrival has nothing to end. The lock ends with this block
        // because stopWatching takes it again.
        if (!(g.causes & kCauseDevice))
            return;
    }
    stopWatching();
    changeCause(kCauseDevice, false);
}

void AudioSession::enteredBackground()
{
    changeCause(kCauseBackground, true);
}

void AudioSession::enteredForeground()
{
    changeCause(kCauseBackground, false);
}

bool AudioSession::isInterrupted()
{
    Signals& g = signals();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.causes != 0;
}

// Posts nothing, even if an interruption was on. Units stay registered and keep their own SDL
// references; only those of the session and the device watch are given back.
void AudioSession::reset()
{
    stopWatching();
    {
        Signals& g = signals();
        std::lock_guard<std::mutex> lock(g.mutex);
        g.causes = 0;
    }
    Session& s = session();
    {
        std::lock_guard<std::mutex> units(s.unitMutex);
        s.pumpReopened = false;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    // Has to be tested before active is cleared below, or the session's SDL reference would stay
    // held.
    if (s.active)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.initialized = false;
    s.interruption = nullptr;
    s.interruptionData = nullptr;
    s.active = false;
    s.category = kCategorySoloAmbient;
    s.mixWithOthers = 0;
    s.ioBufferDuration = 0.0f;
    s.hardwareRate = 0.0;
    s.routeOverride = 0;
    s.inputAvailable = 0;
    s.otherAudio = 0;
    std::strcpy(s.route, kDefaultRoute);
    s.listeners.clear();
}

}  // namespace pau
