/*
 * Mirrors the server's records into the heads-up display. setGameData stores the record pointers,
 * and preUpdate does nothing with them until all three are present. The first such frame after
 * resetAnimation seeds the bar, score and life count; later frames roll the score, move the bar
 * and start effects from the differences. The stage label has its own state, because it may have
 * to lag behind the records between levels.
 */
#include "game/client/uidialoggame.h"

#include <cstdio>
#include <cstring>

#include "engine/platform/application.h"
#include "engine/platform/localeinfo.h"
#include "engine/platform/log.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/enapplication.h"
#include "engine/ui/uiprogressbar.h"
#include "engine/ui/uitextwidget.h"
#include "engine/ui/uitriggercontrol.h"
#include "game/client/gameapplication_zarvo.h"
#include "game/client/gegamelevel.h"
#include "game/client/uidialogresult.h"
#include "game/client/uigameframe.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemode.h"

objType uiDialogGame::s_type("uiDialogGame", &uiDialog::s_type, objCreate<uiDialogGame>);

namespace {

// Bounds one roll step, however far the shown score is from the real one.
const int64_t MAX_ROLL_STEP = 100000000;

// Gauntlet, survival and practice count their levels in the progress record.
bool countsLevels(int32_t mode)
{
    return gameModeIsMapGame(mode);
}

template <class T> T* findIn(uiDialog* dialog, const char* path)
{
    return static_cast<T*>(Object::find(dialog, &T::s_type, path, 0));
}

}  // namespace

void uiDialogGame::s_link()
{
    // The game dialog's file makes its play-field widgets by name alone.
    objType::s_keepLinked({&uiDialogGame::s_type, &uiGameFrame::s_type, &geGameLevel::s_type});
    uiDialogResult::s_link();
}

uiDialogGame::uiDialogGame()
    : m_stageText(nullptr),
      m_livesText(nullptr),
      m_livesIcon(nullptr),
      m_coinsText(nullptr),
      m_scoreText(nullptr),
      m_progressBar(nullptr),
      m_shownScore(0),
      m_rollTimer(0.0f),
      m_lastLives(0),
      m_lastProgress(0.0f),
      m_started(false),
      m_progressFrozen(false),
      m_stageHeld(false),
      m_stageDue(false),
      m_stageFilled(false),
      m_stageShown()
{
}

void uiDialogGame::_postLoad(GVFileIter* cursor)
{
    uiDialog::_postLoad(cursor);
    m_stageText = findIn<uiTextWidget>(this, "...Text_Stage");
    m_livesText = findIn<uiTextWidget>(this, "...Text_Lives");
    m_livesIcon = uiWidget::asWidget(Object::find(this, &uiWidget::s_type, "...Icon_Lives", 0));
    m_coinsText = findIn<uiTextWidget>(this, "...Text_Coins");
    m_scoreText = findIn<uiTextWidget>(this, "...Text_Score");
    m_progressBar = findIn<uiProgressBar>(this, "...Progress_Level");
}

void uiDialogGame::setGameData(int kind, void* value)
{
    m_records.set(kind, value);
    // The next game's label starts empty again (the dialog outlives games).
    if (!value)
        m_stageFilled = false;
}

void uiDialogGame::resetAnimation()
{
    // Clearing this makes the next preUpdate seed the score, lives and bar again from the records.
    m_started = false;
    m_rollTimer = 0.0f;
    m_lastProgress = 0.0f;
    // Each level's label is logged, the same text as the last level's too.
    m_stageShown[0] = 0;
    if (m_progressBar && m_progressBar->isEffectPlaying("ContinueFinished", 0))
        m_progressBar->stopEffect("ContinueFinished", 1);
}

void uiDialogGame::holdStageLabel(bool held)
{
    // Only a change from held to released asks for a rewrite; releasing a label that was not held
    // does nothing.
    if (m_stageHeld && !held)
        m_stageDue = true;
    m_stageHeld = held;
}

void uiDialogGame::_updateStageText()
{
    // A hold keeps the level the player saw; a continued game can stand on
    // its result before the label was ever filled, and then it names its level.
    if (!m_stageText || (m_stageHeld && m_stageFilled))
        return;
    const gameProgress& progress = *m_records.progress;
    const int32_t mode = progress.gameMode;
    if (countsLevels(mode)) {
        // In mode 5 the offset is 25, so stage 27 with a level counter of 3 reads "2-3". This
        // branch rewrites the label on each pass.
        showStage(progress.stage - uiDialogRecords::stageOffset(mode), progress.levelCounter);
    } else if (m_records.levelScript->bonusLevel) {
        StringTable* strings = Application::stringTable();
        const uint32_t* format = strings ? strings->translate("PHRASE_BONUS") : nullptr;
        if (format)
            m_stageText->setTextfW(format, m_records.progress->stage);
        // Forgetting the last text makes the next ordinary label count as new, so it is logged
        // even if it equals the one before the bonus level.
        m_stageShown[0] = 0;
        m_stageFilled = true;
    } else if (!m_started || m_stageDue || !m_stageFilled) {
        showStage(m_records.progress->stage, m_records.progress->level);
    }
    m_stageDue = false;
}

