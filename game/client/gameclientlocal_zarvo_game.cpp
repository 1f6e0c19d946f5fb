/*
 * Takes a game on the client from set-up to release: loads the dialogs its mode needs, finds the
 * play field inside the heads-up dialog, fills it with visuals, shows and hides levels and queues
 * the states between them. _initGameClient has to run first, since _loadLevel and _showLevel work
 * on the dialog, level widget and shooter it sets up; _releaseGameClient drops those pointers
 * again. Server records may arrive before the dialogs exist, so they are kept in members and
 * handed over during set-up. The visuals are the exception to the release: they stay and serve the
 * next game.
 */
#include "game/client/gameclientlocal_zarvo.h"

#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/objtype.h"
#include "engine/scene/objeffectbase.h"
#include "engine/scene/objscene.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uiframe.h"
#include "engine/ui/uihierarchy.h"
#include "game/client/gameclientlocal_zarvo_modes.h"
#include "game/client/gegamelevel.h"
#include "game/client/gegameshooter.h"
#include "game/client/gegamevisual.h"
#include "game/client/uidialoggame.h"
#include "game/client/uigameframe.h"
#include "game/client/uistagemap.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemessage.h"
#include "game/shared/gamemode.h"

namespace {

// How to make one kind of visual: the class to create by name, the printf format that numbers the
// objects, how many to make, and the index in m_roots of their parent.
struct VisualClass {
    const char* className;
    const char* nameFormat;
    int count;
    int root;
};

// Rows must stand in the order of VisualKind, because createVisuals indexes this table and
// m_visuals with the same number. VIS_PIECE, for example, is row 1 and makes Ball_0, Ball_1 and so
// on under ROOT_BALLS.
const VisualClass kVisuals[gameClientLocal_Zarvo::VIS_COUNT] = {
    {"geGameShooter", "Player_%d", 1, gameClientLocal_Zarvo::ROOT_SHOOTER},
    {"geGamePiece", "Ball_%d", GAME_PIECE_COUNT, gameClientLocal_Zarvo::ROOT_BALLS},
    {"geGameBullet", "Bullet_%d", GAME_BULLET_COUNT, gameClientLocal_Zarvo::ROOT_BULLETS},
    {"geGameCollapse", "Collapse_%d", GAME_COLLAPSE_COUNT, gameClientLocal_Zarvo::ROOT_COLLAPSES},
    {"geGamePowerup", "Powerup_%d", GAME_POWERUP_COUNT, gameClientLocal_Zarvo::ROOT_POWERUPS},
    {"geGameScore", "Score_%d", GAME_SCORE_TEXT_COUNT, gameClientLocal_Zarvo::ROOT_SCORES},
};

// Indexed by the ROOT_ values and searched below GameFrame.GameComponents. Balls and bullets share
// one scene, so two entries of m_roots point to the same object.
const char* const kRootPaths[gameClientLocal_Zarvo::ROOT_COUNT] = {
    "Root.GameBalls",
    "Root.GameBalls",
    "Root.GameShooter",
    "Root.GameCollapses",
    "Root.GamePowerups",
    "Root.GameScores",
};

// The heads-up display's own dialog, when the play field's dialog is one.
uiDialogGame* asGameDialog(uiDialog* dialog)
{
    return dialog && dialog->getType()->isA(&uiDialogGame::s_type) ? static_cast<uiDialogGame*>(dialog) : nullptr;
}

}  // namespace

const char* gameClientLocal_Zarvo::s_globalPath(const char* global)
{
    // The global's value is a file id, not a path; File::getPath turns the id into the path.
    const int32_t* id = static_cast<const int32_t*>(gvFile::globalValuePtr(global));
    return id ? File::getPath(*id) : nullptr;
}

