// Every shipped level, played by the server's own auto-aim under the game's
// adventure script, reaches its end: a win or a loss, never a stall.
#include "tests/game/server/levelplayer.h"
#include "tests/game/server/playfixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>

#include <unistd.h>

namespace {

struct ShippedLevel {
    std::string directory;
    int difficulty;
    int stage;
    int level;
};

// The levels in the data set, by their file names.
std::vector<ShippedLevel> shippedLevels()
{
    const struct {
        const char* directory;
        int difficulty;
    } folders[] = {{"adventure_zarvo_2", 0}, {"challenge_zarvo_2", 3}};
    std::vector<ShippedLevel> out;
    for (const auto& folder : folders) {
        const std::filesystem::path dir =
            std::filesystem::path(ZARVO_TEST_SOURCE_DIR) / "data/levels" / folder.directory;
        for (const auto& file : std::filesystem::directory_iterator(dir)) {
            int stage = 0, level = 0;
            char end = 0;
            const std::string base = file.path().filename().string();
            if (sscanf(base.c_str(), "level_%d_%d.lv%c", &stage, &level, &end) == 3 && end == 'l')
                out.push_back({folder.directory, folder.difficulty, stage, level});
        }
    }
    std::sort(out.begin(), out.end(), [](const ShippedLevel& a, const ShippedLevel& b) {
        return std::tie(a.difficulty, a.stage, a.level) < std::tie(b.difficulty, b.stage, b.level);
    });
    return out;
}

class ShippedLevelTest : public ServerTest {
protected:
    void TearDown() override
    {
        if (m_game)
            m_game->shutdown();
        m_game.reset();
        ServerTest::TearDown();
    }

    LevelOutcome play(const ShippedLevel& l, uint32_t seed, int maxFrames, int* frames)
    {
        if (m_game)
            m_game->shutdown();
        m_game.reset(new ScriptedServer<gameServer_Zarvo>("data/scripts/state/gsvadventure.sm"));
        m_profile = FakeProfile();
        m_profile.autoplay = 1;
        m_game->setSeed(seed);
        attachServer(*m_game);
        return playToResult(*m_game, l.difficulty, l.stage, l.level, maxFrames, frames);
    }

    // One play of Adventure 1-1 under auto-aim with seed 1, as text.
    std::string seededPlay()
    {
        int frames = 0;
        const LevelOutcome outcome = play({"adventure_zarvo_2", 0, 1, 1}, 1, 60 * 600, &frames);
        return "outcome " + std::to_string(outcome) + " frames " + std::to_string(frames) + " score " +
            std::to_string(m_game->score().score);
    }

