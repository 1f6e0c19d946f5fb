#include "engine/platform/filenotices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "engine/platform/file.h"
#include "engine/platform/filedamaged.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

std::mutex g_lock;
std::string g_path;
std::vector<FileNotices::Pending> g_pending;
unsigned g_nextId = 1;
// The file holds exactly what is pending.
bool g_written = true;
// Told before any file was open (a teller on another thread may come first):
// kept by the open when they are of files in its folder.
std::vector<FileNotice> g_unopened;
// A damaged notices file of which no copy could be kept: never written over.
bool g_untouchable = false;
// The file cannot be changed (read-only, unchangeable): said once a start.
bool g_stuck = false;

const int kTextSize = 1024;

bool same(const FileNotice& a, const FileNotice& b)
{
    return a.kind == b.kind && a.path == b.path && a.keptAs == b.keptAs && a.owner == b.owner && a.found == b.found;
}

std::string readText(GVFileIter& cursor, const char* name)
{
    char text[kTextSize];
    cursor.valueStringBuffer(name, text, sizeof(text), "");
    return text;
}

void writeText(GVFileIter& cursor, const char* name, const std::string& text)
{
    cursor.valueStringBuffer(name, const_cast<char*>(text.c_str()), kTextSize, "");
}

// The folder the notices are kept in, with its trailing slash.
std::string folder()
{
    const size_t slash = g_path.rfind('/');
    return slash == std::string::npos ? std::string() : g_path.substr(0, slash + 1);
}

// One slash where a path has several in a row: "docs//profiles" and
// "docs/profiles" name one file.
std::string squeezed(const std::string& path)
{
    std::string out;
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    return out;
}

// A path in the notices' folder as the file keeps it: from that folder down,
// never from the root (which would name another file when read back).
std::string relative(const std::string& path)
{
    const std::string base = squeezed(folder());
    const std::string whole = squeezed(path);
    if (!base.empty() && whole.size() > base.size() && whole.compare(0, base.size(), base) == 0)
        return whole.substr(base.size());
    return path;
}

// A path as the file keeps it, in the folder the notices are in now (an
// earlier build kept whole paths, which are read as they are).
std::string absolute(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    return folder() + path;
}

// Under g_lock. The file holds exactly what is pending; none, no file.
// → whether it does.
bool writeDown()
{
    g_written = true;
    if (g_path.empty())
        return true;
    if (g_untouchable) {
        g_written = false;
        return false;
    }
    if (g_pending.empty()) {
        if (!fileNothingAt(g_path.c_str()) && std::remove(g_path.c_str()) != 0) {
            // Said once: the open told why already when it could.
            if (!g_stuck)
                logWarning("FileNotices: \"%s\" could not be removed (%s); its notices are told again at the next "
                           "start.\f",
                    g_path.c_str(), strerror(errno));
            g_stuck = true;
            g_written = false;
        }
        return g_written;
    }
    GVFileIter cursor(static_cast<const char*>(nullptr), GVFileIter::WRITE);
    for (const FileNotices::Pending& p : g_pending) {
        if (!cursor.addGroup("Notice")) {
            g_written = false;
            return false;
        }
        int32_t kind = p.notice.kind, found = p.notice.found;
        cursor.valueInt32("Kind", &kind, 0);
        writeText(cursor, "Path", relative(p.notice.path));
        writeText(cursor, "KeptAs", relative(p.notice.keptAs));
        writeText(cursor, "Owner", p.notice.owner);
        cursor.valueInt32("Found", &found, 0);
        cursor.endGroup();
    }
    unsigned char* data = nullptr;
    size_t size = 0;
    g_written = cursor.document() && cursor.document()->saveToMemory(0, &data, &size) == gvFile::RESULT_WRITTEN &&
        File::writeAtomically(g_path.c_str(), data, size);
    if (!g_written && !g_stuck)
        logWarning("FileNotices: \"%s\" could not be written; a notice not yet shown may be lost.\f", g_path.c_str());
    memFree(MEM_MAIN, data);
    return g_written;
}