const char* gameClientLocal_Zarvo::s_stageMapGlobal(int levelSet, bool challenge)
{
    static const char* const kStageMaps[3][2] = {
        {"DIALOG_STAGEMAP_ADVENTURE_ZARVO", "DIALOG_STAGEMAP_CHALLENGE_ZARVO"},
        {"DIALOG_STAGEMAP_ADVENTURE_ZARVO_KT", "DIALOG_STAGEMAP_CHALLENGE_ZARVO_KT"},
        {"DIALOG_STAGEMAP_ADVENTURE_ZARVO_2", "DIALOG_STAGEMAP_CHALLENGE_ZARVO_2"},
    };
    // A level set outside 0-2 falls back to row 0, so the result is never null.
    return kStageMaps[levelSet >= 0 && levelSet < 3 ? levelSet : 0][challenge ? 1 : 0];
}

uiDialog* gameClientLocal_Zarvo::loadGlobalDialog(const char* global)
{
    const char* path = s_globalPath(global);
    uiHierarchy* ui = hierarchy();
    return (path && ui) ? ui->loadDialog(path) : nullptr;
}

// Null until createVisuals has made the shooter, and for good if its class is not linked in;
// callers test for it.
geGameShooter* gameClientLocal_Zarvo::shooter() const
{
    return dynamic_cast<geGameShooter*>(visual(VIS_SHOOTER, 0));
}

// Checks against the number of visuals really made, not the number the table asks for, so any
// index is allowed and a bad one gives null.
Object* gameClientLocal_Zarvo::visual(int kind, int index) const
{
    return (kind >= 0 && kind < VIS_COUNT && index >= 0 && index < m_visualCount[kind]) ? m_visuals[kind][index]
                                                                                        : nullptr;
}

// Returns 1 even when dialogs are missing; trouble is only logged, and the other methods test
// their pointers instead.
int gameClientLocal_Zarvo::_initGameClient(int mode)
{
    gameModeScreens::s_link();
    gameMode = mode;
    m_gameDialog = nullptr;

    // A global that is missing keeps the dialog loaded before.
    struct Slot {
        // One result dialog to load. A null global means the mode does not use that dialog, and
        // its slot is left alone.
        int which;
        const char* global;
        const char* warning;
    };
    const int kind = gameModeKindOf(mode);
    // An adventure that is not levelled loads the level, bonus and lives dialogs. A levelled mode
    // gets the practice dialog in the level-complete slot, whatever its kind, as that test comes
    // first.
    const Slot slots[] = {
        {DLG_LEVEL_COMPLETE,
            gameModeIsLevelled(mode)    ? "DIALOG_PRACTICE_COMPLETE"
                : kind == GMK_ADVENTURE ? "DIALOG_LEVEL_COMPLETE"
                                        : nullptr,
            "gameClientLocal_Zarvo::_initGameClient(): Invalid level complete dlg.\f"},
        {DLG_BONUS_COMPLETE, kind == GMK_ADVENTURE ? "DIALOG_BONUS_COMPLETE" : nullptr,
            "gameClientLocal_Zarvo::_initGameClient(): Invalid bonus complete dlg.\f"},
        {DLG_LIVES_BONUS, kind == GMK_ADVENTURE ? "DIALOG_LIVES_BONUS" : nullptr,
            "gameClientLocal_Zarvo::_initGameClient(): Invalid lives bonus dlg.\f"},
        {DLG_SURVIVAL_COMPLETE, kind == GMK_SURVIVAL ? "DIALOG_SURVIVAL_COMPLETE" : nullptr,
            "gameClientLocal_Zarvo::_initGameClient(): Invalid survival complete dlg.\f"},
    };
    for (const Slot& slot : slots) {
        if (!slot.global || !gvFile::globalValuePtr(slot.global))
            continue;
        m_dialogs[slot.which] = loadGlobalDialog(slot.global);
        if (!m_dialogs[slot.which])
            logWarning("%s", slot.warning);
    }
    if (gameModeIsAdventure(mode)) {
        // difficulty must already hold the player's choice, since it decides between the
        // challenge's map and the adventure's.
        const char* global = s_stageMapGlobal(gameModeLevelSet(mode), gameModeIsChallenge(mode, difficulty));
        if (gvFile::globalValuePtr(global))
            m_dialogs[DLG_STAGE_MAP] = loadGlobalDialog(global);
        gameModeScreens::s_bindStageMap(this, m_dialogs[DLG_STAGE_MAP]);
        // Asked only after binding: a null here means that no usable stage map came out of the
        // dialog.
        if (!gameModeScreens::s_stageMap())
            logWarning("gameClientLocal_Zarvo::_initGameClient(): Invalid stage map type.\f");
    }

    m_gameDialog = loadGlobalDialog("GAME_UI");
    if (!m_gameDialog) {
        logWarning("gameClientLocal_Zarvo::_initGameClient(): Invalid game dlg.\f");
        return 1;
    }
    m_gameDialog->stopAllEffects(1, 0, 0);
    // The dialog outlives a game: what it shows starts again from the game
    // loaded now, however it is loaded, not from the last game's first frame.
    m_gameDialog->resetAnimation();
    if (!Object::find(m_gameDialog, &uiGameFrame::s_type, "GameFrame", 0))
        logWarning("gameClientLocal_Zarvo::_initGameClient(): The game dialog has no play field.\f");
    // Records bound before the dialogs existed reach them now.
    handToDialogs(0, m_levelScript);
    handToDialogs(1, m_progress);
    handToDialogs(2, m_score);
    // The order matters: createVisuals needs the roots that findPlayField looks up, and shooter()
    // finds nothing until the visuals exist.
    findPlayField();
    createVisuals();
    if (m_gameLevel)
        m_gameLevel->bindData(m_levelScript, m_chains);
    if (geGameShooter* player = shooter())
        player->bindData(0, m_shooterRecord);
    return 1;
}