    std::unique_ptr<gameServer_Zarvo> m_game;
};

// Each seed plays every level in a test of its own, so two cores share the
// plays.
class ShippedLevelPlayTest : public ShippedLevelTest, public ::testing::WithParamInterface<uint32_t> { };

TEST_P(ShippedLevelPlayTest, EveryShippedLevelEndsUnderAutoAim)
{
    useSourceData();
    const std::vector<ShippedLevel> levels = shippedLevels();
    ASSERT_GE(levels.size(), 6u) << "two stages of three levels at least";
    // Ten minutes of play is far more than any level lasts.
    const int kMaxFrames = 60 * 600;
    const uint32_t seed = GetParam();
    for (const ShippedLevel& l : levels) {
        int frames = 0;
        const LevelOutcome outcome = play(l, seed, kMaxFrames, &frames);
        EXPECT_NE(STILL_PLAYING, outcome)
            << l.directory << " " << l.stage << "-" << l.level << " seed " << seed << ": " << describePlay(*m_game);
        const std::string result = outcome == LEVEL_WON ? "win " : "loss ";
        // Bonus levels have no win or loss to record.
        EXPECT_TRUE(outcome == STILL_PLAYING || m_game->levelScript().bonusLevel ||
            std::any_of(m_profile.calls.begin(), m_profile.calls.end(),
                [&](const std::string& c) { return c.rfind(result, 0) == 0; }))
            << l.directory << " " << l.stage << "-" << l.level << ": the result reaches the profile " << outcome << " "
            << describePlay(*m_game);
    }
}

INSTANTIATE_TEST_SUITE_P(FirstSeed, ShippedLevelPlayTest, ::testing::Values(1u));
INSTANTIATE_TEST_SUITE_P(SecondSeed, ShippedLevelPlayTest, ::testing::Values(2u));

const char kSeededChild[] = "ZARVO_SEEDED_PLAY_CHILD";
const char kSeededLine[] = "seeded play: ";

// The test program run again for the test below, in a process of its own:
// → the play it printed.
std::string seededPlayInChild()
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return "no test program";
    self[n] = 0;
    const std::string command = std::string(kSeededChild) + "=1 '" + self +
        "' --gtest_filter=ShippedLevelTest.ASeededLevelPlaysAlikeInEveryRun 2>&1";
    std::string out;
    if (FILE* child = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof(buffer), child)) > 0)
            out.append(buffer, got);
        pclose(child);
    }
    const size_t at = out.find(kSeededLine);
    if (at == std::string::npos)
        return "no play in: " + out;
    const size_t from = at + strlen(kSeededLine);
    return out.substr(from, out.find('\n', from) - from);
}

}  // namespace

// A seed given to the server is the seed kept: the same level plays the same
// frames to the same score here twice, after other play in between, and in
// another process.
TEST_F(ShippedLevelTest, ASeededLevelPlaysAlikeInEveryRun)
{
    useSourceData();
    const std::string first = seededPlay();
    if (std::getenv(kSeededChild)) {
        std::printf("%s%s\n", kSeededLine, first.c_str());
        return;
    }
    int frames = 0;
    play({"adventure_zarvo_2", 0, 1, 2}, 7, 60 * 600, &frames);
    EXPECT_EQ(first, seededPlay()) << "a second play in the same process";
    EXPECT_EQ(first, seededPlayInChild()) << "a play in another process";
}

// An aim message sets the rail position to 1 - v; the shipped rail must run
// so that a touch near the left edge puts the shooter on the left.
TEST_F(ShippedLevelTest, TheShippedRailPutsTheShooterUnderTheTouch)
{
    useSourceData();
    m_game.reset(new ScriptedServer<gameServer_Zarvo>("data/scripts/state/gsvadventure.sm"));
    m_profile = FakeProfile();
    attachServer(*m_game);
    m_game->sendMessage(MSG_SET_DIFFICULTY, 0, 0, 0, nullptr, nullptr, 0);
    m_game->sendMessage(MSG_SET_STAGE, 0, 0, 1, nullptr, reinterpret_cast<void*>(intptr_t(1)), 0);
    m_game->postMessage(MSG_START_GAME, 0, 0, 0, nullptr, nullptr, 0);
    for (int f = 0; f < 60 * 20 && !m_game->isInState("Server_Play"); ++f)
        ASSERT_EQ(1, m_game->updateFrame(1.0f / 60.0f));
    ASSERT_TRUE(m_game->isInState("Server_Play"));
    gameShooter* shooter = m_game->shooterCollider().shooter;
    ASSERT_NE(nullptr, shooter);
    shooter->aimWidth = 800.0f;  // the shooter's visual writes the field's width
    for (float v : {0.1f, 0.9f}) {
        m_game->sendMessage(MSG_AIM_SET, 0, 0, floatArgument(v), nullptr, nullptr, 0);
        for (int f = 0; f < 120; ++f)
            m_game->updateFrame(1.0f / 60.0f);
        if (v < 0.5f)
            EXPECT_LT(shooter->position[0], 300.0f) << "a touch on the left";
        else
            EXPECT_GT(shooter->position[0], 500.0f) << "a touch on the right";
    }
}
