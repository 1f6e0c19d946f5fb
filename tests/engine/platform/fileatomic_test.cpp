#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/platform/fileunreadable.h"
#include "engine/platform/ios/ios_platform.h"
#include "tests/engine/platform/asnobody.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/platform/temporaryfiles.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class FileAtomicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "fileatomic-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        m_dir = pattern;
    }
    void TearDown() override
    {
        File::setWriteFunction(nullptr);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
};

// What the second writer saw while the first was midway.
fs::path g_target;
std::vector<std::string> g_seenMidway;
int g_innerWritten = -1;

long writeWhileAnotherWrites(int fd, const void* data, size_t size)
{
    File::setWriteFunction(nullptr);
    g_seenMidway = temporaryFilesOf(g_target);
    g_innerWritten = File::writeAtomically(g_target.c_str(), "inner", 5);
    return static_cast<long>(::write(fd, data, size));
}

// Two writers of one file at once (another thread, or a second copy of the
// game) each write their own temporary file: neither empties nor renames
// away the other's, both writes succeed and the file is one of them whole.
TEST_F(FileAtomicTest, TwoWritersOfOneFileEachHaveTheirOwnTemporaryFile)
{
    g_target = m_dir / "profiles.gvf";
    writeFile(g_target, "old");
    File::setWriteFunction(writeWhileAnotherWrites);
    EXPECT_EQ(1, File::writeAtomically(g_target.c_str(), "outer bytes", 11)) << "the outer write was not disturbed";
    EXPECT_EQ(1, g_innerWritten);
    ASSERT_EQ(1u, g_seenMidway.size());
    const std::string expected = "profiles.gvf.tmp." + std::to_string(getpid()) + ".";
    EXPECT_EQ(expected, g_seenMidway[0].substr(0, expected.size())) << g_seenMidway[0];
    EXPECT_EQ("outer bytes", readFile(g_target)) << "the last rename wins, whole";
    EXPECT_TRUE(temporaryFilesOf(g_target).empty());
}

// Only temporary files of writers that are gone, beside the files named,
// go: the plain ".tmp" of older writers and those of other processes, in
// the named subfolders too. This process's own, the files themselves, and
// every other program's ".tmp" files and folders in a shared folder stay.
TEST_F(FileAtomicTest, StaleTemporariesOfTheNamedFilesAloneAreRemoved)
{
    const std::string self = std::to_string(getpid());
    struct Case {
        const char* path;
        bool removed;
    };
    const Case cases[] = {
        {"game.prefs.gvf.tmp", true},
        {"profiles.gvf.tmp.4000001.1", true},
        {"profiles/1.gvf.tmp.4000002.17", true},
        {"profiles/12.gvf.tmp", true},
        {"savegames/adventure_zarvo_2/1.sav.tmp.4000003.2", true},
        {"savegames/adventure_zarvo_2/1.sav", false},
        {"profiles/1.gvf", false},
        {"profiles/2.gvf.damaged", false},
        {"profiles.gvf.tmp.12a.1", false},
        {"profiles.gvf.tmp.0.1", false},
        // Other programs' files.
        {"notes.tmp", false},
        {"notes.tmp.x", false},
        {"x.tmp.1.2", false},
        {"letters/2026/draft.txt.tmp", false},
        {"letters/draft.txt.tmp.4000004.1", false},
        {"profiles/notes.gvf.tmp.4000005.1", false},
        {"profiles/1.txt.tmp", false},
        {"profiles/sub/1.gvf.tmp", false},
        {"savegames/1.sav.tmp", false},
        {"savegames/adventure/draft.tmp", false},
        {"savegames/a/b/1.sav.tmp", false},
        {"game.prefs.gvf.old.tmp", false},
    };
    for (const Case& c : cases)
        writeFile(m_dir / c.path, "x");
    writeFile(m_dir / ("profiles.gvf.tmp." + self + ".3"), "mine");
    fs::create_directories(m_dir / "profiles.gvf.tmp");

    const char* const files[] = {"game.prefs.gvf", "profiles.gvf", "profiles/#.gvf", "savegames/*/#.sav"};
    LogCapture log;
    EXPECT_EQ(5, File::removeStaleTemporaries((m_dir.string() + "/").c_str(), files, 4));
    for (const Case& c : cases)
        EXPECT_EQ(!c.removed, fs::exists(m_dir / c.path)) << c.path;
    EXPECT_TRUE(fs::exists(m_dir / ("profiles.gvf.tmp." + self + ".3"))) << "a write of this process may be under way";
    EXPECT_TRUE(fs::is_directory(m_dir / "profiles.gvf.tmp"));
    EXPECT_NE(std::string::npos, log.plain.find("left by a writer that is gone")) << log.plain;
    EXPECT_EQ(0, File::removeStaleTemporaries((m_dir / "missing").c_str(), files, 4));
}

