// The list against the players' own files: the names live only in the list,
// the progress only in "profiles/<Id>.gvf". Where the two disagree, no file
// that holds a player's progress may end up hidden behind a fresh player.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/str.h"
#include "engine/platform/log.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilefile.h"
#include "engine/runtime/profilelist.h"
#include "engine/runtime/profilenames.h"

namespace {

// A settings file is named by its profile's Id alone: "<digits>.gvf".
bool settingsFileId(const char* name, uint32_t* id)
{
    char* end = nullptr;
    if (name[0] < '1' || name[0] > '9')
        return false;
    const unsigned long long value = strtoull(name, &end, 10);
    if (strcmp(end, ".gvf") != 0 || value > UINT32_MAX)
        return false;
    *id = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

std::vector<uint32_t> ProfileList::settingsFileIds(const char* folder)
{
    std::vector<uint32_t> ids;
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir)) {
            uint32_t id = 0;
            if (settingsFileId(entry->d_name, &id))
                ids.push_back(id);
        }
        closedir(dir);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool ProfileList::hasSettingsFiles(const char* folder)
{
    return !settingsFileIds(folder).empty();
}

std::vector<Profile*> ProfileList::profiles() const
{
    std::vector<Profile*> found;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next)
        if (n->child && n->child->getType()->isA(&Profile::s_type))
            found.push_back(static_cast<Profile*>(n->child));
    return found;
}

// "Player", "Player 2", … : the first that no player has.
void ProfileList::nameFoundPlayer(Profile* profile, int* tried) const
{
    for (;; ++*tried) {
        char name[32];
        if (*tried == 0)
            snprintf(name, sizeof(name), "Player");
        else
            snprintf(name, sizeof(name), "Player %d", *tried + 1);
        uint32_t* wideName = nullptr;
        strToUtf32(&wideName, name);
        const bool taken = findProfile(wideName) != nullptr;
        if (!taken)
            profile->setProfileName(wideName);
        memFree(MEM_MAIN, wideName);
        if (!taken)
            return;
    }
}

int ProfileList::nameUnnamedPlayers(std::vector<std::string>* named)
{
    // Judged before any is renamed: a new name must not take the place of
    // a later player's own.
    std::vector<Profile*> unnamed;
    for (Profile* player : profiles()) {
        const uint32_t* name = player->getProfileName();
        if (s_isAcceptableName(name) && findProfile(name) == player)
            continue;
        const size_t length = name ? strLengthWide(name) : 0;
        if (!length)
            logWarning("ProfileList::load(): the player of Id %u has no name.\f", player->getId());
        else if (s_isAcceptableName(name))
            logWarning("ProfileList::load(): the player of Id %u has the name \"%s\" of an earlier player.\f",
                player->getId(), ProfileNames::s_utf8(player).c_str());
        else
            logWarning("ProfileList::load(): the player of Id %u has a name of %zu characters that cannot be a "
                       "player's (at most %d, no separators or control characters).\f",
                player->getId(), length, static_cast<int>(NAME_LENGTH));
        unnamed.push_back(player);
    }
    for (Profile* player : unnamed)
        player->setProfileName(nullptr);
    int tried = 0;
    for (Profile* player : unnamed) {
        nameFoundPlayer(player, &tried);
        named->push_back(ProfileNames::s_utf8(player));
        logWarning(
            "ProfileList::load(): the player of Id %u is named \"%s\".\f", player->getId(), named->back().c_str());
    }
    return static_cast<int>(unnamed.size());
}

// A file that is there but does not load is set aside and told, like any
// damaged player file; one that cannot be read now stays for a later start.
// → whether it loads.
static bool settingsFileLoads(const char* path)
{
    // Gone (an empty folder that took its name goes): nothing to tell.
    const int found = ProfileFile::loadFresh(path, true);
    if (found >= 0 || found == ProfileFile::UNREADABLE)
        return found == 1;
    ProfileFile::Damage damage = {ProfileFile::PROFILE, path, std::string(), std::string(), 0};
    // Nothing replaces it: no player is listed for it.
    const char* who = "ProfileList::load()";
    const bool kept = ProfileFile::keepAsideQuietly(path, who, &damage.keptAs);
    if (ProfileFile::s_keepDamageNotice(damage) && kept)
        ProfileFile::removeKept(path, who);
    return false;
}

int ProfileList::rebuildFromSettings(const char* folder)
{
    const std::vector<uint32_t> ids = settingsFileIds(folder);
    // Ids are never handed out again, not even those of damaged files.
    if (!ids.empty())
        m_currentId = std::max(m_currentId, ids.back());
    // Names lived in the list alone: the players found again take the new
    // player's names in Id order, so the usual single "Player" is itself again.
    int found = 0;
    int named = 0;
    for (uint32_t id : ids) {
        char path[ProfileFile::PATH_SIZE];
        if (!ProfileFile::makePath(path, "%s/%u.gvf", folder, id) || !settingsFileLoads(path))
            continue;
        Profile* profile = new Profile();
        profile->setId(id);
        profile->loadSettingsOrMoveAside();
        if (!profile->getSettings()) {
            delete profile;
            continue;
        }
        nameFoundPlayer(profile, &named);
        addChild(profile, nullptr);
        ++found;
    }
    logWarning("ProfileList::load(): the list was rebuilt from %d profile file(s) in \"%s\".\f", found, folder);
    return found;
}

