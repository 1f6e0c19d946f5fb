// The program saves the game in play when it stops: the save lies in the
// documents folder, whole, and the log has no save failure.
#include <gtest/gtest.h>

#include "tests/engine/platform/temporaryfiles.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/programrun.h"
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

uint32_t word(const std::vector<char>& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
        uint32_t(uint8_t(b[at + 3])) << 24;
}

// The run is the one other tests start from (made once), which ends in the
// first level's play: it ended with exit 0, or there is no folder.
TEST(ProgramSaveGame, AnAutoplayRunLeavesAWholeSaveOfTheLevelInPlay)
{
    const fs::path home = playedHome(2500);
    ASSERT_FALSE(home.empty()) << "the run failed";
    const std::string output = playedHomeOutput(2500);
    ASSERT_NE(std::string::npos, output.find("gameClientLocal_Zarvo: Client_Play")) << output;
    EXPECT_EQ(std::string::npos, output.find("Failed to save current game")) << output;

    std::vector<fs::path> saves;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.path().extension() == ".sav")
            saves.push_back(entry.path());
    ASSERT_EQ(1u, saves.size()) << "one save of the adventure in play";
    EXPECT_EQ("adventure_zarvo_2", saves[0].parent_path().filename().string());
    EXPECT_EQ("savegames", saves[0].parent_path().parent_path().filename().string());
    EXPECT_TRUE(temporaryFilesOf(saves[0]).empty());
    std::ifstream in(saves[0], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ("ZRV2", std::string(bytes.data(), 4));
    EXPECT_EQ(0x20007u, word(bytes, 4));
    EXPECT_EQ(8u, word(bytes, 8)) << "the adventure of level set 2";
    EXPECT_GT(word(bytes, 16), 0u) << "the score of the game in play";
    EXPECT_GE(word(bytes, 24), 1u) << "stage";
    EXPECT_GE(word(bytes, 28), 1u) << "level";
}

}  // namespace
