#include "game/profile/zarvolevelmaps.h"

#include <cstdio>

#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"

namespace {

const char kDifficultyFile[] = "data/levels/difficulty.gvf";
const char* const kDifficultyNames[4] = {"Easy", "Medium", "Hard", "Insane"};

}  // namespace

int zarvoLevelMaps::loadDifficulty(int difficulty)
{
    m_directory[0] = 0;
    m_startStage = 1;
    m_finalStage = 0;
    if (difficulty < 0 || difficulty > 3)
        return 0;
    GVFileIter cursor(kDifficultyFile, GVFileIter::READ);
    if (cursor.load(1) != 1 || !cursor.beginGroup(kDifficultyNames[difficulty]))
        return 0;
    // The server's own defaults for what the file leaves out.
    cursor.valueStringBuffer("Directory", m_directory, sizeof(m_directory), "adventure");
    cursor.valueInt32("StartStage", &m_startStage, 1);
    cursor.valueInt32("FinalStage", &m_finalStage, 14);
    cursor.endGroup();
    return m_directory[0] ? 1 : 0;
}

int zarvoLevelMaps::mapOf(int stage, int level)
{
    char name[File::PATH_SIZE];
    const int n = snprintf(name, sizeof(name), "data/levels/%s/level_%d_%d.lvl", m_directory, stage, level);
    if (!m_directory[0] || n <= 0 || n >= static_cast<int>(sizeof(name)))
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
    m_ids.emplace_back(mapPath, mapId);
    return mapId;
}
