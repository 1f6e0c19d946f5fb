#pragma once

#include "engine/ui/uitogglebutton.h"

// A toggle button that names its page by an object path from its tab view.
class uiTabViewButton : public uiToggleButton {
public:
    static objType s_type;

    ~uiTabViewButton() override;
    objType* getType() const override { return &s_type; }
    void hierarchyChanged() override;

    const char* frameName() const { return m_frame; }

private:
    friend void uiTabViewButtonDeclare(objType* type);
    char* m_frame = nullptr;  // Main Memory, as the property reader makes it
};

// A page of a tab view: hidden until its button is chosen.
class uiTabViewFrame : public uiFrame {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    void hierarchyChanged() override;
};

// Shows the page of the chosen one of the tab buttons below it (nested tab
// views keep their own) and reports the choice as "ValueChanged".
class uiTabView : public uiControl {
public:
    static objType s_type;

    ~uiTabView() override;
    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    void hierarchyChanged() override;
    int onControlEvent(uiControlEvent* event) override;

    void selectTab(uiTabViewButton* button);
    // Depth first from node; a null or empty name takes any button. → 1 when one was chosen.
    int findTab(Object* node, const char* name);

    uiTabViewButton* currentTab() const { return m_current; }
    Object* shownPage() const { return m_page; }

private:
    friend void uiTabViewDeclare(objType* type);

    char* m_defaultTab = nullptr;
    uiTabViewButton* m_current = nullptr;
    Object* m_page = nullptr;
};
