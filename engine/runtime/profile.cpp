#include "engine/runtime/profile.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/common/str.h"
#include "engine/platform/fileunreadable.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/mutex.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/gamecenterplatform.h"
#include "engine/runtime/profilecheck.h"
#include "engine/runtime/profilefile.h"
#include "engine/runtime/profilelist.h"
#include "engine/runtime/writequeue.h"

namespace {

void profileDeclare(objType* t)
{
    t->addText("Name", OBJ_OFFSET(Profile, m_profileName), 0, nullptr);
    t->addUInt("Id", OBJ_OFFSET(Profile, m_id), 0);
    t->addBool("Developer", OBJ_OFFSET(Profile, m_developer), false);
}

// A settings file may hold profiles of its own; those must not load
// settings again, or a file naming its own Id would load itself forever.
thread_local int s_loadingSettings = 0;

}  // namespace

objType Profile::s_type("Profile", &Object::s_type, objCreate<Profile>, profileDeclare);

Profile::Profile()
    : m_developer(false),
      m_temporary(false),
      m_profileName(nullptr),
      m_id(0),
      m_settings(nullptr),
      m_client(-1),
      m_fileUntouchable(false),
      m_moveDamaged(false)
{
}

Profile::~Profile()
{
    GameCenterPlatform::s_get()->forgetProfile(this);
    delete m_settings;
    memFree(MEM_MAIN, m_profileName);
}

Profile::DeferSettings::DeferSettings()
{
    ++s_loadingSettings;
}

Profile::DeferSettings::~DeferSettings()
{
    --s_loadingSettings;
}

void Profile::_postLoad(GVFileIter*)
{
    if (!s_loadingSettings)
        loadSettings();
}

void Profile::setSettings(AppProfile* settings)
{
    if (settings == m_settings)
        return;
    delete m_settings;
    m_settings = settings;
    if (m_settings)
        m_settings->setProfile(this);
}

void Profile::setProfileName(const uint32_t* name)
{
    memFree(MEM_MAIN, m_profileName);
    m_profileName = nullptr;
    if (!name)
        return;
    const size_t bytes = (strLengthWide(name) + 1) * sizeof(uint32_t);
    m_profileName = static_cast<uint32_t*>(memAlloc(MEM_MAIN, bytes));
    memcpy(m_profileName, name, bytes);
}

int Profile::settingsPath(char* out) const
{
    return ProfileFile::makePath(out, "%sprofiles/%u.gvf", ps_getUserDataFolder(), m_id);
}

int Profile::loadSettings()
{
    char path[ProfileFile::PATH_SIZE];
    if (!settingsPath(path))
        return 1;
    // Each load finds anew whether the file may be written: one that could
    // not be read before may be read now.
    m_fileUntouchable = false;
    const int found = ProfileFile::loadFresh(path, true);
    if (found == ProfileFile::UNREADABLE) {
        // Told by the reader; the defaults this start plays on never go over it.
        m_fileUntouchable = true;
        fileNameUnreadableOwner(path, ownerName());
        return 1;
    }
    if (found == 0) {
        // Listed, so it was written once: the player's progress is gone.
        logWarning("Profile::loadSettings(): \"%s\" is missing; the player starts from the defaults.\f", path);
        return 1;
    }
    int status = 0;
    const std::vector<std::string> mended =
        found == 1 ? ProfileCheck::s_mendClassNames(path, &AppProfile::s_type) : std::vector<std::string>();
    ++s_loadingSettings;
    Object* loaded = found == 1 ? Object::load(path, nullptr, 0, &status) : nullptr;
    --s_loadingSettings;
    if (loaded && loaded->getType()->isA(&AppProfile::s_type)) {
        setSettings(static_cast<AppProfile*>(loaded));
        std::vector<std::string> problems = ProfileCheck::s_check(path, loaded);
        problems.insert(problems.begin(), mended.begin(), mended.end());
        if (!problems.empty())
            keepPartlyRead(path, problems);
        // After a damaged file went aside: what the settings write on their
        // load must not land on the only copy of it.
        m_settings->onLoaded();
        return 1;
    }
    delete loaded;
    // Fresh defaults will be saved here: keep what the player had aside.
    reportDamage(ProfileFile::PROFILE, path);
    return 1;
}

int Profile::loadSettingsOrMoveAside()
{
    m_moveDamaged = true;
    loadSettings();
    m_moveDamaged = false;
    return 1;
}

std::string Profile::ownerName() const
{
    std::string owner;
    if (m_profileName && m_profileName[0]) {
        char* name = strToUtf8(m_profileName);
        owner = name ? name : "";
        memFree(MEM_MAIN, name);
    }
    return owner;
}

std::string Profile::reportDamage(int kind, const char* path)
{
    ProfileFile::Damage damage = {static_cast<ProfileFile::Kind>(kind), path, std::string(), std::string(), 0};
    const bool move = m_moveDamaged && kind == ProfileFile::PROFILE;
    const char* who = "Profile::loadSettings()";
    m_fileUntouchable = !ProfileFile::keepAsideQuietly(path, who, &damage.keptAs);
    damage.owner = ownerName();
    // Told before the file is removed or written over: a notice that could
    // not be kept leaves it as it is.
    if (!ProfileFile::s_keepDamageNotice(damage))
        m_fileUntouchable = true;
    if (move && !m_fileUntouchable)
        ProfileFile::removeKept(path, who);
    return damage.keptAs;
}

