/*
 * Puts a delegate of its own between a navigation or tab bar controller and the delegate it had,
 * to count page views for a session. Each event is logged, then forwarded if the earlier delegate
 * implements it. Completed navigation and tab selection also count a page view, after the
 * forwarding. Every handler does its work inside TallyUtil::guarded.
 */
#include "analytics/tallypageviewdelegate.h"

#include <mutex>
#include <vector>

#include "analytics/tallysession.h"
#include "analytics/tallyutil.h"

namespace {

using Nav = pa::NavigationControllerDelegate;
using Tab = pa::TabBarControllerDelegate;

// Controllers do not own their delegates; installed ones stay to the end.
void keep(std::unique_ptr<TallyPageViewDelegate> delegate)
{
    // Allocated and never freed, so no static destructor at exit deletes a delegate that a
    // controller still points to. The mutex allows installing from several threads.
    static std::mutex* mutex = new std::mutex();
    static auto* kept = new std::vector<std::unique_ptr<TallyPageViewDelegate>>();
    std::lock_guard<std::mutex> lock(*mutex);
    kept->push_back(std::move(delegate));
}

// Two controllers a and b give "( a, b )" and an empty list "( )": a size above 1 means an item
// has already been added.
std::string describe(const Tab::Controllers& all)
{
    std::string text = "(";
    for (const pa::ViewController* c : all)
        text += (text.size() > 1 ? ", " : " ") + (c ? c->description() : "nil");
    return text + " )";
}

// The pointer serves only to tell "no delegate" from a delegate whose description is empty.
std::string describe(const void* delegate, const std::string& text)
{
    return delegate ? text : "(null)";
}

}  // namespace

// Returns nullptr for a controller of any other kind and leaves it untouched. The returned pointer
// is not the caller's to delete.
TallyPageViewDelegate* TallyPageViewDelegate::createDelegateOnTarget(pa::ViewController* controller)
{
    auto* navigation = dynamic_cast<pa::NavigationController*>(controller);
    auto* tabBar = dynamic_cast<pa::TabBarController*>(controller);
    if (!navigation && !tabBar)
        return nullptr;
    // The earlier delegates are read here, before setDelegate replaces them; the other way round,
    // this delegate would forward to itself. The session is fixed at this point, so a session
    // started later is not picked up.
    auto delegate = std::make_unique<TallyPageViewDelegate>(TallySession::currentSession(),
        navigation ? navigation->delegate() : nullptr, tabBar ? tabBar->delegate() : nullptr);
    TallyPageViewDelegate* installed = delegate.get();
    if (navigation)
        navigation->setDelegate(installed);
    if (tabBar)
        tabBar->setDelegate(installed);
    keep(std::move(delegate));
    return installed;
}

// The wrapped delegates are held as raw pointers, so they must outlive this object or at least the
// last event it forwards.
TallyPageViewDelegate::TallyPageViewDelegate(
    std::shared_ptr<TallySession> session, Nav* navigationDelegate, Tab* tabBarDelegate)
    : session_(std::move(session)), navigationDelegate_(navigationDelegate), tabBarDelegate_(tabBarDelegate)
{
    // If both kinds are present, the log names the navigation delegate only; forwarding still uses
    // each for its own events.
    const void* wrapped = navigationDelegate_ ? static_cast<const void*>(navigationDelegate_) : tabBarDelegate_;
    const std::string wrappedText = navigationDelegate_ ? navigationDelegate_->description()
        : tabBarDelegate_                               ? tabBarDelegate_->description()
                                                        : std::string();
    TallyUtil::log("Tally: TallyPageViewDelegate session[%s] delegate[%s] created",
        session_ ? TallyUtil::describeDate(session_->startTime()).c_str() : "(null)",
        describe(wrapped, wrappedText).c_str());
}

std::string TallyPageViewDelegate::description() const
{
    return "<TallyPageViewDelegate>";
}

void TallyPageViewDelegate::countPageView()
{
    // Without a session nothing is counted, while the events are still forwarded.
    if (!session_)
        return;
    // The session decides whether the count goes up, so the number logged next may be unchanged.
    session_->maybeIncrementPageView();
    TallyUtil::log("Tally: pageViewCount[%d]", session_->pageViewCount());
}

