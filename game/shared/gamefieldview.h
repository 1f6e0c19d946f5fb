#pragma once

#include "game/shared/gamedatablock.h"

// A read-only look at the running server's play field for the developer
// overlays: the paths, the collision bodies and the moving circles, in
// field units. The server side implements it; a reader asks again each
// frame and keeps nothing it was given. The view lives and dies with its
// server: a reader that keeps the view itself keeps it in a Holder.
class gameFieldView {
public:
    // A hold on a view that lets go by itself when the view goes, so a
    // reader that outlives the server (the overlays stay in the play field
    // between games) never reads a server that is gone. Main thread only.
    class Holder {
    public:
        Holder() = default;
        ~Holder() { reset(nullptr); }
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;

        void reset(const gameFieldView* view)
        {
            if (view == m_view)
                return;
            if (m_view) {
                (m_prev ? m_prev->m_next : m_view->m_holders) = m_next;
                if (m_next)
                    m_next->m_prev = m_prev;
            }
            m_view = view;
            m_prev = nullptr;
            m_next = view ? view->m_holders : nullptr;
            if (m_next)
                m_next->m_prev = this;
            if (view)
                view->m_holders = this;
        }
        const gameFieldView* get() const { return m_view; }
        const gameFieldView* operator->() const { return m_view; }
        explicit operator bool() const { return m_view != nullptr; }

    private:
        const gameFieldView* m_view = nullptr;
        Holder* m_prev = nullptr;
        Holder* m_next = nullptr;
    };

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

    gameFieldView() = default;
    // Holders stay with the view they took.
    gameFieldView(const gameFieldView&) = delete;
    gameFieldView& operator=(const gameFieldView&) = delete;
    virtual ~gameFieldView()
    {
        while (m_holders)
            m_holders->reset(nullptr);
    }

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

private:
    mutable Holder* m_holders = nullptr;
};
