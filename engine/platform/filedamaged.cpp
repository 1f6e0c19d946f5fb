#include "engine/platform/filedamaged.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/platform/file.h"
#include "engine/platform/log.h"

int fileLookAt(const char* path)
{
    struct stat st;
    if (::lstat(path, &st) == 0)
        return FILE_SOMETHING;
    return errno == ENOENT ? FILE_NOTHING : FILE_UNKNOWN;
}

bool fileNothingAt(const char* path)
{
    return fileLookAt(path) == FILE_NOTHING;
}

namespace {

// Nothing we keep aside is bigger than the largest file the game writes.
const size_t kMaxKept = 64u * 1024 * 1024;

// The damaged file's bytes, read only when a copy or a comparison needs them.
class Contents {
public:
    Contents(const char* path, const struct stat& st) : m_path(path), m_st(st) { }
    // → null when the file no longer reads as it was.
    const std::vector<uint8_t>* bytes()
    {
        if (!m_read) {
            m_whole = File::readWholeFile(m_path, &m_bytes, kMaxKept) > 0;
            m_read = true;
        }
        return m_whole && static_cast<off_t>(m_bytes.size()) == m_st.st_size ? &m_bytes : nullptr;
    }
    // Whether the file at aside already is a copy of it.
    bool keptAt(const std::string& aside)
    {
        struct stat st;
        if (::lstat(aside.c_str(), &st) != 0)
            return false;
        if (st.st_dev == m_st.st_dev && st.st_ino == m_st.st_ino)
            return true;
        if (!S_ISREG(st.st_mode) || !S_ISREG(m_st.st_mode))
            return false;
        std::vector<uint8_t> kept;
        return st.st_size == m_st.st_size && bytes() && File::readWholeFile(aside.c_str(), &kept, kMaxKept) > 0 &&
            kept == m_bytes;
    }

private:
    const char* m_path;
    struct stat m_st;
    std::vector<uint8_t> m_bytes;
    bool m_read = false;
    bool m_whole = false;
};

}  // namespace

int fileKeepDamaged(const char* path, std::string* keptAs)
{
    if (keptAs)
        keptAs->clear();
    // A pipe, a device or a dangling link holds no bytes of the player's to
    // copy (reading a pipe would wait for a writer): it is only linked aside,
    // which frees its name all the same. A folder is not kept.
    struct stat st;
    const bool regular = ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular && (::lstat(path, &st) != 0 || S_ISDIR(st.st_mode)))
        return 0;
    Contents contents(path, st);
    // The names are counted on until one is free: past the hundredth the
    // count grows, it never runs out. A name that cannot be looked at (the
    // folder unreadable, the disk failing) ends the search: every later one
    // would fail alike.
    std::string aside = std::string(path) + ".damaged";
    for (unsigned n = 1;; ++n) {
        const int at = fileLookAt(aside.c_str());
        if (at == FILE_NOTHING)
            break;
        if (at == FILE_UNKNOWN) {
            logError("fileKeepDamaged(): \"%s\" cannot be looked at (%s); no copy of \"%s\" is kept.\f", aside.c_str(),
                strerror(errno), path);
            return 0;
        }
        if (contents.keptAt(aside)) {
            if (keptAs)
                *keptAs = aside;
            return 1;
        }
        if (n == 0)
            return 0;
        aside = std::string(path) + ".damaged" + std::to_string(n);
    }
    if (::link(path, aside.c_str()) != 0 &&
        !(regular && contents.bytes() &&
            File::writeNew(aside.c_str(), contents.bytes()->data(), contents.bytes()->size())))
        return 0;
    if (keptAs)
        *keptAs = aside;
    return 1;
}

bool fileRemoveEmptyFolder(const char* path, const char* who)
{
    struct stat st;
    if (::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || ::rmdir(path) != 0)
        return false;
    logWarning("%s: \"%s\" was an empty folder; removed.\f", who, path);
    return true;
}
