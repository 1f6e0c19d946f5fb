#pragma once

#include <cstdint>

#include "engine/ui/uidialog.h"
#include "game/client/uidialogrecords.h"

class uiProgressBar;
class uiTextWidget;
class uiWidget;

// The heads-up display around the play field: stage, lives, coins, a rolling
// score and the level's progress bar, read every frame from the records the
// server publishes. It plays "NewLife" when a life is won and, in a
// continued game, "ContinueFinished" on the bar once it fills.
class uiDialogGame : public uiDialog {
public:
    static objType s_type;

    // Keeps every game dialog class linked into the program and registers
    // their state callbacks; called once from the program's start-up.
    static void s_link();

    uiDialogGame();

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    void _postLoad(GVFileIter* cursor) override;
    void resetAnimation() override;
    // 0 level script, 1 progress, 2 score; other kinds are ignored.
    void setGameData(int kind, void* value) override;
    virtual void setProgressFrozen(bool frozen) { m_progressFrozen = frozen; }
    // From a level's end until the next level shows, the label keeps naming
    // the level just played while the records already describe the next.
    void holdStageLabel(bool held);

    int64_t shownScore() const { return m_shownScore; }
    bool progressFrozen() const { return m_progressFrozen; }

    // Seconds per step of the score roll.
    static constexpr float ROLL_STEP = 1.0f / 120.0f;

private:
    void _updateStageText();
    void showLives();
    void showStage(int stage, int level);
    void rollScore(float frameTime);
    void updateProgress();

    uiDialogRecords m_records;
    uiTextWidget* m_stageText;
    uiTextWidget* m_livesText;
    uiWidget* m_livesIcon;
    uiTextWidget* m_coinsText;
    uiTextWidget* m_scoreText;
    uiProgressBar* m_progressBar;
    int64_t m_shownScore;
    float m_rollTimer;
    int32_t m_lastLives;
    float m_lastProgress;
    bool m_started;
    bool m_progressFrozen;
    bool m_stageHeld;
    bool m_stageDue;  // released: the adventure's label is written once more
    bool m_stageFilled;  // written since the game's records came
    char m_stageShown[24];
};
