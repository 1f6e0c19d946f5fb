// A damaged file's notice is on disk from the moment it is added until the
// player saw it, and a start finds the notices earlier ones left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/filenotices.h"
#include "engine/platform/fileunreadable.h"
#include "tests/engine/platform/asnobody.h"
#include "tests/engine/platform/gvfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

class FileNoticesTest : public GvfTest {
protected:
    void SetUp() override
    {
        GvfTest::SetUp();
        // What other tests told with no file open is theirs.
        FileNotices::s_close();
    }

    void TearDown() override
    {
        FileNotices::s_close();
        File::setWriteFunction(nullptr);
        GvfTest::TearDown();
    }

    // The notices a start at the folder finds: paths, each marked when
    // kept by an earlier start.
    static std::vector<std::string> pending()
    {
        std::vector<std::string> out;
        for (const FileNotices::Pending& p : FileNotices::s_pending())
            out.push_back((p.earlier ? "earlier " : "") + p.notice.path);
        return out;
    }

    std::string notices() const { return pathOf("notices.gvf"); }
};

const FileNotice kList = {1, "/home/profiles.gvf", "/home/profiles.gvf.damaged", "", 2};
const FileNotice kBob = {5, "/home/profiles/2.gvf", "/home/profiles/2.gvf.damaged", "Bob \"B\" Ünal", 0};

TEST_F(FileNoticesTest, ANoticeIsOnDiskUntilThePlayerSawIt)
{
    FileNotices::s_open(notices().c_str());
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(1, FileNotices::s_add(kList));
    EXPECT_NE(std::string::npos, readFile(notices()).find("profiles.gvf.damaged")) << "kept before the add returns";
    EXPECT_EQ(1, FileNotices::s_add(kList));
    EXPECT_EQ(1u, FileNotices::s_pending().size()) << "a damage found again is one notice";
    EXPECT_EQ(1, FileNotices::s_add(kBob));
    EXPECT_EQ((std::vector<std::string> {kList.path, kBob.path}), pending());

    // The next start: both, as they were, from an earlier start.
    FileNotices::s_open(notices().c_str());
    EXPECT_EQ((std::vector<std::string> {"earlier " + kList.path, "earlier " + kBob.path}), pending());
    const std::vector<FileNotices::Pending> kept = FileNotices::s_pending();
    ASSERT_EQ(2u, kept.size());
    EXPECT_EQ(kBob.owner, kept[1].notice.owner);
    EXPECT_EQ(kBob.keptAs, kept[1].notice.keptAs);
    EXPECT_EQ(kBob.kind, kept[1].notice.kind);
    EXPECT_EQ(kList.found, kept[0].notice.found);

    FileNotices::s_shown(kept[0].id);
    FileNotices::s_open(notices().c_str());
    EXPECT_EQ((std::vector<std::string> {"earlier " + kBob.path}), pending());
    FileNotices::s_shown(FileNotices::s_pending()[0].id);
    EXPECT_TRUE(readFile(notices()).empty()) << "nothing left to tell, no file";
    FileNotices::s_open(notices().c_str());
    EXPECT_TRUE(pending().empty());
}

// The notices of a whole file, as the program writes them.
std::string wholeNotices()
{
    return "\xEF\xBB\xBFNotices = 1\r\n\r\nNotice\r\n{\r\n   Kind = 5\r\n   Path = \"profiles/2.gvf\"\r\n"
           "   KeptAs = \"profiles/2.gvf.damaged\"\r\n   Owner = \"Bob\"\r\n   Found = 0\r\n}\r\n";
}

// One bit of a byte flipped.
std::string flipped(std::string bytes, size_t at, int bit)
{
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
    return bytes;
}

