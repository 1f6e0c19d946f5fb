/*
 * Runs the platform layer's start-up calls against real folders and checks what they return, log
 * and leave on disk. The fixture points ZARVO2_HOME, TMPDIR and the bundle path into a temporary
 * folder; ps_initPlatform then reads them and makes the bundle the working folder. That state
 * belongs to the whole process, so TearDown undoes it. Tests that need an Application initialize
 * the platform first, then the application, and only then call the function under test. Threads
 * and screen sizes are tested without the fixture.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/platform/application.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/localeinfo.h"
#include "engine/platform/log.h"
#include "engine/platform/stringtable.h"
#include "engine/platform/thread.h"
#include "platform/app/bundle.h"
#include "tests/engine/platform/archivefixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

std::string currentFolder()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof(buffer)) ? std::string(buffer) : std::string();
}

// A bundle folder with an info file, and documents and temporary folders
// that do not exist yet.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before a test can call ps_initPlatform, which changes the working folder; read
        // later, it would name the bundle and TearDown could not return.
        m_previous = currentFolder();
        setenv("ZARVO2_HOME", (m_dir / "home").c_str(), 1);
        setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
        pa::Bundle::overridePath(m_dir / "bundle");
        std::filesystem::create_directories(m_dir / "bundle");
    }
    void TearDown() override
    {
        pa::Bundle::overridePath("");
        unsetenv("ZARVO2_HOME");
        unsetenv("TMPDIR");
        // The working folder outlives the fixture: without this, later tests would run inside this
        // test's bundle. If currentFolder failed, m_previous is empty, chdir fails too and the
        // test reports it.
        EXPECT_EQ(0, chdir(m_previous.c_str()));
    }
    bool writeBundle(const std::string& name, const std::string& text) const
    {
        return writeBytes(m_dir / ("bundle/" + name), textBytes(text));
    }
    const TempDir& dir() const { return m_dir; }
    // Folders as at start-up: the preferences go to this test's home.
    void startPlatform() const { ASSERT_EQ(1, ps_initPlatform()); }

private:
    TempDir m_dir;
    std::string m_previous;
};

TEST_F(StartupTest, InitPlatformTakesBundleValuesAndMakesTheFolders)
{
    // CFBundleIdentifier is a number without quotes, so the lookup below must return 0 although
    // the key is there.
    ASSERT_TRUE(writeBundle("info.gvf",
        "CFBundleDisplayName = \"Zarvo 2\"\r\nCFBundleVersion = \"9.8.7\"\r\n"
        "QZ3_iTunesProductNumber = \"123456\"\r\nCFBundleIdentifier = 5\r\n"));
    ps_setAppTitle("Zarvo 2");
    ASSERT_EQ(1, ps_initPlatform());

    EXPECT_EQ(dir().path() + "/bundle", currentFolder()) << "the bundle is the working folder";
    EXPECT_STREQ("9.8.7", ps_getVersion());
    EXPECT_STREQ("Zarvo 2 9.8.7", ps_getAppTitle());
    EXPECT_STREQ("123456", ps_getStoreProductNumber());
    char value[16];
    EXPECT_EQ(0, ps_getBundleValue("CFBundleIdentifier", value, sizeof(value))) << "only texts are values";
    EXPECT_EQ(0, ps_getBundleValue("QZ3_Marketing_Marquee_Secret", value, sizeof(value)));

    // The three getters below share one folder, and each path ends in a slash so that a file name
    // can be appended directly, as with game.html.
    const std::string documents = dir().path() + "/home/";
    EXPECT_STREQ(documents.c_str(), ps_getDocumentsFolder());
    EXPECT_STREQ(documents.c_str(), ps_getUserDataFolder());
    EXPECT_STREQ(documents.c_str(), ps_getCommonAppDataFolder());
    EXPECT_STREQ((dir().path() + "/tmp/").c_str(), ps_getCacheFolder());
    EXPECT_TRUE(std::ifstream(documents + "game.html").good()) << "the HTML log lives with the documents";
}

// The documents folder is held while the program runs: a second copy of
// the game is refused with the reason and opens no log there, a folder that
// is a file is named as such, and the folder is free again once let go.
TEST_F(StartupTest, TheDocumentsFolderIsHeldByOneCopyAndMustBeAFolder)
{
    const std::string home = dir().path() + "/home";
    std::filesystem::create_directories(home);
    // Another copy of the game: a lock of its own on the folder.
    const int other = open(home.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    // flock binds a lock to the open file description, not to the process, so this descriptor can
    // stand for another copy although it lives in the same process. LOCK_NB makes a conflict fail
    // at once instead of waiting.
    ASSERT_EQ(0, flock(other, LOCK_EX | LOCK_NB));
    {
        LogCapture log;
        EXPECT_EQ(0, ps_initPlatform());
        EXPECT_STREQ((home + "/").c_str(), ps_getDocumentsFolder()) << "the folders are set all the same";
        const std::string problem = ps_getStartProblem();
        EXPECT_NE(
            std::string::npos, problem.find("The game is already running with the documents folder \"" + home + "\""))
            << problem;
        EXPECT_NE(std::string::npos, log.plain.find(problem));
        EXPECT_FALSE(std::filesystem::exists(home + "/game.html")) << "the other copy's log is left alone";
    }
    // This is the only descriptor of that lock, so closing it frees the folder for the next
    // ps_initPlatform.
    close(other);
    ASSERT_EQ(1, ps_initPlatform());
    EXPECT_STREQ("", ps_getStartProblem());
    EXPECT_TRUE(std::filesystem::exists(home + "/game.html"));
    ASSERT_EQ(1, ps_initPlatform()) << "holding it already is no conflict";
    // A fresh open has a description of its own, so its lock attempt fails exactly while the
    // platform's lock stands. This shows that the repeated start above did not drop it.
    const int again = open(home.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_NE(0, flock(again, LOCK_EX | LOCK_NB)) << "while this process holds it";
    close(again);

    const struct {
        const char* what;
        std::string home;
        // Follows the path in the message, so it begins with the quotation mark that closes the
        // path.
        const char* told;
    } cases[] = {
        {"a file", dir().path() + "/file", "\" is not a folder: something else has that name."},
        {"inside a file", dir().path() + "/file/sub", "\" cannot be made: Not a directory."},
    };
    ASSERT_TRUE(writeBytes(dir() / "file", textBytes("not a folder")));
    for (const auto& c : cases) {
        setenv("ZARVO2_HOME", c.home.c_str(), 1);
        LogCapture log;
        EXPECT_EQ(0, ps_initPlatform()) << c.what;
        const std::string problem = ps_getStartProblem();
        EXPECT_NE(std::string::npos, problem.find("The documents folder \"" + c.home + c.told)) << problem;
        // Told what it is, not taken for a folder that cannot be read.
        EXPECT_EQ(std::string::npos, log.plain.find("cannot be read")) << c.what << "\n" << log.plain;
    }
    setenv("ZARVO2_HOME", home.c_str(), 1);
    EXPECT_EQ(1, ps_initPlatform());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir() / "file")) << "the file is left as it was";
}

TEST_F(StartupTest, BundleValuesFollowTheBundleFolder)
{
    char value[260];
    EXPECT_EQ(0, ps_getBundleValue("CFBundleVersion", value, sizeof(value))) << "no info file";
    EXPECT_STREQ("", ps_getStoreProductNumber());
    ASSERT_TRUE(writeBytes(dir() / "other/info.gvf", textBytes("CFBundleVersion = \"1.2\"\r\n")));
    // The lookup must follow the new folder without another ps_initPlatform; an answer remembered
    // from the first folder, which had no info file, would fail here.
    pa::Bundle::overridePath(dir() / "other");
    ASSERT_EQ(1, ps_getBundleValue("CFBundleVersion", value, sizeof(value)));
    EXPECT_STREQ("1.2", value);
    // The size counts the terminating zero: 3 bytes hold two characters of "1.2", and a cut value
    // still returns 1.
    ASSERT_EQ(1, ps_getBundleValue("CFBundleVersion", value, 3));
    EXPECT_STREQ("1.", value) << "cut to the buffer";
}

// One language setup: what the locale folder holds.
struct LanguageCase {
    const char* what;
    const char* lang;
    bool frenchArchive;
    bool frenchFolder;
    bool englishArchive;
    // Expected return of ps_loadLanguage. When it is 0, the test does not compare the language
    // index below.
    int result;
    const char* play;  // the translation of "PLAY"
    int language;  // index of the number format
};

// Writes one text as a whole archive holding "strings.gvf".
bool writeStringsArchive(const std::string& path, const std::string& text)
{
    std::vector<ArchiveItem> items(1);
    items[0].path = "strings.gvf";
    items[0].data = textBytes(text);
    items[0].pack = true;
    return writeBytes(path, buildArchive(items));
}

void buildLocale(const std::string& bundle, const LanguageCase& c)
{
    // Each line reads as "not wanted, or written": a file the case leaves out counts as success,
    // and the first failed write skips the rest.
    const bool written =
        (!c.frenchArchive || writeStringsArchive(bundle + "/locale/french.qzz", "String \"PLAY\" \"Jouer\"\r\n")) &&
        (!c.frenchFolder ||
            writeBytes(bundle + "/locale/french/strings.gvf", textBytes("String \"PLAY\" \"Jouer (dossier)\"\r\n"))) &&
        (!c.englishArchive || writeStringsArchive(bundle + "/locale/english.qzz", "String \"PLAY\" \"Play\"\r\n"));
    // A fatal assertion returns only from this helper; the calling test goes on with its next
    // statement.
    ASSERT_TRUE(written) << c.what;
}

using PlatformLanguageLoadTest = StartupTest;

TEST_F(PlatformLanguageLoadTest, ArchiveThenFolderThenEnglish)
{
    // The rows take away one source at a time: the archive wins over the folder, the folder over
    // English, and English serves when there is no French. With nothing to load, translate gives
    // back the key "PLAY" itself.
    const LanguageCase cases[] = {
        {"french archive", "fr_FR.UTF-8", true, true, true, 1, "Jouer", 1},
        {"french folder", "fr_FR.UTF-8", false, true, true, 1, "Jouer (dossier)", 1},
        {"no french at all", "fr_FR.UTF-8", false, false, true, 1, "Play", 0},
        {"english preferred", "en_GB", true, false, true, 1, "Play", 0},
        {"nothing to load", "fr_FR", false, false, false, 0, "PLAY", 0},
    };
    int run = 0;
    for (const LanguageCase& c : cases) {
        // A new folder for each case, so that files written for an earlier one cannot be found.
        const std::string bundle = dir() / ("bundle" + std::to_string(++run));
        std::filesystem::create_directories(bundle);
        buildLocale(bundle, c);
        pa::Bundle::overridePath(bundle);
        startPlatform();
        setenv("LANGUAGE", c.lang, 1);
        // No case expects 5, so an index of 0 or 1 after the load cannot be a leftover from
        // before.
        localeSetLanguage(5);
        {
            Application application;
            ASSERT_NE(0, application.initialize()) << c.what;
            // Attached after initialize, so the search for the archive's line below does not see
            // what initialize logged.
            LogCapture capture;
            EXPECT_EQ(c.result, ps_loadLanguage()) << c.what;
            Application::stringTable()->setWarnings(false);
            const uint32_t* play = Application::stringTable()->translate("PLAY");
            std::string text;
            // The translation is a zero-terminated run of 32-bit characters. Those from 0x80 up
            // become a question mark, which is enough for the ASCII texts expected here.
            for (; *play; ++play)
                text += *play < 0x80 ? static_cast<char>(*play) : '?';
            EXPECT_EQ(c.play, text) << c.what;
            if (c.result) {
                EXPECT_EQ(c.language, localeLanguage()) << c.what;
            }
            // Loading the French archive leaves this line in the log. In the "english preferred"
            // case the archive exists, yet the line must be missing: a language that was not asked
            // for is not opened.
            const bool logged = capture.plain.find("File::loadArchive( locale/french.qzz )") != std::string::npos;
            EXPECT_EQ(c.frenchArchive && std::string(c.lang).compare(0, 2, "fr") == 0, logged) << c.what;
        }
        unsetenv("LANGUAGE");
    }
    localeSetLanguage(0);
}

class CountingApplication : public Application {
public:
    int startup() override { return startResult; }
    int update() override { return updateResult; }
    int terminate() override { return ++terminated; }
    int startResult = 1;
    int updateResult = 1;
    int terminated = 0;
};

using PlatformApplicationTest = StartupTest;

TEST_F(PlatformApplicationTest, TickCollectsDocumentsOnlyAfterAGoodUpdate)
{
    startPlatform();
    CountingApplication application;
    ASSERT_NE(0, application.initialize());
    // An update of 0 ends the application: the tick returns 1 and leaves the documents alone. An
    // update of 1 makes the tick return 0 and drop documents that nobody holds.
    const struct {
        int update;
        int ended;
        bool collected;
    } cases[] = {{0, 1, false}, {1, 0, true}};
    for (const auto& c : cases) {
        {
            // A document that exists only in the cache, held by nobody.
            GVFileIter writer("mark.gvf", GVFileIter::WRITE);
            // The enclosing block matters: it destroys the writer before the tick, so that the
            // document is no longer held.
            ASSERT_EQ(GVFileIter::WRITE, writer.beginGroup("Mark"));
        }
        application.updateResult = c.update;
        EXPECT_EQ(c.ended, ps_tickApplication(&application)) << "update " << c.update;
        // The document has no file to be read back from, so beginGroup returns 0 here once the
        // cached copy is gone.
        GVFileIter reader("mark.gvf", GVFileIter::READ);
        EXPECT_EQ(c.collected, reader.beginGroup("Mark") == 0) << "update " << c.update;
    }
}

TEST_F(PlatformApplicationTest, StartLogsTheFoldersAndEndSavesAndTerminates)
{
    startPlatform();
    CountingApplication application;
    ASSERT_NE(0, application.initialize());
    LogCapture capture;
    logSetThreadName("T");
    application.startResult = 0;
    EXPECT_EQ(0, ps_startApplication(&application));
    EXPECT_TRUE(capture.lines().empty()) << "a failed start logs nothing";
    application.startResult = 1;
    EXPECT_EQ(1, ps_startApplication(&application));
    ps_endApplication(&application);
    // Reset before the assertions, because a failed ASSERT_EQ returns at once and would leave the
    // name on this thread.
    logSetThreadName(nullptr);
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(10u, lines.size());
    EXPECT_EQ("[ T ] Output Folders:", lines[0]);
    EXPECT_EQ(0u, lines[1].find("[ T ]    Cache:            \"")) << lines[1];
    EXPECT_EQ(0u, lines[2].find("[ T ]    Common App. Data: \"")) << lines[2];
    EXPECT_EQ(0u, lines[3].find("[ T ]    User Data:        \"")) << lines[3];
    EXPECT_EQ("[ T ]                Beginning Application Loop", lines[5]);
    EXPECT_EQ(lines[4], lines[6]);
    EXPECT_EQ("[ T ]                  Ending Application Loop", lines[8]);
    EXPECT_EQ(1, application.terminated);
    EXPECT_TRUE(std::ifstream(dir() / "home/game.prefs.gvf").good()) << "the preferences were saved";
}

TEST(PlatformThreadTest, EntryRunsTheCallbackAndClearsRunning)
{
    int value = 0;
    // Raises value from 0 to 1 and returns 1 + 40 = 41, so the side effect and the stored result
    // are checked separately. The thread works on the address of value, which must outlive it.
    Thread thread([](void* user) { return ++*static_cast<int*>(user) + 40; }, &value);
    ASSERT_EQ(1, thread.start());
    // The result is read only after the running state has cleared, when the callback has returned.
    while (thread.isRunning())
        ps_sleepMilliseconds(1);
    EXPECT_EQ(1, value);
    EXPECT_EQ(41, thread.result());
    EXPECT_EQ(0, thread.start()) << "a thread object runs once";
}

TEST(PlatformScreenTest, DeviceOptionsDecideTheScreen)
{
    // Retina doubles both sides: 768 by 1024 becomes 1536 by 2048, and 320 by 480 becomes 640 by
    // 960.
    const struct {
        bool phone;
        bool retina;
        int width;
        int height;
    } cases[] = {{false, false, 768, 1024}, {false, true, 1536, 2048}, {true, false, 320, 480}, {true, true, 640, 960}};
    EXPECT_TRUE(ps_isPad()) << "a tablet by default";
    for (const auto& c : cases) {
        ps_setDevice(c.phone, c.retina);
        int w = 0;
        int h = 0;
        ps_getScreenSize(&w, &h);
        EXPECT_EQ(c.width, w);
        EXPECT_EQ(c.height, h);
        EXPECT_EQ(c.phone, ps_isPhone());
        EXPECT_EQ(!c.phone, ps_isPad());
        EXPECT_EQ(c.retina, ps_isRetina());
    }
    // The device setting stays after the test, so it goes back to the tablet that the first
    // expectation counts on.
    ps_setDevice(false, false);
}

}  // namespace