long failingWrite(int, const void*, size_t)
{
    errno = EIO;
    return -1;
}

// A new file goes in whole or not at all, and never over anything at its
// path; a failing write leaves neither the file nor a temporary one.
TEST_F(FileAtomicTest, ANewFileIsWrittenWholeAndNeverOverAnother)
{
    struct Case {
        const char* what;
        const char* before;  // null: nothing at the path
        bool failing;
        int result;
        const char* after;  // null: nothing at the path
    };
    const Case cases[] = {
        {"a free name", nullptr, false, 1, "copy"},
        {"a name taken", "other", false, 0, "other"},
        {"a failing write", nullptr, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = m_dir / "1.gvf.damaged";
        fs::remove(target);
        if (c.before)
            writeFile(target, c.before);
        File::setWriteFunction(c.failing ? failingWrite : nullptr);
        LogCapture log;
        EXPECT_EQ(c.result, File::writeNew(target.c_str(), "copy", 4));
        File::setWriteFunction(nullptr);
        EXPECT_EQ(c.after != nullptr, fs::exists(target));
        if (c.after) {
            EXPECT_EQ(c.after, readFile(target));
        }
        EXPECT_TRUE(temporaryFilesOf(target).empty());
        EXPECT_EQ(c.result == 0, log.plain.find("File::writeNew()") != std::string::npos) << log.plain;
    }
}

TEST_F(FileAtomicTest, AWholeFileReadTellsMissingFromUnreadable)
{
    writeFile(m_dir / "save", "12345");
    writeFile(m_dir / "empty", "");
    fs::create_directories(m_dir / "folder");
    // A socket never opens: no file, and no missing one to write over.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (m_dir / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    ASSERT_EQ(0, ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ::close(sock);
    struct Case {
        const char* name;
        size_t maxSize;
        int result;
        const char* bytes;
    };
    const Case cases[] = {
        {"save", 5, 1, "12345"},
        {"empty", 5, 1, ""},
        {"missing", 5, 0, ""},
        {"save", 4, -1, ""},
        {"folder", 5, -1, ""},
        {"socket", 5, -1, ""},
        {"save/under", 5, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out = {'x'};
        EXPECT_EQ(c.result, File::readWholeFile((m_dir / c.name).c_str(), &out, c.maxSize)) << c.name;
        EXPECT_EQ(c.bytes, std::string(out.begin(), out.end())) << c.name;
    }
}

// Another user's file is there all the same: it reads as neither missing nor
// damaged, nothing is renamed over it or removes it, and it is told once.
TEST_F(FileAtomicTest, AFileThatCannotBeReadIsNeitherReplacedNorRemoved)
{
    const fs::path file = m_dir / "theirs";
    writeFile(file, "their bytes");
    fs::permissions(m_dir, fs::perms::all);
    // Its owner may write it but nobody reads it.
    fs::permissions(file, fs::perms::owner_write);
    struct stat before;
    ASSERT_EQ(0, ::stat(file.c_str(), &before));
    enum { READ = 1, ERRNO = 2, WRITTEN = 4, REMOVED = 8, UNTOLD = 16, TOLD_TWICE = 32 };
    const int failed = runAsNobody([&] {
        int failures = 0;
        std::vector<uint8_t> out;
        failures |= File::readWholeFile(file.c_str(), &out, 64) != File::WHOLE_UNREADABLE ? READ : 0;
        failures |= errno != EACCES ? ERRNO : 0;
        failures |= File::writeAtomically(file.c_str(), "mine", 4) != 0 ? WRITTEN : 0;
        failures |= ps_removeFile(file.c_str()) != 0 ? REMOVED : 0;
        int told = 0;
        for (const UnreadableFile& f : fileUnreadableFiles())
            told += f.path == file.string() && f.error == EACCES;
        failures |= told == 0 ? UNTOLD : told > 1 ? TOLD_TWICE : 0;
        return failures;
    });
    EXPECT_EQ(0, failed) << "1 read, 2 errno, 4 written over, 8 removed, 16 not told, 32 told twice";
    struct stat after;
    ASSERT_EQ(0, ::stat(file.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    fs::permissions(file, fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ("their bytes", readFile(file));
    EXPECT_TRUE(temporaryFilesOf(file).empty());
}

}  // namespace