void gameClientLocal_Zarvo::findPlayField()
{
    m_gameFrame = static_cast<uiGameFrame*>(Object::find(m_gameDialog, &uiGameFrame::s_type, "GameFrame", 0));
    m_gameLevel = static_cast<geGameLevel*>(Object::find(m_gameDialog, &geGameLevel::s_type, "GameFrame.GameLevel", 0));
    m_components = Object::find(m_gameDialog, &uiFrame::s_type, "GameFrame.GameComponents", 0);
    // Without the components frame each root becomes null, and createVisuals then makes nothing.
    for (int which = 0; which < ROOT_COUNT; ++which)
        m_roots[which] = m_components ? Object::find(m_components, &objScene::s_type, kRootPaths[which], 0) : nullptr;
}

// Visuals made for an earlier game stay and are reused.
void gameClientLocal_Zarvo::createVisuals()
{
    for (int kind = 0; kind < VIS_COUNT; ++kind) {
        const VisualClass& type = kVisuals[kind];
        Object* root = m_roots[type.root];
        // Skips kinds that already have visuals, that have no parent in this dialog, or whose
        // class is not registered. A kind skipped for want of a root is tried again at the next
        // game.
        if (m_visualCount[kind] || !root || !objType::s_findType(type.className))
            continue;
        m_visuals[kind] = static_cast<Object**>(memAlloc(MEM_MAIN, sizeof(Object*) * type.count));
        if (!m_visuals[kind])
            continue;
        // Stops at the first failure and records only what was made, so the array has no holes: if
        // the object at index 12 fails, the count is 12 and indexes 0 to 11 are valid.
        int made = 0;
        for (int i = 0; i < type.count; ++i) {
            char name[Object::NAME_SIZE];
            snprintf(name, sizeof(name), type.nameFormat, i);
            Object* object = Object::create(name, type.className, 0, 1, root);
            if (!object)
                break;
            m_visuals[kind][made++] = object;
        }
        m_visualCount[kind] = made;
    }
}