void TallyPageViewDelegate::navigationControllerDidShow(
    pa::NavigationController& controller, pa::ViewController& shown, bool animated)
{
    TallyUtil::guarded([&] {
        TallyUtil::log("Tally: TallyPageViewDelegate [%s]", controller.description().c_str());
        // Delegate methods are optional, so implements is asked before each forward. The count
        // below doesn't depend on it: it is made even with no earlier delegate.
        if (navigationDelegate_ && navigationDelegate_->implements(Nav::DID_SHOW))
            navigationDelegate_->navigationControllerDidShow(controller, shown, animated);
        TallyUtil::log("Tally: Navigation View [%s]", controller.description().c_str());
        // Shares the guarded block with the forward, so an exception thrown there skips the count.
        countPageView();
    });
}

// Only forwards; the page view is counted once the controller reports the view as shown, so
// counting here too would ask the session twice for one navigation.
void TallyPageViewDelegate::navigationControllerWillShow(
    pa::NavigationController& controller, pa::ViewController& shown, bool animated)
{
    TallyUtil::guarded([&] {
        TallyUtil::log("Tally: TallyPageViewDelegate [%s] [%s] [%d]", controller.description().c_str(),
            shown.description().c_str(), int(animated));
        if (navigationDelegate_ && navigationDelegate_->implements(Nav::WILL_SHOW))
            navigationDelegate_->navigationControllerWillShow(controller, shown, animated);
    });
}

bool TallyPageViewDelegate::tabBarControllerShouldSelect(pa::TabBarController& controller, pa::ViewController& selected)
{
    // Selection is allowed unless the earlier delegate says otherwise, so a tab bar without one,
    // or with one that doesn't implement this question, behaves as if it had not been asked.
    bool answer = true;
    TallyUtil::guarded([&] {
        TallyUtil::log(
            "Tally: TallyPageViewDelegate [%s] [%s]", controller.description().c_str(), selected.description().c_str());
        // The lambda writes to answer by reference, because guarded's own result is not used.
        if (tabBarDelegate_ && tabBarDelegate_->implements(Tab::SHOULD_SELECT))
            answer = tabBarDelegate_->tabBarControllerShouldSelect(controller, selected);
    });
    return answer;
}

void TallyPageViewDelegate::tabBarControllerDidSelect(pa::TabBarController& controller, pa::ViewController& selected)
{
    TallyUtil::guarded([&] {
        TallyUtil::log(
            "Tally: TallyPageViewDelegate [%s] [%s]", controller.description().c_str(), selected.description().c_str());
        if (tabBarDelegate_ && tabBarDelegate_->implements(Tab::DID_SELECT))
            tabBarDelegate_->tabBarControllerDidSelect(controller, selected);
        // Counted after the earlier delegate has handled the selection, whether or not there is
        // one. tabBarControllerShouldSelect doesn't count, since its answer may still refuse the
        // tab.
        countPageView();
    });
}

// Like the two customizing handlers below, this passes the controller list on as received and
// leaves the page count alone.
void TallyPageViewDelegate::tabBarControllerWillBeginCustomizing(
    pa::TabBarController& controller, const Controllers& all)
{
    TallyUtil::guarded([&] {
        TallyUtil::log(
            "Tally: TallyPageViewDelegate [%s] [%s]", controller.description().c_str(), describe(all).c_str());
        if (tabBarDelegate_ && tabBarDelegate_->implements(Tab::WILL_BEGIN_CUSTOMIZING))
            tabBarDelegate_->tabBarControllerWillBeginCustomizing(controller, all);
    });
}

void TallyPageViewDelegate::tabBarControllerWillEndCustomizing(
    pa::TabBarController& controller, const Controllers& all, bool changed)
{
    TallyUtil::guarded([&] {
        TallyUtil::log("Tally: TallyPageViewDelegate [%s] [%s] [%d]", controller.description().c_str(),
            describe(all).c_str(), int(changed));
        // The changed flag goes through as it came; here it is only logged and never acted upon.
        if (tabBarDelegate_ && tabBarDelegate_->implements(Tab::WILL_END_CUSTOMIZING))
            tabBarDelegate_->tabBarControllerWillEndCustomizing(controller, all, changed);
    });
}

void TallyPageViewDelegate::tabBarControllerDidEndCustomizing(
    pa::TabBarController& controller, const Controllers& all, bool changed)
{
    TallyUtil::guarded([&] {
        TallyUtil::log("Tally: TallyPageViewDelegate [%s] [%s] [%d]", controller.description().c_str(),
            describe(all).c_str(), int(changed));
        // Tests its own flag, separate from WILL_END_CUSTOMIZING, because an earlier delegate may
        // implement just one of the two.
        if (tabBarDelegate_ && tabBarDelegate_->implements(Tab::DID_END_CUSTOMIZING))
            tabBarDelegate_->tabBarControllerDidEndCustomizing(controller, all, changed);
    });
}
