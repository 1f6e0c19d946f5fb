// The local Game Center: the local player signs in, profiles are made from
// it and linked to it, and the profiles' queued reports reach its file,
// which a later run reads back.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/common/str.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/gamecenterlocal.h"
#include "engine/runtime/gamecentertransaction.h"
#include "engine/runtime/objtype.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilefile.h"
#include "engine/runtime/profilelist.h"
#include "platform/foundation/runloop.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint32_t> wide(const std::string& text)
{
    std::vector<uint32_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

class LocalGameCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::RunLoop::main();
        std::string pattern = (fs::temp_directory_path() / "gamecenter-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        m_dir = pattern;
        m_previous = fs::current_path();
        fs::current_path(m_dir);
        ASSERT_EQ(1, File::initialize(0));
        m_cache = memNew(MEM_GVF, gvFileFactory)();
        ASSERT_EQ(1, m_cache->initialize());
        objType::s_buildTypeTable();
        m_file = m_dir + "/gamecenter.txt";
    }

    void TearDown() override
    {
        GameCenterPlatform::s_install(nullptr);
        m_manager.reset();
        m_list.reset();
        objType::s_destroyTypeTable();
        memDelete(MEM_GVF, m_cache);
        File::shutdown();
        fs::current_path(m_previous);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // A run of the program: the profile list and the manager on the same files.
    void startRun()
    {
        GameCenterPlatform::s_install(nullptr);
        m_manager.reset(new GameCenterLocal(m_file));
        m_manager->setLocalPlayer("G:42", "Ada");
        m_list.reset(new ProfileList());
        m_list->setSettingsType(&AppProfile::s_type);
        m_list->load();
        m_manager->setProfileList(m_list.get());
        GameCenterPlatform::s_install(m_manager.get());
    }

    void signIn()
    {
        m_manager->authenticateLocalUser();
        EXPECT_EQ(1, m_manager->isLoggingIn());
        EXPECT_EQ(0, m_manager->isAuthenticated()) << "the answer comes later";
        pf::RunLoop::main().pump();
        EXPECT_EQ(0, m_manager->isLoggingIn());
        EXPECT_EQ(1, m_manager->isAuthenticated());
    }

    // Report-queue steps of the profile, each answered, until nothing is left.
    void pumpQueue(Profile* profile)
    {
        for (int i = 0; i < 20; ++i) {
            profile->getSettings()->updateGameCenter();
            pf::RunLoop::main().pump();
        }
    }

    std::string fileText() const
    {
        std::ifstream in(m_file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_dir;
    fs::path m_previous;
    std::string m_file;
    gvFileFactory* m_cache = nullptr;
    std::unique_ptr<GameCenterLocal> m_manager;
    std::unique_ptr<ProfileList> m_list;
};

TEST_F(LocalGameCenterTest, TheLocalPlayerMakesAndLinksProfilesOnceSignedIn)
{
    startRun();
    EXPECT_EQ(nullptr, m_manager->createProfileFromLocal()) << "not signed in";
    EXPECT_EQ(0, m_manager->isLocalPlayer("G:42"));
    signIn();
    EXPECT_EQ(1, m_manager->isLocalPlayer("G:42"));
    EXPECT_EQ(0, m_manager->isLocalPlayer("G:7"));
    EXPECT_EQ(1, m_manager->isLocalPlayerAlias("Ada"));

    Profile* made = m_manager->createProfileFromLocal();
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(made, m_list->findProfile(wide("Ada").data()));
    EXPECT_STREQ("G:42", made->getSettings()->m_playerId);
    EXPECT_TRUE(made->getSettings()->m_gcEnabled);

    Profile* other = m_list->createProfile(wide("Bo").data());
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(other, m_manager->linkExistingProfile(other));
    EXPECT_STREQ("G:42", other->getSettings()->m_playerId);
}

TEST_F(LocalGameCenterTest, QueuedReportsReachTheFileAndOutliveTheRun)
{
    startRun();
    signIn();
    Profile* ada = m_manager->createProfileFromLocal();
    ASSERT_NE(nullptr, ada);
    ada->submitScore("001", 5000);
    ada->submitScore("001", 7000);
    ada->getSettings()->submitAchievement("003", 100.0f);
    pumpQueue(ada);
    EXPECT_EQ(2u, ada->getSettings()->m_achState) << "the achievement list was answered";
    EXPECT_EQ(nullptr, ada->getSettings()->firstChildNode()) << "every report answered and dropped";
    const std::string board = GameCenterLocal::s_identifier("001");
    EXPECT_EQ(7000, m_manager->heldScore(board));
    EXPECT_NE(std::string::npos, fileText().find("score\tG:42\t" + board + "\t7000")) << fileText();
    m_list->save();

    // The next run holds them; a lower score keeps the best, and an
    // achievement the player already has is dropped from a new queue.
    startRun();
    signIn();
    EXPECT_EQ(7000, m_manager->heldScore(board));
    EXPECT_EQ(100.0f, m_manager->heldAchievement(GameCenterLocal::s_identifier("003")));
    Profile* again = m_list->findProfile(wide("Ada").data());
    ASSERT_NE(nullptr, again);
    again->getSettings()->submitAchievement("003", 50.0f);
    again->submitScore("001", 10);
    m_manager->requestAchievements(again);
    pf::RunLoop::main().pump();
    int achievementsQueued = 0;
    for (const ObjectNode* n = again->getSettings()->firstChildNode(); n; n = n->next)
        achievementsQueued += n->child->getType()->isA(&GameCenterTransaction_Achievement::s_type);
    EXPECT_EQ(0, achievementsQueued);
    pumpQueue(again);
    EXPECT_EQ(7000, m_manager->heldScore(board));
}

// Someone's folder where the scores' file belongs is left as it is: the
// reports are not written there, and that is no failed save of the player's
// progress (that folder is told as such at the start).
TEST_F(LocalGameCenterTest, AFolderInTheFilesPlaceIsLeftAloneAndNoSaveCountsAsFailed)
{
    fs::create_directory(m_file);
    std::ofstream(m_file + "/theirs.txt") << "kept";
    startRun();
    signIn();
    Profile* ada = m_manager->createProfileFromLocal();
    ASSERT_NE(nullptr, ada);
    const ProfileFile::Outcome before = ProfileFile::s_outcome();
    ada->submitScore("001", 5000);
    pumpQueue(ada);
    EXPECT_EQ(before.failed, ProfileFile::s_outcome().failed);
    EXPECT_TRUE(fs::is_directory(m_file));
    std::ifstream theirs(m_file + "/theirs.txt");
    std::string text;
    theirs >> text;
    EXPECT_EQ("kept", text);
}

// Every binding asks for the achievement list again; a start that changes
// nothing of a linked player writes nothing of their file for it. A report
// a run left in flight, queued again, or one the answer drops, is written.
TEST_F(LocalGameCenterTest, TheListAskedForAgainWritesThePlayersFileOnlyWhenTheQueueChanges)
{
    startRun();
    signIn();
    Profile* ada = m_manager->createProfileFromLocal();
    ASSERT_NE(nullptr, ada);
    AppProfile* settings = ada->getSettings();
    const auto pumpLinked = [&] {
        for (int i = 0; i < 20; ++i) {
            ada->updateGameCenter();
            pf::RunLoop::main().pump();
        }
    };
    pumpLinked();
    ASSERT_TRUE(settings->m_upToDate);
    ada->saveSettings();

    unsigned written = ProfileFile::s_outcome().written;
    for (int binding = 0; binding < 2; ++binding) {
        ada->setClient(0);
        EXPECT_EQ(0u, settings->m_achState);
        pumpLinked();
        EXPECT_EQ(2u, settings->m_achState);
        EXPECT_TRUE(settings->m_upToDate);
    }
    ada->saveSettings();
    EXPECT_EQ(written, ProfileFile::s_outcome().written) << "the list's state flipped and flipped back on disk";

    // Left in flight by an earlier run, though Game Center has it: queued
    // again, and written so.
    GameCenterTransaction_Achievement sent;
    m_manager->submitAchievement(ada, &sent, "004", 100.0f);
    pf::RunLoop::main().pump();
    GameCenterTransaction_Achievement* cut = new GameCenterTransaction_Achievement();
    cut->m_achievement = strCopy("004");
    cut->m_percent = 100.0f;
    cut->m_state = GameCenterTransaction::SENDING;
    settings->addChild(cut, nullptr);
    ada->saveSettings();
    written = ProfileFile::s_outcome().written;
    ada->setClient(0);
    EXPECT_EQ(1, ada->updateGameCenter());
    EXPECT_EQ(written + 1, ProfileFile::s_outcome().written);
    EXPECT_EQ(GameCenterTransaction::PENDING, cut->m_state);

    // Held by Game Center already: the answer drops it, and that is written.
    written = ProfileFile::s_outcome().written;
    pf::RunLoop::main().pump();
    EXPECT_EQ(nullptr, settings->firstChildNode());
    EXPECT_EQ(written + 1, ProfileFile::s_outcome().written);
}

TEST_F(LocalGameCenterTest, AReportWithoutASignedInPlayerFailsAndStaysQueued)
{
    startRun();
    GameCenterTransaction_Leaderboard report;
    m_manager->submitScore(nullptr, &report, "001", 9);
    EXPECT_EQ(GameCenterTransaction::SENDING, report.m_state);
    EXPECT_EQ(1, m_manager->isSubmitting(&report));
    pf::RunLoop::main().pump();
    EXPECT_EQ(GameCenterTransaction::FAILED, report.m_state);
    EXPECT_EQ(0, m_manager->heldScore(GameCenterLocal::s_identifier("001")));
    EXPECT_FALSE(fs::exists(m_file));

    // An answer for a report deleted meanwhile is dropped (the sanitised
    // build reports a write to the deleted report otherwise).
    std::unique_ptr<GameCenterTransaction_Leaderboard> gone(new GameCenterTransaction_Leaderboard());
    m_manager->submitScore(nullptr, gone.get(), "001", 9);
    gone.reset();
    EXPECT_EQ(0, m_manager->isSubmitting(&report));
    pf::RunLoop::main().pump();
}

TEST_F(LocalGameCenterTest, TheLeaderboardScreenListsEveryPlayersBestByNameFromTheFile)
{
    // Another player of this machine reported earlier; a line of nonsense is skipped.
    {
        std::ofstream out(m_file);
        out << "score\tG:7\t" << GameCenterLocal::s_identifier("001") << "\t9000\n"
            << "alias\tG:7\t-\tBo\n"
            << "nonsense\n";
    }
    startRun();
    signIn();
    Profile* ada = m_manager->createProfileFromLocal();
    ASSERT_NE(nullptr, ada);
    // Level sets without a leaderboard of their own report to the game's one.
    GameCenterTransaction_Leaderboard report;
    m_manager->submitScore(ada, &report, "", 12000);
    pf::RunLoop::main().pump();
    EXPECT_EQ(GameCenterTransaction::DONE, report.m_state);
    startRun();
    const std::vector<GameCenterLocal::Row> rows = m_manager->leaderboard("001");
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(12000, rows[0].score);
    EXPECT_EQ("Ada", rows[0].alias);
    EXPECT_TRUE(rows[0].local);
    EXPECT_EQ(9000, rows[1].score);
    EXPECT_EQ("Bo", rows[1].alias);
    EXPECT_FALSE(rows[1].local);
    EXPECT_TRUE(m_manager->leaderboard("002").empty());

    // Showing it keeps the name for the game's screen, which the clients hear of.
    m_manager->showLeaderboard("001");
    EXPECT_EQ("001", m_manager->shownLeaderboard());
    pf::RunLoop::main().pump();
}

// Numbers that do not fit what they stand for are refused, not clamped or
// taken for 0: a damaged line must not become a top score.
TEST_F(LocalGameCenterTest, NumbersOutOfRangeInTheFileAreRefused)
{
    const std::string board = GameCenterLocal::s_identifier("001");
    const std::string badge = GameCenterLocal::s_identifier("badge");
    struct Line {
        const char* player;
        const char* kind;
        const char* value;
        bool kept;
    };
    const Line lines[] = {
        {"A", "score", "9223372036854775807", true},
        {"B", "score", "9223372036854775808", false},
        {"C", "score", "-9223372036854775809", false},
        {"D", "score", "", false},
        {"E", "score", " 12", false},
        {"F", "score", "12x", false},
        {"G", "achievement", "100", true},
        {"H", "achievement", "100.5", false},
        {"I", "achievement", "nan", false},
        {"J", "achievement", "-1", false},
        {"K", "achievement", "", false},
        {"L", "achievement", "1e40", false},
    };
    {
        std::ofstream out(m_file);
        for (const Line& line : lines)
            out << line.kind << '\t' << line.player << '\t' << (line.kind[0] == 's' ? board : badge) << '\t'
                << line.value << '\n';
    }
    startRun();
    for (const Line& line : lines) {
        SCOPED_TRACE(std::string(line.kind) + " \"" + line.value + "\"");
        m_manager->setLocalPlayer(line.player, line.player);
        if (line.kind[0] == 's')
            EXPECT_EQ(line.kept, m_manager->heldScore(board) != 0);
        else
            EXPECT_EQ(line.kept, m_manager->heldAchievement(badge) != 0.0f);
    }
    m_manager->setLocalPlayer("A", "A");
    EXPECT_EQ(INT64_MAX, m_manager->heldScore(board));
}

}  // namespace
