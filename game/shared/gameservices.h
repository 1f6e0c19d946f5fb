#pragma once

#include <cstdint>

class Profile;
class enServer;
class gameFieldView;

// What the client side needs of the game's server side beyond messages and
// the published records: the server class of a mode, and the save games on
// disk, and a look at the play field for the developer overlays. The server
// side implements these.
struct gameServices {
    enum { SAVE_HEADER_SIZE = 36 };

    // A new server of the mode's class; null for a mode outside 0-11.
    static enServer* s_createServer(int gameMode);
    // The lookups below read only, but the first of them for a player in a
    // run settles that player's saves first, as s_refreshSaveGames does.
    // → 1 when a whole, undamaged save of the mode is there; header gets
    // its SAVE_HEADER_SIZE bytes.
    static int s_testSaveGame(int clientId, int gameMode, uint8_t* header);
    // → 1 when a whole, undamaged save of the mode is there.
    static int s_saveGameExists(int clientId, int gameMode);
    // For a newly current player (the start, a change of player): keeps the
    // results its saves carry and moves damaged ones aside.
    static void s_refreshSaveGames(int clientId);
    // Removes every mode's save of the player (a fresh start keeps none).
    static void s_deleteSaveGamesOf(Profile* profile);
    // → 1 when the mode's save holds a level in play, 0 for one saved
    // between levels or none.
    static int s_saveGameInPlay(int clientId, int gameMode);
    // How the saves went so far in this process, for telling the player:
    // saves written and failed, and whether the last failure found the disk
    // full. Any thread.
    struct SaveOutcome {
        unsigned saved;
        unsigned failed;
        bool diskFull;
    };
    static SaveOutcome s_saveOutcome();
    // → 1 when the mode's save is there but cannot be read (another
    // user's): the game is not saved over it.
    static int s_saveGameUnreadable(int clientId, int gameMode);
    // → true with the run's seed when the program fixed one, so the same
    // input replays the same game.
    static bool s_fixedSeed(uint32_t* seed);
    // The play field of a server of the game; null for any other server.
    static const gameFieldView* s_fieldView(enServer* server);
};
