#include "game/client/gameachievementbadges.h"

#include <cstdio>

#include "engine/platform/application.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/stringtable.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "game/profile/zarvo1profile.h"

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
        if (dialog->countEffectTag("Achievement", 1))
            return;
        // Off the screen between badges: the panel's rest place is on it.
        ui->hideDialog(path);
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
    dialog->stopAllEffects(1, 0, 1);
    dialog->playEffect("Effect", "Achievement");
    m_showing = true;
}
