#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio/audiostatus.h"

namespace pau {

// Session properties, read and written with getProperty and setProperty.
const uint32_t kPropertyCategory = fourCC("acat");  // uint32_t, a category below
const uint32_t kPropertyRouteChange = fourCC("roch");  // listener only: a RouteChange
const uint32_t kPropertyServerDied = fourCC("died");  // listener only: no value
const uint32_t kPropertyInputAvailable = fourCC("aiav");  // uint32_t 0/1, read only
const uint32_t kPropertyMixWithOthers = fourCC("cmix");  // uint32_t 0/1
const uint32_t kPropertyIOBufferDuration = fourCC("iobd");  // float seconds
const uint32_t kPropertyHardwareRate = fourCC("hwsr");  // double Hz
const uint32_t kPropertyRoute = fourCC("rout");  // text, read only
const uint32_t kPropertyRouteOverride = fourCC("ovrd");  // uint32_t: kRouteOverrideSpeaker or 0
const uint32_t kPropertyOtherAudioPlaying = fourCC("othr");  // uint32_t 0/1, read only

const uint32_t kCategoryAmbient = fourCC("ambi");
const uint32_t kCategorySoloAmbient = fourCC("solo");
const uint32_t kCategoryMediaPlayback = fourCC("medi");
const uint32_t kCategoryPlayAndRecord = fourCC("plar");
const uint32_t kRouteOverrideSpeaker = fourCC("spkr");

const uint32_t kInterruptionBegin = 1;
const uint32_t kInterruptionEnd = 0;

const int32_t kRouteChangeNewDevice = 1;
const int32_t kRouteChangeOldDeviceUnavailable = 2;

// What route-change listeners are handed; read by key, as on the phone.
struct RouteChange {
    static const char* const kReasonKey;  // "OutputDeviceDidChange_Reason"
    static const char* const kOldRouteKey;  // "OutputDeviceDidChange_OldRoute"

    int32_t reason = 0;
    char oldRoute[256] = {};

    bool getNumber(const char* key, int32_t* value) const;
    // Copies the text, cut to fit and terminated; false for an unknown key.
    bool getText(const char* key, char* buffer, size_t size) const;
};

// The process's audio session: its category and preferences, its activation
// (which brings up the machine's audio) and the notices about the machine's
// audio — interruptions, route changes, a lost device — handed to listeners
// on the thread that posts them (the program's main thread).
class AudioSession {
public:
    using InterruptionListener = void (*)(void* userData, uint32_t state);
    using PropertyListener = void (*)(void* userData, uint32_t property, uint32_t size, const void* value);

    // The first call keeps the listener; later ones answer kAlreadyInitialized.
    static Status initialize(InterruptionListener listener, void* userData);
    static Status setActive(bool active);
    static bool isActive();

    // size: in, the bytes at value; out, the bytes written.
    static Status getProperty(uint32_t property, uint32_t* size, void* value);
    static Status setProperty(uint32_t property, uint32_t size, const void* value);
    // Adding the same listener and user data twice keeps one.
    static Status addPropertyListener(uint32_t property, PropertyListener listener, void* userData);
    static Status removePropertyListener(uint32_t property, PropertyListener listener, void* userData);

    // Notices, delivered to the listeners before the call returns.
    static void postInterruption(uint32_t state);
    // The route becomes newRoute (null keeps it); listeners get the old one.
    static void postRouteChange(int32_t reason, const char* newRoute);
    static void postServerDied();
    static void postInputAvailable(bool available);
    // Whether another program's audio is playing: what the 'othr' read
    // answers until the next notice or reset. Nothing on this platform can
    // tell, so the program itself never posts it and the answer stays 0.
    static void postOtherAudio(bool playing);
    // The default output device went away: every output unit moves to the
    // device that is now the default (running again if it ran), then the
    // route-change listeners hear of it.
    static void postDeviceLost();

    // Polls the machine: a unit whose device stopped by itself means the
    // device was lost. Called by the program once per frame. After a poll
    // that had to open devices again the next ones wait a second, so a
    // device that keeps failing costs no frame its opening.
    static void pump();

    // The machine's and the application's signals as the program's event
    // loop receives them, turned into interruptions: one begins with the
    // first cause and ends when the last cause has gone. Capture devices
    // do not count.
    // An audio device went away (SDL_AUDIODEVICEREMOVED). When another
    // output device is left, the interruption ends at once, onto it.
    static void deviceRemoved(bool capture);
    // An audio device came (SDL_AUDIODEVICEADDED; SDL reports every device
    // at start too, which changes nothing).
    static void deviceAdded(bool capture);
    // The application went to the background (SDL_APP_WILLENTERBACKGROUND)
    // and came back (SDL_APP_DIDENTERFOREGROUND).
    static void enteredBackground();
    static void enteredForeground();
    // Whether an interruption begun by those signals still lasts.
    static bool isInterrupted();

    // A session as a new process has it: no listeners, not active.
    static void reset();
};

}  // namespace pau
