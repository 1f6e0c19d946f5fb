#include "engine/runtime/profilelist.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/common/str.h"
#include "engine/platform/filedamaged.h"
#include "engine/platform/fileunreadable.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/enpartlink.h"
#include "engine/runtime/gamecenterplatform.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilefile.h"

namespace {

void profileListDeclare(objType* t)
{
    t->addUInt("CurrentId", OBJ_OFFSET(ProfileList, m_currentId), 0);
}

Profile* asProfile(Object* object)
{
    return (object && object->getType()->isA(&Profile::s_type)) ? static_cast<Profile*>(object) : nullptr;
}

bool sameName(const uint32_t* a, const uint32_t* b)
{
    for (; *a && *b; ++a, ++b)
        if ((*a & 0xFFFF) != (*b & 0xFFFF))
            return false;
    return *a == 0 && *b == 0;
}

const enPartLink::Profiles g_profiles = {
    []() -> ProfileList* { return new ProfileList(); },
    [](ProfileList* list) { delete list; },
    [](ProfileList* list, const char* fileName) { return list->load(fileName); },
    [](ProfileList* list) { return list->save(); },
    [](ProfileList* list, float seconds) { list->update(seconds); },
    [](ProfileList* list, objType* type) { list->setSettingsType(type); },
};

}  // namespace

objType ProfileList::s_type("ProfileList", &Object::s_type, objCreate<ProfileList>, profileListDeclare);

ProfileList::ProfileList() : m_currentId(0), m_settingsType(nullptr), m_fileUntouchable(false), m_repairHeld(false)
{
    snprintf(m_fileName, sizeof(m_fileName), "%s", "profiles.gvf");
}

int ProfileList::preUpdate(float)
{
    const GameCenterPlatform* gameCenter = GameCenterPlatform::s_get();
    if (!gameCenter->isAvailable() || !gameCenter->isAuthenticated())
        return 1;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        Profile* profile = asProfile(n->child);
        if (profile && profile->hasGameCenterPlayer() &&
            gameCenter->isLocalPlayer(profile->getSettings()->m_playerId)) {
            profile->updateGameCenter();
            break;
        }
    }
    return 1;
}

int ProfileList::s_isAcceptableName(const uint32_t* name)
{
    if (!name || !name[0])
        return 0;
    size_t length = 0;
    for (const uint32_t* c = name; *c; ++c, ++length) {
        const bool control = *c < 0x20 || (*c >= 0x7F && *c < 0xA0);
        const bool beyond = *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF);
        if (*c == '/' || *c == '\\' || control || beyond || length >= NAME_LENGTH)
            return 0;
    }
    return 1;
}

void ProfileList::s_link()
{
    objType::s_keepLinked({&AppProfile::s_type});
    enPartLink::s_setProfiles(&g_profiles);
}

int ProfileList::listPath(char* out) const
{
    return ProfileFile::makePath(out, "%s%s", ps_getUserDataFolder(), m_fileName);
}

