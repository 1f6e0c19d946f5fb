#pragma once

#include <cstdint>

#include "engine/ui/uicontrol.h"

struct gameLevelScript;
struct gameProgress;
struct inpItem;
class gameClientLocal_Zarvo;
class uiTextWidget;
class uiWidget;

// The map of a gauntlet, survival or practice game: previews the chosen map
// by loading the map's own dialog file into a thumbnail, cross-fades between
// maps, marks locked ones, shows the player's and the best player's record
// on the map and reports every change of map to its listener.
class uiMapSelect : public uiControl {
public:
    static objType s_type;
    enum Transition { IDLE = 0, CHANGE_REQUESTED = 1, FADING_OUT = 2, FADING_IN = 3 };
    enum { MAPS_PER_SET = 25 };

    uiMapSelect();
    ~uiMapSelect() override;

    objType* getType() const override { return &s_type; }
    inpContext* getInputContext() override;
    int preUpdate(float frameTime) override;
    void _postLoad(GVFileIter* cursor) override;
    int onControlEvent(uiControlEvent* event) override;

    void setMode(int mode);
    void selectMap(int map);
    void previousMap();
    void nextMap();
    // Controller: the left stick beyond three quarters, or the pad's left and right.
    static int s_onSelectLevel(int user, inpListener* listener, inpItem* item, float x, float y);
    static int s_onPrevLevel(int user, inpListener* listener, inpItem* item, int pressed);
    static int s_onNextLevel(int user, inpListener* listener, inpItem* item, int pressed);

    void setClient(gameClientLocal_Zarvo* client) { m_client = client; }
    void setLevelScript(const gameLevelScript* script) { m_levelScript = script; }
    void setProgress(const gameProgress* progress) { m_progress = progress; }

    int currentMap() const { return m_currentMap; }
    int transition() const { return m_transition; }
    bool isLocked() const { return m_locked; }
    // The first and last map of the mode's level set (mode 1-3: 1..25,
    // 5-7: 26..50, 9-11: 51..75); 0, 0 for other modes.
    int firstMap() const { return m_firstMap; }
    int lastMap() const { return m_lastMap; }
    // Whether map n is unlocked by the current profile (its "U" flag, or the
    // UnlockStages cheat); every map counts without a profile.
    bool isUnlocked(int map) const;
    static int s_firstMapOfMode(int mode);
    // Return, keypad Enter, Space on the chosen map: Play.
    static int s_onPlay(int user, inpListener* listener, inpItem* item, int pressed);

private:
    void reportChange();
    void loadPreview();
    void showRecords();
    void showRecord(const char* group, const char* name, int level, uint32_t score);
    uiWidget* widget(const char* path) const;
    void setText(const char* path, const char* text);

    gameClientLocal_Zarvo* m_client;
    int m_previousMap;
    int m_currentMap;
    int m_gameMode;
    int m_firstMap;
    int m_lastMap;
    const gameLevelScript* m_levelScript;
    const gameProgress* m_progress;
    int m_transition;
    bool m_locked;
    bool m_previewLoaded;
    Object* m_preview;
    bool m_nextRequest;
    bool m_previousRequest;
    // The map chosen by the keys shows it on its two arrows, which Left and
    // Right stand for.
    bool m_arrowsChosen[2];
};
