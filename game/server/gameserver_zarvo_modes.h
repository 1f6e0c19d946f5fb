#pragma once

#include "game/server/gameserver_zarvo.h"

// Gauntlet and Practice: one level set whose difficulty rises with every
// level cleared; the mode level survives a lost level.
class gameServer_Zarvo_Levelled : public gameServer_Zarvo {
public:
    gameServer_Zarvo_Levelled() : modeLevel(1) { }

    void _applyLevelScaling() override;
    void _onLevelLoaded() override { _applyLevelScaling(); }
    const char* getHudExitState() override { return "Server_HudExit_LevelComplete"; }
    void _recordLevelResult() override;
    void spawnPowerup(const float* position) override;
    void advanceLevel() override;
    void resetLevel() override;
    void _readLevelScript(GVFileIter& cursor, gameLevelScript& record) override;

    int32_t modeLevel;
};

class gameServer_Zarvo_Gauntlet : public gameServer_Zarvo_Levelled {
public:
    const char* getStateScriptPath() override { return "data/scripts/state/gsvgauntlet.sm"; }
    int getGameMode() override;
    const char* getStageMapState() override { return "Server_StageMapGauntlet"; }
    const char* getLevelDirectory() override;
};

class gameServer_Zarvo_Practice : public gameServer_Zarvo_Levelled {
public:
    const char* getStateScriptPath() override { return "data/scripts/state/gsvpractice.sm"; }
    int getGameMode() override;
    const char* getStageMapState() override { return "Server_StageMapPractice"; }
    const char* getLevelDirectory() override;
};

// One endless level whose difficulty rises each time its quota is met.
class gameServer_Zarvo_Survival : public gameServer_Zarvo {
public:
    const char* getStateScriptPath() override { return "data/scripts/state/gsvsurvival.sm"; }
    int getGameMode() override;
    void _applyLevelScaling() override;
    const char* getHudExitState() override { return "Server_HudExit_LevelComplete"; }
    const char* getStageMapState() override { return "Server_StageMapSurvival"; }
    void _recordLevelResult() override;
    void updateChains() override;
    void spawnPowerup(const float* position) override;
    void resetLevel() override;
    void _readLevelScript(GVFileIter& cursor, gameLevelScript& record) override;
    const char* getLevelDirectory() override;

    static int update_survivalCompleteCb(State*, StateMachine*, void*, int*, const char**) { return 0; }
    // The end of a survival game counts as its one level lost: the game
    // ends without a foul, so nothing else records it.
    static int init_survivalCompleteCb(State*, StateMachine*, void*, int*, const char**);
    // The survival step: the next difficulty step once the quota is met.
    void _survivalStep();
};

// Shared by the three modes.
// Reads the level file's "Survival" group of increments.
void gameReadSurvivalSettings(GVFileIter& cursor, gameLevelScript& record);
// Base values of the level file grown by n steps, within their bounds.
void gameScaleLevel(gameLevelScript& record, int steps);
// Colours and gems allowed at the level counter.
void gameApplySpawnSwitches(gameLevelScript& record, int levelCounter);
// The map games play at the difficulty's speed whatever their map number.
void gameKeepMapSpeed(gameLevelScript& record);
// Raises the mode's record entry of the stage (a map 1-75); → 1 when it changed.
int gameRecordModeResult(gameServerProfile* profile, int gameMode, int stage, int64_t score, int levelCounter);
