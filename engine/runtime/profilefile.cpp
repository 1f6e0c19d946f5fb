#include "engine/runtime/profilefile.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/platform/file.h"
#include "engine/platform/filedamaged.h"
#include "engine/platform/filenotices.h"
#include "engine/platform/fileunreadable.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

// The save-game writer sets files aside and writes settings on its own thread.
std::mutex g_recordLock;
std::vector<ProfileFile::Damage> g_damages;
ProfileFile::Outcome g_outcome = {0, 0, false};

bool endsWith(const char* text, const char* tail)
{
    const size_t length = strlen(text), tailLength = strlen(tail);
    return length >= tailLength && strcmp(text + length - tailLength, tail) == 0;
}

// Someone's folder in a file's place: told where it was found.
bool isFolder(const char* path)
{
    struct stat st;
    return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int ProfileFile::isPlainName(const char* name)
{
    if (!name || !name[0] || strchr(name, '/') || strchr(name, '\\'))
        return 0;
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

int ProfileFile::makePath(char* out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(out, PATH_SIZE, format, args);
    va_end(args);
    if (length >= 0 && length < PATH_SIZE)
        return 1;
    out[0] = 0;
    logError("ProfileFile::makePath(): A profile path would be longer than %d characters; refused.\f", PATH_SIZE - 1);
    return 0;
}

int ProfileFile::exists(const char* path)
{
    return fileNothingAt(path) ? 0 : 1;
}

int ProfileFile::loadFresh(const char* path, bool partly)
{
    if (fileNothingAt(path) || fileRemoveEmptyFolder(path, "ProfileFile::loadFresh()"))
        return 0;
    std::vector<uint8_t> bytes;
    const int read = File::readWholeFile(path, &bytes, MAX_FILE_SIZE);
    if (read == File::WHOLE_UNREADABLE) {
        fileTellUnreadable(path, errno, "ProfileFile::loadFresh()");
        return UNREADABLE;
    }
    if (read != File::WHOLE_READ)
        return -1;
    // The document cache may hold an older copy of the file: it takes these bytes.
    GVFileIter cursor(path, GVFileIter::READ);
    if (gvFile* document = cursor.document()) {
        document->setReadPartly(partly);
        if (document->loadBuffer(bytes.data(), bytes.size(), 1) == 1)
            return 1;
    }
    cursor.clear();
    return -1;
}

int ProfileFile::keepAsideQuietly(const char* path, const char* who, std::string* keptAs)
{
    std::string aside;
    if (fileKeepDamaged(path, &aside)) {
        logWarning("%s: \"%s\" is damaged; kept as \"%s\".\f", who, path, aside.c_str());
        if (keptAs)
            *keptAs = aside;
        return 1;
    }
    if (keptAs)
        keptAs->clear();
    logError("%s: \"%s\" is damaged and no copy of it could be kept; it is left as it is and not written over.\f", who,
        path);
    return 0;
}

int ProfileFile::removeKept(const char* path, const char* who)
{
    if (std::remove(path) == 0)
        return 1;
    logWarning("%s: \"%s\" could not be removed once kept.\f", who, path);
    return 0;
}

int ProfileFile::keepAside(const char* path, const char* who)
{
    // Nothing of the player's was there: nothing to tell.
    if (fileRemoveEmptyFolder(path, who))
        return 1;
    Damage damage = {endsWith(path, ".sav") ? SAVED_GAME : OTHER, path, std::string(), std::string(), 0};
    const int kept = keepAsideQuietly(path, who, &damage.keptAs);
    // Told before the file goes: a stop in between leaves it to be found again.
    return s_keepDamageNotice(damage) && kept && removeKept(path, who);
}

int ProfileFile::writeAtomically(const char* path, const unsigned char* data, size_t size)
{
    // A file left as it is (another user's, or someone's folder in its
    // place) was told as such: a write refused there is no failed save. An
    // empty folder only took the name, and goes.
    fileRemoveEmptyFolder(path, "ProfileFile::writeAtomically()");
    const bool unreadable = File::cannotBeRead(path);
    if (unreadable || isFolder(path)) {
        if (unreadable)
            fileTellUnreadable(path, errno, "ProfileFile::writeAtomically()");
        fileLogNotWrittenOver(path, "ProfileFile::writeAtomically()");
        return 0;
    }
    errno = 0;
    const int written = File::writeAtomically(path, data, size);
    const bool full = !written && s_isDiskFull(path, size, errno);
    std::lock_guard<std::mutex> lock(g_recordLock);
    if (written) {
        ++g_outcome.written;
    } else {
        ++g_outcome.failed;
        g_outcome.diskFull = full;
    }
    return written;
}

bool ProfileFile::s_isDiskFull(const char* path, size_t size, int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return true;
    std::string folder(path);
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash ? slash : 1);
    struct statvfs room;
    return ::statvfs(folder.c_str(), &room) == 0 &&
        static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < size + 65536ull;
}

bool ProfileFile::s_keepDamageNotice(const Damage& damage)
{
    const int kept = FileNotices::s_add({damage.kind, damage.path, damage.keptAs, damage.owner, damage.found});
    std::lock_guard<std::mutex> lock(g_recordLock);
    g_damages.push_back(damage);
    return kept != 0;
}

size_t ProfileFile::s_damageCount()
{
    std::lock_guard<std::mutex> lock(g_recordLock);
    return g_damages.size();
}

bool ProfileFile::s_damage(size_t index, Damage* out)
{
    std::lock_guard<std::mutex> lock(g_recordLock);
    if (index >= g_damages.size())
        return false;
    *out = g_damages[index];
    return true;
}

ProfileFile::Outcome ProfileFile::s_outcome()
{
    std::lock_guard<std::mutex> lock(g_recordLock);
    return g_outcome;
}

int ProfileFile::saveDocument(GVFileIter* cursor, const char* path, bool unlessHeld)
{
    std::vector<unsigned char> bytes;
    if (!encodeDocument(cursor, &bytes))
        return 0;
    return unlessHeld ? writeUnlessHeld(path, bytes.data(), bytes.size())
                      : writeAtomically(path, bytes.data(), bytes.size());
}

int ProfileFile::encodeDocument(GVFileIter* cursor, std::vector<unsigned char>* out)
{
    unsigned char* data = nullptr;
    size_t size = 0;
    if (!cursor->document() || cursor->document()->saveToMemory(1, &data, &size) != gvFile::RESULT_WRITTEN)
        return 0;
    out->assign(data, data + size);
    memFree(MEM_MAIN, data);
    return 1;
}

namespace {

// The document in bytes written again; false when they do not read.
bool encodedAgain(gvFile& document, const unsigned char* data, size_t size, std::vector<unsigned char>* out)
{
    if (document.loadBuffer(data, size, 1) != gvFile::RESULT_LOADED)
        return false;
    unsigned char* bytes = nullptr;
    size_t written = 0;
    if (document.saveToMemory(1, &bytes, &written) != gvFile::RESULT_WRITTEN)
        return false;
    out->assign(bytes, bytes + written);
    memFree(MEM_MAIN, bytes);
    return true;
}

// A name keeps the spelling it was first met with while any document holds
// it ("TimeScale" of the settings, "Timescale" of the level data): the same
// settings encode to other bytes as other documents come and go. Both
// documents are held at once, so their names take one spelling.
bool sameDocument(const std::vector<uint8_t>& held, const unsigned char* data, size_t size)
{
    gvFile onDisk(nullptr), now(nullptr);
    std::vector<unsigned char> a, b;
    return encodedAgain(onDisk, held.data(), held.size(), &a) && encodedAgain(now, data, size, &b) && a == b;
}

}  // namespace

int ProfileFile::writeUnlessHeld(const char* path, const unsigned char* data, size_t size)
{
    // Read once for both comparisons: the bytes, then the document.
    char resolved[File::PATH_SIZE];
    std::vector<uint8_t> held;
    if (File::_resolvePath(path, resolved) && File::readWholeFile(resolved, &held, size) == File::WHOLE_READ &&
        held.size() == size &&
        (size == 0 || std::memcmp(held.data(), data, size) == 0 || sameDocument(held, data, size)))
        return 1;
    return writeAtomically(path, data, size);
}
