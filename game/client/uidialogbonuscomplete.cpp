/*
 * Fills the result dialog of a bonus level. The base loads the widgets named by stepLabels, calls
 * populate once the progress and score records are there, and then reveals the labels step by
 * step. Label numbers in populate are therefore positions in LABELS, counted from 1.
 */
#include "engine/ui/uitextwidget.h"
#include "engine/ui/uiwidget.h"
#include "game/client/gamepercenttext.h"
#include "game/client/uidialogresult.h"
#include "game/shared/gamedatablock.h"

objType uiDialogBonusComplete::s_type("uiDialogBonusComplete", &uiDialog::s_type, objCreate<uiDialogBonusComplete>);

namespace {

// Order matters: entry 0 is step 1, so moving a path also means changing the numbers used in
// populate.
const char* const LABELS[] = {"...Level_Score", "...Shots_Fired.Value", "...Accuracy.Value",
    "...Spheres_Destroyed.Value", "...Gems_Collected.Value", "...Max_Chain.Value"};

}  // namespace

const char* const* uiDialogBonusComplete::stepLabels(int* count) const
{
    *count = sizeof(LABELS) / sizeof(LABELS[0]);
    return LABELS;
}

float uiDialogBonusComplete::s_accuracy(const gameScore* score)
{
    const gameLevelStats& stats = score->levelStats;
    if (stats.shotsFired <= 0)
        return 0.0f;
    // The cast comes before the division, which would otherwise drop the fraction. With 20 shots,
    // 3 without a match and 2 without a hit, this gives 15 / 20 * 100 = 75.
    return static_cast<float>(stats.shotsFired - stats.shotsNoMatch - stats.shotsNoHit) / stats.shotsFired * 100.0f;
}

void uiDialogBonusComplete::populate()
{
    const gameLevelStats& stats = m_records.score->levelStats;
    setLevelName(m_records.progress->stage, m_records.progress->level);
    setMapName();
    setNumber(1, stats.levelScore);
    setNumber(2, stats.shotsFired);
    gameShowPercent(label(3), s_accuracy(m_records.score));
    if (uiTextWidget* w = label(4))
        w->setTextf("%d / %d", stats.ballsDestroyed, stats.ballsSpawned);
    setNumber(5, stats.gemsCollected);
    setNumber(6, stats.bestChain);
    // The perfect bonus line shows only when the server paid it: every
    // sphere of the level destroyed.
    if (Object* perfect = Object::find(this, &uiWidget::s_type, "Frame", 0))
        static_cast<uiWidget*>(perfect)->setVisible(stats.ballsDestroyed >= stats.ballsSpawned ? 1 : 0);
    setProverbText();
}