// The notices' file can be written over and removed: neither it nor its
// folder is read-only or unchangeable.
bool changeable()
{
    const std::string base = folder();
    return ::access(g_path.c_str(), W_OK) == 0 && ::access(base.empty() ? "." : base.c_str(), W_OK) == 0;
}

// Whether a name is a kept-aside copy's: "<file>.damaged" or
// "<file>.damaged<n>"; → the file's name, or "".
std::string copyOf(const std::string& name)
{
    const std::string mark = ".damaged";
    const size_t at = name.rfind(mark);
    if (at == std::string::npos || at == 0)
        return std::string();
    for (size_t i = at + mark.size(); i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return std::string();
    return name.substr(0, at);
}

// Under g_lock, after a damaged notices file: the kept-aside copies in the
// notices' folder (and the game's folders below it) whose files are still
// beside them, which the lost notices may have named. Those the notices that
// read name already, and the notices file's own, are left out.
void findKeptCopies()
{
    namespace fs = std::filesystem;
    const std::string base = folder();
    if (base.empty())
        return;
    std::error_code ec;
    // The folder may be shared with other programs: the game's own folders
    // are at most two below it (savegames/<mode>/).
    const int deepest = 2;
    fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it.depth() >= deepest)
            it.disable_recursion_pending();
        const std::string name = it->path().filename().string();
        const std::string file = copyOf(name);
        std::error_code typeError;
        if (file.empty() || it->is_directory(typeError))
            continue;
        const std::string copy = it->path().string();
        const std::string original = it->path().parent_path().string() + "/" + file;
        if (squeezed(original) == squeezed(g_path) || fileNothingAt(original.c_str()))
            continue;
        bool named = false;
        for (const FileNotices::Pending& p : g_pending)
            named = named || squeezed(p.notice.keptAs) == squeezed(copy);
        if (named)
            continue;
        logWarning("FileNotices: \"%s\" is a damaged file's copy the lost notices may have told of; it is told again."
                   "\f",
            copy.c_str());
        g_pending.push_back({g_nextId++, false, {FileNotices::FILE_DAMAGED, original, copy, std::string(), 0}});
    }
}

// Under g_lock: a notices file that does not read whole is a damaged file
// like any other, kept aside and told, and the copies its lost notices named
// are told again. Its place then holds what was read.
void tellDamaged()
{
    // An empty folder holds no notice to keep: it only takes the name.
    if (::rmdir(g_path.c_str()) == 0) {
        logWarning("FileNotices: \"%s\" was an empty folder; removed.\f", g_path.c_str());
        findKeptCopies();
        writeDown();
        return;
    }
    // A folder with something in it is no damaged notices file: it is
    // someone's, never set aside. No write can replace it, so no notice is
    // kept (and no repair made) until it is moved, which a write then sees.
    struct stat st;
    if (::lstat(g_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        logWarning("FileNotices: \"%s\" is a folder with something in it; no notice can be kept until it is "
                   "moved, so damaged files are told at each start and left as they are.\f",
            g_path.c_str());
        return;
    }
    std::string keptAs;
    const bool kept = fileKeepDamaged(g_path.c_str(), &keptAs) != 0;
    if (kept)
        logWarning("FileNotices: \"%s\" is damaged; kept as \"%s\", what reads of it is told.\f", g_path.c_str(),
            keptAs.c_str());
    else
        logWarning("FileNotices: \"%s\" is damaged and no copy of it could be kept; what reads of it is told, and "
                   "no notice is kept there.\f",
            g_path.c_str());
    g_pending.push_back({g_nextId++, false, {FileNotices::FILE_DAMAGED, g_path, keptAs, std::string(), 0}});
    if (!kept) {
        // The only copy: nothing is written over it.
        g_untouchable = true;
        return;
    }
    findKeptCopies();
    writeDown();
}

// Under g_lock: a notice not yet pending is added. A copy found again
// after a damaged notices file is told in general words; when its file's
// own reader finds the damage again and keeps the same copy, its notice
// takes that one's place, so the player hears of the copy once.
void addPending(const FileNotice& notice)
{
    for (auto at = g_pending.begin(); at != g_pending.end(); ++at) {
        const FileNotice& found = at->notice;
        if (found.kind == FileNotices::FILE_DAMAGED && notice.kind != FileNotices::FILE_DAMAGED &&
            !notice.keptAs.empty() && squeezed(found.keptAs) == squeezed(notice.keptAs) &&
            squeezed(found.path) == squeezed(notice.path)) {
            g_pending.erase(at);
            break;
        }
    }
    g_pending.push_back({g_nextId++, false, notice});
}

// Under g_lock, after the file was read: the notices told before it was
// open, of files in its folder, are kept with it.
void keepUnopened()
{
    const std::string base = squeezed(folder());
    bool added = false;
    for (const FileNotice& n : g_unopened) {
        if (base.empty() || squeezed(n.path).compare(0, base.size(), base) != 0)
            continue;
        bool known = false;
        for (const FileNotices::Pending& p : g_pending)
            known = known || same(p.notice, n);
        if (!known) {
            addPending(n);
            added = true;
        }
    }
    g_unopened.clear();
    if (added && !writeDown())
        logError("FileNotices: the notices told before \"%s\" was open are told at this start only.\f", g_path.c_str());
}

}  // namespace

