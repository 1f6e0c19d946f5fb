#pragma once

// The game modes, as profiles, save games and messages store them: four
// kinds in each of three level sets, mode = 4 × level set + kind. The
// challenge is the adventure played at difficulty 3.
enum gameMode {
    GM_ADVENTURE = 0,
    GM_GAUNTLET,
    GM_SURVIVAL,
    GM_PRACTICE,
    GM_ADVENTURE_ZARVO_KT,
    GM_GAUNTLET_ZARVO_KT,
    GM_SURVIVAL_ZARVO_KT,
    GM_PRACTICE_ZARVO_KT,
    GM_ADVENTURE_ZARVO_2,
    GM_GAUNTLET_ZARVO_2,
    GM_SURVIVAL_ZARVO_2,
    GM_PRACTICE_ZARVO_2,
    GM_COUNT
};

enum gameModeKind { GMK_ADVENTURE = 0, GMK_GAUNTLET, GMK_SURVIVAL, GMK_PRACTICE, GMK_COUNT };

enum gameLevelSet { LS_ZARVO = 0, LS_ZARVO_KT, LS_ZARVO_2, LS_COUNT };

enum { GAME_CHALLENGE_DIFFICULTY = 3 };

// A mode read from a file or a message may be anything; every predicate
// below is false for one outside 0-11.
inline bool gameModeValid(int mode)
{
    return mode >= 0 && mode < GM_COUNT;
}

// The kind and level set of a valid mode; -1 for any other.
inline int gameModeKindOf(int mode)
{
    return gameModeValid(mode) ? mode % GMK_COUNT : -1;
}

inline int gameModeLevelSet(int mode)
{
    return gameModeValid(mode) ? mode / GMK_COUNT : -1;
}

inline int gameModeOf(int levelSet, int kind)
{
    return levelSet * GMK_COUNT + kind;
}

inline bool gameModeIsAdventure(int mode)
{
    return gameModeKindOf(mode) == GMK_ADVENTURE;
}

inline bool gameModeIsGauntlet(int mode)
{
    return gameModeKindOf(mode) == GMK_GAUNTLET;
}

inline bool gameModeIsSurvival(int mode)
{
    return gameModeKindOf(mode) == GMK_SURVIVAL;
}

inline bool gameModeIsPractice(int mode)
{
    return gameModeKindOf(mode) == GMK_PRACTICE;
}

// Gauntlet and practice: a run of levels whose difficulty rises with each
// one cleared.
inline bool gameModeIsLevelled(int mode)
{
    return gameModeIsGauntlet(mode) || gameModeIsPractice(mode);
}

// The modes played on a map chosen from the map selection.
inline bool gameModeIsMapGame(int mode)
{
    return gameModeValid(mode) && !gameModeIsAdventure(mode);
}

inline bool gameModeIsChallenge(int mode, int difficulty)
{
    return gameModeIsAdventure(mode) && difficulty == GAME_CHALLENGE_DIFFICULTY;
}
