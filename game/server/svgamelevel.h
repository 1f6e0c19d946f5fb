#pragma once

#include "game/server/gamepath.h"
#include "game/server/phycollider.h"
#include "game/server/phyresolver.h"
#include "game/shared/gamedatablock.h"

class GVFileIter;
class gameServer_Zarvo;

// The physical world of a level: the collision resolver, the collider of
// the four walls around the play field and the map's twenty paths, read
// with the map's rules file.
class svGameLevel : public phyResolver, public phyCollider {
public:
    enum { WALL_COUNT = 4, WALL_TOP = 1, ESCAPE_INDEX = 4 };

    svGameLevel();
    ~svGameLevel() override;

    // Links the wall collider once, which builds the walls. → 1.
    int initialize() override;
    const char* getTypeName() const override { return "Level"; }
    int contactResponse(phyMover* mover, phyContact* contact) override;
    void rebuildEntities() override { _buildWalls(); }
    int onContact(phyMover* mover, phyMoverState* state, phyContact* contact) override;
    void collideMover(phyMover* mover) override;
    virtual void _buildWalls();

    // Reads "<map folder>/rules.gvf" and the map's paths; → 1 or 0.
    int loadRules(gameServer_Zarvo* server, gameLevelScript* script);
    // "MapName" (replacing the old one), "MapId" and "MapReflections".
    static void s_readMapHeader(GVFileIter& cursor, gameLevelScript& script);
    // Drops the paths and the loaded mark.
    void unloadPaths();
    phyCollider* wallCollider() { return this; }
    int isLinked() const { return (phyCollider::flags & PHY_COLLIDER_LINKED) ? 1 : 0; }
    int isColliderLinked(const phyCollider* collider) const;
    int isMoverLinked(const phyMover* mover) const;

    uint8_t loaded;
    gameServer_Zarvo* server;
    gameLevelScript* levelScript;
    gamePath paths[GAME_PATH_COUNT];
    float fieldBounds[4];

private:
    int _loadRules(GVFileIter& cursor);
    int _loadPathGroup(GVFileIter& cursor, int index);
    void _readNodeGroups(GVFileIter& cursor, gamePath& path);
};
