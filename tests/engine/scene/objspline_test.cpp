// Splines from ".obj" files sampled by distance, palettes from an image row,
// and both factories as the object subsystem makes them.

#include <array>
#include <cmath>

#include "engine/platform/file.h"
#include "engine/scene/objpalette.h"
#include "engine/scene/objpalettefactory.h"
#include "engine/scene/objspline.h"
#include "engine/scene/objsplinefactory.h"
#include "engine/scene/objsubsystem.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/scene/scenefixture.h"

namespace {

// These tests write small ".obj" and ".tga" files into the fixture's scratch folder, load them and
// compare sampled points or colours with values worked out by hand. Splines are sampled by
// distance along the path, palettes by a fraction of the image row. The failure cases check the
// returned 0, and where it matters that the object is left empty. The last test goes through the
// object subsystem instead, where assets are acquired and released by handle.
typedef SceneTest SplineTest;

struct PointCase {
    float distance;
    float x, y, z;
};

// Samples the spline at each distance and compares the point within 0.001. The -99 fill shows
// whether getPoint wrote anything: a case that expects -99 in all three places says the output
// must be left alone.
void expectPoints(const objSpline& spline, std::initializer_list<PointCase> cases)
{
    for (const PointCase& c : cases) {
        float p[3] = {-99.0f, -99.0f, -99.0f};
        spline.getPoint(c.distance, p);
        EXPECT_NEAR(c.x, p[0], 1e-3f) << "distance " << c.distance;
        EXPECT_NEAR(c.y, p[1], 1e-3f) << "distance " << c.distance;
        EXPECT_NEAR(c.z, p[2], 1e-3f) << "distance " << c.distance;
    }
}

TEST_F(SplineTest, AStraightPathIsSampledByItsSegmentsParameter)
{
    const std::string path =
        writeFile("line.obj", "# a straight path\nv 0 0 0\n  v 10 5 0  \nv 20 10 0\nvn 0 0 1\nl 1 2 3\n");
    objSpline spline;
    ASSERT_EQ(1, spline._load(path.c_str()));
    ASSERT_EQ(2, spline.segmentCount());
    EXPECT_FALSE(spline.closed());
    // Each leg runs 10 along x and 5 along y, so its length is the root of 100 + 25, about 11.18.
    // The sample at 1.5 legs falls halfway into the second one. With the end vertex repeated as
    // the fourth control point, x there is (-0 + 9*10 + 9*20 - 20) / 16 = 15.625. A distance past
    // the end gives the last vertex, and a negative one writes nothing.
    const float segment = std::sqrt(125.0f);
    EXPECT_NEAR(segment, spline.segmentLength(0), 1e-3f);
    EXPECT_NEAR(2.0f * segment, spline.totalLength(), 1e-3f);
    // y is stored negated; within a segment t follows the distance, so the
    // curve's ease shows (t = 0.5 in the second segment is 15.625, not 15).
    expectPoints(spline,
        {{0.0f, 0.0f, 0.0f, 0.0f}, {1.5f * segment, 15.625f, -7.8125f, 0.0f}, {2.5f * segment, 20.0f, -10.0f, 0.0f},
            {-1.0f, -99.0f, -99.0f, -99.0f}});
}

TEST_F(SplineTest, AListBackToItsFirstVertexClosesThePathOnlyWhenItCanBeRead)
{
    // The corners have y at -10 in the file, so they come out at +10 once y is negated.
    const std::string square = "v 0 0 0\nv 10 0 0\nv 10 -10 0\nv 0 -10 0\n";
    objSpline open, closed;
    ASSERT_EQ(1, open._load(writeFile("four.obj", square + "l 1 2 3 4 1\n").c_str()));
    EXPECT_FALSE(open.closed()) << "only four numbers are read after four vertices";
    EXPECT_EQ(3, open.segmentCount());

    // The fifth vertex is not named by the list. It is there to raise the vertex count, so that
    // all five numbers are read and the closing 1 is seen.
    ASSERT_EQ(1, closed._load(writeFile("five.obj", square + "v 5 -15 0\nl 1 2 3 4 1\n").c_str()));
    EXPECT_TRUE(closed.closed());
    ASSERT_EQ(4, closed.segmentCount());
    // Four segments need seven control points, since each segment uses four neighbours. The last
    // corner comes before the first, and the first two are repeated at the end, so the curve runs
    // through the seam as through the other corners. Segment 0 runs from point 1 to point 2.
    const float expected[][3] = {{0, 10, 0}, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}, {10, 0, 0}};
    for (int i = 0; i < 7; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(expected[i][c], closed.controlPoint(i)[c]) << "point " << i;
    // Once round the loop comes back to the start.
    expectPoints(closed, {{closed.totalLength() + 0.001f, 0.0f, 0.0f, 0.0f}});
}

TEST_F(SplineTest, OneVertexOrABadFileStillLoadsOrFailsCleanly)
{
    // A single vertex counts as one segment of length zero, so every distance tried must give that
    // vertex, without a division by the zero length showing up in the result.
    objSpline one;
    ASSERT_EQ(1, one._load(writeFile("one.obj", "v 3 4 5\n").c_str()));
    EXPECT_EQ(1, one.segmentCount());
    EXPECT_EQ(0.0f, one.totalLength());
    expectPoints(one, {{7.0f, 3.0f, -4.0f, 5.0f}, {0.0f, 3.0f, -4.0f, 5.0f}});

    objSpline bad;
    // "v 1 x" does not give a usable vertex, and neither the normal nor the line list can stand in
    // for one, so the load returns 0 just as it does for a missing file.
    EXPECT_EQ(0, bad._load(writeFile("none.obj", "v 1 x\nvn 0 0 1\nl 1 2\n").c_str()));
    EXPECT_EQ(0, bad._load((m_dir + "/missing.obj").c_str()));

    // A face list runs backwards; a token like 3/1 reads as 3.
    objSpline face;
    ASSERT_EQ(1, face._load(writeFile("face.obj", "v 0 0 0\nv 10 0 0\nv 20 0 0\nf 1/1 2/1 3/1\n").c_str()));
    expectPoints(face, {{0.0f, 20.0f, 0.0f, 0.0f}});
}

// Coordinates no path could have are refused before the length is measured;
// long paths within range are measured in a bounded number of chords.
TEST_F(SplineTest, CoordinatesOutOfRangeAreRefusedAndLongPathsMeasured)
{
    // In the second case the first vertex is fine and the second is not: one bad vertex refuses
    // the whole file. Infinity and NaN are listed because each needs to be caught as well as plain
    // large numbers.
    const struct {
        const char* text;
    } refused[] = {{"v 66666101 0 0"}, {"v 0 0 0\nv 0 -1e6 0\n"}, {"v inf 0 0\n"}, {"v 0 nan 0\n"}};
    for (const auto& c : refused) {
        // A new capture for each case keeps an earlier case's message from satisfying the search
        // below.
        LogCapture log;
        objSpline spline;
        const std::string path = writeFile("far.obj", c.text);
        EXPECT_EQ(0, spline._load(path.c_str())) << c.text;
        EXPECT_NE(std::string::npos, log.plain.find("objSpline::_load(" + path + "): Vertex")) << log.plain;
        // A refused file must leave no segments behind, even when some of its vertices had already
        // been read.
        EXPECT_EQ(0, spline.segmentCount());
    }
    // 100000 is accepted while 1e6 above is refused, so the limit lies between them. Half of the
    // 200000 length gives t = 0.5, which by symmetry is x = 0.
    objSpline along;
    ASSERT_EQ(1, along._load(writeFile("long.obj", "v -100000 0 0\nv 100000 0 0\n").c_str()));
    EXPECT_NEAR(200000.0f, along.totalLength(), 1.0f);
    expectPoints(along, {{100000.0f, 0.0f, 0.0f, 0.0f}});

    objSpline bent;
    ASSERT_EQ(1, bent._load(writeFile("bent.obj", "v 0 0 0\nv 100000 100000 0\nv 0 100000 0\nl 1 2 3\n").c_str()));
    // The legs are about 141421 and 100000 long, 241421 together. A curve through the same three
    // points cannot be shorter, so the bound sits just below that sum.
    EXPECT_GT(bent.totalLength(), 241000.0f);  // at least the two straight legs
    EXPECT_TRUE(std::isfinite(bent.totalLength()));
}

// A 24-bit uncompressed TGA of one row, written from RGB triples.
std::string tgaRow(const std::vector<std::array<unsigned char, 3>>& pixels)
{
    // The header is 18 bytes, and the fields not set below stay zero. Width and height are two
    // bytes each with the low byte first; only the low byte is filled in, so a row can hold at
    // most 255 pixels.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(pixels.size());
    bytes[14] = 1;
    bytes[16] = 24;
    bytes[17] = 0x20;  // top-left origin
    for (const auto& p : pixels) {
        // TGA stores a pixel as blue, green, red, so the triple is written in reverse.
        bytes += static_cast<char>(p[2]);
        bytes += static_cast<char>(p[1]);
        bytes += static_cast<char>(p[0]);
    }
    return bytes;
}

TEST_F(SplineTest, APaletteBlendsTheColoursOfItsImageRow)
{
    const std::string path = writeFile("ramp.tga", tgaRow({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}));
    objPalette palette;
    ASSERT_EQ(1, palette.load(path.c_str()));
    ASSERT_EQ(4, palette.count());
    // The position is t times the number of colours: 0.25 * 4 = 1 is exactly green, and 0.375 * 4
    // = 1.5 is halfway from green to blue. From 1.0 up the last colour holds. Below zero the first
    // pair is extended instead: -0.125 * 4 = -0.5 gives red - 0.5 * (green - red) = (1.5, -0.5,
    // 0).
    const struct {
        float t;
        float rgb[3];
    } cases[] = {{0.0f, {1, 0, 0}}, {0.25f, {0, 1, 0}}, {0.375f, {0, 0.5f, 0.5f}}, {1.0f, {1, 1, 1}}, {2.0f, {1, 1, 1}},
        {-0.125f, {1.5f, -0.5f, 0}}};
    for (const auto& c : cases) {
        float rgb[3];
        palette.getColour(c.t, rgb);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c.rgb[i], rgb[i], 1e-4f) << "t " << c.t << " component " << i;
    }
    // A failed load on a palette that was already filled must also drop the old colours.
    EXPECT_EQ(0, palette.load((m_dir + "/missing.tga").c_str()));
    EXPECT_EQ(0, palette.count());
}

TEST_F(SplineTest, TheObjectSubsystemMakesBothFactoriesThatShareAssetsByPath)
{
    objSubsystem::s_link();
    objSubsystem objects;
    ASSERT_EQ(1, objects.initialize());
    objSplineFactory* splines = objSplineFactory::s_get();
    objPaletteFactory* palettes = objPaletteFactory::s_get();
    ASSERT_NE(nullptr, splines);
    ASSERT_NE(nullptr, palettes);
    const std::string path = writeFile("line.obj", "v 0 0 0\nv 10 0 0\n");
    // The same path gives the same handle, but each acquire still needs its own release, hence the
    // two releases below for one handle.
    const int a = splines->acquire(path.c_str()), b = splines->acquire(path.c_str());
    ASSERT_NE(-1, a);
    EXPECT_EQ(a, b);
    EXPECT_FLOAT_EQ(10.0f, splines->get(a)->totalLength());
    EXPECT_EQ(-1, palettes->acquire((m_dir + "/missing.tga").c_str()));
    splines->release(a);
    splines->release(b);
    objects.shutdown();
    // Shutdown must also clear the shared pointer, or later callers would reach a factory that is
    // gone.
    EXPECT_EQ(nullptr, objSplineFactory::s_get());
}

}  // namespace
