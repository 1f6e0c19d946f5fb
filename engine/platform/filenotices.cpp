#include "engine/platform/filenotices.h"

#include <cstdio>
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

// A path in the notices' folder as the file keeps it: from that folder down.
std::string relative(const std::string& path)
{
    const std::string base = folder();
    if (!base.empty() && path.size() > base.size() && path.compare(0, base.size(), base) == 0)
        return path.substr(base.size());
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
    if (g_pending.empty()) {
        if (!fileNothingAt(g_path.c_str()) && std::remove(g_path.c_str()) != 0) {
            logWarning("FileNotices: \"%s\" could not be removed; its notices may be told again.\f", g_path.c_str());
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
    if (!g_written)
        logWarning("FileNotices: \"%s\" could not be written; a notice not yet shown may be lost.\f", g_path.c_str());
    memFree(MEM_MAIN, data);
    return g_written;
}

}  // namespace

void FileNotices::s_open(const char* path)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_path = path ? path : "";
    g_pending.clear();
    g_written = true;
    if (g_path.empty() || fileNothingAt(g_path.c_str()))
        return;
    GVFileIter cursor(g_path.c_str(), GVFileIter::READ);
    // Read afresh: a cached copy may be older.
    const bool whole = cursor.load(1) == 1;
    if (!whole)
        logWarning("FileNotices: \"%s\" does not read whole; what reads of it is told.\f", g_path.c_str());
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
    // A damaged file holds what was read and no more, or goes when nothing
    // was: left as it is, every later start would warn of it again.
    if (!whole || kept != groups)
        writeDown();
    if (kept)
        logWarning("FileNotices: %d notice(s) of damaged files kept by an earlier start are still to be told.\f", kept);
}

void FileNotices::s_close()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_path.clear();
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
        g_pending.push_back({g_nextId++, false, notice});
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
