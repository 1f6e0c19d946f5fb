// A damaged player's file or list: a copy is kept before anything is written
// over it, a write that fails (or a stop) in between leaves it where it was,
// and what the player's file still holds whole is kept.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "engine/platform/file.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilefile.h"
#include "engine/runtime/profilelist.h"
#include "tests/engine/platform/gvfnames.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/runtime/profilefixture.h"

namespace fs = std::filesystem;

namespace {

class ProfileDamageTest : public ProfileTest {
protected:
    // Ann (Id 1, effects at 0.25) and Bob (Id 2), their files in the binary form.
    void makePlayers()
    {
        fs::remove_all(home());
        fs::create_directories(home());
        ProfileList list;
        list.load();
        list.setSettingsType(&AppProfile::s_type);
        Profile* ann = create(list, "Ann");
        create(list, "Bob");
        ASSERT_NE(nullptr, ann);
        ann->getSettings()->setEffectsVolume(0.25f);
        ASSERT_EQ(1, ann->saveSettings());
    }

    // A start: the list read and the settings' class set, as the engine
    // does; → what the load returned.
    static int start(ProfileList& list)
    {
        const int loaded = list.load();
        list.setSettingsType(&AppProfile::s_type);
        return loaded;
    }

    // Ann's effects volume (by her Id: a damaged list loses names).
    static float annsVolume(const ProfileList& list)
    {
        for (const ObjectNode* n = list.firstChildNode(); n; n = n->next) {
            const Profile* player = static_cast<const Profile*>(n->child);
            if (player->getId() == 1)
                return player->getSettings() ? player->getSettings()->m_effectsVolume : -1.0f;
        }
        return -1.0f;
    }

