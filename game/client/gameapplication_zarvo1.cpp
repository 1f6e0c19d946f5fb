#include "game/client/gameapplication_zarvo1.h"

#include <cstring>

#include "engine/platform/log.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/objtype.h"

const char* const gameApplication_Zarvo1::PROFILE_CLASS = "Zarvo1_Profile";

objType* gameApplication_Zarvo1::getProfileSettingsType()
{
    // Looked up by name: the profile class registers itself with the type
    // registry wherever it is linked in.
    for (objType* type = objType::s_typeList(); type; type = type->nextType())
        if (type->name() && std::strcmp(type->name(), PROFILE_CLASS) == 0)
            return type;
    // Without the game's class the engine's settings still hold the player's
    // options, so a profile can be made and chosen.
    logWarning("gameApplication_Zarvo1::getProfileSettingsType(): No class ^B%s^^; profiles keep the engine's "
               "settings.\f",
               PROFILE_CLASS);
    return &AppProfile::s_type;
}
