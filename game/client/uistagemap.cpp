#include "game/client/uistagemap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/input/inpcontext.h"
#include "engine/platform/application.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/appprofile.h"
#include "engine/snd3d/snd3dsubsystem.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiprimarytouch.h"
#include "engine/ui/uitextwidget.h"
#include "engine/ui/uitogglebutton.h"
#include "engine/ui/uitriggercontrol.h"
#include "game/client/gameclientlocal_zarvo.h"
#include "game/profile/zarvogamemode.h"
#include "game/profile/zarvoprofile.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemode.h"

objType uiStageMap::s_type("uiStageMap", &uiControl::s_type, objCreate<uiStageMap>);

namespace {

void declareContext();
void declareCursorContext();
inpContext s_context(0, "uiStageMap", nullptr, declareContext);
inpContext s_cursorContext(0, "uiStageMap_Cursor", nullptr, declareCursorContext);

void declareContext()
{
    inpContext::addAxis(
        &s_context, "SelectLevel", "Select Level", uiStageMap::s_onSelectLevel, "Controller.LeftStick", 1);
    // The arrows choose the level as the pad does, and Return plays it.
    inpContext::addAction(
        &s_context, "PrevLevel", "Previous Level", uiStageMap::s_onPrevLevel, "Controller.DPad_Left", 1);
    inpContext::addBinding(&s_context, "Keyboard.Left");
    inpContext::addAction(&s_context, "NextLevel", "Next Level", uiStageMap::s_onNextLevel, "Controller.DPad_Right", 1);
    inpContext::addBinding(&s_context, "Keyboard.Right");
    inpContext::addAction(&s_context, "PlayLevel", nullptr, uiStageMap::s_onPlay, "Keyboard.Enter", 1);
    for (const char* binding : {"Keyboard.KeypadEnter", "Keyboard.Space"})
        inpContext::addBinding(&s_context, binding);
}

void declareCursorContext()
{
    inpItem* item = inpContext::addAxis(&s_cursorContext, "Move", "Scroll Map", uiStageMap::s_onMove, "Mouse.Axis", 1);
    (void)item;
}

uiStageMap* mapOf(inpListener* listener)
{
    return listener ? static_cast<uiStageMap*>(static_cast<Object*>(listener)) : nullptr;
}

// The cubic whose inner control points lie a third and two thirds of the way.
float ease(float a, float b, float t)
{
    const float p1 = a + 0.3333f * (b - a), p2 = a + 0.6666f * (b - a);
    const float u = 1.0f - t;
    return u * u * u * a + 3.0f * u * u * t * p1 + 3.0f * u * t * t * p2 + t * t * t * b;
}

const float kScrollTime = 0.75f;
const float kRepeat = 0.25f;
// A press moved further than this (in the map's units) becomes a drag.
const float kDragStart = 5.0f;
// How fast a flung map slows, and how fast it springs back past an end.
const float kFlingDecay = 5.0f;
const float kSpring = 5.0f;

template <typename T> T* findAs(Object* start, const char* path)
{
    return static_cast<T*>(Object::find(start, &T::s_type, path, 0));
}

// The sum of the x positions from the widget up to, not including, the frame.
float offsetIn(const uiWidget* widget, const Object* frame)
{
    float x = 0.0f;
    for (const Object* o = widget; o && o != frame; o = o->getParent())
        if (o->getType()->isA(&uiWidget::s_type))
            x += static_cast<const uiWidget*>(o)->position()[0];
    return x;
}

}  // namespace

uiStageMap::uiStageMap()
    : m_client(nullptr),
      m_progress(nullptr),
      m_levelScript(nullptr),
      m_stageGroup(nullptr),
      m_frame(nullptr),
      m_state(SELECT),
      m_currentStage(1),
      m_currentLevel(1),
      m_difficulty(0),
      m_labelsDirty(true),
      m_selecting(false),
      m_speed(0.0f),
      m_targetSpeed(0.0f),
      m_startSpeed(0.0f),
      m_easeTimer(0.0f),
      m_scrollVelocity(500.0f),
      m_scrollDelay(0.5f),
      m_animating(false),
      m_targetStage(-1),
      m_targetLevel(-1),
      m_nextRequest(false),
      m_previousRequest(false),
      m_repeatTimer(-1.0f),
      m_position(0.0f),
      m_scrollTarget(0.0f),
      m_pointerDown(false),
      m_arrowHiding(),
      m_dragging(false),
      m_arrowPressed(-1),
      m_pressed(),
      m_fling(0.0f),
      m_frameTime(0.0f),
      m_chosenLook(nullptr)
{
}

uiStageMap::~uiStageMap() { }

