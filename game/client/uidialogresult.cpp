/*
 * Runs the shared sequence of the result dialogs. _postLoad finds the widgets, resetAnimation
 * rewinds the sequence and fetches the earlier bests, and preUpdate populates the texts once
 * before revealing them on a timer. m_step holds the position, with 0 meaning that nothing has
 * begun, and subclasses steer it through stepLabels, adjustStep, onStep and finalStep. The OK
 * commands cut the sequence short and pass control to a client callback found by name.
 */
#include "game/client/uidialogresult.h"

#include <cstring>

#include "engine/client/statedialog.h"
#include "engine/platform/application.h"
#include "engine/platform/localeinfo.h"
#include "engine/platform/stringtable.h"
#include "engine/state/state.h"
#include "engine/ui/uitextwidget.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemode.h"

void uiDialogResult::s_link()
{
    objType::s_keepLinked({&uiDialogLevelComplete::s_type, &uiDialogBonusComplete::s_type,
        &uiDialogSurvivalComplete::s_type, &uiDialogLivesBonus::s_type});
}

uiDialogResult::uiDialogResult()
    : m_record(nullptr),
      m_perfect(nullptr),
      m_clientId(-1),
      m_personalBest(NO_RECORD),
      m_overallBest(NO_RECORD),
      m_labels(),
      m_levelName(nullptr),
      m_mapName(nullptr),
      m_proverb(nullptr),
      m_proverbText(nullptr),
      m_populated(false),
      m_step(0),
      m_stepTimer(0.0f),
      m_stepDelay(STEP_DELAY)
{
}

void uiDialogResult::_postLoad(GVFileIter* cursor)
{
    uiDialog::_postLoad(cursor);
    int count = 0;
    const char* const* paths = stepLabels(&count);
    // MAX_STEPS bounds the array, so further paths are ignored. A path that finds nothing leaves a
    // null, which the users of label() check for.
    for (int i = 0; i < count && i < MAX_STEPS; ++i)
        m_labels[i] = static_cast<uiTextWidget*>(Object::find(this, &uiTextWidget::s_type, paths[i], 0));
    m_record = static_cast<uiWidget*>(Object::find(this, &uiWidget::s_type, "...Record", 0));
    m_perfect = static_cast<uiWidget*>(Object::find(this, &uiWidget::s_type, "...Accuracy.Perfect", 0));
    m_levelName = static_cast<uiTextWidget*>(Object::find(this, &uiTextWidget::s_type, "...Level_Name", 0));
    m_mapName = static_cast<uiTextWidget*>(Object::find(this, &uiTextWidget::s_type, "...Map_Name", 0));
    m_proverb = static_cast<uiTextWidget*>(Object::find(this, &uiTextWidget::s_type, "...Proverb", 0));
}

void uiDialogResult::setGameData(int kind, void* value)
{
    m_records.set(kind, value);
}

void uiDialogResult::resetAnimation()
{
    m_populated = false;
    m_step = 0;
    m_stepTimer = 0.0f;
    m_stepDelay = STEP_DELAY;
    // Cleared before the early returns below, so bests from the previous level cannot carry over.
    m_personalBest = m_overallBest = NO_RECORD;
    const int kind = recordKind();
    // A negative kind means the dialog has no record to compare with.
    if (kind < 0 || !m_records.levelScript || !m_records.progress)
        return;
    if (kind == 0 && !gameModeIsAdventure(m_records.progress->gameMode))
        return;
    int64_t personal = NO_RECORD, overall = NO_RECORD;
    const gameProgress& progress = *m_records.progress;
    // An id set on the dialog wins; a negative one falls back to getClientId().
    const int clientId = m_clientId >= 0 ? m_clientId : getClientId();
    if (s_clientBests(clientId, progress.gameMode, m_records.levelScript->difficulty.difficulty, progress.stage,
            progress.level, kind, &personal, &overall)) {
        m_personalBest = personal;
        m_overallBest = overall;
    }
}

uiTextWidget* uiDialogResult::label(int step) const
{
    // Steps count from 1 and the array from 0, so step 1 is m_labels[0]. Anything out of range
    // gives null.
    return step >= 1 && step <= MAX_STEPS ? m_labels[step - 1] : nullptr;
}

void uiDialogResult::setNumber(int step, int64_t value)
{
    char text[64];
    if (uiTextWidget* w = label(step))
        w->setTextf("%s", localeFormatNumber64(value, text, sizeof(text)));
}

void uiDialogResult::setLevelName(int32_t stage, int32_t level)
{
    StringTable* strings = Application::stringTable();
    const uint32_t* format = strings ? strings->translate("PHRASE_STAGE") : nullptr;
    if (m_levelName && format)
        m_levelName->setTextfW(format, stage, level);
}

void uiDialogResult::setMapName()
{
    // The level names its map by a string-table key.
    if (m_mapName && m_records.levelScript && m_records.levelScript->mapName)
        m_mapName->setText(m_records.levelScript->mapName);
}

void uiDialogResult::setProverbText()
{
    // A proverb is a key of the strings, shown in the player's language.
    if (m_proverb && m_proverbText)
        m_proverb->setText(m_proverbText);
}

