#pragma once

#include "game/client/gameapplication_zarvo.h"

// The first game's application: its profiles keep their settings in the
// game's profile class.
class gameApplication_Zarvo1 : public gameApplication_Zarvo {
public:
    // The class record of "Zarvo1_Profile"; naming it here keeps the class
    // in the program.
    objType* getProfileSettingsType() override;
};
