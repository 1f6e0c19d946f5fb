// Damage to the player's files is told on the screen, naming what was set
// aside and what was kept; texts that come together share the strip.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/common/str.h"
#include "engine/platform/application.h"
#include "engine/platform/filenotices.h"
#include "engine/platform/frametimer.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/object.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gamesavegamenotice.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/game/client/gameclientfixture.h"

namespace {

// Runs the client with a notice dialog holding a single text widget, so that a test can step
// frames and read back what the strip shows. Tests that only check wording call the static message
// functions and need no frames beyond those of SetUp().
class FileNoticeTest : public GameClientTest {
protected:
    // The dialog and the server script are written before start(), so both are in place when the
    // client comes up; the two frames after it let the client run before a test adds its notices.
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeDialog("savegame_notice.ui", "SaveNotice", {}, "   uiTextWidget Text\n   {\n   }\n");
        writeServerScript({});
        start();
        step(2);
    }

    // Reads the real locale table from the source tree, so a changed wording in strings.gvf must
    // be changed in the expected texts here too. The ASSERT ends only this helper: the calling
    // test goes on with whatever the table then holds.
    void loadStrings(const char* language)
    {
        const std::string path = std::string(ZARVO_SOURCE_DIR) + "/data/locale/" + language + "/strings.gvf";
        ASSERT_EQ(1, Application::stringTable()->load(path.c_str()));
    }

    // The client's frames: the game's client steps the notice in each.
    void step(int frames)
    {
        for (int i = 0; i < frames; ++i)
            frame();
    }

    // Looks up the dialog, then the text widget inside it, and turns its text into UTF-8. A
    // missing dialog, a missing widget or a null text gives an empty string, so a caller looking
    // for words fails on the comparison instead of crashing.
    std::string shownText() const
    {
        Object* dialog = Object::find(hierarchy(), &uiDialog::s_type, "...SaveNotice", 0);
        Object* text = dialog ? Object::find(dialog, &uiTextWidget::s_type, "...Text", 0) : nullptr;
        const uint32_t* shown = text ? static_cast<uiTextWidget*>(text)->displayText() : nullptr;
        char* utf8 = shown ? strToUtf8(shown) : nullptr;
        std::string result = utf8 ? utf8 : "";
        // The converted text belongs to the caller and is given back to the heap here, after its
        // bytes were copied into the result.
        memFree(MEM_MAIN, utf8);
        return result;
    }

    // File names are appended straight to this, with no separator put between. The messages name
    // files relative to it: home() + "profiles/2.gvf.damaged" is told as profiles/2.gvf.damaged.
    static std::string home() { return ps_getUserDataFolder(); }
};

