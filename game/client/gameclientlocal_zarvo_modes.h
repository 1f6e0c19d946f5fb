#pragma once

class State;
class gameClientLocal_Zarvo;
class uiDialog;
class uiMapSelect;
class uiStageMap;
class uiWidget;

// The screens that choose a game: whether the challenge is offered, and
// the stage map and map selection whose choices go to the server.
struct gameModeScreens {
    // The challenge is open once won into or by the profile's cheat.
    static bool s_challengeOpen(gameClientLocal_Zarvo* client);
    // The state's "Challenge" command and controls follow s_challengeOpen.
    static void s_showChallenge(gameClientLocal_Zarvo* client, State* state);
    // A choice reported by the stage map or the map selection; → 1 handled.
    static int s_onSelection(uiWidget* sender);
    // Binds the stage map of a new adventure and puts it at the start.
    static void s_bindStageMap(gameClientLocal_Zarvo* client, uiDialog* dialog);
    // Where a new adventure starts: where the player left a level for the
    // stage map when that was at the game's difficulty (s_resumesAt); else
    // the stage reached at the difficulty (the challenge: the level before
    // its first locked one).
    static void s_startPosition(gameClientLocal_Zarvo* client, int* stage, int* level);
    // The record's resume point is where a new game at the client's
    // difficulty starts: it was left at that difficulty, and not in a game
    // since won.
    static bool s_resumesAt(gameClientLocal_Zarvo* client);
    // Makes the dialog's "StageMap" the game's stage map (the next
    // difficulty's after a won game), reporting to the client; puts it
    // nowhere. → the map, null when the dialog has none of that type.
    static uiStageMap* s_attachStageMap(gameClientLocal_Zarvo* client, uiDialog* dialog);
    // The mode whose saved game the player chose to start anew over at the
    // choice of mode (-1 none): its map's "Start" does not ask again. The
    // game's release forgets it.
    static void s_setNewGameChosen(int mode);
    static bool s_newGameChosen(int mode);
    static void s_release();
    static uiStageMap* s_stageMap();
    static uiMapSelect* s_mapSelect();
    // Keeps the callbacks and the control classes linked.
    static void s_link();
};
