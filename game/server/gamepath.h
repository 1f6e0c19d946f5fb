#pragma once

#include <cstddef>
#include <cstdint>

struct gamePathEntry;

struct gamePathPoint {
    float x;
    float y;
    float z;
};

enum { PATH_NODE_HIDDEN = 0x01, PATH_NODE_JOIN = 0x02 };

struct gamePathNode {
    gamePathPoint position;
    // Control points of the cubic B-spline from this node to the next, flat.
    gamePathPoint previous;
    gamePathPoint own;
    gamePathPoint next;
    gamePathPoint afterNext;
    float segmentLength;  // to the next node; 100 for the last, 0 for a join
    uint8_t flags;
};

// One track of the play field, queried by distance along it. Beyond either
// end the path continues in virtual segments of 100 units.
class gamePath {
public:
    gamePath();
    virtual ~gamePath();

    int load(int pathNumber, const char* fileName);
    // The same from text already in memory; name is used in messages.
    int loadFromText(int pathNumber, const char* name, const char* text, size_t size);
    void unload();

    float getTotalLength() const { return m_totalLength; }
    float getMaxZ() const { return m_maxZ; }
    float getMinZ() const { return m_minZ; }
    int getNodeCount() const { return m_nodeCount; }
    const gamePathNode* getNode(int index) const;
    // 0 on the path, 1 at or beyond the last node, -1 before the first.
    int8_t getPointAtDistance(gamePathPoint& out, float distance) const;
    float getHeightAtDistance(float distance) const;
    void getDirectionAtDistance(gamePathPoint& out, float distance) const;
    float getDistanceBetween(float a, float b) const;
    int isHiddenAtDistance(float distance) const;
    float getHiddenFraction(float distance, float fadeLength) const;
    int hasJoinBetween(float a, float b) const;
    float clampDistance(float& distance) const;

    void _setNodeHidden(int index, int flag);
    void _setNodeJoin(int index, int flag);

    // The level binds its entry and its warning distance (measured back
    // from the path end); both may be null.
    void bind(gamePathEntry* entry, const float* warningDistance);
    int isActive() const;
    int hasPathEntry() const { return m_entry != nullptr; }
    int getNodePosition(int index, gamePathPoint& out) const;
    void getViseSpawnPoint(gamePathPoint& out) const;
    void getMidStartPoint(gamePathPoint& out) const;
    void getMidEndPoint(gamePathPoint& out) const;
    void getWarningPoint(gamePathPoint& out) const;

    float _segmentLength(int k) const;
    // Walks (k, s) until 0 <= s < length of segment k.
    void _locate(int& k, float& s) const;
    static gamePathPoint _blendPoint(
        const gamePathPoint& p0, const gamePathPoint& p1, const gamePathPoint& p2, const gamePathPoint& p3, float t);

private:
    friend class gamePathFile;
    void _finalizePath(const gamePathPoint* vertices, const int* order, int count);
    int8_t _interpolate(int k, float s, gamePathPoint& out) const;
    float _nodeDistance(int index) const;
    float _sumLengths(int from, int to) const;
    void _entryPoint(float distance, bool bound, gamePathPoint& out) const;
    void _buildDistances();

    int m_pathNumber;
    int m_nodeCount;
    float m_totalLength;
    float m_maxZ;
    float m_minZ;
    gamePathNode* m_nodes;
    // Distance of each node from the first, so a lookup is a binary search.
    double* m_nodeDistances;
    gamePathEntry* m_entry;
    const float* m_warningDistance;
};