// An arrow fades in ("Unhide") as the map can scroll its way and fades out
// ("Hide", which holds its end) as it reaches that end; one without the
// effects shows and hides at once.
void uiStageMap::showArrow(int which, uiWidget* arrow, bool shown)
{
    bool& hiding = m_arrowHiding[which];
    if (shown) {
        if (arrow->isVisible() && !hiding)
            return;
        hiding = false;
        arrow->stopAllEffects(0, 1, 1);
        arrow->setVisible(1);
        arrow->playEffect("Unhide", "ScrollArrows");
        return;
    }
    if (!arrow->isVisible())
        return;
    if (!hiding) {
        arrow->stopAllEffects(0, 1, 1);
        hiding = arrow->playEffect("Hide", "ScrollArrows") != 0;
        if (hiding)
            return;
    } else if (arrow->countEffectTag("ScrollArrows", 1) != 0) {
        return;
    }
    hiding = false;
    arrow->setVisible(0);
    // The fade's held value goes with it: the next "Unhide" starts afresh.
    arrow->stopAllEffects(0, 1, 1);
}

inpContext* uiStageMap::getInputContext()
{
    return &s_context;
}

inpContext* uiStageMap::getHoverInputContext()
{
    return &s_cursorContext;
}

int uiStageMap::s_onSelectLevel(int, inpListener* listener, inpItem*, float x, float)
{
    uiStageMap* map = mapOf(listener);
    if (!map)
        return 0;
    map->m_nextRequest = map->m_previousRequest = false;
    if (map->m_state != SELECT || std::fabs(x) <= 0.75f)
        return 0;
    map->requestMove(x < 0.0f ? -1 : 1);
    return 1;
}

int uiStageMap::s_onPrevLevel(int, inpListener* listener, inpItem*, int pressed)
{
    uiStageMap* map = mapOf(listener);
    if (!map)
        return 0;
    map->m_nextRequest = map->m_previousRequest = false;
    if (map->m_state != SELECT)
        return 0;
    if (pressed)
        map->requestMove(-1);
    return 1;
}

int uiStageMap::s_onNextLevel(int, inpListener* listener, inpItem*, int pressed)
{
    uiStageMap* map = mapOf(listener);
    if (!map)
        return 0;
    map->m_nextRequest = map->m_previousRequest = false;
    if (map->m_state != SELECT)
        return 0;
    if (pressed)
        map->requestMove(1);
    return 1;
}

int uiStageMap::s_onPlay(int, inpListener* listener, inpItem*, int pressed)
{
    return uiTriggerByKey(mapOf(listener), "...Button_Start", pressed);
}

int uiStageMap::s_onMove(int, inpListener* listener, inpItem*, float x, float y)
{
    uiStageMap* map = mapOf(listener);
    if (!map)
        return 0;
    uiHierarchy* ui = map->getHierarchy();
    if (!ui)
        return 0;
    // The mouse reports its fraction of the picture: as screen points, like
    // a touch, it becomes a point of the view.
    const float* screen = ui->screenSize();
    float at[2] = {x * screen[0], y * screen[1]};
    ui->screenToView(&at[0], &at[1]);
    // A pointer resting on a scroll arrow is there to click it: the map
    // holds still for the click to move it one stage.
    if (map->arrowAt(at[0], at[1]) >= 0) {
        map->onEdgeScroll(map->width() * 0.5f, -1.0f);
        return 0;
    }
    float local[3];
    map->viewToLocal(map, at[0], at[1], local);
    map->onEdgeScroll(local[0], local[1]);
    return 0;
}

void uiStageMap::requestMove(int direction)
{
    m_nextRequest = direction > 0;
    m_previousRequest = direction < 0;
}

void uiStageMap::setTargetSpeed(float speed)
{
    if (speed == m_targetSpeed)
        return;
    m_targetSpeed = speed;
    m_startSpeed = m_speed;
    m_animating = false;
    m_easeTimer = 0.0f;
}

void uiStageMap::onEdgeScroll(float x, float y)
{
    if (m_state != SELECT)
        return;
    float speed = 0.0f;
    if (y >= 0.0f && y <= height()) {
        if (x < width() * 0.1f)
            speed = m_scrollVelocity;
        else if (x > width() * 0.9f)
            speed = -m_scrollVelocity;
    }
    // A scroll to a stage or a level runs to its end: only a pointer that
    // enters an edge takes over from it.
    if (m_animating && speed == 0.0f)
        return;
    setTargetSpeed(speed);
}

void uiStageMap::viewToLocal(uiWidget* widget, float x, float y, float* local) const
{
    local[0] = x;
    local[1] = y;
    local[2] = 0.0f;
    if (uiHierarchy* ui = getHierarchy())
        ui->normalizeToView(local);
    widget->screenToLocal(local);
}

int uiStageMap::arrowAt(float x, float y) const
{
    const char* const paths[2] = {"...Scroll_Left", "...Scroll_Right"};
    for (int which = 0; which < 2; ++which) {
        uiWidget* arrow = widget(paths[which]);
        if (!arrow || !arrow->isVisible() || m_arrowHiding[which])
            continue;
        float local[3];
        viewToLocal(arrow, x, y, local);
        if (arrow->containsPoint(local[0], local[1]))
            return which;
    }
    return -1;
}

