// Damage to the player's files costs no player anything that is still whole
// on disk, and the player is told on the screen what was set aside and what
// was kept. Each start runs on a copy of one documents folder: a player with
// a game in play, and a second player, "Ann", with a file of her own.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/engine/runtime/profilelisttext.h"
#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programrun.h"
#include "tests/game/program/stopsweep.h"

namespace fs = std::filesystem;

namespace {

class ProgramDamagedFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string pattern = (fs::temp_directory_path() / "damagedfiles-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        s_base = pattern;
        const fs::path home = copyOfPlayedHome(1500, s_base / "whole");
        ASSERT_FALSE(home.empty());
        writeSoundOff(home);
        ASSERT_TRUE(fs::exists(home / "savegames" / "adventure_zarvo_2" / "1.sav"));
        fs::copy_file(home / "profiles" / "1.gvf", home / "profiles" / "2.gvf");
        writeText(home / "profiles.gvf", listText({{"Player", 1}, {"Ann", 2}}));
        fs::remove(home / "game.html");
        // From the title to the offer of player 1's saved game, closed there;
        // a start without the offer is held at the main menu.
        const Step stay = {"Command", "Stay", 100000.0};
        writeText(s_base / "offer.gvf",
            node("Title", {{"Trigger", "Start", 0.1}}) + node("ContinueGame", {{"Command", "Close", 0.1}}) +
                node("MainMenu", {stay}));
    }

    using Entry = ListedPlayer;
    static std::string listText(const std::vector<Entry>& entries) { return profileListText(2, entries); }

    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(s_base, ec);
    }

    // A fresh copy of the whole folder, with a folder for its pictures.
    fs::path copyHome(const std::string& name)
    {
        const fs::path home = s_base / name;
        fs::copy(s_base / "whole", home, fs::copy_options::recursive);
        fs::create_directory(s_base / (name + "-pictures"));
        return home;
    }

    ProgramRun play(const fs::path& home, int frames)
    {
        return runProgram("-iphone -autoplay -fixedstep -nodraw -frames " + std::to_string(frames) + " -screenshots '" +
                (home.string() + "-pictures") + "'",
            home.string());
    }

    // A start ended at the offer of the saved game, which comes about 180
    // frames in: by then what the start found is told on the screen (its
    // strip shows from the first frame and its picture is taken 30 frames
    // later), and no level is loaded and played.
    static ProgramRun startToTheOffer(const fs::path& home)
    {
        return runProgram("-iphone -autoplay-script '" + (s_base / "offer.gvf").string() +
                "' -fixedstep -nodraw -frames 300 -screenshots '" + (home.string() + "-pictures") + "'",
            home.string());
    }

    // Beside the whole folder's files: a damaged list, and Ann's file cut short.
    static fs::path withDamagedListAndAnn(const fs::path& home)
    {
        writeText(home / "profiles.gvf", "}}} not a list {{\n");
        const std::string ann = readText(home / "profiles" / "2.gvf");
        writeText(home / "profiles" / "2.gvf", ann.substr(0, ann.size() - 200));
        return home;
    }

    static fs::path s_base;
};

fs::path ProgramDamagedFiles::s_base;

// The same start from the same folder, in suites of their own so that each
// runs beside the others: several files damaged at once or folders in their
// places, one player's file damaged in its names or in its groups, starts
// stopped at a write, and starts that can keep no notice.
class ProgramDamagedFilesAtOnce : public ProgramDamagedFiles { };
class ProgramDamagedPlayersFile : public ProgramDamagedFiles { };
class ProgramDamagedPlayersFileGroups : public ProgramDamagedFiles { };
class ProgramDamagedFilesStopped : public ProgramDamagedFiles { };
class ProgramDamagedFilesNoticesUnkept : public ProgramDamagedFiles { };

