// The files that keep sessions between launches.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>

#include "analytics/tallysession.h"
#include "analytics/tallyutil.h"
#include "platform/foundation/folders.h"
#include "platform/foundation/keyedarchive.h"

namespace {

// Read by whichever thread trims the list while setMaxSessions may be storing a new limit, hence
// atomic.
std::atomic<int32_t> g_maxSessions {TallySession::kDefaultMaxSessions};

// Read-modify-write of the saved list: a sender removing what it delivered
// must not lose a record another thread adds meanwhile.
std::recursive_mutex& savedListMutex()
{
    // Recursive because addToSavedSessions and removeFromSavedSessions hold it while calling
    // savedSessions and setSavedSessions, which lock it again; a plain mutex would deadlock there.
    static std::recursive_mutex* m = new std::recursive_mutex();  // used by threads running at exit
    return *m;
}

bool fileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A stable 32-bit hash of the key text (FNV-1a over its UTF-8 bytes).
int32_t keyHash(const std::string& key)
{
    // Unsigned arithmetic wraps modulo 2^32 as the hash needs. An empty key leaves the start
    // value, which as int32_t is -2128831035, so file names can contain a minus sign. Changing the
    // hash would orphan the files already written.
    uint32_t h = 2166136261u;
    for (unsigned char c : key)
        h = (h ^ c) * 16777619u;
    return int32_t(h);
}

std::string withoutSlash(std::string dir)
{
    // The length test keeps the root folder "/" from becoming an empty path.
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

}  // namespace

std::string TallySession::filePathDirectory()
{
    return withoutSlash(
        TallyUtil::getSystemVersionAsAnInteger() > 50000 ? pf::Folders::documents() : pf::Folders::caches());
}

std::string TallySession::fileName(const char* stem, bool withVersion)
{
    // The key's hash keeps files of different API keys apart. With the version in the name, a new
    // agent version starts with fresh session files; the initial timestamp leaves it out and so
    // outlives agent updates.
    std::string name = stem + std::to_string(keyHash(processApiKey()));
    if (withVersion)
        name += "_" + getAgentVersion();
    return name + ".archive";
}

// An existing file under the older, undotted name is used in place.
std::string TallySession::fileInFolder(const char* stem, bool withVersion)
{
    const std::string name = fileName(stem, withVersion);
    const std::string dir = filePathDirectory();
    const std::string old = dir + "/" + name;
    // When neither file exists the dotted path is returned, so new files get the dotted name.
    return fileExists(old) ? old : dir + "/." + name;
}

// The four old... functions name the undotted path whether or not a file is there, unlike
// fileInFolder, which chooses by existence.
std::string TallySession::oldSessionsFilePath()
{
    return filePathDirectory() + "/" + fileName("tallyStored", true);
}
std::string TallySession::oldCurrentSessionFilePath()
{
    return filePathDirectory() + "/" + fileName("tallyCurrent", true);
}
std::string TallySession::oldSessionSentFilePath()
{
    return filePathDirectory() + "/" + fileName("tallySent", true);
}
std::string TallySession::oldInitialTimestampFilePath()
{
    return filePathDirectory() + "/" + fileName("initialTimestamp", false);
}

std::string TallySession::sessionsFilePath()
{
    return fileInFolder("tallyStored", true);
}
std::string TallySession::currentSessionFilePath()
{
    return fileInFolder("tallyCurrent", true);
}
std::string TallySession::sessionSentFilePath()
{
    return fileInFolder("tallySent", true);
}
std::string TallySession::initialTimestampFilePath()
{
    return fileInFolder("initialTimestamp", false);
}

void TallySession::markFile(const std::string& path)
{
    TallyUtil::addSkipBackupAttributeToItemAtPath(path);
}

// Callers must tell two results apart: an empty list means there is no file or nothing in it,
// nullopt means the file could not be read or has the wrong shape. A single record of another type
// rejects the whole list.
std::optional<std::vector<TallySession::Bytes>> TallySession::savedSessions()
{
    std::lock_guard<std::recursive_mutex> lock(savedListMutex());
    const std::string path = sessionsFilePath();
    std::vector<Bytes> list;
    if (!fileExists(path))
        return list;
    pf::Value archived;
    if (!pf::KeyedArchive::readFile(path, archived) || archived.type() != pf::Value::Type::Array)
        return std::nullopt;
    for (const pf::Value& record : archived.asArray()) {
        if (record.type() != pf::Value::Type::Data)
            return std::nullopt;
        list.push_back(record.asData());
    }
    return list;
}

void TallySession::setSavedSessions(const std::vector<Bytes>& sessions)
{
    pf::Value::Array list;
    for (const Bytes& b : sessions)
        list.emplace_back(b);
    // The archive list is built before locking, so the lock covers just the choice of path and the
    // write.
    std::lock_guard<std::recursive_mutex> lock(savedListMutex());
    const std::string path = sessionsFilePath();
    pf::KeyedArchive::writeFile(path, pf::Value(std::move(list)));
    markFile(path);
}

void TallySession::addToSavedSessions(const TallySession& session)
{
    TallyUtil::log("TallyAnalytics: Add session with startTime[%s] to saved sessions",
        TallyUtil::describeDate(session.startTime()).c_str());
    const Bytes record = session.data();
    // Held from the read to the write, so that no other add or removal can slip in between and be
    // overwritten.
    std::lock_guard<std::recursive_mutex> lock(savedListMutex());
    std::optional<std::vector<Bytes>> list = savedSessions();
    if (!list) {
        // An unreadable list would refuse every later session; start afresh.
        TallyUtil::handleException(std::string("damaged saved-sessions file replaced"));
        list.emplace();
    }
    list->push_back(record);
    // Trimming after the append makes the oldest records give way to the new one. With a limit of
    // 0 the new record goes too, and an empty list is saved.
    setSavedSessions(removeOldSessionsIfNecessary(*list));
}

void TallySession::removeFromSavedSessions(const std::vector<Bytes>& sent)
{
    std::lock_guard<std::recursive_mutex> lock(savedListMutex());
    std::vector<Bytes> list = savedSessions().value_or(std::vector<Bytes>());
    for (const Bytes& record : sent) {
        // Records are matched by content, and each sent one erases at most one copy: A, A, B with
        // A sent leaves A, B. A record already trimmed away meanwhile is simply not found.
        auto found = std::find(list.begin(), list.end(), record);
        if (found != list.end())
            list.erase(found);
    }
    setSavedSessions(list);
}

std::vector<TallySession::Bytes>& TallySession::removeOldSessionsIfNecessary(std::vector<Bytes>& sessions)
{
    // A negative limit has to become 0 before the cast; -1 as size_t would be huge and switch the
    // limit off. With 12 records and a limit of 10, the excess is 2 and the first two go.
    const size_t max = size_t(std::max<int32_t>(0, g_maxSessions));
    if (sessions.size() > max) {
        const size_t excess = sessions.size() - max;
        TallyUtil::log("TallyAnalytics: Max sessions allowed[%d] exceeded", int(max));
        TallyUtil::log("TallyAnalytics: Removing [%d] sessions from saved sessions", int(excess));
        sessions.erase(sessions.begin(), sessions.begin() + std::ptrdiff_t(excess));
    }
    return sessions;
}

void TallySession::setMaxSessions(int32_t max)
{
    // Nothing is trimmed here; the new limit takes effect at the next addToSavedSessions.
    g_maxSessions = max;
}

bool TallySession::sentSession()
{
    // The file's existence is the whole flag; its content is not read.
    const bool sent = fileExists(sessionSentFilePath());
    TallyUtil::log("TallyAnalytics: application sent session[%d]", int(sent));
    return sent;
}

void TallySession::setSentSession()
{
    const std::string path = sessionSentFilePath();
    if (fileExists(path))
        return;
    if (FILE* f = std::fopen(path.c_str(), "wb"))
        std::fclose(f);
    markFile(path);
}

pf::Date TallySession::initialTimestamp()
{
    const std::string path = initialTimestampFilePath();
    pf::Value archived;
    if (pf::KeyedArchive::readFile(path, archived) && archived.type() == pf::Value::Type::Date) {
        TallyUtil::log("TallyAnalytics: Initial timestamp[%s] from saved source",
            TallyUtil::describeDate(archived.asDate()).c_str());
        return archived.asDate();
    }
    // Reached when no date could be read. Preferring the running session's start keeps the initial
    // timestamp from being later than that session; once written, later calls return the same
    // date.
    const std::shared_ptr<TallySession> current = currentSession();
    const pf::Date date = current ? current->startTime() : TallyUtil::now();
    pf::KeyedArchive::writeFile(path, pf::Value(date));
    markFile(path);
    TallyUtil::log("TallyAnalytics: Initial timestamp[%s] created and saved", TallyUtil::describeDate(date).c_str());
    return date;
}

void TallySession::saveToDisk()
{
    serializationVersion_ = 1;
    const std::string path = currentSessionFilePath();
    // Each call replaces the whole file with the session's current state. recordErrorString and
    // setLatitude end with this; recordEvent and maybeIncrementPageView leave saving to others.
    pf::KeyedArchive::writeFile(path, encode());
    markFile(path);
}