void Profile::keepPartlyRead(const char* path, const std::vector<std::string>& problems)
{
    // Enough to find the damage by; one flipped name can be missed in every group.
    const size_t shown = problems.size() < 8 ? problems.size() : 8;
    for (size_t i = 0; i < shown; ++i)
        logWarning("Profile::loadSettings(): \"%s\": %s.\f", path, problems[i].c_str());
    if (shown < problems.size())
        logWarning("Profile::loadSettings(): \"%s\": %u more.\f", path, static_cast<unsigned>(problems.size() - shown));
    // The file as it was goes aside; what was read takes its place at once,
    // so no later start finds the player without a file.
    if (!reportDamage(ProfileFile::PROFILE_PARTLY_KEPT, path).empty())
        saveSettings();
}

// → 1 when the settings may be written to path (filled); result is then
// what saving gives when nothing is written.
int Profile::_writablePath(char* path, int* result) const
{
    *result = 0;
    if (!m_settings)
        return 0;
    // A visitor's player keeps nothing: there is nothing to fail.
    if (m_temporary) {
        *result = 1;
        return 0;
    }
    if (!settingsPath(path))
        return 0;
    if (m_fileUntouchable) {
        fileLogNotWrittenOver(path, "Profile::saveSettings()");
        return 0;
    }
    return 1;
}

int Profile::saveSettings()
{
    char path[ProfileFile::PATH_SIZE];
    int result = 0;
    if (!_writablePath(path, &result))
        return result;
    // An older copy still queued must not land on this one.
    WriteQueue::s_drain();
    int written = 0;
    {
        MutexLock lock(s_settingsLock());
        GVFileIter cursor(static_cast<const char*>(nullptr), GVFileIter::WRITE);
        // Settings unchanged since the file was written are not written again:
        // leaving a page that changed nothing costs no write and no sync.
        written = Object::_saveObject(m_settings, &cursor, 1) && ProfileFile::saveDocument(&cursor, path, true);
    }
    m_settings->onSaved();
    return written;
}

uint32_t Profile::queueSaveSettings()
{
    char path[ProfileFile::PATH_SIZE];
    int result = 0;
    if (!_writablePath(path, &result))
        return 0;
    std::shared_ptr<std::vector<unsigned char>> bytes(new std::vector<unsigned char>);
    {
        MutexLock lock(s_settingsLock());
        GVFileIter cursor(static_cast<const char*>(nullptr), GVFileIter::WRITE);
        if (!Object::_saveObject(m_settings, &cursor, 1) || !ProfileFile::encodeDocument(&cursor, bytes.get()))
            return 0;
    }
    m_settings->onSaved();
    const std::string where(path);
    return WriteQueue::s_push(
        [where, bytes] { return ProfileFile::writeUnlessHeld(where.c_str(), bytes->data(), bytes->size()); });
}

void Profile::setClient(int clientIndex)
{
    m_client = clientIndex;
    if (m_settings)
        m_settings->bindClient(clientIndex);
}

int Profile::isCheater() const
{
    return (m_developer || (m_settings && m_settings->m_cheater)) ? 1 : 0;
}

const char* Profile::getIdString() const
{
    static char text[ID_TEXT_SIZE];
    snprintf(text, sizeof(text), "%u", m_id);
    return text;
}

Mutex& Profile::s_settingsLock()
{
    // The save-game writer saves settings and queues scores.
    static Mutex lock;
    return lock;
}

void Profile::linkGameCenterPlayer(const char* playerId, const char* alias, int enabled)
{
    if (!m_settings)
        return;
    m_settings->m_gcEnabled = enabled != 0;
    uint32_t* name = nullptr;
    if (strToUtf32(&name, alias) && ProfileList::s_isAcceptableName(name)) {
        memFree(MEM_MAIN, m_profileName);
        m_profileName = name;
    } else {
        memFree(MEM_MAIN, name);
    }
    memFree(MEM_MAIN, m_settings->m_playerId);
    m_settings->m_playerId = strCopy(playerId);
    saveSettings();
    Object* parent = getParent();
    if (parent && parent->getType()->isA(&ProfileList::s_type))
        static_cast<ProfileList*>(parent)->save();
}

void Profile::submitScore(const char* leaderboard, int64_t score)
{
    if (!m_settings)
        return;
    m_settings->submitScore(leaderboard, score);
    saveSettings();
}

int Profile::hasGameCenterPlayer() const
{
    return (m_settings && m_settings->m_gcEnabled && m_settings->m_playerId && m_settings->m_playerId[0]) ? 1 : 0;
}

int Profile::updateGameCenter()
{
    if (!hasGameCenterPlayer() || !m_settings->updateGameCenter())
        return 0;
    saveSettings();
    return 1;
}
