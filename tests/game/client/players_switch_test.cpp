// Every way the current player changes leaves the game on the new player:
// the saved game's question, the save written and the player file written
// are the new player's, and nothing lands in the previous player's files.
#include "tests/game/client/gameclientfixture.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "engine/common/str.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/gamecenterlocal.h"
#include "engine/runtime/gamecenterplatform.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uilist.h"
#include "engine/ui/uitextentry.h"
#include "engine/ui/uitextwidget.h"
#include "engine/ui/uiwidget.h"
#include "game/server/gameserver_zarvo.h"
#include "game/server/gameserverprofile_zarvo.h"
#include "platform/foundation/runloop.h"

namespace fs = std::filesystem;

namespace {

std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string nameOf(const Profile* profile)
{
    char* text = profile ? strToUtf8(profile->getProfileName()) : nullptr;
    std::string name = text ? text : "(none)";
    memFree(MEM_MAIN, text);
    return name;
}

class PlayersSwitchTest;

// The game's client, watching its hook for every change of player: who
// became current, and whether the saved-game question then offers them an
// adventure.
class WatchedClient : public gameClientLocal_Zarvo {
public:
    explicit WatchedClient(int clientId) : gameClientLocal_Zarvo(clientId) { }
    void onProfileChanged() override
    {
        gameClientLocal_Zarvo::onProfileChanged();
        changes.push_back({getProfile(), getProfile() ? testSaveGame(modeOfKind(0)) : 0});
    }
    struct Change {
        const Profile* player;
        int offered;
    };
    std::vector<Change> changes;
};

bool shown(Object* root, const char* path)
{
    auto* widget = root ? static_cast<uiWidget*>(Object::find(root, &uiWidget::s_type, path, 0)) : nullptr;
    return widget && widget->isVisible();
}

struct Way {
    const char* name;
    // Run from the main menu with "Player" current and holding a save.
    std::function<void(PlayersSwitchTest*)> change;
    const char* nowCurrent;
};

void PrintTo(const Way& way, std::ostream* out)
{
    *out << way.name;
}

class PlayersSwitchTest : public GameClientTest, public ::testing::WithParamInterface<Way> {
public:
    void SetUp() override
    {
        GameClientTest::SetUp();
        app->makeClient = [](int clientId) -> enClientLocal* { return memNew(MEM_MAIN, WatchedClient)(clientId); };
        writeServerScript({"Server_LoseContinue=StageMap_Adventure", "Server_LoadLevel=Client_LoadLevel",
            "Server_LevelIntro=Client_LevelIntro", "Server_Play=Client_Play"});
        writeDialog("mainmenu.ui", "MainMenu", {"Adventure", "Profiles", "Quit"},
            "   uiFrame GameCenter\n   {\n      uiFrame Login\n      {\n      }\n"
            "      uiFrame LoggedIn\n      {\n      }\n   }\n");
        writeDialog("profile_restore.ui", "ProfileRestore", {"Confirm", "Reset", "Cancel"},
            "   uiTextWidget ProfileName\n   {\n   }\n");
        writeDialog("gamecenter_profile.ui", "GameCenterProfile", {"Create", "Link", "Cancel"});
        writeDialog("gamecenter_named.ui", "GameCenterNamed", {"OK"}, "   uiTextWidget Text\n   {\n   }\n");
        ps_initGameCenter();
        GameCenterPlatform::s_install(ps_getGameCenterManager());
        ps_getGameCenterManager()->setLocalPlayer("G:7", "Gus");
    }

    void TearDown() override
    {
        GameClientTest::TearDown();
        GameCenterPlatform::s_install(nullptr);
        std::error_code ec;
        fs::remove_all(fs::path(ps_getDocumentsFolder()) / "gamecenter.txt", ec);
    }

    WatchedClient* watched() const { return dynamic_cast<WatchedClient*>(client()); }
    static fs::path home() { return fs::path(ps_getUserDataFolder()); }
    static fs::path saveOf(uint32_t id)
    {
        return home() / "savegames" / "adventure_zarvo_2" / (std::to_string(id) + ".sav");
    }
    static fs::path fileOf(uint32_t id) { return home() / "profiles" / (std::to_string(id) + ".gvf"); }

    void toMainMenu()
    {
        toModeScreen();
        command("Back");
        ASSERT_TRUE(runUntil("MainMenu")) << clientState();
        frame();
    }

    // From the main menu a game of Easy, left in play for the main menu:
    // the current player's adventure is saved.
    void playAndLeave()
    {
        command("Adventure");
        ASSERT_TRUE(runUntil("ModeSelect")) << clientState();
        command("Adventure");
        ASSERT_TRUE(runUntil("DifficultySelect")) << clientState();
        GameClientTest::playAndLeave("Easy");
        frame();
    }

