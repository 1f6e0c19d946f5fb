/*
 * Turns a text list of points into a chain of nodes and finds positions by distance along it.
 * Loading parses the text, scales the points, then fills the node array and a parallel array of
 * running distances. A lookup by distance goes through _locate, which turns it into a segment
 * number and an offset in that segment; the calling method then interpolates, adds lengths or
 * reads node flags from that pair. Joins change lengths after loading, so the total and the
 * running distances must be kept in step with them.
 */
#include "game/server/gamepath.h"

#include "engine/platform/file.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "game/server/gamepathfile.h"
#include "game/shared/devicemetrics.h"
#include "game/shared/gamepathentry.h"

#include <algorithm>
#include <cmath>

namespace {

const float kVirtualSegment = 100.0f;
const gamePathPoint kUnboundPoint = {-16000.0f, -16000.0f, 0.0f};
// Distances beyond this are taken as infinitely far: float steps of 100
// would no longer change them.
const float kFarDistance = 1.0e9f;
// kFarDistance divided by the virtual segment length of 100, so a far distance lands the matching
// number of virtual segments beyond an end.
const int kFarSegments = 10000000;

gamePathPoint flat(const gamePathPoint& p)
{
    return {p.x, p.y, 0.0f};
}

gamePathPoint lerp(const gamePathPoint& a, const gamePathPoint& b, float t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

float distance3(const gamePathPoint& a, const gamePathPoint& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

gamePath::gamePath()
    : m_pathNumber(0),
      m_nodeCount(0),
      m_totalLength(0.0f),
      m_maxZ(0.0f),
      m_minZ(0.0f),
      m_nodes(nullptr),
      m_nodeDistances(nullptr),
      m_entry(nullptr),
      m_warningDistance(nullptr)
{
}

gamePath::~gamePath()
{
    unload();
}

// Empties the path and nulls the pointers, so a second call does no harm. The entry and warning
// distance given to bind are left alone and survive a reload.
void gamePath::unload()
{
    if (m_nodes)
        memFree(MEM_GAME, m_nodes);
    if (m_nodeDistances)
        memFree(MEM_GAME, m_nodeDistances);
    m_nodes = nullptr;
    m_nodeDistances = nullptr;
    m_nodeCount = 0;
    m_totalLength = 0.0f;
    m_maxZ = m_minZ = 0.0f;
}

// Drops the old path before the file is opened, so a failed load leaves an empty path, not the
// former one.
int gamePath::load(int pathNumber, const char* fileName)
{
    unload();
    m_pathNumber = pathNumber;
    File* file = File::open(fileName, "rb", 0);
    const long size = file ? File::size(file) : -1;
    // Covers a file that did not open (-1) as well as an empty one, so the allocation below gets a
    // positive size.
    if (size <= 0) {
        if (file)
            File::close(file);
        logError("gamePath::load(^B%s^^): File Not Found.\f", fileName);
        return 0;
    }
    char* text = static_cast<char*>(memAlloc(MEM_TEMPORARY, static_cast<size_t>(size)));
    const int read = File::read(text, 1, static_cast<size_t>(size), file);
    File::close(file);
    const int ok = read == size ? loadFromText(pathNumber, fileName, text, static_cast<size_t>(size)) : 0;
    if (read != size)
        logError("gamePath::load(^B%s^^): File Not Found.\f", fileName);
    memFree(MEM_TEMPORARY, text);
    return ok;
}

int gamePath::loadFromText(int pathNumber, const char* name, const char* text, size_t size)
{
    unload();
    m_pathNumber = pathNumber;
    gamePathFile file(name);
    if (!file.parse(text, size)) {
        // Once vertices were read, the parser has already logged why it refused the text; only the
        // case without vertices still needs a message.
        if (file.getVertexCount() == 0)
            logError("gamePath::load(^B%s^^): File Not Found.\f", name);
        return 0;
    }
    // The arrays belong to the local parser and go with it, so the nodes have to copy what they
    // need here.
    _finalizePath(file.getVertices(), file.getOrder(), file.getVertexCount());
    return 1;
}

void gamePath::_finalizePath(const gamePathPoint* vertices, const int* order, int count)
{
    m_nodes = static_cast<gamePathNode*>(memAlloc(MEM_GAME, sizeof(gamePathNode) * count));
    m_nodeCount = count;
    m_pathNumber = -1;
    const float scale = devicePieceScale;
    // All positions are scaled before the next loop starts, because that loop looks up to two
    // nodes ahead.
    for (int i = 0; i < count; ++i) {
        const gamePathPoint& v = vertices[order[i]];
        m_nodes[i].position = {v.x * scale, v.y * scale, v.z * scale};
    }
    for (int i = 0; i < count; ++i) {
        gamePathNode& node = m_nodes[i];
        node.flags = 0;
        node.segmentLength = i + 1 < count ? distance3(node.position, m_nodes[i + 1].position) : kVirtualSegment;
        if (i + 1 < count)
            m_totalLength += node.segmentLength;
        // Both limits start at 0 from unload, so the range always includes height 0: nodes between
        // 5 and 20 give a minimum of 0 and a maximum of 20.
        m_maxZ = std::max(m_maxZ, node.position.z);
        m_minZ = std::min(m_minZ, node.position.z);
        // Neighbours past an end are replaced by the end node. With 4 nodes, node 0 is its own
        // previous, and node 2 uses node 3 as both next and afterNext.
        const int prev = std::max(i - 1, 0);
        const int next = std::min(i + 1, count - 1);
        const int afterNext = i + 2 < count ? i + 2 : next;
        node.previous = flat(m_nodes[prev].position);
        node.own = flat(node.position);
        node.next = flat(m_nodes[next].position);
        node.afterNext = flat(m_nodes[afterNext].position);
    }
    _buildDistances();
}

void gamePath::_buildDistances()
{
    // The array is reused when a join calls this again, since the node count stays fixed until
    // unload. The sum runs in double so that rounding does not build up over many short segments.
    if (!m_nodeDistances)
        m_nodeDistances = static_cast<double*>(memAlloc(MEM_GAME, sizeof(double) * m_nodeCount));
    double sum = 0.0;
    for (int i = 0; i < m_nodeCount; ++i) {
        m_nodeDistances[i] = sum;
        if (i + 1 < m_nodeCount)
            sum += m_nodes[i].segmentLength;
    }
}

const gamePathNode* gamePath::getNode(int index) const
{
    return index >= 0 && index < m_nodeCount ? &m_nodes[index] : nullptr;
}

// Accepts segment numbers outside the path: a negative one, or the last node and beyond, counts as
// a virtual segment.
float gamePath::_segmentLength(int k) const
{
    return k >= 0 && k + 1 < m_nodeCount ? m_nodes[k].segmentLength : kVirtualSegment;
}

// Takes an offset s measured from the start of segment k and moves both until s lies inside
// segment k. Callers start with k = 0 and s = distance. On return a negative k means before the
// first node, and k of m_nodeCount - 1 or more means at or past the last.
void gamePath::_locate(int& k, float& s) const
{
    if (std::fabs(s) > kFarDistance) {
        k = s > 0.0f ? m_nodeCount - 1 + kFarSegments : -kFarSegments;
        s = 0.0f;
        return;
    }
    if (k == 0 && s >= 0.0f && m_nodeDistances) {
        // Jump to the segment holding s; the walks below only mend rounding
        // or go on into the virtual segments past the end.
        const double* first = m_nodeDistances;
        const double* last = first + m_nodeCount;
        // Finds the first node strictly beyond s, so the one before it starts the segment. With
        // nodes at 0, 100, 100 and 200, s = 100 gives k = 2, which steps over the zero-length join
        // at node 1.
        const double* at = std::upper_bound(first, last, static_cast<double>(s));
        k = static_cast<int>(at - first) - 1;
        s = static_cast<float>(s - m_nodeDistances[k]);
    }
    while (s >= _segmentLength(k)) {
        if (k >= m_nodeCount - 1) {
            // Crosses all virtual segments in one step: 350 past the last node becomes three
            // segments and an offset of 50.
            const float steps = std::max(1.0f, std::floor(s / kVirtualSegment));
            k += static_cast<int>(steps);
            s -= steps * kVirtualSegment;
        } else {
            s -= _segmentLength(k);
            ++k;
        }
    }
    while (s < 0.0f) {
        if (k <= 0) {
            // Rounds up so that s ends at zero or above: -250 moves back three segments and leaves
            // an offset of 50.
            const float steps = std::max(1.0f, std::ceil(-s / kVirtualSegment));
            k -= static_cast<int>(steps);
            s += steps * kVirtualSegment;
        } else {
            --k;
            s += _segmentLength(k);
        }
    }
}

int8_t gamePath::_interpolate(int k, float s, gamePathPoint& out) const
{
    if (k < 0) {
        out = m_nodes[0].position;
        return -1;
    }
    if (k >= m_nodeCount - 1) {
        out = m_nodes[m_nodeCount - 1].position;
        return 1;
    }
    // Dividing is sound here because _locate leaves s below the segment length, so it never rests
    // in a segment of length 0.
    out = lerp(m_nodes[k].position, m_nodes[k + 1].position, s / _segmentLength(k));
    return 0;
}

int8_t gamePath::getPointAtDistance(gamePathPoint& out, float distance) const
{
    if (m_nodeCount == 0) {
        out = {0.0f, 0.0f, 0.0f};
        return 1;
    }
    int k = 0;
    float s = distance;
    _locate(k, s);
    return _interpolate(k, s, out);
}

float gamePath::getHeightAtDistance(float distance) const
{
    gamePathPoint p;
    getPointAtDistance(p, distance);
    return p.z;
}

// Weights of the uniform cubic B-spline, which add up to 1. At t = 0 they are 1/6, 4/6, 1/6 and 0,
// so the curve passes near the nodes and not through them, while one segment ends where the next
// begins.
gamePathPoint gamePath::_blendPoint(
    const gamePathPoint& p0, const gamePathPoint& p1, const gamePathPoint& p2, const gamePathPoint& p3, float t)
{
    const float t2 = t * t, t3 = t2 * t, u = 1.0f - t;
    const float b0 = u * u * u / 6.0f;
    const float b1 = (3.0f * t3 - 6.0f * t2 + 4.0f) / 6.0f;
    const float b2 = (-3.0f * t3 + 3.0f * t2 + 3.0f * t + 1.0f) / 6.0f;
    const float b3 = t3 / 6.0f;
    return {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y,
        b0 * p0.z + b1 * p1.z + b2 * p2.z + b3 * p3.z};
}

// Takes two points on the smoothed curve, 0.1 apart in distance, and normalises the step between
// them. The control points are flat, so the direction has no z part. It stays zero for an empty
// path or when both points coincide.
void gamePath::getDirectionAtDistance(gamePathPoint& out, float distance) const
{
    out = {0.0f, 0.0f, 0.0f};
    if (m_nodeCount == 0)
        return;
    int k = 0;
    float s = distance;
    _locate(k, s);
    // Outside the path the direction is that of the nearer end node.
    if (k < 0 || k >= m_nodeCount - 1) {
        k = k < 0 ? 0 : m_nodeCount - 1;
        s = 0.0f;
    }
    auto blendAt = [this](int node, float offset) {
        const gamePathNode& n = m_nodes[node];
        const float len = _segmentLength(node);
        return _blendPoint(n.previous, n.own, n.next, n.afterNext, len > 0.0f ? offset / len : 0.0f);
    };
    const gamePathPoint p1 = blendAt(k, s);
    int k2 = k;
    // The second point may fall into the next segment, so it is located again instead of reusing
    // k.
    float s2 = s + 0.1f;
    _locate(k2, s2);
    k2 = std::min(std::max(k2, 0), m_nodeCount - 1);
    const gamePathPoint p2 = blendAt(k2, s2);
    const float len = distance3(p1, p2);
    if (len > 0.0f)
        out = {(p2.x - p1.x) / len, (p2.y - p1.y) / len, (p2.z - p1.z) / len};
}

float gamePath::_sumLengths(int from, int to) const
{
    // Sum of the lengths of segments from .. to-1, virtual ones counting 100.
    float sum = 0.0f;
    if (from >= to)
        return sum;
    const int realFrom = std::max(from, 0);
    const int realTo = std::min(to, m_nodeCount - 1);
    if (realFrom < realTo)
        sum = static_cast<float>(m_nodeDistances[realTo] - m_nodeDistances[realFrom]);
    // Whatever is not a real segment counts as virtual. With 4 nodes, from = -1 and to = 5 span 6
    // segments, 3 of them real, which adds 300.
    const int virtualCount = (to - from) - std::max(realTo - realFrom, 0);
    return sum + kVirtualSegment * static_cast<float>(virtualCount);
}

float gamePath::getDistanceBetween(float a, float b) const
{
    if (m_nodeCount == 0)
        return b - a;
    int ka = 0, kb = 0;
    float sa = a, sb = b;
    _locate(ka, sa);
    _locate(kb, sb);
    // If b lies at most one segment ahead, the straight line between the two points is used
    // instead of the length along the path.
    if (ka >= 0 && kb - ka <= 1) {
        gamePathPoint pa, pb;
        _interpolate(ka, sa, pa);
        _interpolate(kb, sb, pb);
        return distance3(pa, pb);
    }
    if (ka == kb)
        return sb - sa;
    // Adds the rest of segment ka, the whole segments between and the part of kb. With segments of
    // 100, offset 30 in segment 0 to offset 20 in segment 2 gives 70 + 100 + 20 = 190.
    if (ka < kb)
        return (_segmentLength(ka) - sa) + _sumLengths(ka + 1, kb) + sb;
    return -(sa + _sumLengths(kb + 1, ka) + (_segmentLength(kb) - sb));
}

// A node's flags describe the segment that starts at it. Positions outside the path, and so an
// empty path, count as hidden.
int gamePath::isHiddenAtDistance(float distance) const
{
    int k = 0;
    float s = distance;
    _locate(k, s);
    if (k < 0 || k >= m_nodeCount - 1)
        return 1;
    return (m_nodes[k].flags & PATH_NODE_HIDDEN) ? 1 : 0;
}

float gamePath::_nodeDistance(int index) const
{
    return _sumLengths(0, index);
}

// Grows from 0 at the edge of a run of hidden segments to 1 at fadeLength inside it, measured from
// the nearer edge: 20 units in, with 80 to go and a fadeLength of 50, gives 0.4. The flag of the
// segment at distance itself is not tested here; isHiddenAtDistance does that.
float gamePath::getHiddenFraction(float distance, float fadeLength) const
{
    int k = 0;
    float s = distance;
    _locate(k, s);
    if (k < 0 || k >= m_nodeCount - 1)
        return 1.0f;
    int j = k - 1;
    while (j >= 0 && (m_nodes[j].flags & PATH_NODE_HIDDEN))
        --j;
    const int first = j < 0 ? k : j + 1;
    j = k + 1;
    while (j < m_nodeCount && (m_nodes[j].flags & PATH_NODE_HIDDEN))
        ++j;
    const int after = j >= m_nodeCount ? k + 1 : j;
    const float in = distance - _nodeDistance(first);
    // When the run lasts up to the last node, the way out is made longer than the way in, so only
    // the entry edge fades.
    const float out = after == m_nodeCount - 1 ? in + 1.0f : _nodeDistance(after) - distance;
    float result = 1.0f;
    if (in < out)
        result = in < fadeLength ? in / fadeLength : 1.0f;
    else if (in > out)
        result = out < fadeLength ? out / fadeLength : 1.0f;
    return std::min(std::max(result, 0.0f), 1.0f);
}

int gamePath::hasJoinBetween(float a, float b) const
{
    int ka = 0, kb = 0;
    float sa = a, sb = b;
    _locate(ka, sa);
    _locate(kb, sb);
    if (ka >= kb)
        return 0;
    // Both end segments can be left out, because _locate never stops inside a zero-length segment:
    // a join between the two positions lies strictly between ka and kb.
    const int from = std::max(ka + 1, 0);
    const int to = std::min(kb, m_nodeCount);
    for (int k = from; k < to; ++k)
        if ((m_nodes[k].flags & PATH_NODE_JOIN) && m_nodes[k].segmentLength == 0.0f)
            return 1;
    return 0;
}

// Writes the clamped value back into the caller's variable as well as returning it.
float gamePath::clampDistance(float& distance) const
{
    distance = std::min(std::max(distance, 0.0f), m_totalLength);
    return distance;
}

void gamePath::_setNodeHidden(int index, int flag)
{
    if (index < 0 || index >= m_nodeCount)
        return;
    if (flag)
        m_nodes[index].flags |= PATH_NODE_HIDDEN;
    else
        m_nodes[index].flags &= ~PATH_NODE_HIDDEN;
}

void gamePath::_setNodeJoin(int index, int flag)
{
    if (index < 0 || index >= m_nodeCount)
        return;
    gamePathNode& node = m_nodes[index];
    if (!flag) {
        node.flags &= ~PATH_NODE_JOIN;
        return;
    }
    // A join takes up no distance and is hidden. Its old length leaves the total, so repeating the
    // call on the same node subtracts 0.
    node.flags |= PATH_NODE_JOIN | PATH_NODE_HIDDEN;
    // The last node's length is not part of the total.
    if (index + 1 < m_nodeCount)
        m_totalLength -= node.segmentLength;
    node.segmentLength = 0.0f;
    // Every node after the join has moved closer to the start, and _locate searches these
    // distances.
    _buildDistances();
}

// Keeps the pointers and reads through them at each query, so both objects must outlive their use
// here, and later changes to them take effect at once.
void gamePath::bind(gamePathEntry* entry, const float* warningDistance)
{
    m_entry = entry;
    m_warningDistance = warningDistance;
}

// A path without an entry counts as active as soon as it has nodes.
int gamePath::isActive() const
{
    return m_nodeCount > 0 && (!m_entry || (m_entry->flags & PATH_ENTRY_ACTIVE)) ? 1 : 0;
}

// Returns 0 on success and 1 for a bad index, in which case out is left untouched.
int gamePath::getNodePosition(int index, gamePathPoint& out) const
{
    if (index < 0 || index >= m_nodeCount)
        return 1;
    out = flat(m_nodes[index].position);
    return 0;
}

// Gives a fixed point far off when the path is not bound. The callers ask for both the entry and
// the warning distance, even where they read just one of them.
void gamePath::_entryPoint(float distance, bool bound, gamePathPoint& out) const
{
    if (!bound) {
        out = kUnboundPoint;
        return;
    }
    getPointAtDistance(out, distance);
}

void gamePath::getViseSpawnPoint(gamePathPoint& out) const
{
    _entryPoint(m_entry ? m_entry->viseSpawnDistance : 0.0f, m_entry && m_warningDistance, out);
}

void gamePath::getMidStartPoint(gamePathPoint& out) const
{
    _entryPoint(m_entry ? m_entry->midStartDistance : 0.0f, m_entry && m_warningDistance, out);
}

void gamePath::getMidEndPoint(gamePathPoint& out) const
{
    _entryPoint(m_entry ? m_entry->midEndDistance : 0.0f, m_entry && m_warningDistance, out);
}

void gamePath::getWarningPoint(gamePathPoint& out) const
{
    // Measured back from the end: a total of 1000 and a warning distance of 200 give the point at
    // 800.
    _entryPoint(m_warningDistance ? m_totalLength - *m_warningDistance : 0.0f, m_entry && m_warningDistance, out);
}
