// Names the game gives players itself never double another player's: a
// new player of Game Center's name is numbered past the players who hold
// it, and a player linked under another's name keeps their own. The list
// then reads back at the next start as it was, nothing renamed or told.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/str.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/gamecenterlocal.h"
#include "engine/runtime/gamecenterplatform.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilefile.h"
#include "engine/runtime/profilelist.h"
#include "engine/runtime/profilenames.h"
#include "platform/foundation/runloop.h"
#include "tests/engine/runtime/profilefixture.h"

namespace fs = std::filesystem;

namespace {

// A null profile gives an empty name, so a failed find shows up as a mismatch in the comparison.
// The converted text belongs to this function and is freed once copied.
std::string nameOf(const Profile* profile)
{
    char* text = profile ? strToUtf8(profile->getProfileName()) : nullptr;
    std::string name = text ? text : "";
    memFree(MEM_MAIN, text);
    return name;
}

// The list is a member, so it is constructed before SetUp and destroyed after TearDown. Only its
// load has to wait for the base SetUp, which provides the folder it reads.
class ProfileNamesTest : public ProfileTest {
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        m_list.setSettingsType(&AppProfile::s_type);
        m_list.load();
    }

    void make(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            ASSERT_NE(nullptr, create(m_list, name)) << name;
    }

    ProfileList m_list;
};

TEST_F(ProfileNamesTest, AFreeNameIsTheStemOrTheFirstFreeNumberAfterIt)
{
    struct Case {
        std::vector<std::string> players;
        const char* stem;
        const char* expected;
    };
    // Numbers start at 2 and the first gap is filled: with "Player" and "Player 3" taken the
    // answer is "Player 2". Names are compared by case, so "player" leaves "Player" free.
    const Case cases[] = {
        {{}, "Player", "Player"},
        {{"Ada"}, "Player", "Player"},
        {{"Player"}, "Player", "Player 2"},
        {{"Player", "Player 2"}, "Player", "Player 3"},
        {{"Player", "Player 3"}, "Player", "Player 2"},
        {{"player"}, "Player", "Player"},
    };
    for (const Case& c : cases) {
        // Each case has a list of its own that is never loaded, so it holds only the players made
        // here and none from the cases before.
        ProfileList list;
        list.setSettingsType(&AppProfile::s_type);
        for (const std::string& name : c.players)
            ASSERT_NE(nullptr, create(list, name));
        EXPECT_EQ(c.expected, ProfileNames::s_firstFree(list, c.stem)) << c.players.size() << " players";
    }
}

TEST_F(ProfileNamesTest, ALinkTakesTheAliasOnlyWhenNoOtherPlayerHoldsIt)
{
    make({"Player", "Bo"});
    Profile* bo = find(m_list, "Bo");
    struct Case {
        const char* alias;
        const char* expected;
    };
    // "Player" is refused because the other player holds it, the last alias for its length alone,
    // since nobody has that name. An empty alias also leaves the player's own name.
    const Case cases[] = {
        {"Gus", "Gus"},
        {"Player", "Bo"},
        {"Bo", "Bo"},
        {"", "Bo"},
        {"a name far longer than any player's name may be", "Bo"},
    };
    // The first case answers "Gus" and the later ones still expect "Bo": s_forLink only works out
    // a name and does not rename the player it is given.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ProfileNames::s_forLink(m_list, *bo, c.alias)) << c.alias;
}

TEST_F(ProfileNamesTest, GameCenterMakesAndLinksPlayersWithoutDoublingANameAcrossARestart)
{
    make({"Ada", "Bo"});
    pf::RunLoop::main();
    GameCenterLocal manager((fs::path(ps_getUserDataFolder()) / "gamecenter.txt").string());
    // The alias is the name of a player already in the list, so both the link and the new player
    // below meet a name that is taken.
    manager.setLocalPlayer("G:1", "Ada");
    manager.setProfileList(&m_list);
    manager.authenticateLocalUser();
    pf::RunLoop::main().pump();
    // Checked only after the pump, which lets the main run loop deliver the answer to the sign-in.
    ASSERT_EQ(1, manager.isAuthenticated());

    Profile* bo = find(m_list, "Bo");
    ASSERT_EQ(bo, manager.linkExistingProfile(bo));
    // The link stores the Game Center id in Bo's settings but not the alias, as "Ada" belongs to
    // the other player. The player made next from the same alias gets the first free number, "Ada
    // 2".
    EXPECT_EQ("Bo", nameOf(bo));
    EXPECT_STREQ("G:1", bo->getSettings()->m_playerId);
    Profile* made = manager.createProfileFromLocal();
    ASSERT_NE(nullptr, made);
    EXPECT_EQ("Ada 2", nameOf(made));

    const size_t damages = ProfileFile::s_damageCount();
    // m_list is still alive here, so what this second list reads must have been written when the
    // players were made and linked, not when the first list is destroyed.
    ProfileList again;
    again.setSettingsType(&AppProfile::s_type);
    EXPECT_EQ(1, again.load()) << "the list did not read back as it was";
    EXPECT_EQ("Bo", nameOf(find(again, "Bo")));
    EXPECT_NE(nullptr, find(again, "Ada 2"));
    EXPECT_EQ(damages, ProfileFile::s_damageCount()) << "a name the game gave was told as damage";
}

}  // namespace
