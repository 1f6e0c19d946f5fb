/*
 * Gives the analytics client its shared helpers: a switchable debug log, exception reports, a
 * replaceable clock, text forms of dates and values, number parsing, and answers about the device
 * and its orientation. The methods are static, so their state lives in file-level atomics and in
 * one pair of hooks behind a mutex. Exception reports run through log, which hands each line to
 * writeLine and so to the sink or standard error. The current time comes from the clock hook when
 * one is set, otherwise from the system clock.
 */
#include "analytics/tallyutil.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <mutex>
#include <sys/xattr.h>
#include <typeinfo>

#include "platform/foundation/deviceinfo.h"

namespace {

// Atomic, so log can test the switch without taking the hooks mutex.
std::atomic<bool> g_debugLog {false};
std::atomic<bool> g_errorDetails {false};
// Zero means not worked out yet, so a version that parses to 0 is parsed again on each call.
std::atomic<int32_t> g_systemVersion {0};

// An empty function selects the default: standard error for sink, the system clock for clock. Both
// are read and replaced only with mutex held.
struct Hooks {
    std::mutex mutex;
    TallyUtil::LogSink sink;
    TallyUtil::WallClock clock;
};

Hooks& hooks()
{
    // Never destroyed: sending threads may still log at exit.
    static Hooks* h = new Hooks();
    return *h;
}

void writeLine(const std::string& line)
{
    TallyUtil::LogSink sink;
    {
        // The sink is copied under the lock and called after it is released. A sink that logs or
        // calls setLogSink itself would otherwise deadlock, as std::mutex is not recursive. A sink
        // replaced in between can still receive this one line.
        std::lock_guard<std::mutex> lock(hooks().mutex);
        sink = hooks().sink;
    }
    if (sink)
        sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

bool errorDetailsShown()
{
    // The debug log must be on as well, since log would drop the report's lines without it.
    return g_errorDetails && g_debugLog;
}

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    // strncasecmp looks at a.size() characters only, so without the length test "landscape" would
    // match "landscapeLeft" and an empty string would match anything.
    return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// Languages whose decimal separator is a comma; the rest use a point.
const char* const kCommaDecimalLanguages[] = {
    "de",
    "fr",
    "es",
    "it",
    "pt",
    "nl",
    "ru",
    "pl",
    "sv",
    "da",
    "fi",
    "nb",
    "cs",
    "tr",
    "el",
    "hu",
};

bool usesCommaDecimal()
{
    // The match is exact: "de" is found, a code with a region such as "de-AT" is not and gets the
    // point.
    const std::string lang = pf::DeviceInfo::languageCode();
    for (const char* l : kCommaDecimalLanguages)
        if (lang == l)
            return true;
    return false;
}

}  // namespace

const char* const TallyUtil::kSkipBackupAttribute = "user.zarvo2.skip-backup";

void TallyUtil::setDebugLogEnabled(bool enabled)
{
    g_debugLog = enabled;
}
bool TallyUtil::isDebugLogEnabled()
{
    return g_debugLog;
}
void TallyUtil::setShowErrorInLogEnabled(bool enabled)
{
    g_errorDetails = enabled;
}

void TallyUtil::log(const char* format, ...)
{
    if (!g_debugLog)
        return;
    // Longer lines are cut to 1023 characters, because vsnprintf keeps the last place for the
    // terminating null.
    char buf[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    writeLine(buf);
}

void TallyUtil::setLogSink(LogSink sink)
{
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().sink = std::move(sink);
}

std::string TallyUtil::exceptionName(const std::exception& e)
{
    int status = 0;
    // The demangled name comes in a malloc'ed buffer that the caller must free. On failure it is
    // null: the mangled name is used instead, and free does nothing with null. typeid sees the
    // thrown object's real class, as std::exception is polymorphic.
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : typeid(e).name();
    std::free(name);
    return out;
}

void TallyUtil::handleException(const std::exception& e)
{
    // log tests the debug switch only, so the details switch has to be tested here. Returning
    // early also saves the demangling.
    if (!errorDetailsShown())
        return;
    log("Tally: Caught Exception in Tally Analytics Code");
    log("Tally: -----------------------------------------");
    log("Tally: Name:%s Reason:%s", exceptionName(e).c_str(), e.what());
    // A std::exception carries no user info, so the line that shows userInfo for a TallyError
    // holds a fixed text here.
    log("Tally: %s", "(null)");
}

void TallyUtil::handleException(const TallyError& error)
{
    if (!errorDetailsShown())
        return;
    log("Tally: Caught Error in Tally Analytics Code");
    log("Tally: -----------------------------------------");
    log("Tally: Code:%d Domain:%s", error.code, error.domain.c_str());
    log("Tally: %s", error.userInfo.c_str());
}

// guarded also ends up here for anything thrown that is neither a TallyError nor a std::exception.
void TallyUtil::handleException(const std::string& other)
{
    if (!errorDetailsShown())
        return;
    log("Tally: Caught Error in Tally Analytics Code");
    log("Tally: %s", other.c_str());
}

pf::Date TallyUtil::now()
{
    WallClock clock;
    {
        std::lock_guard<std::mutex> lock(hooks().mutex);
        clock = hooks().clock;
    }
    // Called without the lock, as the sink is in writeLine, so a clock may itself log or replace
    // the hooks.
    if (clock)
        return pf::Date {clock()};
    using namespace std::chrono;
    return pf::Date {duration<double>(system_clock::now().time_since_epoch()).count()};
}

void TallyUtil::setClock(WallClock clock)
{
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().clock = std::move(clock);
}

std::string TallyUtil::describeDate(const pf::Date& date)
{
    char buf[64];
    struct tm tm;
    // Dates read back from damaged files may lie beyond any calendar year.
    const bool representable = std::fabs(date.seconds) < 1e15;
    // floor rather than truncation keeps times before 1970 in the right second: -0.5 becomes -1
    // and prints as 1969-12-31 23:59:59. NaN fails the range test too, and the cast is skipped for
    // such values because converting an out-of-range double to an integer is undefined.
    const time_t t = representable ? time_t(std::floor(date.seconds)) : 0;
    if (!representable || !gmtime_r(&t, &tm)) {
        std::snprintf(buf, sizeof buf, "%g s", date.seconds);
        return buf;
    }
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

std::string TallyUtil::describe(const pf::Value& value)
{
    using T = pf::Value::Type;
    char buf[64];
    switch (value.type()) {
    case T::String: return value.asString();
    case T::Bool:
    // Booleans share the integer path, so they come out as numbers rather than words.
    case T::Integer: return std::to_string(value.asInt());
    case T::Real:
        // The shortest text that reads back as the same number: 0.1, not
        // 0.10000000000000001.
        for (int digits = 15; digits <= 17; ++digits) {
            // 17 significant digits always identify a double, so the last try needs no check. 0.1
            // already passes at 15, while 0.1 + 0.2 goes on to 17 and gives 0.30000000000000004.
            std::snprintf(buf, sizeof buf, "%.*g", digits, value.asReal());
            if (digits == 17 || std::strtod(buf, nullptr) == value.asReal())
                break;
        }
        return buf;
    case T::Date: return describeDate(value.asDate());
    case T::Null: return "<null>";
    default: break;
    }
    // Containers have no short form worth reporting.
    return value.type() == T::Array ? "(array)" : value.type() == T::Data ? "<data>" : "{dictionary}";
}

bool TallyUtil::isIPad()
{
    return pf::DeviceInfo::isPad();
}

// Packs the first three dotted pieces into one comparable number: "5.0.1" gives 5 * 10000 + 0 *
// 100 + 1 = 50001, and "10.3" gives 100300. The result is cached until clearSystemVersionCache;
// threads racing on the first call merely repeat the work.
int32_t TallyUtil::getSystemVersionAsAnInteger()
{
    const int32_t cached = g_systemVersion;
    if (cached != 0)
        return cached;
    const std::string text = pf::DeviceInfo::systemVersion();
    int32_t number = 0;
    size_t start = 0;
    static const int32_t kWeights[3] = {10000, 100, 1};
    // After the last piece start is text.size() + 1, which ends the loop early for short versions.
    // start may equal the size, as in "5.", because substr allows that and returns an empty piece.
    for (int i = 0; i < 3 && start <= text.size(); ++i) {
        size_t dot = text.find('.', start);
        if (dot == std::string::npos)
            dot = text.size();
        // atoi semantics: a piece that is not a number counts as 0.
        number += kWeights[i] * std::atoi(text.substr(start, dot - start).c_str());
        start = dot + 1;
    }
    g_systemVersion = number;
    return number;
}

void TallyUtil::clearSystemVersionCache()
{
    g_systemVersion = 0;
}

bool TallyUtil::addSkipBackupAttributeToItemAtPath(const std::string& path)
{
    // The bound itself is refused: 5.0 gives 50000 and returns false, 5.0.1 gives 50001 and goes
    // on.
    if (getSystemVersionAsAnInteger() <= 50000)
        return false;
    const uint8_t one = 1;
    // With flags 0 the attribute is created or replaced, so marking the same path twice succeeds.
    // A failure, such as a missing path, comes back as false.
    return setxattr(path.c_str(), kSkipBackupAttribute, &one, 1, 0) == 0;
}

bool TallyUtil::canvasInLandscapeRight()
{
    return pf::DeviceInfo::interfaceOrientation() == 3;
}
bool TallyUtil::canvasInLandscapeLeft()
{
    return pf::DeviceInfo::interfaceOrientation() == 4;
}
bool TallyUtil::canvasInPortraitUpsideDown()
{
    return pf::DeviceInfo::interfaceOrientation() == 2;
}
bool TallyUtil::canvasInLandscape()
{
    return canvasInLandscapeRight() || canvasInLandscapeLeft();
}

bool TallyUtil::canvasInLandscapeRight(const std::optional<std::string>& name)
{
    // A given name replaces the device's orientation, which is asked only when there is none. A
    // name that matches nothing, such as "portrait", is false in all the named variants.
    return name ? equalsIgnoringCase(*name, "landscapeRight") : canvasInLandscapeRight();
}

bool TallyUtil::canvasInLandscapeLeft(const std::optional<std::string>& name)
{
    return name ? equalsIgnoringCase(*name, "landscapeLeft") : canvasInLandscapeLeft();
}

bool TallyUtil::canvasInPortraitUpsideDown(const std::optional<std::string>& name)
{
    return name ? equalsIgnoringCase(*name, "portraitUpsideDown") : canvasInPortraitUpsideDown();
}

bool TallyUtil::canvasInLandscape(const std::optional<std::string>& name)
{
    return name ? canvasInLandscapeRight(name) || canvasInLandscapeLeft(name) : canvasInLandscape();
}

std::string TallyUtil::getCanvasOrientation()
{
    if (canvasInLandscapeRight())
        return "landscapeRight";
    if (canvasInLandscapeLeft())
        return "landscapeLeft";
    if (canvasInPortraitUpsideDown())
        return "portraitUpsideDown";
    // Also the answer for any orientation code other than 2, 3 and 4.
    return "portrait";
}

TallyUtil::Rect TallyUtil::screenBounds()
{
    // Without a name the device's current orientation decides.
    return screenBounds(std::nullopt);
}

TallyUtil::Rect TallyUtil::screenBounds(const std::optional<std::string>& orientationName)
{
    // The tall sides are deliberately 480.1 and 1024.1.
    const float shortSide = isIPad() ? 768.0f : 320.0f;
    const float longSide = isIPad() ? 1024.1f : 480.1f;
    // Landscape swaps the sides: 1024.1 by 768 on an iPad, 480.1 by 320 elsewhere. Upside-down and
    // unknown names get the upright size.
    if (canvasInLandscape(orientationName))
        return Rect {0, 0, longSide, shortSide};
    return Rect {0, 0, shortSide, longSide};
}

// Rewrites the text into plain form for strtod, following the device language. With "de",
// "1.234,5" becomes "1234.5"; with a point language "1,234.5" does. Blank text, exponents, inner
// spaces and a second decimal separator give no value.
std::optional<double> TallyUtil::convertStrToNum(const std::string& text)
{
    const char decimal = usesCommaDecimal() ? ',' : '.';
    const char grouping = decimal == ',' ? '.' : ',';
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    if (b == std::string::npos)
        return std::nullopt;
    std::string plain;
    bool digits = false, seenDecimal = false;
    for (size_t i = b; i <= e; ++i) {
        const char c = text[i];
        const bool afterDigit = i > b && std::isdigit(static_cast<unsigned char>(text[i - 1]));
        const bool beforeDigit = i < e && std::isdigit(static_cast<unsigned char>(text[i + 1]));
        if (std::isdigit(static_cast<unsigned char>(c))) {
            plain += c;
            digits = true;
        } else if ((c == '-' || c == '+') && i == b) {
            plain += c;
        } else if (c == decimal && !seenDecimal) {
            plain += '.';
            seenDecimal = true;
        } else if (c == grouping && !seenDecimal && afterDigit && beforeDigit) {
            // A grouping mark is dropped only between two digits and before the decimal separator.
            // Group sizes are not checked, so "1,2,3" reads as 123 in a point language.
            continue;
        } else {
            return std::nullopt;
        }
    }
    // Refuses text such as "-" or a lone separator, which passes the loop without holding a
    // number.
    if (!digits)
        return std::nullopt;
    return std::strtod(plain.c_str(), nullptr);
}

bool TallyUtil::addToSet(std::set<std::string>& set, const std::string& object)
{
    // True only if the object was new; a duplicate leaves the set as it was and gives false.
    return set.insert(object).second;
}