// A damaged notices file is a damaged file like any other: kept aside and
// told, once, with what of it reads; the copies its lost notices named are
// told again when found beside their files.
TEST_F(FileNoticesTest, ADamagedNoticesFileIsKeptAsideAndTold)
{
    const std::string whole = wholeNotices();
    const std::string bob = pathOf("profiles/2.gvf");
    const struct {
        const char* name;
        std::string bytes;
        bool bobRead;  // the notice of Bob's file reads from what is left
    } cases[] = {
        {"cut at 20 bytes", whole.substr(0, 20), false},
        {"zero-filled", std::string(200, '\0'), false},
        {"a NUL in the middle",
            whole.substr(0, whole.find("Path") + 2) + std::string(1, '\0') + whole.substr(whole.find("Path") + 3),
            false},
        {"garbage", "\x91\x13qz}}{{\x07 = = \"\n\xff", false},
        {"the byte-order mark flipped", flipped(whole, 1, 3), true},
        {"the brace flipped", flipped(whole, whole.find('{'), 0), false},
        {"the path's name flipped", flipped(whole, whole.find("Path"), 1), false},
        {"a notice without its path", "Notice\n{\n   Kind = 1\n}\n", false},
        {"a whole notice, then a cut one", whole + "Notice\n{\n   Kind = 5\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(pathOf("profiles"));
        std::filesystem::remove(notices() + ".damaged");
        std::filesystem::create_directories(pathOf("profiles"));
        writeFile("profiles/2.gvf", "repaired");
        writeFile("profiles/2.gvf.damaged", "Bob's damaged file");
        writeFile("profiles/3.gvf.damaged", "a copy whose file is gone");
        writeFile("notices.gvf", c.bytes);

        FileNotices::s_open(notices().c_str());
        const std::vector<FileNotices::Pending> told = FileNotices::s_pending();
        ASSERT_EQ(3u, told.size()) << testing::PrintToString(pending());
        EXPECT_EQ(notices(), told[c.bobRead ? 1 : 0].notice.path);
        EXPECT_EQ(notices() + ".damaged", told[c.bobRead ? 1 : 0].notice.keptAs);
        EXPECT_EQ(c.bytes, readFile(notices() + ".damaged")) << "the damaged file is kept as it was";
        const FileNotice& copy = told[c.bobRead ? 0 : 1].notice;
        EXPECT_EQ(c.bobRead, told[0].earlier);
        // Bob's copy, and one whose file is gone, in the order they are found.
        const FileNotice& other = told[2].notice;
        const bool bobFirst = copy.path == bob;
        EXPECT_EQ(bob, (bobFirst ? copy : other).path);
        EXPECT_EQ(bob + ".damaged", (bobFirst ? copy : other).keptAs);
        EXPECT_EQ(pathOf("profiles/3.gvf.damaged"), (bobFirst ? other : copy).keptAs) << "told though its file is gone";

        // The next start tells the same, once, and warns of nothing.
        LogCapture log;
        FileNotices::s_open(notices().c_str());
        EXPECT_EQ((std::vector<std::string> {"earlier " + told[0].notice.path, "earlier " + told[1].notice.path,
                      "earlier " + told[2].notice.path}),
            pending());
        EXPECT_EQ(std::string::npos, log.plain.find("notices.gvf")) << "warned of again: " << log.plain;
        EXPECT_FALSE(std::filesystem::exists(notices() + ".damaged1")) << "kept twice";
    }
}

// Two notices as the program writes them: Bob's file, kept aside and
// repaired, and a saved game, kept aside and gone.
std::string twoNotices()
{
    return "\xEF\xBB\xBFNotices = 2\r\n\r\nNotice\r\n{\r\n   Kind = 5\r\n   Path = \"profiles/2.gvf\"\r\n"
           "   KeptAs = \"profiles/2.gvf.damaged\"\r\n   Owner = \"Bob\"\r\n   Found = 0\r\n}\r\n\r\n"
           "Notice\r\n{\r\n   Kind = 3\r\n   Path = \"savegames/a/2.sav\"\r\n"
           "   KeptAs = \"savegames/a/2.sav.damaged\"\r\n   Owner = \"\"\r\n   Found = 0\r\n}\r\n";
}

// The notices file cut anywhere or with any one bit flipped: each kept copy
// is told once at this start or the next (never "no copy could be kept"
// while it is there), and once seen, never again.
TEST_F(FileNoticesTest, EachCopyIsToldOnceWhereverTheNoticesFileIsDamaged)
{
    namespace fs = std::filesystem;
    const std::string whole = twoNotices();
    std::vector<std::pair<std::string, std::string>> cases;
    for (size_t cut = 0; cut < whole.size(); ++cut)
        cases.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut)});
    // A bit of each byte, a different one from byte to byte.
    for (size_t at = 0; at < whole.size(); ++at)
        cases.push_back({"bit " + std::to_string(at % 8) + " of byte " + std::to_string(at),
            flipped(whole, at, static_cast<int>(at % 8))});
    const std::string bob = pathOf("profiles/2.gvf"), save = pathOf("savegames/a/2.sav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        fs::remove_all(pathOf("profiles"));
        fs::remove_all(pathOf("savegames"));
        fs::remove(notices() + ".damaged");
        fs::create_directories(pathOf("profiles"));
        fs::create_directories(pathOf("savegames/a"));
        writeFile("profiles/2.gvf", "repaired");
        writeFile("profiles/2.gvf.damaged", "Bob's damaged file");
        writeFile("savegames/a/2.sav.damaged", "a damaged save");
        writeFile("notices.gvf", c.second);

        std::vector<std::string> copiesTold;
        for (int start = 0; start < 2; ++start) {
            FileNotices::s_open(notices().c_str());
            for (const FileNotices::Pending& p : FileNotices::s_pending()) {
                if (p.notice.path == notices())
                    continue;
                EXPECT_TRUE(p.notice.path == bob || p.notice.path == save) << p.notice.path;
                EXPECT_FALSE(p.notice.keptAs.empty()) << p.notice.path << ": told no copy was kept";
                copiesTold.push_back(p.notice.keptAs);
                FileNotices::s_shown(p.id);
            }
            for (const FileNotices::Pending& p : FileNotices::s_pending())
                FileNotices::s_shown(p.id);
        }
        std::sort(copiesTold.begin(), copiesTold.end());
        EXPECT_EQ((std::vector<std::string> {bob + ".damaged", save + ".damaged"}), copiesTold);
        FileNotices::s_open(notices().c_str());
        EXPECT_TRUE(pending().empty()) << testing::PrintToString(pending());
        EXPECT_FALSE(fs::exists(notices() + ".damaged1")) << "kept twice";
    }
}

