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

// The top of the strip's art when the screen's title leaves it no room
// under the heads-up display.
const float kTopEdge = 4.0f;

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

void moveStrip(uiDialog* strip, float dy)
{
    if (dy == 0.0f)
        return;
    for (const ObjectNode* n = strip->firstChildNode(); n; n = n->next) {
        uiWidget* part = uiWidget::asWidget(n->child);
        if (!part)
            continue;
        const float at[3] = {part->position()[0], part->position()[1] + dy, part->position()[2]};
        part->setPosition(at);
        // Measured again before the next frame lays it out.
        part->updateLocalMatrix();
    }
}

// The strip sits just under the heads-up display, clear of the lives and
// the score; over a screen whose title it would cover (a level's result,
// a game's end) it moves up to the top edge, above the title. Its parts
// move, not the dialog, whose position the slide owns. Until its art is
// laid out (the frame after it is shown) it stays where it is. → the
// strip's offset from its place in the file.
float placeStrip(uiHierarchy* ui, uiDialog* strip, float current)
{
    Object* found = Object::find(strip, &uiBackground::s_type, "Panel.Back", 0);
    uiBackground* back = found ? static_cast<uiBackground*>(found) : nullptr;
    if (!back || !(back->bounds()[2] > back->bounds()[0]))
        return current;
    uiDialog* under = ui->focusDialog();
    Object* title = under && under != strip ? Object::find(under, &uiTextWidget::s_type, "Title", 0) : nullptr;
    uiTextWidget* text = title ? static_cast<uiTextWidget*>(title) : nullptr;
    float offset = 0.0f;
    if (text && text->isVisible() && text->textWidth() > 0.0f) {
        float art[4], shown[4];
        inDialog(back, strip, back->bounds(), art);
        art[1] -= current;
        art[3] -= current;
        const float own[4] = {0.0f, 0.0f, text->textWidth(), text->textHeight()};
        inDialog(text, under, own, shown);
        // Across the screen the strip meets any title; its slide moves it
        // sideways, so only the rows it takes count.
        const bool covers = art[1] < shown[3] && shown[1] < art[3];
        if (covers && kTopEdge + (art[3] - art[1]) <= shown[1])
            offset = kTopEdge - art[1];
    }
    moveStrip(strip, offset - current);
    return offset;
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

void gameAchievementBadges::update(uiHierarchy* ui, uiDialog* dialog, const char* global)
{
    const int32_t* file = static_cast<const int32_t*>(gvFile::globalValuePtr(global));
    const char* path = file ? File::getPath(*file) : nullptr;
    if (!ui || !dialog || !path)
        return;
    if (m_showing) {
        if (dialog->countEffectTag("Achievement", 1)) {
            // A result may come up while the badge slides.
            m_offset = placeStrip(ui, dialog, m_offset);
            return;
        }
        // Off the screen between badges: the panel's rest place is on it.
        // The next badge starts from the strip's place in the file.
        ui->hideDialog(path);
        moveStrip(dialog, -m_offset);
        m_offset = 0.0f;
        m_showing = false;
    }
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
    m_offset = placeStrip(ui, dialog, m_offset);
    dialog->stopAllEffects(1, 0, 1);
    dialog->playEffect("Effect", "Achievement");
    m_showing = true;
}