// Emptied, zero-filled, garbage or gone: the players are found again from
// their own files instead of a new "Player" taking Id 3.
TEST_F(ProgramDamagedFiles, ADamagedOrMissingListGivesEveryPlayerBack)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool deleted;
    };
    const Case cases[] = {
        {"emptied", "", false},
        {"zerofilled", std::string(2048, '\0'), false},
        {"garbage", "}}} not a list {{\n\xff\xfe\n", false},
        {"deleted", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = copyHome(c.name);
        const fs::path list = home / "profiles.gvf";
        if (c.deleted)
            fs::remove(list);
        else
            writeText(list, c.bytes);

        const ProgramRun run = startToTheOffer(home);
        EXPECT_EQ(0, run.exitCode) << run.output;
        const std::string& log = run.output;
        EXPECT_NE(std::string::npos, log.find("the list was rebuilt from 2 profile file(s)")) << log;
        EXPECT_EQ(std::string::npos, log.find("already has a settings file")) << log;
        EXPECT_FALSE(fs::exists(home / "profiles" / "3.gvf")) << "no new player hides the old ones";
        const std::string told = c.deleted ? "The list of players was missing."
                                           : "The list of players was damaged and is kept as profiles.gvf.damaged.";
        EXPECT_NE(std::string::npos,
            log.find("the player is told: \"" + told + " Players found again from their own files: 2.\""))
            << log;
        EXPECT_EQ(1, countPictures(home.string() + "-pictures", "_savegame_notice.png"));
        if (!c.deleted) {
            EXPECT_EQ(c.bytes, readText(home / "profiles.gvf.damaged"));
        }
        EXPECT_NE(std::string::npos, log.find("gameClientLocal_Zarvo: ResumeGame")) << "player 1's game is offered";
    }
}

