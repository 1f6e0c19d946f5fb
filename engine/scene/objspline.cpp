/*
 * Turns a text file's vertices and index list into a Catmull-Rom path that can be sampled by
 * distance. Loading gathers both in a working record; building puts them in path order, adds a
 * control point at each end and measures each segment by repeated halving. Sampling walks the
 * stored lengths to find the segment and turns the distance left into its curve parameter. A load
 * clears the old path first, so a failed one leaves the spline empty.
 */
#include "engine/scene/objspline.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

// Chords shorter than this end the subdivision of a segment's length.
const float CHORD_LIMIT = 0.8f;
// Paths are laid out in screen and world units: a coordinate beyond this is
// a damaged file, and would only make the subdivision run for ever.
const float COORDINATE_LIMIT = 100000.0f;
// 2^16 chords measure a segment far finer than anything drawn along it.
const int DEPTH_LIMIT = 16;

// An accepted line has at least two characters, so the loader's scan from index 2 starts at the
// terminator at worst.
bool isVertexLine(const std::string& line)
{
    return line.size() > 1 && line[0] == 'v' && line[1] != 'n';
}

// Lines split at LF, leading and trailing whitespace gone.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    // Text that ends in LF gives one more, empty line: "a" and LF become "a" and "". The loader
    // passes over empty lines.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        size_t first = at;
        while (first < end && isspace(static_cast<unsigned char>(text[first])))
            ++first;
        size_t last = end;
        while (last > first && isspace(static_cast<unsigned char>(text[last - 1])))
            --last;
        lines.push_back(text.substr(first, last - first));
        at = end + 1;
    }
    return lines;
}

int readFile(const char* path, std::string* text)
{
    File* file = File::open(path, "rb", 0);
    if (!file)
        return 0;
    const long size = File::size(file);
    text->resize(size > 0 ? static_cast<size_t>(size) : 0);
    const int got = size > 0 ? File::read(&(*text)[0], 1, static_cast<size_t>(size), file) : 0;
    // Cuts the buffer to the count that was read, so the zero filler after a short read is not
    // parsed. An empty file still returns 1 and fails later for want of vertices.
    text->resize(got > 0 ? static_cast<size_t>(got) : 0);
    File::close(file);
    return 1;
}

}  // namespace

struct objSpline::Working {
    std::vector<float> vertices;  // xyz, y negated
    std::vector<int> indices;  // 0-based
    bool closed = false;
};

objSpline::objSpline()
    : loaded(0), m_segments(0), m_points(nullptr), m_lengths(nullptr), m_totalLength(0.0f), m_closed(false)
{
    name[0] = 0;
}

objSpline::~objSpline()
{
    clear();
}

void objSpline::clear()
{
    memFree(MEM_OBJECT, m_points);
    memFree(MEM_OBJECT, m_lengths);
    // The pointers are reset because clear runs again at the next load and in the destructor,
    // which would otherwise free the same blocks twice. The name and the loaded mark stay as they
    // are.
    m_points = nullptr;
    m_lengths = nullptr;
    m_segments = 0;
    m_totalLength = 0.0f;
    m_closed = false;
}

int objSpline::_load(const char* path)
{
    clear();
    std::string text;
    if (!path || !readFile(path, &text)) {
        logError("objSpline::_load(^B%s^^): File Not Found.\f", path ? path : "");
        return 0;
    }
    Working work;
    for (const std::string& line : splitLines(text)) {
        if (isVertexLine(line)) {
            float v[3];
            if (sscanf(line.c_str() + 2, "%f %f %f", &v[0], &v[1], &v[2]) != 3) {
                logError("objSpline::_addWorkingVertex(^B%s^^): Failed to read vertex.\f", path);
                continue;
            }
            // Written as a negated "within range" test so that a NaN, which fails every
            // comparison, is refused too.
            if (!(std::fabs(v[0]) <= COORDINATE_LIMIT && std::fabs(v[1]) <= COORDINATE_LIMIT &&
                    std::fabs(v[2]) <= COORDINATE_LIMIT)) {
                logError("objSpline::_load(^B%s^^): Vertex %g %g %g is out of range (at most %g); not loaded.\f", path,
                    v[0], v[1], v[2], COORDINATE_LIMIT);
                return 0;
            }
            work.vertices.insert(work.vertices.end(), {v[0], -v[1], v[2]});
        } else if (!line.empty() && (line[0] == 'l' || line[0] == 'f')) {
            const bool face = line[0] == 'f';
            const size_t most = work.vertices.size() / 3;
            std::vector<int> list;
            const char* at = line.size() > 2 ? line.c_str() + 2 : "";
            while (list.size() < most) {
                int number = 0;
                if (sscanf(at, "%d", &number) != 1) {
                    logError(
                        "objSpline::_addWorkingLine(^B%s^^): Failed to read %s list.\f", path, face ? "face" : "line");
                    break;
                }
                // Stored from 0. Only the number before a slash counts: "5/2/1 6/3/1" gives 4 and
                // 5, as the scan stops at the slash and the next one starts after the space.
                list.push_back(number - 1);
                const char* space = strchr(at, ' ');
                if (!space)
                    break;
                at = space + 1;
            }
            // The path counts as closed when its first index turns up again: 0 1 2 3 0 is closed,
            // 0 1 2 3 is open.
            work.closed = list.size() > 1 && std::find(list.begin() + 1, list.end(), list[0]) != list.end();
            // Each list replaces the one before it, so the last in the file shapes the path. A
            // face is stored backwards: 0 1 2 becomes 2 1 0.
            if (face)
                work.indices.assign(list.rbegin(), list.rend());
            else
                work.indices = list;
        }
    }
    if (work.vertices.empty())
        return 0;
    _build(work);
    return 1;
}