float uiStageMap::stageCentre(int stage) const
{
    if (stage < 1 || stage > stageCount() || !m_frame)
        return 0.0f;
    const Stage& s = m_stages[stage - 1];
    if (s.button)
        return offsetIn(s.button, m_frame);
    return s.levelButtons.empty() ? 0.0f : offsetIn(s.levelButtons.front(), m_frame);
}

int uiStageMap::stageInView() const
{
    const float middle = width() * 0.5f - m_position;
    int nearest = 1;
    for (int n = 2; n <= stageCount(); ++n)
        if (std::fabs(stageCentre(n) - middle) < std::fabs(stageCentre(nearest) - middle))
            nearest = n;
    return nearest;
}

void uiStageMap::stepStage(int direction)
{
    if (m_state != SELECT || stageCount() == 0 || direction == 0)
        return;
    const int stage = std::max(1, std::min(stageCount(), stageInView() + (direction > 0 ? 1 : -1)));
    m_fling = 0.0f;
    scrollToX(stageCentre(stage), false);
}

uiWidget* uiStageMap::widget(const char* path) const
{
    return findAs<uiWidget>(const_cast<uiStageMap*>(this), path);
}

void uiStageMap::_postLoad(GVFileIter* cursor)
{
    uiControl::_postLoad(cursor);
    if (cursor) {
        cursor->valueFloat("MapScrollVelocity", &m_scrollVelocity, 500.0f);
        cursor->valueFloat("MapScrollDelay", &m_scrollDelay, 0.5f);
    }
    m_frame = widget("...MapFrame");
    if (uiWidget* start = widget("...Button_Start"))
        if (start->getType()->isA(&uiControl::s_type))
            static_cast<uiControl*>(start)->setListener(this);
    Object* group = Object::find(this, nullptr, "...StageSelect", 0);
    if (!group) {
        logWarning("uiStageMap::_postLoad(): ^B%s^^ not found.\f", "...StageSelect");
        return;
    }
    if (!group->getType()->isA(&uiRadioGroup::s_type)) {
        logWarning("uiStageMap::_postLoad(): ^B%s^^ is invalid type.\f", "...StageSelect");
        return;
    }
    m_stageGroup = static_cast<uiRadioGroup*>(group);
    m_stageGroup->setListener(this);
    char name[64];
    for (int n = 1;; ++n) {
        snprintf(name, sizeof(name), "Stage_%d", n);
        Object* button = Object::find(m_stageGroup, nullptr, name, 0);
        if (!button)
            break;
        Stage stage;
        if (button->getType()->isA(&uiRadioButton::s_type)) {
            stage.button = static_cast<uiRadioButton*>(button);
            stage.button->setFocusable(0);
        } else {
            logWarning("uiStageMap::_postLoad(): ^B%s^^ is invalid type.\f", name);
        }
        snprintf(name, sizeof(name), "StageName_%d", n);
        char text[64] = "";
        if (!cursor || cursor->valueStringBuffer(name, text, sizeof(text), "") != GVFileIter::READ)
            logWarning("uiStageMap::_postLoad(): ^B%s^^ does not exist.\f", name);
        stage.name = text;
        snprintf(name, sizeof(name), "MapFrame.LevelSelect_%d", n);
        stage.levels = findAs<uiRadioGroup>(this, name);
        if (stage.levels) {
            stage.levels->setListener(this);
            for (int l = 1;; ++l) {
                snprintf(name, sizeof(name), "Level_%d", l);
                uiRadioButton* level = findAs<uiRadioButton>(stage.levels, name);
                if (!level)
                    break;
                level->setFocusable(0);
                stage.levelButtons.push_back(level);
            }
        }
        if (stage.levelButtons.empty())
            logWarning("uiStageMap::_postLoad(): No levels found on stage %d.\f", n);
        snprintf(name, sizeof(name), "MapFrame.Locked_%d", n);
        stage.locked = findAs<uiWidget>(this, name);
        if (stage.locked)
            stage.locked->setVisible(0);
        m_stages.push_back(stage);
    }
    if (m_stages.empty()) {
        logWarning("uiStageMap::_postLoad(): No stages found.\f");
        return;
    }
    select(1, 1);
    _scrollTo(1, 1, true);
}

int uiStageMap::levelCount(int stage) const
{
    return stage >= 1 && stage <= stageCount() ? static_cast<int>(m_stages[stage - 1].levelButtons.size()) : 0;
}

const std::string& uiStageMap::stageName(int stage) const
{
    static const std::string none;
    return stage >= 1 && stage <= stageCount() ? m_stages[stage - 1].name : none;
}