// A list that reads but no longer matches the players' files: Ann's Id
// flipped from 2 to 3 in the binary list, or Ann left out. Ann gets her own
// file back (no fresh "3.gvf" hides it), the list is kept aside and the
// player is told; the game offers the first player's saved game as before.
TEST_F(ProgramDamagedFiles, AListThatNoLongerMatchesThePlayersFilesHidesNoPlayer)
{
    struct Case {
        const char* name;
        std::vector<Entry> listed;
        bool binaryFlip;
        const char* found;  // how Ann's file is listed again
    };
    const Case cases[] = {
        {"flipped", {{"Player", 1}, {"Ann", 2}}, true, "Name = T( \"Ann\" )\n   Id = 2\n"},
        {"leftout", {{"Player", 1}}, false, "Name = T( \"Player 2\" )\n   Id = 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = copyHome(c.name);
        const fs::path list = home / "profiles.gvf";
        const fs::path text = home.string() + "-list.txt";
        writeText(text, listText(c.listed));
        const std::string binary =
            std::string("'") + GVF_TOOL + "' binary '" + text.string() + "' '" + list.string() + "'";
        EXPECT_EQ(0, std::system(binary.c_str()));
        if (c.binaryFlip) {
            // The last Id of the list, one bit flipped: 2 becomes 3.
            std::string bytes = readText(list);
            const size_t at = bytes.rfind('\x02');
            const bool found = at != std::string::npos && at > 0 && bytes[at - 1] == '\x01';
            EXPECT_TRUE(found) << "an Id's first byte";
            if (!found)
                continue;
            bytes[at] = '\x03';
            writeText(list, bytes);
        }
        const std::string listed = readText(list);

        const ProgramRun run = startToTheOffer(home);
        EXPECT_EQ(0, run.exitCode) << run.output;
        const std::string& log = run.output;
        EXPECT_FALSE(fs::exists(home / "profiles" / "3.gvf")) << "no fresh player hides Ann's file";
        EXPECT_EQ(listed, readText(home / "profiles.gvf.damaged"));
        EXPECT_NE(std::string::npos,
            log.find("the player is told: \"The list of players did not match the players' files and is kept as "
                     "profiles.gvf.damaged. Players found again from their own files: 1.\""))
            << log;
        EXPECT_EQ(1, countPictures(home.string() + "-pictures", "_savegame_notice.png"));
        EXPECT_NE(std::string::npos, log.find("gameClientLocal_Zarvo: ResumeGame")) << "player 1's game is offered";

        const std::string convert =
            std::string("'") + GVF_TOOL + "' text '" + list.string() + "' '" + text.string() + "'";
        EXPECT_EQ(0, std::system(convert.c_str()));
        std::string rewritten = readText(text);
        rewritten.erase(std::remove(rewritten.begin(), rewritten.end(), '\r'), rewritten.end());
        EXPECT_NE(std::string::npos, rewritten.find("Name = T( \"Player\" )\n   Id = 1\n")) << rewritten;
        EXPECT_NE(std::string::npos, rewritten.find(c.found)) << rewritten;
    }
}

// The settings, a player's progress and the saved game damaged at once:
// each is set aside and told (the first two, found together, on one strip),
// and the game starts all the same.
TEST_F(ProgramDamagedFilesAtOnce, EachDamagedFileIsSetAsideAndToldInTurn)
{
    const fs::path home = copyHome("each");
    ASSERT_FALSE(settingsFileName(home).empty());
    const fs::path prefs = home / settingsFileName(home);
    const std::string prefsText = readText(prefs);
    writeText(prefs, prefsText.substr(0, prefsText.rfind('}')));  // cut inside its last group
    const fs::path profile = home / "profiles" / "1.gvf";
    const std::string profileBytes = readText(profile);
    // Cut inside its name table: nothing of it reads.
    writeText(profile, profileBytes.substr(0, 40));
    const fs::path save = home / "savegames" / "adventure_zarvo_2" / "1.sav";
    std::string saveBytes = readText(save);
    saveBytes[saveBytes.size() / 2] ^= 0x10;
    writeText(save, saveBytes);

    // The saved game is found damaged as the adventure is chosen, about 230
    // frames in; its strip follows the first one at about frame 480, and its
    // picture is taken 30 frames later.
    const ProgramRun run = play(home, 600);
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::string& log = run.output;
    const std::string prefsName = prefs.filename().string();
    size_t at = 0;
    for (const std::string& told :
        {"The settings were damaged and are kept as " + prefsName + ".damaged; the defaults are used.",
            std::string("The progress of Player was damaged and is kept as profiles/1.gvf.damaged; Player starts "
                        "again."),
            std::string("The saved game was damaged and is kept as savegames/adventure_zarvo_2/1.sav.damaged; it "
                        "cannot be resumed.")}) {
        at = log.find("the player is told: \"" + told, at);
        ASSERT_NE(std::string::npos, at) << told << " in " << log;
    }
    EXPECT_EQ(2, countPictures(home.string() + "-pictures", "_savegame_notice.png")) << "the first two share a strip";
    EXPECT_EQ(prefsText.substr(0, prefsText.rfind('}')), readText(prefs.string() + ".damaged"));
    EXPECT_EQ(profileBytes.substr(0, 40), readText(profile.string() + ".damaged"));
    EXPECT_EQ(saveBytes, readText(save.string() + ".damaged"));
    EXPECT_NE(std::string::npos, log.find("gameClientLocal_Zarvo: MainMenu")) << log;
}

// Bob's progress, in the text form: some wins and losses at every level of
// every stage (28 rows of each), and the easy stage 2 reached.
std::string bobsProgress(const fs::path& scratch)
{
    const fs::path text = scratch / "whole.txt";
    const std::string toText = std::string("'") + GVF_TOOL + "' text '" +
        (scratch.parent_path() / "whole" / "profiles" / "1.gvf").string() + "' '" + text.string() + "'";
    EXPECT_EQ(0, std::system(toText.c_str()));
    std::string progress = readText(text);
    progress = std::regex_replace(progress, std::regex("Wins = \\[ 0,"), "Wins = [ 3,");
    progress = std::regex_replace(progress, std::regex("Losses = \\[ 0,"), "Losses = [ 4,");
    progress = std::regex_replace(progress, std::regex("ProgressStage_Easy = 1\\b"), "ProgressStage_Easy = 2");
    EXPECT_EQ(28u, countOf(progress, "Wins = [ 3,")) << progress;
    EXPECT_EQ(1u, countOf(progress, "ProgressStage_Easy = 2")) << progress;
    return progress;
}

// The text in the binary form the game writes; "" when it does not convert.
std::string binaryOf(const std::string& text, const fs::path& scratch, const std::string& name)
{
    writeText(scratch / (name + ".txt"), text);
    const std::string convert = std::string("'") + GVF_TOOL + "' binary '" + (scratch / (name + ".txt")).string() +
        "' '" + (scratch / (name + ".gvf")).string() + "'";
    return std::system(convert.c_str()) == 0 ? readText(scratch / (name + ".gvf")) : std::string();
}

struct BobsCase {
    const char* name;
    std::string bytes;
    size_t winsKept;  // of the 28 rows of wins
    size_t lossesKept;  // and of losses
    bool damaged;  // kept aside and told
};

// A start with Bob's file as bytes beside Player's and Cid's: the file is
// kept aside as it was and the player told when it is damaged, Bob keeps
// the wins and losses read whole and the easy stage, and the other two
// players are untouched.
void expectBobKeeps(const fs::path& home, const BobsCase& c, const std::function<ProgramRun(const fs::path&)>& play)
{
    writeText(home / "profiles.gvf", profileListText(2, {{"Player", 1}, {"Bob", 2}, {"Cid", 3}}));
    fs::copy_file(home / "profiles" / "1.gvf", home / "profiles" / "3.gvf");
    const std::string cid = readText(home / "profiles" / "3.gvf");
    writeText(home / "profiles" / "2.gvf", c.bytes);

    const ProgramRun run = play(home);
    EXPECT_EQ(0, run.exitCode) << run.output;
    const std::string& log = run.output;
    const std::string told = "the player is told: \"The progress of Bob was damaged and is kept as "
                             "profiles/2.gvf.damaged; Bob keeps what could be read of it. Every other player "
                             "is kept.\"";
    EXPECT_EQ(c.damaged ? 1u : 0u, countOf(log, told)) << log;
    EXPECT_EQ(c.damaged ? 1 : 0, countPictures(home.string() + "-pictures", "_savegame_notice.png"));
    if (c.damaged)
        EXPECT_EQ(c.bytes, readText(home / "profiles" / "2.gvf.damaged")) << "kept aside as it was";
    else
        EXPECT_FALSE(fs::exists(home / "profiles" / "2.gvf.damaged"));

    const fs::path kept = home.string() + "-bob.txt";
    const std::string convert =
        std::string("'") + GVF_TOOL + "' text '" + (home / "profiles" / "2.gvf").string() + "' '" + kept.string() + "'";
    EXPECT_EQ(0, std::system(convert.c_str()));
    const std::string keptText = readText(kept);
    EXPECT_EQ(c.winsKept, countOf(keptText, "Wins = [ 3,")) << keptText;
    EXPECT_EQ(c.lossesKept, countOf(keptText, "Losses = [ 4,")) << keptText;
    EXPECT_EQ(1u, countOf(keptText, "ProgressStage_Easy = 2")) << keptText;

    EXPECT_EQ(cid, readText(home / "profiles" / "3.gvf")) << "Cid's file is untouched";
    EXPECT_FALSE(fs::exists(home / "profiles" / "1.gvf.damaged"));
    EXPECT_FALSE(fs::exists(home / "profiles" / "3.gvf.damaged"));
    EXPECT_NE(std::string::npos, log.find("gameClientLocal_Zarvo: ResumeGame")) << "player 1's game is offered";
}

// Bob's binary file with one bit of a name flipped, so that every value or
// group under that name is lost to the reader: the file is kept aside as it
// was, the player is told, Bob keeps what could be read (a group of values
// under a damaged name by the one group it can be), and the other two
// players are untouched. A file of an older build, without a value added
// since, loads silently.
TEST_F(ProgramDamagedPlayersFile, AFlippedBitInAPlayersNameTableKeepsWhatCouldBeReadAndTellsThePlayer)
{
    const fs::path scratch = s_base / "bob";
    fs::create_directory(scratch);
    const std::string progress = bobsProgress(scratch);
    const std::string older = std::regex_replace(progress, std::regex("[^\n]*Resume = [^\n]*\n"), "");
    EXPECT_NE(older, progress);
    const std::string bob = binaryOf(progress, scratch, "bob");

    const BobsCase cases[] = {
        {"key", withNameBitFlipped(bob, "Wins", 2, 0x01), 0, 28, true},
        {"stage", withNameBitFlipped(bob, "Stage_1", 6, 0x01), 28, 28, true},
        {"type", withNameBitFlipped(bob, "Z1_Adventure_Difficulty", 13, 0x01), 28, 28, true},
        {"older", binaryOf(older, scratch, "older"), 28, 28, false},
    };
    for (const BobsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.bytes.empty());
        if (!c.bytes.empty())
            expectBobKeeps(copyHome(std::string("bob-") + c.name), c, startToTheOffer);
    }
}

