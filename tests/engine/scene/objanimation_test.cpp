/*
 * Tests loading animation files and sharing them through the factory. animationFile() builds the
 * bytes of a file from a track list, a frame count and a rate; the tests write them to disk,
 * sometimes after cutting or overwriting some, and load the result. A load either succeeds
 * completely or returns 0 and leaves the animation empty, whatever it held before. The factory
 * test then follows one file through acquire, release and garbage collection.
 */
#include "engine/scene/objanimation.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/objanimfactory.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/scene/animationfile.h"
#include "tests/engine/scene/scenefixture.h"

namespace {

// Empty means more than no tracks: the rate is back at 1 and not 0, and track(0) gives null.
void expectEmpty(const objAnimation& a, const std::string& why)
{
    EXPECT_EQ(0u, a.trackCount()) << why;
    EXPECT_EQ(0u, a.frameCount()) << why;
    EXPECT_EQ(1.0f, a.rate()) << why;
    EXPECT_EQ(0.0f, a.duration()) << why;
    EXPECT_EQ(nullptr, a.track(0)) << why;
}

}  // namespace

TEST_F(SceneTest, AnimationFilesLoadTracksAndFrames)
{
    objAnimation a;
    const std::string one = writeFile("one.anim", animationFile({{"pos", 3}}, 2, 30.0f));
    ASSERT_EQ(1, a.load(one.c_str()));
    EXPECT_EQ(1u, a.trackCount());
    EXPECT_EQ(3u, a.valuesPerFrame());
    // The duration counts the gaps between frames, (frames - 1) / rate: 2 frames at 30 last 1/30
    // s, and the 3 frames at 10 below last 0.2 s.
    EXPECT_FLOAT_EQ(1.0f / 30.0f, a.duration());
    EXPECT_STREQ("pos", a.track(0)->name);
    // The expected numbers fit values that count up from 0.5 through the file: with 3 values per
    // frame, frame 1 begins at value 3, hence 3.5.
    EXPECT_EQ(3.5f, a.frame(1)[0]);

    const std::string two = writeFile("two.anim", animationFile({{"pos", 3}, {"colour", 4}}, 3, 10.0f));
    // Loads into the same object, so the tracks of the first file must be replaced and not added
    // to.
    ASSERT_EQ(1, a.load(two.c_str()));
    ASSERT_EQ(2u, a.trackCount());
    EXPECT_EQ(0u, a.track(0)->firstValue);
    // Offset of the track inside a frame: "colour" follows the 3 values of "pos".
    EXPECT_EQ(3u, a.track(1)->firstValue);
    EXPECT_STREQ("colour", a.track(1)->name);
    EXPECT_EQ(4u, a.widestTrack());
    EXPECT_EQ(7u, a.valuesPerFrame());
    EXPECT_FLOAT_EQ(0.2f, a.duration());
    // Value 2 * 7 + 6 = 20 of the file, hence 20.5.
    EXPECT_EQ(14.5f + 6.0f, a.frame(2)[6]) << "frame 2, last component of the second track";
    EXPECT_EQ(nullptr, a.frame(3));
}

TEST_F(SceneTest, DamagedAnimationFilesLeaveTheAnimationEmpty)
{
    const std::string good = animationFile({{"pos", 3}, {"colour", 4}}, 3, 10.0f);
    std::string zeroName = good;
    memset(&zeroName[8], 0, 4);  // first name length
    std::string hugeTracks = good;
    // Byte layout: 4 bytes of magic, 4 of track count, then for each track a name length, the name
    // and a component count. "pos" thus takes 4 + 3 + 4 = 11 bytes from offset 8, with its
    // component count at 15, and "colour" takes 14, which puts the frame count at 33.
    memset(&hugeTracks[4], 0xFF, 4);
    std::string hugeComponents = good;
    memset(&hugeComponents[15], 0xFF, 4);  // "pos" component count
    std::string hugeFrames = good;
    memset(&hugeFrames[8 + 11 + 14], 0xFF, 4);  // after both track headers
    const struct {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"other magic", animationFile({{"pos", 3}}, 2, 30.0f, "QZX2")},
        {"no tracks", animationFile({}, 2, 30.0f)},
        {"name length 0", zeroName},
        {"no frames", animationFile({{"pos", 3}}, 0, 30.0f)},
        {"rate 0", animationFile({{"pos", 3}}, 2, 0.0f)},
        {"cut inside the frames", good.substr(0, good.size() - 5)},
        {"cut inside a track header", good.substr(0, 14)},
        {"track count beyond the file", hugeTracks},
        {"component counts beyond the file", hugeComponents},
        {"frame count beyond the file", hugeFrames},
        {"empty file", ""},
    };
    const std::string loaded = writeFile("good.anim", good);
    for (const auto& c : cases) {
        objAnimation a;
        // A good file goes in first, so that the emptiness checked below is the work of the failed
        // load and not the state of a new object.
        ASSERT_EQ(1, a.load(loaded.c_str()));
        const std::string path = writeFile("bad.anim", c.bytes);
        EXPECT_EQ(0, a.load(path.c_str())) << c.why;
        expectEmpty(a, c.why);
    }
    objAnimation a;
    EXPECT_EQ(0, a.load((m_dir + "/missing.anim").c_str()));
    expectEmpty(a, "missing");
}

