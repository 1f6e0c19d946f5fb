#pragma once

#include <cstdint>

#include "engine/ui/uidialog.h"
#include "game/client/uidialogrecords.h"

struct gameScore;
class Profile;
class ProfileList;
class State;
class StateMachine;
class uiTextWidget;

// The dialogs that present the end of a level or a game. Each fills its
// labels once from the server's records, hides them, and after its
// transition reveals them one by one with a "Psys" pop tagged "StatPop".
// Its OK command shows everything at once and hands the level flow on.
class uiDialogResult : public uiDialog {
public:
    enum { MAX_STEPS = 8 };
    static constexpr float STEP_DELAY = 0.25f;
    // The best that cannot be beaten: modes without records use it.
    static constexpr int64_t NO_RECORD = 9999999999LL;

    // The bests from the players' profiles: the current player's own record
    // of the level (survival: of a stage), and the highest of every enabled
    // player's; → 0 when the current player has no game settings.
    static int s_profileBests(const Profile* current, const ProfileList* profiles, int gameMode, int difficulty,
        int stage, int level, int survival, int64_t* personal, int64_t* overall);
    // Keeps the result dialogs linked.
    static void s_link();

    uiDialogResult();

    int preUpdate(float frameTime) override;
    void _postLoad(GVFileIter* cursor) override;
    void setGameData(int kind, void* value) override;
    void resetAnimation() override;

    void setClientId(int clientId) { m_clientId = clientId; }
    // The client draws a proverb for the statistics dialogs; null keeps the file's text.
    void setProverb(const uint32_t* text) { m_proverbText = text; }
    // OK: the next frame reveals every label; stops the running pops.
    void revealAll();

    int step() const { return m_step; }
    bool populated() const { return m_populated; }
    int64_t personalBest() const { return m_personalBest; }
    int64_t overallBest() const { return m_overallBest; }

protected:
    // The reveal order, one path per step, at most MAX_STEPS.
    virtual const char* const* stepLabels(int* count) const = 0;
    // The step OK jumps to.
    virtual int finalStep() const = 0;
    virtual void populate() = 0;
    // Whether the bests are looked up, and for which kind of record.
    virtual int recordKind() const { return -1; }
    // The step after a step was taken; lets a dialog skip one.
    virtual int adjustStep(int step) const { return step; }
    // Extra reveals of a step, after its own pop.
    virtual void onStep(int step) { (void)step; }

    uiTextWidget* label(int step) const;
    void setNumber(int step, int64_t value);
    void setLevelName(int32_t stage, int32_t level);
    void setMapName();
    void setProverbText();
    void showAndPop(uiWidget* widget);

    uiDialogRecords m_records;
    uiWidget* m_record;
    uiWidget* m_perfect;
    int m_clientId;
    int64_t m_personalBest;
    int64_t m_overallBest;

private:
    // The bests for the current profile of a client of the running engine;
    // → 0 without one, and then no score counts as a record.
    static int s_clientBests(int clientId, int gameMode, int difficulty, int stage, int level, int survival,
        int64_t* personal, int64_t* overall);
    void hideLabels();
    void stopPops();
    void takeSteps(float frameTime);

    uiTextWidget* m_labels[MAX_STEPS];
    uiTextWidget* m_levelName;
    uiTextWidget* m_mapName;
    uiTextWidget* m_proverb;
    const uint32_t* m_proverbText;
    bool m_populated;
    int m_step;
    float m_stepTimer;
    float m_stepDelay;
};

class uiDialogLevelComplete : public uiDialogResult {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    static int command_okCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument);

protected:
    const char* const* stepLabels(int* count) const override;
    int finalStep() const override { return 9; }
    void populate() override;
    int recordKind() const override { return 0; }
    int adjustStep(int step) const override;
    void onStep(int step) override;
};

class uiDialogBonusComplete : public uiDialogResult {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    static int command_okCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    // (shots - both miss counters) / shots x 100; 0 without shots.
    static float s_accuracy(const gameScore* score);

protected:
    const char* const* stepLabels(int* count) const override;
    int finalStep() const override { return 6; }
    void populate() override;
};

class uiDialogSurvivalComplete : public uiDialogResult {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    static int command_okCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument);

protected:
    const char* const* stepLabels(int* count) const override;
    int finalStep() const override { return 8; }
    void populate() override;
    int recordKind() const override { return 1; }
    void onStep(int step) override;
};

class uiDialogLivesBonus : public uiDialogResult {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    static int command_okCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument);

protected:
    const char* const* stepLabels(int* count) const override;
    int finalStep() const override { return 4; }
    void populate() override;
};