void gameClientLocal_Zarvo::bindVisuals(int kind, void* records, size_t size)
{
    // The visual classes' type records do not all name the common base.
    for (int i = 0; i < m_visualCount[kind]; ++i) {
        geGameVisual* visual = dynamic_cast<geGameVisual*>(m_visuals[kind][i]);
        if (!visual)
            continue;
        // Size is the distance between records in bytes: with 48, visual 3 reads at offset 144. A
        // null base must stay null for each visual, or the later ones would get a small bogus
        // address instead of being unbound.
        void* record = records ? static_cast<char*>(records) + size * static_cast<size_t>(i) : nullptr;
        visual->bindData(record, i);
    }
}

// Undoes _initGameClient while the pointers are still set, and clears them last. m_visuals and
// m_visualCount are left alone on purpose, which is how createVisuals knows to reuse the objects.
void gameClientLocal_Zarvo::_releaseGameClient()
{
    inGame = false;
    suspended = false;
    levelHiding = false;
    resumeRequested = false;
    menuOpen = false;
    quitting = false;
    newHighScoreRank = 0;
    if (geGameShooter* player = shooter())
        player->popInput();
    // Needs m_gameDialog, so it has to come before that pointer is cleared below.
    showGameDialog(false);
    if (uiHierarchy* ui = hierarchy())
        if (const char* path = s_globalPath("GAME_UI"))
            ui->hideDialog(path);
    if (m_gameLevel) {
        // The level goes before its records are unbound, and both happen while m_gameLevel still
        // points to the widget.
        m_gameLevel->unloadLevel();
        m_gameLevel->bindData(nullptr, nullptr);
    }
    // The server that published the records is gone; the dialogs outlive it
    // in the hierarchy's cache and must not read them again.
    for (int kind = 0; kind < DB_COUNT; ++kind)
        handToDialogs(kind, nullptr);
    m_levelScript = nullptr;
    m_progress = nullptr;
    m_gameFrame = nullptr;
    m_gameDialog = nullptr;
    for (uiDialog*& dialog : m_dialogs)
        dialog = nullptr;
    gameModeScreens::s_release();
    m_gameLevel = nullptr;
    m_components = nullptr;
    m_shooterRecord = nullptr;
    for (Object*& root : m_roots)
        root = nullptr;
}

int gameClientLocal_Zarvo::_loadLevel()
{
    stopMusicPlaylist(nullptr);
    // A play field without a level widget has no map to show.
    return m_gameLevel ? m_gameLevel->loadLevel() : 1;
}

// Returns 0 when there is no game dialog or, on showing, when the frame or shooter is missing or
// the shooter cannot take the input. In those later cases the dialog is already visible. Hiding
// otherwise returns 1.
int gameClientLocal_Zarvo::_showLevel(bool show, bool animate)
{
    if (!m_gameDialog)
        return 0;
    const bool bonus = m_levelScript && m_levelScript->bonusLevel;
    if (show) {
        showGameDialog(true);
        if (animate) {
            // Show and hide effects share the tag LevelShow, so this one call ends a fade still
            // running in the other direction before the new one starts.
            m_gameDialog->stopEffectTag("LevelShow", 1);
            m_gameDialog->playEffect(bonus ? "ShowMap_Bonus" : "ShowMap", "LevelShow");
            // The heads-up display fades in with its level (and leaves with
            // it once the level has faded out).
            m_gameDialog->playEffect("TransIn", "LevelShow");
        }
        // The shooter's input is set up with the size of the play field, so a dialog without that
        // frame cannot start a level.
        uiWidget* frame = static_cast<uiWidget*>(Object::find(m_gameDialog, &uiWidget::s_type, "...GameFrame", 0));
        if (!frame)
            return 0;
        geGameShooter* player = shooter();
        if (!player || !player->pushInput(frame->width(), frame->height()))
            return 0;
        setProgressFrozen(false);
        holdLevelLabel(false);
        return 1;
    }
    // Held before the fade begins, so that the label does not jump to the next level while the old
    // one is still on the screen.
    holdLevelLabel(true);
    if (geGameShooter* player = shooter())
        player->popInput();
    if (animate) {
        m_gameDialog->stopEffectTag("LevelShow", 1);
        // The dialog stays visible here so that the fade can be seen; showGameDialog(false) takes
        // it off later. Without animation the flag is not touched.
        levelHiding = true;
        m_gameDialog->playEffect(bonus ? "HideMap_Bonus" : "HideMap", "LevelShow");
    }
    setProgressFrozen(true);
    return 1;
}

