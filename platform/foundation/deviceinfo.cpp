/*
 * Answers each question from a test override first, then from uname, the environment or a fixed
 * text. The overrides and the orientation share one struct and one mutex, held only while a field
 * is copied or set. Language and country are both cut from localeIdentifier, so overriding the
 * locale changes all three.
 */
#include "platform/foundation/deviceinfo.h"

#include <cstdlib>
#include <mutex>
#include <sys/utsname.h>

namespace pf {

const char* const DeviceInfo::kSystemName = "Linux";
const char* const DeviceInfo::kSystemVersion = "6.1.0";

namespace {

// An empty text means no override, which is why setting "" restores the real value.
struct Overrides {
    std::mutex mutex;
    std::string machine, systemVersion, locale, timeZone;
    int isPad = -1;
    int orientation = 1;
};

Overrides& overrides()
{
    static Overrides o;
    return o;
}

// The member pointer picks the field, so one locked read serves all four texts. The result is a
// copy, since a reference would be read after the lock is gone.
std::string overridden(std::string Overrides::*field)
{
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    return o.*field;
}

void setOverride(std::string Overrides::*field, const std::string& v)
{
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.*field = v;
}

// The order of the names is their priority. A variable that is set but empty counts as unset, and
// the next one is tried.
std::string firstEnv(std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        const char* v = std::getenv(n);
        if (v && *v)
            return v;
    }
    return std::string();
}

}  // namespace

std::string DeviceInfo::machine()
{
    std::string v = overridden(&Overrides::machine);
    if (!v.empty())
        return v;
    struct utsname u;
    return uname(&u) == 0 ? std::string(u.machine) : std::string("unknown");
}

std::string DeviceInfo::model()
{
    return isPad() ? "Linux Tablet" : "Linux PC";
}

std::string DeviceInfo::systemName()
{
    return kSystemName;
}

std::string DeviceInfo::systemVersion()
{
    std::string v = overridden(&Overrides::systemVersion);
    return v.empty() ? kSystemVersion : v;
}

std::string DeviceInfo::localeIdentifier()
{
    std::string v = overridden(&Overrides::locale);
    if (v.empty())
        v = firstEnv({"LC_ALL", "LC_MESSAGES", "LANG"});
    // "de_DE.UTF-8@euro" → "de_DE"
    const size_t cut = v.find_first_of(".@");
    if (cut != std::string::npos)
        v.resize(cut);
    // Tested after the cut, so "C.UTF-8" has become "C" by now and gives "en_US" too.
    if (v.empty() || v == "C" || v == "POSIX")
        return "en_US";
    return v;
}

std::string DeviceInfo::languageCode()
{
    const std::string id = localeIdentifier();
    // Without '_' find gives npos and substr keeps the whole text: "de_DE" and "de" both give
    // "de".
    return id.substr(0, id.find('_'));
}

std::string DeviceInfo::countryCode()
{
    const std::string id = localeIdentifier();
    const size_t us = id.find('_');
    return us == std::string::npos ? std::string() : id.substr(us + 1);
}

std::string DeviceInfo::timeZoneName()
{
    std::string v = overridden(&Overrides::timeZone);
    if (v.empty())
        v = firstEnv({"TZ"});
    // POSIX lets TZ start with a colon: ":Europe/Paris" becomes "Europe/Paris", and a lone ":"
    // ends up as "UTC".
    if (!v.empty() && v[0] == ':')
        v.erase(0, 1);
    return v.empty() ? "UTC" : v;
}

bool DeviceInfo::isPad()
{
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    return o.isPad == 1;
}

int DeviceInfo::interfaceOrientation()
{
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    return o.orientation;
}

void DeviceInfo::setInterfaceOrientation(int orientation)
{
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.orientation = orientation;
}

void DeviceInfo::overrideMachine(const std::string& v)
{
    setOverride(&Overrides::machine, v);
}
void DeviceInfo::overrideSystemVersion(const std::string& v)
{
    setOverride(&Overrides::systemVersion, v);
}
void DeviceInfo::overrideLocale(const std::string& v)
{
    setOverride(&Overrides::locale, v);
}
void DeviceInfo::overrideTimeZone(const std::string& v)
{
    setOverride(&Overrides::timeZone, v);
}

void DeviceInfo::overrideIsPad(int v)
{
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.isPad = v;
}

}  // namespace pf