int ProfileList::load(const char* fileName)
{
    if (!ProfileFile::isPlainName(fileName) || strlen(fileName) >= sizeof(m_fileName)) {
        logError("ProfileList::load(): \"%s\" is not a plain file name; refused.\f", fileName ? fileName : "");
        return 0;
    }
    snprintf(m_fileName, sizeof(m_fileName), "%s", fileName);
    char path[ProfileFile::PATH_SIZE];
    char folder[ProfileFile::PATH_SIZE];
    if (!listPath(path) || !ProfileFile::makePath(folder, "%sprofiles", ps_getUserDataFolder()))
        return 0;
    const int found = ProfileFile::loadFresh(path);
    bool damaged = found == -1;
    // Told by the reader: the list stays as it is for a start that can read
    // it, and this one plays on with the players found from their files.
    const bool unreadable = found == ProfileFile::UNREADABLE;
    if (unreadable)
        m_fileUntouchable = true;
    bool unmatched = false;
    std::vector<std::string> named;
    ProfileFile::Damage report = {ProfileFile::LIST, path, std::string(), std::string(), 0};
    if (found == 1) {
        int status = 0;
        {
            Profile::DeferSettings deferred;
            Object::load(path, this, 1, &status);
        }
        // An emptied, zero-filled or garbage list can read as one with no
        // players: while their files are there, it is as damaged as one
        // that does not read.
        damaged = !hasProfiles() && hasSettingsFiles(folder);
        if (damaged) {
            clearChildren();
        } else {
            unmatched = matchWithFiles(folder, &report.found);
            nameUnnamedPlayers(&named);
        }
    }
    const bool renamed = !named.empty();
    // The next save writes a new list over the player's one: keep a copy first.
    if (damaged || unmatched || renamed)
        m_fileUntouchable = !ProfileFile::keepAsideQuietly(path, "ProfileList::load()", &report.keptAs);
    if (damaged && m_fileUntouchable)
        report.kind = ProfileFile::LIST_UNKEPT;
    // A repair goes only behind its notice: one that could not be kept
    // leaves the list as it is for the next start to find again.
    bool told = true;
    if (unmatched) {
        report.kind = ProfileFile::LIST_UNMATCHED;
        told = ProfileFile::s_keepDamageNotice(report) && told;
    }
    if (renamed) {
        ProfileFile::Damage names = {ProfileFile::LIST_RENAMED, path, report.keptAs, std::string(), 0};
        names.found = static_cast<int>(named.size());
        // The strip names a few; the log has every one.
        const size_t shown = 4;
        for (size_t i = 0; i < named.size() && i < shown; ++i)
            names.owner += (i ? ", " : "") + named[i];
        if (named.size() > shown)
            names.owner += ", …";
        told = ProfileFile::s_keepDamageNotice(names) && told;
    }
    // A list that is gone hides every player whose file is still there.
    bool rebuilt = false;
    if (damaged || (found == 0 && hasSettingsFiles(folder))) {
        if (found == 0)
            logWarning("ProfileList::load(): \"%s\" is missing while \"%s\" holds profiles.\f", path, folder);
        report.found = rebuildFromSettings(folder);
        rebuilt = report.found > 0;
        // Told before the list found again is written.
        told = ProfileFile::s_keepDamageNotice(report) && told;
    } else if (unreadable) {
        rebuildFromSettings(folder);
    } else {
        // Players listed again from their files have their settings already.
        for (const ObjectNode* n = firstChildNode(); n; n = n->next)
            if (Profile* profile = asProfile(n->child))
                if (!profile->getSettings())
                    profile->loadSettings();
    }
    // A list edited by hand may name Ids beyond its CurrentId.
    for (const ObjectNode* n = firstChildNode(); n; n = n->next)
        if (Profile* profile = asProfile(n->child))
            if (profile->getId() > m_currentId)
                m_currentId = profile->getId();
    // A repair whose notice could not be kept waits, so the next start
    // finds the damage again; but the list itself is missing or kept aside,
    // so a new player's list is written all the same (createProfile).
    m_repairHeld = !m_fileUntouchable && !told;
    // The list found again replaces the damaged one, which is kept aside.
    if (unmatched || renamed || damaged || rebuilt)
        save();
    if (found != 1 || m_currentId == 0)
        ps_removeDirectory(folder);
    ps_createDirectory(folder);
    return (found == 1 && !damaged && !unmatched && !renamed) ? 1 : 0;
}

bool ProfileList::hasProfiles() const
{
    for (const ObjectNode* n = firstChildNode(); n; n = n->next)
        if (asProfile(n->child))
            return true;
    return false;
}

void ProfileList::clearChildren()
{
    while (const ObjectNode* n = firstChildNode()) {
        Object* child = n->child;
        removeChild(child);
        delete child;
    }
}

