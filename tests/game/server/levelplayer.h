#pragma once

#include "engine/state/statemachine.h"
#include "tests/game/server/serverfixture.h"

#include <cstdint>
#include <cstdio>
#include <string>

enum LevelOutcome { STILL_PLAYING, LEVEL_WON, LEVEL_LOST };

// Starts (difficulty, stage, level) on an attached server that waits in its
// stage map and runs frames of 1/60 s until the level is won or lost; the
// frames it took go to frames.
inline LevelOutcome playToResult(gameServer_Zarvo& s, int difficulty, int stage, int level, int maxFrames, int* frames)
{
    s.sendMessage(MSG_SET_DIFFICULTY, 0, 0, difficulty, nullptr, nullptr, 0);
    s.sendMessage(MSG_SET_STAGE, 0, 0, stage, nullptr, reinterpret_cast<void*>(intptr_t(level)), 0);
    s.postMessage(MSG_START_GAME, 0, 0, 0, nullptr, nullptr, 0);
    for (int f = 0; f < maxFrames; ++f) {
        if (s.updateFrame(1.0f / 60.0f) != 1)
            return STILL_PLAYING;
        *frames = f + 1;
        if (s.isInState("Server_LevelComplete"))
            return LEVEL_WON;
        // Level Lost stands until its answer: the attempt is over.
        if (s.isInState("Server_LevelFoul_Retry") || s.isInState("Server_HideLevel_Lose"))
            return LEVEL_LOST;
    }
    return STILL_PLAYING;
}

// Where a level stands, for failure messages.
inline std::string describePlay(gameServer_Zarvo& s)
{
    int pieces = 0;
    std::string paths;
    for (int p = 0; p < GAME_PATH_COUNT; ++p) {
        pieces += s.progress().pieceCount[p];
        if (s.progress().pieceCount[p] || (s.levelScript().paths[p].flags & PATH_ENTRY_ACTIVE))
            paths += " path " + std::to_string(p + 1) +
                ((s.levelScript().paths[p].flags & PATH_ENTRY_ACTIVE) ? " active" : "") + " pieces " +
                std::to_string(s.progress().pieceCount[p]);
    }
    State* state = s.stateMachine() ? s.stateMachine()->getCurrentState(1) : nullptr;
    char text[400];
    snprintf(text, sizeof(text), "state %s, %d pieces on the field, %d of %d balls destroyed, wave %d of %d,",
        state ? state->name() : "none", pieces, s.score().levelStats.ballsDestroyed, s.levelScript().winCondition,
        s.progress().currentWave, s.levelScript().waveCount);
    return text + paths;
}
