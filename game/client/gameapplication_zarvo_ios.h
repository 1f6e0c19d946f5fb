#pragma once

#include "game/client/gameapplication_zarvo1.h"

class CommandLine;

// The game on a phone or a tablet: registers the device options and picks
// the variables and hierarchy files and the play-field metrics by device.
class gameApplication_Zarvo_iOS : public gameApplication_Zarvo1 {
public:
    gameApplication_Zarvo_iOS();

    // The device's file, when the game's data carries it.
    const char* getVariablesFile() override;
    // The screen in pixels.
    void getWindowSize(int* width, int* height) override;
    // Sets the device metrics, then names the device's hierarchy file.
    const char* getHierarchyFile() override;
    const char* getStartupStateMachine() override { return "data/scripts/state/startup.sm"; }
    const char* getMainMenuStateMachine() override { return "data/scripts/state/mainmenu.sm"; }

    // "-iphone", "-ipad" and "-retina", without arguments; an option already
    // in the table is not added again.
    static void s_registerOptions(CommandLine& options);
    // The device the program runs as: a phone for "-iphone" without
    // "-ipad", else a tablet; high resolution with "-retina".
    static void s_selectDevice(const CommandLine& options);
    // The device's variables file, whether the data carries it or not.
    static const char* s_variablesFileName();
};
