#pragma once

#include "game/shared/gamedatablock.h"

// A read-only look at the running server's play field for the developer
// overlays: the paths, the collision bodies and the moving circles, in
// field units. The server side implements it; a reader asks again each
// frame and keeps nothing it was given.
class gameFieldView {
public:
    struct Point {
        float x;
        float y;
    };
    enum Mark { MARK_VISE, MARK_MID_START, MARK_MID_END, MARK_WARN, MARK_COUNT };
    enum {
        PATH_COUNT = GAME_PATH_COUNT,
        // The walls, the shooter, then one body for each ball record.
        BODY_WALLS = 0,
        BODY_SHOOTER = 1,
        BODY_FIRST_BALL = 2,
        BODY_COUNT = BODY_FIRST_BALL + GAME_PIECE_COUNT,
        // The bullets' circles, then the falling power-ups'.
        MOVER_COUNT = GAME_BULLET_COUNT + GAME_POWERUP_COUNT,
    };

    virtual ~gameFieldView() = default;

    virtual const gameLevelScript& levelScript() const = 0;

    // ---- paths; a path outside the level is not active ----
    virtual bool pathActive(int path) const = 0;
    // True once the level has bound its entry, which places the marks.
    virtual bool pathHasEntry(int path) const = 0;
    virtual Point pathMark(int path, Mark mark) const = 0;
    virtual int pathNodeCount(int path) const = 0;
    // The segment from a node to the next; false for a join, which draws nothing.
    virtual bool pathSegment(int path, int node, Point& from, Point& to, bool& hidden) const = 0;

    // ---- bodies: shown while linked into the level and drawable ----
    virtual bool bodyShown(int body) const = 0;
    virtual int bodyPlaneCount(int body) const = 0;
    virtual void bodyPlane(int body, int plane, Point& a, Point& b, Point& normal) const = 0;
    virtual int bodyCircleCount(int body) const = 0;
    virtual void bodyCircle(int body, int circle, Point& centre, float& radius) const = 0;

    // ---- movers: → true with the circle while the mover is active ----
    virtual bool moverCircle(int mover, Point& centre, float& radius) const = 0;
};
