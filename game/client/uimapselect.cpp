/*
 * Lets the player step through the maps of a game mode, with a preview, the best scores and a lock
 * for maps not reached yet. setMode() and selectMap() only note the new map and set
 * CHANGE_REQUESTED. preUpdate() then does the work over several frames: it fades the old preview
 * out, has loadPreview() bring in the new one together with its records, and returns to IDLE once
 * the fade in has ended. Held keys and the stick act only in IDLE, and the buttons are enabled
 * only then, so one change finishes before the next begins.
 */
#include "game/client/uimapselect.h"

#include "engine/platform/application.h"
#include "engine/platform/stringtable.h"
#include "engine/ui/uiselectionlooks.h"
#include "engine/ui/uitriggercontrol.h"

#include <cstdio>
#include <cstring>

#include "engine/common/str.h"
#include "engine/input/inpcontext.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/localeinfo.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gameclientlocal_zarvo.h"
#include "game/profile/zarvogamemode.h"
#include "game/profile/zarvoprofile.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemode.h"

objType uiMapSelect::s_type("uiMapSelect", &uiControl::s_type, objCreate<uiMapSelect>);

namespace {

// Declared ahead because the context's constructor takes this function, while its body needs the
// context.
void declareContext();
inpContext s_context(0, "uiMapSelect", nullptr, declareContext);

uiMapSelect* selectOf(inpListener* listener)
{
    // Neither cast is checked, so s_context must only serve listeners that are a uiMapSelect.
    return listener ? static_cast<uiMapSelect*>(static_cast<Object*>(listener)) : nullptr;
}

void declareContext()
{
    inpContext::addAxis(
        &s_context, "SelectLevel", "Select Map", uiMapSelect::s_onSelectLevel, "Controller.LeftStick", 1);
    // The arrows choose the map as the pad does, and Return plays it.
    inpContext::addAction(
        &s_context, "PrevLevel", "Previous Map", uiMapSelect::s_onPrevLevel, "Controller.DPad_Left", 1);
    inpContext::addBinding(&s_context, "Keyboard.Left");
    inpContext::addAction(&s_context, "NextLevel", "Next Map", uiMapSelect::s_onNextLevel, "Controller.DPad_Right", 1);
    inpContext::addBinding(&s_context, "Keyboard.Right");
    inpContext::addAction(&s_context, "PlayMap", nullptr, uiMapSelect::s_onPlay, "Keyboard.Enter", 1);
    for (const char* binding : {"Keyboard.KeypadEnter", "Keyboard.Space"})
        inpContext::addBinding(&s_context, binding);
}

const char* const kWidgets[] = {"...Button_Back", "...Button_Next", "...Button_Start"};

// The mode's record of the level set: survival, gauntlet or practice.
Zarvo1_LevelRecords* modeRecord(Zarvo_Profile* settings, int mode)
{
    // Indexed by gameModeKindOf(), so the order must follow the mode kinds. The first kind has no
    // record of this sort and is marked -1.
    static const int kKinds[GMK_COUNT] = {
        -1, Zarvo_Profile::RK_GAUNTLET, Zarvo_Profile::RK_SURVIVAL, Zarvo_Profile::RK_PRACTICE};
    if (!settings || !gameModeIsMapGame(mode))
        return nullptr;
    return dynamic_cast<Zarvo1_LevelRecords*>(
        settings->modeRecord(gameModeLevelSet(mode), kKinds[gameModeKindOf(mode)]));
}

}  // namespace

uiMapSelect::uiMapSelect()
    : m_client(nullptr),
      m_previousMap(1),
      m_currentMap(1),
      m_gameMode(-1),
      m_firstMap(0),
      m_lastMap(0),
      m_levelScript(nullptr),
      m_progress(nullptr),
      m_transition(IDLE),
      m_locked(true),
      m_previewLoaded(false),
      m_preview(nullptr),
      m_nextRequest(false),
      m_previousRequest(false),
      m_arrowsChosen()
{
}

