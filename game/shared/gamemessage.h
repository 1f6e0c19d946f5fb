#pragma once

// Codes of the game's messages. The engine carries five argument words
// a, b, c, d, e as param1, param3, pointer1, pointer2 and param4 (param2 is
// the zero word between a and b); floats travel as their IEEE single bits.
enum gameMessage {
    // Commands, client to server.
    MSG_SET_STAGE = 0x1000,
    MSG_SET_DIFFICULTY = 0x1001,
    MSG_CONTINUE_DIFFICULTY = 0x1002,
    MSG_START_GAME = 0x1003,
    MSG_LEVEL_COMPLETE_DONE = 0x1004,
    MSG_HIDE_LEVEL_COMPLETE = 0x1005,
    MSG_LEVEL_LOST = 0x1006,
    MSG_HIGH_SCORE_DONE = 0x1007,
    MSG_HIDE_LEVEL_DONE = 0x1008,
    MSG_LIVES_BONUS = 0x1009,
    MSG_GAME_WIN = 0x100A,
    MSG_FINISHED = 0x100B,
    MSG_PLAY_NEXT_LEVEL = 0x100C,
    MSG_SAVE_GAME_ASYNC = 0x100D,
    MSG_SAVE_GAME = 0x100E,
    MSG_LOAD_GAME = 0x100F,
    MSG_BEGIN_MODE = 0x1010,
    MSG_GAME_WIN_CONTINUE = 0x1011,
    MSG_HUD_EXIT = 0x1012,
    // Inputs, client to server; all act on player 0's shooter.
    MSG_SWAP_BULLET = 0x2000,
    MSG_FIRE_BULLET = 0x2001,
    MSG_AIM_SET = 0x2002,
    MSG_AIM_MOVE = 0x2003,
    MSG_AIM_AT = 0x2004,
    MSG_AIM_OFFSET = 0x2005,
    MSG_PAUSE = 0x2006,
    MSG_UNPAUSE = 0x2007,
    MSG_PAUSE_TOGGLE = 0x2008,
    MSG_PAUSE_STEP = 0x2009,
    // Events, server to every client.
    EV_SOUND = 0x3000,
    EV_SOUND_STOP = 0x3001,
    EV_GAME_PAUSED = 0x3002,
    EV_LIVES_BONUS = 0x3003,
    EV_PATH_WARNING = 0x3004,
    EV_SAVE_DONE = 0x3005,
    EV_RESULT = 0x3006
};

// Word d of MSG_SAVE_GAME_ASYNC: a save nobody waits for (play's own saves,
// the pause's) is written by the file writer without an EV_SAVE_DONE, which
// would answer a client waiting for a save of its own.
enum { SAVE_UNANSWERED = 1 };

// Results carried by EV_SAVE_DONE and EV_RESULT.
enum gameSaveResult {
    SAVE_OK = 0,
    SAVE_OUT_OF_MEMORY = 1,
    // No thread could start to write a save made for the file writer: the
    // clients are told the out-of-memory code, the nearest they know.
    SAVE_NO_WRITER_THREAD = SAVE_OUT_OF_MEMORY,
    SAVE_COMPRESS_FAILED = 2,
    SAVE_OPEN_FAILED = 3,
    SAVE_WRITE_FAILED = 4,
    // The save there cannot be read (another user's): it is left as it is,
    // and the game is not saved over it.
    SAVE_UNREADABLE = 5
};

enum gameSound {
    GS_COLLAPSE_1 = 0,
    GS_COLLAPSE_2,
    GS_COLLAPSE_3,
    GS_COLLAPSE_4,
    GS_COLLAPSE_5,
    GS_COLLAPSE_SCARAB,
    GS_COLLAPSE_FIREBALL,
    GS_COLLAPSE_FRENZY,
    GS_COLLAPSE_COLOR_CLOUD,
    GS_COLLAPSE_LIGHTNING_BOLT,
    GS_COLLAPSE_BONUS_SCARAB,
    GS_COLLIDE_SPHERES_PATH,
    GS_COLLIDE_SPHERES_BULLET,
    GS_COLLIDE_SPHERES_MISSED,
    GS_BULLET_RELOAD,
    GS_BULLET_SWAP,
    GS_LAUNCH_SPHERE,
    GS_LAUNCH_LIGHTNING,
    GS_LAUNCH_FIREBALL,
    GS_LAUNCH_WILD,
    GS_LAUNCH_FRENZY,
    GS_LAUNCH_COLORCLOUD,
    GS_SCORPION_MOVE,
    GS_SPAWN_SEGMENT,
    GS_SPHERES_ROLLING,
    GS_WARNING,
    GS_WARNING_HEARTBEAT,
    GS_BONUS_SCARAB_MOVE,
    GS_SPAWN_GEM_1,
    GS_SPAWN_GEM_2,
    GS_SPAWN_GEM_3,
    GS_COUNT
};