// Bob's file cut short, or with a name of its table no longer a name, or
// with the name of its class or of a record's class damaged: the groups read
// whole are kept (a record by what it holds and where it stands, a group of
// values by the one group its record lacks), the group the damage falls in
// and a group under a bad name that is neither is left out, and Bob is told
// as when a name is flipped.
TEST_F(ProgramDamagedPlayersFileGroups, ADamagedPlayersFileKeepsTheGroupsReadWhole)
{
    const fs::path scratch = s_base / "bob-whole";
    fs::create_directory(scratch);
    const std::string bob = binaryOf(bobsProgress(scratch), scratch, "bob");
    const std::string settingsClass = "Zarvo1_Profile";
    std::string lostClass = settingsClass;
    lostClass[0] = '[';
    const BobsCase cases[] = {
        {"cut", bob.substr(0, bob.size() - 412), 28, 28, true},
        {"stage", withTableName(bob, "Stage_1", "St`ge_1"), 28, 28, true},
        {"difficulty", withTableName(bob, "Z1_Adventure_Difficulty", "[1_Adventure_Difficulty"), 28, 28, true},
        {"class", withTableName(bob, settingsClass, lostClass), 28, 28, true},
        {"classname", withNameBitFlipped(bob, settingsClass, 3, 0x02), 28, 28, true},
    };
    for (const BobsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.bytes.empty());
        if (!c.bytes.empty())
            expectBobKeeps(copyHome(std::string("bobwhole-") + c.name), c, startToTheOffer);
    }
}

