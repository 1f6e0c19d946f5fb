#include "engine/scene/objanimation.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/objanimfactory.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/scene/scenefixture.h"

namespace {

void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void putFloat(std::string& out, float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    put32(out, bits);
}

// Frames count up from 0.5 in steps of 1, so every value is distinct.
std::string animFile(const std::vector<std::pair<std::string, uint32_t>>& tracks, uint32_t frames, float rate,
                     const char* magic = "QZX1")
{
    std::string out(magic, 4);
    put32(out, static_cast<uint32_t>(tracks.size()));
    uint32_t values = 0;
    for (const auto& t : tracks) {
        put32(out, static_cast<uint32_t>(t.first.size()));
        out += t.first;
        put32(out, t.second);
        values += t.second;
    }
    put32(out, frames);
    putFloat(out, rate);
    for (uint32_t i = 0; i < frames * values; ++i)
        putFloat(out, 0.5f + static_cast<float>(i));
    return out;
}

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
    const std::string one = writeFile("one.anim", animFile({{"pos", 3}}, 2, 30.0f));
    ASSERT_EQ(1, a.load(one.c_str()));
    EXPECT_EQ(1u, a.trackCount());
    EXPECT_EQ(3u, a.valuesPerFrame());
    EXPECT_FLOAT_EQ(1.0f / 30.0f, a.duration());
    EXPECT_STREQ("pos", a.track(0)->name);
    EXPECT_EQ(3.5f, a.frame(1)[0]);

    const std::string two = writeFile("two.anim", animFile({{"pos", 3}, {"colour", 4}}, 3, 10.0f));
    ASSERT_EQ(1, a.load(two.c_str()));
    ASSERT_EQ(2u, a.trackCount());
    EXPECT_EQ(0u, a.track(0)->firstValue);
    EXPECT_EQ(3u, a.track(1)->firstValue);
    EXPECT_STREQ("colour", a.track(1)->name);
    EXPECT_EQ(4u, a.widestTrack());
    EXPECT_EQ(7u, a.valuesPerFrame());
    EXPECT_FLOAT_EQ(0.2f, a.duration());
    EXPECT_EQ(14.5f + 6.0f, a.frame(2)[6]) << "frame 2, last component of the second track";
    EXPECT_EQ(nullptr, a.frame(3));
}

TEST_F(SceneTest, DamagedAnimationFilesLeaveTheAnimationEmpty)
{
    const std::string good = animFile({{"pos", 3}, {"colour", 4}}, 3, 10.0f);
    std::string zeroName = good;
    memset(&zeroName[8], 0, 4);  // first name length
    std::string hugeTracks = good;
    memset(&hugeTracks[4], 0xFF, 4);
    std::string hugeComponents = good;
    memset(&hugeComponents[15], 0xFF, 4);  // "pos" component count
    std::string hugeFrames = good;
    memset(&hugeFrames[8 + 11 + 14], 0xFF, 4);  // after both track headers
    const struct {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"other magic", animFile({{"pos", 3}}, 2, 30.0f, "QZX2")},
        {"no tracks", animFile({}, 2, 30.0f)},
        {"name length 0", zeroName},
        {"no frames", animFile({{"pos", 3}}, 0, 30.0f)},
        {"rate 0", animFile({{"pos", 3}}, 2, 0.0f)},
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
        ASSERT_EQ(1, a.load(loaded.c_str()));
        const std::string path = writeFile("bad.anim", c.bytes);
        EXPECT_EQ(0, a.load(path.c_str())) << c.why;
        expectEmpty(a, c.why);
    }
    objAnimation a;
    EXPECT_EQ(0, a.load((m_dir + "/missing.anim").c_str()));
    expectEmpty(a, "missing");
}

TEST_F(SceneTest, AnimationFactorySharesByNameAndCollectsUnheld)
{
    const std::string path = writeFile("walk.anim", animFile({{"pos", 2}}, 4, 8.0f));
    const int h = m_anims->acquire(path.c_str());
    ASSERT_NE(-1, h);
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
    EXPECT_EQ(nullptr, m_anims->get(h));
    EXPECT_EQ(0, m_anims->refCount(h));

    LogCapture log;
    EXPECT_EQ(-1, m_anims->acquire((m_dir + "/missing.anim").c_str()));
    EXPECT_NE(std::string::npos, log.plain.find("Failed to load asset: '" + m_dir + "/missing.anim'")) << log.plain;
}