// The play field and its heads-up display belong to a level that is loaded
// and shown: they come up as the level shows (the first one puts the dialog
// on the screen) and leave once it has been hidden, so that nothing of them
// shows through the stage map, the help or the fades between levels. The
// dialog stays in the hierarchy until the game ends; between levels it is
// not drawn.
void gameClientLocal_Zarvo::showGameDialog(bool shown)
{
    // The hierarchy is asked to show the dialog only when it has no parent yet; after that,
    // switching its visibility is enough.
    if (shown)
        if (uiHierarchy* ui = hierarchy())
            if (const char* path = s_globalPath("GAME_UI"))
                if (!m_gameDialog || !m_gameDialog->getParent())
                    ui->showDialog(path);
    if (m_gameDialog)
        m_gameDialog->setVisible(shown ? 1 : 0);
}

void gameClientLocal_Zarvo::setProgressFrozen(bool frozen)
{
    if (uiDialogGame* dialog = asGameDialog(m_gameDialog))
        dialog->setProgressFrozen(frozen);
}

void gameClientLocal_Zarvo::holdLevelLabel(bool held)
{
    if (uiDialogGame* dialog = asGameDialog(m_gameDialog))
        dialog->holdStageLabel(held);
}

int gameClientLocal_Zarvo::_selectDifficulty(int value, const char* stateName)
{
    StateMachine* m = machine();
    if (!m)
        return 0;
    // A second command before the screen has left would pop once too often.
    if (stateName && m->isQueued(stateName))
        return 1;
    // Set after the test for a queued state, so a repeated command cannot change the difficulty
    // once the first one is under way.
    difficulty = value;
    if (gameModeIsAdventure(gameMode))
        m->csQueuePopState();
    // Adventure modes pop two states and the others one, and the new state is queued last so that
    // the pops do not remove it.
    m->csQueuePopState();
    return m->csQueueSetState(stateName);
}

int gameClientLocal_Zarvo::startNextLevel(StateMachine* m)
{
    quitting = false;
    uiStageMap* map = gameModeScreens::s_stageMap();
    // A game already running only moves on to its next level. Otherwise a valid mode starts a new
    // game, and with no valid mode just the music stops and no state is queued; the result is 1 in
    // each case.
    if (inGame) {
        m->queueSetState("PlayNextLevel", nullptr);
        if (map)
            map->showProgress(false);
    } else if (gameModeValid(gameMode)) {
        // The map keeps the player's choice; the walk after the level
        // starts there.
        if (map && gameModeIsAdventure(gameMode))
            map->showProgress(true);
        // The setting defaults to 0, so a player who has never changed it sees the instructions
        // before the game starts.
        m->queueSetState(profileInt("DontShowHelp", 0) ? "StartGame" : "InstructionsNG", nullptr);
        stopMusicPlaylist(nullptr);
    } else {
        stopMusicPlaylist(nullptr);
    }
    if (m_gameDialog)
        m_gameDialog->resetAnimation();
    return 1;
}

// Posted, not sent: the server acts on it at its next update, after this call has returned.
void gameClientLocal_Zarvo::_levelCompleteDone()
{
    s_post(MSG_LEVEL_COMPLETE_DONE);
}

// Changes nothing on the client; inGame and the dialogs stay as they are until _releaseGameClient
// runs.
void gameClientLocal_Zarvo::_finishGame()
{
    s_post(MSG_FINISHED);
}