// A damaged list and a damaged player's file, and what the player is told of them.
const char* const kToldOfDamage[] = {
    "A player's progress was damaged and is kept as profiles/2.gvf.damaged",
    "The list of players was damaged and is kept as profiles.gvf.damaged",
};

// "now", "earlier" or "" for a text of a start's log.
std::string toldAt(const std::string& log, const std::string& text)
{
    if (log.find("the player is told: \"" + text) != std::string::npos)
        return "now";
    if (log.find("the player is told (found at an earlier start): \"" + text) != std::string::npos)
        return "earlier";
    return "";
}

ProgramRun startFor(const fs::path& home, int frames)
{
    return runProgram("-iphone -fixedstep -nodraw -frames " + std::to_string(frames), home.string());
}

// A start stopped at the write-th write of the player's files (or ending
// by itself when it has fewer).
ProgramRun startStoppedAt(const fs::path& home, int write, int frames)
{
    return stoppingAt(write, [&] { return startFor(home, frames); });
}

// A start stopped at a write, and the whole start after it.
struct StoppedAndNext {
    ProgramRun first;
    bool killed;
    ProgramRun next;
};

StoppedAndNext stoppedAndNext(const fs::path& home, int write)
{
    StoppedAndNext runs;
    runs.first = startStoppedAt(home, write, 120);
    runs.killed = stoppedAtAWrite(runs.first);
    EXPECT_EQ(runs.killed ? 137 : 0, runs.first.exitCode) << runs.first.output;
    runs.next = startFor(home, 100);
    EXPECT_EQ(0, runs.next.exitCode) << runs.next.output;
    return runs;
}

// A start with a damaged list and a damaged player's file, stopped at each
// write of its first two seconds until the notices were seen (the copies
// kept, the notices kept, the repairs, the notices seen), or quit after
// four: each notice reaches the screen at that start or the next, the log
// says which start found it, and once it was seen the start after is quiet.
TEST_F(ProgramDamagedFilesStopped, ANoticeReachesTheScreenThoughTheStartIsStoppedAtAnyWrite)
{
    const auto damagedHome = [this](const std::string& name) { return withDamagedListAndAnn(copyHome(name)); };
    int stopped = 0;
    for (int write = 1; write <= 24; ++write) {
        SCOPED_TRACE("stopped at write " + std::to_string(write));
        const fs::path home = damagedHome("stop" + std::to_string(write));
        const StoppedAndNext runs = stoppedAndNext(home, write);
        const ProgramRun &first = runs.first, &next = runs.next;
        const bool killed = runs.killed;
        for (const std::string text : kToldOfDamage) {
            const std::string before = toldAt(first.output, text), after = toldAt(next.output, text);
            EXPECT_TRUE(!before.empty() || !after.empty()) << text << " never told:\n" << first.output << next.output;
            EXPECT_NE("earlier", before) << text;
        }
        EXPECT_FALSE(fs::exists(home / "notices.gvf")) << "every notice was seen";
        // Once both were seen, later writes (the quit's) hold no notice.
        if (!killed || countOf(first.output, "was on the screen; it is no longer kept") == 2)
            break;
        ++stopped;
    }
    EXPECT_GE(stopped, 4) << "every write up to the notices seen was a stop";

    // Quit after four seconds: both told at once, and only then.
    const fs::path home = damagedHome("quit");
    const ProgramRun first = runProgram(
        "-iphone -fixedstep -nodraw -frames 240 -screenshots '" + home.string() + "-pictures'", home.string());
    EXPECT_EQ(0, first.exitCode) << first.output;
    for (const std::string text : kToldOfDamage)
        EXPECT_EQ("now", toldAt(first.output, text)) << first.output;
    EXPECT_EQ(1, countPictures(home.string() + "-pictures", "_savegame_notice.png")) << "one strip for both";
    const ProgramRun next = startFor(home, 60);
    for (const std::string text : kToldOfDamage)
        EXPECT_EQ("", toldAt(next.output, text)) << next.output;
}

