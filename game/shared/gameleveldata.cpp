/*
 * Forms the paths of level files and reads which folder and stages a difficulty plays. The path
 * builders work through snprintf and report text that does not fit as 0. A gameDifficultySection
 * loads the difficulty file and enters its group on construction, serves reads through one cursor,
 * and leaves the group on destruction.
 */
#include "game/shared/gameleveldata.h"

#include <cstdio>
#include <cstring>

#include "engine/platform/log.h"

const char kGameLevelRoot[] = "data/levels";
const char kGameDifficultyFile[] = "data/levels/difficulty.gvf";

const char* gameDifficultyGroup(int difficulty)
{
    static const char* const kNames[4] = {"Easy", "Medium", "Hard", "Insane"};
    return difficulty >= 0 && difficulty < 4 ? kNames[difficulty] : nullptr;
}

bool gameIsSafeReference(const char* path)
{
    if (!path || path[0] == '/' || path[0] == '\\')
        return false;
    for (const char* p = path; *p; ++p) {
        const bool segmentStart = p == path || p[-1] == '/' || p[-1] == '\\';
        // Only a whole segment of two dots is refused: "a/../b" fails, while "a/..b" passes
        // because p[2] is 'b'. The tests run left to right, so none reads past the terminator.
        if (segmentStart && p[0] == '.' && p[1] == '.' && (p[2] == 0 || p[2] == '/' || p[2] == '\\'))
            return false;
    }
    return true;
}

int gameLevelFileName(char* out, int size, int stage, int level)
{
    if (stage < 1 || level < 1 || size <= 0)
        return 0;
    const int n = snprintf(out, static_cast<size_t>(size), "%s_%d_%d%s", "level", stage, level, ".lvl");
    // snprintf returns the full length it wanted, without the terminator. "level_2_13.lvl" has 14
    // characters, so size 14 fails and 15 is enough.
    return n > 0 && n < size ? 1 : 0;
}

int gameLevelFilePath(char* out, int size, const char* directory, const char* fileName)
{
    if (size <= 0)
        return 0;
    const int n = snprintf(out, static_cast<size_t>(size), "%s/%s/%s", kGameLevelRoot, directory, fileName);
    return n > 0 && n < size ? 1 : 0;
}

int gameLevelFilePath(char* out, int size, const char* directory, int stage, int level)
{
    char name[64];
    return gameLevelFileName(name, sizeof(name), stage, level) && gameLevelFilePath(out, size, directory, name);
}

gameDifficultySection::gameDifficultySection(int difficulty) : m_cursor(kGameDifficultyFile, GVFileIter::READ)
{
    const char* group = gameDifficultyGroup(difficulty);
    if (!group || m_cursor.load(1) != 1)
        return;
    m_loaded = true;
    m_entered = m_cursor.beginGroup(group) != 0;
}

gameDifficultySection::~gameDifficultySection()
{
    // Ends the group only if beginGroup() succeeded, keeping the cursor's calls paired.
    if (m_entered)
        m_cursor.endGroup();
}

int gameDifficultySection::readLevelRange(char* directory, int size, int32_t* startStage, int32_t* finalStage)
{
    char read[DIRECTORY_SIZE];
    m_cursor.valueStringBuffer("Directory", read, sizeof(read), "adventure");
    m_cursor.valueInt32("StartStage", startStage, 1);
    m_cursor.valueInt32("FinalStage", finalStage, 14);
    // The folder is checked in a local buffer before the copy, and a length equal to size is
    // refused because strcpy() also writes the terminator. Both stage numbers are already read by
    // now, so a refusal does not protect them.
    if (!read[0] || !gameIsSafeReference(read) || static_cast<int>(strlen(read)) >= size) {
        logWarning("gameDifficultySection::readLevelRange(): level folder ^R%s^^ refused.\f", read);
        return 0;
    }
    strcpy(directory, read);
    return 1;
}
