/*
 * Checks that player profiles survive on disk: a list file, profiles.gvf, names the players by Id,
 * and each Id has a settings file of its own in the profiles folder. The typical path is to write
 * with one ProfileList, alter the files behind its back, then load a second ProfileList and
 * compare what it holds, what it logged and which bytes are left. Throughout, load() returns 1
 * when the list could be taken as it stands, and 0 when it was absent, refused, rebuilt or matched
 * again. A settings type has to be set before createProfile() for the new player to get settings
 * these tests can use. Damage reports and write counts live in ProfileFile's static state, so
 * tests note them first and compare differences.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/str.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilefile.h"
#include "engine/runtime/profilelist.h"
#include "platform/app/bundle.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/platform/temporaryfiles.h"
#include "tests/engine/runtime/enginefixture.h"
#include "tests/engine/runtime/profilefixture.h"
#include "tests/engine/runtime/profilelisttext.h"

namespace fs = std::filesystem;

namespace {

// A game's settings class with one more value.
class rtGameSettings : public AppProfile {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    // Makes no child; it counts its calls and returns 1. That lets a test see that the hook ran
    // exactly once, both for settings newly made and for settings read from a file.
    int createChildren() override
    {
        ++childrenMade;
        return 1;
    }
    int32_t stage = 1;
    int childrenMade = 0;
};
// Ties the name "Stage" to the member's offset, so the engine can reach the value through the type
// without knowing the class.
void rtGameSettingsDeclare(objType* t)
{
    t->addInt("Stage", OBJ_OFFSET(rtGameSettings, stage), 1);
}
// Joins the class to its parent type, to the function that makes an instance and to the one that
// declares its values. The settings file carries the class name, and through this entry a load
// gets an rtGameSettings back without being told the class.
objType rtGameSettings::s_type("rtGameSettings", &AppProfile::s_type, objCreate<rtGameSettings>, rtGameSettingsDeclare);

// Two players with progress of their own (Ids 1 and 2), saved.
void createAnnAndBob(ProfileList& list)
{
    list.load();
    // Has to come before the loop, which uses getSettings() on the new profile without a null
    // test.
    list.setSettingsType(&AppProfile::s_type);
    // 0.25 and 0.5 are exact in binary, so later tests can compare them with EXPECT_EQ. They also
    // tell the two files apart once the names are lost with the list.
    for (const auto& [name, volume] : {std::pair<const char*, float> {"Ann", 0.25f}, {"Bob", 0.5f}}) {
        Profile* profile = list.createProfile(wide(name).data());
        profile->getSettings()->setEffectsVolume(volume);
        // createProfile() has already written the list and the default settings; this second write
        // puts the volume into the file. No list.save() is needed for the same reason.
        profile->saveSettings();
    }
}

TEST_F(ProfileTest, ProfilesRoundTripThroughTheDocumentsFolder)
{
    {
        ProfileList list;
        EXPECT_EQ(0, list.load()) << "no list yet";
        EXPECT_TRUE(fs::is_directory(home() / "profiles"));
        list.setSettingsType(&AppProfile::s_type);
        EXPECT_EQ(nullptr, create(list, "")) << "an empty name makes nothing";
        // A refused name uses up no Id: the counter still stands at 0, so Ann gets 1.
        EXPECT_EQ(0u, list.getCurrentId());

        Profile* ann = create(list, "Ann");
        Profile* bob = create(list, "Bob");
        ASSERT_NE(nullptr, ann);
        ASSERT_NE(nullptr, bob);
        bob->getSettings()->m_enabled = false;  // taken from the player's view
        ASSERT_EQ(1, bob->saveSettings());
        Profile* cy = create(list, "Cy");
        ASSERT_NE(nullptr, cy);
        EXPECT_EQ((std::vector<uint32_t> {1, 2, 3}), (std::vector<uint32_t> {ann->getId(), bob->getId(), cy->getId()}));
        EXPECT_STREQ("2", bob->getIdString());

        AppProfile* s = ann->getSettings();
        ASSERT_NE(nullptr, s);
        // 0.3 has no exact binary form, hence the EXPECT_FLOAT_EQ after the reload.
        s->setEffectsVolume(0.3f);
        s->setTimeScale(0.5f);
        s->m_gcEnabled = true;
        s->m_playerId = strCopy("G:42");
        s->m_achState = 2;
        ASSERT_EQ(1, ann->saveSettings());
        EXPECT_TRUE(fs::is_regular_file(settingsFile(1)));
        EXPECT_TRUE(temporaryFilesOf(settingsFile(1)).empty()) << "the temporary file was renamed";
        ASSERT_EQ(1, list.save());
    }
    ProfileList list;
    ASSERT_EQ(1, list.load());
    // The current Id is the last one handed out, not the next one: after 1, 2 and 3 it reads 3.
    EXPECT_EQ(3u, list.getCurrentId());
    EXPECT_EQ(3, list.childCount());
    Profile* ann = find(list, "Ann");
    ASSERT_NE(nullptr, ann);
    EXPECT_EQ(1u, ann->getId());
    ASSERT_NE(nullptr, ann->getSettings()) << "each profile loads its settings";
    EXPECT_EQ(ann, ann->getSettings()->getProfile());
    EXPECT_FLOAT_EQ(0.3f, ann->getSettings()->m_effectsVolume);
    // Nobody set the music volume, so this checks that a value left alone also comes through the
    // file.
    EXPECT_FLOAT_EQ(0.8f, ann->getSettings()->m_musicVolume);
    EXPECT_FLOAT_EQ(0.5f, ann->getSettings()->m_timeScale);
    EXPECT_TRUE(ann->getSettings()->m_gcEnabled);
    EXPECT_STREQ("G:42", ann->getSettings()->m_playerId);
    EXPECT_EQ(2u, ann->getSettings()->m_achState);
    Profile* bob = find(list, "Bob");
    ASSERT_NE(nullptr, bob) << "disabled profiles are found too";
    EXPECT_FALSE(bob->getSettings()->m_enabled);
    EXPECT_EQ(nullptr, find(list, "ann")) << "names compare with case";
    EXPECT_EQ(nullptr, find(list, "An"));

    // Removing a profile from the list: the Id is never handed out again,
    // and its file, still there, is not hidden: the next load lists it again.
    delete bob;
    // Deleting the object took Bob off the list, but settings file 2 stays on disk. Ann and Cy are
    // what this save writes.
    ASSERT_EQ(1, list.save());
    // A loaded list has no settings type until it is given one, so this comes before Dee is made.
    // Ann and Cy already hold this class and keep their settings.
    list.setSettingsType(&AppProfile::s_type);
    Profile* dee = create(list, "Dee");
    ASSERT_NE(nullptr, dee);
    EXPECT_EQ(4u, dee->getId());
    ProfileList again;
    // The list now names 1, 3 and 4 while file 2 is there as well, so it counts as unmatched and
    // load() returns 0. Bob's name went with his list entry, so file 2 comes back as "Player". Dee
    // is found without another save() because createProfile() wrote the list.
    EXPECT_EQ(0, again.load());
    EXPECT_EQ(nullptr, find(again, "Bob"));
    EXPECT_NE(nullptr, find(again, "Dee"));
    ASSERT_NE(nullptr, find(again, "Player"));
    EXPECT_EQ(2u, find(again, "Player")->getId());
    EXPECT_EQ(4u, again.getCurrentId());
}

TEST_F(ProfileTest, SettingsOfAnotherClassAreReplacedAndSavedAtOnce)
{
    {
        ProfileList list;
        list.load();
        list.setSettingsType(&AppProfile::s_type);
        create(list, "Ann");
        list.save();
    }
    ProfileList list;
    ASSERT_EQ(1, list.load());
    Profile* ann = find(list, "Ann");
    ASSERT_NE(nullptr, ann);
    EXPECT_EQ(&AppProfile::s_type, ann->getSettings()->getType());
    // Setting the type also works on profiles already loaded: ann stays the same object, but
    // settings of a different class are exchanged for new ones. Ask getSettings() again afterwards
    // rather than keep an earlier pointer.
    list.setSettingsType(&rtGameSettings::s_type);
    ASSERT_NE(nullptr, ann->getSettings());
    EXPECT_EQ(&rtGameSettings::s_type, ann->getSettings()->getType());
    EXPECT_EQ(1, static_cast<rtGameSettings*>(ann->getSettings())->childrenMade);
    EXPECT_NE(std::string::npos, readAll(settingsFile(1)).find("rtGameSettings")) << "saved at once";

    ProfileList reread;
    ASSERT_EQ(1, reread.load());
    // No type has been set on this list, so the class of these settings can come from the file
    // alone.
    AppProfile* loaded = find(reread, "Ann")->getSettings();
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(&rtGameSettings::s_type, loaded->getType());
    EXPECT_EQ(1, static_cast<rtGameSettings*>(loaded)->childrenMade) << "missing children are made after a load";
    // A null type takes the settings away from profiles that had them, so callers must expect
    // getSettings() to return null.
    reread.setSettingsType(nullptr);
    EXPECT_EQ(nullptr, find(reread, "Ann")->getSettings());
}

TEST_F(ProfileTest, TimeScaleIsKeptWithinZeroAndOne)
{
    // Values outside the range go to the nearer end: 2.5 to 1, -1 to 0. NaN compares false with
    // both ends, so two plain comparisons would let it through; the setter has to turn it into 0.
    const std::vector<std::pair<float, float>> cases = {
        {2.5f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}, {std::nanf(""), 0.0f}};
    AppProfile settings;
    for (const auto& c : cases) {
        settings.setTimeScale(c.first);
        EXPECT_EQ(c.second, settings.m_timeScale) << c.first;
    }
}

// A settings file that is there but does not load is moved aside, reported,
// and replaced by defaults; the player's bytes survive.
TEST_F(ProfileTest, DamagedSettingsAreKeptAsideAndReported)
{
    {
        ProfileList list;
        list.load();
        list.setSettingsType(&AppProfile::s_type);
        create(list, "Ann");
        create(list, "Bob");
        create(list, "Cy");
        list.save();
    }
    // The value is missing and the block is never closed, so the text breaks off in the middle of
    // a known class.
    const std::string garbage = "AppProfile\n{\n   EffectsVolume = \n";
    writeAll(settingsFile(1), garbage);
    // A profile as the root, naming its own settings file.
    writeAll(settingsFile(2), "Profile\n{\n   Id = 2\n}\n");
    // Pads the file with zero bytes to 8388609, one more than 8 MiB. The settings at its start are
    // still whole, yet the file has to count as damaged.
    fs::resize_file(settingsFile(3), 8 * 1024 * 1024 + 1);

    LogCapture log;
    ProfileList list;
    // Returns 1 although all three settings files are damaged: the list itself reads well and each
    // file it names was there. Damage to settings is reported file by file instead.
    ASSERT_EQ(1, list.load());
    for (uint32_t id : {1u, 2u, 3u}) {
        const std::string kept = settingsFile(id).string() + ".damaged";
        EXPECT_TRUE(fs::exists(kept)) << id;
        EXPECT_NE(std::string::npos,
            log.plain.find("\"" + settingsFile(id).string() + "\" is damaged; kept as \"" + kept + "\"."))
            << id;
    }
    EXPECT_EQ(garbage, readAll(settingsFile(1).string() + ".damaged"));
    Profile* ann = find(list, "Ann");
    // With its file set aside Ann is still listed but has no settings. Defaults appear once
    // setSettingsType() runs, and that call also writes the new file.
    EXPECT_EQ(nullptr, ann->getSettings());
    list.setSettingsType(&AppProfile::s_type);
    ASSERT_NE(nullptr, ann->getSettings());
    EXPECT_FLOAT_EQ(1.0f, ann->getSettings()->m_effectsVolume) << "fresh defaults";
    EXPECT_TRUE(fs::is_regular_file(settingsFile(1)));

    // Damaged again: a second copy goes beside the first.
    writeAll(settingsFile(1), "x {");
    ProfileList later;
    later.load();
    EXPECT_TRUE(fs::exists(settingsFile(1).string() + ".damaged1"));
    EXPECT_EQ(garbage, readAll(settingsFile(1).string() + ".damaged"));
}

// A damaged list is kept aside and rebuilt from the settings files present:
// every whole profile is offered again under its own Id (its save games are
// named by that Id), a damaged one is not, and no Id is handed out twice.
TEST_F(ProfileTest, DamagedListIsRebuiltFromTheWholeProfileFiles)
{
    {
        ProfileList list;
        createAnnAndBob(list);
        create(list, "Cid");
        list.save();
    }
    const std::string old = readAll(home() / "profiles.gvf");
    const std::string annSettings = readAll(settingsFile(1));
    // Half of the text is left, so the list cannot be read and the names in it are lost.
    writeAll(home() / "profiles.gvf", old.substr(0, old.size() / 2));
    writeAll(settingsFile(3), "damaged");
    // A .gvf file in the same folder whose name is not an Id. It must add no player, so two
    // profiles are expected below and not three.
    writeAll(home() / "profiles" / "notes.gvf", "not a profile");

    LogCapture log;
    {
        ProfileList list;
        EXPECT_EQ(0, list.load());
        EXPECT_TRUE(fs::exists(home() / "profiles.gvf.damaged"));
        EXPECT_NE(std::string::npos, log.plain.find("profiles.gvf\" is damaged; kept as"));
        EXPECT_NE(std::string::npos, log.plain.find("rebuilt from 2 profile file(s)")) << log.plain;
        ASSERT_EQ(2, list.childCount());
        // The settings files do not bring the names back, so players are named afresh in order of
        // Id: 1 becomes "Player" and 2 becomes "Player 2". The volume of 0.5 then proves that the
        // second one is Bob's file.
        Profile* first = find(list, "Player");
        Profile* second = find(list, "Player 2");
        ASSERT_NE(nullptr, first);
        ASSERT_NE(nullptr, second);
        EXPECT_EQ(1u, first->getId());
        EXPECT_EQ(2u, second->getId());
        ASSERT_NE(nullptr, second->getSettings());
        EXPECT_EQ(0.5f, second->getSettings()->m_effectsVolume);
        // The counter is taken from the highest Id among the files, whole or not: 1, 2 and 3 give
        // 3, so the next player gets 4. Counting the two whole files alone would hand out 3 again.
        EXPECT_EQ(3u, list.getCurrentId()) << "the damaged file's Id counts too";
        list.setSettingsType(&AppProfile::s_type);
        Profile* fresh = create(list, "New");
        ASSERT_NE(nullptr, fresh);
        EXPECT_EQ(4u, fresh->getId()) << "the damaged file's Id is not handed out again";
        EXPECT_TRUE(fs::exists(settingsFile(3).string() + ".damaged")) << "set aside, not left unlisted";
        // Neither the rebuild, nor setting the type, nor making a new player may touch a byte of a
        // whole settings file.
        EXPECT_EQ(annSettings, readAll(settingsFile(1)));
    }
    // The rebuilt list was written: the next start reads it as it is.
    ProfileList again;
    EXPECT_EQ(1, again.load());
    // Three are the two rebuilt players and "New", whose creation wrote the list again.
    EXPECT_EQ(3, again.childCount());
    EXPECT_NE(nullptr, find(again, "Player 2"));
}

// A list that reads but no longer matches the players' files (an Id
// flipped, two players on one Id, a player left out): every file with a
// player's progress is listed again, under a name kept where the list still
// has it, nothing new is made that would hide one, the list is kept aside
// and the player is to be told. The list written then reads as it is.
TEST_F(ProfileTest, AListThatNoLongerMatchesThePlayersFilesIsMatchedAgain)
{
    using Entry = ListedPlayer;
    // The players in listed go into the list file, while the settings files on disk are the same
    // three in each case. What load() must make of the two is in expected, order included.
    struct Case {
        const char* what;
        std::vector<Entry> listed;
        std::vector<Entry> expected;
    };
    const std::vector<Entry> whole = {{"Ann", 1}, {"Bob", 2}, {"Cy", 3}};
    // A name without a file and a file without a name are joined: with Bob listed as 5, file 2 is
    // unclaimed, so Bob gets 2 back. When two names share an Id, neither "first wins" nor "last
    // wins" would do: for Bob 3 and Cy 3 the later entry keeps it, for Ann 1 and Bob 1 the earlier
    // one does. A file with no name left over becomes "Player", placed by its Id.
    const Case cases[] = {
        {"an Id that names no file", {{"Ann", 1}, {"Bob", 5}, {"Cy", 3}}, whole},
        {"an Id flipped onto a later player's", {{"Ann", 1}, {"Bob", 3}, {"Cy", 3}}, whole},
        {"an Id flipped onto an earlier player's", {{"Ann", 1}, {"Bob", 1}, {"Cy", 3}}, whole},
        {"an Id of zero", {{"Ann", 1}, {"Bob", 0}, {"Cy", 3}}, whole},
        {"a player left out", {{"Ann", 1}, {"Cy", 3}}, {{"Ann", 1}, {"Player", 2}, {"Cy", 3}}},
        {"the first player left out", {{"Bob", 2}, {"Cy", 3}}, {{"Player", 1}, {"Bob", 2}, {"Cy", 3}}},
    };
    // Indexed by Id, so each player's progress can be told from the others'; entry 0 belongs to
    // nobody. The values are exact in binary and compare with EXPECT_EQ.
    const float volumes[] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty home: a .damaged copy from the case before would otherwise
        // still lie under the name read below.
        fs::remove_all(home());
        fs::create_directories(home());
        {
            ProfileList list;
            list.load();
            list.setSettingsType(&AppProfile::s_type);
            for (const Entry& e : whole) {
                Profile* profile = create(list, e.name);
                profile->getSettings()->setEffectsVolume(volumes[e.id]);
                profile->saveSettings();
            }
        }
        const std::string text = profileListText(3, c.listed);
        writeAll(home() / "profiles.gvf", text);

        // Read anew in each turn, because the count keeps growing from case to case and from test
        // to test.
        const size_t reportsBefore = ProfileFile::s_damageCount();
        LogCapture log;
        ProfileList list;
        EXPECT_EQ(0, list.load());
        list.setSettingsType(&AppProfile::s_type);
        std::vector<Entry> seen;
        for (const ObjectNode* n = list.firstChildNode(); n; n = n->next) {
            Profile* profile = static_cast<Profile*>(n->child);
            // The UTF-8 buffer is the caller's to release, so each turn ends its use with
            // memFree() on MEM_MAIN.
            char* name = strToUtf8(profile->getProfileName());
            seen.push_back({name, profile->getId()});
            memFree(MEM_MAIN, name);
            EXPECT_NE(nullptr, profile->getSettings());
            if (profile->getSettings()) {
                // Capping the index at 3 keeps a wrong Id, such as 5, inside the four volumes: the
                // test then fails on a comparison instead of reading past the array.
                EXPECT_EQ(volumes[std::min(profile->getId(), 3u)], profile->getSettings()->m_effectsVolume)
                    << seen.back().name << " has the progress of its own file";
            }
        }
        EXPECT_TRUE(seen == c.expected) << log.plain;
        // 0 and 5 are Ids that the altered lists name, and 4 is the next free one. The check has
        // to stand before create() below, which makes file 4.
        for (uint32_t id : {0u, 4u, 5u})
            EXPECT_FALSE(fs::exists(settingsFile(id))) << "no fresh file for " << id;
        EXPECT_EQ(text, readAll(home() / "profiles.gvf.damaged"));
        // Emptied first, since EXPECT_TRUE lets the test go on when no report is found and the
        // fields are read either way.
        ProfileFile::Damage told = {};
        EXPECT_TRUE(lastDamage(reportsBefore, &told));
        EXPECT_EQ(reportsBefore + 1, ProfileFile::s_damageCount());
        EXPECT_EQ(ProfileFile::LIST_UNMATCHED, told.kind);
        // One file in each case was without its proper entry, so one player is reported as found,
        // whether it got its old name or a new one.
        EXPECT_EQ(1, told.found);
        EXPECT_EQ(home().string() + "/profiles.gvf.damaged", told.keptAs);
        Profile* fresh = create(list, "New");
        EXPECT_EQ(4u, fresh->getId());

        ProfileList again;
        EXPECT_EQ(1, again.load()) << "the list written matches the files";
        // The three players and "New". Loading what was written raises no further report, so the
        // repair settles after one pass.
        EXPECT_EQ(4, again.childCount());
        EXPECT_EQ(reportsBefore + 1, ProfileFile::s_damageCount());
    }
}

// What deleting a player leaves (listed, its file kept with Enabled off) is
// no mismatch; an unlisted file that does not load is set aside and told.
TEST_F(ProfileTest, ADeletedPlayerStaysListedAndADamagedUnlistedFileIsSetAside)
{
    {
        ProfileList list;
        createAnnAndBob(list);
        Profile* bob = find(list, "Bob");
        bob->getSettings()->m_enabled = false;
        ASSERT_EQ(1, bob->saveSettings());
    }
    const size_t reportsBefore = ProfileFile::s_damageCount();
    {
        ProfileList list;
        EXPECT_EQ(1, list.load());
        EXPECT_EQ(reportsBefore, ProfileFile::s_damageCount()) << "nothing to tell";
        Profile* bob = find(list, "Bob");
        ASSERT_NE(nullptr, bob);
        ASSERT_NE(nullptr, bob->getSettings());
        EXPECT_FALSE(bob->getSettings()->m_enabled) << "still deleted, and found by name to be restored";
        EXPECT_EQ(0.5f, bob->getSettings()->m_effectsVolume);
    }
    writeAll(settingsFile(3), "Zarvo {");
    ProfileList list;
    // File 3 has no entry in the list, so the list counts as unmatched even though the file turns
    // out to be unreadable and adds no player.
    EXPECT_EQ(0, list.load());
    EXPECT_EQ(2, list.childCount());
    EXPECT_TRUE(fs::exists(settingsFile(3).string() + ".damaged"));
    ASSERT_EQ(reportsBefore + 2, ProfileFile::s_damageCount());
    ProfileFile::Damage told;
    // Reports are numbered from 0 in the order they were made, so the count taken earlier is the
    // index of the first new one. The damaged file is reported first, the list after it.
    ASSERT_TRUE(ProfileFile::s_damage(reportsBefore, &told));
    EXPECT_EQ(ProfileFile::PROFILE, told.kind);
    EXPECT_EQ(settingsFile(3).string() + ".damaged", told.keptAs);
    ASSERT_TRUE(ProfileFile::s_damage(reportsBefore + 1, &told));
    EXPECT_EQ(ProfileFile::LIST_UNMATCHED, told.kind);
    // No player was gained: the single unlisted file could not be loaded.
    EXPECT_EQ(0, told.found);
    list.setSettingsType(&AppProfile::s_type);
    EXPECT_EQ(4u, create(list, "New")->getId()) << "the damaged file's Id is not handed out again";
}

// A list that is emptied, zero-filled, garbage or gone, with the players'
// files still there: every player comes back under their Id with their
// progress, the list is kept aside when there was one, and the player is
// to be told. Only with no profile file does a missing list stay empty.
TEST_F(ProfileTest, AnEmptiedOrMissingListWithProfilesPresentIsRebuilt)
{
    struct Case {
        const char* name;
        std::string bytes;  // what the list holds; none when it is deleted
        bool deleted;
    };
    // The zero-filled list is built from a length because a plain literal would end at its first
    // zero byte. All four cases must lead to the same two players.
    const Case cases[] = {
        {"emptied", "", false},
        {"zero-filled", std::string(4096, '\0'), false},
        {"garbage", "this is not a list\n\x01\x02\n", false},
        {"deleted", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home());
        fs::create_directories(home());
        {
            ProfileList list;
            createAnnAndBob(list);
        }
        const fs::path listFile = home() / "profiles.gvf";
        if (c.deleted)
            fs::remove(listFile);
        else
            writeAll(listFile, c.bytes);

        const size_t reportsBefore = ProfileFile::s_damageCount();
        LogCapture log;
        ProfileList list;
        EXPECT_EQ(0, list.load());
        list.setSettingsType(&AppProfile::s_type);
        EXPECT_EQ(2, list.childCount()) << log.plain;
        Profile* first = find(list, "Player");
        Profile* second = find(list, "Player 2");
        EXPECT_TRUE(first && second && first->getSettings() && second->getSettings()) << log.plain;
        // The expectation above has already recorded the failure. Going on to the next case,
        // rather than asserting, avoids null pointers here and still runs the remaining cases.
        if (!first || !second || !first->getSettings() || !second->getSettings())
            continue;
        EXPECT_EQ(1u, first->getId());
        EXPECT_EQ(0.25f, first->getSettings()->m_effectsVolume) << "the progress is the player's own";
        EXPECT_EQ(2u, second->getId());
        EXPECT_EQ(0.5f, second->getSettings()->m_effectsVolume);
        EXPECT_EQ(3u, create(list, "New")->getId());
        // Had the counter restarted at 0, "New" would have been given Id 1 and met Ann's file. The
        // absence of this message shows that the Ids were taken from the files first.
        EXPECT_EQ(std::string::npos, log.plain.find("already has a settings file")) << log.plain;

        ProfileFile::Damage told = {};
        EXPECT_TRUE(lastDamage(reportsBefore, &told));
        EXPECT_EQ(ProfileFile::LIST, told.kind);
        EXPECT_EQ(2, told.found);
        // With the list deleted there was nothing to set aside, so the report names no copy.
        EXPECT_EQ(c.deleted ? std::string() : listFile.string() + ".damaged", told.keptAs);
        if (!c.deleted) {
            EXPECT_EQ(c.bytes, readAll(listFile.string() + ".damaged")) << "the player's list is kept as it was";
        }
    }

    // No profile file at all: a missing list is a first start.
    fs::remove_all(home());
    fs::create_directories(home());
    const size_t reportsBefore = ProfileFile::s_damageCount();
    ProfileList list;
    // A first start returns 0 just as a rebuild does; the unchanged damage count is what tells
    // them apart.
    EXPECT_EQ(0, list.load());
    EXPECT_EQ(0, list.childCount());
    EXPECT_EQ(reportsBefore, ProfileFile::s_damageCount());
}

// A listed player whose file is gone starts from the defaults, and the log
// says so; a damaged file is reported with the player's name.
TEST_F(ProfileTest, AMissingOrDamagedProfileFileIsToldWithItsPlayer)
{
    {
        ProfileList list;
        list.load();
        list.setSettingsType(&AppProfile::s_type);
        create(list, "Ann");
        create(list, "Bob");
        list.save();
    }
    fs::remove(settingsFile(1));
    writeAll(settingsFile(2), "Profile\n{\n   Id = 2\n}\n");
    const size_t reportsBefore = ProfileFile::s_damageCount();
    LogCapture log;
    ProfileList list;
    // Returns 1 although file 1 is gone: no file on disk is without an entry, so the list is not
    // at odds with the files. A list naming a missing Id is matched again when some other file is
    // left unclaimed.
    ASSERT_EQ(1, list.load());
    EXPECT_NE(std::string::npos,
        log.plain.find("\"" + settingsFile(1).string() + "\" is missing; the player starts from the defaults"))
        << log.plain;
    ProfileFile::Damage told;
    ASSERT_TRUE(lastDamage(reportsBefore, &told));
    EXPECT_EQ(reportsBefore + 1, ProfileFile::s_damageCount()) << "the missing file is logged, not set aside";
    EXPECT_EQ(ProfileFile::PROFILE, told.kind);
    EXPECT_EQ("Bob", told.owner);
    EXPECT_EQ(settingsFile(2).string() + ".damaged", told.keptAs);
}

// Writes of player files are counted for the player, and a full disk is named.
TEST_F(ProfileTest, FailedWritesAreCountedWithTheDiskFull)
{
    ProfileList list;
    list.load();
    list.setSettingsType(&AppProfile::s_type);
    // The outcome is copied into a local, so later writes cannot change the figures compared with.
    const ProfileFile::Outcome before = ProfileFile::s_outcome();
    Profile* ann = create(list, "Ann");
    ASSERT_NE(nullptr, ann);
    const ProfileFile::Outcome written = ProfileFile::s_outcome();
    EXPECT_EQ(before.written + 2, written.written) << "the settings and the list";
    EXPECT_EQ(before.failed, written.failed);

    // Stands in for the system's write and fails each call as a full disk would, with -1 and errno
    // set to ENOSPC. The code above it learns the cause from errno.
    File::setWriteFunction([](int, const void*, size_t) -> long {
        errno = ENOSPC;
        return -1;
    });
    LogCapture log;
    // The change is needed: saving unchanged settings writes nothing and returns 1, so the failing
    // function would not be reached.
    ann->getSettings()->m_mute = !ann->getSettings()->m_mute;
    EXPECT_EQ(0, ann->saveSettings());
    // The function is shared by all files and would also fail the writes of later tests. Only
    // EXPECT checks stand between setting and resetting it, so a failed check cannot skip this
    // line.
    File::setWriteFunction(nullptr);
    const ProfileFile::Outcome failed = ProfileFile::s_outcome();
    EXPECT_EQ(written.failed + 1, failed.failed);
    EXPECT_TRUE(failed.diskFull);
}

// A save that would write the bytes the file already holds writes nothing; a
// change, or a file gone, is written.
TEST_F(ProfileTest, SettingsAreWrittenOnlyWhenWhatTheyHoldChanged)
{
    ProfileList list;
    list.load();
    list.setSettingsType(&AppProfile::s_type);
    Profile* ann = create(list, "Ann");
    ASSERT_NE(nullptr, ann);
    char path[ProfileFile::PATH_SIZE];
    ASSERT_TRUE(ann->settingsPath(path));

    const int before = ProfileFile::s_outcome().written;
    // 1 means the file holds the current settings, not that something was written; the counter
    // shows the difference.
    EXPECT_EQ(1, ann->saveSettings());
    EXPECT_EQ(before, ProfileFile::s_outcome().written) << "nothing changed";

    ann->getSettings()->m_mute = !ann->getSettings()->m_mute;
    EXPECT_EQ(1, ann->saveSettings());
    EXPECT_EQ(before + 1, ProfileFile::s_outcome().written) << "a change is written";
    EXPECT_EQ(1, ann->saveSettings());
    EXPECT_EQ(before + 1, ProfileFile::s_outcome().written);

    // Level data held meanwhile spells a name of the settings otherwise: the
    // settings encode to other bytes, and hold the same.
    {
        // The spelling differs from the settings' TimeScale in one letter's case. While data is
        // alive this spelling is in use, so comparing encoded bytes would see a change where no
        // value changed. sizeof(text) - 1 leaves out the ending zero.
        const char text[] = "Timescale = 1.0\n";
        gvFile data(nullptr);
        ASSERT_EQ(
            gvFile::RESULT_LOADED, data.loadBuffer(reinterpret_cast<const unsigned char*>(text), sizeof(text) - 1, 1));
        EXPECT_EQ(1, ann->saveSettings());
        EXPECT_EQ(before + 1, ProfileFile::s_outcome().written) << "only a name's spelling differs";
        ann->getSettings()->m_mute = !ann->getSettings()->m_mute;
        EXPECT_EQ(1, ann->saveSettings());
        EXPECT_EQ(before + 2, ProfileFile::s_outcome().written) << "a change is written";
    }
    // The file was last written while the other spelling was in use, so it is now the bytes on
    // disk that differ. That must not cause a write either.
    EXPECT_EQ(1, ann->saveSettings());
    EXPECT_EQ(before + 2, ProfileFile::s_outcome().written) << "the level data gone";

    // unlink() and access() need the system's own path, so the engine's path is resolved first.
    char resolved[File::PATH_SIZE];
    ASSERT_TRUE(File::_resolvePath(path, resolved));
    ASSERT_EQ(0, unlink(resolved));
    EXPECT_EQ(1, ann->saveSettings());
    EXPECT_EQ(before + 3, ProfileFile::s_outcome().written) << "a file gone is written again";
    EXPECT_EQ(0, access(resolved, F_OK));
}

TEST_F(ProfileTest, HostileNamesAreRefused)
{
    ProfileList list;
    list.load();
    list.setSettingsType(&AppProfile::s_type);
    // Refused are both path separators, a line break, the control character 0x7F and a name one
    // character over the limit. The names go into a text file, so these would matter beyond the
    // screen.
    for (const std::string& name : {std::string("a/b"), std::string("..\\x"), std::string("Ann\nBob"),
             std::string("\x7f"), std::string(ProfileList::NAME_LENGTH + 1, 'n')})
        EXPECT_EQ(nullptr, create(list, name)) << name;
    std::vector<uint32_t> beyond = wide("Ann?");
    // 0x10FFFF is the last Unicode code point, so this is the first value past it. It replaces the
    // question mark at index 3.
    beyond[3] = 0x110000;
    EXPECT_EQ(nullptr, list.createProfile(beyond.data())) << "no code point beyond Unicode";
    // The limit is inclusive: exactly NAME_LENGTH characters pass, one more was refused above.
    EXPECT_NE(nullptr, create(list, std::string(ProfileList::NAME_LENGTH, 'n')));
    const std::vector<uint32_t> zoe = {'Z', 'o', 0xEB, 0};
    EXPECT_NE(nullptr, list.createProfile(zoe.data())) << "letters beyond ASCII are names too";
    // Two names were accepted in this test and the counter reads 2, so none of the refused ones
    // took an Id.
    EXPECT_EQ(2u, list.getCurrentId());

    // One limit for every name: what the name entry takes is what the list
    // keeps, so no name read from the list runs wider than a typed one.
    const std::string dialog = readAll(fs::path(ZARVO_SOURCE_DIR) / "data/scripts/interface/profile_create.ui");
    const size_t entry = dialog.find("uiProfileEntry NameEntry");
    ASSERT_NE(std::string::npos, entry);
    const size_t limit = dialog.find("MaxLength = ", entry);
    ASSERT_NE(std::string::npos, limit);
    // 12 is the length of "MaxLength = ", so the number starts there, and stoi() stops at the
    // first character that is not a digit. The search began at the NameEntry control, so the limit
    // of an earlier control is not picked up.
    EXPECT_EQ(static_cast<int>(ProfileList::NAME_LENGTH), std::stoi(dialog.substr(limit + 12)));

    LogCapture log;
    for (const char* file : {"../profiles.gvf", "a/b.gvf", "..", ""})
        EXPECT_EQ(0, list.load(file)) << file;
    EXPECT_NE(std::string::npos, log.plain.find("is not a plain file name; refused."));
    // A refused load must not leave its file name behind: this save still goes to profiles.gvf.
    EXPECT_EQ(1, list.save());
    EXPECT_TRUE(fs::exists(home() / "profiles.gvf")) << "the refused names changed nothing";
}

// A save that cannot finish leaves the file that was there.
TEST_F(ProfileTest, AFailedSaveLeavesTheOldFileWhole)
{
    ProfileList list;
    list.load();
    list.setSettingsType(&AppProfile::s_type);
    Profile* ann = create(list, "Ann");
    create(list, "Bob");
    const std::string before = readAll(home() / "profiles.gvf");
    const std::string settingsBefore = readAll(settingsFile(1));
    // Both the settings and the list get a change. Without one saveSettings() would succeed by
    // writing nothing, and the failure would not be tested.
    ann->getSettings()->setMusicVolume(0.1f);
    ann->setProfileName(wide("Annie").data());
    LogCapture log;
    File::setWriteFunction([](int, const void*, size_t) -> long {
        errno = EIO;
        return -1;
    });
    EXPECT_EQ(0, list.save());
    EXPECT_EQ(0, ann->saveSettings());
    File::setWriteFunction(nullptr);
    // A failed save also clears up its temporary file, so neither the list nor the settings leave
    // a partial copy behind.
    EXPECT_TRUE(temporaryFilesOf(home() / "profiles.gvf").empty());
    EXPECT_TRUE(temporaryFilesOf(settingsFile(1)).empty());
    EXPECT_EQ(before, readAll(home() / "profiles.gvf"));
    EXPECT_EQ(settingsBefore, readAll(settingsFile(1)));
    EXPECT_NE(std::string::npos, log.plain.find("the old file is kept"));
}

TEST_F(ProfileTest, TheProfilesFolderIsMadeButAFullOneIsNeverRemoved)
{
    fs::create_directories(home() / "profiles");
    writeAll(home() / "profiles" / "stray.txt", "x");
    {
        ProfileList list;
        EXPECT_EQ(0, list.load());
        EXPECT_TRUE(fs::exists(home() / "profiles" / "stray.txt")) << "a folder with files is never removed";
    }
    fs::remove_all(home() / "profiles");
    ProfileList list;
    EXPECT_EQ(0, list.load());
    EXPECT_TRUE(fs::is_directory(home() / "profiles")) << "a missing folder is made";
}

// The engine makes, loads and saves the list through its part link.
TEST_F(EngineTest, ProfileListStartsWithTheEngineAndIsSavedAtShutdown)
{
    // The documents folder of this test, the bundle where the test runs.
    const fs::path here = fs::current_path();
    // The home folder and the bundle path have to be set before ps_initPlatform(). Both are undone
    // straight after it, yet the list path further down still lies under this folder, so the
    // platform has taken it by then.
    setenv("ZARVO2_HOME", (here / "home").c_str(), 1);
    pa::Bundle::overridePath(here.string());
    ASSERT_EQ(1, ps_initPlatform());
    unsetenv("ZARVO2_HOME");
    pa::Bundle::overridePath("");
    // Comes before startApp(), since the engine makes its profile list through this link while
    // starting.
    ProfileList::s_link();
    ASSERT_EQ(1, startApp());
    ProfileList* list = engine()->profileList();
    ASSERT_NE(nullptr, list);
    list->setSettingsType(&AppProfile::s_type);
    Profile* ann = list->createProfile(wide("Ann").data());
    ASSERT_NE(nullptr, ann);
    char path[256];
    ASSERT_EQ(1, list->listPath(path));
    EXPECT_EQ((here / "home/profiles.gvf").string(), path);
    // createProfile() has already written the list. Removing it here means that the file found at
    // the end can only come from terminate().
    fs::remove(path);
    EXPECT_EQ(1, app->update()) << "the list is stepped every frame";
    // From here on the test uses its own copy of the path and neither list nor ann, which belong
    // to the engine that has just shut down.
    EXPECT_EQ(1, app->terminate());
    EXPECT_TRUE(fs::is_regular_file(path)) << "saved at shut-down";
    EXPECT_TRUE(fs::is_regular_file(here / "home/profiles/1.gvf"));
}

}  // namespace
