#pragma once

#include "game/client/gameapplication_zarvo.h"

// The first game's application: its profiles keep their settings in the
// game's profile class.
class gameApplication_Zarvo1 : public gameApplication_Zarvo {
public:
    // The class record of "Zarvo1_Profile"; null, with a warning, while no
    // class of that name is registered.
    objType* getProfileSettingsType() override;

    static const char* const PROFILE_CLASS;
};
