#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/shared/gameleveldata.h"

// The map each adventure and challenge level is played on, read from the
// level files the build ships (each level's "MapPath", that map's rules
// "MapId"), so that what a player's progress reached follows the data.
class zarvoLevelMaps {
public:
    enum { NO_LEVEL = -2 };

    // Difficulty 0-2 (the adventure) or 3 (the challenge): its level folder
    // and stage range, as the server reads them. → 0 when the difficulty
    // file cannot be read.
    int loadDifficulty(int difficulty);
    int startStage() const { return m_startStage; }
    int finalStage() const { return m_finalStage; }
    // The MapId of a level of the loaded difficulty: NO_LEVEL when the
    // level file is not there, -1 when its map has no id.
    int mapOf(int stage, int level);

private:
    int mapIdOf(const char* mapPath);

    char m_directory[gameDifficultySection::DIRECTORY_SIZE] = {};
    int32_t m_startStage = 1;
    int32_t m_finalStage = 0;
    // Rules files read so far, by map folder.
    std::vector<std::pair<std::string, int32_t>> m_ids;
};
