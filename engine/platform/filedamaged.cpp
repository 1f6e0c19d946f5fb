#include "engine/platform/filedamaged.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

bool fileNothingAt(const char* path)
{
    struct stat st;
    return ::lstat(path, &st) != 0 && errno == ENOENT;
}

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The damaged file's bytes, read only when a copy or a comparison needs them.
class Contents {
public:
    Contents(const char* path, const struct stat& st) : m_path(path), m_st(st) { }
    // → null when the file no longer reads as it was.
    const std::string* bytes()
    {
        if (!m_read) {
            m_bytes = readAll(m_path);
            m_read = true;
        }
        return static_cast<off_t>(m_bytes.size()) == m_st.st_size ? &m_bytes : nullptr;
    }
    // Whether the file at aside already is a copy of it.
    bool keptAt(const std::string& aside)
    {
        struct stat st;
        if (::lstat(aside.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        if (st.st_dev == m_st.st_dev && st.st_ino == m_st.st_ino)
            return true;
        return st.st_size == m_st.st_size && bytes() && readAll(aside) == m_bytes;
    }

private:
    const char* m_path;
    struct stat m_st;
    std::string m_bytes;
    bool m_read = false;
};

bool writeAll(int fd, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A copy at a name nothing holds yet; never over another file.
bool copyTo(const std::string& bytes, const std::string& aside)
{
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool written = writeAll(fd, bytes);
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written)
        std::remove(aside.c_str());
    return written;
}

}  // namespace

int fileKeepDamaged(const char* path, std::string* keptAs)
{
    if (keptAs)
        keptAs->clear();
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    Contents contents(path, st);
    // The names are counted on until one is free: past the hundredth the
    // count grows, it never runs out.
    std::string aside = std::string(path) + ".damaged";
    for (unsigned n = 1; !fileNothingAt(aside.c_str()); ++n) {
        if (contents.keptAt(aside)) {
            if (keptAs)
                *keptAs = aside;
            return 1;
        }
        if (n == 0)
            return 0;
        aside = std::string(path) + ".damaged" + std::to_string(n);
    }
    if (::link(path, aside.c_str()) != 0 && !(contents.bytes() && copyTo(*contents.bytes(), aside)))
        return 0;
    if (keptAs)
        *keptAs = aside;
    return 1;
}
