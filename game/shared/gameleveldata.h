// Where the level data lies and how its names are formed: the difficulty
// file with one group per difficulty, and the level files of each level
// folder. The server, the profile and the client all read it through here.
#pragma once

#include <cstdint>

#include "engine/platform/gvfileiter.h"

extern const char kGameLevelRoot[];  // "data/levels"
extern const char kGameDifficultyFile[];  // "data/levels/difficulty.gvf"

// "Easy", "Medium", "Hard", "Insane" for difficulty 0-3; null for others.
const char* gameDifficultyGroup(int difficulty);

// Data names folders below "data": relative, without ".." segments.
bool gameIsSafeReference(const char* path);

// "level_<stage>_<level>.lvl"; → 0 when the numbers are refused or the
// name does not fit.
int gameLevelFileName(char* out, int size, int stage, int level);
// "data/levels/<directory>/<file name>"; → 0 when it does not fit.
int gameLevelFilePath(char* out, int size, const char* directory, const char* fileName);
int gameLevelFilePath(char* out, int size, const char* directory, int stage, int level);

// One difficulty's section of the difficulty file, open for reading: its
// group, or the file's top level when the file has no group for it.
class gameDifficultySection {
public:
    enum { DIRECTORY_SIZE = 32 };

    explicit gameDifficultySection(int difficulty);
    ~gameDifficultySection();
    gameDifficultySection(const gameDifficultySection&) = delete;
    gameDifficultySection& operator=(const gameDifficultySection&) = delete;

    // → whether the file was read (a difficulty outside 0-3 reads nothing).
    bool loaded() const { return m_loaded; }
    GVFileIter& cursor() { return m_cursor; }

    // "Directory", "StartStage" and "FinalStage" with their defaults
    // ("adventure", 1, 14). A folder outside the level data, or an empty
    // one, is refused (logged): directory keeps what it held and → 0.
    int readLevelRange(char* directory, int size, int32_t* startStage, int32_t* finalStage);

private:
    GVFileIter m_cursor;
    bool m_loaded = false;
    bool m_entered = false;
};
