#include "game/client/gameapplication_zarvo1.h"

#include "engine/runtime/objtype.h"
#include "game/server/zarvo1profile.h"

objType* gameApplication_Zarvo1::getProfileSettingsType()
{
    return &Zarvo1_Profile::s_type;
}
