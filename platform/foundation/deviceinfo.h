#pragma once

#include <string>

namespace pf {

// Facts about the device the clients report. The machine name comes from
// uname, the system version is a fixed text, locale and time zone come from
// the environment (LC_ALL, LC_MESSAGES, LANG; TZ). Each can be overridden
// for tests; an empty override restores the real value.
class DeviceInfo {
public:
    static const char* const kSystemName;  // "Linux"
    static const char* const kSystemVersion;  // "6.1.0"

    static std::string machine();  // e.g. "x86_64"
    static std::string model();  // "Linux PC"
    static std::string systemName();
    static std::string systemVersion();
    static std::string localeIdentifier();  // e.g. "en_US"; "en_US" when unset or "C"/"POSIX"
    static std::string languageCode();  // part before '_'
    static std::string countryCode();  // part after '_', may be empty
    static std::string timeZoneName();  // e.g. "Europe/Paris"; "UTC" when unset
    static bool isPad();
    // The interface orientation the shell shows: 1 portrait, 2 portrait
    // upside down, 3 landscape right, 4 landscape left. Set by the shell.
    static int interfaceOrientation();
    static void setInterfaceOrientation(int orientation);

    static void overrideMachine(const std::string& v);
    static void overrideSystemVersion(const std::string& v);
    static void overrideLocale(const std::string& v);
    static void overrideTimeZone(const std::string& v);
    static void overrideIsPad(int v);  // -1 or 0: not a pad (the default), 1: a pad
};

}  // namespace pf