// A notices file larger, or with more notices, than the game writes is not
// read whole (a 22 MB one held the start for minutes): it is kept aside and
// told as damaged, with what of it the strip can show.
TEST_F(FileNoticesTest, ANoticesFileTheGameNeverWritesIsNotReadWhole)
{
    const std::string one = "Notice\n{\n   Kind = 5\n   Path = \"profiles/9.gvf\"\n}\n";
    const struct {
        const char* name;
        size_t notices;
        size_t mostTold;
    } cases[] = {{"2 MB", (2u << 20) / one.size() + 1, 1}, {"300 notices", 300, 257}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(notices() + ".damaged");
        std::string bytes;
        for (size_t i = 0; i < c.notices; ++i)
            bytes += one;
        writeFile("notices.gvf", bytes);
        FileNotices::s_open(notices().c_str());
        const std::vector<FileNotices::Pending> told = FileNotices::s_pending();
        ASSERT_FALSE(told.empty());
        EXPECT_GE(c.mostTold, told.size());
        EXPECT_EQ(notices() + ".damaged", told.back().notice.keptAs);
        EXPECT_EQ(bytes.size(), std::filesystem::file_size(notices() + ".damaged"));
        const std::string kept = readFile(notices());
        size_t named = 0;
        for (size_t at = 0; (at = kept.find("profiles/9.gvf", at)) != std::string::npos; ++at)
            ++named;
        EXPECT_GE(c.mostTold - 1, named) << "what is kept is what was read";
    }
}