uiMapSelect::~uiMapSelect() { }

int uiMapSelect::s_firstMapOfMode(int mode)
{
    if (!gameModeIsMapGame(mode))
        return 0;
    // Sets follow each other without gaps: set 0 starts at map 1, set 1 at 26, set 2 at 51. The 25
    // has to agree with MAPS_PER_SET, from which setMode() works out the last map. The 0 returned
    // above means a mode without a map range.
    return 1 + 25 * gameModeLevelSet(mode);
}

void uiMapSelect::_postLoad(GVFileIter* cursor)
{
    uiControl::_postLoad(cursor);
    // Only Back and Next report to onControlEvent(); Start is given no listener here.
    for (const char* path : {"...Button_Back", "...Button_Next"})
        if (uiWidget* button = widget(path))
            if (button->getType()->isA(&uiControl::s_type))
                static_cast<uiControl*>(button)->setListener(this);
}

inpContext* uiMapSelect::getInputContext()
{
    return &s_context;
}

// A request stays set while the stick or pad is held, so a held move goes on
// one map per finished cross-fade.
int uiMapSelect::s_onSelectLevel(int, inpListener* listener, inpItem*, float x, float)
{
    uiMapSelect* select = selectOf(listener);
    if (!select)
        return 0;
    // Both requests are cleared first, so a stick that comes back towards the centre ends the
    // repeat. At 0.5 neither is set and the event is reported as unused.
    select->m_previousRequest = select->m_nextRequest = false;
    if (x < -0.75f)
        select->m_previousRequest = true;
    else if (x > 0.75f)
        select->m_nextRequest = true;
    else
        return 0;
    return 1;
}

int uiMapSelect::s_onPrevLevel(int, inpListener* listener, inpItem*, int pressed)
{
    uiMapSelect* select = selectOf(listener);
    if (!select)
        return 0;
    // Any press or release clears both directions, so letting go of Left also cancels a Right that
    // is still held.
    select->m_previousRequest = select->m_nextRequest = false;
    if (pressed)
        select->m_previousRequest = true;
    return 1;
}

int uiMapSelect::s_onNextLevel(int, inpListener* listener, inpItem*, int pressed)
{
    uiMapSelect* select = selectOf(listener);
    if (!select)
        return 0;
    select->m_previousRequest = false;
    select->m_nextRequest = pressed != 0;
    return 1;
}

int uiMapSelect::s_onPlay(int, inpListener* listener, inpItem*, int pressed)
{
    return uiTriggerByKey(selectOf(listener), "...Button_Start", pressed);
}

uiWidget* uiMapSelect::widget(const char* path) const
{
    return static_cast<uiWidget*>(Object::find(const_cast<uiMapSelect*>(this), &uiWidget::s_type, path, 0));
}

void uiMapSelect::setText(const char* path, const char* text)
{
    if (Object* found = Object::find(this, &uiTextWidget::s_type, path, 0))
        static_cast<uiTextWidget*>(found)->setTextf("%s", text);
}

// A record's name, then "Level N" and the score side by side; a map without
// a score shows the name alone.
void uiMapSelect::showRecord(const char* group, const char* name, int level, uint32_t score)
{
    char path[64], text[64];
    snprintf(path, sizeof(path), "%s.Name", group);
    setText(path, name);
    snprintf(path, sizeof(path), "%s.Level", group);
    StringTable* strings = Application::stringTable();
    const uint32_t* format = strings ? strings->translate("MAPSELECT_LEVEL") : nullptr;
    // With no score the label is emptied, or the level of the map shown before would remain.
    if (Object* found = Object::find(this, &uiTextWidget::s_type, path, 0)) {
        if (score && format)
            static_cast<uiTextWidget*>(found)->setTextfW(format, level);
        else
            static_cast<uiTextWidget*>(found)->setTextf("%s", "");
    }
    snprintf(path, sizeof(path), "%s.Score", group);
    localeFormatNumber64(score, text, sizeof(text));
    setText(path, score ? text : "");
}