    // From the main menu into Adventure: the screen it leads to, the
    // saved-game question or the difficulty of a new game.
    std::string adventureFromMenu()
    {
        command("Adventure");
        if (!runUntil("ModeSelect"))
            return "not the mode screen but " + clientState();
        command("Adventure");
        for (int i = 0; i < 600 && clientState() != "DifficultySelect" && clientState() != "ContinueGame"; ++i)
            frame();
        return clientState();
    }

    void typeName(const char* name)
    {
        auto* entry = static_cast<uiTextEntry*>(Object::find(hierarchy(), &uiTextEntry::s_type, "...NameEntry", 0));
        ASSERT_NE(nullptr, entry);
        entry->setTextUtf8(name);
    }

    // Players → Create → the name → Confirm; the screen stays on the players.
    void createOnPlayersScreen(const char* name, const char* lands = "Profile_Manage")
    {
        command("Profiles");
        ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
        command("Create");
        ASSERT_TRUE(runUntil("Profile_Create")) << clientState();
        typeName(name);
        command("Confirm");
        ASSERT_TRUE(runUntil(lands)) << clientState();
    }

    // A button of the screen shown, and the screen it leads to.
    void answer(const char* button, const char* lands)
    {
        command(button);
        ASSERT_TRUE(runUntil(lands)) << clientState();
    }

    void answerToMenu(const char* button)
    {
        command(button);
        ASSERT_TRUE(runUntil("MainMenu")) << clientState();
        frame();
    }

    void backToMenu()
    {
        command("Cancel");
        ASSERT_TRUE(runUntil("MainMenu")) << clientState();
        frame();
    }

    void createPlayer(const char* name)
    {
        createOnPlayersScreen(name);
        backToMenu();
    }

    // Players → the named player in the list.
    void chooseOnPlayersScreen(const char* name)
    {
        command("Profiles");
        ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
        auto* list = static_cast<uiList*>(Object::find(hierarchy(), &uiList::s_type, "...Profiles.List", 0));
        ASSERT_NE(nullptr, list);
        uint32_t* wide = nullptr;
        strToUtf32(&wide, name);
        Profile* profile = client()->getProfileList()->findProfile(wide);
        memFree(MEM_MAIN, wide);
        ASSERT_NE(nullptr, profile) << name;
        list->selectByData(reinterpret_cast<intptr_t>(profile));
    }

    // Players → the named player in the list → Confirm.
    void confirmPlayer(const char* name)
    {
        chooseOnPlayersScreen(name);
        if (HasFatalFailure())
            return;
        command("Confirm");
        ASSERT_TRUE(runUntil("MainMenu")) << clientState();
        frame();
    }

    // Players → the named player in the list → Delete → Confirm.
    void deletePlayer(const char* name)
    {
        chooseOnPlayersScreen(name);
        if (HasFatalFailure())
            return;
        command("Delete");
        ASSERT_TRUE(runUntil("Profile_Delete")) << clientState();
        command("Confirm");
        ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
    }

    void deleteCurrent()
    {
        command("Profiles");
        ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
        command("Delete");
        ASSERT_TRUE(runUntil("Profile_Delete")) << clientState();
        command("Confirm");
        ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
        backToMenu();
    }

    // Signs in to the local Game Center from the menu; the answer comes on
    // the main loop.
    void signIn(const char* expected)
    {
        command("EnableGameCenter");
        for (int i = 0; i < 30 || (i < 600 && clientState() != expected); ++i) {
            frame();
            pf::RunLoop::main().pump();
        }
        ASSERT_EQ(expected, clientState());
    }

    // The text of the Game Center notice shown.
    std::string noticeText() const
    {
        Object* text = Object::find(hierarchy(), &uiTextWidget::s_type, "...GameCenterNamed.Text", 0);
        const uint32_t* shownText = text ? static_cast<uiTextWidget*>(text)->displayText() : nullptr;
        char* utf8 = shownText ? strToUtf8(shownText) : nullptr;
        std::string out = utf8 ? utf8 : "";
        memFree(MEM_MAIN, utf8);
        return out;
    }

