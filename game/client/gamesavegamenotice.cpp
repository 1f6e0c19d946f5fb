#include "game/client/gamesavegamenotice.h"

#include "engine/common/str.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/object.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "game/shared/gameservices.h"

namespace {

unsigned g_seenSaved = 0;
unsigned g_seenFailed = 0;
bool g_told = false;
int g_framesLeft = 0;
int g_timesShown = 0;

void show(uiHierarchy* ui, bool diskFull)
{
    uiDialog* dialog = ui->loadDialog(gameSaveGameNotice::DIALOG);
    if (!dialog)
        return;
    if (Object* text = Object::find(dialog, &uiTextWidget::s_type, "...Text", 0)) {
        uint32_t* wide = nullptr;
        strToUtf32(&wide, gameSaveGameNotice::s_message(diskFull));
        static_cast<uiTextWidget*>(text)->showText(wide);
        memFree(MEM_MAIN, wide);
    }
    ui->showDialog(gameSaveGameNotice::DIALOG);
    g_framesLeft = gameSaveGameNotice::SHOW_FRAMES;
    ++g_timesShown;
}

}  // namespace

const char* const gameSaveGameNotice::DIALOG = "data/scripts/interface/savegame_notice.ui";

const char* gameSaveGameNotice::s_message(bool diskFull)
{
    return diskFull ? "Your progress could not be saved: the disk is full" : "Your progress could not be saved";
}

void gameSaveGameNotice::s_update(uiHierarchy* ui)
{
    const gameServices::SaveOutcome outcome = gameServices::s_saveOutcome();
    if (outcome.saved != g_seenSaved) {
        g_seenSaved = outcome.saved;
        g_told = false;
    }
    if (outcome.failed != g_seenFailed) {
        g_seenFailed = outcome.failed;
        if (!g_told && ui) {
            g_told = true;
            show(ui, outcome.diskFull);
        }
    }
    if (g_framesLeft > 0 && --g_framesLeft == 0 && ui)
        ui->hideDialog(DIALOG);
}

int gameSaveGameNotice::s_framesLeft()
{
    return g_framesLeft;
}

int gameSaveGameNotice::s_timesShown()
{
    return g_timesShown;
}