// Sets the radio groups to the stage and level without reporting it.
void uiStageMap::select(int stage, int level)
{
    m_selecting = true;
    if (m_stageGroup)
        m_stageGroup->setValue(stage >= 1 && stage <= stageCount() ? stage : -1);
    for (int n = 1; n <= stageCount(); ++n)
        if (uiRadioGroup* levels = m_stages[n - 1].levels)
            levels->setValue(n == stage ? level : -1);
    m_selecting = false;
    m_currentStage = stage;
    m_currentLevel = level;
    m_labelsDirty = true;
}

int uiStageMap::getSelectedStage() const
{
    return m_stageGroup ? m_stageGroup->value() : -1;
}

int uiStageMap::getSelectedLevel() const
{
    const int stage = getSelectedStage();
    if (stage < 1 || stage > stageCount() || !m_stages[stage - 1].levels)
        return -1;
    return m_stages[stage - 1].levels->value();
}

void uiStageMap::showControl(const char* path, bool shown, bool enabled)
{
    uiWidget* control = widget(path);
    if (!control)
        return;
    control->setVisible(shown ? 1 : 0);
    if (control->getType()->isA(&uiControl::s_type))
        static_cast<uiControl*>(control)->setEnabled(enabled ? 1 : 0);
}

// The map is one of the keys' stops only while the player may choose on
// it: between levels Left and Right move nothing and its Return is Play's,
// so the screen opens on Play and Tab goes between Play and Quit.
void uiStageMap::enter(State state)
{
    m_state = state;
    setFocusable(state == SELECT);
}

// Past the choice the map offers Play and Quit; Back, which stands where
// Quit does, goes, or it would take a Tab unseen under Quit.
void uiStageMap::showPlayAndQuit()
{
    showControl("...Button_Cancel", false, false);
    showControl("...Button_Start", true, true);
    showControl("...Button_Quit", true, true);
}

void uiStageMap::beginSelect(int difficulty, int stage, int level)
{
    enter(SELECT);
    stopEffectTag("StageMap", 0);
    showControl("...Button_Cancel", true, true);
    showControl("...Button_Start", true, true);
    showControl("...Button_Quit", false, false);
    m_difficulty = difficulty;
    select(stage, level);
    _scrollTo(stage, level, true);
}

void uiStageMap::showPosition(int difficulty, int stage, int level)
{
    // The level before a bonus level that opens its stage is the last one
    // of the stage before, where the map stood when the bonus began.
    if (level < 1 && stage > 1 && stage <= stageCount()) {
        --stage;
        level = levelCount(stage);
    }
    level = std::max(level, 1);
    enter(SHOW);
    stopEffectTag("StageMap", 0);
    showPlayAndQuit();
    m_difficulty = difficulty;
    select(stage, level);
    _scrollTo(stage, level, true);
}

void uiStageMap::showReady()
{
    enter(READY);
    stopEffectTag("StageMap", 0);
    showPlayAndQuit();
    _scrollTo(m_currentStage, m_currentLevel, true);
}

const gameProgress* uiStageMap::progress() const
{
    return m_client ? m_client->progress() : m_progress;
}

const gameLevelScript* uiStageMap::levelScript() const
{
    return m_client ? m_client->levelScript() : m_levelScript;
}

void uiStageMap::showProgress(bool keepCursor)
{
    const gameProgress* progress = this->progress();
    if (!progress)
        return;
    enter(SHOW);
    if (!keepCursor) {
        m_targetStage = progress->stage;
        m_targetLevel = progress->level;
        select(progress->stage, progress->level);
    }
    // The level about to be played becomes the last played when it loads;
    // until then the record names none.
    Zarvo_Profile* settings = m_client ? dynamic_cast<Zarvo_Profile*>(m_client->getAppProfile()) : nullptr;
    if (settings && gameModeIsAdventure(m_client->gameMode))
        if (Zarvo_GameMode_Base* record = settings->modeRecord(m_client->levelSet(), Zarvo_Profile::RK_ADVENTURE)) {
            record->m_lastPlayedStage = 0;
            record->m_lastPlayedLevel = 0;
        }
}

void uiStageMap::showSelection()
{
    enter(SHOW);
    m_fling = 0.0f;
    _scrollTo(m_currentStage, m_currentLevel, false);
}

bool uiStageMap::inView(int stage, int level) const
{
    if (stage < 1 || stage > stageCount() || level < 1 || level > levelCount(stage) || !m_frame)
        return false;
    const uiRadioButton* button = m_stages[stage - 1].levelButtons[level - 1];
    const float x = m_position + offsetIn(button, m_frame);
    const float half = button->width() * 0.5f;
    return x - half >= 0.0f && x + half <= width();
}

void uiStageMap::advanceToProgress()
{
    enter(ADVANCE);
    select(m_currentStage, m_currentLevel);
    stopEffectTag("StageMap", 0);
    showPlayAndQuit();
    const gameProgress* progress = this->progress();
    if (progress && m_currentStage == progress->stage)
        _scrollTo(progress->stage, progress->level, false);
}

