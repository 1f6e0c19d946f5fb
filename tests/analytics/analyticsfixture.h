#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "analytics/tallyanalytics.h"
#include "analytics/tallyautoincrement.h"
#include "analytics/tallysession.h"
#include "analytics/tallyutil.h"
#include "platform/foundation/deviceinfo.h"
#include "tests/platform/foundation/temphome.h"

// A fresh documents folder (TempHome), a hand-driven wall clock (starting 2012-05-26
// 02:40:00 UTC), UTC as time zone and no current session.
class AnalyticsTest : public TempHome {
protected:
    double now = 1338000000.0;

    void SetUp() override
    {
        TempHome::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        TallyUtil::setClock([this] { return now; });
        TallyUtil::clearSystemVersionCache();
        TallyAutoIncrement::instance().resetAll();
        TallySession::setCurrentSession(nullptr);
        TallyAnalytics::resetProcessState();
    }
    // The last counted page view is process-wide: moves the clock well
    // past any view an earlier test of this process counted.
    void moveClockPastEarlierPageViews()
    {
        static double later = 1338000000.0;
        later += 100000;
        now = later;
    }
    void TearDown() override
    {
        TallySession::setCurrentSession(nullptr);
        TallyAnalytics::resetProcessState();
        TallyUtil::setClock(nullptr);
        TallyUtil::setLogSink(nullptr);
        TallyUtil::setDebugLogEnabled(false);
        TallyUtil::setShowErrorInLogEnabled(false);
        pf::DeviceInfo::overrideSystemVersion("");
        pf::DeviceInfo::overrideIsPad(-1);
        pf::DeviceInfo::setInterfaceOrientation(1);
        TallyUtil::clearSystemVersionCache();
        TempHome::TearDown();
    }
};
