/*
 * Declares an adapter that answers the overlays' index-based queries from a live server. The
 * public queries go through three private lookups that hand out pointers into the server, which
 * are used within the call and not kept.
 */
#pragma once

#include "game/shared/gamefieldview.h"

class gameServer_Zarvo;
class gamePath;
class phyCollider;
class phyMover;

// One server's play field as the developer overlays read it.
class svFieldView : public gameFieldView {
public:
    explicit svFieldView(gameServer_Zarvo* server) : m_server(server) { }

    const gameLevelScript& levelScript() const override;
    bool pathActive(int path) const override;
    bool pathHasEntry(int path) const override;
    Point pathMark(int path, Mark mark) const override;
    int pathNodeCount(int path) const override;
    bool pathSegment(int path, int node, Point& from, Point& to, bool& hidden) const override;
    bool bodyShown(int body) const override;
    int bodyPlaneCount(int body) const override;
    void bodyPlane(int body, int plane, Point& a, Point& b, Point& normal) const override;
    int bodyCircleCount(int body) const override;
    void bodyCircle(int body, int circle, Point& centre, float& radius) const override;
    bool moverCircle(int mover, Point& centre, float& radius) const override;

private:
    const gamePath* path(int index) const;
    // Null outside the range; linked or not.
    const phyCollider* body(int index) const;
    // Null outside the range; a mover is returned whether or not it is active.
    phyMover* mover(int index) const;

    // Not owned and used without a null check, so the server must exist for as long as the view is
    // queried.
    gameServer_Zarvo* m_server;
};
