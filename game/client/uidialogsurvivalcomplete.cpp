/*
 * Fills and reveals the results of a survival run. populate() writes the labels by step number,
 * and onStep() pops the record and perfect widgets when their steps come up. Both read m_records
 * and the bests held by the base class.
 */
#include "engine/ui/uitextwidget.h"
#include "game/client/gamepercenttext.h"
#include "game/client/uidialogresult.h"
#include "game/shared/gamedatablock.h"

objType uiDialogSurvivalComplete::s_type(
    "uiDialogSurvivalComplete", &uiDialog::s_type, objCreate<uiDialogSurvivalComplete>);

namespace {

// Step n shows entry n - 1, so step 4 is the accuracy. Reordering entries means renumbering
// populate() and onStep() too.
const char* const LABELS[] = {"...Level_Score", "...Level_Reached.Value", "...Shots_Fired.Value", "...Accuracy.Value",
    "...Accuracy_Bonus.Value", "...Gems_Collected.Value", "...Max_Combo.Value", "...Max_Chain.Value"};

}  // namespace

const char* const* uiDialogSurvivalComplete::stepLabels(int* count) const
{
    *count = sizeof(LABELS) / sizeof(LABELS[0]);
    return LABELS;
}

void uiDialogSurvivalComplete::populate()
{
    const gameLevelStats& stats = m_records.score->levelStats;
    setMapName();
    // A survival run is scored as a whole.
    setNumber(1, m_records.score->score);
    // The personal wording is also set when no best was beaten; onStep() decides whether the
    // widget is popped.
    if (m_record && m_record->getType()->isA(&uiTextWidget::s_type))
        static_cast<uiTextWidget*>(m_record)->setTranslatedText(
            m_overallBest < m_records.score->score ? "PHRASE_OBEST" : "PHRASE_PBEST");
    if (uiTextWidget* w = label(2))
        w->setTextf("%d", m_records.progress->levelCounter);
    setNumber(3, stats.shotsFired);
    gameShowPercent(label(4), stats.accuracy);
    setNumber(5, stats.accuracyBonus);
    setNumber(6, stats.gemsCollected);
    setNumber(7, stats.bestCombo);
    setNumber(8, stats.bestChain);
    setProverbText();
}

void uiDialogSurvivalComplete::onStep(int step)
{
    // A tie is no record: 5000 against two bests of 5000 pops nothing.
    if (step == 1 && (m_records.score->score > m_overallBest || m_records.score->score > m_personalBest))
        showAndPop(m_record);
    if (step == 4 && m_records.score->levelStats.accuracy >= 100.0f)
        showAndPop(m_perfect);
}