TEST_F(SceneTest, RefusedAnimationFilesAreNamedInTheLog)
{
    LogCapture log;
    objAnimation a;
    // The headers, frame count and rate take 27 bytes, so the cut at 30 leaves 3 bytes where one
    // frame alone needs 12.
    const std::string path = writeFile("cut.anim", animationFile({{"pos", 3}}, 2, 30.0f).substr(0, 30));
    EXPECT_EQ(0, a.load(path.c_str()));
    EXPECT_NE(std::string::npos,
        log.plain.find("objAnimation::load(" + path + "): more components than the file holds; not loaded."))
        << log.plain;
}

// Frames of tracks without components take no bytes: a few of them still
// give the animation its length, but a count of billions cannot be real and
// must cost neither memory nor time.
TEST_F(SceneTest, FramesWithoutValuesAreBoundedByTheFile)
{
    std::string bytes = animationFile({{"ab", 0}, {"cd", 0}}, 3, 30.0f);
    // 8 bytes of magic and track count, two track headers of 10, then the frame count at offset 28
    // and the rate.
    ASSERT_EQ(36u, bytes.size());
    objAnimation a;
    ASSERT_EQ(1, a.load(writeFile("short.anim", bytes).c_str()));
    EXPECT_EQ(3u, a.frameCount());
    EXPECT_EQ(0u, a.valuesPerFrame());
    EXPECT_FLOAT_EQ(2.0f / 30.0f, a.duration());
    // Null even though there are 3 frames, since a frame has no values to point at.
    EXPECT_EQ(nullptr, a.frame(0));

    memset(&bytes[28], 0, 4);
    // The count is stored with its low byte first, so these are its two high bytes.
    bytes[30] = bytes[31] = static_cast<char>(0xFF);  // 0xFFFF0000 frames
    LogCapture log;
    const std::string path = writeFile("empty.anim", bytes);
    EXPECT_EQ(0, a.load(path.c_str()));
    expectEmpty(a, "billions of empty frames");
    EXPECT_NE(std::string::npos,
        log.plain.find("objAnimation::load(" + path + "): more frames than the file has bytes; not loaded."))
        << log.plain;
}

TEST_F(SceneTest, AnimationFactorySharesByNameAndCollectsUnheld)
{
    const std::string path = writeFile("walk.anim", animationFile({{"pos", 2}}, 4, 8.0f));
    const int h = m_anims->acquire(path.c_str());
    ASSERT_NE(-1, h);
    // The second acquire of a name returns the same handle and adds a reference, so each acquire
    // needs its own release.
    EXPECT_EQ(h, m_anims->acquire(path.c_str()));
    EXPECT_EQ(2, m_anims->refCount(h));
    ASSERT_NE(nullptr, m_anims->get(h));
    EXPECT_STREQ(path.c_str(), m_anims->get(h)->name);
    EXPECT_EQ(4u, m_anims->get(h)->frameCount());

    m_anims->release(h);
    m_anims->garbageCollect(0);
    EXPECT_NE(nullptr, m_anims->get(h)) << "still held once";
    m_anims->release(h);
    m_anims->garbageCollect(0);
    // With the last reference released and the collector run, the old handle can still be asked:
    // it yields null and a count of 0.
    EXPECT_EQ(nullptr, m_anims->get(h));
    EXPECT_EQ(0, m_anims->refCount(h));

    LogCapture log;
    EXPECT_EQ(-1, m_anims->acquire((m_dir + "/missing.anim").c_str()));
    EXPECT_NE(std::string::npos, log.plain.find("Failed to load asset: '" + m_dir + "/missing.anim'")) << log.plain;
}
