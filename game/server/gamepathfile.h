#pragma once

#include "game/server/gamepath.h"

#include <cstddef>

// Reader of the path text form: "v" vertex lines (y stored upwards), and
// "f"/"l" index lists that order the vertices into nodes.
class gamePathFile {
public:
    explicit gamePathFile(const char* name);
    ~gamePathFile();

    // 1 when the text gave at least one vertex and a sound node order.
    int parse(const char* text, size_t size);
    int getVertexCount() const { return m_vertexCount; }
    const gamePathPoint* getVertices() const { return m_vertices; }
    // Zero-based vertex index of each node.
    const int* getOrder() const { return m_order; }

private:
    int _countVertexLines(char* text, size_t size) const;
    int _parseLines(char* text, size_t size);
    int _parseLine(char* line);
    void _addWorkingVertex(const char* line);
    int _addWorkingLine(const char* line, bool face);
    int _buildOrder();

    const char* m_name;
    int m_vertexCapacity;
    int m_vertexCount;
    gamePathPoint* m_vertices;
    int* m_list;  // the last index list, 1-based, as read
    int m_listRoom;  // -1 when no list was read
    int m_listFilled;
    int* m_order;
};
