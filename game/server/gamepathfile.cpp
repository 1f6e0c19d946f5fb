/*
 * Reads vertices and index lists from text and works out which vertex each node takes. A first
 * pass counts the vertex lines to size the arrays, a second fills them, and _buildOrder then
 * checks the last list read or makes up an order if there was none. The arrays belong to the
 * object, so its results are valid only while it lives. Each object is meant for one parse, since
 * parse allocates without releasing earlier arrays.
 */
#include "game/server/gamepathfile.h"

#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Cuts the next line out of text (in place) with its surrounding white
// space removed; returns null at the end.
char* nextLine(char*& cursor, char* end)
{
    if (cursor >= end)
        return nullptr;
    char* line = cursor;
    // Without a final newline the line stops at end, and the terminator is written there, so the
    // buffer needs one byte beyond its text.
    char* stop = static_cast<char*>(std::memchr(cursor, '\n', end - cursor));
    if (!stop)
        stop = end;
    // Set before the trimming below moves stop back. A blank line comes out as an empty string,
    // not null, so the callers' loops go on.
    cursor = stop < end ? stop + 1 : end;
    while (line < stop && std::isspace(static_cast<unsigned char>(*line)))
        ++line;
    while (stop > line && std::isspace(static_cast<unsigned char>(stop[-1])))
        --stop;
    *stop = '\0';
    return line;
}

// Used for both counting and reading, so the count is an upper limit for the vertices stored
// later. Normals ("vn") are left out.
bool isVertexLine(const char* line)
{
    return line[0] == 'v' && line[1] != 'n';
}

// The text of a line from its third character on.
const char* arguments(const char* line)
{
    // A line of one character yields an empty string instead of a pointer past its terminator.
    const size_t len = std::strlen(line);
    return len >= 2 ? line + 2 : line + len;
}

}  // namespace

gamePathFile::gamePathFile(const char* name)
    : m_name(name),
      m_vertexCapacity(0),
      m_vertexCount(0),
      m_vertices(nullptr),
      m_list(nullptr),
      m_listRoom(-1),
      m_listFilled(0),
      m_order(nullptr)
{
}

gamePathFile::~gamePathFile()
{
    if (m_vertices)
        memFree(MEM_GAME, m_vertices);
    if (m_list)
        memFree(MEM_GAME, m_list);
    if (m_order)
        memFree(MEM_GAME, m_order);
}

int gamePathFile::parse(const char* text, size_t size)
{
    // Lines are cut in place, so each pass works on a fresh scratch copy.
    char* scratch = static_cast<char*>(memAlloc(MEM_TEMPORARY, size + 1));
    std::memcpy(scratch, text, size);
    scratch[size] = '\0';
    m_vertexCapacity = _countVertexLines(scratch, size);
    int ok = 0;
    if (m_vertexCapacity > 0) {
        std::memcpy(scratch, text, size);
        scratch[size] = '\0';
        ok = _parseLines(scratch, size);
    }
    memFree(MEM_TEMPORARY, scratch);
    return ok && m_vertexCount > 0 ? _buildOrder() : 0;
}

int gamePathFile::_countVertexLines(char* text, size_t size) const
{
    int count = 0;
    char* cursor = text;
    while (char* line = nextLine(cursor, text + size))
        if (isVertexLine(line))
            ++count;
    return count;
}

int gamePathFile::_parseLines(char* text, size_t size)
{
    // The list can share the vertex capacity because _addWorkingLine never takes more indices than
    // vertices read so far.
    m_vertices = static_cast<gamePathPoint*>(memAlloc(MEM_GAME, sizeof(gamePathPoint) * m_vertexCapacity));
    m_list = static_cast<int*>(memAlloc(MEM_GAME, sizeof(int) * m_vertexCapacity));
    char* cursor = text;
    while (char* line = nextLine(cursor, text + size))
        if (!_parseLine(line))
            return 0;
    return 1;
}

int gamePathFile::_parseLine(char* line)
{
    if (isVertexLine(line)) {
        _addWorkingVertex(line);
        return 1;
    }
    if (line[0] == 'f' || line[0] == 'l')
        return _addWorkingLine(line, line[0] == 'f');
    // Lines of other kinds are skipped without stopping the parse.
    return 1;
}

void gamePathFile::_addWorkingVertex(const char* line)
{
    gamePathPoint v;
    // A bad vertex line is logged and dropped, and reading goes on, so indices count only the
    // vertices that were stored.
    if (std::sscanf(arguments(line), "%f %f %f", &v.x, &v.y, &v.z) != 3) {
        logError("gamePath::_addWorkingVertex(^B%s^^): Failed to read vertex.\f", m_name);
        return;
    }
    // Turns the y axis over: "v 10 20 0" is stored as (10, -20, 0).
    v.y = -v.y;
    m_vertices[m_vertexCount++] = v;
}

int gamePathFile::_addWorkingLine(const char* line, bool face)
{
    // The list has room for the vertices read so far; a longer list would
    // write past it.
    const int room = m_vertexCount;
    // Each list starts afresh, so the last one wins. The room is kept so that _buildOrder can tell
    // whether more vertices followed the list.
    m_listRoom = room;
    m_listFilled = 0;
    const char* p = arguments(line);
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            return 1;
        char* after = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old value would
        // spoil the test below.
        errno = 0;
        const long value = std::strtol(p, &after, 10);
        // A word that is not a plain number ends the list but not the parse; _buildOrder judges by
        // how many indices were taken before it.
        if (after == p || (*after && *after != ' ' && *after != '\t')) {
            logError(face ? "gamePath::_addWorkingLine(^B%s^^): Failed to read face list.\f"
                          : "gamePath::_addWorkingLine(^B%s^^): Failed to read line list.\f",
                m_name);
            return 1;
        }
        if (m_listFilled >= room) {
            logError(
                "gamePath::_addWorkingLine(^B%s^^): More indices than the %d vertices read so far.\f", m_name, room);
            return 0;
        }
        // A number that does not fit an int becomes 0, which _buildOrder refuses because indices
        // start at 1.
        const int index = (errno == ERANGE || value > INT_MAX || value < INT_MIN) ? 0 : static_cast<int>(value);
        // Faces are filled from the back: with 3 vertices, "f 1 2 3" is stored as 3, 2, 1, while
        // "l 1 2 3" keeps its order.
        m_list[face ? room - 1 - m_listFilled : m_listFilled] = index;
        ++m_listFilled;
        p = after;
    }
}

int gamePathFile::_buildOrder()
{
    const int count = m_vertexCount;
    m_order = static_cast<int*>(memAlloc(MEM_GAME, sizeof(int) * count));
    if (m_listRoom < 0) {
        // Without a list the nodes take the vertices in reverse file order.
        for (int i = 0; i < count; ++i)
            m_order[i] = count - 1 - i;
        return 1;
    }
    // The list must come after the last vertex and name as many indices as there are vertices, so
    // that every node gets an entry.
    if (m_listRoom != count || m_listFilled != count) {
        logError("gamePath::_finalizePath(^B%s^^): Index list names %d of %d vertices.\f", m_name, m_listFilled, count);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (m_list[i] < 1 || m_list[i] > count) {
            logError("gamePath::_finalizePath(^B%s^^): Vertex index %d out of range.\f", m_name, m_list[i]);
            return 0;
        }
        m_order[i] = m_list[i] - 1;
    }
    return 1;
}