void uiDialogResult::hideLabels()
{
    for (uiTextWidget* w : m_labels)
        if (w)
            w->setVisible(0);
    if (m_record)
        m_record->setVisible(0);
    if (m_perfect)
        m_perfect->setVisible(0);
}

void uiDialogResult::showAndPop(uiWidget* widget)
{
    if (!widget)
        return;
    widget->setVisible(1);
    widget->playEffect("Psys", "StatPop");
}

void uiDialogResult::stopPops()
{
    for (int s = 1; s <= m_step && s <= MAX_STEPS; ++s)
        if (uiTextWidget* w = label(s))
            w->stopEffectTag("StatPop", 0);
    if (m_record)
        m_record->stopEffectTag("StatPop", 0);
    if (m_perfect)
        m_perfect->stopEffectTag("StatPop", 0);
}

void uiDialogResult::revealAll()
{
    stopPops();
    // Only moves the position; the labels become visible in the next takeSteps pass. With a delay
    // of 0, any positive frame time is enough to start it.
    m_step = finalStep();
    m_stepDelay = 0.0f;
}

void uiDialogResult::takeSteps(float frameTime)
{
    int count = 0;
    stepLabels(&count);
    m_stepTimer += frameTime;
    // A long frame can take several steps, with the remaining time kept. The first pass has m_step
    // at 0, so it shows no label and only begins step 1.
    while (m_stepTimer > m_stepDelay && m_step <= finalStep()) {
        // Runs before the step advances, so a label starts its pop when its step begins and turns
        // visible one pass later. Looping from 1 also catches steps that adjustStep or revealAll
        // jumped over.
        for (int s = 1; s <= m_step; ++s)
            if (uiTextWidget* w = label(s))
                w->setVisible(1);
        m_stepTimer -= m_stepDelay;
        m_step = adjustStep(m_step + 1);
        m_stepDelay = STEP_DELAY;
        // finalStep() is a separate limit from the label count, so a step without a label gets
        // neither a pop nor an onStep call.
        if (m_step >= 1 && m_step <= count) {
            if (uiTextWidget* w = label(m_step))
                w->playEffect("Psys", "StatPop");
            onStep(m_step);
        }
    }
}

int uiDialogResult::preUpdate(float frameTime)
{
    // The level script is not required here, which is why code that populate calls has to check it
    // for null.
    if (!m_populated && m_records.progress && m_records.score) {
        populate();
        // Hiding comes after populate, so whatever populate does to these widgets, they start the
        // sequence hidden.
        hideLabels();
        m_populated = true;
    }
    // The step timer stands still until the dialog's own transition effects have ended.
    if (m_populated && countEffectTag("Transition", 1) == 0)
        takeSteps(frameTime);
    return uiDialog::preUpdate(frameTime);
}

// ---- OK commands ----

namespace {

// The OK of a result dialog: reveal at once, then the client's callback.
int okThen(const objType* type, const char* next, State* state, StateMachine* machine, void* owner, int* status,
    const char** argument)
{
    if (state && state->isA(StateDialog::s_typeName)) {
        uiDialog* dialog = static_cast<StateDialog*>(state)->dialog();
        // The type check must precede the cast, as the state may be showing some other dialog.
        if (dialog && dialog->getType()->isA(type))
            static_cast<uiDialogResult*>(dialog)->revealAll();
    }
    StateFunction function = nullptr;
    // With no callback registered under that name, the command ends with 1, and the labels have
    // still been revealed.
    if (!State::s_findFunction(&function, next) || !function)
        return 1;
    return function(state, machine, owner, status, argument);
}

const char LEVEL_DONE[] = "gameClientLocal_Zarvo::command_levelCompleteDoneCb";
const char LIVES_DONE[] = "gameClientLocal_Zarvo::command_gameWin_LivesBonus_ContinueCb";

}  // namespace

int uiDialogLevelComplete::command_okCb(State* s, StateMachine* m, void* o, int* st, const char** a)
{
    return okThen(&s_type, LEVEL_DONE, s, m, o, st, a);
}

int uiDialogBonusComplete::command_okCb(State* s, StateMachine* m, void* o, int* st, const char** a)
{
    return okThen(&s_type, LEVEL_DONE, s, m, o, st, a);
}

int uiDialogSurvivalComplete::command_okCb(State* s, StateMachine* m, void* o, int* st, const char** a)
{
    return okThen(&s_type, LEVEL_DONE, s, m, o, st, a);
}

int uiDialogLivesBonus::command_okCb(State* s, StateMachine* m, void* o, int* st, const char** a)
{
    return okThen(&s_type, LIVES_DONE, s, m, o, st, a);
}

namespace {

// These objects register the commands during static initialisation, under the names by which
// states look them up. Each string must match what the state data uses, as a misspelt name is not
// caught when building.
StateFunctionRegistrar g_levelOk("uiDialogLevelComplete::command_okCb", uiDialogLevelComplete::command_okCb);
StateFunctionRegistrar g_bonusOk("uiDialogBonusComplete::command_okCb", uiDialogBonusComplete::command_okCb);
StateFunctionRegistrar g_survivalOk("uiDialogSurvivalComplete::command_okCb", uiDialogSurvivalComplete::command_okCb);
StateFunctionRegistrar g_livesOk("uiDialogLivesBonus::command_okCb", uiDialogLivesBonus::command_okCb);

}  // namespace
