#pragma once

#include <string>
#include <vector>

namespace pa {

// Thin stand-ins for the phone's screen controllers: a plain view
// controller, a navigation controller that shows one pushed screen after
// another, and a tab-bar controller that selects one of its screens. They
// only drive their delegates; nothing is drawn.
class ViewController {
public:
    explicit ViewController(std::string title = std::string());
    virtual ~ViewController();
    const std::string& title() const { return title_; }
    virtual std::string description() const;

private:
    std::string title_;
};

class NavigationController;
class TabBarController;

// Every operation is optional: a controller calls one only when the
// delegate says it implements it.
class NavigationControllerDelegate {
public:
    enum Op { WILL_SHOW, DID_SHOW };
    virtual ~NavigationControllerDelegate();
    virtual bool implements(Op op) const = 0;
    virtual void navigationControllerWillShow(NavigationController& controller, ViewController& shown, bool animated);
    virtual void navigationControllerDidShow(NavigationController& controller, ViewController& shown, bool animated);
    virtual std::string description() const;
};

class TabBarControllerDelegate {
public:
    enum Op { SHOULD_SELECT, DID_SELECT, WILL_BEGIN_CUSTOMIZING, WILL_END_CUSTOMIZING, DID_END_CUSTOMIZING };
    typedef std::vector<ViewController*> Controllers;
    virtual ~TabBarControllerDelegate();
    virtual bool implements(Op op) const = 0;
    virtual bool tabBarControllerShouldSelect(TabBarController& controller, ViewController& selected);
    virtual void tabBarControllerDidSelect(TabBarController& controller, ViewController& selected);
    virtual void tabBarControllerWillBeginCustomizing(TabBarController& controller, const Controllers& all);
    virtual void tabBarControllerWillEndCustomizing(TabBarController& controller, const Controllers& all, bool changed);
    virtual void tabBarControllerDidEndCustomizing(TabBarController& controller, const Controllers& all, bool changed);
    virtual std::string description() const;
};

// Delegates are not owned.
class NavigationController : public ViewController {
public:
    using ViewController::ViewController;
    NavigationControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(NavigationControllerDelegate* delegate) { delegate_ = delegate; }
    // Shows the screen on top, telling the delegate before and after.
    void pushViewController(ViewController& shown, bool animated);
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    std::string description() const override;

private:
    NavigationControllerDelegate* delegate_ = nullptr;
    std::vector<ViewController*> stack_;
};

class TabBarController : public ViewController {
public:
    using ViewController::ViewController;
    TabBarControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(TabBarControllerDelegate* delegate) { delegate_ = delegate; }
    void setViewControllers(const TabBarControllerDelegate::Controllers& all) { all_ = all; }
    const TabBarControllerDelegate::Controllers& viewControllers() const { return all_; }
    // A tap on a tab: the delegate may refuse it; answers whether it was selected.
    bool tapViewController(ViewController& selected);
    ViewController* selectedViewController() const { return selected_; }
    // The user rearranges the tabs.
    void beginCustomizing();
    void endCustomizing(bool changed);
    std::string description() const override;

private:
    TabBarControllerDelegate* delegate_ = nullptr;
    TabBarControllerDelegate::Controllers all_;
    ViewController* selected_ = nullptr;
};

}  // namespace pa
