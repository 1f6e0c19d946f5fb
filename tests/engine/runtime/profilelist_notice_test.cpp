// A start whose notices cannot be kept leaves a missing players' list to be
// found again, yet a player made in that run keeps the name it was given.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/platform/filenotices.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "tests/engine/runtime/profilefixture.h"

namespace fs = std::filesystem;

namespace {

class ProfileListNoticeTest : public ProfileTest {
protected:
    void TearDown() override
    {
        FileNotices::s_close();
        ProfileTest::TearDown();
    }
};

TEST_F(ProfileListNoticeTest, APlayerMadeWhileNoNoticeCanBeKeptKeepsItsName)
{
    {
        ProfileList list;
        list.load();
        list.setSettingsType(&AppProfile::s_type);
        ASSERT_NE(nullptr, create(list, "Ann"));
    }
    fs::remove(home() / "profiles.gvf");
    // A folder with something in it holds the notices' name: nothing is kept there.
    fs::create_directories(home() / "notices.gvf" / "inside");
    FileNotices::s_open((home() / "notices.gvf").c_str());
    {
        ProfileList list;
        EXPECT_EQ(0, list.load());
        list.setSettingsType(&AppProfile::s_type);
        ASSERT_NE(nullptr, find(list, "Player")) << "Ann's name went with the list";
        EXPECT_FALSE(fs::exists(home() / "profiles.gvf")) << "the repair waits for a start that can tell it";
        ASSERT_NE(nullptr, create(list, "Zoe"));
        EXPECT_TRUE(fs::exists(home() / "profiles.gvf")) << "the new player is listed";
    }
    FileNotices::s_close();
    ProfileList list;
    EXPECT_EQ(1, list.load());
    list.setSettingsType(&AppProfile::s_type);
    const Profile* zoe = find(list, "Zoe");
    ASSERT_NE(nullptr, zoe);
    EXPECT_EQ(2u, zoe->getId());
    EXPECT_NE(nullptr, find(list, "Player")) << "the player found again is listed too";
}

}  // namespace