int ProfileList::save()
{
    char path[ProfileFile::PATH_SIZE];
    if (!listPath(path))
        return 0;
    if (m_fileUntouchable) {
        fileLogNotWrittenOver(path, "ProfileList::save()");
        return 0;
    }
    if (m_repairHeld) {
        logWarning("ProfileList::save(): \"%s\" is left as it is for the next start to find again, as its notice "
                   "could not be kept.\f",
            path);
        return 0;
    }
    GVFileIter cursor(static_cast<const char*>(nullptr), GVFileIter::WRITE);
    objType::s_readWriteProperties(getType(), this, &cursor);
    int written = 1;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        const Profile* profile = asProfile(n->child);
        if (n->child && !(profile && profile->m_temporary) && !Object::_saveObject(n->child, &cursor, 1))
            written = 0;
    }
    if (!written)
        return 0;
    // Saved at every new player, link and end, mostly as it was.
    return ProfileFile::saveDocument(&cursor, path, true);
}

uint32_t ProfileList::nextFreeId() const
{
    uint32_t id = m_currentId + 1;
    char path[ProfileFile::PATH_SIZE];
    for (int tries = 0; tries < 10000; ++tries, ++id) {
        if (!ProfileFile::makePath(path, "%sprofiles/%u.gvf", ps_getUserDataFolder(), id) || !ProfileFile::exists(path))
            break;
        // A folder that cannot be looked into hides every name alike, and
        // nothing can be written there either: the first Id is as good as any.
        if (fileLookAt(path) == FILE_UNKNOWN) {
            logWarning("ProfileList::createProfile(): \"%s\" cannot be looked at (%s); Id %u is taken as free.\f", path,
                strerror(errno), id);
            break;
        }
        logWarning("ProfileList::createProfile(): Id %u already has a settings file; skipped.\f", id);
    }
    return id;
}

Profile* ProfileList::createProfile(const uint32_t* name)
{
    if (!s_isAcceptableName(name))
        return nullptr;
    Profile* profile = new Profile();
    profile->setProfileName(name);
    addChild(profile, nullptr);
    m_currentId = nextFreeId();
    profile->setId(m_currentId);
    // A name the player chose is worth more than telling a repair again: a
    // list rebuilt from the players' files would name the new one "Player N".
    m_repairHeld = false;
    // Listed before its file is written: a stop between the two leaves a
    // listed player without a file (who starts from the defaults), never a
    // file that no list names.
    save();
    createSettings(profile);
    return profile;
}

Profile* ProfileList::createTemporaryProfile(const uint32_t* name)
{
    if (!s_isAcceptableName(name))
        return nullptr;
    Profile* profile = new Profile();
    profile->m_temporary = true;
    profile->setProfileName(name);
    addChild(profile, nullptr);
    // An id no file holds, without moving the list's own count on.
    profile->setId(nextFreeId());
    createSettings(profile);
    return profile;
}

Profile* ProfileList::findProfile(const uint32_t* name) const
{
    if (!name || !name[0])
        return nullptr;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        Profile* profile = asProfile(n->child);
        if (profile && profile->getProfileName() && sameName(profile->getProfileName(), name))
            return profile;
    }
    return nullptr;
}

AppProfile* ProfileList::createSettings(Profile* profile)
{
    if (!m_settingsType || !profile)
        return nullptr;
    Object* made = m_settingsType->createFunc() ? m_settingsType->createFunc()() : nullptr;
    if (!made || !made->getType()->isA(&AppProfile::s_type)) {
        logError("ProfileList::createSettings(): '%s' makes no settings object.\f", m_settingsType->name());
        delete made;
        return nullptr;
    }
    AppProfile* settings = static_cast<AppProfile*>(made);
    profile->setSettings(settings);
    settings->createChildren();
    profile->saveSettings();
    return settings;
}

AppProfile* ProfileList::resetSettings(Profile* profile)
{
    if (!m_settingsType || !profile)
        return nullptr;
    profile->setSettings(nullptr);
    return createSettings(profile);
}

void ProfileList::setSettingsType(objType* type)
{
    m_settingsType = type;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        Profile* profile = asProfile(n->child);
        if (!profile)
            continue;
        AppProfile* settings = profile->getSettings();
        if (type && settings && settings->getType()->isA(type))
            continue;
        profile->setSettings(nullptr);
        if (type)
            createSettings(profile);
    }
}