// Players are listed in the order they were made, which is the order of
// their Ids, so the list and the sorted files are matched in order: each
// player keeps the file of its own Id, and a player whose Id no longer names
// a file takes an unlisted file in its place (a flipped Id, or two players
// listed under one). No number of pairings outweighs a player on its own
// file: a player whose file is there keeps it.
bool ProfileList::matchWithFiles(const char* folder, int* found)
{
    const std::vector<uint32_t> ids = settingsFileIds(folder);
    const std::vector<Profile*> players = profiles();
    const size_t count = players.size(), files = ids.size();
    const int64_t own = static_cast<int64_t>(count) + 1;
    auto score = [&](size_t i, size_t j) -> int64_t { return players[i]->getId() == ids[j] ? own : 1; };
    // best[i][j]: the best score for players i.. and files j.. (own for a
    // player on its own file, 1 for a player paired with another file).
    std::vector<std::vector<int64_t>> best(count + 1, std::vector<int64_t>(files + 1, 0));
    for (size_t i = count; i-- > 0;)
        for (size_t j = files; j-- > 0;)
            best[i][j] = std::max({score(i, j) + best[i + 1][j + 1], best[i + 1][j], best[i][j + 1]});
    std::vector<int> fileOf(count, -1);
    std::vector<bool> taken(files, false);
    for (size_t i = 0, j = 0; i < count && j < files;) {
        if (best[i][j] == score(i, j) + best[i + 1][j + 1]) {
            fileOf[i] = static_cast<int>(j);
            taken[j] = true;
            ++i;
            ++j;
        } else if (best[i][j] == best[i + 1][j]) {
            ++i;
        } else {
            ++j;
        }
    }
    // Out of Id order (a list edited by hand), not every own file fits one
    // matching in order: a player whose file is there still keeps it, unless
    // another player listed under the same Id has it, and whoever was
    // paired with that file goes without.
    for (size_t i = 0; i < count; ++i) {
        const auto at = std::lower_bound(ids.begin(), ids.end(), players[i]->getId());
        if (at == ids.end() || *at != players[i]->getId())
            continue;
        const int j = static_cast<int>(at - ids.begin());
        bool kept = false;
        for (size_t k = 0; k < count && !kept; ++k)
            kept = fileOf[k] == j && players[k]->getId() == ids[j];
        if (kept)
            continue;
        for (size_t k = 0; k < count; ++k)
            if (fileOf[k] == j)
                fileOf[k] = -1;
        if (fileOf[i] >= 0)
            taken[fileOf[i]] = false;
        fileOf[i] = j;
        taken[j] = true;
    }

    *found = 0;
    bool changed = false;
    if (!ids.empty())
        m_currentId = std::max(m_currentId, ids.back());
    for (size_t i = 0; i < count; ++i) {
        if (fileOf[i] < 0 || players[i]->getId() == ids[fileOf[i]])
            continue;
        logWarning("ProfileList::load(): \"%s\" is listed under Id %u, which names no file of its own; it has "
                   "\"%u.gvf\" again.\f",
            ProfileNames::s_utf8(players[i]).c_str(), players[i]->getId(), ids[fileOf[i]]);
        players[i]->setId(ids[fileOf[i]]);
        ++*found;
        changed = true;
    }
    int named = 0;
    for (size_t j = 0; j < files; ++j) {
        if (taken[j])
            continue;
        changed = true;
        char path[ProfileFile::PATH_SIZE];
        if (!ProfileFile::makePath(path, "%s/%u.gvf", folder, ids[j]) || !settingsFileLoads(path))
            continue;
        Profile* profile = new Profile();
        profile->setId(ids[j]);
        profile->loadSettingsOrMoveAside();
        if (!profile->getSettings()) {
            delete profile;
            continue;
        }
        nameFoundPlayer(profile, &named);
        logWarning("ProfileList::load(): \"%s\" is in no list entry; its player is listed again as \"%s\".\f", path,
            ProfileNames::s_utf8(profile).c_str());
        addChild(profile, nullptr);
        ++*found;
    }
    // Left without a file: the player starts from the defaults, under an Id
    // no other player or file has.
    for (const Profile* player : players)
        m_currentId = std::max(m_currentId, player->getId());
    for (size_t i = 0; i < count; ++i) {
        if (fileOf[i] >= 0)
            continue;
        const uint32_t id = players[i]->getId();
        bool shared = id == 0 || std::binary_search(ids.begin(), ids.end(), id);
        for (size_t k = 0; k < i && !shared; ++k)
            shared = players[k]->getId() == id;
        if (!shared)
            continue;
        m_currentId = nextFreeId();
        logWarning("ProfileList::load(): \"%s\" is listed under Id %u, which another player has; it is given "
                   "Id %u.\f",
            ProfileNames::s_utf8(players[i]).c_str(), id, m_currentId);
        players[i]->setId(m_currentId);
        changed = true;
    }
    if (changed)
        sortById();
    return changed;
}

void ProfileList::sortById()
{
    std::vector<Profile*> players = profiles();
    std::stable_sort(
        players.begin(), players.end(), [](const Profile* a, const Profile* b) { return a->getId() < b->getId(); });
    for (Profile* profile : players) {
        removeChild(profile);
        addChild(profile, nullptr);
    }
}