void uiMapSelect::reportChange()
{
    // Set before onAction(), so a handler of the event already finds the control busy.
    m_transition = CHANGE_REQUESTED;
    uiControlEvent event = {};
    event.kind = UI_EVENT_VALUE_CHANGED;
    onAction(&event);
}

void uiMapSelect::setMode(int mode)
{
    m_gameMode = mode;
    const int first = s_firstMapOfMode(mode);
    if (first) {
        m_firstMap = first;
        m_lastMap = first + MAPS_PER_SET - 1;
        m_currentMap = first;
    } else {
        // Without a range the current map stays as it is, selectMap() accepts any number, and Back
        // and Next choose the same map again.
        m_firstMap = m_lastMap = 0;
    }
    m_previousMap = m_currentMap;
    reportChange();
}

void uiMapSelect::selectMap(int map)
{
    // A remembered map past the playable ones starts at the first.
    if (m_firstMap && (map < m_firstMap || map > m_lastMap))
        map = m_firstMap;
    m_previousMap = m_currentMap;
    m_currentMap = map;
    reportChange();
}

void uiMapSelect::previousMap()
{
    int map = m_currentMap;
    // The range wraps: in a set from 26 to 50, going back from 26 gives 50, and nextMap() goes
    // from 50 to 26.
    if (m_firstMap)
        map = map <= m_firstMap ? m_lastMap : map - 1;
    selectMap(map);
}

void uiMapSelect::nextMap()
{
    int map = m_currentMap;
    if (m_firstMap)
        map = map >= m_lastMap ? m_firstMap : map + 1;
    selectMap(map);
}

int uiMapSelect::onControlEvent(uiControlEvent* event)
{
    if (!event || event->kind != UI_EVENT_ACTIVATED)
        return 0;
    // The sender is tested first because widget() may return null, and a null sender would then
    // match a missing button.
    if (event->sender && event->sender == widget("...Button_Back"))
        previousMap();
    else if (event->sender && event->sender == widget("...Button_Next"))
        nextMap();
    return 1;
}

bool uiMapSelect::isUnlocked(int map) const
{
    // Everything is open without the game's settings or with m_unlockStages. Otherwise the map
    // needs statistics that say it was reached; a map without any is locked.
    Zarvo_Profile* settings = m_client ? dynamic_cast<Zarvo_Profile*>(m_client->getAppProfile()) : nullptr;
    if (!settings || settings->m_unlockStages)
        return true;
    const zarvoMapStats* stats = settings->mapStats(map);
    return stats && stats->reached;
}

