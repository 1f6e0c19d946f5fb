/*
 * Implements controllers that record which screen is on top or selected and report each change to
 * an optional delegate. Before each delegate call the controller checks that a delegate is set and
 * that implements() answers true for that operation. The delegates' default bodies do nothing or
 * agree, so a subclass overrides just the operations it announces. Screens are kept as plain
 * pointers and must outlive the controller's use of them.
 */
#include "platform/app/viewcontrollers.h"

namespace pa {

ViewController::ViewController(std::string title) : title_(std::move(title)) { }
ViewController::~ViewController() = default;
std::string ViewController::description() const
{
    return "<ViewController " + title_ + ">";
}

NavigationControllerDelegate::~NavigationControllerDelegate() = default;
void NavigationControllerDelegate::navigationControllerWillShow(NavigationController&, ViewController&, bool) { }
void NavigationControllerDelegate::navigationControllerDidShow(NavigationController&, ViewController&, bool) { }
std::string NavigationControllerDelegate::description() const
{
    return "<NavigationControllerDelegate>";
}

TabBarControllerDelegate::~TabBarControllerDelegate() = default;
bool TabBarControllerDelegate::tabBarControllerShouldSelect(TabBarController&, ViewController&)
{
    return true;
}
void TabBarControllerDelegate::tabBarControllerDidSelect(TabBarController&, ViewController&) { }
void TabBarControllerDelegate::tabBarControllerWillBeginCustomizing(TabBarController&, const Controllers&) { }
void TabBarControllerDelegate::tabBarControllerWillEndCustomizing(TabBarController&, const Controllers&, bool) { }
void TabBarControllerDelegate::tabBarControllerDidEndCustomizing(TabBarController&, const Controllers&, bool) { }
std::string TabBarControllerDelegate::description() const
{
    return "<TabBarControllerDelegate>";
}

void NavigationController::pushViewController(ViewController& shown, bool animated)
{
    // At this point topViewController() still answers the previous screen; in the DID_SHOW call
    // below it answers the new one.
    if (delegate_ && delegate_->implements(NavigationControllerDelegate::WILL_SHOW))
        delegate_->navigationControllerWillShow(*this, shown, animated);
    stack_.push_back(&shown);
    if (delegate_ && delegate_->implements(NavigationControllerDelegate::DID_SHOW))
        delegate_->navigationControllerDidShow(*this, shown, animated);
}

std::string NavigationController::description() const
{
    return "<NavigationController " + title() + ">";
}

bool TabBarController::tapViewController(ViewController& selected)
{
    // Without a delegate, or with one that does not implement SHOULD_SELECT, the tap is accepted.
    // A refusal leaves selected_ as it was and DID_SELECT is not sent.
    if (delegate_ && delegate_->implements(TabBarControllerDelegate::SHOULD_SELECT) &&
        !delegate_->tabBarControllerShouldSelect(*this, selected))
        return false;
    // Set before DID_SELECT so the delegate sees the new selection; the screen is not looked up in
    // all_.
    selected_ = &selected;
    if (delegate_ && delegate_->implements(TabBarControllerDelegate::DID_SELECT))
        delegate_->tabBarControllerDidSelect(*this, selected);
    return true;
}

void TabBarController::beginCustomizing()
{
    if (delegate_ && delegate_->implements(TabBarControllerDelegate::WILL_BEGIN_CUSTOMIZING))
        delegate_->tabBarControllerWillBeginCustomizing(*this, all_);
}

void TabBarController::endCustomizing(bool changed)
{
    // Both calls get the same list and flag, WILL_END first; all_ is not rearranged here.
    if (delegate_ && delegate_->implements(TabBarControllerDelegate::WILL_END_CUSTOMIZING))
        delegate_->tabBarControllerWillEndCustomizing(*this, all_, changed);
    if (delegate_ && delegate_->implements(TabBarControllerDelegate::DID_END_CUSTOMIZING))
        delegate_->tabBarControllerDidEndCustomizing(*this, all_, changed);
}

std::string TabBarController::description() const
{
    return "<TabBarController " + title() + ">";
}

}  // namespace pa
