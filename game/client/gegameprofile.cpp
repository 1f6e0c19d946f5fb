/*
 * Reads settings through the runtime property lists of whatever settings class is passed in, and
 * judges from a shooter record whether it may swap or fire. findIn locates a property by group and
 * name, readInt turns it into an int, and a miss at either step ends in the caller's default.
 * Nothing is cached, so each call searches again.
 */
#include "game/client/gegameprofile.h"

#include <cstring>

#include "engine/runtime/appprofile.h"
#include "engine/runtime/objtype.h"
#include "game/shared/gamedatablock.h"

namespace {

// Goes from the derived type up through its parents, so the most derived declaration of a name
// wins. A null group matches only ungrouped properties.
const objProperty* findIn(const objType* type, const char* group, const char* name)
{
    for (; type; type = type->parent())
        for (const objProperty* p = type->properties(); p; p = p->next)
            if (strcmp(p->name, name) == 0 &&
                ((!group && !p->group) || (group && p->group && strcmp(group, p->group) == 0)))
                return p;
    return nullptr;
}

int readInt(AppProfile* settings, const objProperty* p, int def)
{
    if (!settings || !p)
        return def;
    // Property offsets are applied from the Object base, hence the cast to it before going to
    // bytes.
    const char* base = reinterpret_cast<const char*>(static_cast<const Object*>(settings));
    switch (p->code) {
    case OBJ_BOOL: return *reinterpret_cast<const bool*>(base + p->offset) ? 1 : 0;
    case OBJ_INT:
    case OBJ_UINT: return *reinterpret_cast<const int32_t*>(base + p->offset);
    default: return def;
    }
}

}  // namespace

int gameProfileAimMode(AppProfile* settings)
{
    return settings ? readInt(settings, findIn(settings->getType(), nullptr, "AimMode"), 1) : 0;
}

int gameProfileControl(AppProfile* settings, const char* name, int def)
{
    return settings ? readInt(settings, findIn(settings->getType(), "Controls", name), def) : def;
}

int gameProfileIsGames(AppProfile* settings)
{
    const objType* zarvo = objType::s_findType("Zarvo1_Profile");
    return (settings && zarvo && settings->getType()->isA(zarvo)) ? 1 : 0;
}

int gameShooterCanSwap(const gameShooter& s)
{
    // An index outside the bullets falls back to slot 0, so currentSlot -1 reads bullets[0].
    const int slot = (s.currentSlot >= 0 && s.currentSlot < GAME_BULLET_COUNT) ? s.currentSlot : 0;
    return (s.nextBall.flags & BF_LOADED) && !(s.bullets[slot].flags & BF_IN_FLIGHT) && s.nextBall.type != -1;
}

int gameShooterCanFire(const gameShooter& s)
{
    const int slot = (s.currentSlot >= 0 && s.currentSlot < GAME_BULLET_COUNT) ? s.currentSlot : 0;
    const gameBullet& b = s.bullets[slot];
    return (b.flags & BF_LOADED) && !(b.flags & BF_IN_FLIGHT) && b.type != -1;
}