void uiMapSelect::loadPreview()
{
    uiWidget* thumbnail = widget("...Thumbnail");
    // Leaving here does not touch m_transition, so preUpdate() tries again on the next frame.
    if (!thumbnail || !m_levelScript)
        return;
    // Remembered before the old preview is destroyed, since it decides below between a fade in and
    // showing the first preview directly.
    const bool hadPreview = m_preview != nullptr;
    if (m_preview) {
        // A widget leaves the hierarchy's hover and cursor records first.
        if (m_preview->getType()->isA(&uiWidget::s_type))
            static_cast<uiWidget*>(m_preview)->destroy();
        else
            delete m_preview;
        m_preview = nullptr;
    }
    const char* name = "map";
    if (const gvValue* global = gvFile::findGlobal("MAP_STRING"))
        if ((global->type == GVT_STRING || global->type == GVT_TEXT) && global->data.text)
            name = global->data.text;
    char path[512];
    const int length = snprintf(path, sizeof(path), "%s/%s%s", m_levelScript->mapPath, name, ".ui");
    if (length < 0 || length >= int(sizeof(path)))
        return;  // a cut path would load some other file
    int status = 0;
    m_preview = Object::load(path, thumbnail, 0, &status);
    if (m_preview && m_preview->getType()->isA(&objScene::s_type))
        static_cast<objScene*>(m_preview)->attachSceneNodes(-1);
    // Must be settled before showRecords(), which remembers the map as the last one played only if
    // it is open.
    m_locked = !isUnlocked(m_currentMap);
    // Which map a player was offered, and whether its Play could be pressed.
    logInfo("uiMapSelect: map %d (MapId %d, \"%s\") %s.\f", m_currentMap, m_levelScript->mapId, m_levelScript->mapPath,
        m_locked ? "locked" : "open");
    uiWidget* frame = widget("...Level_Preview");
    if (frame && hadPreview) {
        frame->playEffect(m_locked ? "Fade_In_Locked" : "Fade_In", "MapSelect");
        m_transition = FADING_IN;
    } else {
        if (frame && m_locked)
            frame->playEffect("Fade_In_Locked", "MapSelect");
        // A first preview has nothing to cross-fade with, so the next change may start at once,
        // even while the locked effect is running.
        m_transition = IDLE;
    }
    m_previewLoaded = m_preview != nullptr;
    showRecords();
}

void uiMapSelect::showRecords()
{
    if (m_levelScript && m_levelScript->mapName) {
        if (Object* found = Object::find(this, &uiTextWidget::s_type, "...Text_MapName", 0))
            static_cast<uiTextWidget*>(found)->setText(m_levelScript->mapName);
    }
    Profile* profile = m_client ? m_client->getProfile() : nullptr;
    Zarvo_Profile* settings = m_client ? dynamic_cast<Zarvo_Profile*>(m_client->getAppProfile()) : nullptr;
    // Turns the map number into a place in the record arrays: map 30 in a set starting at 26 is
    // index 4. Without a range it is -1, which skips both the personal record and the search over
    // the profiles.
    const int index = m_firstMap ? m_currentMap - m_firstMap : -1;
    Zarvo1_LevelRecords* record = modeRecord(settings, m_gameMode);
    if (profile && record && index >= 0 && index < MAPS_PER_SET) {
        // The converted name belongs to this function and has to be freed. It may be null, in
        // which case an empty name is shown.
        char* name = strToUtf8(profile->getProfileName());
        // An unplayed map has no best of the player's own: no name without a score.
        const char* shown = record->m_recordScore[index] ? (name ? name : "") : "-";
        showRecord("...Personal_Stats", shown, record->m_recordLevel[index], record->m_recordScore[index]);
        memFree(MEM_MAIN, name);
        if (!m_locked) {
            // Written and saved each time an open map is shown, not only when it is played;
            // looking at a locked map leaves the remembered one alone.
            record->m_lastStage = m_currentMap;
            profile->saveSettings();
        }
    }
    // The best player of the map among every enabled profile.
    ProfileList* list = m_client ? m_client->getProfileList() : nullptr;
    uint32_t best = 0;
    int bestLevel = 0;
    char* bestName = nullptr;
    for (const ObjectNode* node = list ? list->firstChildNode() : nullptr; node && index >= 0; node = node->next) {
        if (!node->child || !node->child->getType()->isA(&Profile::s_type))
            continue;
        Profile* other = static_cast<Profile*>(node->child);
        Zarvo_Profile* its = dynamic_cast<Zarvo_Profile*>(other->getSettings());
        Zarvo1_LevelRecords* theirs = its && its->m_enabled ? modeRecord(its, m_gameMode) : nullptr;
        // As best starts at 0, profiles without a score are passed over, and on a tie the earlier
        // profile in the list stays.
        if (!theirs || index >= MAPS_PER_SET || theirs->m_recordScore[index] <= best)
            continue;
        best = theirs->m_recordScore[index];
        bestLevel = theirs->m_recordLevel[index];
        // Only the leader's name is kept, so the one it replaces is freed here and the last one
        // after it has been shown.
        memFree(MEM_MAIN, bestName);
        bestName = strToUtf8(other->getProfileName());
    }
    showRecord("...Global_Stats", best && bestName ? bestName : "-", bestLevel, best);
    memFree(MEM_MAIN, bestName);
}

