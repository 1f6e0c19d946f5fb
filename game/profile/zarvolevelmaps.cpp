/*
 * Finds the map id of a stage and level by following the level file's MapPath to that map's
 * rules.gvf. loadDifficulty has to succeed first, as it sets the folder mapOf searches. Ids are
 * remembered by map path and stay valid when another difficulty is loaded.
 */
#include "game/profile/zarvolevelmaps.h"

#include <cstdio>
#include <cstring>

#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "game/shared/gameleveldata.h"

int zarvoLevelMaps::loadDifficulty(int difficulty)
{
    // Reset before the read, so a failed load leaves an empty range (1 to 0) and mapOf answers
    // NO_LEVEL.
    m_directory[0] = 0;
    m_startStage = 1;
    m_finalStage = 0;
    gameDifficultySection section(difficulty);
    if (!section.loaded())
        return 0;
    // A refused folder is the server's "adventure" too.
    strcpy(m_directory, "adventure");
    section.readLevelRange(m_directory, sizeof(m_directory), &m_startStage, &m_finalStage);
    return 1;
}

int zarvoLevelMaps::mapOf(int stage, int level)
{
    char name[File::PATH_SIZE];
    if (!m_directory[0] || !gameLevelFilePath(name, sizeof(name), m_directory, stage, level))
        return NO_LEVEL;
    GVFileIter cursor(name, GVFileIter::READ);
    if (cursor.load(1) != 1)
        return NO_LEVEL;
    int32_t id = -1;
    if (cursor.valueFile("MapPath", &id, nullptr) != GVFileIter::READ)
        return -1;
    const char* path = File::getPath(id);
    return path ? mapIdOf(path) : -1;
}

int zarvoLevelMaps::mapIdOf(const char* mapPath)
{
    for (const auto& known : m_ids)
        if (known.first == mapPath)
            return known.second;
    int32_t mapId = -1;
    char name[File::PATH_SIZE];
    const int n = snprintf(name, sizeof(name), "%s/rules.gvf", mapPath);
    if (n > 0 && n < static_cast<int>(sizeof(name))) {
        GVFileIter cursor(name, GVFileIter::READ);
        if (cursor.load(1) == 1)
            cursor.valueInt32("MapId", &mapId, -1);
    }
    // A failed read is stored as -1 too, so the file is not tried again.
    m_ids.emplace_back(mapPath, mapId);
    return mapId;
}
