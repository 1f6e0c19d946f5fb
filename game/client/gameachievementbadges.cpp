#include "game/client/gameachievementbadges.h"

#include <cstdio>

#include "engine/platform/application.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/stringtable.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "game/profile/zarvo1profile.h"

namespace {

// A rectangle of a widget's own space carried into its dialog's.
void inDialog(uiWidget* widget, uiDialog* dialog, const float* r, float* out)
{
    float corner[3];
    widget->pointInAncestor(dialog, r[0], r[1], corner);
    out[0] = corner[0];
    out[1] = corner[1];
    widget->pointInAncestor(dialog, r[2], r[3], corner);
    out[2] = corner[0];
    out[3] = corner[1];
}

// How far the strip's art reaches past its frame before it is first laid out.
const float kArtMargin = 16.0f;

// Whether the strip, just under the heads-up display, would cover the title
// of the screen in front (a level's result, a game's end). Only the rows
// count: its slide moves it across the screen.
bool coversTitle(uiHierarchy* ui, uiDialog* strip)
{
    uiDialog* under = ui->focusDialog();
    Object* title = under && under != strip ? Object::find(under, &uiTextWidget::s_type, "Title", 0) : nullptr;
    uiTextWidget* text = title ? static_cast<uiTextWidget*>(title) : nullptr;
    if (!text || !text->isVisible() || !(text->textWidth() > 0.0f))
        return false;
    float art[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Object* found = Object::find(strip, &uiBackground::s_type, "Panel.Back", 0);
    uiBackground* back = found ? static_cast<uiBackground*>(found) : nullptr;
    if (back && back->bounds()[2] > back->bounds()[0]) {
        inDialog(back, strip, back->bounds(), art);
    } else if (Object* frame = Object::find(strip, &uiWidget::s_type, "Panel", 0)) {
        const uiWidget* panel = static_cast<uiWidget*>(frame);
        art[1] = panel->position()[1] - kArtMargin;
        art[3] = panel->position()[1] + panel->height() + kArtMargin;
    }
    float shown[4];
    const float own[4] = {0.0f, 0.0f, text->textWidth(), text->textHeight()};
    inDialog(text, under, own, shown);
    return art[1] < shown[3] && shown[1] < art[3];
}

}  // namespace

void gameAchievementBadges::queue(int index)
{
    const char* id = Zarvo1_Profile::s_achievementId(index + 1);
    if (!id || !*id)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending.push_back(index);
}

int gameAchievementBadges::pending() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_pending.size());
}

// Over a level the badge dims as its field does, to black at the level's
// end; a field that has left dark keeps the badge dark until it is done.
void gameAchievementBadges::fadeWith(uiDialog* dialog, const uiWidget* field)
{
    if (field && field->isVisible())
        m_fade = field->colour()[3];
    const float* now = dialog->colour();
    if (now[3] == m_fade)
        return;
    const float colour[4] = {now[0], now[1], now[2], m_fade};
    dialog->setColour(colour);
}

void gameAchievementBadges::update(uiHierarchy* ui, uiDialog* dialog, const char* global, const uiWidget* field)
{
    const int32_t* file = static_cast<const int32_t*>(gvFile::globalValuePtr(global));
    const char* path = file ? File::getPath(*file) : nullptr;
    if (!ui || !dialog || !path)
        return;
    if (m_showing) {
        const bool playing = dialog->countEffectTag("Achievement", 1) != 0;
        // A result with a title that comes up while the badge slides takes
        // it off the screen; it plays again, whole, once the title is gone.
        const bool covering = playing && coversTitle(ui, dialog);
        if (playing && !covering) {
            fadeWith(dialog, field);
            return;
        }
        if (covering) {
            dialog->stopAllEffects(1, 0, 1);
            std::lock_guard<std::mutex> lock(m_lock);
            m_pending.push_front(m_current);
        }
        ui->hideDialog(path);
        m_showing = false;
    }
    // The badge keeps off the heads-up bar: over a title it waits.
    if (!pending() || coversTitle(ui, dialog))
        return;
    int index = -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_pending.empty())
            return;
        index = m_pending.front();
        m_pending.pop_front();
    }
    if (Object* found = Object::find(dialog, &uiTextWidget::s_type, "...Text_Achievement", 0)) {
        char name[16];
        snprintf(name, sizeof(name), "BADGE_%d", index + 1);
        StringTable* strings = Application::stringTable();
        const uint32_t* text = strings ? strings->translateVariable(name) : nullptr;
        static const uint32_t kEmpty[] = {0};
        static_cast<uiTextWidget*>(found)->showText(text ? text : kEmpty);
    }
    ui->showDialog(path);
    m_fade = 1.0f;
    fadeWith(dialog, field);
    dialog->stopAllEffects(1, 0, 1);
    dialog->playEffect("Effect", "Achievement");
    m_current = index;
    m_showing = true;
}