// Logged when it changes, so a run's log tells which level the player saw.
void uiDialogGame::showStage(int stage, int level)
{
    // The 24 bytes are exactly enough for the longest case: two numbers of 11 characters, the dash
    // and the terminator.
    char text[sizeof(m_stageShown)];
    snprintf(text, sizeof(text), "%d-%d", stage, level);
    m_stageText->setTextf("%s", text);
    m_stageFilled = true;
    if (strcmp(text, m_stageShown) == 0)
        return;
    memcpy(m_stageShown, text, sizeof(text));
    logInfo("uiDialogGame: the level label reads \"%s\".\f", text);
}

// Survival, gauntlet and practice give no lives: a heart there would read 0.
void uiDialogGame::showLives()
{
    const int shown = countsLevels(m_records.progress->gameMode) ? 0 : 1;
    if (m_livesText)
        m_livesText->setVisible(shown);
    if (m_livesIcon)
        m_livesIcon->setVisible(shown);
}

void uiDialogGame::rollScore(float frameTime)
{
    m_rollTimer += frameTime;
    // Steps depend on elapsed time, not on frame count, and the unused remainder stays in the
    // timer for the next frame.
    while (m_rollTimer > ROLL_STEP) {
        const int64_t d = m_records.score->score - m_shownScore;
        // A tenth of the distance, so the roll slows as it nears the score: from 0 towards 1000 it
        // shows 100, then 190. Below a distance of 20 the step is 1, and it never exceeds the
        // distance, so the roll cannot overshoot.
        int64_t step = (d < 0 ? -d : d) / 10;
        step = step < 1 ? 1 : (step > MAX_ROLL_STEP ? MAX_ROLL_STEP : step);
        if (d > 0)
            m_shownScore += step;
        else if (d < 0)
            m_shownScore -= step;
        m_rollTimer -= ROLL_STEP;
    }
}

void uiDialogGame::updateProgress()
{
    const float value = m_records.score->levelStats.progress;
    if (!m_progressBar)
        return;
    // The bar holds still while the dialog moves in or out.
    if (!isEffectPlaying("TransIn", 1) && !isEffectPlaying("TransOut", 1)) {
        if (!m_progressFrozen)
            m_progressBar->lerpToValue(value);
        if (m_progressBar->isEffectPlaying("ContinueFinished", 0)) {
            // A value below the last one means progress fell back, so the effect for a full bar no
            // longer fits.
            if (m_lastProgress > value)
                m_progressBar->stopEffect("ContinueFinished", 1);
            m_lastProgress = value;
        }
    }
    // Checking that the effect is not yet playing keeps it from being restarted on each frame the
    // bar stays full.
    if (isEffectPlaying("ContinueIn", 1) && !m_progressBar->isEffectPlaying("ContinueFinished", 0) && value >= 1.0f) {
        m_progressBar->stopEffect("Finished", 1);
        m_progressBar->playEffect("ContinueFinished", nullptr);
    }
}

int uiDialogGame::preUpdate(float frameTime)
{
    // The helpers below dereference the records without checks, so they may run only when all
    // three are bound.
    if (m_records.all()) {
        // Must come before m_started is set, because the adventure label is written on the
        // strength of that flag still being false.
        _updateStageText();
        showLives();
        if (!m_started) {
            if (m_progressBar)
                m_progressBar->setValue(0.0f);
            gameApplication_Zarvo* app = dynamic_cast<gameApplication_Zarvo*>(enApplication::s_instance());
            if (uiTriggerControl* menu = findIn<uiTriggerControl>(this, "...Button_Menu")) {
                // Its state enables controls by their command's name, which
                // this button does not carry, so the display enables it.
                if (app && app->hasMenuButton())
                    menu->setCommandEnabled(1);
                else
                    menu->setVisible(0);
            }
            // Starting at the real score avoids a roll from zero: a game continued at 5000 shows
            // 5000 at once.
            m_shownScore = m_records.score->score;
            m_lastLives = m_records.score->lives;
            m_started = true;
        }
        rollScore(frameTime);
        char text[64];
        // A negative count leaves the previous text standing.
        if (m_livesText && m_records.score->lives >= 0)
            m_livesText->setTextf("%s", localeFormatNumber(m_records.score->lives, text, sizeof(text), 0));
        if (m_coinsText)
            m_coinsText->setTextf("%s", localeFormatNumber(m_records.score->coins, text, sizeof(text), 0));
        if (m_scoreText)
            m_scoreText->setTextf("%s", localeFormatNumber64(m_shownScore, text, sizeof(text)));
        updateProgress();
        if (m_records.score->lives > m_lastLives) {
            m_lastLives = m_records.score->lives;
            playEffect("NewLife", nullptr);
        }
    }
    return uiDialog::preUpdate(frameTime);
}
