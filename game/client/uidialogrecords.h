#pragma once

struct gameLevelScript;
struct gameProgress;
struct gameScore;

// The three published records the game's dialogs read: what the client
// hands them by record kind (0 level script, 1 progress, 2 score; other
// kinds are ignored, null unbinds).
struct uiDialogRecords {
    const gameLevelScript* levelScript = nullptr;
    const gameProgress* progress = nullptr;
    const gameScore* score = nullptr;

    void set(int kind, void* value);
    bool all() const { return levelScript && progress && score; }

    // Modes of the second and third level set number their stages from 26 and 51.
    static int stageOffset(int gameMode) { return gameMode >= 9 ? 50 : (gameMode >= 5 ? 25 : 0); }
};
