/*
 * Fills the result dialog of an ordinary level and decides when its record and perfect marks
 * appear. populate writes the texts in one go, after which the base hides them and walks through
 * the steps, calling adjustStep to choose the next one and onStep as it begins. Step numbers are
 * positions in LABELS, counted from 1.
 */
#include <cstdio>

#include "engine/platform/application.h"
#include "engine/platform/localeinfo.h"
#include "engine/platform/stringtable.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gamepercenttext.h"
#include "game/client/uidialogresult.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemode.h"

objType uiDialogLevelComplete::s_type("uiDialogLevelComplete", &uiDialog::s_type, objCreate<uiDialogLevelComplete>);

namespace {

const char* const LABELS[] = {"...Level_Score", "...Shots_Fired.Value", "...Accuracy.Value", "...Accuracy_Bonus.Value",
    "...Coins_Collected.Value", "...Gems_Collected.Value", "...Max_Combo.Value", "...Max_Chain.Value"};

}  // namespace

const char* const* uiDialogLevelComplete::stepLabels(int* count) const
{
    *count = sizeof(LABELS) / sizeof(LABELS[0]);
    return LABELS;
}

void uiDialogLevelComplete::populate()
{
    const int32_t mode = m_records.progress->gameMode;
    const gameLevelStats& stats = m_records.score->levelStats;
    if (gameModeIsLevelled(mode))
        setLevelName(m_records.progress->stage - uiDialogRecords::stageOffset(mode), m_records.progress->levelCounter);
    else
        setLevelName(m_records.progress->stage, m_records.progress->level);
    setMapName();
    setNumber(1, stats.levelScore);
    // The base looks this widget up as a plain uiWidget, so its type is checked before the cast.
    // The text is chosen even if no record was set, since onStep decides whether it is shown.
    if (m_record && m_record->getType()->isA(&uiTextWidget::s_type))
        static_cast<uiTextWidget*>(m_record)->setTranslatedText(
            m_overallBest < stats.levelScore ? "PHRASE_OBEST" : "PHRASE_PBEST");
    setNumber(2, stats.shotsFired);
    gameShowPercent(label(3), stats.accuracy);
    setNumber(4, stats.accuracyBonus);
    setNumber(5, stats.coinsCollected);
    setNumber(6, stats.gemsCollected);
    setNumber(7, stats.bestCombo);
    setNumber(8, stats.bestChain);
    setProverbText();
}

int uiDialogLevelComplete::adjustStep(int step) const
{
    // Outside the adventure the coins share the gems' pause and pop.
    return step == 5 && m_records.progress && !gameModeIsAdventure(m_records.progress->gameMode) ? 6 : step;
}

void uiDialogLevelComplete::onStep(int step)
{
    const gameLevelStats& stats = m_records.score->levelStats;
    // Step 1 is the level score, so the mark appears with the number it refers to. Equalling a
    // best is not enough.
    if (step == 1 && gameModeIsAdventure(m_records.progress->gameMode) &&
        (stats.levelScore > m_overallBest || stats.levelScore > m_personalBest))
        showAndPop(m_record);
    if (step == 3 && stats.accuracy >= 100.0f)
        showAndPop(m_perfect);
}
