#include "engine/platform/filenotices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "engine/platform/file.h"
#include "engine/platform/filedamaged.h"
#include "engine/platform/fileunreadable.h"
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
// Notices seen of what stays as it is at every start (a folder with
// something in it where a file of the player's belongs): remembered while it
// stays, so that it is told once, not at every start.
std::vector<FileNotice> g_seen;

const int kTextSize = 1024;
// More notices than any start finds (a notice is at most about 3 KB): a file
// larger, or with more, is not one the game wrote, and reading it whole
// could hold the start for minutes.
const int kMostNotices = 256;
const off_t kMostBytes = 1024 * 1024;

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

// Whether a notice's file stays in its place at every start whatever is
// done: a folder with something in it.
bool lasting(const FileNotice& notice)
{
    struct stat st;
    return ::lstat(notice.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Under g_lock: the notice was seen at an earlier start, and what it tells
// of stays as it was.
bool toldOnce(const FileNotice& notice)
{
    for (const FileNotice& n : g_seen)
        if (n.kind == notice.kind && squeezed(n.path) == squeezed(notice.path))
            return lasting(notice);
    return false;
}

void writeNotice(GVFileIter& cursor, const FileNotice& notice, int32_t seen)
{
    int32_t kind = notice.kind, found = notice.found;
    cursor.valueInt32("Kind", &kind, 0);
    writeText(cursor, "Path", relative(notice.path));
    writeText(cursor, "KeptAs", relative(notice.keptAs));
    writeText(cursor, "Owner", notice.owner);
    cursor.valueInt32("Found", &found, 0);
    if (seen)
        cursor.valueInt32("Seen", &seen, 0);
}

// Under g_lock. The file holds exactly what is pending and seen; none, no
// file. → whether it does.
bool writeDown()
{
    g_written = true;
    if (g_path.empty())
        return true;
    if (g_untouchable) {
        g_written = false;
        return false;
    }
    if (g_pending.empty() && g_seen.empty()) {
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
    std::vector<std::pair<const FileNotice*, int32_t>> all;
    for (const FileNotices::Pending& p : g_pending)
        all.push_back({&p.notice, 0});
    for (const FileNotice& n : g_seen)
        all.push_back({&n, 1});
    // Counted first: a file cut between two notices still reads as cut.
    int32_t count = static_cast<int32_t>(all.size());
    cursor.valueInt32("Notices", &count, 0);
    for (const auto& one : all) {
        if (!cursor.addGroup("Notice")) {
            g_written = false;
            return false;
        }
        writeNotice(cursor, *one.first, one.second);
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
// notices' folder (and the game's folders below it), which the lost notices
// may have named; a copy's file may be gone (a damaged saved game goes once
// kept). Those the notices that read name already, and the notices file's
// own, are left out.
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
        if (squeezed(original) == squeezed(g_path))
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
    if (fileRemoveEmptyFolder(g_path.c_str(), "FileNotices")) {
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
        // The player hears of it at each start, after the files it holds
        // back: there is nowhere to note it was told.
        fileTellUnreadable(g_path.c_str(), EISDIR, "FileNotices::s_open()");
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
        if (base.empty() || squeezed(n.path).compare(0, base.size(), base) != 0 || toldOnce(n))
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

// Whether a kept copy's name fits its file's: "<file>.damaged<n>" beside it.
bool copyFits(const FileNotice& notice)
{
    if (notice.keptAs.empty())
        return true;
    const std::string copy = squeezed(notice.keptAs), file = squeezed(notice.path);
    const size_t slash = copy.rfind('/');
    const std::string folderOf = copy.substr(0, slash == std::string::npos ? 0 : slash + 1);
    return !file.empty() && folderOf + copyOf(copy.substr(folderOf.size())) == file;
}

// Of a notice read from a damaged file: what it says of the copy is so on
// disk. A cut inside its "KeptAs" must not say "no copy could be kept" of a
// copy that is there; the search for copies tells it instead.
bool onDisk(const FileNotice& notice)
{
    if (notice.keptAs.empty())
        return fileNothingAt((notice.path + ".damaged").c_str());
    return !fileNothingAt(notice.keptAs.c_str());
}

// What a notices file holds, read no further than a file the game writes.
struct Read {
    struct Notice {
        FileNotice notice;
        bool seen;
    };
    std::vector<Notice> notices;
    size_t seen = 0;
    bool whole = false;
    // The errno of a read the disk failed: nothing is known of what the
    // file holds. 0 when it read.
    int unreadable = 0;
};

// Under g_lock. Not whole when it does not read whole, holds no notice (the
// game never writes an empty one) or fewer than it counts, is larger or
// holds more than the game writes, or a notice lacks its copy's value or
// names a copy that does not fit its file (a flipped byte).
Read readNotices()
{
    Read read;
    struct stat st;
    if (::stat(g_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kMostBytes) {
        logWarning("FileNotices: \"%s\" holds %lld bytes, more than the game writes; it is not read.\f", g_path.c_str(),
            static_cast<long long>(st.st_size));
        return read;
    }
    // Read afresh: a cached copy may be older. The shared open refuses a
    // pipe or a folder, which then reads as damaged.
    std::vector<uint8_t> bytes;
    const int got = File::readWholeFile(g_path.c_str(), &bytes, static_cast<size_t>(kMostBytes));
    if (got == File::WHOLE_UNREADABLE) {
        read.unreadable = errno;
        return read;
    }
    GVFileIter cursor(g_path.c_str(), GVFileIter::READ);
    if (gvFile* document = cursor.document()) {
        if (got == File::WHOLE_READ)
            read.whole = document->loadBuffer(bytes.data(), bytes.size(), 1) == 1;
        else
            document->clear();
    }
    cursor.toRoot();
    // An earlier build wrote no count.
    int32_t count = -1;
    cursor.valueInt32("Notices", &count, -1);
    int groups = 0;
    for (int more = cursor.firstGroup(); more; more = cursor.nextGroup()) {
        if (++groups > kMostNotices) {
            read.whole = false;
            break;
        }
        int32_t kind = 0, found = 0, seen = 0;
        cursor.valueInt32("Kind", &kind, 0);
        cursor.valueInt32("Found", &found, 0);
        cursor.valueInt32("Seen", &seen, 0);
        const FileNotice notice = {kind, absolute(readText(cursor, "Path")), absolute(readText(cursor, "KeptAs")),
            readText(cursor, "Owner"), found};
        if (notice.path.empty() || !copyFits(notice)) {
            read.whole = false;
            continue;
        }
        // Every build writes it, if only empty: lost, the notice would say
        // no copy was kept.
        read.whole = read.whole && cursor.hasValue("KeptAs");
        read.notices.push_back({notice, seen != 0});
        read.seen += seen != 0;
    }
    cursor.clear();
    if (groups == 0 || (count >= 0 && count != groups))
        read.whole = false;
    return read;
}

}  // namespace

void FileNotices::s_open(const char* path)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_path = path ? path : "";
    g_pending.clear();
    g_seen.clear();
    g_written = true;
    g_untouchable = false;
    g_stuck = false;
    if (g_path.empty())
        return;
    if (fileNothingAt(g_path.c_str())) {
        keepUnopened();
        return;
    }
    if (File::cannotBeRead(g_path.c_str())) {
        // Another user's, say: neither damaged nor ours to write over. Its
        // notices wait for a start that can read them.
        fileTellUnreadable(g_path.c_str(), errno, "FileNotices::s_open()");
        g_untouchable = true;
        return;
    }
    const Read read = readNotices();
    if (read.unreadable) {
        fileTellUnreadable(g_path.c_str(), read.unreadable, "FileNotices::s_open()");
        g_untouchable = true;
        return;
    }
    int kept = 0;
    for (const Read::Notice& n : read.notices) {
        if (!read.whole && !onDisk(n.notice))
            continue;
        if (!n.seen) {
            g_pending.push_back({g_nextId++, true, n.notice});
            ++kept;
        } else if (lasting(n.notice)) {
            g_seen.push_back(n.notice);
        }
    }
    if (kept)
        logWarning("FileNotices: %d notice(s) of damaged files kept by an earlier start are still to be told.\f", kept);
    if (!read.whole) {
        tellDamaged();
        keepUnopened();
        return;
    }
    keepUnopened();
    if (read.seen != g_seen.size())
        writeDown();  // what was seen stays no longer
    if ((kept || !g_seen.empty()) && !changeable()) {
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
    g_seen.clear();
}

int FileNotices::s_add(const FileNotice& notice)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (toldOnce(notice))
        return 1;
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
    s_shown(std::vector<unsigned> {id});
}

void FileNotices::s_shown(const std::vector<unsigned>& ids)
{
    std::lock_guard<std::mutex> lock(g_lock);
    bool gone = false;
    for (auto at = g_pending.begin(); at != g_pending.end();) {
        if (std::find(ids.begin(), ids.end(), at->id) == ids.end()) {
            ++at;
            continue;
        }
        if (lasting(at->notice))
            g_seen.push_back(at->notice);
        at = g_pending.erase(at);
        gone = true;
    }
    if (gone)
        writeDown();
}
