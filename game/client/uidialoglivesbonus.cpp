/*
 * Fills the dialog that turns remaining lives into points, with steps numbered by position in
 * LABELS.
 */
#include "game/client/uidialogresult.h"
#include "game/shared/gamedatablock.h"

objType uiDialogLivesBonus::s_type("uiDialogLivesBonus", &uiDialog::s_type, objCreate<uiDialogLivesBonus>);

namespace {

const char* const LABELS[] = {
    "...Lives_Remaining.Value", "...Life_Bonus.Value", "...Total_Bonus.Value", "...Final_Score.Value"};

}  // namespace

const char* const* uiDialogLivesBonus::stepLabels(int* count) const
{
    *count = sizeof(LABELS) / sizeof(LABELS[0]);
    return LABELS;
}

void uiDialogLivesBonus::populate()
{
    // Without a level script the bonus is 0. With 3 lives at 1000 each, the total reads 3000,
    // multiplied in 64 bits.
    const int64_t perLife = m_records.levelScript ? m_records.levelScript->difficulty.livesBonus : 0;
    setNumber(1, m_records.score->lives);
    setNumber(2, perLife);
    setNumber(3, perLife * m_records.score->lives);
    setNumber(4, m_records.score->score);
}