void uiStageMap::startAdvanceLevel()
{
    enter(ADVANCE_LEVEL);
    select(m_targetStage, m_targetLevel);
    stopEffectTag("StageMap", 0);
    if (m_targetLevel >= 1 && m_targetLevel <= levelCount(m_targetStage))
        m_stages[m_targetStage - 1].levelButtons[m_targetLevel - 1]->playEffect("AdvanceLevel", "StageMap");
    showPlayAndQuit();
}

// The walk between levels: scroll to where the player stands, mark a
// finished stage, move on to the next stage, then light the next level.
void uiStageMap::stepStates()
{
    const bool arrived = m_position == m_scrollTarget;
    switch (m_state) {
    case ADVANCE:
        if (!arrived)
            break;
        if (const gameProgress* progress = this->progress()) {
            m_targetStage = progress->stage;
            m_targetLevel = progress->level;
        }
        if (m_currentStage < m_targetStage) {
            enter(STAGE_COMPLETE);
            playEffect("StageComplete", "StageMap");
            showPlayAndQuit();
        } else if (m_currentLevel >= m_targetLevel) {
            enter(READY);
            select(m_targetStage, m_targetLevel);
            showPlayAndQuit();
            _scrollTo(m_currentStage, m_currentLevel, false);
        } else {
            startAdvanceLevel();
        }
        break;
    case STAGE_COMPLETE:
        if (countEffectTag("StageMap", 0) == 0) {
            // The music was silenced for the stage's fanfare.
            if (AppProfile* settings = m_client ? m_client->getAppProfile() : nullptr)
                snd3dSubsystem::setGroupVolume(snd3dSubsystem::s_groupMusic, settings->m_musicVolume, 1.0f);
            enter(SCROLL_TO_STAGE);
            _scrollTo(m_targetStage, m_targetLevel, false);
            showPlayAndQuit();
        }
        break;
    case SCROLL_TO_STAGE:
        if (arrived)
            startAdvanceLevel();
        break;
    case ADVANCE_LEVEL: {
        uiWidget* button = m_targetLevel >= 1 && m_targetLevel <= levelCount(m_targetStage)
            ? m_stages[m_targetStage - 1].levelButtons[m_targetLevel - 1]
            : nullptr;
        if (!button || button->countEffectTag("StageMap", 0) == 0) {
            enter(READY);
            select(m_targetStage, m_targetLevel);
            showPlayAndQuit();
            _scrollTo(m_currentStage, m_currentLevel, false);
        }
        break;
    }
    default: break;
    }
}

// A held stick or pad repeats every quarter second over the stages (or, in
// the challenge and with every level open, the levels) the player may choose.
void uiStageMap::moveByController(float dt)
{
    if ((!m_nextRequest && !m_previousRequest) || m_state != SELECT) {
        m_repeatTimer = -1.0f;
        return;
    }
    if (m_repeatTimer != -1.0f && m_repeatTimer <= kRepeat) {
        m_repeatTimer += dt;
        return;
    }
    m_repeatTimer = 0.0f;
    Zarvo_Profile* settings = m_client ? dynamic_cast<Zarvo_Profile*>(m_client->getAppProfile()) : nullptr;
    const bool unlockStages = settings && settings->m_unlockStages;
    const bool unlockLevels = settings && settings->m_unlockLevels;
    int stageLimit = 0, levelLimit = 0;
    unlockLimits(&stageLimit, &levelLimit);
    int stages = unlockStages ? stageCount() : stageLimit;
    stages = std::max(1, std::min(stages, stageCount()));
    const bool byLevel = unlockLevels || m_difficulty == 3;
    auto levelsOf = [&](int n) {
        if (m_difficulty == 3 && !unlockLevels && n == stageLimit && levelLimit > 0)
            return std::min(levelLimit, levelCount(n));
        return std::max(1, levelCount(n));
    };
    int stage = std::max(1, std::min(m_currentStage, stages)), level = m_currentLevel;
    if (m_nextRequest) {
        if (byLevel && level < levelsOf(stage)) {
            ++level;
        } else {
            stage = stage % stages + 1;
            level = 1;
        }
    } else if (!byLevel) {
        stage = stage > 1 ? stage - 1 : stages;
        level = 1;
    } else if (level > 1) {
        --level;
    } else {
        stage = stage > 1 ? stage - 1 : stages;
        level = levelsOf(stage);
    }
    select(stage, level);
    _scrollTo(stage, level, false);
    uiControlEvent report = {};
    report.kind = UI_EVENT_VALUE_CHANGED;
    onAction(&report);
}

void uiStageMap::_scrollTo(int stage, int level, bool jump)
{
    if (stage < 1 || stage > stageCount() || level < 1 || level > levelCount(stage) || !m_frame)
        return;
    scrollToX(offsetIn(m_stages[stage - 1].levelButtons[level - 1], m_frame), jump);
}

