#pragma once

#include <memory>
#include <string>

#include "platform/app/viewcontrollers.h"

class TallySession;

// Takes a navigation or tab-bar controller's delegate seat, counts a page
// view whenever a screen was shown or selected, and hands every call on to
// the delegate that sat there before, so the application sees no change.
class TallyPageViewDelegate : public pa::NavigationControllerDelegate, public pa::TabBarControllerDelegate {
public:
    // nullptr, and nothing changed, for a controller of any other kind. The
    // delegate lives to the end of the process.
    static TallyPageViewDelegate* createDelegateOnTarget(pa::ViewController* controller);

    TallyPageViewDelegate(std::shared_ptr<TallySession> session, pa::NavigationControllerDelegate* navigationDelegate,
        pa::TabBarControllerDelegate* tabBarDelegate);

    // The wrapped delegate (not owned) of the controller it was installed on.
    pa::NavigationControllerDelegate* navigationDelegate() const { return navigationDelegate_; }
    void setNavigationDelegate(pa::NavigationControllerDelegate* d) { navigationDelegate_ = d; }
    pa::TabBarControllerDelegate* tabBarDelegate() const { return tabBarDelegate_; }
    void setTabBarDelegate(pa::TabBarControllerDelegate* d) { tabBarDelegate_ = d; }
    // The session current at installation; page views are counted in it.
    const std::shared_ptr<TallySession>& session() const { return session_; }
    void setSession(std::shared_ptr<TallySession> session) { session_ = std::move(session); }

    bool implements(pa::NavigationControllerDelegate::Op) const override { return true; }
    bool implements(pa::TabBarControllerDelegate::Op) const override { return true; }
    void navigationControllerDidShow(
        pa::NavigationController& controller, pa::ViewController& shown, bool animated) override;
    void navigationControllerWillShow(
        pa::NavigationController& controller, pa::ViewController& shown, bool animated) override;
    bool tabBarControllerShouldSelect(pa::TabBarController& controller, pa::ViewController& selected) override;
    void tabBarControllerDidSelect(pa::TabBarController& controller, pa::ViewController& selected) override;
    void tabBarControllerWillBeginCustomizing(pa::TabBarController& controller, const Controllers& all) override;
    void tabBarControllerWillEndCustomizing(
        pa::TabBarController& controller, const Controllers& all, bool changed) override;
    void tabBarControllerDidEndCustomizing(
        pa::TabBarController& controller, const Controllers& all, bool changed) override;
    std::string description() const override;

private:
    void countPageView();

    std::shared_ptr<TallySession> session_;
    pa::NavigationControllerDelegate* navigationDelegate_;
    pa::TabBarControllerDelegate* tabBarDelegate_;
};
