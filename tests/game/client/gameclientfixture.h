#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/client/gameapplication_zarvo_ios.h"
#include "game/client/gameclientlocal_zarvo.h"

class Engine;
class gameServer_Zarvo;
class uiHierarchy;

// The game's application on fixture files: the game's own state machines
// and levels, small dialogs written by the test.
class GameClientTestApp : public gameApplication_Zarvo_iOS {
public:
    // A test may put a client of its own in the game's place.
    std::function<enClientLocal*(int clientId)> makeClient;
    enClientLocal* createClientObject(int clientId) override
    {
        return makeClient ? makeClient(clientId) : gameApplication_Zarvo_iOS::createClientObject(clientId);
    }
    const char* getVariablesFile() override { return "vars.gvf"; }
    const char* getHierarchyFile() override { return "root.ui"; }
    void getWindowSize(int* width, int* height) override
    {
        *width = 1024;
        *height = 768;
    }
};

// The whole engine in the test's process: real input, objects, profiles,
// UI hierarchy and game server, a recording graphics driver, and a clock
// that advances 1/60 s per frame. Each test runs in a fresh folder that
// holds the game's machines, levels and server scripts.
class GameClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file below the test's folder, making its folders.
    std::string write(const std::string& path, const std::string& text) const;
    // The game's data file, copied into the test's folder.
    void copyData(const std::string& path) const;
    // A dialog of buttons sending their commands, named after the file.
    void writeDialog(const std::string& file, const std::string& name, const std::vector<std::string>& commands,
        const std::string& extra = "", const std::string& type = "uiDialog") const;
    // The game dialog: its play field with the visuals' scenes and its Menu
    // button, after what extra gives.
    void writeGameDialog(const std::string& extra = "") const;
    // The dialogs of a won game: the next difficulty, the lives bonus and
    // the challenge unlocked.
    void writeGameWonDialogs() const;
    // The server script with each "Server_X=Client_Y" pair's client state.
    void writeServerScript(const std::vector<std::string>& clientStates) const;
    // The pairs of an adventure's level: its screens, its results, its
    // loss and the stage map after it.
    static const std::vector<std::string>& levelStates();

    // Start-up through the application.
    void start();
    // From the title (started here when it is not yet) or the main menu,
    // through the menus (the first start makes a profile) to the mode screen.
    void toModeScreen();
    // One engine frame; false once the engine ends.
    bool frame();
    // Frames until the client's deepest state has that name; false when it
    // does not come within the limit.
    bool runUntil(const std::string& state, int limit = 600);
    // When set, looks at every state runUntil passes, and at every frame.
    std::function<void()> onFrame;
    bool runUntilServer(const std::string& state, int limit = 600);
    void command(const char* text);
    // On from the mode screen into Adventure at the difficulty, up to the
    // stage map of a new game.
    void enterAdventure(const char* difficulty);
    // From the difficulty screen into a level at the difficulty, left from
    // its menu (saved as it pauses) for the main menu.
    void playAndLeave(const char* difficulty, const char* stageMap = "StageMap_Adventure");
    // Through the result screens of a finished game, as a player reads them,
    // to the main menu.
    void resultsToMenu();
    std::string clientState() const;

    Engine* engine() const;
    gameClientLocal_Zarvo* client() const;
    gameServer_Zarvo* server() const;
    uiHierarchy* hierarchy() const;

    std::unique_ptr<GameClientTestApp> app;
    std::string dir;

private:
    std::string m_previous;
    std::string m_home;
    bool m_started = false;
};