// What stays in a file's place at every start (a folder with something in
// it) is told once: remembered once seen, while it stays.
TEST_F(FileNoticesTest, WhatStaysInAFilesPlaceIsToldOnce)
{
    namespace fs = std::filesystem;
    const std::string list = pathOf("profiles.gvf");
    fs::create_directories(list + "/inside");
    const FileNotice folder = {8, list, "", "", 2};
    FileNotices::s_open(notices().c_str());
    EXPECT_EQ(1, FileNotices::s_add(folder));
    ASSERT_EQ(1u, FileNotices::s_pending().size());
    FileNotices::s_shown(FileNotices::s_pending()[0].id);

    // Found again after the open, and before it (a teller on another thread).
    for (const bool first : {false, true}) {
        FileNotices::s_close();
        if (first)
            FileNotices::s_add(folder);
        FileNotices::s_open(notices().c_str());
        EXPECT_EQ(1, FileNotices::s_add(folder));
        EXPECT_TRUE(pending().empty()) << "told again, found " << (first ? "before" : "after") << " the open";
    }
    // Gone, and back: told again, once.
    fs::remove_all(list);
    FileNotices::s_open(notices().c_str());
    EXPECT_FALSE(fs::exists(notices())) << "nothing left to remember";
    fs::create_directories(list + "/inside");
    EXPECT_EQ(1, FileNotices::s_add(folder));
    EXPECT_EQ((std::vector<std::string> {list}), pending());
}

// A copy found again is told once: when its file's own reader finds the
// damage again and keeps the same copy, that reader's notice replaces it.
TEST_F(FileNoticesTest, ACopyFoundAgainIsToldOnceThoughItsReaderFindsItToo)
{
    std::filesystem::create_directories(pathOf("profiles"));
    writeFile("profiles/2.gvf", "still damaged");
    writeFile("profiles/2.gvf.damaged", "still damaged");
    writeFile("notices.gvf", wholeNotices().substr(0, 20));
    FileNotices::s_open(notices().c_str());
    const std::string bob = pathOf("profiles/2.gvf");
    ASSERT_EQ((std::vector<std::string> {notices(), bob}), pending());

    EXPECT_EQ(1, FileNotices::s_add({5, bob, bob + ".damaged", "Bob", 0}));
    EXPECT_EQ(1, FileNotices::s_add({5, bob, bob + ".damaged1", "Bob", 0})) << "another copy: its own notice";
    const std::vector<FileNotices::Pending> told = FileNotices::s_pending();
    ASSERT_EQ((std::vector<std::string> {notices(), bob, bob}), pending());
    EXPECT_EQ(5, told[1].notice.kind);
    EXPECT_EQ("Bob", told[1].notice.owner);
    EXPECT_EQ(bob + ".damaged1", told[2].notice.keptAs);
    FileNotices::s_open(notices().c_str());
    EXPECT_EQ(3u, FileNotices::s_pending().size()) << "kept as told";
}

// Whatever is not a file in the notices' place: a pipe (which would hold the
// start for ever if opened as a file) and a link to nothing are kept aside
// and told; an empty folder goes; a folder with something in it is no
// damaged file: it is left as it is, told as a folder in the file's place,
// and nothing is written there.
TEST_F(FileNoticesTest, NotAFileInTheNoticesPlaceNeitherHangsNorLosesANotice)
{
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        bool keptAside;
        bool keeps;  // later notices are kept on disk
    } cases[] = {
        {"a pipe", [](const std::string& at) { ASSERT_EQ(0, mkfifo(at.c_str(), 0644)); }, true, true},
        {"a link to nothing", [](const std::string& at) { fs::create_symlink(at + ".gone", at); }, true, true},
        {"an empty folder", [](const std::string& at) { fs::create_directory(at); }, false, true},
        {"a folder with something in it", [](const std::string& at) { fs::create_directories(at + "/inside"); }, false,
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(notices());
        fs::remove(notices() + ".damaged");
        c.make(notices());
        FileNotices::s_open(notices().c_str());
        const std::vector<FileNotices::Pending> told = FileNotices::s_pending();
        const size_t own = c.keptAside ? 1 : 0;
        ASSERT_EQ(own, told.size()) << testing::PrintToString(pending());
        if (own) {
            EXPECT_EQ(notices(), told[0].notice.path);
            EXPECT_EQ(notices() + ".damaged", told[0].notice.keptAs);
        }
        EXPECT_EQ(c.keptAside, fs::exists(fs::symlink_status(notices() + ".damaged")));
        EXPECT_EQ(c.keeps ? 1 : 0, FileNotices::s_add(kList));
        EXPECT_EQ(c.keeps, fs::is_regular_file(fs::symlink_status(notices())));
        if (!c.keeps) {
            EXPECT_TRUE(fs::exists(notices() + "/inside")) << "the folder is someone's: left as it was";
            bool told = false;
            for (const UnreadableFile& f : fileUnreadableFiles())
                told |= f.path == notices() && f.error == EISDIR;
            EXPECT_TRUE(told);
        }
    }
}

