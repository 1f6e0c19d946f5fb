#pragma once

#include <string>
#include <vector>

#include "engine/ui/uicontrol.h"

class gameClientLocal_Zarvo;
class uiHierarchy;
struct uiCursorEvent;
class uiRadioButton;
class uiRadioGroup;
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
    int preUpdate(float frameTime) override;
    void _postLoad(GVFileIter* cursor) override;
    int onControlEvent(uiControlEvent* event) override;
    int revealRect(const float* rect) override;
    // Dragging the map while selecting; a tap goes to the button under it.
    void onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event) override;

    void beginSelect(int difficulty, int stage, int level);
    void showPosition(int difficulty, int stage, int level);
    void showReady();
    int getSelectedStage() const;
    int getSelectedLevel() const;

    void setClient(gameClientLocal_Zarvo* client) { m_client = client; }
    int state() const { return m_state; }
    int stageCount() const { return static_cast<int>(m_stages.size()); }
    int levelCount(int stage) const;
    int currentStage() const { return m_currentStage; }
    int currentLevel() const { return m_currentLevel; }
    float position() const { return m_position; }
    float fling() const { return m_fling; }
    bool isDragging() const { return m_dragging; }
    float scrollTarget() const { return m_scrollTarget; }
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
    };

    void select(int stage, int level);
    void coast(float dt, float least);
    void showButtons();
    void updateLabels();
    void placeCursor();
    uiWidget* widget(const char* path) const;
    void showControl(const char* path, bool shown, bool enabled);

    gameClientLocal_Zarvo* m_client;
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
    float m_position;
    float m_scrollTarget;
    int m_shownStage;
    int m_shownLevel;
    bool m_pointerDown;
    bool m_dragging;
    float m_pressed[2];
    float m_fling;
    float m_frameTime;
};
