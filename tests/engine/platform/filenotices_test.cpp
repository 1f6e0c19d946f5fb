// A damaged file's notice is on disk from the moment it is added until the
// player saw it, and a start finds the notices earlier ones left.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/filenotices.h"
#include "tests/engine/platform/gvfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

class FileNoticesTest : public GvfTest {
protected:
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

// A damaged notices file is told of once: it keeps the notices that read
// and no more, or goes when none did, so the next start finds it whole.
TEST_F(FileNoticesTest, ADamagedNoticesFileIsMendedAtTheStartThatFindsIt)
{
    const std::string whole = "Notice\n{\n   Kind = 1\n   Path = \"/home/profiles.gvf\"\n}\n";
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> kept;
    } cases[] = {
        {"cut inside the first group", "\xEF\xBB\xBFNotice\r\n", {}},
        {"zero-filled", std::string(200, '\0'), {}},
        {"a notice without its path", "Notice\n{\n   Kind = 1\n}\n", {}},
        {"a whole notice, then a cut one", whole + "Notice\n{\n   Kind = 5\n", {"earlier /home/profiles.gvf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("notices.gvf", c.bytes);
        FileNotices::s_open(notices().c_str());
        EXPECT_EQ(c.kept, pending());
        LogCapture log;
        FileNotices::s_open(notices().c_str());
        EXPECT_EQ(c.kept, pending());
        EXPECT_EQ(std::string::npos, log.plain.find("notices.gvf")) << "warned of again: " << log.plain;
        if (c.kept.empty()) {
            EXPECT_FALSE(std::filesystem::exists(notices())) << "nothing to tell, yet the file stays";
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

// A folder in the notices' place: nothing can be kept there.
TEST_F(FileNoticesTest, AFolderInTheNoticesPlaceKeepsNoNotice)
{
    std::filesystem::create_directories(notices() + "/inside");
    FileNotices::s_open(notices().c_str());
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(0, FileNotices::s_add(kList));
    EXPECT_EQ((std::vector<std::string> {kList.path}), pending());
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

    writeFile("notices.gvf", "Notice\n{\n   Kind = 1\n   Path = \"/old/home/profiles.gvf\"\n}\n");
    FileNotices::s_open(notices().c_str());
    EXPECT_EQ((std::vector<std::string> {"earlier /old/home/profiles.gvf"}), pending());
}

}  // namespace