long failingWrite(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}

// A notice that cannot be written is still told at this start, and its
// teller hears so; found again once the disk takes it, it is kept.
TEST_F(FileNoticesTest, ANoticeThatCannotBeWrittenIsStillToldAndItsTellerKnows)
{
    FileNotices::s_open(notices().c_str());
    File::setWriteFunction(failingWrite);
    LogCapture log;
    EXPECT_EQ(0, FileNotices::s_add(kBob));
    EXPECT_NE(std::string::npos, log.plain.find("could not be written")) << log.plain;
    EXPECT_EQ((std::vector<std::string> {kBob.path}), pending());
    EXPECT_TRUE(readFile(notices()).empty());
    EXPECT_EQ(0, FileNotices::s_add(kBob)) << "found again, still not kept";

    File::setWriteFunction(nullptr);
    EXPECT_EQ(1, FileNotices::s_add(kBob));
    EXPECT_EQ((std::vector<std::string> {kBob.path}), pending());
    FileNotices::s_open(notices().c_str());
    EXPECT_EQ((std::vector<std::string> {"earlier " + kBob.path}), pending());
}

// Paths are kept from the notices' folder down: moved with the folder, the
// notices name the files where they are now. Whole paths an earlier build
// kept are read as they are.
TEST_F(FileNoticesTest, NoticesFollowTheirFolderWhenItMoves)
{
    const std::string home = pathOf("home");
    std::filesystem::create_directory(home);
    const std::string path = home + "/profiles/2.gvf";
    FileNotices::s_open((home + "/notices.gvf").c_str());
    ASSERT_EQ(1, FileNotices::s_add({5, path, path + ".damaged", "Bob", 0}));
    EXPECT_EQ(std::string::npos, readFile(home + "/notices.gvf").find(home)) << readFile(home + "/notices.gvf");
    FileNotices::s_close();

    const std::string moved = pathOf("moved");
    std::filesystem::rename(home, moved);
    FileNotices::s_open((moved + "/notices.gvf").c_str());
    const std::vector<FileNotices::Pending> kept = FileNotices::s_pending();
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ(moved + "/profiles/2.gvf", kept[0].notice.path);
    EXPECT_EQ(moved + "/profiles/2.gvf.damaged", kept[0].notice.keptAs);

    writeFile("notices.gvf", "Notice\n{\n   Kind = 1\n   Path = \"/old/home/profiles.gvf\"\n   KeptAs = \"\"\n}\n");
    FileNotices::s_open(notices().c_str());
    EXPECT_EQ((std::vector<std::string> {"earlier /old/home/profiles.gvf"}), pending());
}

// A notice whose path has the documents folder's slash doubled names the
// same file when read back, never one from the root.
TEST_F(FileNoticesTest, ADoubledSlashKeepsThePathInItsFolder)
{
    const std::string home = pathOf("home");
    std::filesystem::create_directory(home);
    FileNotices::s_open((home + "/notices.gvf").c_str());
    ASSERT_EQ(1, FileNotices::s_add({5, home + "//profiles/2.gvf", home + "//profiles/2.gvf.damaged", "Bob", 0}));
    FileNotices::s_open((home + "//notices.gvf").c_str());
    ASSERT_EQ(1, FileNotices::s_add({1, home + "/profiles.gvf", home + "/profiles.gvf.damaged", "", 0}));
    FileNotices::s_open((home + "/notices.gvf").c_str());
    const std::vector<FileNotices::Pending> kept = FileNotices::s_pending();
    ASSERT_EQ(2u, kept.size());
    EXPECT_EQ(home + "/profiles/2.gvf", kept[0].notice.path);
    EXPECT_EQ(home + "/profiles/2.gvf.damaged", kept[0].notice.keptAs);
    EXPECT_EQ(home + "/profiles.gvf", kept[1].notice.path);
}

