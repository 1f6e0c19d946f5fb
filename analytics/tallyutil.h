#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "analytics/tallyerror.h"
#include "platform/foundation/value.h"

// Log switches, the exception report, device questions and small helpers
// the analytics client shares.
class TallyUtil {
public:
    struct Rect {
        float x, y, width, height;
    };
    using LogSink = std::function<void(const std::string&)>;
    using WallClock = std::function<double()>;  // seconds since 1970

    static void setDebugLogEnabled(bool enabled);
    static bool isDebugLogEnabled();
    static void setShowErrorInLogEnabled(bool enabled);

    // Writes one debug line (printf-style) while the debug log is on.
    static void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Where debug lines go; empty: standard error.
    static void setLogSink(LogSink sink);

    static void handleException(const std::exception& e);
    static void handleException(const TallyError& error);
    static void handleException(const std::string& other);
    static std::string exceptionName(const std::exception& e);

    // The analytics client's idea of now; injectable for tests.
    static pf::Date now();
    static void setClock(WallClock clock);
    static std::string describeDate(const pf::Date& date);  // "2012-05-01 10:00:00 +0000"
    // Text form of a parameter key or value.
    static std::string describe(const pf::Value& value);

    static bool isIPad();
    static int32_t getSystemVersionAsAnInteger();
    static void clearSystemVersionCache();  // the device's version changed (tests)
    static bool addSkipBackupAttributeToItemAtPath(const std::string& path);
    static const char* const kSkipBackupAttribute;

    static Rect screenBounds();
    static Rect screenBounds(const std::optional<std::string>& orientationName);
    static bool canvasInLandscapeRight();
    static bool canvasInLandscapeLeft();
    static bool canvasInPortraitUpsideDown();
    static bool canvasInLandscape();
    static bool canvasInLandscapeRight(const std::optional<std::string>& name);
    static bool canvasInLandscapeLeft(const std::optional<std::string>& name);
    static bool canvasInPortraitUpsideDown(const std::optional<std::string>& name);
    static bool canvasInLandscape(const std::optional<std::string>& name);
    static std::string getCanvasOrientation();

    static std::optional<double> convertStrToNum(const std::string& text);
    static bool addToSet(std::set<std::string>& set, const std::string& object);

    // Runs body; whatever it raises is reported here and never reaches the
    // application that called into the client.
    template <class F> static void guarded(F&& body)
    {
        try {
            body();
        } catch (const TallyError& error) {
            handleException(error);
        } catch (const std::exception& e) {
            handleException(e);
        } catch (...) {
            handleException(std::string("unknown exception"));
        }
    }
};
