#pragma once

#include <string>
#include <vector>

#include "engine/ui/uicontrol.h"

class gameClientLocal_Zarvo;
struct gameLevelScript;
struct gameProgress;
class uiHierarchy;
struct uiCursorEvent;
struct inpItem;
class uiRadioButton;
class uiRadioGroup;
class uiTextWidget;
class uiWidget;

// The scrolling map of the adventure and the challenge: a frame wider than
// the screen holding a button per stage and per level. While selecting, the
// player picks any unlocked stage and level and each choice goes to the
// listener; between levels it shows the current position.
class uiStageMap : public uiControl {
public:
    static objType s_type;
    enum State { SELECT, SHOW, ADVANCE, ADVANCE_LEVEL, SCROLL_TO_STAGE, STAGE_COMPLETE, READY };

    uiStageMap();
    ~uiStageMap() override;

    objType* getType() const override { return &s_type; }
    inpContext* getInputContext() override;
    inpContext* getHoverInputContext() override;
    int preUpdate(float frameTime) override;
    void _postLoad(GVFileIter* cursor) override;
    int onControlEvent(uiControlEvent* event) override;
    int revealRect(const float* rect) override;
    // Dragging the map while selecting; a tap goes to the button under it.
    void onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event) override;

    void beginSelect(int difficulty, int stage, int level);
    void showPosition(int difficulty, int stage, int level);
    void showReady();
    // Between levels: the game's progress position, and the walk to it.
    void showProgress(bool keepCursor);
    // Play pressed with the chosen level out of sight: the player may
    // browse no more, and the map scrolls to it.
    void showSelection();
    void advanceToProgress();
    // The pointer near an edge scrolls the map that way (selecting only).
    void onEdgeScroll(float x, float y);
    // The scroll arrow shown under a point of the view: 0 left, 1 right,
    // -1 none.
    int arrowAt(float x, float y) const;
    // A click on a scroll arrow: the map moves one stage that way from the
    // stage in the middle of its view (selecting only; the choice stays).
    void stepStage(int direction);
    // The stage whose picture stands nearest the middle of the view.
    int stageInView() const;
    // A point of the view in a widget's own space (three floats).
    void viewToLocal(uiWidget* widget, float x, float y, float* local) const;
    // Controller moves, in the map's units: -1 previous, +1 next.
    void requestMove(int direction);
    static int s_onSelectLevel(int user, inpListener* listener, inpItem* item, float x, float y);
    static int s_onPrevLevel(int user, inpListener* listener, inpItem* item, int pressed);
    static int s_onNextLevel(int user, inpListener* listener, inpItem* item, int pressed);
    static int s_onMove(int user, inpListener* listener, inpItem* item, float x, float y);
    // Return, keypad Enter, Space on the chosen map: Play.
    static int s_onPlay(int user, inpListener* listener, inpItem* item, int pressed);
    int getSelectedStage() const;
    int getSelectedLevel() const;

    void setClient(gameClientLocal_Zarvo* client) { m_client = client; }
    // The game's progress and level when no client gives them.
    void setProgress(const gameProgress* progress) { m_progress = progress; }
    void setLevelScript(const gameLevelScript* script) { m_levelScript = script; }
    int state() const { return m_state; }
    // On its way from the level played to the next: what it shows is not
    // yet the level the game goes on with.
    bool walking() const
    {
        return m_state == ADVANCE || m_state == ADVANCE_LEVEL || m_state == SCROLL_TO_STAGE ||
            m_state == STAGE_COMPLETE;
    }
    // Still moving towards the level it scrolls to.
    bool scrolling() const { return m_animating && m_speed != 0.0f; }
    // The level's button lies whole within the map's width.
    bool inView(int stage, int level) const;
    int stageCount() const { return static_cast<int>(m_stages.size()); }
    int levelCount(int stage) const;
    int currentStage() const { return m_currentStage; }
    int currentLevel() const { return m_currentLevel; }
    float position() const { return m_position; }
    float fling() const { return m_fling; }
    bool isDragging() const { return m_dragging; }
    float scrollTarget() const { return m_scrollTarget; }
    float edgeSpeed() const { return m_speed; }
    int targetStage() const { return m_targetStage; }
    int targetLevel() const { return m_targetLevel; }
    const std::string& stageName(int stage) const;
    // The highest stage and level the player may choose at the difficulty,
    // by the profile's records and cheats (all without a profile).
    void unlockLimits(int* stageLimit, int* levelLimit) const;
    // Scrolls to the level's button: at once, or over 0.75 s.
    void _scrollTo(int stage, int level, bool jump);

private:
    struct Stage {
        std::string name;
        uiRadioButton* button = nullptr;
        uiRadioGroup* levels = nullptr;
        std::vector<uiRadioButton*> levelButtons;
        // Over the stage's picture while it is closed: its lock and what
        // opens it (the frame "MapFrame.Locked_%d", when the map has one).
        uiWidget* locked = nullptr;
    };

    void select(int stage, int level);
    void enter(State state);
    void coast(float dt, float least);
    void showButtons();
    void showCaption(uiTextWidget* label, int stage) const;
    void updateLabels();
    void placeCursor();
    void placeLabels();
    void stepStates();
    void startAdvanceLevel();
    void moveByController(float dt);
    void setTargetSpeed(float speed);
    // The stage's middle across the frame: its button's, else its first level's.
    float stageCentre(int stage) const;
    // Scrolls so that the frame's x stands in the middle of the view.
    void scrollToX(float x, bool jump);
    const gameProgress* progress() const;
    const gameLevelScript* levelScript() const;
    void updateMapName();
    uiWidget* widget(const char* path) const;
    void showControl(const char* path, bool shown, bool enabled);
    void showPlayAndQuit();
    void showArrow(int which, uiWidget* arrow, bool shown);
    void showChosenLook();

    gameClientLocal_Zarvo* m_client;
    const gameProgress* m_progress;
    const gameLevelScript* m_levelScript;
    // The map name on show: the level's whose button the cursor is on.
    std::u32string m_mapName;
    std::vector<Stage> m_stages;
    uiRadioGroup* m_stageGroup;
    uiWidget* m_frame;
    int m_state;
    int m_currentStage;
    int m_currentLevel;
    int m_difficulty;
    bool m_labelsDirty;
    bool m_selecting;  // inside select(): the groups' own events are ours
    float m_speed;
    float m_targetSpeed;
    float m_startSpeed;
    float m_easeTimer;
    float m_scrollVelocity;
    float m_scrollDelay;
    bool m_animating;  // a scroll towards a level, which stops there
    int m_targetStage;
    int m_targetLevel;
    bool m_nextRequest;
    bool m_previousRequest;
    float m_repeatTimer;
    float m_position;
    float m_scrollTarget;
    bool m_pointerDown;
    // Per scroll arrow (left, right): its "Hide" fade runs; it leaves the
    // picture when that ends.
    bool m_arrowHiding[2];
    bool m_dragging;
    // The scroll arrow a press began on (-1 none): its release there steps.
    int m_arrowPressed;
    float m_pressed[2];
    float m_fling;
    float m_frameTime;
    // The level button that shows the map is chosen by the keys: the map
    // itself has no face to show it on.
    uiRadioButton* m_chosenLook;
};