    void gameCenterChoice(const char* choice)
    {
        signIn("GameCenter_Profile");
        command(choice);
        ASSERT_TRUE(runUntil("MainMenu")) << clientState();
        frame();
    }
};

const Way kWays[] = {
    {"a new player on the players screen", [](PlayersSwitchTest* t) { t->createPlayer("Ada"); }, "Ada"},
    {"the players screen's Confirm",
        [](PlayersSwitchTest* t) {
            t->createPlayer("Ada");
            t->confirmPlayer("Player");
            t->confirmPlayer("Ada");
        },
        "Ada"},
    {"Restore",
        [](PlayersSwitchTest* t) {
            t->createPlayer("Ada");
            t->deleteCurrent();
            t->createOnPlayersScreen("Ada", "Profile_Restore");
            t->answer("Confirm", "Profile_Manage");
            t->backToMenu();
        },
        "Ada"},
    {"Reset",
        [](PlayersSwitchTest* t) {
            t->createPlayer("Ada");
            t->deleteCurrent();
            t->createOnPlayersScreen("Ada", "Profile_Restore");
            t->answer("Reset", "Profile_Manage");
            t->backToMenu();
        },
        "Ada"},
    {"deleting the current player",
        [](PlayersSwitchTest* t) {
            t->createPlayer("Ada");
            t->confirmPlayer("Player");
            t->deleteCurrent();
        },
        "Ada"},
    {"Game Center's new player", [](PlayersSwitchTest* t) { t->gameCenterChoice("Create"); }, "Gus"},
    {"Game Center's link of a new player",
        [](PlayersSwitchTest* t) {
            t->createPlayer("Ada");
            t->gameCenterChoice("Link");
        },
        "Gus"},
    {"Game Center's select of its player",
        [](PlayersSwitchTest* t) {
            t->gameCenterChoice("Create");
            t->confirmPlayer("Player");
            ps_getGameCenterManager()->setLocalPlayer("G:7", "Gus");
            t->signIn("GameCenter_Welcome");
            EXPECT_EQ("Welcome back, Gus.", t->noticeText());
            t->answerToMenu("OK");
        },
        "Gus"},
};

}  // namespace

