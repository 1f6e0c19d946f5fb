/*
 * Hands the engine the static type record of the game's profile class.
 */
#include "game/client/gameapplication_zarvo1.h"

#include "engine/runtime/objtype.h"
#include "game/profile/zarvo1profile.h"

objType* gameApplication_Zarvo1::getProfileSettingsType()
{
    return &Zarvo1_Profile::s_type;
}
