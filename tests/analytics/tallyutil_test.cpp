/*
 * Checks the helpers around the analytics code: error reports in the log, version numbers, the
 * backup attribute, screen size, number and date text, counters and the heartbeat timer. Most
 * tests walk a table of cases, override a device property and compare what the helper makes of it.
 * The overrides, the log switches, the cached version number and the heartbeat instance outlast a
 * single call, so the order of cases and of clearing steps matters.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/xattr.h>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/tallyautoincrement.h"
#include "analytics/tallyheartbeater.h"
#include "analytics/tallyutil.h"
#include "analyticsfixture.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/runloop.h"

namespace {

// Collects log output in lines through a sink that refers to this object. A test clears lines
// itself before it checks a new report.
class TallyUtilTest : public AnalyticsTest {
protected:
    std::vector<std::string> lines;
    void SetUp() override
    {
        AnalyticsTest::SetUp();
        TallyUtil::setLogSink([this](const std::string& l) { lines.push_back(l); });
    }
};

TEST_F(TallyUtilTest, ExceptionReportNeedsBothSwitches)
{
    const std::runtime_error e("boom");
    struct Case {
        bool debug, details;
        size_t lines;
    };
    // The case with both switches on must stay last: its output is examined after the loop, and
    // the reports further down need the switches left on.
    for (const Case& c : {Case {false, false, 0}, Case {true, false, 0}, Case {false, true, 0}, Case {true, true, 4}}) {
        lines.clear();
        TallyUtil::setDebugLogEnabled(c.debug);
        TallyUtil::setShowErrorInLogEnabled(c.details);
        TallyUtil::handleException(e);
        EXPECT_EQ(lines.size(), c.lines) << c.debug << c.details;
    }
    EXPECT_EQ(lines[0], "Tally: Caught Exception in Tally Analytics Code");
    // Index 2 is the line after the heading and the separator; the type name appears in readable
    // form, not mangled.
    EXPECT_EQ(lines[2], "Tally: Name:std::runtime_error Reason:boom");

    lines.clear();
    // Reports differ by what is passed: an exception gives name and reason, a TallyError gives
    // code, domain and its extra data, and anything else, such as this string, just the heading
    // and its text.
    TallyUtil::handleException(TallyError {7, "NSURLErrorDomain", "", "", "{}"});
    EXPECT_EQ(lines,
        (std::vector<std::string> {"Tally: Caught Error in Tally Analytics Code",
            "Tally: -----------------------------------------", "Tally: Code:7 Domain:NSURLErrorDomain", "Tally: {}"}));
    lines.clear();
    TallyUtil::handleException(std::string("odd"));
    EXPECT_EQ(lines, (std::vector<std::string> {"Tally: Caught Error in Tally Analytics Code", "Tally: odd"}));
}

TEST_F(TallyUtilTest, SystemVersionNumberIsComputedOnce)
{
    struct Case {
        const char* text;
        int32_t number;
    };
    // Major times 10000, minor times 100, plus patch: 6.1.4 gives 60000 + 100 + 4. A fourth part
    // is ignored, and a part that is no number counts as 0, so x.2 becomes 200.
    const Case cases[] = {{"5.0", 50000}, {"5.0.1", 50001}, {"6.1.4", 60104}, {"4.3.2.9", 40302}, {"x.2", 200}};
    for (const Case& c : cases) {
        TallyUtil::clearSystemVersionCache();
        pf::DeviceInfo::overrideSystemVersion(c.text);
        EXPECT_EQ(TallyUtil::getSystemVersionAsAnInteger(), c.number) << c.text;
    }
    // The cache is deliberately not cleared here, so the new version must not show.
    pf::DeviceInfo::overrideSystemVersion("7.0");
    EXPECT_EQ(TallyUtil::getSystemVersionAsAnInteger(), 200);  // still the cached value
}

TEST_F(TallyUtilTest, SkipBackupMarksFilesOnlyAfterVersion5)
{
    const std::string path = home() + "/f";
    FILE* f = fopen(path.c_str(), "wb");
    fclose(f);
    // Has room for more than the single byte expected, so a longer attribute would be noticed by
    // its size.
    char value[4];
    pf::DeviceInfo::overrideSystemVersion("5.0");
    // Version 5.0 is just below the border: the call reports false and must leave the file without
    // the attribute, which the negative result of getxattr confirms.
    EXPECT_FALSE(TallyUtil::addSkipBackupAttributeToItemAtPath(path));
    EXPECT_LT(getxattr(path.c_str(), TallyUtil::kSkipBackupAttribute, value, sizeof value), 0);

    TallyUtil::clearSystemVersionCache();
    pf::DeviceInfo::overrideSystemVersion("5.0.1");
    // Probes with another attribute first, since some file systems refuse user attributes. The
    // skip comes after the 5.0 checks, so those run everywhere.
    if (setxattr(path.c_str(), "user.probe", "", 0, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "file system without user attributes";
    EXPECT_TRUE(TallyUtil::addSkipBackupAttributeToItemAtPath(path));
    ASSERT_EQ(getxattr(path.c_str(), TallyUtil::kSkipBackupAttribute, value, sizeof value), 1);
    EXPECT_EQ(value[0], 1);
    // A file that doesn't exist gives false and no exception.
    EXPECT_FALSE(TallyUtil::addSkipBackupAttributeToItemAtPath(home() + "/missing"));
}

TEST_F(TallyUtilTest, ScreenBoundsFollowDeviceAndOrientation)
{
    struct Case {
        int pad;
        int orientation;
        std::optional<std::string> name;
        float w, h;
        const char* canvas;
    };
    // Landscape orientations, 3 and 4, swap width and height. A given name, in upper or lower
    // case, takes precedence for the bounds, but the canvas name still follows the device: the
    // fifth case has landscape bounds on a portrait canvas.
    const Case cases[] = {
        {0, 1, std::nullopt, 320.0f, 480.1f, "portrait"},
        {0, 3, std::nullopt, 480.1f, 320.0f, "landscapeRight"},
        {1, 4, std::nullopt, 1024.1f, 768.0f, "landscapeLeft"},
        {1, 2, std::nullopt, 768.0f, 1024.1f, "portraitUpsideDown"},
        {1, 1, std::string("LANDSCAPELEFT"), 1024.1f, 768.0f, "portrait"},
        {1, 3, std::string("portrait"), 768.0f, 1024.1f, "landscapeRight"},
    };
    for (const Case& c : cases) {
        pf::DeviceInfo::overrideIsPad(c.pad);
        pf::DeviceInfo::setInterfaceOrientation(c.orientation);
        // Must come after both overrides, because the size depends on the device kind as well as
        // on the orientation.
        const TallyUtil::Rect r = TallyUtil::screenBounds(c.name);
        EXPECT_EQ(r.width, c.w) << c.canvas;
        EXPECT_EQ(r.height, c.h) << c.canvas;
        EXPECT_EQ(r.x, 0.0f);
        EXPECT_EQ(TallyUtil::getCanvasOrientation(), c.canvas);
    }
}

TEST_F(TallyUtilTest, NumbersParseInTheLocalesDecimalStyle)
{
    struct Case {
        const char* locale;
        const char* text;
        std::optional<double> value;
    };
    // The locale decides which sign is the decimal one: 1.234,5 is 1234.5 in German style. Blanks
    // around the number are accepted, but text that isn't a number as a whole gives no value, not
    // 0.
    const Case cases[] = {
        {"en_US", "12.5", 12.5},
        {"en_US", "1,234.5", 1234.5},
        {"en_US", " -3 ", -3.0},
        {"en_US", "1.2.3", std::nullopt},
        {"en_US", "abc", std::nullopt},
        {"en_US", "", std::nullopt},
        {"de_DE", "12,5", 12.5},
        {"de_DE", "1.234,5", 1234.5},
    };
    for (const Case& c : cases) {
        pf::DeviceInfo::overrideLocale(c.locale);
        EXPECT_EQ(TallyUtil::convertStrToNum(c.text), c.value) << c.locale << " '" << c.text << "'";
    }
    pf::DeviceInfo::overrideLocale("");
}

TEST_F(TallyUtilTest, DatesAreDescribedInUtcAndOutOfRangeOnesAsSeconds)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Fractions are rounded down, also before 1970: -0.5 belongs to the last second of 1969, where
    // cutting toward zero would give 1970. Values that no calendar date can express are printed as
    // plain seconds.
    const Case cases[] = {
        {0, "1970-01-01 00:00:00 +0000"},
        {1338000000.9, "2012-05-26 02:40:00 +0000"},
        {-0.5, "1969-12-31 23:59:59 +0000"},
        {1e300, "1e+300 s"},  // from a damaged archive
        {std::nan(""), "nan s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TallyUtil::describeDate(pf::Date {c.seconds}), c.text) << c.seconds;
}

TEST_F(TallyUtilTest, AddToSetAnswersWhetherTheObjectWasNew)
{
    std::set<std::string> set {"a"};
    // The answer is false for an element already present, and the set doesn't grow, so it ends
    // with two elements.
    EXPECT_FALSE(TallyUtil::addToSet(set, "a"));
    EXPECT_TRUE(TallyUtil::addToSet(set, "b"));
    EXPECT_EQ(set.size(), 2u);
}

TEST(TallyAutoIncrement, CountersRunIndependentlyAndRestartAfterReset)
{
    // Each key has its own count starting at 1; asking for key 2 in between doesn't disturb key 1.
    // The reset covers all keys at once.
    TallyAutoIncrement counters;
    EXPECT_EQ(counters.nextCountFor(1), 1);
    EXPECT_EQ(counters.nextCountFor(1), 2);
    EXPECT_EQ(counters.nextCountFor(2), 1);
    EXPECT_EQ(counters.nextCountFor(1), 3);
    counters.resetAll();
    EXPECT_EQ(counters.nextCountFor(1), 1);
    EXPECT_EQ(counters.nextCountFor(2), 1);
}

TEST(TallyHeartBeater, BeatsOnTheRunLoopAndKeepsTheFirstInterval)
{
    TallyHeartBeater::dropInstance();  // an agent started earlier in this process made one
    double t = 0;
    pf::RunLoop& loop = pf::RunLoop::main();
    // The clock has to be in place before the instance is created, because its timer is scheduled
    // by the loop's time.
    loop.setClock([&] { return t; });
    int beats = 0;
    const uint64_t id = pf::NotificationCenter::defaultCenter().addObserver(
        "TallyHeartBeatNotification", nullptr, [&](const pf::Notification&) { ++beats; });

    TallyHeartBeater& first = TallyHeartBeater::createAndStartInstance(1.0);
    // A second call returns the existing instance and ignores its interval. Had 0.1 been taken
    // over, far more than three beats would be counted below.
    EXPECT_EQ(&TallyHeartBeater::createAndStartInstance(0.1), &first);
    EXPECT_EQ(TallyHeartBeater::instance(), &first);
    EXPECT_EQ(first.timer().interval(), 1.0);
    // Runs to about 3.5 seconds. Stopping midway between two beats keeps the count at 3 despite
    // the rounding errors of adding 0.1.
    for (int i = 0; i < 35; ++i) {
        t += 0.1;
        loop.pump();
    }
    EXPECT_EQ(beats, 3);
    // The observer refers to the local variable beats, so it must be gone before the test returns.
    pf::NotificationCenter::defaultCenter().removeObserver(id);
    TallyHeartBeater::dropInstance();  // its timer is on this test's clock
    // Takes out the clock that refers to the local t; a later pump would otherwise read a dead
    // variable.
    loop.setClock(nullptr);
}

}  // namespace
