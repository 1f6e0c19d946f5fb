/*
 * Switches between pages, one shown at a time, each named by its toggle button. When the hierarchy
 * changes, buttons switch off, pages hide, and each button takes the nearest tab view above it as
 * listener; the tab view then selects its current button again. If none is current, preUpdate
 * looks for the default one. A press arrives through onControlEvent, and each of these ways ends
 * in selectTab.
 */
#include "engine/ui/uitabview.h"

#include <strings.h>

#include "engine/ui/uicontrolreport.h"

void uiTabViewButtonDeclare(objType* t)
{
    t->addString("Frame", OBJ_OFFSET(uiTabViewButton, m_frame), 0, nullptr);
}

void uiTabViewDeclare(objType* t)
{
    t->addString("DefaultTab", OBJ_OFFSET(uiTabView, m_defaultTab), 0, nullptr);
}

objType uiTabViewButton::s_type(
    "uiTabViewButton", &uiToggleButton::s_type, objCreate<uiTabViewButton>, uiTabViewButtonDeclare);
objType uiTabViewFrame::s_type("uiTabViewFrame", &uiFrame::s_type, objCreate<uiTabViewFrame>);
objType uiTabView::s_type("uiTabView", &uiControl::s_type, objCreate<uiTabView>, uiTabViewDeclare);

uiTabViewButton::~uiTabViewButton()
{
    memFree(MEM_MAIN, m_frame);
    m_frame = nullptr;
}

void uiTabViewButton::hierarchyChanged()
{
    setToggled(0);
    for (Object* o = getParent(); o; o = o->getParent())
        if (o->getType()->isA(&uiTabView::s_type)) {
            setListener(static_cast<uiTabView*>(o));
            break;
        }
    uiToggleButton::hierarchyChanged();
}

void uiTabViewFrame::hierarchyChanged()
{
    setVisible(0);
    uiFrame::hierarchyChanged();
}

uiTabView::~uiTabView()
{
    memFree(MEM_MAIN, m_defaultTab);
    m_defaultTab = nullptr;
    m_current = nullptr;
    m_page = nullptr;
}

void uiTabView::selectTab(uiTabViewButton* button)
{
    if (m_current) {
        m_current->setToggled(0);
        if (uiWidget* page = asWidget(m_page))
            page->setVisible(0);
        m_page = nullptr;
    }
    // Set before the report, so a listener that asks for currentTab gets the new button; the new
    // page is not looked up yet.
    m_current = button;
    uiReportValueChanged(this);
    if (!button)
        return;
    button->setToggled(1);
    const char* path = button->frameName();
    m_page = path && path[0] ? Object::find(this, nullptr, path, 1) : nullptr;
    if (uiWidget* page = asWidget(m_page))
        page->setVisible(1);
}

int uiTabView::findTab(Object* node, const char* name)
{
    // The buttons below a nested tab view belong to that one.
    if (node != this && node->getType()->isA(&uiTabView::s_type))
        return 0;
    if (node->getType()->isA(&uiTabViewButton::s_type)) {
        uiTabViewButton* button = static_cast<uiTabViewButton*>(node);
        const char* frame = button->frameName();
        if (!name || !name[0] || (frame && strcasecmp(frame, name) == 0)) {
            selectTab(button);
            return 1;
        }
    }
    for (const ObjectNode* n = node->firstChildNode(); n; n = n->next)
        if (n->child && findTab(n->child, name))
            return 1;
    return 0;
}

int uiTabView::preUpdate(float frameTime)
{
    // Tried on each update until a button is found, so buttons added late are still picked up.
    if (!m_current)
        findTab(this, m_defaultTab);
    return uiControl::preUpdate(frameTime);
}

void uiTabView::hierarchyChanged()
{
    uiControl::hierarchyChanged();
    if (uiTabViewButton* current = m_current) {
        // Cleared first, so selectTab skips switching off the old pair and looks the page up
        // afresh.
        m_current = nullptr;
        m_page = nullptr;
        selectTab(current);
    }
}

int uiTabView::onControlEvent(uiControlEvent* event)
{
    if (!event || event->kind != UI_EVENT_ACTIVATED || !event->sender ||
        !event->sender->getType()->isA(&uiTabViewButton::s_type))
        return 0;
    uiTabViewButton* button = static_cast<uiTabViewButton*>(event->sender);
    // Pressing the current tab must not leave it off; nothing is reported.
    if (button == m_current)
        button->setToggled(1);
    else
        selectTab(button);
    return 1;
}
