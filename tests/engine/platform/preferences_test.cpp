/*
 * Runs Preferences against real settings files and checks what arrives in the sections, on disk,
 * in the log and in the report. A section object links itself in when it is built, so tests create
 * their sections before they call openAndLoad(), and load and save then go through serialize() of
 * the linked ones. Preferences is shared static state and gvFileFactory caches documents, so a
 * test that plays a new start closes the preferences first and collects the cache after that. Some
 * tests swap the function File writes with and must put it back before their first assertion that
 * can return. Bare file names and world.path() lead to the same folder.
 */
#include "engine/platform/preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/platform/filenotices.h"
#include "engine/platform/fileunreadable.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/prefssection.h"
#include "tests/engine/platform/asnobody.h"
#include "tests/engine/platform/gvffixture.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/platform/temporaryfiles.h"

namespace {

class GraphicsPrefs : public PrefsSection {
public:
    GraphicsPrefs() : PrefsSection("Graphics") { }
    // One function serves both directions. Depending on the cursor's mode a value call fills the
    // member from the file, sets it to the default given last, or writes it out.
    int serialize(GVFileIter* cursor) override
    {
        lastMode = cursor->mode();
        cursor->valueInt32("Width", &width, 1024);
        cursor->valueBool("Fullscreen", &fullscreen, true);
        // A result of 0 makes the whole load or save fail, which the test with the stopping
        // section uses.
        return stop ? 0 : 1;
    }
    // The starting values differ from the defaults of 1024 and true, so a test can tell a section
    // that was given its defaults from one that was not touched.
    int32_t width = 0;
    bool fullscreen = false;
    int lastMode = 0;
    bool stop = false;
};

class SoundPrefs : public PrefsSection {
public:
    SoundPrefs() : PrefsSection("Sound") { }
    int serialize(GVFileIter* cursor) override
    {
        cursor->valueBool("Enable", &enable, true);
        return 1;
    }
    bool enable = false;
};

class VolumePrefs : public PrefsSection {
public:
    VolumePrefs() : PrefsSection("Audio") { }
    int serialize(GVFileIter* cursor) override
    {
        // Both values are floats with different defaults, so a damaged one and an intact one can
        // be told apart after the same load.
        cursor->valueFloat("EffectsVolume", &effects, 0.7f);
        cursor->valueFloat("MusicVolume", &music, 0.8f);
        return 1;
    }
    float effects = 0;
    float music = 0;
};

// Counts destroyed ClientPrefs, the only way to see that Preferences::close() deleted them. It
// runs on between tests, so a test sets it to 0 first.
int s_clientDeletes = 0;

class ClientPrefs : public PrefsSection {
public:
    // These sections have no fixed name and get their group from load(name). Preferences::close()
    // deletes them, so they have to be created with memNew and not on the stack.
    ~ClientPrefs() override { ++s_clientDeletes; }
    int serialize(GVFileIter* cursor) override
    {
        cursor->valueInt32("Volume", &volume, 5);
        return 1;
    }
    int32_t volume = 0;
};

// Returns an empty string for a missing file as well as for an empty one; typeAt() tells the two
// apart.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The type of whatever is at the path, without following a link; 0 when nothing is.
mode_t typeAt(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class PreferencesTest : public ::testing::Test {
protected:
    // Runs after the sections local to the test are gone and before world is destroyed, and it
    // also runs when an assertion ended the test early.
    void TearDown() override { Preferences::close(); }

    // Gives 1 only when both steps succeed; load() is not tried on a file that failed to open. The
    // load is not forced, so a document already loaded would be kept.
    int openAndLoad() { return Preferences::open(world.path("game.prefs.gvf").c_str(), 0) && Preferences::load(0); }

    GvfWorld world;
};

TEST_F(PreferencesTest, FirstRunCreatesTheFileAndSavesEverySection)
{
    GraphicsPrefs graphics;
    SoundPrefs sound;
    ASSERT_EQ(1, openAndLoad());
    const std::string path = world.path("game.prefs.gvf");
    // Position 0 means the mark stands at the very start; a file without it gives npos and fails.
    EXPECT_EQ(0u, readText(path).find("\xEF\xBB\xBF")) << "created with the byte-order mark";
    EXPECT_EQ(1024, graphics.width);
    EXPECT_TRUE(sound.enable);
    EXPECT_EQ(GVFileIter::DEFAULTS, graphics.lastMode) << "a missing group gives defaults";

    graphics.width = 800;
    sound.enable = false;
    ASSERT_EQ(1, Preferences::save());
    Preferences::close();
    // As in a new run: the cache no longer holds the document.
    gvFileFactory::instance()->garbageCollect(1);

    // The new pair starts with width 0, so 800 can come only from the saved file.
    GraphicsPrefs graphicsAgain;
    SoundPrefs soundAgain;
    ASSERT_EQ(1, openAndLoad());
    EXPECT_EQ(800, graphicsAgain.width);
    EXPECT_FALSE(soundAgain.enable);
    EXPECT_EQ(GVFileIter::READ, graphicsAgain.lastMode);
}

TEST_F(PreferencesTest, MissingGroupsTakeDefaultsBesideStoredOnes)
{
    // Fullscreen is stored as false against a default of true, so false proves it was read. Sound
    // has no group here and goes to its default, although the file itself is whole.
    ASSERT_TRUE(world.write("game.prefs.gvf", "Graphics\r\n{\r\n   Width = 640\r\n   Fullscreen = false\r\n}\r\n"));
    GraphicsPrefs graphics;
    SoundPrefs sound;
    ASSERT_EQ(1, openAndLoad());
    EXPECT_EQ(640, graphics.width);
    EXPECT_FALSE(graphics.fullscreen);
    EXPECT_TRUE(sound.enable);
}

TEST_F(PreferencesTest, DamagedFileIsKeptAsideAndDefaultsAreUsed)
{
    // Width has no value after the equals sign, which makes the whole file count as damaged.
    // Fullscreen is well formed and still not used.
    const std::string damaged = "Graphics\r\n{\r\n   Width = \r\n   Fullscreen = false\r\n}\r\nBindings \"F2\"\r\n";
    ASSERT_TRUE(world.write("game.prefs.gvf", damaged));
    GraphicsPrefs graphics;
    LogCapture capture;
    ASSERT_EQ(1, openAndLoad());
    EXPECT_EQ(1024, graphics.width);
    EXPECT_TRUE(graphics.fullscreen) << "nothing of the damaged file is used";
    EXPECT_EQ(damaged, readText(world.path("game.prefs.gvf.damaged"))) << "the player's file survives";
    EXPECT_NE(std::string::npos, capture.plain.find("is damaged; kept as")) << capture.plain;
    EXPECT_EQ(0u, readText(world.path("game.prefs.gvf")).find("\xEF\xBB\xBF")) << "a fresh file takes its place";

    // A second damaged file at the same path, with the first copy still there. The new copy must
    // take the next free name, .damaged1.
    Preferences::close();
    gvFileFactory::instance()->garbageCollect(1);
    const std::string again = "Sound\r\n{\r\n   Enable = \r\n}\r\n";
    ASSERT_TRUE(world.write("game.prefs.gvf", again));
    ASSERT_EQ(1, openAndLoad());
    EXPECT_EQ(damaged, readText(world.path("game.prefs.gvf.damaged"))) << "the first copy is not written over";
    EXPECT_EQ(again, readText(world.path("game.prefs.gvf.damaged1")));
}

// A file cut short inside a group would load with everything after the cut
// back at its defaults, and the cut file written over at the next save.
TEST_F(PreferencesTest, CutShortFileIsReportedAndKeptAside)
{
    const std::string cut = "Sound\r\n{\r\n   Enable = false\r\n}\r\nGraphics\r\n{\r\n   Width = 640\r\n";
    ASSERT_TRUE(world.write("game.prefs.gvf", cut));
    const std::string other = "Profile\r\n{\r\n   Id = 1\r\n}\r\n";
    ASSERT_TRUE(world.write("profiles.gvf", other));
    GraphicsPrefs graphics;
    SoundPrefs sound;
    LogCapture capture;
    ASSERT_EQ(1, openAndLoad());
    const std::string path = world.path("game.prefs.gvf");
    EXPECT_NE(std::string::npos, capture.plain.find(path + "(7): The text ends inside the group opened on line 6"))
        << capture.plain;
    EXPECT_NE(std::string::npos, capture.plain.find("is damaged; kept as")) << capture.plain;
    EXPECT_EQ(cut, readText(world.path("game.prefs.gvf.damaged")));
    EXPECT_EQ(1024, graphics.width);
    EXPECT_TRUE(sound.enable) << "nothing of the cut file is used";
    EXPECT_EQ(other, readText(world.path("profiles.gvf"))) << "the player's other files are untouched";
    // Saving writes the new file in place of the damaged one, and the copy must come through that
    // unchanged.
    ASSERT_EQ(1, Preferences::save());
    EXPECT_EQ(cut, readText(world.path("game.prefs.gvf.damaged")));
}

// Writes half of the first piece, then finds the disk full.
long halfThenFull(int fd, const void* data, size_t size)
{
    // Kept between calls, because File takes a plain function that cannot carry state of its own.
    static int calls = 0;
    // A negative descriptor never comes from a real write. The test passes it to start counting
    // afresh.
    if (fd < 0) {
        calls = 0;
        return 0;
    }
    // A short write is no error, so the caller goes on with the rest, and that second call is the
    // one to fail. The file is then left with part of its content.
    if (calls++ == 0)
        return static_cast<long>(::write(fd, data, size / 2));
    errno = ENOSPC;
    return -1;
}

// Fails from the first call on, so not a single byte reaches the disk.
long noRoomLeft(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}

// The first start on a full disk: nothing can be written, yet the game
// starts on the defaults and says why nothing is kept; a later save, once
// there is room, creates the file.
TEST_F(PreferencesTest, AFullDiskAtFirstStartStartsOnDefaultsInMemory)
{
    GraphicsPrefs graphics;
    SoundPrefs sound;
    // The totals go on counting from test to test, so only the difference to this snapshot means
    // anything.
    const Preferences::Report before = Preferences::report();
    File::setWriteFunction(noRoomLeft);
    LogCapture capture;
    const int loaded = openAndLoad();
    // Noted before save(), which runs serialize() again and would replace the mode seen at load.
    const int modeAtLoad = graphics.lastMode;
    const int saved = Preferences::save();
    // Put back before the first ASSERT: a failing one returns from the test and would leave the
    // following tests unable to write.
    File::setWriteFunction(nullptr);
    ASSERT_EQ(1, loaded) << capture.plain;
    EXPECT_EQ(1024, graphics.width);
    EXPECT_TRUE(sound.enable);
    EXPECT_EQ(GVFileIter::DEFAULTS, modeAtLoad);
    EXPECT_EQ(0, saved);
    EXPECT_NE(std::string::npos, capture.plain.find("cannot be created (the disk is full)")) << capture.plain;
    EXPECT_EQ(0u, typeAt(world.path("game.prefs.gvf")));
    const Preferences::Report report = Preferences::report();
    // One failure for creating the file at load and one for the save.
    EXPECT_EQ(before.failed + 2, report.failed);
    EXPECT_TRUE(report.diskFull);
    EXPECT_EQ(Preferences::NOT_RESET, report.reset) << "nothing of the player's was there to lose";

    graphics.width = 800;
    // The preferences stayed open through the failures, so with room on the disk an ordinary save
    // is enough to create the file.
    ASSERT_EQ(1, Preferences::save());
    EXPECT_NE(std::string::npos, readText(world.path("game.prefs.gvf")).find("800"));
    EXPECT_EQ(report.written + 1, Preferences::report().written);
}

// What was set aside is kept for telling the player.
TEST_F(PreferencesTest, TheReportNamesWhatTheLoadSetAside)
{
    struct Case {
        const char* text;
        Preferences::Reset reset;
        bool keptAside;
    };
    const Case cases[] = {
        {"Graphics\r\n{\r\n   Width = 640\r\n}\r\n", Preferences::NOT_RESET, false},
        {"Graphics\r\n{\r\n   Width = 640\r\n", Preferences::DAMAGED, true},
        {"", Preferences::EMPTIED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this a copy from an earlier run of the loop would push the next one to another
        // name.
        std::remove(world.path("game.prefs.gvf.damaged").c_str());
        ASSERT_TRUE(world.write("game.prefs.gvf", c.text));
        GraphicsPrefs graphics;
        LogCapture capture;
        ASSERT_EQ(1, openAndLoad());
        // Fetched while the preferences are still open, straight after the load it describes.
        const Preferences::Report report = Preferences::report();
        EXPECT_EQ(c.reset, report.reset);
        EXPECT_EQ(c.keptAside ? world.path("game.prefs.gvf.damaged") : std::string(), report.keptAs);
        Preferences::close();
        gvFileFactory::instance()->garbageCollect(1);
    }
}

TEST_F(PreferencesTest, SaveCutShortKeepsTheOldFileWhole)
{
    ASSERT_TRUE(world.write("game.prefs.gvf", "Graphics\r\n{\r\n   Width = 640\r\n}\r\n"));
    GraphicsPrefs graphics;
    ASSERT_EQ(1, openAndLoad());
    // A normal save first, so the file compared below is in the form that save() itself writes.
    ASSERT_EQ(1, Preferences::save());
    const std::string before = readText(world.path("game.prefs.gvf"));
    ASSERT_NE(std::string::npos, before.find("640"));

    graphics.width = 1920;
    // Resets the call counter, so the first real write is the one that gets through by half.
    halfThenFull(-1, nullptr, 0);
    File::setWriteFunction(halfThenFull);
    // Attached only now, so the single line expected below belongs to the failed save alone.
    LogCapture capture;
    const int saved = Preferences::save();
    File::setWriteFunction(nullptr);
    EXPECT_EQ(0, saved);
    // The half-written data must have gone to a temporary file beside this one, which is then
    // removed. Written in place, it would have destroyed the old settings.
    EXPECT_EQ(before, readText(world.path("game.prefs.gvf"))) << "the old file, byte for byte";
    EXPECT_TRUE(temporaryFilesOf(world.path("game.prefs.gvf")).empty()) << "no partial file is left behind";
    EXPECT_EQ(1u, capture.lines().size()) << capture.plain;
    EXPECT_NE(std::string::npos, capture.plain.find("(" + std::string(strerror(ENOSPC)) + "); the old file is kept"))
        << "the reason is logged: " << capture.plain;

    ASSERT_EQ(1, Preferences::save()) << "the next save goes through";
    EXPECT_NE(std::string::npos, readText(world.path("game.prefs.gvf")).find("1920"));
}

// Found by fuzzing: files whose settings, once saved, made a file that the
// next start took for a damaged one, so every setting was lost.
TEST_F(PreferencesTest, WhatASaveWritesLoadsAgain)
{
    const std::string cases[] = {
        std::string("\xef\xbb\xbfGraphics\r\n{\r\n   Size = [ 800, 600 ]\r\n   Fullscreen = fa\x16 Gamma = "
                    "1.2\r\n}\r\nPlayer\r\n{\r\n   Name nnA\"= \"\r\n   Profile \x05\x00\x00\x00\n   "
                    "PlayGraphics\r\n{\r\n   Si\x00\x00\x00\x00\x00\x00\x00\x95\r\n",
            155),
        "Player\r\n{\r\n   Name a\"b c\"\r\n}\r\n",
    };
    for (const std::string& text : cases) {
        ASSERT_TRUE(world.write("game.prefs.gvf", text));
        std::remove(world.path("game.prefs.gvf.damaged").c_str());
        GraphicsPrefs graphics;
        LogCapture capture;
        ASSERT_EQ(1, openAndLoad());
        // The first load may well take the fuzzed text for a damaged file. That is allowed; what
        // counts is that the file saved afterwards is not.
        const bool keptAside = typeAt(world.path("game.prefs.gvf.damaged")) != 0;
        ASSERT_EQ(1, Preferences::save());
        Preferences::close();
        gvFileFactory::instance()->garbageCollect(1);
        ASSERT_EQ(1, openAndLoad());
        // A copy gets the next free name, so damage found in the second load shows as .damaged1
        // when the first load already made a copy, and as .damaged when it did not.
        EXPECT_EQ(0u, typeAt(world.path(keptAside ? "game.prefs.gvf.damaged1" : "game.prefs.gvf.damaged")))
            << "the saved file was taken for a damaged one\n"
            << capture.plain;
        Preferences::close();
        gvFileFactory::instance()->garbageCollect(1);
        std::remove(world.path("game.prefs.gvf.damaged1").c_str());
    }
}

// One flipped bit makes a stored 1.0 (3F800000) an infinity (7F800000): no
// setting takes it. It is reported, that setting keeps its default, and the
// rest of the file is read as it was.
TEST_F(PreferencesTest, ASettingThatIsNoFiniteNumberKeepsItsDefault)
{
    const std::string path = world.path("game.prefs.gvf");
    {
        // The inner block destroys this section before the second one of the same name is built.
        VolumePrefs prefs;
        // Opened with 1 the file holds floats as raw bytes, which the search below depends on;
        // openAndLoad() passes 0 and gets text.
        ASSERT_TRUE(Preferences::open(path.c_str(), 1) && Preferences::load(0));
        prefs.effects = 1.0f;
        prefs.music = 0.25f;
        ASSERT_EQ(1, Preferences::save());
        Preferences::close();
        gvFileFactory::instance()->garbageCollect(1);
    }
    std::string bytes = readText(path);
    // 1.0 is 3F800000, stored with the lowest byte first. 0.25 is 3E800000 and differs in the last
    // byte, so the search cannot stop at the music volume.
    const size_t one = bytes.find(std::string("\x00\x00\x80\x3F", 4));
    ASSERT_NE(std::string::npos, one);
    // The highest byte is the last of the four: 3F with bit 40 flipped becomes 7F.
    bytes[one + 3] = char(bytes[one + 3] ^ 0x40);
    std::ofstream(path, std::ios::binary) << bytes;

    VolumePrefs prefs;
    LogCapture capture;
    ASSERT_TRUE(Preferences::open(path.c_str(), 1) && Preferences::load(0));
    EXPECT_EQ(0.7f, prefs.effects);
    // 0.25 is not the default of 0.8, so this value was read from the file after the bad one had
    // been skipped.
    EXPECT_EQ(0.25f, prefs.music);
    EXPECT_NE(std::string::npos, capture.plain.find(path + ": Value 'EffectsVolume' is not a finite number"))
        << capture.plain;
    EXPECT_EQ(0u, typeAt(path + ".damaged")) << "one value the setting cannot take is no damaged file";
}

TEST_F(PreferencesTest, EmptyFileIsReportedNotTakenForSettings)
{
    ASSERT_TRUE(world.write("game.prefs.gvf", ""));
    GraphicsPrefs graphics;
    LogCapture capture;
    ASSERT_EQ(1, openAndLoad());
    EXPECT_EQ(1024, graphics.width);
    EXPECT_NE(std::string::npos, capture.plain.find("\"" + world.path("game.prefs.gvf") + "\" is empty"))
        << capture.plain;
    EXPECT_EQ(0u, readText(world.path("game.prefs.gvf")).find("\xEF\xBB\xBF")) << "a fresh file takes its place";
}

TEST_F(PreferencesTest, LoadedDocumentIsKeptUnlessForced)
{
    ASSERT_TRUE(world.write("game.prefs.gvf", "Graphics\r\n{\r\n   Width = 640\r\n}\r\n"));
    GraphicsPrefs graphics;
    ASSERT_EQ(1, openAndLoad());
    // The file changes behind the loaded document. An unforced load must succeed without noticing
    // it.
    ASSERT_TRUE(world.write("game.prefs.gvf", "Graphics\r\n{\r\n   Width = 320\r\n}\r\n"));
    // Neither 640, 320 nor the default, so it shows whether serialize() filled the member again.
    graphics.width = 0;
    EXPECT_EQ(1, Preferences::load(0));
    EXPECT_EQ(0, graphics.width) << "without force nothing is read again";
    EXPECT_EQ(1, Preferences::load(1));
    EXPECT_EQ(320, graphics.width);
}

TEST_F(PreferencesTest, AStoppingSectionFailsLoadAndSave)
{
    GraphicsPrefs graphics;
    graphics.stop = true;
    // The file itself opens, so the 0 comes from the section. The preferences stay open, and the
    // save below fails for the same reason.
    EXPECT_EQ(0, openAndLoad());
    EXPECT_EQ(0, Preferences::save());
    Preferences::close();
    EXPECT_EQ(0, Preferences::load(1)) << "closed preferences load nothing";
    EXPECT_EQ(0, Preferences::save());
}

TEST_F(PreferencesTest, DynamicSectionsReadTheirOwnGroupAndGoAtClose)
{
    ASSERT_TRUE(world.write("game.prefs.gvf",
        "ClientSettings_0\r\n{\r\n   Volume = 9\r\n}\r\nClientSettings_1\r\n{\r\n   Volume = 2\r\n}\r\n"));
    GraphicsPrefs graphics;
    ASSERT_EQ(1, openAndLoad());
    // Set just before the sections are made, so that the 2 expected after close() counts these and
    // no earlier ones.
    s_clientDeletes = 0;
    ClientPrefs* client = memNew(MEM_MAIN, ClientPrefs)();
    // Loading reads the named group of the open document, so the preferences must have been loaded
    // before.
    client->load("ClientSettings_0");
    EXPECT_EQ(9, client->volume);
    ClientPrefs* fresh = memNew(MEM_MAIN, ClientPrefs)();
    fresh->load("ClientSettings_7");
    EXPECT_EQ(5, fresh->volume) << "a missing group gives defaults";

    // Deletes both dynamic sections, so client and fresh must not be used from here on.
    Preferences::close();
    EXPECT_EQ(2, s_clientDeletes);
    bool graphicsLinked = false;
    // Walks what is still linked after the close: no dynamic section may be left, and the static
    // one must be found by its address.
    for (PrefsSection* s = Preferences::firstSection(); s; s = s->next()) {
        EXPECT_FALSE(s->isDynamic());
        graphicsLinked |= s == &graphics;
    }
    EXPECT_TRUE(graphicsLinked) << "static sections stay linked";
}

TEST_F(PreferencesTest, PathsAreKeptWholeOrRefused)
{
    const std::string folder(200, 'd');
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    // The application builds paths of up to 259 characters.
    for (const size_t length : {255u, 256u, 259u}) {
        SCOPED_TRACE(length);
        // 11 is the slash plus the ten characters of ".prefs.gvf". For 255 that leaves 44 letters:
        // 200 + 1 + 44 + 10 = 255. The length lies mostly in the folder, so no single name gets
        // too long for the file system.
        const std::string path = folder + "/" + std::string(length - folder.size() - 11, 'p') + ".prefs.gvf";
        ASSERT_EQ(length, path.size());
        GraphicsPrefs graphics;
        LogCapture capture;
        // The terminating null needs a place too, so the longest path kept has PATH_SIZE - 1
        // characters.
        const bool fits = length < Preferences::PATH_SIZE;
        ASSERT_EQ(fits ? 1 : 0, Preferences::open(path.c_str(), 0));
        if (fits) {
            EXPECT_EQ(1, Preferences::load(0));
            EXPECT_EQ(path, Preferences::path());
            EXPECT_EQ(S_IFREG, typeAt(path)) << "created at the path given";
        } else {
            EXPECT_FALSE(Preferences::isOpen()) << "nothing is left to load or save into a cut path";
            EXPECT_NE(std::string::npos, capture.plain.find("Preferences::open(): ")) << capture.plain;
            // This is the name a silently shortened path would have had; no file may appear there.
            EXPECT_EQ(0u, typeAt(path.substr(0, Preferences::PATH_SIZE - 1)));
        }
        Preferences::close();
    }
}

// Damaged settings of which no copy can be kept (here the copy's name would
// be longer than a name may be) are the player's only ones: the game starts
// on the defaults, the player is told, and nothing is ever written over them,
// at this start or the next.
TEST_F(PreferencesTest, DamagedSettingsWithNoCopyStartOnTheDefaultsAndAreNeverWrittenOver)
{
    // 250 characters are a valid name, but with ".damaged" it would have 258, over the usual limit
    // of 255.
    const std::string name = std::string(250, 'p');
    const std::string damaged = "Graphics\r\n{\r\n   Width = 640\r\n";
    ASSERT_TRUE(world.write(name, damaged));
    // The second round plays the next start and must find the same damaged file, with the same
    // answers.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start ? "next start" : "first start");
        GraphicsPrefs graphics;
        LogCapture capture;
        ASSERT_EQ(1, Preferences::open(name.c_str(), 0));
        EXPECT_EQ(1, Preferences::load(0)) << capture.plain;
        EXPECT_EQ(1024, graphics.width) << "nothing of the damaged file is used";
        const Preferences::Report report = Preferences::report();
        EXPECT_EQ(Preferences::DAMAGED, report.reset);
        // Damaged with no copy name is how the report says that the only copy is the file itself.
        EXPECT_STREQ("", report.keptAs);
        graphics.width = 800;
        // Refused before anything is written, so the count of failed writes stays where it was. A
        // save that tried and failed would raise it.
        EXPECT_EQ(0, Preferences::save());
        // Forcing a load must not lift the ban on writing, so the save after it is refused as
        // well.
        EXPECT_EQ(1, Preferences::load(1)) << "a forced load finds the same";
        EXPECT_EQ(0, Preferences::save());
        EXPECT_EQ(report.failed, Preferences::report().failed) << "no write was tried";
        EXPECT_EQ(damaged, readText(world.path(name)));
        EXPECT_NE(std::string::npos, capture.plain.find("no copy of it could be kept")) << capture.plain;
        Preferences::close();
        gvFileFactory::instance()->garbageCollect(1);
    }
    bool told = false;
    // Looks through the pending notices for one about this file with an empty copy name; other
    // notices may be in the list too.
    for (const FileNotices::Pending& p : FileNotices::s_pending())
        told = told ||
            (p.notice.kind == FileNotices::SETTINGS_DAMAGED && p.notice.path == name && p.notice.keptAs.empty());
    EXPECT_TRUE(told) << "kept for the player";

    // Whole settings opened next are written as before.
    ASSERT_TRUE(world.write("game.prefs.gvf", "Graphics\r\n{\r\n   Width = 640\r\n}\r\n"));
    GraphicsPrefs graphics;
    ASSERT_EQ(1, openAndLoad());
    EXPECT_EQ(640, graphics.width);
    graphics.width = 800;
    EXPECT_EQ(1, Preferences::save());
    EXPECT_NE(std::string::npos, readText(world.path("game.prefs.gvf")).find("800"));
}

// Damaged or emptied settings whose notice cannot be kept (a folder holds
// the notices' name) are left as they are for the next start to find and
// tell again; once it can be kept, that start replaces them.
TEST_F(PreferencesTest, SettingsWhoseNoticeCannotBeKeptAreLeftForTheNextStart)
{
    const struct {
        const char* name;
        std::string bytes;
        int kind;
    } cases[] = {
        {"damaged", "Graphics\r\n{\r\n   Width = 640\r\n", FileNotices::SETTINGS_DAMAGED},
        {"emptied", "", FileNotices::SETTINGS_LOST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefs = world.path(std::string(c.name) + ".prefs.gvf");
        const std::string notices = world.path(std::string(c.name) + "-notices.gvf");
        ASSERT_TRUE(world.write(std::string(c.name) + ".prefs.gvf", c.bytes));
        ASSERT_EQ(0, ::mkdir(notices.c_str(), 0755));
        // With a file inside, the folder cannot be replaced or removed as an empty one could, so
        // the notices have nowhere to go.
        ASSERT_TRUE(world.write(std::string(c.name) + "-notices.gvf/in-the-way", "x"));
        // Blocked comes first: the second round needs the settings file that the first one left
        // alone.
        for (const bool blocked : {true, false}) {
            SCOPED_TRACE(blocked ? "the notices' name taken" : "the notices' name free");
            // The file goes first, as rmdir() removes only an empty folder.
            if (!blocked) {
                ::unlink((notices + "/in-the-way").c_str());
                ::rmdir(notices.c_str());
                fileForgetUnreadable();  // the next start's
            }
            // Opened before the preferences, since the load already has a notice to hand over.
            FileNotices::s_open(notices.c_str());
            GraphicsPrefs graphics;
            ASSERT_EQ(1, Preferences::open(prefs.c_str(), 0));
            EXPECT_EQ(1, Preferences::load(0));
            EXPECT_EQ(1024, graphics.width);
            const std::vector<FileNotices::Pending> told = FileNotices::s_pending();
            // Exactly one in both rounds. In the second it can be there only because the first
            // round left the file as it was.
            ASSERT_EQ(1u, told.size()) << "told at this start";
            EXPECT_EQ(c.kind, told[0].notice.kind);
            graphics.width = 800;
            // While the notice has no place on disk the save is refused, as a new file would wipe
            // out the one sign that settings were lost. Once the notice is kept, saving works
            // again.
            EXPECT_EQ(blocked ? 0 : 1, Preferences::save());
            if (blocked)
                EXPECT_EQ(c.bytes, readText(prefs)) << "repaired before its notice was kept";
            else
                EXPECT_NE(std::string::npos, readText(prefs).find("800"));
            Preferences::close();
            FileNotices::s_close();
            gvFileFactory::instance()->garbageCollect(1);
        }
        EXPECT_FALSE(readText(notices).empty()) << "the notice is kept until the player sees it";
        if (c.kind == FileNotices::SETTINGS_DAMAGED) {
            EXPECT_EQ(c.bytes, readText(prefs + ".damaged"));
            // The same bytes are set aside at both starts, and the copy already there is used
            // again instead of adding a second.
            EXPECT_EQ(0, typeAt(prefs + ".damaged1")) << "the second start keeps the same copy";
        }
    }
}

// What is there but holds no settings to read (a link to nothing, someone's
// folder, another user's file) ends no start: the game runs on the defaults, the
// player is told why, and nothing is written over it or through it.
TEST_F(PreferencesTest, SomethingUnreadableAtThePathIsLeftAlone)
{
    struct Case {
        const char* name;
        mode_t type;
        int error;
    };
    // Each entry has the type that must still be at the path afterwards and the error the player
    // is told. The link itself exists, but opening it fails with ENOENT because its target does
    // not.
    const Case cases[] = {{"link.prefs.gvf", S_IFLNK, ENOENT}, {"folder.prefs.gvf", S_IFDIR, EISDIR},
        {"theirs.prefs.gvf", S_IFREG, EACCES}};
    // The link points at a file that is not there, in a folder that is.
    ASSERT_EQ(0, ::symlink("target.gvf", "link.prefs.gvf"));
    // A folder with something in it is someone's (an empty one only took the name, and goes).
    ASSERT_EQ(0, ::mkdir("folder.prefs.gvf", 0755));
    std::ofstream("folder.prefs.gvf/theirs.txt") << "theirs";
    const std::string theirs = "Graphics\n{\n   Width = 640\n}\n";
    std::ofstream("theirs.prefs.gvf", std::ios::binary) << theirs;
    // Write permission without read permission: a save could overwrite the file although a load
    // cannot see what is in it.
    ASSERT_EQ(0, ::chmod("theirs.prefs.gvf", 0200));
    // Everyone may create files here, so when no copy and no new file appears, it is Preferences
    // that held back and not the folder's permissions.
    ASSERT_EQ(0, ::chmod(".", 0777));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One bit for each check, so a single number carries every failure out of the function: 6
        // would mean wrong values and a save that went through.
        enum { LOAD = 1, DEFAULTS = 2, SAVED = 4, UNTOLD = 8 };
        // Run as another user because root can read a file whatever its mode, and the EACCES case
        // would not arise.
        const int failed = runAsNobody([&] {
            GraphicsPrefs graphics;
            int failures = Preferences::open(c.name, 0) && Preferences::load(0) ? 0 : LOAD;
            failures |= graphics.width != 1024 ? DEFAULTS : 0;
            failures |= Preferences::save() != 0 ? SAVED : 0;
            Preferences::close();
            bool told = false;
            // Path and error must both match, so a record for another file, or with another
            // reason, does not count.
            for (const UnreadableFile& f : fileUnreadableFiles())
                told |= f.path == c.name && f.error == c.error;
            return failures | (told ? 0 : UNTOLD);
        });
        EXPECT_EQ(0, failed) << "1 load failed, 2 not the defaults, 4 saved over it, 8 not told why";
        EXPECT_EQ(c.type, typeAt(c.name));
        EXPECT_EQ(0u, typeAt(std::string(c.name) + ".damaged"));
        // A save that followed the link would have created this file.
        EXPECT_EQ(0u, typeAt("target.gvf")) << "nothing written through the link";
    }
    // Gives the owner read access, first to compare the bytes and then to show that a later load
    // takes 640 from the file and not the default.
    ASSERT_EQ(0, ::chmod("theirs.prefs.gvf", 0600));
    EXPECT_EQ(theirs, readText("theirs.prefs.gvf"));
    // Readable again, it is read.
    GraphicsPrefs graphics;
    ASSERT_EQ(1, Preferences::open("theirs.prefs.gvf", 0));
    EXPECT_EQ(1, Preferences::load(0));
    EXPECT_EQ(640, graphics.width);
}

}  // namespace
