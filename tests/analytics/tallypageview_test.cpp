/*
 * Checks the delegate that TallyAnalytics::logAllPageViews puts on a navigation or tab bar
 * controller: it counts page views in a session and passes calls on to the application's own
 * delegate. A test that uses such a delegate sets it on the controller first, since installation
 * takes over the delegate found there. The test then pushes, taps or customizes, and compares the
 * calls noted by the application's delegate and the session's pageViewCount(). Views are counted
 * in the session that was active at installation, so start() has to come before logAllPageViews
 * wherever a count is expected.
 */
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/tallyanalytics.h"
#include "analytics/tallypageviewdelegate.h"
#include "analytics/tallysession.h"
#include "analyticsfixture.h"
#include "platform/app/viewcontrollers.h"

namespace {

// The application's own delegates: they note what reaches them and
// implement only the operations a case gives them.
struct AppNavigationDelegate : pa::NavigationControllerDelegate {
    // Empty by default, so the delegate claims to implement nothing until a test fills this in.
    // The overrides exist regardless, so an operation forwarded without asking implements() would
    // show up in calls.
    std::set<Op> ops;
    std::vector<std::string> calls;
    bool implements(Op op) const override { return ops.count(op) != 0; }
    void navigationControllerWillShow(pa::NavigationController& c, pa::ViewController& v, bool animated) override
    {
        // The flag prints as 1 or 0, so an animated push of Home on Nav is noted as "will Nav Home
        // 1".
        calls.push_back("will " + c.title() + " " + v.title() + " " + std::to_string(animated));
    }
    void navigationControllerDidShow(pa::NavigationController& c, pa::ViewController& v, bool animated) override
    {
        calls.push_back("did " + c.title() + " " + v.title() + " " + std::to_string(animated));
    }
};

struct AppTabBarDelegate : pa::TabBarControllerDelegate {
    std::set<Op> ops;
    bool answer = true;
    // Makes the should-select call throw instead of returning answer.
    bool raises = false;
    std::vector<std::string> calls;
    bool implements(Op op) const override { return ops.count(op) != 0; }
    bool tabBarControllerShouldSelect(pa::TabBarController&, pa::ViewController& v) override
    {
        // Noted before the throw, so a call that raises still leaves its trace in calls.
        calls.push_back("should " + v.title());
        if (raises)
            throw std::runtime_error("delegate failed");
        return answer;
    }
    void tabBarControllerDidSelect(pa::TabBarController&, pa::ViewController& v) override
    {
        calls.push_back("did " + v.title());
    }
    void tabBarControllerDidEndCustomizing(pa::TabBarController&, const Controllers& all, bool changed) override
    {
        // Notes how many controllers were passed and whether their order changed: two controllers
        // and a change give "customized 2 1".
        calls.push_back("customized " + std::to_string(all.size()) + " " + std::to_string(changed));
    }
};

class TallyPageViewTest : public AnalyticsTest {
protected:
    void SetUp() override
    {
        AnalyticsTest::SetUp();
        moveClockPastEarlierPageViews();
        TallySession::setBundleVersion("2.0.7");
    }
    // Makes the new session the active one, which is where logAllPageViews finds it. The tests
    // keep the returned pointer to read the count.
    std::shared_ptr<TallySession> start() { return TallySession::createActiveTallySession("KEY"); }
};

TEST_F(TallyPageViewTest, NavigationShowsAreCountedAndForwardedOnlyWhereTheDelegateAnswers)
{
    auto session = start();
    pa::NavigationController navigation("Nav");
    AppNavigationDelegate app;
    // DID_SHOW is left out on purpose: the controller reports both moments of a push, but only the
    // first may reach this delegate.
    app.ops = {pa::NavigationControllerDelegate::WILL_SHOW};
    navigation.setDelegate(&app);
    TallyPageViewDelegate* installed = TallyAnalytics::logAllPageViews(&navigation);
    ASSERT_NE(installed, nullptr);
    // The installed object takes the delegate's place on the controller and keeps the
    // application's delegate to forward to.
    EXPECT_EQ(navigation.delegate(), installed);
    EXPECT_EQ(installed->navigationDelegate(), &app);
    EXPECT_EQ(installed->session(), session);

    pa::ViewController home("Home"), level("Level");
    navigation.pushViewController(home, true);
    now += 1;
    navigation.pushViewController(level, false);
    EXPECT_EQ(app.calls, (std::vector<std::string> {"will Nav Home 1", "will Nav Level 0"}));
    // One view for each push, not one for each of the will and did calls that a push makes.
    EXPECT_EQ(session->pageViewCount(), 2);
}

TEST_F(TallyPageViewTest, TabSelectionsAskTheAppsDelegateAndCountWhatIsSelected)
{
    using Tab = pa::TabBarControllerDelegate;
    struct Case {
        const char* what;
        bool hasDelegate, answer, raises;
        bool selected;
        std::vector<std::string> calls;
    };
    // Without a delegate the tap goes through. A delegate that raises is treated as if it had
    // agreed: the tab is selected, DID_SELECT is still forwarded and the view is counted.
    const Case cases[] = {
        {"no delegate of its own", false, true, false, true, {}},
        {"delegate allows", true, true, false, true, {"should B", "did B"}},
        {"delegate refuses", true, false, false, false, {"should B"}},
        {"delegate raises", true, true, true, true, {"should B", "did B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A session for each case, so the expected count is simply 0 or 1 and not a running total.
        auto session = start();
        pa::TabBarController tabs("Tabs");
        AppTabBarDelegate app;
        app.ops = {Tab::SHOULD_SELECT, Tab::DID_SELECT};
        app.answer = c.answer;
        app.raises = c.raises;
        if (c.hasDelegate)
            tabs.setDelegate(&app);
        ASSERT_NE(TallyAnalytics::logAllPageViews(&tabs), nullptr);
        pa::ViewController b("B");
        EXPECT_EQ(tabs.tapViewController(b), c.selected);
        EXPECT_EQ(app.calls, c.calls);
        // A refused tap shows no new page, so it must leave the count at 0.
        EXPECT_EQ(session->pageViewCount(), c.selected ? 1 : 0);
        now += 1;
    }
}

TEST_F(TallyPageViewTest, CustomizingIsForwardedButNotCounted)
{
    auto session = start();
    pa::TabBarController tabs("Tabs");
    pa::ViewController a("A"), b("B");
    tabs.setViewControllers({&a, &b});
    AppTabBarDelegate app;
    // Only this operation is enabled, so calls holds the customizing note and nothing else.
    app.ops = {pa::TabBarControllerDelegate::DID_END_CUSTOMIZING};
    tabs.setDelegate(&app);
    TallyAnalytics::logAllPageViews(&tabs);
    tabs.beginCustomizing();
    // The argument says that the tabs were changed, and it arrives at the delegate as the final 1
    // in the note.
    tabs.endCustomizing(true);
    EXPECT_EQ(app.calls, (std::vector<std::string> {"customized 2 1"}));
    EXPECT_EQ(session->pageViewCount(), 0);
}

TEST_F(TallyPageViewTest, OtherControllersAreRefusedAndNoSessionCountsNothing)
{
    pa::ViewController plain("Plain");
    // Only navigation and tab bar controllers can be watched; a plain controller and a null
    // pointer both give nullptr.
    EXPECT_EQ(TallyAnalytics::logAllPageViews(&plain), nullptr);
    EXPECT_EQ(TallyAnalytics::logAllPageViews(nullptr), nullptr);

    // Installed before any session: forwarding still works.
    pa::NavigationController navigation("Nav");
    AppNavigationDelegate app;
    app.ops = {pa::NavigationControllerDelegate::DID_SHOW};
    navigation.setDelegate(&app);
    TallyPageViewDelegate* installed = TallyAnalytics::logAllPageViews(&navigation);
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->session(), nullptr);
    // Started after installation, to show that the installed delegate does not pick up a session
    // that becomes active later.
    auto later = start();
    pa::ViewController home("Home");
    navigation.pushViewController(home, true);
    EXPECT_EQ(app.calls, (std::vector<std::string> {"did Nav Home 1"}));
    EXPECT_EQ(later->pageViewCount(), 0);  // counted only in the session of installation
}

}  // namespace