int uiMapSelect::preUpdate(float frameTime)
{
    const uiHierarchy* keysUi = getHierarchy();
    const bool chosen = hasFocus() && keysUi && keysUi->keysMode();
    const char* const arrows[2] = {"...Button_Back", "...Button_Next"};
    for (int i = 0; i < 2; ++i)
        if (uiWidget* arrow = widget(arrows[i]))
            uiFollowChosenLook(arrow, &m_arrowsChosen[i], chosen);
    // The records come and go with the game's server.
    if (m_client) {
        m_levelScript = m_client->levelScript();
        m_progress = m_client->progress();
    }
    if (m_levelScript) {
        uiWidget* frame = widget("...Level_Preview");
        // The fades share the tag "MapSelect", so this one count tells whether any of them is
        // still running. Without the frame widget nothing counts as fading, and each transition
        // ends at its next check.
        const bool fading = frame && frame->countEffectTag("MapSelect", 0) != 0;
        switch (m_transition) {
        case FADING_IN:
            if (!fading)
                m_transition = IDLE;
            break;
        case FADING_OUT:
            if (!fading)
                loadPreview();
            break;
        case CHANGE_REQUESTED:
            // The lock of the map being left picks the fade out. With no preview to fade, the new
            // one is loaded as soon as no tagged effect is running.
            if (frame && m_preview) {
                frame->playEffect(isUnlocked(m_previousMap) ? "Fade_Out" : "Fade_Out_Locked", "MapSelect");
                m_transition = FADING_OUT;
            } else if (!fading) {
                loadPreview();
            }
            break;
        default: break;
        }
    }
    uiHierarchy* ui = getHierarchy();
    // Buttons and pad hint take turns: the arrows show in pointer mode, the pad picture otherwise.
    // Without a hierarchy, pointer mode is assumed.
    const bool pointer = !ui || ui->pointerMode();
    for (const char* path : {"...Button_Back", "...Button_Next"})
        if (uiWidget* button = widget(path))
            button->setVisible(pointer ? 1 : 0);
    if (uiWidget* pad = widget("...DPad_Back_Next"))
        pad->setVisible(pointer ? 0 : 1);
    // Comes after the switch, so a held key can start the next change in the very frame in which a
    // fade ended.
    if (m_transition == IDLE) {
        if (m_previousRequest)
            previousMap();
        else if (m_nextRequest)
            nextMap();
    }
    // Read after the requests above, because a change started there has already left IDLE and must
    // disable the buttons in this frame.
    const bool idle = m_transition == IDLE;
    // A locked map shows its lock and what opens it, and its Play greys.
    const bool locked = m_levelScript && m_locked;
    if (uiWidget* lock = widget("...Locked"))
        lock->setVisible(locked ? 1 : 0);
    if (uiWidget* start = widget("...Button_Start")) {
        static const float kOpen[4] = {1.0f, 1.0f, 1.0f, 1.0f}, kGrey[4] = {0.45f, 0.45f, 0.45f, 1.0f};
        start->setColour(locked ? kGrey : kOpen);
    }
    for (const char* path : kWidgets) {
        uiWidget* control = widget(path);
        if (!control || !control->getType()->isA(&uiControl::s_type))
            continue;
        const bool start = std::strcmp(path, "...Button_Start") == 0;
        // Back and Next stay usable on a locked map, or the player could not leave it; only Start
        // also needs the map to be open.
        static_cast<uiControl*>(control)->setEnabled(idle && (!start || !m_locked) ? 1 : 0);
    }
    return uiControl::preUpdate(frameTime);
}