TEST_P(PlayersSwitchTest, TheQuestionTheSaveAndThePlayerFileAreTheNewPlayers)
{
    toMainMenu();
    ASSERT_EQ("Player", nameOf(client()->getProfile()));
    const uint32_t first = client()->getProfile()->getId();
    playAndLeave();
    ASSERT_TRUE(fs::exists(saveOf(first)));
    const std::string firstSave = bytesOf(saveOf(first));

    ASSERT_NE(nullptr, watched());
    ASSERT_EQ(1, watched()->testSaveGame(client()->modeOfKind(0))) << "the first player's game is not offered";
    watched()->changes.clear();
    const Way& way = GetParam();
    way.change(this);
    if (HasFatalFailure())
        return;
    Profile* now = client()->getProfile();
    ASSERT_EQ(way.nowCurrent, nameOf(now));
    // The game heard of the change, and the question it asks then is the
    // new player's.
    ASSERT_FALSE(watched()->changes.empty()) << "the game was not told of the change";
    EXPECT_EQ(now, watched()->changes.back().player) << nameOf(watched()->changes.back().player);
    EXPECT_EQ(0, watched()->changes.back().offered) << "the previous player's game was offered";
    EXPECT_EQ(now, gameServerProfile_Zarvo(client()->index()).currentProfile())
        << "the server plays for " << nameOf(gameServerProfile_Zarvo(client()->index()).currentProfile());

    // The new player has no game saved: no question, a new game.
    const std::string firstFile = bytesOf(fileOf(first));
    ASSERT_EQ("DifficultySelect", adventureFromMenu()) << "the previous player's game was offered";
    command("Back");
    ASSERT_TRUE(runUntil("ModeSelect")) << clientState();
    command("Back");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    frame();

    const std::string nowFile = bytesOf(fileOf(now->getId()));
    playAndLeave();
    EXPECT_TRUE(fs::exists(saveOf(now->getId()))) << "no save of " << way.nowCurrent;
    EXPECT_EQ(firstSave, bytesOf(saveOf(first))) << "the first player's save was written";
    EXPECT_EQ(firstFile, bytesOf(fileOf(first))) << "the first player's file was written";
    EXPECT_NE(nowFile, bytesOf(fileOf(now->getId()))) << "the game went into no file of " << way.nowCurrent;
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, PlayersSwitchTest, ::testing::ValuesIn(kWays), [](const ::testing::TestParamInfo<Way>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            if (isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

// Linked under a name another player holds, the player keeps their own
// name, stays the current player, is told so, and the panel shows them
// signed in.
TEST_F(PlayersSwitchTest, ALinkUnderAnotherPlayersNameKeepsTheOwnNameAndShowsSignedIn)
{
    ps_getGameCenterManager()->setLocalPlayer("G:7", "Player");
    toMainMenu();
    createPlayer("Ada");
    Profile* ada = client()->getProfile();
    ASSERT_EQ("Ada", nameOf(ada));
    signIn("GameCenter_Profile");
    command("Link");
    ASSERT_TRUE(runUntil("GameCenter_Named")) << clientState();
    EXPECT_EQ("Another player already has the name Player: you play as Ada.", noticeText());
    command("OK");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    frame();

    EXPECT_EQ(ada, client()->getProfile());
    EXPECT_EQ("Ada", nameOf(ada));
    EXPECT_STREQ("G:7", ada->getSettings()->m_playerId);
    uint32_t* player = nullptr;
    strToUtf32(&player, "Player");
    Profile* first = client()->getProfileList()->findProfile(player);
    memFree(MEM_MAIN, player);
    ASSERT_NE(nullptr, first);
    EXPECT_NE(ada, first);
    EXPECT_TRUE(shown(hierarchy(), "...MainMenu.GameCenter.LoggedIn"));
    EXPECT_FALSE(shown(hierarchy(), "...MainMenu.GameCenter.Login"));
}

// "New player" on the sign-in question is off while the current player has
// Game Center's name, and on again, and acting, for a player who has not.
TEST_F(PlayersSwitchTest, NewPlayerIsEnabledWheneverItCanAct)
{
    toMainMenu();
    createPlayer("Gus");
    signIn("GameCenter_Profile");
    auto question = [this] {
        return static_cast<uiDialog*>(Object::find(hierarchy(), &uiDialog::s_type, "...GameCenterProfile", 0));
    };
    ASSERT_NE(nullptr, question());
    EXPECT_EQ(0, question()->isCommandEnabled("Create"));
    answerToMenu("Cancel");

    confirmPlayer("Player");
    signIn("GameCenter_Profile");
    frame();
    ASSERT_NE(nullptr, question());
    EXPECT_EQ(1, question()->isCommandEnabled("Create"));
    command("Create");
    for (int i = 0; i < 600 && clientState() != "MainMenu" && clientState() != "GameCenter_Named"; ++i)
        frame();
    ASSERT_EQ("GameCenter_Named", clientState()) << "New player did nothing";
    EXPECT_EQ("Gus 2", nameOf(client()->getProfile()));
    EXPECT_STREQ("G:7", client()->getProfile()->getSettings()->m_playerId);
}

// "Start afresh" takes the player's saved games with the earlier settings,
// in every mode: nothing is offered, and nothing of them is kept.
TEST_F(PlayersSwitchTest, StartingAfreshKeepsNoSavedGameOfTheEarlierSettings)
{
    toMainMenu();
    const uint32_t id = client()->getProfile()->getId();
    playAndLeave();
    ASSERT_TRUE(fs::exists(saveOf(id)));
    // The same player's games in the other modes' folders.
    std::vector<fs::path> saves = {saveOf(id)};
    for (const char* folder :
        {"adventure", "survival_zarvo_kt", "survival_zarvo_2", "gauntlet_zarvo_2", "practice_zarvo_2"}) {
        saves.push_back(home() / "savegames" / folder / (std::to_string(id) + ".sav"));
        fs::create_directories(saves.back().parent_path());
        fs::copy_file(saveOf(id), saves.back());
    }
    // Another player is chosen once this one is gone.
    createPlayer("Ada");
    confirmPlayer("Player");
    deleteCurrent();
    createOnPlayersScreen("Player", "Profile_Restore");
    answer("Reset", "Profile_Manage");
    for (const fs::path& save : saves)
        EXPECT_FALSE(fs::exists(save)) << save;
    backToMenu();
    ASSERT_EQ("Player", nameOf(client()->getProfile()));
    EXPECT_EQ(0, watched()->testSaveGame(client()->modeOfKind(0)));
    EXPECT_EQ("DifficultySelect", adventureFromMenu()) << "the earlier settings' game was offered";
}

// Deleting another player leaves the current one playing: the players
// screen still shows them chosen, and back on the menu the list's first
// player has not taken their place.
TEST_F(PlayersSwitchTest, DeletingAnotherPlayerKeepsTheCurrentOne)
{
    toMainMenu();
    createPlayer("Ada");
    createPlayer("Bea");
    Profile* bea = client()->getProfile();
    ASSERT_EQ("Bea", nameOf(bea));
    deletePlayer("Ada");
    if (HasFatalFailure())
        return;
    auto* list = static_cast<uiList*>(Object::find(hierarchy(), &uiList::s_type, "...Profiles.List", 0));
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(reinterpret_cast<intptr_t>(bea), list->getSelectedData()) << "the players screen chose nobody";
    backToMenu();
    EXPECT_EQ("Bea", nameOf(client()->getProfile()));
    EXPECT_EQ(bea, gameServerProfile_Zarvo(client()->index()).currentProfile());
}