void uiStageMap::scrollToX(float x, bool jump)
{
    if (!m_frame)
        return;
    float target = width() * 0.5f - x;
    const float least = width() - m_frame->width();
    if (target < least)
        target = least;
    if (target > 0.0f)
        target = 0.0f;
    m_scrollTarget = target;
    m_speed = jump ? 0.0f : (target - m_position) / kScrollTime;
    if (jump)
        m_position = target;
    m_targetSpeed = m_startSpeed = m_speed;
    m_animating = !jump;
}

int uiStageMap::revealRect(const float* rect)
{
    if (!rect)
        return 0;
    if (rect[2] > width())
        m_position -= rect[2] - width();
    else if (rect[0] < 0.0f)
        m_position -= rect[0];
    return 1;
}

int uiStageMap::onControlEvent(uiControlEvent* event)
{
    if (!event || event->kind != UI_EVENT_VALUE_CHANGED)
        return 0;
    if (m_selecting)
        return 1;
    int stage = -1, level = -1;
    if (event->sender == m_stageGroup) {
        stage = m_stageGroup->value();
        level = 1;
    } else {
        for (int n = 1; n <= stageCount(); ++n) {
            if (event->sender == m_stages[n - 1].levels) {
                stage = n;
                level = m_stages[n - 1].levels->value();
            }
        }
    }
    if (stage < 1 || level < 1)
        return 1;
    select(stage, level);
    _scrollTo(stage, level, false);
    uiControlEvent report = {};
    report.kind = UI_EVENT_VALUE_CHANGED;
    onAction(&report);
    return 1;
}

void uiStageMap::unlockLimits(int* stageLimit, int* levelLimit) const
{
    *stageLimit = stageCount();
    *levelLimit = 0;
    Zarvo_Profile* settings = m_client ? dynamic_cast<Zarvo_Profile*>(m_client->getAppProfile()) : nullptr;
    if (!settings || settings->m_unlockStages)
        return;
    const int set = m_client->levelSet();
    if (m_difficulty == 3) {
        Zarvo1_Challenge* record =
            dynamic_cast<Zarvo1_Challenge*>(settings->modeRecord(set, Zarvo_Profile::RK_CHALLENGE));
        *stageLimit = record ? record->m_maxUnlockedStage : 1;
        *levelLimit = 1;
        // The playable levels of the last stage: the first and each one after
        // it that has a record.
        Z1_Adventure_Difficulty* table = record ? record->stageTable() : nullptr;
        for (int level = 2; level <= 5 && table; ++level) {
            const int32_t* cell = table->cell(&Z1_Adventure_Difficulty::Stage::record, *stageLimit, level);
            if (!cell || *cell < 0)
                break;
            *levelLimit = level;
        }
    } else {
        Zarvo1_Adventure* record =
            dynamic_cast<Zarvo1_Adventure*>(settings->modeRecord(set, Zarvo_Profile::RK_ADVENTURE));
        const int d = m_difficulty >= 0 && m_difficulty < 3 ? m_difficulty : 0;
        *stageLimit = record ? record->m_maxUnlockedStage[d] : 1;
        *levelLimit = 1;
    }
}

// Which buttons the player may press: while selecting the unlocked stages
// (the first level of each, every level of the challenge's unlocked part);
// otherwise the path up to the current position.
void uiStageMap::showButtons()
{
    int stageLimit = 0, levelLimit = 0;
    unlockLimits(&stageLimit, &levelLimit);
    for (int n = 1; n <= stageCount(); ++n) {
        Stage& stage = m_stages[n - 1];
        const bool stageOpen = m_state == SELECT ? n <= stageLimit : n <= m_currentStage;
        if (stage.button) {
            stage.button->setVisible(stageOpen ? 1 : 0);
            stage.button->setEnabled(m_state == SELECT ? stageOpen : n == m_currentStage);
        }
        // A stage not yet open says so, and what it is, whenever the map
        // shows it.
        if (stage.locked)
            stage.locked->setVisible(n > stageLimit ? 1 : 0);
        for (int l = 1; l <= static_cast<int>(stage.levelButtons.size()); ++l) {
            bool open;
            if (m_state != SELECT)
                open = n < m_currentStage || (n == m_currentStage && l <= m_currentLevel);
            else if (levelLimit == 0)
                open = n <= stageLimit;
            else if (m_difficulty == 3)
                open = n < stageLimit || (n == stageLimit && l <= levelLimit);
            else
                open = n <= stageLimit && (l == 1 || (n == m_currentStage && l <= m_currentLevel));
            stage.levelButtons[l - 1]->setVisible(open ? 1 : 0);
            const bool enabled = m_state == SELECT ? open : (n == m_currentStage && l == m_currentLevel);
            stage.levelButtons[l - 1]->setEnabled(enabled ? 1 : 0);
        }
    }
}

// A stage's name is a key of the strings, so that it reads in the player's
// language (a name the strings lack reads as it is).
void uiStageMap::showCaption(uiTextWidget* label, int stage) const
{
    StringTable* strings = Application::stringTable();
    const std::string& name = stageName(stage);
    if (strings && !name.empty()) {
        label->setTextfW(strings->translate(name.c_str()), stage);
    } else {
        char text[96];
        snprintf(text, sizeof(text), name.c_str(), stage);
        label->setTextf("%s", text);
    }
}