void FileNotices::s_open(const char* path)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_path = path ? path : "";
    g_pending.clear();
    g_written = true;
    g_untouchable = false;
    g_stuck = false;
    if (g_path.empty())
        return;
    if (fileNothingAt(g_path.c_str())) {
        keepUnopened();
        return;
    }
    GVFileIter cursor(g_path.c_str(), GVFileIter::READ);
    // Read afresh: a cached copy may be older. The shared open refuses a
    // pipe or a folder, which then reads as damaged.
    const bool whole = cursor.load(1) == 1;
    int kept = 0, groups = 0;
    for (int more = cursor.firstGroup(); more; more = cursor.nextGroup()) {
        ++groups;
        Pending p = {g_nextId, true, {0, std::string(), std::string(), std::string(), 0}};
        int32_t kind = 0, found = 0;
        cursor.valueInt32("Kind", &kind, 0);
        cursor.valueInt32("Found", &found, 0);
        p.notice = {kind, absolute(readText(cursor, "Path")), absolute(readText(cursor, "KeptAs")),
            readText(cursor, "Owner"), found};
        if (p.notice.path.empty())
            continue;
        ++g_nextId;
        g_pending.push_back(p);
        ++kept;
    }
    cursor.clear();
    if (kept)
        logWarning("FileNotices: %d notice(s) of damaged files kept by an earlier start are still to be told.\f", kept);
    if (!whole || kept != groups) {
        tellDamaged();
        keepUnopened();
        return;
    }
    keepUnopened();
    if (kept && !changeable()) {
        g_stuck = true;
        logWarning("FileNotices: \"%s\" cannot be changed (%s); its notices are told again at every start until it "
                   "can be.\f",
            g_path.c_str(), strerror(errno));
    }
}

void FileNotices::s_close()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_path.clear();
    g_unopened.clear();
}

int FileNotices::s_add(const FileNotice& notice)
{
    std::lock_guard<std::mutex> lock(g_lock);
    bool known = false;
    for (const Pending& p : g_pending)
        known = known || same(p.notice, notice);
    if (known && g_written)
        return 1;
    if (!known)
        addPending(notice);
    if (!known && g_path.empty())
        g_unopened.push_back(notice);
    if (writeDown())
        return 1;
    logError("FileNotices::s_add(): the notice of \"%s\" is told at this start only; the file is left as it is for "
             "the next start to find again.\f",
        notice.path.c_str());
    return 0;
}

std::vector<FileNotices::Pending> FileNotices::s_pending()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_pending;
}

void FileNotices::s_shown(unsigned id)
{
    std::lock_guard<std::mutex> lock(g_lock);
    for (auto at = g_pending.begin(); at != g_pending.end(); ++at) {
        if (at->id != id)
            continue;
        g_pending.erase(at);
        writeDown();
        return;
    }
}
