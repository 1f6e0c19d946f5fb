// A list that reads but whose entries cannot all be used as they stand: a
// name lost, doubled or unusable, or players and files that disagree. No
// player's progress is lost, every player can be chosen by name, the list
// is kept aside and the player is to be told.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/str.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilefile.h"
#include "engine/runtime/profilelist.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/runtime/profilefixture.h"
#include "tests/engine/runtime/profilelisttext.h"

namespace fs = std::filesystem;

namespace {

using Entry = ListedPlayer;

std::vector<Entry> entriesOf(const ProfileList& list)
{
    std::vector<Entry> seen;
    for (const ObjectNode* n = list.firstChildNode(); n; n = n->next) {
        const Profile* profile = static_cast<const Profile*>(n->child);
        char* name = profile->getProfileName() ? strToUtf8(profile->getProfileName()) : nullptr;
        seen.push_back({name ? name : "", profile->getId()});
        memFree(MEM_MAIN, name);
    }
    return seen;
}

// Each player's file holds a volume of its own, to tell whose progress a
// player has.
float volumeOf(uint32_t id)
{
    return 0.125f * static_cast<float>(id);
}

class ProfileListMatchTest : public ProfileTest {
protected:
    // Players of these names, Ids 1, 2, …, each with a file of its own; the
    // list is written in the binary form.
    void makePlayers(const std::vector<std::string>& names)
    {
        fs::remove_all(home());
        fs::create_directories(home());
        ProfileList list;
        list.load();
        list.setSettingsType(&AppProfile::s_type);
        for (const std::string& name : names) {
            Profile* profile = create(list, name);
            ASSERT_NE(nullptr, profile);
            profile->getSettings()->setEffectsVolume(volumeOf(profile->getId()));
            ASSERT_EQ(1, profile->saveSettings());
        }
    }
};

// One bit of a list of "Player", "Player 2" and "Player 3" flipped, or a name
// that no player could have: every player is named again as it was, the
// first free "Player", "Player 2", … in Id order, and has its own progress.
TEST_F(ProfileListMatchTest, APlayerWithoutAUsableNameIsNamedAgain)
{
    struct Case {
        const char* what;
        std::function<bool(std::string&)> damage;  // the list's bytes; → false when it cannot be done
        const char* renamed;  // as the player is told
    };
    auto flip = [](const std::string& text, size_t offset, unsigned char bit) {
        return [=](std::string& bytes) {
            const size_t at = bytes.find(text);
            const bool once = at != std::string::npos && bytes.find(text, at + 1) == std::string::npos;
            EXPECT_TRUE(once) << text << " is in the list once";
            if (once)
                bytes[at + offset] = static_cast<char>(bytes[at + offset] ^ bit);
            return once;
        };
    };
    auto written = [](const std::string& text) {
        return [=](std::string& bytes) {
            bytes = text;
            return true;
        };
    };
    const Case cases[] = {
        {"the key Name in the name table", flip(std::string("\x04\0\0\0Name", 8), 5, 0x02),
            "Player, Player 2, Player 3"},
        {"Player 3 flipped into Player 2", flip("Player 3", 7, 0x01), "Player 3"},
        {"a space flipped into the end of the name", flip("Player 2", 6, 0x20), "Player 2"},
        {"a letter flipped into a control character", flip("Player 3", 0, 0x40), "Player 3"},
        {"a name of 5000 characters",
            written(profileListText(3, {{"Player", 1}, {std::string(5000, 'x'), 2}, {"Player 3", 3}})), "Player 2"},
        {"a name one over the limit",
            written(profileListText(
                3, {{"Player", 1}, {"Player 2", 2}, {std::string(ProfileList::NAME_LENGTH + 1, 'y'), 3}})),
            "Player 3"},
        {"an empty name", written(profileListText(3, {{"", 1}, {"Player 2", 2}, {"Player 3", 3}})), "Player"},
    };
    const std::vector<Entry> expected = {{"Player", 1}, {"Player 2", 2}, {"Player 3", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makePlayers({"Player", "Player 2", "Player 3"});
        const fs::path listFile = home() / "profiles.gvf";
        std::string bytes = readAll(listFile);
        if (!c.damage(bytes))
            continue;
        writeAll(listFile, bytes);

        const size_t reportsBefore = ProfileFile::s_damageCount();
        LogCapture log;
        ProfileList list;
        EXPECT_EQ(0, list.load());
        list.setSettingsType(&AppProfile::s_type);
        EXPECT_EQ(expected, entriesOf(list)) << log.plain;
        for (const Entry& e : expected) {
            Profile* found = find(list, e.name);
            EXPECT_TRUE(found && found->getSettings()) << e.name << " can be chosen, with settings";
            if (!found || !found->getSettings())
                continue;
            EXPECT_EQ(e.id, found->getId());
            EXPECT_EQ(volumeOf(e.id), found->getSettings()->m_effectsVolume) << e.name << " has its own progress";
            EXPECT_FALSE(fs::exists(settingsFile(e.id).string() + ".damaged"));
        }
        EXPECT_EQ(bytes, readAll(listFile.string() + ".damaged")) << "the player's list is kept as it was";
        EXPECT_EQ(reportsBefore + 1, ProfileFile::s_damageCount()) << log.plain;
        ProfileFile::Damage told = {};
        EXPECT_TRUE(lastDamage(reportsBefore, &told));
        EXPECT_EQ(ProfileFile::LIST_RENAMED, told.kind);
        EXPECT_EQ(c.renamed, told.owner);
        EXPECT_EQ(listFile.string() + ".damaged", told.keptAs);

        ProfileList again;
        EXPECT_EQ(1, again.load()) << "the names were written at once";
        EXPECT_EQ(expected, entriesOf(again));
        EXPECT_EQ(reportsBefore + 1, ProfileFile::s_damageCount());
    }
}

// The strip names a few of many players named again; the log has them all.
TEST_F(ProfileListMatchTest, ManyPlayersNamedAgainAreToldInShort)
{
    makePlayers({"A", "B", "C", "D", "E", "F"});
    writeAll(home() / "profiles.gvf", profileListText(6, {{"", 1}, {"", 2}, {"", 3}, {"", 4}, {"", 5}, {"F", 6}}));
    const size_t reportsBefore = ProfileFile::s_damageCount();
    LogCapture log;
    ProfileList list;
    EXPECT_EQ(0, list.load());
    ProfileFile::Damage told;
    ASSERT_TRUE(lastDamage(reportsBefore, &told));
    EXPECT_EQ(ProfileFile::LIST_RENAMED, told.kind);
    EXPECT_EQ("Player, Player 2, Player 3, Player 4, …", told.owner);
    EXPECT_EQ(5, told.found);
    EXPECT_NE(std::string::npos, log.plain.find("the player of Id 5 is named \"Player 5\"")) << log.plain;
}

// A player on its own file keeps it whatever the rest of the list pairs:
// no two pairings outweigh it, and neither does a list out of Id order.
TEST_F(ProfileListMatchTest, APlayerWhoseOwnFileIsThereKeepsIt)
{
    struct Case {
        const char* what;
        std::vector<Entry> listed;
        std::vector<uint32_t> files;
        std::vector<Entry> expected;
        bool unmatched;
    };
    const Case cases[] = {
        {"a listed player's file gone and an unlisted one there", {{"Ann", 1}, {"Bob", 2}, {"Cy", 3}}, {1, 3, 4},
            {{"Ann", 1}, {"Bob", 2}, {"Cy", 3}, {"Player", 4}}, true},
        {"a list out of Id order", {{"Cy", 3}, {"Ann", 1}}, {1, 3}, {{"Cy", 3}, {"Ann", 1}}, false},
        {"out of order with a flipped Id", {{"Cy", 3}, {"Ann", 1}, {"Bob", 9}}, {1, 2, 3},
            {{"Ann", 1}, {"Bob", 2}, {"Cy", 3}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makePlayers({"A", "B", "C", "D"});
        for (uint32_t id = 1; id <= 4; ++id)
            if (std::find(c.files.begin(), c.files.end(), id) == c.files.end())
                fs::remove(settingsFile(id));
        writeAll(home() / "profiles.gvf", profileListText(3, c.listed));

        LogCapture log;
        ProfileList list;
        EXPECT_EQ(c.unmatched ? 0 : 1, list.load());
        list.setSettingsType(&AppProfile::s_type);
        EXPECT_EQ(c.expected, entriesOf(list)) << log.plain;
        for (const Entry& e : c.expected) {
            const Profile* player = find(list, e.name);
            EXPECT_TRUE(player && player->getSettings()) << e.name << " can be chosen, with settings";
            if (!player || !player->getSettings())
                continue;
            const bool hadFile = std::find(c.files.begin(), c.files.end(), e.id) != c.files.end();
            EXPECT_EQ(hadFile ? volumeOf(e.id) : 1.0f, player->getSettings()->m_effectsVolume)
                << e.name << (hadFile ? " has its own file" : " starts from the defaults");
        }
        EXPECT_EQ(std::string::npos, log.plain.find("which names no file of its own; it has \"3.gvf\"")) << log.plain;
    }
}

}  // namespace