void uiStageMap::updateLabels()
{
    if (!m_labelsDirty)
        return;
    m_labelsDirty = false;
    StringTable* strings = Application::stringTable();
    if (uiTextWidget* name = findAs<uiTextWidget>(this, "...Text_StageName"))
        showCaption(name, m_currentStage);
    for (int n = 1; n <= stageCount(); ++n) {
        uiWidget* lock = m_stages[n - 1].locked;
        if (uiTextWidget* name = lock ? findAs<uiTextWidget>(lock, "Text_Name") : nullptr)
            showCaption(name, n);
    }
    const uint32_t* format = strings ? strings->translate("PHRASE_STAGE") : nullptr;
    if (uiTextWidget* number = findAs<uiTextWidget>(this, "...Text_StageNumber"))
        if (format)
            number->setTextfW(format, m_currentStage, m_currentLevel);
}

// The level's record describes the level the game stands at, which the
// cursor reaches only at the end of its walk (and never on a bonus level,
// which the map passes by): the map's name shows under the level it is
// played on and nowhere else, and follows the record as the server
// replaces it.
void uiStageMap::updateMapName()
{
    const gameLevelScript* script = levelScript();
    const gameProgress* progress = this->progress();
    std::u32string name;
    if (script && script->mapName && progress && progress->stage == m_currentStage && progress->level == m_currentLevel)
        name = reinterpret_cast<const char32_t*>(script->mapName);
    if (name == m_mapName)
        return;
    uiTextWidget* label = findAs<uiTextWidget>(this, "...Text_MapName");
    if (!label)
        return;
    m_mapName = name;
    const char32_t empty[] = {0};
    label->setText(reinterpret_cast<const uint32_t*>(name.empty() ? empty : name.c_str()));
}

// The labels stand under the current stage's button, which the map file
// centres over the stage's picture: they follow it as the map scrolls, so
// a stage's name never sits under its neighbour's picture.
void uiStageMap::placeLabels()
{
    if (m_currentStage < 1 || m_currentStage > stageCount() || !m_frame)
        return;
    uiRadioButton* button = m_stages[m_currentStage - 1].button;
    if (!button)
        return;
    const float x = m_frame->position()[0] + offsetIn(button, m_frame);
    for (const char* path : {"...Text_StageName", "...Text_StageNumber", "...Text_MapName"}) {
        uiWidget* label = widget(path);
        if (!label || label->getParent() != this)
            continue;
        const float at[3] = {x, label->position()[1], label->position()[2]};
        label->setPosition(at);
    }
}

// The marker sits on the current level's button.
void uiStageMap::placeCursor()
{
    uiWidget* cursor = widget("...MapFrame.Cursor");
    if (!cursor || levelCount(m_currentStage) < m_currentLevel || m_currentLevel < 1 || !m_frame)
        return;
    uiWidget* button = m_stages[m_currentStage - 1].levelButtons[m_currentLevel - 1];
    // Above the button, which is centred on its position.
    float at[3] = {offsetIn(button, m_frame) - 26.0f, -76.0f, 0.0f};
    for (Object* o = button; o && o != m_frame; o = o->getParent())
        if (o->getType()->isA(&uiWidget::s_type))
            at[1] += static_cast<uiWidget*>(o)->position()[1];
    cursor->setPosition(at);
}

// A flung map slows down; one left past an end springs back.
void uiStageMap::coast(float dt, float least)
{
    if (least >= 0.0f) {
        m_fling = 0.0f;
        least = 0.0f;
    }
    if (std::fabs(m_fling) <= 0.001f) {
        m_fling = 0.0f;
    } else {
        const float slowed = m_fling - m_fling * kFlingDecay * dt;
        m_fling = (slowed > 0.0f) != (m_fling > 0.0f) ? 0.0f : slowed;
    }
    float p = m_position + m_fling * dt;
    if (p < least)
        p += (least - p) * std::fmin(1.0f, kSpring * dt);
    if (p > 0.0f)
        p -= p * std::fmin(1.0f, kSpring * dt);
    m_position = p;
}

