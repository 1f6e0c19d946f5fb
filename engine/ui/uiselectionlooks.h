#pragma once

#include "engine/common/hashtable.h"
#include "engine/ui/uiwidget.h"

// A chosen control (a selected list entry, a toggle that is on) shows its
// child widgets named "Selected" and hides those named "Unselected"; an
// unchosen one the other way round. Called every frame, so a style applied
// after the choice still shows it. `skip` is a child left alone.
inline void uiShowSelectionLooks(Object* owner, int selected, const Object* skip = nullptr)
{
    for (const ObjectNode* n = owner->firstChildNode(); n; n = n->next) {
        Object* child = n->child;
        if (!child || child == skip || !child->getType()->isA(&uiWidget::s_type))
            continue;
        int shown = -1;
        if (compareNames(child->getName(), "Selected") == 0)
            shown = selected ? 1 : 0;
        else if (compareNames(child->getName(), "Unselected") == 0)
            shown = selected ? 0 : 1;
        uiWidget* look = static_cast<uiWidget*>(child);
        if (shown != -1 && look->isVisible() != shown)
            look->setVisible(shown);
    }
}

// A widget that stands for the control the keys have chosen (a list's
// row, a pull-down) plays "Focus" while it does; `shown` keeps what it
// plays, so the effect starts and stops once per change. A widget that has
// just taken the focus itself (a map's arrow, chosen after its map) keeps
// the look: it is its own now.
inline void uiFollowChosenLook(uiWidget* widget, bool* shown, bool chosen)
{
    if (chosen == *shown)
        return;
    *shown = chosen;
    if (chosen)
        widget->playEffect("Focus", nullptr);
    else if (!widget->hasFocus())
        widget->stopEffect("Focus", 0);
}