    // Ann's file cut inside its last group: its own values read whole.
    std::string annsFileCut() const
    {
        const std::string whole = readAll(settingsFile(1));
        return whole.substr(0, whole.size() - 3);
    }
};

// The write that replaces a damaged file fails (a full disk, or a stop at
// that moment): the file is still there as it was, beside its copy, and the
// next start keeps that copy rather than a second one before replacing it.
TEST_F(ProfileDamageTest, AFailedReplaceLeavesTheDamagedFileWhereItWas)
{
    struct Case {
        const char* what;
        bool list;  // the list is damaged, else Ann's file
    };
    for (const Case& c : {Case {"a player's file cut short", false}, Case {"a list that does not read", true}}) {
        SCOPED_TRACE(c.what);
        makePlayers();
        const fs::path file = c.list ? home() / "profiles.gvf" : settingsFile(1);
        const std::string damaged = c.list ? std::string("}}} not a list {{\n") : annsFileCut();
        writeAll(file, damaged);

        LogCapture log;
        File::setWriteFunction([](int, const void*, size_t) -> long {
            errno = EIO;
            return -1;
        });
        {
            ProfileList list;
            start(list);
            EXPECT_EQ(0.25f, annsVolume(list)) << log.plain;
        }
        File::setWriteFunction(nullptr);
        EXPECT_EQ(damaged, readAll(file)) << "the file was not moved away before its replacement";
        EXPECT_EQ(damaged, readAll(file.string() + ".damaged"));

        {
            ProfileList later;
            start(later);
            EXPECT_EQ(0.25f, annsVolume(later)) << log.plain;
        }
        EXPECT_FALSE(fs::exists(file.string() + ".damaged1")) << "one copy of one damage";
        EXPECT_EQ(damaged, readAll(file.string() + ".damaged"));
        EXPECT_NE(damaged, readAll(file)) << "replaced once the write goes through";
        const size_t reportsBefore = ProfileFile::s_damageCount();
        ProfileList whole;
        EXPECT_EQ(1, start(whole));
        EXPECT_EQ(0.25f, annsVolume(whole));
        EXPECT_EQ(reportsBefore, ProfileFile::s_damageCount()) << "the replacement reads whole";
    }
}

// Every name up to ".damaged99" taken by copies of earlier damage: a copy
// is kept all the same, and what Ann's file held is not lost to defaults.
TEST_F(ProfileDamageTest, ACopyIsKeptWhenTheFirstHundredNamesAreTaken)
{
    makePlayers();
    const std::string damaged = annsFileCut();
    writeAll(settingsFile(1), damaged);
    const std::string aside = settingsFile(1).string() + ".damaged";
    writeAll(aside, "earlier");
    for (int n = 1; n < 100; ++n)
        writeAll(aside + std::to_string(n), "earlier " + std::to_string(n));

    const size_t reportsBefore = ProfileFile::s_damageCount();
    LogCapture log;
    ProfileList list;
    start(list);
    EXPECT_EQ(0.25f, annsVolume(list)) << log.plain;
    ProfileFile::Damage told = {};
    EXPECT_TRUE(lastDamage(reportsBefore, &told));
    EXPECT_EQ(ProfileFile::PROFILE_PARTLY_KEPT, told.kind);
    EXPECT_EQ(aside + "100", told.keptAs);
    EXPECT_EQ(damaged, readAll(aside + "100"));
    EXPECT_EQ("earlier", readAll(aside));
    EXPECT_EQ("earlier 99", readAll(aside + "99"));
    EXPECT_NE(damaged, readAll(settingsFile(1))) << "replaced by what was read";
}

// Ann's file cut short, a name of its table no longer a name, or the name
// of its class damaged: Ann keeps what was read whole (a group of values
// under a bad name by the one group it can be) and is told so; the file is
// kept aside as it was.
TEST_F(ProfileDamageTest, APlayersFileKeepsWhatReadsWhole)
{
    struct Case {
        const char* what;
        std::string from, to;  // a name of the table turned into another ("" to cut the file)
        bool gameCenterKept;
    };
    const Case cases[] = {
        {"cut inside the last group", "", "", false},
        {"a group's name no longer a name", "GameCenter", "[ameCenter", true},
        {"the class name no longer a name", "AppProfile", "[ppProfile", true},
        {"the class name naming no class", "AppProfile", "AppProfilf", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makePlayers();
        {
            ProfileList list;
            list.load();
            Profile* ann = find(list, "Ann");
            EXPECT_TRUE(ann && ann->getSettings());
            if (!ann || !ann->getSettings())
                continue;
            ann->getSettings()->m_achState = 7;
            EXPECT_EQ(1, ann->saveSettings());
        }
        const std::string damaged =
            c.from.empty() ? annsFileCut() : withTableName(readAll(settingsFile(1)), c.from, c.to);
        EXPECT_FALSE(damaged.empty()) << c.from;
        if (damaged.empty())
            continue;
        writeAll(settingsFile(1), damaged);

        const size_t reportsBefore = ProfileFile::s_damageCount();
        LogCapture log;
        ProfileList list;
        start(list);
        EXPECT_EQ(0.25f, annsVolume(list)) << log.plain;
        const Profile* ann = find(list, "Ann");
        if (ann && ann->getSettings()) {
            EXPECT_EQ(c.gameCenterKept ? 7u : 0u, ann->getSettings()->m_achState);
        }
        ProfileFile::Damage told = {};
        EXPECT_TRUE(lastDamage(reportsBefore, &told));
        EXPECT_EQ(ProfileFile::PROFILE_PARTLY_KEPT, told.kind) << log.plain;
        EXPECT_EQ("Ann", told.owner);
        EXPECT_EQ(damaged, readAll(settingsFile(1).string() + ".damaged"));
        ProfileList again;
        EXPECT_EQ(1, start(again));
        EXPECT_EQ(0.25f, annsVolume(again));
        EXPECT_EQ(reportsBefore + 1, ProfileFile::s_damageCount()) << "what was kept was written whole";
    }
}

}  // namespace