// Sets or clears the unchangeable mark; → whether the file system took it.
bool markUnchangeable(const std::string& path, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return done;
}

// A notices file that cannot be changed tells its notices at every start:
// the log says why once, not at every notice seen.
TEST_F(FileNoticesTest, AnUnchangeableNoticesFileSaysOnceWhyItTellsAgain)
{
    writeFile("notices.gvf", wholeNotices());
    if (!markUnchangeable(notices(), true))
        GTEST_SKIP() << "this file system keeps no unchangeable mark, or the mark is not ours to set";
    struct Unmark {
        std::string path;
        ~Unmark() { markUnchangeable(path, false); }
    } unmark {notices()};
    for (int start = 0; start < 2; ++start) {
        LogCapture log;
        FileNotices::s_open(notices().c_str());
        ASSERT_EQ(1u, FileNotices::s_pending().size());
        FileNotices::s_shown(FileNotices::s_pending()[0].id);
        EXPECT_EQ(0, FileNotices::s_add(kBob));
        FileNotices::s_shown(FileNotices::s_pending()[0].id);
        size_t said = 0;
        for (size_t at = 0; (at = log.plain.find("notices.gvf\" cannot be changed", at)) != std::string::npos; ++at)
            ++said;
        EXPECT_EQ(1u, said) << log.plain;
        EXPECT_EQ(std::string::npos, log.plain.find("could not be removed")) << log.plain;
        EXPECT_EQ(std::string::npos, log.plain.find("could not be written")) << log.plain;
    }
    EXPECT_EQ(wholeNotices(), readFile(notices()));
}

// Another user's notices file is neither damaged nor written over: it is
// told as one that cannot be read, and a later notice is told from memory.
TEST_F(FileNoticesTest, ANoticesFileThatCannotBeReadIsLeftAsItIs)
{
    writeFile("notices.gvf", wholeNotices());
    std::filesystem::permissions(m_dir, std::filesystem::perms::all);
    std::filesystem::permissions(notices(), std::filesystem::perms::owner_write);
    enum { TOLD_DAMAGED = 1, UNTOLD = 2, KEPT_ON_DISK = 4 };
    const int failed = runAsNobody([&] {
        FileNotices::s_open(notices().c_str());
        int failures = 0;
        for (const FileNotices::Pending& p : FileNotices::s_pending())
            failures |= p.notice.path == notices() ? TOLD_DAMAGED : 0;
        bool told = false;
        for (const UnreadableFile& f : fileUnreadableFiles())
            told = told || (f.path == notices() && f.error == EACCES);
        failures |= told ? 0 : UNTOLD;
        failures |= FileNotices::s_add(kBob) != 0 ? KEPT_ON_DISK : 0;
        return failures;
    });
    EXPECT_EQ(0, failed) << "1 told damaged, 2 not told, 4 a notice written over it";
    std::filesystem::permissions(notices(), std::filesystem::perms::owner_read, std::filesystem::perm_options::add);
    EXPECT_EQ(wholeNotices(), readFile(notices()));
    EXPECT_FALSE(std::filesystem::exists(notices() + ".damaged"));
}

// A notice told before the notices file is open (a teller on another thread
// came first) is kept once it is, when it is of a file in its folder.
TEST_F(FileNoticesTest, ANoticeToldBeforeTheOpenIsKept)
{
    const FileNotice early = {0, pathOf("gamecenter.txt"), pathOf("gamecenter.txt.damaged"), "", 0};
    EXPECT_EQ(1, FileNotices::s_add(early));
    EXPECT_EQ(1, FileNotices::s_add(kBob)) << "of another folder";
    FileNotices::s_open(notices().c_str());
    EXPECT_EQ((std::vector<std::string> {early.path}), pending());
    FileNotices::s_open(notices().c_str());
    EXPECT_EQ((std::vector<std::string> {"earlier " + early.path}), pending());
}

}  // namespace