// Needs at least one vertex, which _load ensures, and an empty spline, as the new arrays overwrite
// the old pointers without freeing them.
void objSpline::_build(const Working& work)
{
    const int vertexCount = static_cast<int>(work.vertices.size() / 3);
    std::vector<int> order;
    m_closed = work.closed;
    if (vertexCount > 2 && work.indices.size() >= 2) {
        const std::vector<int>& in = work.indices;
        const size_t n = in.size();
        // A closed path takes its outer points from across the join: 0 1 2 3 0 becomes 3 0 1 2 3 0
        // 1, so the curve passes its start without a kink. An open path repeats its ends: 0 1 2
        // becomes 0 0 1 2 2.
        order.push_back(m_closed ? in[n - 2] : in[0]);
        order.insert(order.end(), in.begin(), in.end());
        order.push_back(m_closed ? in[1] : in[n - 1]);
    } else {
        // With fewer than three vertices or no usable list, the path is one straight segment
        // between the first two vertices. A lone vertex gives a segment of no length.
        const int second = vertexCount > 1 ? 1 : 0;
        order = {0, 0, second, second};
    }
    // A number past the vertices read (a damaged file) takes the last vertex.
    for (int& index : order)
        index = index < 0 ? 0 : (index >= vertexCount ? vertexCount - 1 : index);

    // A segment needs four successive control points and shares three with the next, so 7 points
    // make 4 segments. Both branches above give at least 4 points, hence at least one segment.
    m_segments = static_cast<int32_t>(order.size()) - 3;
    m_points = static_cast<float*>(memAlloc(MEM_OBJECT, sizeof(float) * 3 * order.size()));
    m_lengths = static_cast<float*>(memAlloc(MEM_OBJECT, sizeof(float) * static_cast<size_t>(m_segments)));
    for (size_t i = 0; i < order.size(); ++i)
        memcpy(m_points + 3 * i, &work.vertices[3 * static_cast<size_t>(order[i])], sizeof(float) * 3);
    m_totalLength = 0.0f;
    for (int32_t i = 0; i < m_segments; ++i) {
        m_lengths[i] = _segmentLength(m_points + 3 * i, 0.0f, 1.0f, 0);
        m_totalLength += m_lengths[i];
    }
}

// Reads four xyz points from p and runs from the second at t = 0 to the third at t = 1; the outer
// two only shape the tangents. On one axis, 0 1 2 3 at t = 0.5 gives 0.5 * (2 + 2 * 0.5) = 1.5, as
// the square and cube terms cancel.
void objSpline::curvePoint(const float* p, float t, float* out)
{
    const float t2 = t * t, t3 = t2 * t;
    for (int c = 0; c < 3; ++c) {
        const float p0 = p[c], p1 = p[3 + c], p2 = p[6 + c], p3 = p[9 + c];
        out[c] = 0.5f *
            (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3);
    }
}

// Halves the parameter interval until its chord is below the limit and adds up the chords. A
// straight, evenly spaced segment of length 3 splits into 1.5 and then 0.75, so four chords of
// 0.75 give 3.
float objSpline::_segmentLength(const float* p, float t0, float t1, int depth)
{
    float a[3], b[3];
    curvePoint(p, t0, a);
    curvePoint(p, t1, b);
    const float chord =
        std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
    // A chord that is no number (non-finite vertices) ends the subdivision
    // too, and so does an interval too deep or too narrow to split again.
    if (!(chord >= CHORD_LIMIT) || !std::isfinite(chord) || depth >= DEPTH_LIMIT)
        return chord;
    const float middle = 0.5f * (t0 + t1);
    if (!(middle > t0 && middle < t1))
        return chord;
    return _segmentLength(p, t0, middle, depth + 1) + _segmentLength(p, middle, t1, depth + 1);
}

void objSpline::getPoint(float distance, float* point) const
{
    // An empty spline has no control points to read, so it leaves the point untouched as well.
    if (distance < 0.0f || m_segments <= 0)
        return;
    // A closed loop of no length cannot be wrapped: it stays at its start.
    if (m_closed && m_totalLength > 0.0f)
        distance = std::fmod(distance, m_totalLength);
    // Uses up the distance segment by segment: with lengths 4 and 6, a distance of 7 leaves 3
    // after the first, and the second is sampled at 3 / 6 = 0.5.
    for (int32_t i = 0; i < m_segments; ++i) {
        if (distance <= m_lengths[i]) {
            // A segment of no length gives its start.
            curvePoint(m_points + 3 * i, m_lengths[i] > 0.0f ? distance / m_lengths[i] : 0.0f, point);
            return;
        }
        distance -= m_lengths[i];
    }
    // An open path holds its end for distances past the total length: its last control point
    // repeats the last vertex.
    memcpy(point, m_points + 3 * (m_segments + 2), sizeof(float) * 3);
}