// Each kind of damage is passed straight to the function that words it, without going through the
// strip.
TEST_F(FileNoticeTest, EachDamagedFileIsNamedWithWhatWasKept)
{
    loadStrings("english");
    // A damage lists, in order, its kind, the file, the copy set aside, the players' names and a
    // count of players. Several kinds appear both with and without a copy or a name, because the
    // sentence changes with them and not just the words filled in.
    struct Case {
        ProfileFile::Damage damage;
        const char* text;
    };
    const Case cases[] = {
        {{ProfileFile::LIST, home() + "profiles.gvf", home() + "profiles.gvf.damaged", "", 2},
            "The list of players was damaged and is kept as profiles.gvf.damaged. Players found again from their "
            "own files: 2."},
        {{ProfileFile::LIST, home() + "profiles.gvf", "", "", 1},
            "The list of players was missing. Players found again from their own files: 1."},
        {{ProfileFile::LIST_UNKEPT, home() + "profiles.gvf", "", "", 2},
            "The list of players was damaged and no copy of it could be kept; it is left as it is. Players found "
            "again from their own files: 2."},
        {{ProfileFile::LIST_UNMATCHED, home() + "profiles.gvf", home() + "profiles.gvf.damaged", "", 1},
            "The list of players did not match the players' files and is kept as profiles.gvf.damaged. Players "
            "found again from their own files: 1."},
        {{ProfileFile::LIST_UNMATCHED, home() + "profiles.gvf", "", "", 2},
            "The list of players did not match the players' files. Players found again from their own files: 2."},
        {{ProfileFile::LIST_RENAMED, home() + "profiles.gvf", home() + "profiles.gvf.damaged", "Player 3", 1},
            "Names in the list of players were damaged; the list is kept as profiles.gvf.damaged. Players named "
            "again: Player 3. Every player's progress is kept."},
        {{ProfileFile::LIST_RENAMED, home() + "profiles.gvf", "", "Player, Player 2", 2},
            "Names in the list of players were damaged. Players named again: Player, Player 2. Every player's "
            "progress is kept."},
        {{ProfileFile::PROFILE, home() + "profiles/2.gvf", home() + "profiles/2.gvf.damaged", "Ann", 0},
            "The progress of Ann was damaged and is kept as profiles/2.gvf.damaged; Ann starts again. Every other "
            "player is kept."},
        {{ProfileFile::PROFILE, home() + "profiles/3.gvf", home() + "profiles/3.gvf.damaged1", "", 0},
            "A player's progress was damaged and is kept as profiles/3.gvf.damaged1. Every other player is kept."},
        {{ProfileFile::PROFILE_PARTLY_KEPT, home() + "profiles/2.gvf", home() + "profiles/2.gvf.damaged", "Bob", 0},
            "The progress of Bob was damaged and is kept as profiles/2.gvf.damaged; Bob keeps what could be read of "
            "it. Every other player is kept."},
        {{ProfileFile::PROFILE_PARTLY_KEPT, home() + "profiles/4.gvf", home() + "profiles/4.gvf.damaged", "", 0},
            "A player's progress was damaged and is kept as profiles/4.gvf.damaged; what could be read of it is "
            "kept. Every other player is kept."},
        {{ProfileFile::SAVED_GAME, home() + "savegames/adventure_zarvo_2/1.sav",
             home() + "savegames/adventure_zarvo_2/1.sav.damaged", "", 0},
            "The saved game was damaged and is kept as savegames/adventure_zarvo_2/1.sav.damaged; it cannot be "
            "resumed. Your players and progress are kept."},
        {{ProfileFile::SAVED_GAME, home() + "savegames/survival/1.sav", "", "", 0},
            "savegames/survival/1.sav was damaged and no copy of it could be kept; it is left as it is and nothing is "
            "written over it."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, gameSaveGameNotice::s_damageMessage(c.damage));
    const std::string folder = home() + "gamecenter.txt";
    // The folder really stands on the disk while the message is made, as the damage passed below
    // gives only the kind OTHER and the path.
    std::filesystem::create_directories(folder + "/someone's");
    EXPECT_EQ("gamecenter.txt is a folder, where the game keeps a file; it is left as it is and nothing is written "
              "there.",
        gameSaveGameNotice::s_damageMessage({ProfileFile::OTHER, folder, "", "", 0}));
    // The folder holds another one, so a plain remove() would fail on it; remove_all() takes both
    // and leaves the name free for later tests.
    std::filesystem::remove_all(folder);

    // Zeroing the report gives the state of settings that were read without trouble, for which
    // there must be no text at all.
    Preferences::Report settings = {};
    EXPECT_EQ("", gameSaveGameNotice::s_preferencesMessage(settings)) << "settings that were read are no news";
    settings.reset = Preferences::DAMAGED;
    snprintf(settings.keptAs, sizeof(settings.keptAs), "%sgame.prefs.gvf.damaged", home().c_str());
    EXPECT_EQ("The settings were damaged and are kept as game.prefs.gvf.damaged; the defaults are used. Your "
              "players and progress are kept.",
        gameSaveGameNotice::s_preferencesMessage(settings));
    // Only the name of the copy is cleared; reset still says DAMAGED. The text must then own up to
    // the missing copy without calling the settings lost, which is the wording of EMPTIED below.
    settings.keptAs[0] = 0;
    EXPECT_EQ("The settings were damaged and no copy of them could be kept; they are left as they are and the "
              "defaults are used. Your players and progress are kept.",
        gameSaveGameNotice::s_preferencesMessage(settings))
        << "damaged, not lost";
    settings.reset = Preferences::EMPTIED;
    EXPECT_EQ("The settings were lost; the defaults are used. Your players and progress are kept.",
        gameSaveGameNotice::s_preferencesMessage(settings));
}

// Why a file cannot be read is told in the player's words and language,
// whatever the system called it. A table holds one language a start.
class UnreadableReasonTest : public FileNoticeTest, public ::testing::WithParamInterface<const char*> { };

// Runs once for each language, each time with a fixture set up anew. The expected text is picked
// from the case by the same parameter that chose the table.
TEST_P(UnreadableReasonTest, IsWordedInTheLanguage)
{
    const bool french = std::string(GetParam()) == "french";
    loadStrings(GetParam());
    // ELOOP has a reason worded for it, while EOVERFLOW stands for the errors that have none and
    // must fall back to the general words.
    const struct {
        int error;
        const char* english;
        const char* french;
    } cases[] = {
        {ELOOP, "The progress of Ann cannot be read (it is a loop of links)",
            "La progression de Ann ne peut pas être lue (c’est une boucle de liens)"},
        {EOVERFLOW, "The progress of Ann cannot be read (it cannot be read)",
            "La progression de Ann ne peut pas être lue (lecture impossible)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const std::string text = gameSaveGameNotice::s_unreadableMessage({home() + "profiles/3.gvf", c.error, "Ann"});
        // Position 0 means that the message starts with the expected words; what follows them is
        // left open.
        EXPECT_EQ(0u, text.find(french ? c.french : c.english)) << text;
        // The system's own description of the error must not appear anywhere in the text, not even
        // after the translated reason.
        EXPECT_EQ(std::string::npos, text.find(strerror(c.error))) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, UnreadableReasonTest, ::testing::Values("english", "french"));

TEST_F(FileNoticeTest, TextsThatComeTogetherShareTheStripOnceAndInTheLanguage)
{
    loadStrings("french");
    // The counter is static and carries on from earlier tests in the same process, so only the
    // difference from here is checked.
    const int shownBefore = gameSaveGameNotice::s_timesShown();
    LogCapture log;
    // Both damages are handed over before a frame runs, so the notice finds them waiting together
    // and has to join them.
    ProfileFile::s_keepDamageNotice(
        {ProfileFile::LIST, home() + "profiles.gvf", home() + "profiles.gvf.damaged", "", 2});
    ProfileFile::s_keepDamageNotice({ProfileFile::SAVED_GAME, home() + "savegames/practice_zarvo_2/1.sav",
        home() + "savegames/practice_zarvo_2/1.sav.damaged", "", 0});
    step(2);
    const std::string list = "La liste des joueurs était abîmée ; elle est gardée sous profiles.gvf.damaged. Joueurs "
                             "retrouvés d’après leurs propres fichiers : 2.";
    // Only the beginning of this text is compared, up to the copy's name; for that reason the log
    // check below leaves out the closing quote for it.
    const std::string save = "La partie sauvegardée était abîmée ; elle est gardée sous "
                             "savegames/practice_zarvo_2/1.sav.damaged";
    const std::string shown = shownText();
    // The two texts stand in the order they were reported, parted by a line break.
    EXPECT_EQ(0u, shown.find(list + "\n" + save)) << shown;
    EXPECT_NE(std::string::npos, log.plain.find("gameSaveGameNotice: the player is told: \"" + list + "\""))
        << log.plain;
    EXPECT_NE(std::string::npos, log.plain.find("gameSaveGameNotice: the player is told: \"" + save)) << log.plain;
    // Two notices on one strip count as one showing, though each has its own line in the log.
    EXPECT_EQ(shownBefore + 1, gameSaveGameNotice::s_timesShown());

    // Ten frames more than a strip lasts, so that it is gone and a second showing would have had
    // time to start.
    step(gameSaveGameNotice::SHOW_FRAMES + 10);
    EXPECT_EQ(nullptr, Object::find(hierarchy(), &uiDialog::s_type, "...SaveNotice", 0)) << "gone once told";
    EXPECT_EQ(shownBefore + 1, gameSaveGameNotice::s_timesShown()) << "nothing is told twice";
    EXPECT_TRUE(FileNotices::s_pending().empty()) << "seen, so no longer kept";
    EXPECT_EQ("La liste des joueurs ne correspondait pas à leurs fichiers ; elle est gardée sous "
              "profiles.gvf.damaged. Joueurs retrouvés d’après leurs propres fichiers : 1.",
        gameSaveGameNotice::s_damageMessage(
            {ProfileFile::LIST_UNMATCHED, home() + "profiles.gvf", home() + "profiles.gvf.damaged", "", 1}));
}

// A notice an earlier start kept is told as such, and kept until it was on
// the screen for a while: a stop before that tells it again.
TEST_F(FileNoticeTest, ANoticeOfAnEarlierStartIsKeptUntilItWasSeen)
{
    loadStrings("english");
    const std::string notices = home() + "notices.gvf";
    FileNotices::s_open(notices.c_str());
    FileNotices::s_add(
        {ProfileFile::PROFILE_PARTLY_KEPT, home() + "profiles/2.gvf", home() + "profiles/2.gvf.damaged", "Bob", 0});
    // Opening the same file again plays the next start: the notice has to come back from what the
    // first opening stored.
    FileNotices::s_open(notices.c_str());
    ASSERT_EQ(1u, FileNotices::s_pending().size());
    LogCapture log;
    // One frame short of being seen. The two frames stepped further down bring the total to
    // SEEN_FRAMES + 1, so the test holds the limit from both sides.
    step(gameSaveGameNotice::SEEN_FRAMES - 1);
    EXPECT_NE(std::string::npos,
        log.plain.find("the player is told (found at an earlier start): \"The progress of Bob was damaged"))
        << log.plain;
    EXPECT_EQ(1u, FileNotices::s_pending().size()) << "not yet seen long enough";
    step(2);
    EXPECT_TRUE(FileNotices::s_pending().empty());
    EXPECT_NE(std::string::npos, log.plain.find("was on the screen; it is no longer kept")) << log.plain;
    // A third opening shows that the notice has left the file as well, and not just the list in
    // memory.
    FileNotices::s_open(notices.c_str());
    EXPECT_TRUE(FileNotices::s_pending().empty()) << "the next start is quiet";
    step(gameSaveGameNotice::SHOW_FRAMES);
    EXPECT_EQ(nullptr, Object::find(hierarchy(), &uiDialog::s_type, "...SaveNotice", 0));
}

// A clock that stands still.
int64_t clockAtZero()
{
    return 0;
}

// Frames drawn while the game's clock stands still (a loader at work under a
// fixed step: how many depends on the machine) neither wear the strip out
// nor count as seen, so every run tells the same texts on the same strips.
TEST_F(FileNoticeTest, TheStripRunsOnTheGamesClockAlone)
{
    loadStrings("english");
    FileNotices::s_open((home() + "notices.gvf").c_str());
    ProfileFile::s_keepDamageNotice({ProfileFile::SAVED_GAME, home() + "savegames/practice_zarvo_2/1.sav",
        home() + "savegames/practice_zarvo_2/1.sav.damaged", "", 0});
    // A copy, not a reference: frameTimer() itself is overwritten on the next line and has to be
    // restored from this.
    const FrameTimer moving = frameTimer();
    frameTimer() = FrameTimer(clockAtZero, [](int) {});
    // Twice the life of a strip, so it would be long gone if drawn frames were what wore it out.
    step(gameSaveGameNotice::SHOW_FRAMES * 2);
    EXPECT_NE(std::string::npos, shownText().find("The saved game was damaged")) << "put up while the clock stands";
    EXPECT_EQ(gameSaveGameNotice::SHOW_FRAMES, gameSaveGameNotice::s_framesLeft());
    EXPECT_EQ(1u, FileNotices::s_pending().size()) << "not seen while the clock stood";

    // The timer is shared by the whole process, so it must be put back before the test ends. The
    // checks above are EXPECTs, which carry on after a failure and so still reach this line.
    frameTimer() = moving;
    step(gameSaveGameNotice::SEEN_FRAMES + 1);
    EXPECT_TRUE(FileNotices::s_pending().empty());
    // Together with the step before, SHOW_FRAMES + 1 frames have now passed on the moving clock,
    // one more than the strip's full time.
    step(gameSaveGameNotice::SHOW_FRAMES - gameSaveGameNotice::SEEN_FRAMES);
    EXPECT_EQ(nullptr, Object::find(hierarchy(), &uiDialog::s_type, "...SaveNotice", 0));
}

}  // namespace
