/*
 * Checks how the iOS application object turns device options into a window size, file names and
 * field metrics, and which servers, client, profile type and title it hands to the engine. Options
 * are parsed into a table, s_selectDevice() turns them into process-wide device state, and the
 * window, variables and hierarchy getters answer from that state; getHierarchyFile() also writes
 * the metrics. As this state outlives a test, the fixture resets it before and after each one. The
 * tests that create objects compare the bytes in use in Main Memory before, during and after the
 * object's life, so a leak shows as a difference.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/platform/commandline.h"
#include "engine/platform/file.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/objtype.h"
#include "game/client/gameapplication_zarvo_ios.h"
#include "game/client/gameclientlocal_zarvo.h"
#include "game/server/gameserver_zarvo.h"
#include "game/server/gameserver_zarvo_modes.h"
#include "game/shared/devicemetrics.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// The process-wide device metrics as one value that can be set, compared and printed together. It
// is filled by position throughout, so the order of the fields matters: a new metric has to be
// added to the four functions below and to every braced list of numbers.
struct Metrics {
    float piece, time, sprite, art, physicsTime, width, height;
};

Metrics currentMetrics()
{
    return {devicePieceScale, deviceTimeScale, deviceSpriteScale, deviceArtScale, devicePhysicsTimeScale,
        deviceFieldWidth, deviceFieldHeight};
}

void setMetrics(const Metrics& m)
{
    devicePieceScale = m.piece;
    deviceTimeScale = m.time;
    deviceSpriteScale = m.sprite;
    deviceArtScale = m.art;
    devicePhysicsTimeScale = m.physicsTime;
    deviceFieldWidth = m.width;
    deviceFieldHeight = m.height;
}

// Lets a failed comparison print the numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Metrics& m)
{
    return out << "{" << m.piece << ", " << m.time << ", " << m.sprite << ", " << m.art << ", " << m.physicsTime << ", "
               << m.width << ", " << m.height << "}";
}

// The floats are compared exactly, without a tolerance, so the expected values must be written
// with the very digits the application assigns: 0.8333f, not 5.0f / 6.0f.
bool operator==(const Metrics& a, const Metrics& b)
{
    return a.piece == b.piece && a.time == b.time && a.sprite == b.sprite && a.art == b.art &&
        a.physicsTime == b.physicsTime && a.width == b.width && a.height == b.height;
}

const Metrics kInitialMetrics = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 800.0f, 600.0f};

// A command line parsed against a table holding only the game's options.
struct ParsedLine {
    explicit ParsedLine(std::vector<std::string> arguments) : words(std::move(arguments))
    {
        // The parser takes its words as main() does, with the program's name first. It is inserted
        // before any pointer is taken, because growing or shifting the vector would leave pointers
        // to the old strings behind.
        words.insert(words.begin(), "zarvo2");
        for (std::string& word : words)
            argv.push_back(&word[0]);
        // The options must be in the table before the line is parsed against it.
        gameApplication_Zarvo_iOS::s_registerOptions(options);
        options.parse(static_cast<int>(argv.size()), argv.data());
    }
    // Owns the characters that argv points into, so it must not change once argv is filled. A
    // copied ParsedLine would still point into the words of the one it was copied from.
    std::vector<std::string> words;
    std::vector<char*> argv;
    CommandLine options;
};

// The words of a case on one line, for failure messages; a case without options gives an empty
// text.
std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& word : words)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// Device state, metrics and the file layer are process-wide: each test
// starts from the program's defaults, in a scratch folder of its own.
class GameApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setMetrics(kInitialMetrics);
        ps_setDevice(false, false);
        // The process id keeps test programs running at the same time out of each other's folder.
        m_dir = std::filesystem::temp_directory_path() / ("zarvo2-gameapp-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        m_previous = std::filesystem::current_path();
        // The game names its files relative to the working directory, as in data/scripts, so
        // moving there keeps the real data out of the tests. The file layer is started only after
        // the move.
        std::filesystem::current_path(m_dir);
        ASSERT_EQ(1, File::initialize(0));
    }
    // Undoes SetUp() in reverse: the file layer is closed and the working directory left before
    // the folder is deleted.
    void TearDown() override
    {
        File::shutdown();
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_dir);
        setMetrics(kInitialMetrics);
        ps_setDevice(false, false);
    }

    std::filesystem::path m_dir;
    std::filesystem::path m_previous;
};

TEST_F(GameApplicationTest, RegistersTheDeviceOptionsWithoutArgumentsOnce)
{
    const int before = commandLine().optionCount();
    // Another test in this process may already have built an application and so added the rows.
    // Noting this before the first object is made tells whether to expect three new rows or none.
    const bool registered = commandLine().option("-iphone") != nullptr;
    {
        gameApplication_Zarvo_iOS application;
        gameApplication_Zarvo_iOS second;
    }
    for (const char* name : {"-iphone", "-ipad", "-retina"}) {
        const CommandLineOption* row = commandLine().option(name);
        ASSERT_NE(nullptr, row) << name;
        EXPECT_EQ(0, row->required) << name;
        EXPECT_EQ(0, row->maxValues) << name;
    }
    // The program's table is built once; a second object adds no rows.
    EXPECT_EQ(before + (registered ? 0 : 3), commandLine().optionCount());
}

TEST_F(GameApplicationTest, DeviceOptionsChooseTheDeviceItsWindowFilesAndMetrics)
{
    struct Case {
        std::vector<std::string> line;
        int width, height;
        const char* variables;
        const char* hierarchy;
        Metrics metrics;
    };
    const Metrics tablet = {1.28f, 1.0f, 1.0f, 1.0f, 1.28f, 800.0f, 600.0f};
    const Metrics highResPhone = {1.06f, 1.0f, 0.8333f, 1.0f, 1.06f, 854.0f, 600.0f};
    // Differs from the high-resolution phone in the art scale alone, 2 against 1.
    const Metrics phone = {1.06f, 1.0f, 0.8333f, 2.0f, 1.06f, 854.0f, 600.0f};
    const char* const padVars = "data/scripts/vars_ios_ipad.gvf";
    const char* const padUi = "data/scripts/interface/hierarchy_ipad.ui";
    // No option at all means a tablet, and -ipad wins over -iphone when both are given. -retina
    // doubles each side of the window, 320 by 480 becoming 640 by 960; on a phone it also changes
    // both files, on a tablet neither.
    const Case cases[] = {
        {{}, 768, 1024, padVars, padUi, tablet},
        {{"-ipad"}, 768, 1024, padVars, padUi, tablet},
        {{"-ipad", "-retina"}, 1536, 2048, padVars, padUi, tablet},
        {{"-iphone", "-ipad"}, 768, 1024, padVars, padUi, tablet},
        {{"-iphone"}, 320, 480, "data/scripts/vars_ios_iphone_3g.gvf", "data/scripts/interface/hierarchy_iphone_3g.ui",
            phone},
        {{"-iphone", "-retina"}, 640, 960, "data/scripts/vars_ios_iphone.gvf",
            "data/scripts/interface/hierarchy_iphone.ui", highResPhone},
        // The options take no values: a word after one is not swallowed.
        {{"-retina", "extra", "-iphone"}, 640, 960, "data/scripts/vars_ios_iphone.gvf",
            "data/scripts/interface/hierarchy_iphone.ui", highResPhone},
    };
    // One object serves all the cases, since the choice of device is kept outside it. Each
    // selection must therefore replace the one before: the fourth case has to drop the -retina of
    // the third.
    gameApplication_Zarvo_iOS application;
    for (const Case& c : cases) {
        // Wipes what the previous case's hierarchy call wrote, so the two checks of the metrics
        // below see only this case.
        setMetrics(kInitialMetrics);
        const ParsedLine parsed(c.line);
        gameApplication_Zarvo_iOS::s_selectDevice(parsed.options);
        int width = 0;
        int height = 0;
        application.getWindowSize(&width, &height);
        EXPECT_EQ(c.width, width) << joined(c.line);
        EXPECT_EQ(c.height, height) << joined(c.line);
        EXPECT_STREQ(c.variables, gameApplication_Zarvo_iOS::s_variablesFileName()) << joined(c.line);
        // Has to come before getHierarchyFile(), which changes the metrics as a side effect.
        EXPECT_EQ(kInitialMetrics, currentMetrics()) << "only the hierarchy file sets the metrics: " << joined(c.line);
        EXPECT_STREQ(c.hierarchy, application.getHierarchyFile()) << joined(c.line);
        EXPECT_EQ(c.metrics, currentMetrics()) << joined(c.line);
    }
}

TEST_F(GameApplicationTest, ATabletLeavesTheFieldWidthAsItWas)
{
    // The cases above start from a width of 800 and could not tell a width left alone from one set
    // to 800. Starting at a phone's 854 does.
    deviceFieldWidth = 854.0f;
    gameApplication_Zarvo_iOS application;
    application.getHierarchyFile();
    EXPECT_EQ(854.0f, deviceFieldWidth);
    // Shows that the call did set the tablet's metrics, so the unchanged width is not just the
    // sign of a call that did nothing.
    EXPECT_EQ(1.28f, devicePieceScale);
}

TEST_F(GameApplicationTest, NamesItsShadersAndStateMachines)
{
    gameApplication_Zarvo_iOS application;
    EXPECT_STREQ("data/shaders/quad.vs", application.getVertexShaderName());
    EXPECT_STREQ("data/shaders/quad.ps", application.getPixelShaderName());
    EXPECT_STREQ("data/scripts/state/startup.sm", application.getStartupStateMachine());
    EXPECT_STREQ("data/scripts/state/mainmenu.sm", application.getMainMenuStateMachine());
    EXPECT_EQ(1, application.hasMenuButton());
}

// The variables file is named when the data carries it; a missing one is
// reported and left out, so the engine still starts.
TEST_F(GameApplicationTest, NamesTheVariablesFileOnlyWhenTheDataHoldsIt)
{
    std::filesystem::create_directories(m_dir / "data/scripts");
    // Only the high-resolution phone's file is made. The folder is the working directory, so the
    // relative name the application asks for leads here.
    std::ofstream(m_dir / "data/scripts/vars_ios_iphone.gvf") << "Value = 1\n";
    gameApplication_Zarvo_iOS application;

    ps_setDevice(true, true);
    EXPECT_STREQ("data/scripts/vars_ios_iphone.gvf", application.getVariablesFile());

    // The same phone without the high resolution wants the file ending in _3g, which was not
    // written.
    ps_setDevice(true, false);
    LogCapture log;
    EXPECT_EQ(nullptr, application.getVariablesFile());
    EXPECT_NE(std::string::npos,
        log.plain.find("gameApplication_Zarvo_iOS::getVariablesFile(): No file "
                       "data/scripts/vars_ios_iphone_3g.gvf; starting without it."))
        << log.plain;
}

TEST_F(GameApplicationTest, CreatesTheServerClassOfEachGameMode)
{
    struct Case {
        int mode;
        const char* className;  // null: no such mode
    };
    // The classes repeat every four modes, so mode 6 gives the same one as mode 2. The valid range
    // ends at 11; the first number past it, a negative one and the largest int must all be
    // refused.
    const Case cases[] = {
        {0, "gameServer_Zarvo"},
        {1, "gameServer_Zarvo_Gauntlet"},
        {2, "gameServer_Zarvo_Survival"},
        {3, "gameServer_Zarvo_Practice"},
        {4, "gameServer_Zarvo"},
        {5, "gameServer_Zarvo_Gauntlet"},
        {6, "gameServer_Zarvo_Survival"},
        {7, "gameServer_Zarvo_Practice"},
        {8, "gameServer_Zarvo"},
        {9, "gameServer_Zarvo_Gauntlet"},
        {10, "gameServer_Zarvo_Survival"},
        {11, "gameServer_Zarvo_Practice"},
        {12, nullptr},
        {-1, nullptr},
        {0x7FFFFFFF, nullptr},
    };
    gameApplication_Zarvo_iOS application;
    for (const Case& c : cases) {
        LogCapture log;
        const size_t mainBefore = memoryManager()->counters(MEM_MAIN).bytesInUse;
        enServer* server = application.createServer(c.mode);
        if (c.className) {
            ASSERT_NE(nullptr, server) << c.mode;
            const std::string made = std::string(c.className);
            // typeid compares the exact class of the object, where a cast would also accept a
            // class derived from the expected one.
            const std::type_info& expectedType = made == "gameServer_Zarvo_Gauntlet" ? typeid(gameServer_Zarvo_Gauntlet)
                : made == "gameServer_Zarvo_Survival"                                ? typeid(gameServer_Zarvo_Survival)
                : made == "gameServer_Zarvo_Practice"                                ? typeid(gameServer_Zarvo_Practice)
                                                                                     : typeid(gameServer_Zarvo);
            EXPECT_TRUE(typeid(*server) == expectedType) << c.mode;
            EXPECT_LT(mainBefore, memoryManager()->counters(MEM_MAIN).bytesInUse) << "made in Main Memory";
            // The server belongs to the caller and goes back to the heap it was made in; the count
            // must then return to its earlier value exactly.
            memDelete(MEM_MAIN, server);
            EXPECT_EQ(mainBefore, memoryManager()->counters(MEM_MAIN).bytesInUse);
            EXPECT_TRUE(log.plain.empty()) << log.plain;
            continue;
        }
        EXPECT_EQ(nullptr, server) << c.mode;
        // The mode is expected in the log as an unsigned number, so -1 reads 4294967295.
        const std::string expected = c.className ? "gameApplication_Zarvo::createServer(): No server class " +
                std::string(c.className) + " for game mode " + std::to_string(c.mode) + "."
                                                 : "gameApplication_Zarvo::createServer(): Unknown game mode " +
                std::to_string(static_cast<unsigned>(c.mode)) + ".";
        EXPECT_NE(std::string::npos, log.plain.find(expected)) << c.mode << ": " << log.plain;
    }
}

TEST_F(GameApplicationTest, MakesTheGamesLocalClientForTheClientId)
{
    gameApplication_Zarvo_iOS application;
    const size_t mainBefore = memoryManager()->counters(MEM_MAIN).bytesInUse;
    // An id other than 0 shows that the number is passed on to the client and not left at a
    // default.
    enClientLocal* client = application.createClientObject(3);
    ASSERT_NE(nullptr, client);
    EXPECT_TRUE(typeid(*client) == typeid(gameClientLocal_Zarvo));
    EXPECT_EQ(3, client->index());
    EXPECT_LT(mainBefore, memoryManager()->counters(MEM_MAIN).bytesInUse) << "made in Main Memory";
    memDelete(MEM_MAIN, client);
    EXPECT_EQ(mainBefore, memoryManager()->counters(MEM_MAIN).bytesInUse);
}

TEST_F(GameApplicationTest, ProfileSettingsAreTheGamesProfileClass)
{
    gameApplication_Zarvo_iOS application;
    objType* type = application.getProfileSettingsType();
    ASSERT_NE(nullptr, type);
    // The type is checked by its registered name and by its descent from AppProfile.
    EXPECT_STREQ("Zarvo1_Profile", type->name());
    EXPECT_TRUE(type->isA(&AppProfile::s_type));
}

TEST_F(GameApplicationTest, TheTitleIsThePlatformTitleCutTo259Bytes)
{
    gameApplication_Zarvo_iOS application;
    // The title is process-wide, so a copy of it is kept and put back at the end for the tests
    // that follow.
    const std::string saved = ps_getAppTitle();
    ps_setAppTitle("Zarvo 2 11.06.10.0001");
    EXPECT_STREQ("Zarvo 2 11.06.10.0001", application.getTitle());
    ps_setAppTitle(std::string(400, 'z').c_str());
    // Of 400 bytes the first 259 remain, while the short title above comes through whole.
    EXPECT_EQ(std::string(259, 'z'), application.getTitle());
    ps_setAppTitle(saved.c_str());
}

}  // namespace