// The same start with a folder where the notices are kept: no notice can be
// kept, so no damaged file is repaired, and nothing is tried where the
// notices go, so the start makes no write to stop at. Each start tells both
// on the screen and leaves the files for the next to find again; once the
// notices can be kept, a start repairs them and the next is quiet.
TEST_F(ProgramDamagedFilesNoticesUnkept, ARepairWaitsUntilItsNoticeCanBeKept)
{
    int stopped = 0;
    for (int write = 1; write <= 24; ++write) {
        SCOPED_TRACE("stopped at write " + std::to_string(write));
        const fs::path home = withDamagedListAndAnn(copyHome("blocked" + std::to_string(write)));
        fs::create_directories(home / "notices.gvf" / "in-the-way");
        const std::string list = readText(home / "profiles.gvf"), ann = readText(home / "profiles" / "2.gvf");
        const StoppedAndNext runs = stoppedAndNext(home, write);
        const ProgramRun &first = runs.first, &next = runs.next;
        const bool killed = runs.killed;
        for (const std::string text : kToldOfDamage) {
            EXPECT_NE("earlier", toldAt(first.output, text)) << text;
            EXPECT_EQ("now", toldAt(next.output, text)) << text << " not found again:\n" << next.output;
        }
        EXPECT_EQ(list, readText(home / "profiles.gvf")) << "the list was repaired with no notice kept";
        EXPECT_EQ(ann, readText(home / "profiles" / "2.gvf")) << "Ann's file was repaired with no notice kept";
        EXPECT_EQ(list, readText(home / "profiles.gvf.damaged"));
        EXPECT_FALSE(fs::exists(home / "profiles.gvf.damaged1")) << "each start keeps the same copy";
        if (!killed) {
            fs::remove_all(home / "notices.gvf");
            const ProgramRun mended = startFor(home, 240);
            for (const std::string text : kToldOfDamage)
                EXPECT_EQ("now", toldAt(mended.output, text)) << mended.output;
            EXPECT_NE(list, readText(home / "profiles.gvf"));
            EXPECT_NE(ann, readText(home / "profiles" / "2.gvf"));
            const ProgramRun quiet = startFor(home, 60);
            for (const std::string text : kToldOfDamage)
                EXPECT_EQ("", toldAt(quiet.output, text)) << quiet.output;
            break;
        }
        ++stopped;
    }
    EXPECT_EQ(0, stopped) << "a start that can keep no notice writes nothing";
}

// A folder where the Game Center scores, the list, Ann's file or the saved
// game belong: one with something in it is someone's, left as it is and
// told once, not at every start; an empty one goes, and nothing is told of it.
TEST_F(ProgramDamagedFilesAtOnce, AFolderInAFilesPlaceIsToldOnceAndAnEmptyOneGoes)
{
    const std::vector<fs::path> places = {"gamecenter.txt", "profiles.gvf", fs::path("profiles") / "2.gvf",
        fs::path("savegames") / "adventure_zarvo_2" / "1.sav"};
    const fs::path full = copyHome("folders");
    for (const fs::path& place : places) {
        fs::remove(full / place);
        fs::create_directories(full / place / "someone's");
    }
    // Four notices, two a strip: the second strip is seen by about frame 540.
    const ProgramRun first = startFor(full, 700);
    EXPECT_EQ(0, first.exitCode) << first.output;
    for (const std::string told : {"gamecenter.txt is a folder", "The list of players was damaged",
             "profiles/2.gvf is a folder", "savegames/adventure_zarvo_2/1.sav is a folder"})
        EXPECT_EQ(1u, countOf(first.output, "the player is told: \"" + told)) << told << " in " << first.output;
    const ProgramRun next = startFor(full, 300);
    EXPECT_EQ(0, next.exitCode) << next.output;
    EXPECT_EQ(0u, countOf(next.output, "the player is told")) << next.output;
    for (const fs::path& place : places)
        EXPECT_TRUE(fs::exists(full / place / "someone's")) << place << " left as it was";

    const fs::path empty = copyHome("emptyfolders");
    for (const fs::path& place : places) {
        fs::remove(empty / place);
        fs::create_directory(empty / place);
    }
    const ProgramRun run = startFor(empty, 300);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(0u, countOf(run.output, "could be kept")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("The list of players was missing.")) << run.output;
    for (const fs::path& place : places)
        EXPECT_FALSE(fs::is_directory(empty / place)) << place << " still a folder";
}

}  // namespace
