/*
 * Exercises the platform's file calls, number grouping and URL opening on a real file system.
 * PlatformFilesTest gives its tests an empty current folder, so relative names can be compared
 * with the absolute paths below folder(). The file calls answer 1 for success and 0 for refusal,
 * and the tests check the disk as well as the answer where a wrong one would do damage.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/platform/ios/ios_platform.h"
#include "platform/app/urlopener.h"
#include "tests/engine/platform/archivefixture.h"

namespace {

// A missing path counts as no folder, so this serves for checking removal too.
bool isFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The assertion leaves only this helper, not the test that called it.
void makeFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
}

// Runs in a fresh current folder.
class PlatformFilesTest : public ::testing::Test {
protected:
    const std::string& folder() const { return m_dir.path(); }

private:
    // Must stay declared before m_inFolder, which is built from its path; being destroyed in
    // reverse order, m_inFolder goes first.
    TempDir m_dir;
    InFolder m_inFolder {m_dir.path()};
};

TEST_F(PlatformFilesTest, CreateDirectoryMakesEveryLevelAndChecksTheResult)
{
    EXPECT_EQ(1, ps_createDirectory("a/b/c"));
    EXPECT_TRUE(isFolder(folder() + "/a/b/c"));
    EXPECT_EQ(1, ps_createDirectory("a/b/c")) << "an existing folder is success";
    EXPECT_EQ(1, ps_createDirectory((folder() + "/x/y/").c_str())) << "absolute, with a trailing slash";
    EXPECT_TRUE(isFolder(folder() + "/x/y"));
    EXPECT_EQ(1, ps_createDirectory("w\\v")) << "backslashes separate too";
    EXPECT_TRUE(isFolder(folder() + "/w/v"));

    makeFile("file");
    EXPECT_EQ(0, ps_createDirectory("file")) << "a file of that name is no folder";
    EXPECT_EQ(0, ps_createDirectory("file/inner")) << "a file in the way of a parent";
    EXPECT_EQ(0, ps_createDirectory(""));
    EXPECT_EQ(0, ps_createDirectory(nullptr));
    EXPECT_EQ(0, ps_createDirectory("/proc/zarvo2-cannot-be-here")) << "a folder that cannot be made";
}

TEST_F(PlatformFilesTest, AbsolutePathsStartAtTheCurrentFolder)
{
    const std::string here = folder() + "/";
    const struct {
        std::string given;
        std::string absolute;
    } cases[] = {
        {"data/x.gvf", here + "data/x.gvf"},
        {"/etc/passwd", "/etc/passwd"},
        {"sub\\file", here + "sub/file"},
        {here + "kept", here + "kept"},
        {"", here},
    };
    for (const auto& c : cases) {
        char out[260];
        // Filled with a non-zero byte, so a byte the call never wrote cannot pass for a cleared
        // one.
        std::memset(out, 'z', sizeof(out));
        ps_getAbsolutePath(c.given.c_str(), out);
        EXPECT_EQ(c.absolute, out) << c.given;
        // For "/etc/passwd", 11 characters long, the terminator is at index 11 and the byte
        // checked here at index 12.
        EXPECT_EQ(0, out[c.absolute.size() + 1]) << "the byte after the terminator is cleared too";
    }
}

TEST_F(PlatformFilesTest, RemoveFileAndDirectory)
{
    makeFile("f");
    ASSERT_EQ(1, ps_createDirectory("d"));
    EXPECT_EQ(1, ps_removeFile("f"));
    // A second removal finds nothing and must say so rather than report success.
    EXPECT_EQ(0, ps_removeFile("f"));
    EXPECT_EQ(1, ps_removeDirectory("d"));
    EXPECT_EQ(0, ps_removeDirectory("d"));
    EXPECT_FALSE(isFolder(folder() + "/d"));
}

TEST_F(PlatformFilesTest, PathsTooLongToNameAreRefused)
{
    // A file whose absolute path is exactly what a longer path would be cut to.
    const std::string here = folder() + "/";
    // Keeps the unsigned subtraction below from wrapping and leaves at least 60 characters for the
    // name.
    ASSERT_LT(here.size(), 200u);
    // With a folder part of 20 characters the name gets 239, and the absolute path is 259 long.
    const std::string name(259 - here.size(), 'f');
    makeFile(name);
    const std::string longer = name + "-of-another-file";
    // The first 259 characters of this path name the existing file, so a call that cut the path
    // instead of refusing it would delete that file.
    EXPECT_EQ(0, ps_removeFile(longer.c_str()));
    EXPECT_EQ(0, ps_removeDirectory(longer.c_str()));
    EXPECT_EQ(0, ps_createDirectory((name.substr(0, 200) + "/" + std::string(100, 'd')).c_str()));
    EXPECT_FALSE(isFolder(here + name.substr(0, 200))) << "no part of a cut path is made";
    FILE* kept = std::fopen(name.c_str(), "r");
    EXPECT_NE(nullptr, kept) << "the file the cut path named is still there";
    if (kept)
        std::fclose(kept);
}

TEST(PlatformFormatTest, ThousandsAreGroupedWithTheSignInFront)
{
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {
        {999, "999"},
        {1000, "1,000"},
        {1000000, "1,000,000"},
        {1000000000, "1,000,000,000"},
        {1234567, "1,234,567"},
        {-1234, "-1,234"},
        {-999, "-999"},
        {-1000000, "-1,000,000"},
        {1000000000000LL, "1,000,000,000,000"},
        {0, "0"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        EXPECT_STREQ(c.text, ps_formatThousands(c.value, buffer, sizeof(buffer))) << c.value;
    }
    // Room for three characters and the terminator: "1,000" is cut to "1,0".
    char small[4];
    EXPECT_STREQ("1,0", ps_formatThousands(1000, small, sizeof(small)));
}

TEST(PlatformUrlTest, UrlsArePercentEscapedBeforeOpening)
{
    std::vector<std::string> opened;
    // The handler collects the URLs by reference, so it is taken out again before the list goes
    // out of scope. Delimiters such as ? & = # stay as they are, and the two bytes of the accented
    // letter are escaped one by one.
    pa::UrlOpener::setHandler([&](const std::string& url) { opened.push_back(url); });
    ps_openURL("http://127.0.0.1/a b?q=\"x\"&r=1#top");
    ps_openURL("http://127.0.0.1/caf\xC3\xA9");
    pa::UrlOpener::setHandler(nullptr);
    EXPECT_EQ(
        (std::vector<std::string> {"http://127.0.0.1/a%20b?q=%22x%22&r=1#top", "http://127.0.0.1/caf%C3%A9"}), opened);
}

}  // namespace