void uiStageMap::onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event)
{
    inpTouchPoint* touch = uiPrimaryTouch(event);
    if (!hierarchy || !touch || m_state != SELECT)
        return;
    float at[2] = {touch->x, touch->y};
    hierarchy->screenToView(&at[0], &at[1]);
    if (touch->phase == inpTouchPoint::BEGAN) {
        m_pressed[0] = at[0];
        m_pressed[1] = at[1];
        m_pointerDown = true;
        m_fling = 0.0f;
        m_arrowPressed = arrowAt(at[0], at[1]);
        return;
    }
    if (!m_pointerDown || (touch->phase != inpTouchPoint::MOVED && touch->phase != inpTouchPoint::ENDED))
        return;
    if (!m_dragging) {
        if (touch->phase == inpTouchPoint::ENDED) {
            m_pointerDown = false;
            hierarchy->setCursorCapture(touch, this, 0);
            // A click on an arrow: pressed and let go on it.
            const int arrow = m_arrowPressed;
            m_arrowPressed = -1;
            if (arrow >= 0 && !touch->flag && arrowAt(at[0], at[1]) == arrow) {
                touch->flag = 1;
                stepStage(arrow == 0 ? -1 : 1);
            }
            return;
        }
        if (touch->flag || std::hypot(at[0] - m_pressed[0], at[1] - m_pressed[1]) <= kDragStart)
            return;
        m_arrowPressed = -1;
        m_dragging = true;
        hierarchy->setCursorCapture(touch, this, 1);
        hierarchy->setCursorTarget(touch, this);
        touch->flag = 1;
        return;
    }
    float before[2] = {touch->previousX, touch->previousY};
    hierarchy->screenToView(&before[0], &before[1]);
    const float d = at[0] - before[0];
    // Past an end the map follows at most three quarters of the finger,
    // less the further it goes.
    float factor = 1.0f;
    const float least = m_frame ? width() - m_frame->width() : 0.0f;
    if (least < 0.0f && width() > 0.0f) {
        if (m_position < least && d < 0.0f)
            factor = std::fmin(1.0f, std::fmax(0.0f, 0.75f - (least - m_position) / width()));
        else if (m_position > 0.0f && d > 0.0f)
            factor = std::fmin(1.0f, std::fmax(0.0f, 0.75f - m_position / width()));
    }
    m_position += d * factor;
    m_speed = m_targetSpeed = m_startSpeed = 0.0f;
    if (touch->phase == inpTouchPoint::ENDED) {
        m_dragging = false;
        m_pointerDown = false;
        hierarchy->setCursorCapture(touch, this, 0);
        m_fling = m_frameTime > 0.0f ? d * factor / m_frameTime : 0.0f;
    }
    touch->flag = 1;
}

// The level the map stands on grows as a chosen button while the keys have
// chosen the map.
void uiStageMap::showChosenLook()
{
    uiRadioButton* chosen = nullptr;
    uiHierarchy* ui = getHierarchy();
    if (hasFocus() && ui && ui->keysMode() && m_currentStage >= 1 && m_currentStage <= stageCount()) {
        const std::vector<uiRadioButton*>& levels = m_stages[m_currentStage - 1].levelButtons;
        if (m_currentLevel >= 1 && m_currentLevel <= static_cast<int>(levels.size()))
            chosen = levels[m_currentLevel - 1];
    }
    if (chosen == m_chosenLook)
        return;
    if (m_chosenLook)
        m_chosenLook->stopEffect("Focus", 0);
    if (chosen)
        chosen->playEffect("Focus", nullptr);
    m_chosenLook = chosen;
}

int uiStageMap::preUpdate(float frameTime)
{
    m_frameTime = frameTime;
    showChosenLook();
    if (!m_pointerDown)
        m_dragging = false;
    m_easeTimer = std::fmin(m_easeTimer + frameTime, m_scrollDelay);
    const float least = m_frame ? width() - m_frame->width() : 0.0f;
    if (!m_pointerDown)
        coast(frameTime, least);
    m_speed = m_scrollDelay > 0.0f ? ease(m_startSpeed, m_targetSpeed, m_easeTimer / m_scrollDelay) : m_targetSpeed;
    if (m_client && m_client->getAppProfile())
        showButtons();
    if (m_speed != 0.0f) {
        m_position += m_speed * frameTime;
        m_position = std::fmax(std::fmin(m_position, 0.0f), std::fmin(least, 0.0f));
        // An edge scroll under the pointer runs on; an animated one stops at its target.
        uiHierarchy* ui = getHierarchy();
        const bool edgeScrolling = m_state == SELECT && ui && ui->pointerMode() && !m_animating;
        if (!edgeScrolling &&
            ((m_speed > 0.0f && m_position >= m_scrollTarget) || (m_speed < 0.0f && m_position <= m_scrollTarget))) {
            m_position = m_scrollTarget;
            m_speed = m_targetSpeed = m_startSpeed = 0.0f;
        }
    }
    uiWidget* left = widget("...Scroll_Left");
    uiWidget* right = widget("...Scroll_Right");
    if (left && right) {
        const bool scrolls = m_state == SELECT && least < 0.0f;
        showArrow(0, left, scrolls && m_position < 0.0f);
        showArrow(1, right, scrolls && m_position > least);
    }
    if (m_frame) {
        float at[3] = {m_position, m_frame->position()[1], m_frame->position()[2]};
        m_frame->setPosition(at);
    }
    stepStates();
    updateLabels();
    updateMapName();
    moveByController(frameTime);
    placeCursor();
    placeLabels();
    return uiControl::preUpdate(frameTime);
}
